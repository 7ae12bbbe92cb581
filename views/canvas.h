// Drawing primitives with the window's canvas rules: rectangles whose right and bottom edges are
// exclusive, outlined one pixel wide with the pen and filled with the brush; no antialiasing.
#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPoint>
#include <QString>

namespace trelvane {

class Canvas {
 public:
  explicit Canvas(QPainter& painter) : painter_(painter) {}

  QColor pen = Qt::black;
  QColor brush = Qt::white;

  // The rectangle from (x1, y1) to (x2, y2), right and bottom exclusive.
  void Rectangle(int x1, int y1, int x2, int y2);
  void MoveTo(int x, int y) { at_ = QPoint(x, y); }
  // A line from the current point to (x, y), which it does not include.
  void LineTo(int x, int y);
  // A polygon filled with the brush and outlined with the pen.
  void Polygon(const QPoint* points, int count);
  // Text whose top-left corner is at (x, y).
  void TextOut(int x, int y, const QString& text, const QFont& font, const QColor& color);

 private:
  QPainter& painter_;
  QPoint at_;
};

}  // namespace trelvane
