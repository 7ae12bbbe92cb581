/*
 * Drawing goes into an image in memory, and a paint event copies just the rectangle it names from
 * that image to the widget.
 */
#include "app/paint_box.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

namespace trelvane {

PaintBox::PaintBox(QWidget* parent, QColor color) : QWidget(parent), color_(color) {
  setAttribute(Qt::WA_OpaquePaintEvent);  // the picture covers every pixel
}

void PaintBox::Present(const QRect& rect) {
  const QWindow* window = this->window()->windowHandle();
  if (window != nullptr && window->isExposed()) {
    repaint(rect);
  } else {
    update(rect);
  }
}

void PaintBox::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.drawImage(event->rect(), Picture(), event->rect());
}

QImage& PaintBox::Picture() {
  // After a resize the old picture keeps its place at the top left, cropped if the area shrank,
  // and newly gained area shows the fill colour.
  if (picture_.size() != size()) {
    QImage resized(size(), QImage::Format_RGB32);
    resized.fill(color_);
    QPainter painter(&resized);
    painter.drawImage(0, 0, picture_);
    picture_ = resized;
  }
  return picture_;
}

}  // namespace trelvane
