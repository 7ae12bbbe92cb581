// An edit field that a run writes numbers into thousands of times a second. While a run holds
// the window, a number goes to the screen through a lean path: the field's frame drawn once and
// kept, the digits drawn from glyphs laid out once. When the run ends the field takes the last
// number as its text and is an ordinary edit field again.
#pragma once

#include <QLineEdit>
#include <QPixmap>
#include <QStaticText>
#include <array>
#include <cstdint>
#include <optional>

namespace trelvane {

class CounterEdit : public QLineEdit {
 public:
  explicit CounterEdit(QWidget* parent);

  // Puts the number on the screen now.
  void ShowNumber(int32_t value);
  // Makes the last number shown the field's text.
  void Settle();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PaintNumber(QPainter& painter);
  void Forget();

  std::optional<int32_t> shown_;  // a number shown by the lean path, not yet the text
  QPixmap frame_;                 // the empty field as the style draws it
  std::array<QStaticText, 10> digits_;
  std::array<qreal, 10> advances_{};
  QRect textArea_;
  int baseline_ = 0;
  bool laidOut_ = false;
};

}  // namespace trelvane
