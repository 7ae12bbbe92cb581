/*
 * Paints a number field straight from an integer while numbers are streaming in, then hands it
 * back to the ordinary line edit. A value held in shown_ makes paintEvent take the fast path,
 * where PaintNumber draws from a cached frame, glyphs and advances and rebuilds them when laidOut_
 * is false. Settle ends the fast path by turning the value into text, while resize and change
 * events invalidate the cache.
 */
#include "app/counter_edit.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace trelvane {
namespace {

constexpr int kHorizontalMargin = 2;  // what a line edit keeps between its frame and its text

}  // namespace

CounterEdit::CounterEdit(QWidget* parent) : QLineEdit(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);  // the frame covers every pixel: nothing to paint below
}

void CounterEdit::ShowNumber(int32_t value) {
  if (hasFocus()) {  // someone is typing here: write the text the ordinary way
    setText(QString::number(value));
    repaint();
    return;
  }
  shown_ = value;
  repaint();
}

// shown_ is emptied before setText, so the paint that follows takes the ordinary path. With
// nothing in shown_ the present text stays.
void CounterEdit::Settle() {
  if (!shown_) return;
  const int32_t value = *shown_;
  shown_.reset();
  setText(QString::number(value));
}

void CounterEdit::Forget() {
  laidOut_ = false;
  frame_ = QPixmap();
}

void CounterEdit::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  Forget();  // font, palette, style or enabled state may have changed
}

void CounterEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  Forget();
}

void CounterEdit::paintEvent(QPaintEvent* event) {
  if (!shown_) {
    QLineEdit::paintEvent(event);
    return;
  }
  QPainter painter(this);
  PaintNumber(painter);
}

void CounterEdit::PaintNumber(QPainter& painter) {
  if (!laidOut_) {
    QStyleOptionFrame option;
    initStyleOption(&option);
    // Sized in device pixels: at a ratio of 2, a 40 by 21 field gets an 80 by 42 pixmap that still
    // draws at 40 by 21.
    frame_ = QPixmap(size() * devicePixelRatioF());
    frame_.setDevicePixelRatio(devicePixelRatioF());
    frame_.fill(Qt::transparent);
    {
      QPainter framePainter(&frame_);
      style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &framePainter, this);
    }
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const QMargins margins = textMargins();
    textArea_ =
        contents.marginsRemoved(margins).adjusted(kHorizontalMargin, 0, -kHorizontalMargin, 0);
    const QFontMetricsF metrics(font());
    // drawStaticText takes the top of the text, so the rounded ascent comes off again. Height 17,
    // metrics height 13.5 and ascent 11.4 give round(13.15) - 11 = 2 pixels below the top.
    baseline_ = textArea_.top() +
                qRound((textArea_.height() - metrics.height()) / 2.0 + metrics.ascent()) -
                qRound(metrics.ascent());
    for (int d = 0; d < 10; ++d) {
      const QString digit(QChar('0' + d));
      digits_[static_cast<std::size_t>(d)] = QStaticText(digit);
      digits_[static_cast<std::size_t>(d)].prepare(QTransform(), font());
      advances_[static_cast<std::size_t>(d)] = metrics.horizontalAdvance(digit);
    }
    laidOut_ = true;
  }
  painter.drawPixmap(0, 0, frame_);
  painter.setFont(font());
  painter.setPen(palette().color(QPalette::Text));
  painter.setClipRect(textArea_);
  // Room for the longest int32_t, -2147483648: 11 characters and the terminator.
  char text[12];
  const int length = std::snprintf(text, sizeof text, "%d", static_cast<int>(*shown_));
  qreal x = textArea_.left();
  for (int i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') continue;  // a minus sign never comes from a run
    const auto d = static_cast<std::size_t>(text[i] - '0');
    painter.drawStaticText(QPointF(x, baseline_), digits_[d]);
    x += advances_[d];
  }
}

}  // namespace trelvane
