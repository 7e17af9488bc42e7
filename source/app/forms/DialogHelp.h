#pragma once
// Help for the dialogs: F1 in a dialog asks for the help page of its context number (79000 about
// box, 99200 error report, ...). The main window installs the opener that shows its help pages;
// without one the request is only logged. User-interface thread only.

#include <functional>

class QWidget;

void setDialogHelpOpener(std::function<void(int context)> opener);
void openDialogHelp(int context);

// Makes F1 in `dialog` (and its children) open the help page of `context`.
void installHelpKey(QWidget* dialog, int context);
