// An option group: a framed caption over radio items laid out in columns, filled column by
// column, each item given an equal share of the height.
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

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void ArrangeButtons();

  QButtonGroup buttons_;
  std::vector<QRadioButton*> items_;
  int columns_;
};

}  // namespace trelvane
