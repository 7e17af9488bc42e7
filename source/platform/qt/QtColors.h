#pragma once
// Colours and cursors as the alert records carry them, turned into Qt's.

#include <cstdint>

#include <QColor>

namespace platform {

// A COLORREF value, 0x00BBGGRR (red in the low byte); the top byte is ignored.
QColor colorFromColorRef(uint32_t colorRef);

// A cursor id of the records' numbering (0 default, -21 the pointing hand, ...); an id without a
// Qt counterpart gives the arrow.
Qt::CursorShape cursorFromId(int cursorId);

} // namespace platform
