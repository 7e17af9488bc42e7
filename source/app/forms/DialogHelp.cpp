/*
 * Holds one process-wide help callback and routes F1 in a dialog to it, each shortcut carrying the
 * context number it was installed with.
 */
#include "app/forms/DialogHelp.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include "app/util/DebugLog.h"

namespace {

std::function<void(int)>& helpOpener()
{
    static std::function<void(int)> opener;
    return opener;
}

} // namespace

void setDialogHelpOpener(std::function<void(int context)> opener)
{
    helpOpener() = std::move(opener);
}

void openDialogHelp(int context)
{
    debugLog(DBG_BASIC, "openDialogHelp: context %d", context);
    // Calling an empty std::function throws, so a request made before an opener is set ends after
    // the log line.
    if (helpOpener())
        helpOpener()(context);
}

void installHelpKey(QWidget* dialog, int context)
{
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F1), dialog);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, dialog, [context] { openDialogHelp(context); });
}
