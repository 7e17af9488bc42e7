#pragma once
// Sizes of dialogs whose design sizes were made for a smaller font than the system may use.
// User-interface thread only.

class QWidget;

// Raises the minimum size of `dialog` to what its layout needs to show every page's controls at
// their own minimum height, keeping the design minimum where that is larger, and grows the dialog
// to the new minimum when it is smaller. Call once the layout is complete.
void fitMinimumSizeToLayout(QWidget* dialog);

// Widens `dialog` so that its window title shows whole beside the title bar's icon and buttons:
// a small dialog (one edit and two buttons) would otherwise cut a title like "Rename group".
// `widest` is the control across the dialog's full width that is widened; the dialog's layout
// may keep the dialog at its own minimum (an input dialog's does).
void fitWidthToTitle(QWidget* dialog, QWidget* widest);
