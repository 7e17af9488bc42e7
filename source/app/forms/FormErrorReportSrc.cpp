/*
 * Shows a recorded crash report to the user and passes on what the user decided about it.
 * showErrorReport is the way in: it checks that the report exists, tells the form whether sending
 * is possible and which file to show, runs it modally, and hands the result of choice() on for
 * finishing. Both settings must be made before the form opens, because FormShow reads them at that
 * moment to fill the controls and fit the width. There is no way to cancel: each way of closing
 * counts as OK, and only the tick boxes decide whether anything is sent.
 */
#include "app/forms/FormErrorReportSrc.h"

#include <cerrno>
#include <initializer_list>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>

#include "app/forms/DialogHelp.h"
#include "app/forms/OpenDialogs.h"
#include "app/util/DebugLog.h"

namespace {

constexpr int helpContext = 99200;
// 4,194,304 bytes, the most of a report that is loaded into the window; the rest of a longer file
// is left out.
constexpr size_t maxReportSize = 4 * 1024 * 1024;

QLabel* label(const QString& text, const char* name, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

QPlainTextEdit* courierMemo(const char* name, QWidget* parent)
{
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(name);
    QFont courier("Courier New");
    // If Courier New is not installed, the hint makes Qt pick another fixed-width font, so that
    // columns in the report still line up.
    courier.setStyleHint(QFont::Monospace);
    memo->setFont(courier);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return memo;
}

// A read-only text box dressed up as a label: no frame, no focus, and the window's own background
// colour. Its height is capped at four lines of text and it has no vertical scroll bar, so longer
// text would be cut off.
QPlainTextEdit* fixedText(const QString& text, const char* name, QWidget* parent)
{
    auto* memo = new QPlainTextEdit(text, parent);
    memo->setObjectName(name);
    memo->setReadOnly(true);
    memo->setFrameShape(QFrame::NoFrame);
    memo->setFocusPolicy(Qt::NoFocus);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setMaximumHeight(memo->fontMetrics().lineSpacing() * 4);
    QPalette face = memo->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Window));
    memo->setPalette(face);
    return memo;
}

// Only a regular file in its own place is read: never through a link, never a FIFO.
bool readReport(const std::string& path, std::string& text)
{
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link. O_NONBLOCK
    // lets the open of a FIFO return at once instead of waiting for a writer, so the type check
    // below gets its turn. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    // Asks about the open descriptor, not the path, so the file that is checked is the very one
    // that is read, even if the path is replaced in between.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    text.clear();
    char buffer[65536];
    ssize_t n;
    // An interrupted read is tried again. End of file and any other error both end the loop, and
    // what has been read up to then is kept.
    while (text.size() < maxReportSize && ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)))
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
    close(fd);
    // The limit is tested before each read, so the last one can overshoot it: with 4,194,303 bytes
    // in hand, a full buffer of 65,536 would bring 65,535 too many.
    if (text.size() > maxReportSize)
        text.resize(maxReportSize);
    return true;
}

// FormShow puts this in front of a report that mentions the DLL; the blank lines at the end set it
// apart from the report proper.
const char* const incompatibleLines =
    "INCOMPATIBLE SOFTWARE DETECTED!\n"
    "\n"
    "A problem has occurred and it has been detected that you have TzShell.dll,\n"
    "a file belonging to TUGZip installed. Some versions of this file are unstable\n"
    "and cause drag and drop operations of several programs to fail. Please\n"
    "UNINSTALL this program to avoid this error.\n"
    "\n"
    "\n";

} // namespace

