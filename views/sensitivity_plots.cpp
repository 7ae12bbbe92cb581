/*
 * Paints the two sensitivity figures in pixel coordinates. Each Draw clears the area that Size()
 * gives, takes the range to show from its own data, has NiceAxis turn that into an axis and a tick
 * step, and lays the grid down before the marks so that the marks stay on top. The title and the y
 * axis come from helpers that both figures share. The margins, the plot rectangle and Size()
 * depend on each other, so a change to one alters the room left for the rest.
 */
#include "views/sensitivity_plots.h"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>

namespace trelvane {
namespace {

constexpr int kTitleHeight = 40;
constexpr int kLeft = 80;
constexpr int kRight = 30;
constexpr int kBottom = 60;

// Fills the whole figure with white, so it has to run before anything else is drawn.
void DrawTitle(QPainter& painter, const QSize& size, const std::string& title) {
  painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
  painter.setPen(Qt::black);
  painter.setFont(Font(16, true));
  painter.drawText(QRect(10, 0, size.width() - 20, kTitleHeight), Qt::AlignVCenter, Text(title));
}

// The step has to be above zero, or the loop over the ticks would not end.
void DrawYAxis(QPainter& painter, const Axis& y, double step, const QRect& plot,
               const std::string& name) {
  painter.setFont(Font(12));
  // Half a step of slack keeps the last tick when repeated adding overshoots: 0.1 added three
  // times gives 0.30000000000000004, which is beyond a hi of 0.3.
  for (double v = y.lo; v <= y.hi + step / 2; v += step) {
    const int at = static_cast<int>(std::lround(y.At(v)));
    painter.setPen(QColor(225, 225, 225));
    painter.drawLine(plot.left(), at, plot.right(), at);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, at - 9, plot.left() - 6, 18), Qt::AlignRight | Qt::AlignVCenter,
                     Text(TickText(v, step)));
  }
  // The turn is about the translated origin, so the text box is centred on (0, 0); restore() then
  // drops the turn together with the bold font.
  painter.save();
  painter.translate(16, plot.center().y());
  painter.rotate(-90);
  painter.setFont(Font(13, true));
  painter.drawText(QRect(-150, -10, 300, 20), Qt::AlignCenter, Text(name));
  painter.restore();
}

// Bars take these by series number modulo 3, so a fourth series repeats the first colour. The
// Morris points use the first one.
const QColor kSeriesColours[] = {QColor(59, 82, 139), QColor(94, 201, 98), QColor(253, 180, 37)};

}  // namespace

void MorrisFigure::Draw(QPainter& painter) const {
  const QSize size = Size();
  DrawTitle(painter, size, title_);
  const QRect plot(kLeft, kTitleHeight + 10, size.width() - kLeft - kRight,
                   size.height() - kTitleHeight - 10 - kBottom);
  double most = 0.0;
  for (const MorrisPoint& p : points_)
    most = std::max({most, p.hi, p.muStar, p.sigma});
  // NiceAxis sets the step, which the ticks of both axes then use. The factor 1.08 leaves
  // headroom: a largest value of 0.5 asks for a range of 0 to 0.54.
  double step = 0.0;
  // One scale on both axes, so that the line sigma = mu* is the diagonal.
  const Axis x = NiceAxis(0.0, most * 1.08, plot.left(), plot.right(), 5, step);
  // Pixel rows grow downwards, so the low end maps to the plot's bottom and the high end to its
  // top.
  const Axis y{x.lo, x.hi, static_cast<double>(plot.bottom()), static_cast<double>(plot.top())};
  DrawYAxis(painter, y, step, plot, "\u03c3 (spread of the effects)");
  painter.setFont(Font(12));
  for (double v = x.lo; v <= x.hi + step / 2; v += step) {
    const int at = static_cast<int>(std::lround(x.At(v)));
    painter.setPen(QColor(225, 225, 225));
    painter.drawLine(at, plot.top(), at, plot.bottom());
    painter.setPen(Qt::black);
    painter.drawText(QRect(at - 40, plot.bottom() + 4, 80, 18), Qt::AlignCenter,
                     Text(TickText(v, step)));
  }
  painter.setFont(Font(13, true));
  painter.drawText(QRect(plot.left(), plot.bottom() + 26, plot.width(), 20), Qt::AlignCenter,
                   "\u03bc* (mean absolute elementary effect), with its interval");
  // The frame comes after the grid lines to cover their ends, and without a brush, as a filled
  // rectangle would hide the grid.
  painter.setPen(Qt::black);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(plot);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(150, 150, 150), 1, Qt::DashLine));
  painter.drawLine(QPointF(x.At(0), y.At(0)), QPointF(x.At(x.hi), y.At(x.hi)));
  painter.setFont(Font(11));
  // The label sits at nine tenths of the range, just right of the line and below it: with x.hi at
  // 0.6 it is placed by the point (0.54, 0.54).
  const double diagonal = 0.9 * x.hi;
  painter.drawText(QRectF(x.At(diagonal) + 6, y.At(diagonal) + 2, 80, 16), Qt::AlignLeft,
                   "\u03c3 = \u03bc*");
  painter.setFont(Font(13));
  // These metrics have to be of the same font as the painter's, or the test for a label that
  // overruns the plot would measure the wrong width.
  const QFontMetrics metrics(Font(13));
  for (const MorrisPoint& p : points_) {
    const QPointF at(x.At(p.muStar), y.At(p.sigma));
    painter.setPen(QPen(kSeriesColours[0], 1.5));
    // The interval is on mu* alone, so the whisker runs level at the point's sigma; the dot goes
    // over it.
    Whisker(painter, QPointF(x.At(p.lo), at.y()), QPointF(x.At(p.hi), at.y()), true);
    painter.setBrush(kSeriesColours[0]);
    painter.drawEllipse(at, 5, 5);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(Qt::black);
    // The label beside the point, kept inside the plot.
    const QString label = Text(p.name);
    const int width = metrics.horizontalAdvance(label);
    double left = at.x() + 8;
    // With the plot's right edge at 729, a 60-pixel label for a point at x = 680 would end at 748,
    // so it moves to the left of the point and starts at 612.
    if (left + width > plot.right() - 2) left = at.x() - 8 - width;
    painter.drawText(QPointF(left, at.y() - 8), label);
  }
  painter.setRenderHint(QPainter::Antialiasing, false);
}

