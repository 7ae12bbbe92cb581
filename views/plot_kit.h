// What every figure shares: its fonts and text, round ticks on linear axes, interval whiskers,
// the colour scales (Okabe-Ito for categories, a viridis-like scale for values), and writing a
// figure as PNG, SVG or PDF with no screen. A figure is any type with `QSize Size() const` (in
// pixels at 96 per inch) and `void Draw(QPainter&) const`.
#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QSize>
#include <QString>
#include <cstddef>
#include <functional>
#include <string>

namespace trelvane {

// Pixels per inch of a figure's own coordinates: 680 of them are 180 mm, a page's text width.
inline constexpr double kFigureDpi = 96.0;
inline constexpr int kPageWidth = 680;

QFont Font(int pixels, bool bold = false);
QString Text(const std::string& text);
// `value` with `decimals` digits after the point.
std::string Fixed(double value, int decimals);
// `value` in at most `digits` significant digits, no exponent for everyday magnitudes.
std::string Short(double value, int digits = 3);

// A round step for about `ticks` ticks over `span`: 1, 2 or 5 times a power of ten.
double TickStep(double span, int ticks);
// A tick's label: as many decimals as the step needs.
std::string TickText(double value, double step);

// A linear axis from lo to hi onto pixels from `from` to `to`.
struct Axis {
  double lo, hi;
  double from, to;
  double At(double v) const { return from + (v - lo) / (hi - lo) * (to - from); }
};
// Rounds [lo, hi] out to whole ticks of about `ticks` steps; `step` gets the step.
Axis NiceAxis(double lo, double hi, double from, double to, int ticks, double& step);

// An interval's whisker: a line with short caps, along x or y.
void Whisker(QPainter& painter, QPointF a, QPointF b, bool alongX);

// The colour of a value from 0 to 1 on a perceptual sequential scale (viridis-like: dark violet
// through blue and green to yellow); values outside are clamped.
QColor SequentialColour(double value);
// The colour of category `i` from the Okabe-Ito palette, safe for colour-blind readers: eight
// colours, repeated beyond.
QColor CategoryColour(std::size_t i);
inline constexpr std::size_t kCategoryColours = 8;

enum class PictureFormat { Png, Svg, Pdf };

// A drawing of `size` as bytes of `format`. PNG has `scale` image pixels per figure pixel (and
// says so in its resolution); SVG and PDF are drawn in the figure's own units.
std::string PictureBytes(QSize size, const std::function<void(QPainter&)>& draw,
                         PictureFormat format, double scale = 1.0);

template <typename Figure>
std::string Picture(const Figure& figure, PictureFormat format, double scale = 1.0) {
  return PictureBytes(
      figure.Size(), [&figure](QPainter& painter) { figure.Draw(painter); }, format, scale);
}

}  // namespace trelvane
