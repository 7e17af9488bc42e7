/*
 * Builds the about dialog and drives it while it is on screen. A fresh opening fills in the link
 * labels, clears a half-typed key sequence and starts the credits timer; hiding stops the timer.
 * Mouse releases on the two link labels arrive through the event filter and end in the openURL
 * hook. Key presses go to the sequence detector, whose answer may open the debug options, raise
 * the test crash or show the diagnostics in the shared memo window. Hooks may be empty, so each is
 * tested before it is called.
 */
#include "app/forms/FormAboutSrc.h"

#include <csignal>
#include <fstream>
#include <sstream>

#include <sqlite3.h>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "app/control/CrashReport.h"
#include "app/control/LinkDrop.h"
#include "app/forms/DialogHelp.h"
#include "app/forms/FormDebugOptionsSrc.h"
#include "app/forms/FormMemoSrc.h"
#include "app/forms/OpenDialogs.h"
#include "app/util/DebugLog.h"
#include "app/util/ProgramVersion.h"

namespace {

constexpr int helpContext = 79000;

// The text ends in line breaks, so the second copy that the constructor appends starts on a line
// of its own, after blank lines.
const char* const creditLines =
    "Harrowick\n\nwatches web pages for changes\n\n"
    "Built with\nQt\nSQLite\nlibcurl\nPCRE2\nGoogleTest\n\n"
    "Thanks to everyone who reported a problem\nand helped to make it better.\n\n\n";

// Gives a plain QLabel the look of a link. A QLabel has no clicked signal, so the constructor must
// also install the event filter on it; the text stays empty until FormShow sets it.
QLabel* linkLabel(const char* name, const QString& hint, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setToolTip(hint);
    l->setCursor(Qt::PointingHandCursor);
    QFont underlined = l->font();
    underlined.setUnderline(true);
    l->setFont(underlined);
    QPalette blue = l->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    l->setPalette(blue);
    return l;
}

bool isWebAddress(const std::string& url)
{
    std::string lower = url.substr(0, 8);
    // The cast to unsigned char matters: tolower is undefined for the negative values that a plain
    // char can hold.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

// Reads at most MAX_SHORTCUT_FILE_SIZE bytes, so a huge file cannot fill the memory. A file that
// does not open gives an empty text, which homePageTarget treats like a file without a link.
std::string readSmallText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "";
    std::string text(MAX_SHORTCUT_FILE_SIZE, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Cuts the buffer to what was really read: a file of 120 bytes leaves 120 characters, without
    // the zero bytes behind them.
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

} // namespace

// CustomizeWindowHint switches off the default title bar set, so the title and the close button
// have to be asked for by name. The child widgets belong to the dialog, which deletes them.
TFormAbout::TFormAbout(TFormDebugOptions& debugOptions, TFormMemo& memo, AboutHooks hooks, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_debugOptions(debugOptions)
    , m_memo(memo)
    , m_hooks(std::move(hooks))
{
    setObjectName("FormAbout");
    setWindowTitle("About");

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    Image1->setFixedSize(32, 32);
    Label_About1 = new QLabel("Harrowick " HW_PROGRAM_VERSION_TEXT, this);
    Label_About1->setObjectName("Label_About1");
    QFont big = Label_About1->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 4);
    Label_About1->setFont(big);
    // __DATE__ is the day on which this source file was compiled, so a build that leaves this file
    // alone keeps the older date.
    Label_About2 = new QLabel(QString("Build date: ") + __DATE__, this);
    Label_About2->setObjectName("Label_About2");
    Label_About5a = new QLabel("Web site: ", this);
    Label_About5a->setObjectName("Label_About5a");
    URLHomePage = linkLabel("URLHomePage", "Click here to start your browser and show the home page of Tessaly Software.",
                            this);
    Label_About5b = new QLabel("Mail:", this);
    Label_About5b->setObjectName("Label_About5b");
    URLSupport = linkLabel("URLSupport", "Click here to send an email to Tessaly Software support", this);
    ScrollingCredits1 = new QPlainTextEdit(QString(creditLines).repeated(2), this);
    ScrollingCredits1->setObjectName("ScrollingCredits1");
    ScrollingCredits1->setReadOnly(true);
    // Without focus the credits cannot swallow typed letters, which have to reach keyPressEvent
    // for the hidden sequences.
    ScrollingCredits1->setFocusPolicy(Qt::NoFocus);
    // The bars are hidden but keep their range and value, which creditsStep moves.
    ScrollingCredits1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollingCredits1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollingCredits1->setStyleSheet("QPlainTextEdit { border: 1px solid silver; }");
    QPalette face = ScrollingCredits1->palette();
    // Base is the colour behind the text; taking the button colour makes the credits blend into
    // the dialog.
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    ScrollingCredits1->setPalette(face);
    auto* legal = new QLabel("This program is provided as is, without warranty of any kind.\n"
                             "Copyright the Harrowick authors. All rights reserved.",
                             this);
    legal->setObjectName("LabelLegal");
    legal->setWordWrap(true);
    ButtonOK = new QPushButton("&OK", this);
    ButtonOK->setObjectName("ButtonOK");
    ButtonOK->setDefault(true);
    // Keys typed while the button has the focus reach keyPressEvent too: the button leaves
    // letters to its parent.
    connect(ButtonOK, &QPushButton::clicked, this, &TFormAbout::ButtonOKClick);
    URLHomePage->installEventFilter(this);
    URLSupport->installEventFilter(this);

    m_creditsTimer = new QTimer(this);
    // One step each 50 ms, or 20 steps a second.
    m_creditsTimer->setInterval(50);
    connect(m_creditsTimer, &QTimer::timeout, this, &TFormAbout::creditsStep);

    auto* title = new QVBoxLayout;
    title->addWidget(Label_About1);
    title->addWidget(Label_About2);
    auto* head = new QHBoxLayout;
    head->addWidget(Image1, 0, Qt::AlignTop);
    head->addLayout(title, 1);
    auto* links = new QHBoxLayout;
    links->setSpacing(4);
    links->addWidget(Label_About5a);
    links->addWidget(URLHomePage);
    links->addSpacing(8);
    links->addWidget(Label_About5b);
    links->addWidget(URLSupport);
    links->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addLayout(links);
    layout->addWidget(ScrollingCredits1, 1);
    layout->addWidget(legal);
    layout->addWidget(ButtonOK, 0, Qt::AlignHCenter);
    resize(424, 315);
    setMinimumHeight(315);
    installHelpKey(this, helpContext);
}

// Both sources must pass isWebAddress, so another scheme in the link file falls through to the
// maker's site. The file is read again on each call, so a click sees a change made since the box
// opened.
std::string TFormAbout::homePageTarget() const
{
    if (m_hooks.homeLinkFile) {
        std::string url = shortcutURL(readSmallText(m_hooks.homeLinkFile()));
        if (isWebAddress(url))
            return url;
    }
    std::string site = makerWebSite();
    return isWebAddress(site) ? site : std::string();
}

void TFormAbout::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (OpenDialogs::opensAnew(event))
        FormShow();
    else
        m_creditsTimer->start(); // back from minimised: the credits roll on from where they stood
}

// Every way of closing hides the box, so the timer is stopped here for OK and the close box alike.
void TFormAbout::hideEvent(QHideEvent* event)
{
    FormClose();
    QDialog::hideEvent(event);
}

// Prepares a fresh opening. Each link and its caption are shown or hidden together, so no caption
// stands beside an empty link.
void TFormAbout::FormShow()
{
    const std::string home = homePageTarget();
    const std::string site = makerWebSite();
    // The text prefers the maker's site, while a click opens homePageTarget, which prefers the
    // link file; the two may therefore differ.
    URLHomePage->setText(QString::fromStdString(isWebAddress(site) ? site : home));
    Label_About5a->setVisible(!home.empty());
    URLHomePage->setVisible(!home.empty());
    const std::string mail = makerSupportMail();
    URLSupport->setText(QString::fromStdString(mail));
    Label_About5b->setVisible(!mail.empty());
    URLSupport->setVisible(!mail.empty());
    // Letters typed during an earlier opening must not count towards a sequence in this one.
    sequences.reset();
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    m_creditsTimer->start();
}

void TFormAbout::FormClose()
{
    m_creditsTimer->stop();
}

void TFormAbout::creditsStep()
{
    // Moves on by one until just past the middle, then back to the top: with a maximum of 20 the
    // values run from 0 to 11 and start again at 0.
    QScrollBar* bar = ScrollingCredits1->verticalScrollBar();
    // The credits are there twice: at the middle the second copy looks like the first.
    bar->setValue(bar->value() >= bar->maximum() / 2 + 1 ? 0 : bar->value() + 1);
}

void TFormAbout::keyPressEvent(QKeyEvent* event)
{
    // Modifier keys alone are no key of a sequence and do not break one (Shift for a capital).
    const int key = event->key();
    if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta)
        FormKeyDown(key);
    // The key still goes to the dialog after the sequence check, so Enter and Escape keep their
    // usual effect.
    QDialog::keyPressEvent(event);
}

