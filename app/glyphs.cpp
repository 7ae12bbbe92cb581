#include "app/glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace trelvane {
namespace {

constexpr int kSize = 18;

// The glyph in its colours and, for the disabled state, in greys of the same lightness.
QIcon Glyph(const std::function<void(QPainter&, bool)>& draw) {
  QIcon icon;
  for (const bool greyed : {false, true}) {
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, greyed);
    painter.end();
    icon.addPixmap(pixmap, greyed ? QIcon::Disabled : QIcon::Normal);
  }
  return icon;
}

QColor Shade(QColor color, bool greyed) {
  if (!greyed) return color;
  const int grey = 96 + qGray(color.rgb()) / 2;
  return QColor(grey, grey, grey);
}

}  // namespace

QIcon CheckMarkGlyph() {
  return Glyph([](QPainter& painter, bool greyed) {
    QPainterPath tick;
    tick.moveTo(2.5, 9.5);
    tick.lineTo(7.0, 14.5);
    tick.lineTo(15.5, 3.5);
    painter.setPen(
        QPen(Shade(QColor(0, 128, 0), greyed), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(tick);
  });
}

QIcon OpenDoorGlyph() {
  return Glyph([](QPainter& painter, bool greyed) {
    // The frame, the dark opening behind the door, and the door swung open toward the viewer.
    painter.setPen(QPen(Shade(QColor(64, 64, 64), greyed), 1.0));
    painter.setBrush(Shade(QColor(32, 32, 32), greyed));
    painter.drawRect(QRectF(4.5, 1.5, 9, 15));
    const QPointF door[] = {{4.5, 1.5}, {10.5, 3.5}, {10.5, 17.0}, {4.5, 16.5}};
    painter.setBrush(Shade(QColor(176, 112, 48), greyed));
    painter.setPen(QPen(Shade(QColor(96, 56, 16), greyed), 1.0));
    painter.drawPolygon(door, 4);
    painter.setBrush(Shade(QColor(255, 215, 0), greyed));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(9.0, 10.0), 1.0, 1.0);
  });
}

}  // namespace trelvane
