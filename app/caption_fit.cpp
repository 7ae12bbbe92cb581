#include "app/caption_fit.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>

namespace trelvane {
namespace {

constexpr int kNarrowest = 50;  // a stretch below this would not be read as the same face

// Where the style puts a group's caption.
QRect CaptionRect(const QGroupBox* box) {
  QStyleOptionGroupBox option;
  option.initFrom(box);
  option.text = box->title();
  option.lineWidth = 1;
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  option.textAlignment = box->alignment();
  return box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
}

// Where the style puts an option item's text.
QRect ItemTextRect(const QRadioButton* item) {
  QStyleOptionButton option;
  option.initFrom(item);
  option.text = item->text();
  return item->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, item);
}

}  // namespace

int CaptionWidth(const QFont& font, const QString& text) {
  const QFontMetrics metrics(font);
  const QRect ink = metrics.boundingRect(text);
  return std::max(metrics.horizontalAdvance(text), ink.right() + 1) - std::min(0, ink.left());
}

QFont NarrowedToFit(const QFont& font, const QString& text, int available) {
  if (CaptionWidth(font, text) <= available) return font;
  QFont narrowed = font;
  for (int stretch = 99; stretch >= kNarrowest; --stretch) {
    narrowed.setStretch(stretch);
    if (CaptionWidth(narrowed, text) <= available) break;
  }
  return narrowed;
}

void FitCaptions(QWidget* root) {
  for (QLabel* label : root->findChildren<QLabel*>())
    label->setFont(NarrowedToFit(label->font(), label->text(), label->contentsRect().width()));
  for (QRadioButton* item : root->findChildren<QRadioButton*>())
    item->setFont(NarrowedToFit(item->font(), item->text(), ItemTextRect(item).width()));
  // After the items, which now keep their own fonts whatever their group's caption needs.
  for (QGroupBox* box : root->findChildren<QGroupBox*>()) {
    const QRect caption = CaptionRect(box);
    box->setFont(NarrowedToFit(box->font(), box->title(), box->width() - caption.left()));
  }
}

}  // namespace trelvane
