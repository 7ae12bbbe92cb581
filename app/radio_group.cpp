#include "app/radio_group.h"

#include <QEvent>
#include <QFontMetrics>
#include <QRadioButton>

namespace trelvane {

RadioGroup::RadioGroup(QWidget* parent, const QString& caption, const QStringList& items,
                       int columns, QColor color)
    : QGroupBox(caption, parent), columns_(columns) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, color);
  palette.setColor(QPalette::Button, color);
  setPalette(palette);
  setAutoFillBackground(true);  // its own colour, never the parent's
  for (int i = 0; i < items.size(); ++i) {
    auto* item = new QRadioButton(items[i], this);
    buttons_.addButton(item, i);
    items_.push_back(item);
  }
  connect(&buttons_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    if (on) setFocusProxy(items_[static_cast<std::size_t>(id)]);
  });
}

void RadioGroup::SetItemIndex(int index) {
  items_[static_cast<std::size_t>(index)]->setChecked(true);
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
  if (items_.empty()) return;
  const int count = static_cast<int>(items_.size());
  const int perColumn = (count + columns_ - 1) / columns_;
  const int textHeight = QFontMetrics(font()).height();
  const int buttonWidth = (width() - 10) / columns_;
  const int usable = height() - textHeight - 5;
  const int buttonHeight = usable / perColumn;
  const int topMargin = textHeight + 1 + (usable % perColumn) / 2;
  for (int i = 0; i < count; ++i) {
    items_[static_cast<std::size_t>(i)]->setGeometry((i / perColumn) * buttonWidth + 8,
                                                     (i % perColumn) * buttonHeight + topMargin,
                                                     buttonWidth, buttonHeight);
  }
}

}  // namespace trelvane
