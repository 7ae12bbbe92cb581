#include "app/caption_fit.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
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
  // Measured on the pixels, as the screen will show them: the font's metrics round away the
  // faint edge pixels of a glyph.
  const QFontMetrics metrics(font);
  const int advance = metrics.horizontalAdvance(text);
  constexpr int kMargin = 16;
  QImage image(advance + 2 * kMargin, metrics.height(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(kMargin, metrics.ascent(), text);
  }
  int left = kMargin;
  int right = kMargin + advance;  // exclusive
  for (int x = 0; x < image.width(); ++x) {
    for (int y = 0; y < image.height(); ++y) {
      if (qAlpha(image.pixel(x, y)) != 0) {
        left = std::min(left, x);
        right = std::max(right, x + 1);
        break;
      }
    }
  }
  return right - left;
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