// With CustomizeWindowHint only the title is asked for, so the window has no close button of its
// own. The widgets are all created here once, and setSubmitPossible later shows or hides them to
// suit the case.
TFormErrorReport::TFormErrorReport(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName("FormErrorReport");
    setWindowTitle("Error report");
    const QString product = "Harrowick";

    PanelCaption = new QFrame(this);
    PanelCaption->setObjectName("PanelCaption");
    // A frame does not paint its palette's window colour unless told to, so the white set below
    // would otherwise not show.
    PanelCaption->setAutoFillBackground(true);
    QPalette white = PanelCaption->palette();
    white.setColor(QPalette::Window, Qt::white);
    PanelCaption->setPalette(white);
    ImageCaption = label("", "ImageCaption", PanelCaption);
    ImageCaption->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    Label_Caption1 = label("A problem occurred", "Label_Caption1", PanelCaption);
    QFont bold = Label_Caption1->font();
    bold.setBold(true);
    Label_Caption1->setFont(bold);
    Label_Caption2 = label("Please help us improve " + product + " by sending us the problem report below.",
                           "Label_Caption2", PanelCaption);
    // What OK does depends on whether a report can be sent at all (setSubmitPossible).
    Label_Caption3 = label("", "Label_Caption3", PanelCaption);
    auto* captionTexts = new QVBoxLayout;
    captionTexts->addWidget(Label_Caption1);
    captionTexts->addWidget(Label_Caption2);
    captionTexts->addWidget(Label_Caption3);
    auto* caption = new QHBoxLayout(PanelCaption);
    caption->addWidget(ImageCaption);
    caption->addLayout(captionTexts, 1);
    BevelCaption = new QFrame(this);
    BevelCaption->setObjectName("BevelCaption");
    BevelCaption->setFrameShape(QFrame::HLine);
    BevelCaption->setFrameShadow(QFrame::Sunken);
    // Shown instead of the invitation to send when nothing can be sent; the path can be copied.
    Label_ReportFile = label("", "Label_ReportFile", this);
    // The text contains a file path. As plain text, characters such as "<" in it are shown as they
    // are and not taken for markup.
    Label_ReportFile->setTextFormat(Qt::PlainText);
    Label_ReportFile->setWordWrap(true);
    Label_ReportFile->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    MemoIntro = fixedText("A problem occurred while you were using " + product +
                              ". We are constantly trying to make\n" + product +
                              " a better product, and you can help us do that by sending the problem report\n"
                              "below to us. It will help us investigate the problem. Only what this window shows "
                              "is sent, and only if you tick the box below.",
                          "MemoIntro", this);
    Label_Email = label("Your email address (if you want us to contact you when a solution is available):",
                        "Label_Email", this);
    EditEmail = new QLineEdit(this);
    EditEmail->setObjectName("EditEmail");
    Label_Feedback = label("Technical information about the problem:", "Label_Feedback", this);
    MemoFeedback = courierMemo("MemoFeedback", this);
    Label_UserInfo = fixedText("To help us reproduce the problem in our lab, please describe what you did just "
                               "before the problem occurred. Exact steps to reproduce the problem is appreciated "
                               "but not required.",
                               "Label_UserInfo", this);
    MemoUserInfo = courierMemo("MemoUserInfo", this);
    CheckSubmit = new QCheckBox("Yes, I want to submit this information to Tessaly Software.", this);
    CheckSubmit->setObjectName("CheckSubmit");
    CheckAttachPage = new QCheckBox("Also send the last page shown", this);
    CheckAttachPage->setObjectName("CheckAttachPage");
    ButtonOK = new QPushButton("&OK", this);
    ButtonOK->setObjectName("ButtonOK");
    ButtonOK->setDefault(true);
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setSizeGripEnabled(false);

    connect(MemoFeedback, &QPlainTextEdit::textChanged, this, &TFormErrorReport::MemoFeedbackChange);
    connect(MemoUserInfo, &QPlainTextEdit::textChanged, this, &TFormErrorReport::MemoFeedbackChange);
    connect(ButtonOK, &QPushButton::clicked, this, &TFormErrorReport::ButtonOKClick);
    // The page can be attached only to a report that is sent. Clearing the first box disables the
    // second but leaves its tick, which is why choice() checks both.
    connect(CheckSubmit, &QCheckBox::toggled, CheckAttachPage, &QCheckBox::setEnabled);

    auto* choices = new QVBoxLayout;
    choices->addWidget(CheckSubmit);
    choices->addWidget(CheckAttachPage);
    auto* bottom = new QHBoxLayout;
    bottom->addLayout(choices, 1);
    bottom->addWidget(ButtonOK, 0, Qt::AlignBottom);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(PanelCaption);
    layout->addWidget(BevelCaption);
    layout->addWidget(Label_ReportFile);
    layout->addWidget(MemoIntro);
    layout->addWidget(Label_Email);
    layout->addWidget(EditEmail);
    layout->addWidget(Label_Feedback);
    // The report and the description share the height 3 to 2. When the description is hidden, the
    // report takes it all.
    layout->addWidget(MemoFeedback, 3);
    layout->addWidget(Label_UserInfo);
    layout->addWidget(MemoUserInfo, 2);
    layout->addLayout(bottom);
    layout->addWidget(StatusBar);

    // The form starts out unable to send. The call touches nearly every control, so it must stay
    // below the code that creates them.
    setSubmitPossible(false);
    setMinimumSize(476, 396);
    resize(517, 469);
    // Remembers the width just set, 517, as the starting point for the measuring in FormShow.
    initialClientWidth = width();
    installHelpKey(this, helpContext);
}