// Turns a mouse release on a link label into its click. The event is passed on, not consumed, so
// the label still gets it.
bool TFormAbout::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == URLHomePage)
            URLHomePageClick();
        else if (watched == URLSupport)
            URLSupportClick();
    }
    return QDialog::eventFilter(watched, event);
}

// Feeds one key to the detector and acts when it completes a sequence; other keys end in None.
void TFormAbout::FormKeyDown(int key)
{
    switch (sequences.keyDown(key)) {
    case HiddenKeySequences::Action::DebugOptions:
        // exec() returns when the options dialog has closed. Its OK writes the preferences, so
        // saving has to come afterwards; the save also runs when the dialog was closed without OK.
        m_debugOptions.exec();
        debugLog(DBG_BASIC, "TFormAbout::FormKeyDown: Save preferences after debug change");
        if (m_hooks.savePreferences)
            m_hooks.savePreferences();
        debugLog(DBG_BASIC, "TFormAbout::FormKeyDown: Done");
        // Asks for the memory switch again, since the dialog may just have changed it. Without the
        // logToMemory hook the button is told false.
        if (m_hooks.showDumpButton)
            m_hooks.showDumpButton(m_hooks.logToMemory && m_hooks.logToMemory());
        break;
    case HiddenKeySequences::Action::TestCrash:
        // A hook replaces the real signal, which lets a caller observe the request without ending
        // the process.
        if (m_hooks.testCrash)
            m_hooks.testCrash();
        else
            std::raise(SIGFPE);
        break;
    case HiddenKeySequences::Action::Diagnostics:
        showDiagnostics();
        break;
    case HiddenKeySequences::Action::None:
        break;
    }
}

