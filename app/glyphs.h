// The two button glyphs, drawn by the program: 18 x 18, with a greyed image for the disabled
// state.
#pragma once

#include <QIcon>

namespace trelvane {

QIcon CheckMarkGlyph();  // Start: a green check mark
QIcon OpenDoorGlyph();   // End: an open door

}  // namespace trelvane
