/*
 * Helpers that build named controls and find them again by those names. The names given through
 * named() are what selectPages and showRefusal look up with findChild, so a renamed control or
 * page is silently passed over instead of failing.
 */
#include "app/forms/DialogPages.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>

#include "app/control/SiteEditorState.h"
#include "app/forms/FilePicker.h"
#include "app/util/MessageBoxes.h"

namespace dialogpages {

QStringList weekdayRows()
{
    return {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
}

QStringList monthDayRows()
{
    QStringList rows;
    for (int day = 1; day <= 31; ++day) {
        // The last digit picks the suffix, except for 11, 12 and 13: 21 gives "21st" and 22 gives
        // "22nd", but 11 gives "11th".
        const char* suffix = (day % 10 == 1 && day != 11) ? "st"
                             : (day % 10 == 2 && day != 12) ? "nd"
                             : (day % 10 == 3 && day != 13) ? "rd"
                                                            : "th";
        rows << QString::number(day) + QString::fromLatin1(suffix);
    }
    return rows;
}

QLineEdit* edit(QWidget* parent, const char* name, int maxLength)
{
    auto* e = named(new QLineEdit(parent), name);
    // With 0 the edit keeps Qt's own default limit; setMaxLength(0) would let nothing be typed.
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    return e;
}

QPlainTextEdit* memo(QWidget* parent, const char* name)
{
    auto* m = named(new QPlainTextEdit(parent), name);
    m->setTabChangesFocus(true);
    return m;
}

QCheckBox* check(QWidget* parent, const char* name, const char* caption)
{
    return named(new QCheckBox(QString::fromUtf8(caption), parent), name);
}

QWidget* page(QTabWidget* tabs, const char* name, const char* caption)
{
    auto* w = named(new QWidget(tabs), name);
    tabs->addTab(w, QString::fromUtf8(caption));
    return w;
}

void selectPages(QWidget* dialog, const std::vector<std::string>& pages)
{
    for (const std::string& name : pages) {
        QWidget* pageWidget = dialog->findChild<QWidget*>(q(name));
        // A page's direct parent is the stack inside the tab widget, not the tab widget itself, so
        // the walk goes up to the nearest QTabWidget and stops there; outer tab widgets are
        // switched by their own entries in the list.
        for (QWidget* w = pageWidget ? pageWidget->parentWidget() : nullptr; w; w = w->parentWidget()) {
            if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
                tabs->setCurrentWidget(pageWidget);
                break;
            }
        }
    }
}

void showRefusal(QWidget* dialog, const siteeditor::Refusal& refusal)
{
    // The message goes in as an argument, not as the format, so a percent sign in it is shown as
    // it stands.
    showWarning("%s", refusal.message.c_str());
    selectPages(dialog, refusal.pages);
    if (QWidget* target = dialog->findChild<QWidget*>(q(refusal.focus)))
        target->setFocus();
}

bool isKeyControl(const QWidget* w)
{
    // qobject_cast yields null for a null pointer, so a null widget gives false.
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QTabBar*>(w);
}

bool pickFolderInto(FilePicker& picker, QWidget* parent, const QString& title, QLineEdit* edit)
{
    QString path;
    // The path is compared only after a successful pick, as it is not filled in otherwise.
    if (!picker.pickFolder(parent, title, edit->text(), &path) || path == edit->text())
        return false;
    edit->setText(path);
    return true;
}

} // namespace dialogpages
