/*
 * Runs a modal editor for a match string and its description, with a field for trying the string
 * on sample text. addMatchString and editMatchString both go through run, which fills the fields,
 * blocks in exec() and copies the fields back. The checks themselves come from the matchstring
 * functions; the form shows their message and moves the focus. The flag cancelled holds the
 * result, and m_closing marks a close that a button or Escape has already decided, so that
 * closeEvent does not count it as the close box.
 */
#include "app/forms/FormEditMatchStringSrc.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/control/MatchStringEditor.h"
#include "app/control/SiteEditorState.h"
#include "app/forms/DialogKeyFilter.h"
#include "app/forms/DialogSize.h"
#include "app/forms/OpenDialogs.h"
#include "app/util/MessageBoxes.h"

namespace {

QLabel* namedLabel(QWidget* parent, const char* name, const QString& text, bool bold = false)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

QPushButton* namedButton(QWidget* parent, const char* name, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

} // namespace

TFormEditMatchString::TFormEditMatchString(QWidget* parent) : QDialog(parent)
{
    setObjectName("FormEditMatchString");
    setWindowTitle("Edit match string");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto* panel = new QFrame(this);
    panel->setObjectName("PanelCaption");
    // A child widget does not paint its Window colour by itself; without this the white set below
    // would not show.
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, Qt::white);
    panel->setPalette(palette);
    auto* panelLayout = new QHBoxLayout(panel);
    auto* image = new QLabel(panel);
    image->setObjectName("ImageCaption");
    image->setFixedSize(32, 32);
    panelLayout->addWidget(image, 0, Qt::AlignTop);
    auto* captions = new QVBoxLayout;
    captions->addWidget(namedLabel(panel, "Label_Caption1", "Match or ignore specific content", true));
    captions->addWidget(namedLabel(panel, "Label_Caption2",
        "Enter the word or phrase you wish to match below. You may also use advanced matching"));
    captions->addWidget(namedLabel(panel, "Label_Caption3",
        "of dynamic content using regular expressions. Click the Help button to learn more about this"));
    captions->addWidget(namedLabel(panel, "Label4",
        "powerful feature. An example: \"^[0123456789.,]{1,}$\" matches changes containing numbers"));
    captions->addWidget(namedLabel(panel, "Label5",
        "only. More examples and explanations are available when you click the Help button."));
    panelLayout->addLayout(captions, 1);
    auto* bevel = new QFrame(this);
    bevel->setObjectName("BevelCaption");
    bevel->setFrameShape(QFrame::HLine);

    EditMatchString = new QLineEdit(this);
    // The name is more than a label: a failed check names a widget to focus, and findChild looks
    // it up by object name. Renaming a field here alone would lose that step.
    EditMatchString->setObjectName("EditMatchString");
    EditDescription = new QLineEdit(this);
    EditDescription->setObjectName("EditDescription");
    MemoTestText = new QPlainTextEdit(this);
    MemoTestText->setObjectName("MemoTestText");
    MemoTestText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Set once for the form's life; run() leaves this field alone, so a user's sample text is
    // still there at the next run of the same form.
    MemoTestText->setPlainText("Enter some text here and click the Test button to see if your \n"
                               "match string works as expected.");
    auto* label1 = namedLabel(this, "Label1", "&Match string:");
    // The buddy gives the label's underlined letter its effect: Alt+M moves the focus to this
    // field.
    label1->setBuddy(EditMatchString);
    auto* label3 = namedLabel(this, "Label3", "&Description:");
    label3->setBuddy(EditDescription);
    auto* label2 = namedLabel(this, "Label2", "Test te&xt:");
    label2->setBuddy(MemoTestText);

    ButtonTest = namedButton(this, "ButtonTest", "&Test");
    ButtonHelp = namedButton(this, "ButtonHelp", "&Help");
    ButtonOK = namedButton(this, "ButtonOK", "&OK");
    ButtonOK->setDefault(true);
    ButtonCancel = namedButton(this, "ButtonCancel", "&Cancel");
    // Push buttons in a dialog are auto-default, so one with the focus would take Enter over from
    // OK.
    for (QPushButton* b : {ButtonTest, ButtonHelp, ButtonCancel})
        b->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonHelp);
    buttons->addWidget(ButtonTest);
    buttons->addStretch(1);
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 8, 4);
    layout->addWidget(panel);
    layout->addWidget(bevel);
    auto* fields = new QVBoxLayout;
    fields->setContentsMargins(8, 0, 0, 0);
    for (QWidget* w : std::initializer_list<QWidget*>{label1, EditMatchString, label3, EditDescription, label2})
        fields->addWidget(w);
    fields->addWidget(MemoTestText, 1);
    fields->addLayout(buttons);
    layout->addLayout(fields, 1);
    resize(520, 360);
    fitMinimumSizeToLayout(this); // the header lines are not wrapped: room for all of them
    // Freezes the size that the two calls before it settled, so it has to come last.
    setFixedSize(size());

    // The first function carries out a cancel by key, setting the flags before reject() as
    // ButtonCancelClick does; the second notes whether the filter handled a key.
    m_keys = new DialogKeyFilter(
        this,
        [this] {
            keyHandled = true;
            cancelled = true;
            m_closing = true;
            reject();
        },
        [this](QWidget*, const dialogrules::KeyOutcome& outcome) { keyHandled = outcome.keyHandled; });
    for (QWidget* w : std::initializer_list<QWidget*>{EditMatchString, EditDescription, MemoTestText, ButtonHelp})
        m_keys->watch(w);

    connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
    connect(ButtonTest, &QPushButton::clicked, this, [this] { ButtonTestClick(); });
    connect(ButtonHelp, &QPushButton::clicked, this, [this] { emit helpRequested(12000); });
}

