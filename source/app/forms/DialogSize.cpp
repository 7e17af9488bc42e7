#include "app/forms/DialogSize.h"

#include <QLayout>
#include <QWidget>

void fitMinimumSizeToLayout(QWidget* dialog)
{
    // A minimum size set by hand replaces the one the layout would give the window, so the layout
    // squeezes its controls when the fixed number is too small for the font in use.
    if (QLayout* layout = dialog->layout()) {
        layout->activate();
        dialog->setMinimumSize(dialog->minimumSize().expandedTo(layout->totalMinimumSize()));
    }
    dialog->resize(dialog->size().expandedTo(dialog->minimumSize()));
}
