#include "app/forms/DialogSize.h"

#include <algorithm>

#include <QApplication>
#include <QFontMetrics>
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

void fitWidthToTitle(QWidget* dialog, QWidget* widest)
{
    // The window manager draws the title; the application's title-bar font stands in for its
    // font, and the room kept covers the icon, the close and help buttons and the margins.
    constexpr int kTitleBarRoom = 160;
    const QFontMetrics metrics(QApplication::font("QMdiSubWindowTitleBar"));
    const int needed = metrics.horizontalAdvance(dialog->windowTitle()) + kTitleBarRoom;
    if (widest) {
        int margins = 0;
        if (const QLayout* layout = dialog->layout())
            margins = layout->contentsMargins().left() + layout->contentsMargins().right();
        widest->setMinimumWidth(std::max(widest->minimumWidth(), needed - margins));
    }
    dialog->setMinimumWidth(std::max(dialog->minimumWidth(), needed));
    if (dialog->width() < needed)
        dialog->resize(needed, dialog->height());
}