void TFormErrorReport::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Other show events leave the text, the ticks and the focus as the user has them; only a new
    // opening resets the form.
    if (OpenDialogs::opensAnew(event))
        FormShow();
}

void TFormErrorReport::FormShow()
{
    // Header texts always fit. Their left edges are read from the layout as it places them (before
    // the first showing the labels still stand where they were made).
    layout()->activate();
    // Starts from the designed width and only ever goes up as the texts are measured.
    int wanted = initialClientWidth;
    for (QLabel* l : {Label_Caption1, Label_Caption2, Label_Caption3}) {
        // Label_Caption2 is hidden when nothing can be sent, and must not widen the window then.
        if (l->isHidden())
            continue;
        // Left edge plus text width plus 4 pixels: a label at 48 that needs 500 asks for 552, more
        // than the designed 517.
        wanted = std::max(wanted, l->mapTo(this, QPoint(0, 0)).x() + l->sizeHint().width() + 4);
        // The header's own margins sit right of the label too: grow by what the label lacks.
        wanted = std::max(wanted, width() + l->sizeHint().width() - l->width());
    }
    // So do the intro's three lines: wrapped, they would need more than the intro's four lines.
    if (!MemoIntro->isHidden()) {
        const QFontMetrics metrics(MemoIntro->font());
        int longest = 0;
        for (const QString& line : MemoIntro->toPlainText().split('\n'))
            longest = std::max(longest, metrics.horizontalAdvance(line));
        // Room on both sides of the text. Without a frame and with Qt's default document margin of
        // 4 this is 2 * (0 + 4) + 8 = 16 pixels.
        const int introMargins = 2 * (MemoIntro->frameWidth() + int(MemoIntro->document()->documentMargin())) + 8;
        wanted = std::max(wanted, MemoIntro->mapTo(this, QPoint(0, 0)).x() + longest + introMargins + 4);
    }
    if (wanted > width())
        resize(wanted, height());
    // Keeps the user from shrinking the window below the width just found, which would cut the
    // header texts. Taking the larger value means the minimum never goes down.
    setMinimumWidth(std::max(minimumWidth(), width()));

    EditEmail->clear();
    // The address field is hidden when nothing can be sent and could not usefully take the focus,
    // so OK gets it.
    if (m_submitPossible)
        EditEmail->setFocus();
    else
        ButtonOK->setFocus();
    Label_ReportFile->setText("Harrowick recorded the report below when the problem occurred. It is kept in the file\n" +
                              QString::fromStdString(m_crashFile));
    // An unreadable report is only logged and the dialog opens all the same. The text is converted
    // with its explicit length, so a zero byte in the report does not cut it short.
    std::string report;
    if (readReport(m_crashFile, report))
        MemoFeedback->setPlainText(QString::fromUtf8(report.data(), static_cast<qsizetype>(report.size())));
    else
        debugLog(DBG_BASIC, "TFormErrorReport::FormShow: cannot read [%s]", m_crashFile.c_str());
    // Called directly because a failed read changes no text, and then no textChanged signal would
    // bring the tick box up to date.
    MemoFeedbackChange();
    // Both boxes start unticked: only the user's tick in this showing lets a report go.
    CheckSubmit->setChecked(false);
    CheckAttachPage->setChecked(false);
    // Set by hand: if the first box was already unticked, clearing it emits no toggled signal, and
    // this box would keep its earlier state.
    CheckAttachPage->setEnabled(false);
    if (MemoFeedback->toPlainText().contains("TzShell.dll")) {
        // Changing the text would otherwise run MemoFeedbackChange through the signal. The box is
        // disabled last, after the direct call above, because that call enables it for any text
        // that can be sent.
        MemoFeedback->blockSignals(true);
        MemoFeedback->setPlainText(incompatibleLines + MemoFeedback->toPlainText());
        MemoFeedback->blockSignals(false);
        CheckSubmit->setEnabled(false);
    }
}

// Sending needs both somewhere to send to and some text. If the user empties the report, the tick
// is removed as well; typing again makes the box usable but does not tick it.
void TFormErrorReport::MemoFeedbackChange()
{
    const bool enable = m_submitPossible && !MemoFeedback->toPlainText().isEmpty();
    CheckSubmit->setEnabled(enable);
    if (!enable)
        CheckSubmit->setChecked(false);
}

