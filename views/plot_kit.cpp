/*
 * Gives figures their fonts, number texts, axis rounding and colours, and renders a drawing
 * callback to bytes in memory. NiceAxis picks its step with TickStep and hands it back, so that
 * the caller can label ticks through TickText with that same step. PictureBytes runs the callback
 * on one of three paint devices, each set up so that the callback draws in the same figure
 * coordinates.
 */
#include "views/plot_kit.h"

#include <QBuffer>
#include <QImage>
#include <QPageSize>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace trelvane {

QFont Font(int pixels, bool bold) {
  QFont font("DejaVu Sans");
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Short(double value, int digits) {
  char text[32];
  // A negative zero compares equal to 0.0 and is replaced by it, or it would print as "-0".
  std::snprintf(text, sizeof text, "%.*g", digits, value == 0.0 ? 0.0 : value);
  return text;
}

double TickStep(double span, int ticks) {
  // Both arguments must be positive for the logarithm. A span of 7 with 5 ticks gives raw 1.4 and
  // power 1, so the step is 2; a span of 37 gives raw 7.4, above 5, and falls through to 10.
  const double raw = span / ticks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10.0 * power;
}

std::string TickText(double value, double step) {
  // As many decimals as the step needs to be written exactly (0.25: two).
  int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  while (decimals < 12) {
    const double scaled = step * std::pow(10.0, decimals);
    if (std::abs(scaled - std::round(scaled)) < 1e-6 * scaled) break;
    ++decimals;
  }
  // A tick meant to be zero may carry a rounding error such as -1e-17, which would print with a
  // minus sign.
  return Fixed(std::abs(value) < step / 2 ? 0.0 : value, decimals);
}

Axis NiceAxis(double lo, double hi, double from, double to, int ticks, double& step) {
  // Written as a negation so that a NaN in hi is caught along with equal or reversed bounds; a
  // lone value 3 gets the range 3 to 4.
  if (!(hi > lo)) hi = lo + 1.0;
  step = TickStep(hi - lo, ticks);
  // For 0.3 to 7.2 with 5 ticks the step is 2 and the axis runs from 0 to 8.
  return {std::floor(lo / step) * step, std::ceil(hi / step) * step, from, to};
}

void Whisker(QPainter& painter, QPointF a, QPointF b, bool alongX) {
  painter.drawLine(a, b);
  const QPointF cap = alongX ? QPointF(0, 4) : QPointF(4, 0);
  painter.drawLine(a - cap, a + cap);
  painter.drawLine(b - cap, b + cap);
}

QColor SequentialColour(double value) {
  // Nine stops of viridis.
  static constexpr std::array<std::array<int, 3>, 9> kStops{{{68, 1, 84},
                                                             {71, 45, 123},
                                                             {59, 82, 139},
                                                             {44, 114, 142},
                                                             {33, 145, 140},
                                                             {40, 174, 128},
                                                             {94, 201, 98},
                                                             {170, 220, 50},
                                                             {253, 231, 37}}};
  const double at = (std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0) *
                    static_cast<double>(kStops.size() - 1);
  // The limit keeps stop i + 1 inside the table: value 1 gives at = 8, i = 7 and f = 1, which is
  // exactly the last stop.
  const auto i = std::min<std::size_t>(static_cast<std::size_t>(at), kStops.size() - 2);
  const double f = at - static_cast<double>(i);
  auto mix = [&](int c) {
    return static_cast<int>(std::lround(kStops[i][c] + f * (kStops[i + 1][c] - kStops[i][c])));
  };
  return QColor(mix(0), mix(1), mix(2));
}

QColor CategoryColour(std::size_t i) {
  // Okabe and Ito (2008), black last: it reads as an axis when first.
  static constexpr std::array<QRgb, kCategoryColours> kColours{
      0xE69F00, 0x56B4E9, 0x009E73, 0xD55E00, 0x0072B2, 0xCC79A7, 0xF0E442, 0x000000};
  return QColor::fromRgb(kColours[i % kColours.size()]);
}

std::string PictureBytes(QSize size, const std::function<void(QPainter&)>& draw,
                         PictureFormat format, double scale) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  switch (format) {
    case PictureFormat::Png: {
      const QSize pixels(static_cast<int>(std::lround(size.width() * scale)),
                         static_cast<int>(std::lround(size.height() * scale)));
      QImage image(pixels, QImage::Format_RGB32);
      image.fill(Qt::white);
      // Dots per metre grow with the scale, so the printed size stays the same: 3780 at scale 1,
      // 7559 at scale 2.
      const int dotsPerMetre = static_cast<int>(std::lround(kFigureDpi * scale / 0.0254));
      image.setDotsPerMeterX(dotsPerMetre);
      image.setDotsPerMeterY(dotsPerMetre);
      {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&image);
        painter.scale(scale, scale);
        draw(painter);
      }
      image.save(&buffer, "PNG");
      break;
    }
    case PictureFormat::Svg: {
      QSvgGenerator svg;
      svg.setOutputDevice(&buffer);
      svg.setSize(size);
      svg.setViewBox(QRect(QPoint(0, 0), size));
      svg.setResolution(static_cast<int>(kFigureDpi));
      // Declared after its device, so it is destroyed first and ends the drawing while the
      // generator and buffer still exist; the document is complete before bytes is read below. The
      // PDF case relies on the same order.
      QPainter painter(&svg);
      draw(painter);
      break;
    }
    case PictureFormat::Pdf: {
      QPdfWriter pdf(&buffer);
      const double mmPerPixel = 25.4 / kFigureDpi;
      pdf.setPageSize(QPageSize(QSizeF(size.width() * mmPerPixel, size.height() * mmPerPixel),
                                QPageSize::Millimeter));
      pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
      pdf.setResolution(static_cast<int>(kFigureDpi));
      pdf.setCreator("Trelvane");
      QPainter painter(&pdf);
      draw(painter);
      break;
    }
  }
  return bytes.toStdString();
}

}  // namespace trelvane