QSize BarFigure::Size() const {
  // Two series need 108 pixels per group: three groups make 434 and get the minimum of 560, five
  // groups make 650.
  const int groupWidth = 40 + 34 * static_cast<int>(series_.size());
  return {std::max(560, kLeft + kRight + groupWidth * static_cast<int>(groups_.size())), 480};
}

void BarFigure::Draw(QPainter& painter) const {
  const QSize size = Size();
  DrawTitle(painter, size, title_);
  const QRect plot(kLeft, kTitleHeight + 30, size.width() - kLeft - kRight,
                   size.height() - kTitleHeight - 30 - kBottom);
  // Starting from 0 and 1 keeps both on the scale whatever the data; a correlation interval down
  // to -0.6 lowers lo to that.
  double lo = 0.0, hi = 1.0;
  for (const BarGroup& g : groups_) {
    for (const BarValue& v : g.values) {
      for (const double e : {v.value, v.lo, v.hi}) {
        // An infinite or NaN bound marks no usable place, so it must not stretch the axis.
        if (!std::isfinite(e)) continue;
        lo = std::min(lo, e);
        hi = std::max(hi, e);
      }
    }
  }
  double step = 0.0;
  const Axis y = NiceAxis(lo, hi, plot.bottom(), plot.top(), 10, step);
  DrawYAxis(painter, y, step, plot, "index, with its interval");
  // The legend, above the plot.
  painter.setFont(Font(12));
  for (std::size_t s = 0; s < series_.size(); ++s) {
    const int left = plot.left() + 10 + static_cast<int>(s) * 90;
    painter.fillRect(QRect(left, kTitleHeight + 6, 14, 14), kSeriesColours[s % 3]);
    painter.setPen(Qt::black);
    painter.drawText(QRect(left + 20, kTitleHeight + 4, 70, 18), Qt::AlignVCenter,
                     Text(series_[s]));
  }
  // The groups share the real plot width, which may be more than Size() reckoned per group. The
  // max with 1 here and below avoids dividing by zero when there are no groups or series.
  const double groupWidth =
      static_cast<double>(plot.width()) / std::max<std::size_t>(1, groups_.size());
  // Size() leaves over 34 pixels per bar when there is a series, so the cap of 30 decides and the
  // spare room goes to both sides of the group.
  const double barWidth =
      std::min(30.0, (groupWidth - 16) / std::max<std::size_t>(1, series_.size()));
  const double zero = y.At(0.0);
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    const double left = plot.left() + groupWidth * static_cast<double>(g) +
                        (groupWidth - barWidth * static_cast<double>(series_.size())) / 2;
    // Values beyond the named series are not drawn, and a group with too few values leaves its
    // last places empty.
    for (std::size_t s = 0; s < groups_[g].values.size() && s < series_.size(); ++s) {
      const BarValue& v = groups_[g].values[s];
      const double x = left + barWidth * static_cast<double>(s);
      const double top = y.At(v.value);
      // A bar spans from the zero line to its value, so a negative one hangs below; min and abs
      // keep the rectangle's height from being negative in both cases.
      painter.fillRect(QRectF(x + 2, std::min(top, zero), barWidth - 4, std::abs(zero - top)),
                       kSeriesColours[s % 3]);
      if (std::isfinite(v.lo) && std::isfinite(v.hi)) {
        painter.setPen(QPen(Qt::black, 1.5));
        Whisker(painter, QPointF(x + barWidth / 2, y.At(v.lo)),
                QPointF(x + barWidth / 2, y.At(v.hi)), false);
      }
    }
    painter.setPen(Qt::black);
    painter.setFont(Font(13));
    painter.drawText(QRectF(plot.left() + groupWidth * static_cast<double>(g), plot.bottom() + 6,
                            groupWidth, 20),
                     Qt::AlignCenter, Text(groups_[g].name));
  }
  painter.setPen(Qt::black);
  painter.drawLine(plot.left(), static_cast<int>(std::lround(zero)), plot.right(),
                   static_cast<int>(std::lround(zero)));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(plot);
}

}  // namespace trelvane
