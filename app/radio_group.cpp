/*
 * Builds radio buttons inside a group box and keeps their selection, focus and geometry in step. A
 * button's id in the button group equals its index in items_, so a checked id serves directly as
 * an index. Arrow keys reach the group through the event filter set on each button, which selects
 * by SetItemIndex; the toggle signal then moves the focus proxy. Resizes and font changes both end
 * in ArrangeButtons.
 */
#include "app/radio_group.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QProxyStyle>
#include <QRadioButton>
#include <QStyleFactory>
#include <algorithm>

namespace trelvane {
namespace {

// The application's style, with the radio indicator no larger than the item's row.
class RowSizedIndicators final : public QProxyStyle {
 public:
  // The proxy owns the style it wraps, so it gets a fresh instance made by name, not the
  // application's own object.
  RowSizedIndicators() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    const int size = QProxyStyle::pixelMetric(metric, option, widget);
    if (widget != nullptr &&
        (metric == PM_ExclusiveIndicatorWidth || metric == PM_ExclusiveIndicatorHeight)) {
      return std::min(size, widget->height());
    }
    return size;
  }
};

}  // namespace

RadioGroup::RadioGroup(QWidget* parent, const QString& caption, const QStringList& items,
                       int columns, QColor color)
    : QGroupBox(caption, parent), columns_(columns) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, color);
  palette.setColor(QPalette::Button, color);
  setPalette(palette);
  setAutoFillBackground(true);  // its own colour, never the parent's
  // QWidget::setStyle does not take ownership; parenting the style to the group frees it with the
  // group.
  auto* style = new RowSizedIndicators;
  style->setParent(this);
  for (int i = 0; i < items.size(); ++i) {
    auto* item = new QRadioButton(items[i], this);
    item->setStyle(style);
    item->installEventFilter(this);
    buttons_.addButton(item, i);
    items_.push_back(item);
  }
  // A change of selection toggles two buttons, one off and one on; only the one switched on
  // becomes the focus proxy.
  connect(&buttons_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    if (on) setFocusProxy(items_[static_cast<std::size_t>(id)]);
  });
}

void RadioGroup::SetItemIndex(int index) {
  items_[static_cast<std::size_t>(index)]->setChecked(true);
}

bool RadioGroup::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    // Arrows step through the items in their order, as the platform's option groups do, rather
    // than by their places on the screen.
    int step = 0;
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Down:
      case Qt::Key_Right:
        step = 1;
        break;
      case Qt::Key_Up:
      case Qt::Key_Left:
        step = -1;
        break;
      default:
        break;
    }
    const auto at = std::find(items_.begin(), items_.end(), watched);
    if (step != 0 && at != items_.end()) {
      const int count = Count();
      // Adding count keeps the remainder from going negative: with 3 items, up from item 0 gives
      // (0 - 1 + 3) % 3 = 2, the last one.
      const int next = (static_cast<int>(at - items_.begin()) + step + count) % count;
      SetItemIndex(next);
      Item(next)->setFocus(Qt::OtherFocusReason);
      // Consuming the key keeps the button's own arrow handling from moving the selection again.
      return true;
    }
  }
  return QGroupBox::eventFilter(watched, event);
}

void RadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  ArrangeButtons();
}

void RadioGroup::changeEvent(QEvent* event) {
  QGroupBox::changeEvent(event);
  if (event->type() == QEvent::FontChange) ArrangeButtons();
}

void RadioGroup::ArrangeButtons() {
  // With no items perColumn would be 0, and the divisions below would divide by it.
  if (items_.empty()) return;
  const int count = static_cast<int>(items_.size());
  // Rounds up, so 5 items in 2 columns give (5 + 1) / 2 = 3 rows, the second column holding 2.
  // columns_ must be at least 1.
  const int perColumn = (count + columns_ - 1) / columns_;
  const int textHeight = QFontMetrics(font()).height();
  const int buttonWidth = (width() - 10) / columns_;
  const int usable = height() - textHeight - 5;
  const int buttonHeight = usable / perColumn;
  // Pixels left over by the row division are split, half going above the first row: 80 usable
  // pixels in 3 rows give 26 each, and the spare 2 move the rows down by 1.
  const int topMargin = textHeight + 1 + (usable % perColumn) / 2;
  for (int i = 0; i < count; ++i) {
    items_[static_cast<std::size_t>(i)]->setGeometry((i / perColumn) * buttonWidth + 8,
                                                     (i % perColumn) * buttonHeight + topMargin,
                                                     buttonWidth, buttonHeight);
  }
}

}  // namespace trelvane