void TFormAbout::URLHomePageClick()
{
    const std::string target = homePageTarget();
    if (!target.empty() && m_hooks.openURL)
        m_hooks.openURL(target);
}

// The address gets its "mailto:" prefix here, so makerSupportMail must give it bare.
void TFormAbout::URLSupportClick()
{
    const std::string mail = makerSupportMail();
    if (!mail.empty() && m_hooks.openURL)
        m_hooks.openURL("mailto:" + mail);
}

// close() hides the box, and hideEvent then stops the credits.
void TFormAbout::ButtonOKClick()
{
    close();
}

// Gathers the facts, lets diagnosticsText format them and shows the result in the memo window,
// blocking until that closes. A part whose hook is empty keeps its default value.
void TFormAbout::showDiagnostics()
{
    DiagnosticsInput in;
    in.sqliteVersion = sqlite3_libversion();
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        const QRect g = screen->geometry();
        // The order is top, left, width, height, unlike QRect's x before y: a 1920 by 1080 screen
        // to the right of an equal primary one gives 0, 1920, 1920, 1080, false.
        in.monitors.push_back({g.top(), g.left(), g.width(), g.height(), screen == QGuiApplication::primaryScreen()});
    }
    if (m_hooks.dropWindow)
        in.dropWindow = m_hooks.dropWindow();
    if (m_hooks.lockOwners)
        in.lockOwners = m_hooks.lockOwners();
    if (m_hooks.emailStatusDetails)
        in.emailStatusDetails = m_hooks.emailStatusDetails();
    m_memo.Memo->setPlainText(QString::fromStdString(diagnosticsText(in)));
    // The memo window is shared with the rest of the program, so the button is shown here
    // explicitly before it opens.
    m_memo.ButtonEncode->show();
    m_memo.exec();
}
