#pragma once
// Small pieces the tabbed dialogs (the site editor, Setup, the schedule editor) share: text
// conversion, widget naming, bringing a page forward, showing a refused check, the controls that
// carry the dialog key rules and the folder picker behind a "..." button. User-interface thread.

#include <string>
#include <vector>

#include <QString>
#include <QStringList>

class FilePicker;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class QWidget;

namespace siteeditor {
struct Refusal;
}

namespace dialogpages {

inline QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

inline std::string s(const QString& text)
{
    return text.toStdString();
}

// Gives `widget` its object name (the name tests and the checks find it by) and returns it.
template <class W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The rows of the schedule fields' day lists: Monday to Sunday, and "1st" to "31st".
QStringList weekdayRows();
QStringList monthDayRows();

// A named line edit; `maxLength` > 0 limits its length.
QLineEdit* edit(QWidget* parent, const char* name, int maxLength = 0);
// A named check box with the caption `caption` (UTF-8, "&" marks the mnemonic).
QCheckBox* check(QWidget* parent, const char* name, const char* caption);
// A named memo of a dialog: Tab moves on to the next control, as from every other box of the
// dialog, instead of typing a tab character, so that the keyboard reaches the rest and OK.
QPlainTextEdit* memo(QWidget* parent, const char* name);

// A new page named `name` at the end of `tabs`, with the tab caption `caption`.
QWidget* page(QTabWidget* tabs, const char* name, const char* caption);

// Brings forward, outer first, each page below `dialog` whose object name is listed; names that
// match no page are passed over.
void selectPages(QWidget* dialog, const std::vector<std::string>& pages);

// Shows a refused check: the warning, then its pages brought forward and its control focused.
void showRefusal(QWidget* dialog, const siteeditor::Refusal& refusal);

// True for the kinds of control that take the dialog key rules (edits, memos, combo boxes,
// buttons, lists, tab bars); containers are left out, so a key a control leaves unhandled is not
// acted on a second time on its way up.
bool isKeyControl(const QWidget* widget);

// Lets the user pick a folder for `edit`, starting at its text. True when the pick changed the
// text; a cancelled pick or the same folder leaves it alone.
bool pickFolderInto(FilePicker& picker, QWidget* parent, const QString& title, QLineEdit* edit);

} // namespace dialogpages
