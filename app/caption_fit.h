// Captions shown whole: where a stand-in font is wider than the face a caption's box was made
// for, the font is narrowed (its stretch) just enough for the caption to fit. Size, weight and
// position stay as they are.
#pragma once

#include <QFont>
#include <QString>

class QWidget;

namespace trelvane {

// The pixels `text` needs from its origin: its advance, or its ink where that reaches further.
int CaptionWidth(const QFont& font, const QString& text);

// `font` if `text` fits in `available` pixels; else the same font with the largest stretch at
// which it fits.
QFont NarrowedToFit(const QFont& font, const QString& text, int available);

// Fits the caption of every label, option group and option item under `root` to its box.
void FitCaptions(QWidget* root);

}  // namespace trelvane
