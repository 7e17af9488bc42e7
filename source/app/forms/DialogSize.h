#pragma once
// Sizes of dialogs whose design sizes were made for a smaller font than the system may use.
// User-interface thread only.

class QWidget;

// Raises the minimum size of `dialog` to what its layout needs to show every page's controls at
// their own minimum height, keeping the design minimum where that is larger, and grows the dialog
// to the new minimum when it is smaller. Call once the layout is complete.
void fitMinimumSizeToLayout(QWidget* dialog);