// Starts from empty fields by clearing the caller's strings, whose old contents are lost even if
// the user cancels.
bool TFormEditMatchString::addMatchString(std::string& matchString, std::string& description)
{
    matchString.clear();
    description.clear();
    return run(matchString, description);
}

bool TFormEditMatchString::editMatchString(std::string& matchString, std::string& description)
{
    return run(matchString, description);
}

// Both strings receive the fields' text after Cancel as well, so a caller must go by the result
// before using them.
bool TFormEditMatchString::run(std::string& matchString, std::string& description)
{
    EditMatchString->setText(QString::fromStdString(matchString));
    EditDescription->setText(QString::fromStdString(description));
    cancelled = false;
    // A close through OK or Cancel may leave this flag set; left over, it would make the close box
    // of this run look like OK, with cancelled still false.
    m_closing = false;
    exec();
    matchString = EditMatchString->text().toStdString();
    description = EditDescription->text().toStdString();
    return !cancelled;
}

void TFormEditMatchString::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!OpenDialogs::opensAnew(event))
        return; // back from minimised, with its focus where it was
    // A fresh opening forgets the last key's outcome and puts the user in the match string field.
    keyHandled = false;
    EditMatchString->setFocus();
}

void TFormEditMatchString::closeEvent(QCloseEvent* event)
{
    // The close box (or Alt+F4) counts as Cancel, also after an earlier run ended with OK.
    if (!m_closing)
        cancelled = true;
    // The mark holds for one close, so the next one is judged anew.
    m_closing = false;
    event->accept();
    QDialog::closeEvent(event);
}

void TFormEditMatchString::keyPressEvent(QKeyEvent* event)
{
    // Escape cancels only from the controls the key filter watches; no button has the Cancel role.
    if (event->key() == Qt::Key_Escape) {
        // QDialog's own handler would reject the dialog on Escape, so the event is ignored here
        // without reaching it.
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Closes the dialog only when the check has nothing to say. Otherwise it shows the message, moves
// the focus to the field named in the reply and stays open for a correction.
void TFormEditMatchString::ButtonOKClick()
{
    cancelled = false;
    const matchstring::Reply reply =
        matchstring::checkOk(EditMatchString->text().toStdString(), EditDescription->text().toStdString());
    if (reply.kind != matchstring::Reply::Kind::None) {
        // The message is passed as an argument to "%s", so a percent sign in it is not taken for a
        // format directive.
        showWarning("%s", reply.message.c_str());
        if (auto* target = findChild<QWidget*>(QString::fromStdString(reply.focus)))
            target->setFocus();
        return;
    }
    // Set before accept(), because a close event sent on the way would otherwise turn this OK into
    // a cancel.
    m_closing = true;
    accept();
}

void TFormEditMatchString::ButtonCancelClick()
{
    cancelled = true;
    m_closing = true;
    reject();
}

// Tries the match string on the sample text, split into lines by memoLines, and reports the
// outcome. The dialog stays open, and neither closing flag changes, so testing has no effect on
// the result of run().
void TFormEditMatchString::ButtonTestClick()
{
    const matchstring::Reply reply = matchstring::test(EditMatchString->text().toStdString(),
                                                       siteeditor::memoLines(MemoTestText->toPlainText().toStdString()));
    // A Notice gets the plain message box; any other kind of reply is shown as a warning.
    if (reply.kind == matchstring::Reply::Kind::Notice)
        showNotice("%s", reply.message.c_str());
    else
        showWarning("%s", reply.message.c_str());
    // A reply that names no field leaves the focus where it is.
    if (!reply.focus.empty())
        if (auto* target = findChild<QWidget*>(QString::fromStdString(reply.focus)))
            target->setFocus();
}
