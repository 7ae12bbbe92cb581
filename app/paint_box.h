// A paint area that keeps an off-screen picture of what was drawn on it, and copies a changed
// rectangle to the screen at once.
#pragma once

#include <QImage>
#include <QWidget>

namespace trelvane {

class PaintBox : public QWidget {
 public:
  PaintBox(QWidget* parent, QColor color);

  // The off-screen picture, the size of the area.
  QImage& Picture();
  // Puts the rectangle of the picture on the screen now, not at the next turn of the event loop.
  void Present(const QRect& rect);
  void PresentAll() { Present(rect()); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
  QColor color_;
};

}  // namespace trelvane
