// An option group: a framed caption over radio items laid out in columns, filled column by
// column, the rows sharing the height below the caption equally. An item's indicator is no
// taller than its row, so the indicators of short rows never overlap. The arrow keys move the
// selection, and the focus with it, to the next or previous item, round the group.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>
#include <vector>

class QRadioButton;

namespace trelvane {

class RadioGroup : public QGroupBox {
 public:
  RadioGroup(QWidget* parent, const QString& caption, const QStringList& items, int columns,
             QColor color);

  int ItemIndex() const { return buttons_.checkedId(); }
  void SetItemIndex(int index);
  QRadioButton* Item(int index) const { return items_[static_cast<std::size_t>(index)]; }
  int Count() const { return static_cast<int>(items_.size()); }
  // The selected item: where the focus goes when the group is entered.
  QRadioButton* SelectedItem() const { return Item(ItemIndex()); }
  // Lays the items out in the group's present size. A hidden group gets its resize event only
  // when shown; call this to have the items in place before.
  void ArrangeButtons();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QButtonGroup buttons_;
  std::vector<QRadioButton*> items_;
  int columns_;
};

}  // namespace trelvane