void TFormErrorReport::ButtonOKClick()
{
    // A disabled button sends no clicks, but reject() calls this function directly, so the state
    // has to be tested here.
    if (ButtonOK->isEnabled())
        accept();
}

// Escape and a close request from the window system end up here in a QDialog. Treating them as OK
// gives the dialog a single way out, so the caller does not need the result of exec().
void TFormErrorReport::reject()
{
    ButtonOKClick();
}

void TFormErrorReport::setSubmitPossible(bool possible)
{
    m_submitPossible = possible;
    // Without a report host nothing would read an address, a description or an edit.
    for (QWidget* sendOnly : std::initializer_list<QWidget*>{Label_Caption2, MemoIntro, Label_Email, EditEmail,
                                                             Label_UserInfo, MemoUserInfo, CheckSubmit, CheckAttachPage})
        sendOnly->setHidden(!possible);
    Label_ReportFile->setHidden(possible);
    MemoFeedback->setReadOnly(!possible);
    Label_Caption3->setText(possible ? QStringLiteral("Tick the box below and click OK to send the information above "
                                                      "to our website; without the tick nothing is sent.")
                                     : QStringLiteral("This copy of Harrowick has no address to send reports to: "
                                                      "nothing will be sent. Click OK to close."));
}

// Takes the system details by value, adds the two things the user typed and leaves the other
// fields as they came. It only reads the controls, so it can be called after the dialog has
// closed.
CrashReportChoice TFormErrorReport::choice(UserInfo base) const
{
    CrashReportChoice result;
    // A tick counts only while the box is enabled, so a box switched off by the form never leads
    // to sending.
    result.submit = CheckSubmit->isEnabled() && CheckSubmit->isChecked();
    result.attachPage = result.submit && CheckAttachPage->isChecked();
    // The technical information goes out as the user leaves it, edits included.
    result.reportText = MemoFeedback->toPlainText().toStdString();
    base.email = EditEmail->text().toStdString();
    base.description = MemoUserInfo->toPlainText().toStdString();
    result.userInfo = std::move(base);
    return result;
}

UserInfo systemUserInfo(const std::string& osVersion)
{
    UserInfo info;
    info.osVersion = osVersion;
    // Without a primary screen the size and colour fields keep the defaults of UserInfo.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        info.colorDepth = screen->depth();
        info.screenHeight = screen->geometry().height();
        info.screenWidth = screen->geometry().width();
        // The virtual geometry covers all monitors together: two of 1920 x 1080 side by side give
        // a desktop of 3840 x 1080 but a screen of 1920 x 1080.
        info.desktopHeight = screen->virtualGeometry().height();
        info.desktopWidth = screen->virtualGeometry().width();
    }
    // Asks for the system's locale and not the application's default one, which can be set
    // differently. The values are format patterns, not formatted dates.
    QLocale locale = QLocale::system();
    info.longDateFormat = locale.dateFormat(QLocale::LongFormat).toStdString();
    info.shortDateFormat = locale.dateFormat(QLocale::ShortFormat).toStdString();
    info.longTimeFormat = locale.timeFormat(QLocale::LongFormat).toStdString();
    info.shortTimeFormat = locale.timeFormat(QLocale::ShortFormat).toStdString();
    return info;
}

// Returns false if there was no report to show, and true once the dialog has run, whatever the
// user chose in it.
bool showErrorReport(TFormErrorReport& form, const std::string& crashFile, const std::string& address,
                     const std::string& pageFile, const UserInfo& system, const std::string& caFile)
{
    // A report is a regular file of its own: a link or anything else in its place is none.
    struct stat st;
    if (crashFile.empty() || lstat(crashFile.c_str(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode)) {
        debugLog(DBG_BASIC, "showErrorReport: [%s] is not a file of its own", crashFile.c_str());
        return false;
    }
    debugLog(DBG_BASIC, "showErrorReport: BEGIN");
    form.setSubmitPossible(!address.empty());
    if (address.empty()) {
        // Nothing can be sent: the report moves out of the next start's way before the dialog
        // names its file. A report that cannot be moved stays, and is shown again next time.
        const std::string kept = keepCrashReport(crashFile);
        form.setCrashFile(kept.empty() ? crashFile : kept);
        form.exec();
        debugLog(DBG_BASIC, "showErrorReport: END");
        return true;
    }
    form.setCrashFile(crashFile);
    form.exec();
    // Runs with or without a tick; the submit flag inside the choice carries the user's decision.
    finishCrashReport(crashFile, form.choice(system), address, pageFile, caFile);
    debugLog(DBG_BASIC, "showErrorReport: END");
    return true;
}
