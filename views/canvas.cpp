/*
 * Draws in whole pixels through a borrowed QPainter with the pen and brush set at the time of the
 * call, while MoveTo and LineTo share the point at_.
 */
#include "views/canvas.h"

#include <QFontMetrics>
#include <QPolygon>
#include <cstdlib>

namespace trelvane {

void Canvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (x2 <= x1 || y2 <= y1) return;
  // The pen fills the box and the brush all but its border: 8 by 8 leaves 6 by 6, and a side of 2
  // or less is all pen.
  painter_.fillRect(x1, y1, x2 - x1, y2 - y1, pen);
  if (x2 - x1 > 2 && y2 - y1 > 2)
    painter_.fillRect(x1 + 1, y1 + 1, x2 - x1 - 2, y2 - y1 - 2, brush);
}

void Canvas::LineTo(int x, int y) {
  const QPoint to(x, y);
  if (to != at_) {
    // Step back one pixel along the longer direction: the end point is not drawn.
    const QPoint d = to - at_;
    const bool alongX = std::abs(d.x()) >= std::abs(d.y());
    // From (0, 0) to (5, 2) the line ends at (4, 2).
    const QPoint last = alongX ? QPoint(to.x() - (d.x() > 0 ? 1 : -1), to.y())
                               : QPoint(to.x(), to.y() - (d.y() > 0 ? 1 : -1));
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setPen(QPen(pen, 0));
    painter_.drawLine(at_, last);
  }
  at_ = to;
}

void Canvas::Polygon(const QPoint* points, int count) {
  painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.setPen(QPen(pen, 0));
  painter_.setBrush(brush);
  painter_.drawPolygon(points, count);
}

void Canvas::TextOut(int x, int y, const QString& text, const QFont& font, const QColor& color) {
  painter_.setFont(font);
  painter_.setPen(color);
  const QFontMetrics metrics(font);
  // drawText wants the baseline, which lies one ascent below the top.
  painter_.drawText(QPoint(x, y + metrics.ascent()), text);
}

}  // namespace trelvane
