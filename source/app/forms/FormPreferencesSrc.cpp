// The Setup dialog: construction and layout.

#include "app/forms/FormPreferencesSrc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/forms/DialogPages.h"
#include "app/forms/DialogSize.h"
#include "app/forms/FilePicker.h"
#include "app/forms/SoundPlayer.h"
#include "app/forms/TypedTextBox.h"

using dialogpages::check;
using dialogpages::edit;
using dialogpages::memo;
using dialogpages::named;
using dialogpages::page;

// Creates the modal Setup window and lays out its widgets on tabs above a row of buttons. The
// constructor sets the window properties, then build() creates the widgets and stores most of them
// in member pointers that later code relies on. Minimum size fitting, wire() and the first button
// states therefore have to follow build(). Nothing here fills in saved settings; apart from a few
// fixed combo box choices, the fields are left as created. Sound and file picking go through
// pointers that start at the Qt implementations.
TFormPreferences::TFormPreferences(TFormSchedules& scheduleEditor, MainWindowLocks& locks, QWidget* parent)
    : RuledDialog(parent)
    , m_scheduleEditor(scheduleEditor)
    , m_locks(locks)
    , m_sound(&qtSoundPlayer())
    , m_picker(&qtFilePicker())
{
    setObjectName(QStringLiteral("FormPreferences"));
    setWindowTitle(QStringLiteral("Setup"));
    setModal(true);
    // Starts from the current flags so the other bits survive, clearing only the context help
    // button and adding the maximize button. Changing window flags hides a widget that is already
    // visible, so this belongs in the constructor, before the dialog is shown.
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowMaximizeButtonHint);
    setMinimumSize(500, 494);
    // The minimum set just before bounds this request: 492 by 460 becomes 500 by 494.
    resize(492, 460);
    build();
    // Needs the finished layout, so it cannot move above build(). It also runs before the test
    // mail button is hidden; Qt layouts skip explicitly hidden widgets, so at this point that
    // button still counts towards the space the layout asks for.
    fitMinimumSizeToLayout(this);
    wire();
    // An explicit hide() survives showing the dialog: the button stays away until some code shows
    // it by name.
    ButtonSendTestEmail->hide();
    // The two move buttons start disabled, so they do nothing until other code enables them.
    ButtonUp->setEnabled(false);
    ButtonDown->setEnabled(false);
}

// Each tab is written as its own block: create the page, create its widgets, then place them in
// layouts. The parent passed to each widget owns and deletes it, so the member pointers are not
// owners. Creation order matters as well as layout order, because Qt by default moves the Tab key
// focus through widgets in the order they were created, while the layouts alone decide where they
// appear.
void TFormPreferences::build()
{
    // Captions are decoded as UTF-8, which the triangle captions of ButtonUp and ButtonDown depend
    // on. The widget comes back from named(), so creating it and storing it fit in one expression.
    auto button = [](QWidget* parent, const char* name, const char* caption) {
        return named(new QPushButton(QString::fromUtf8(caption), parent), name);
    };
    // Adds one form row and makes the field the label's buddy, so an '&' in the label gives the
    // field a shortcut: "&Group:" lets Alt+G move the focus to ComboDefaultGroup. The field must
    // already exist, since its parent is read to give the label the same one. Rows appear in the
    // order of these calls. The label is returned for callers that want to name or keep it.
    auto labelled = [](QFormLayout* form, const char* label, QWidget* field) {
        auto* l = new QLabel(QString::fromUtf8(label), field->parentWidget());
        l->setBuddy(field);
        form->addRow(l, field);
        return l;
    };

    PageControl = named(new QTabWidget(this), "PageControl");

    // ---- General ----
    QWidget* general = page(PageControl, "TabGeneral", "General");
    auto* gl = new QVBoxLayout(general);
    // The letters after '&' become Alt shortcuts. On this tab they are S, D, I, P, A, M and R, and
    // they must differ from each other and from H, O and C on the button row, which is visible
    // with every tab. If two visible widgets shared a letter, the key would only move the focus
    // between them instead of activating one.
    CheckAutostart = check(general, "CheckAutostart", "&Start automatically at log-in");
    CheckNotifyPopup = check(general, "CheckNotifyPopup", "Display &desktop notification");
    CheckNotifyAnimate = check(general, "CheckNotifyAnimate", "Display animated tray &icon");
    CheckNotifySound = check(general, "CheckNotifySound", "&Play sound");
    // The row's widgets are children of the group box, so disabling or hiding the box affects the
    // filename field and both buttons together.
    GroupBoxCustomSound = named(new QGroupBox(QStringLiteral(" Custom sound file "), general), "GroupBoxCustomSound");
    auto* soundRow = new QHBoxLayout(GroupBoxCustomSound);
    EditCustomSound = edit(GroupBoxCustomSound, "EditCustomSound");
    auto* soundLabel = new QLabel(QStringLiteral("Filename:"), GroupBoxCustomSound);
    soundLabel->setBuddy(EditCustomSound);
    ButtonSelectCustomSound = button(GroupBoxCustomSound, "ButtonSelectCustomSound", "...");
    ButtonTestCustomSound = button(GroupBoxCustomSound, "ButtonTestCustomSound", "Test");
    soundRow->addWidget(soundLabel);
    soundRow->addWidget(EditCustomSound);
    soundRow->addWidget(ButtonSelectCustomSound);
    soundRow->addWidget(ButtonTestCustomSound);
    CheckAutoScroll = check(general, "CheckAutoScroll", "&Automatically scroll to first change");
    EditMarkAsReadDelay = edit(general, "EditMarkAsReadDelay", 1);
    // Created without a parent because the page already has gl as its layout and a widget can hold
    // only one. The row joins the page through addLayout() further down.
    auto* markRow = new QHBoxLayout;
    auto* markLabel = new QLabel(QStringLiteral("&Mark as read after "), general);
    markLabel->setBuddy(EditMarkAsReadDelay);
    markRow->addWidget(markLabel);
    markRow->addWidget(EditMarkAsReadDelay);
    markRow->addWidget(new QLabel(QStringLiteral("second(s)"), general));
    markRow->addStretch();
    CheckDropTarget = check(general, "CheckDropTarget", "Show d&rop target window");
    CheckMinimizeOnClose = check(general, "CheckMinimizeOnClose", "Minimize on close");
    CheckMinimizeToTray = check(general, "CheckMinimizeToTray", "Hide when minimized");
    CheckShowSplashScreen = check(general, "CheckShowSplashScreen", "Show splash screen during startup");
    CheckDownloadNewSitesImmediately =
        check(general, "CheckDownloadNewSitesImmediately", "Download newly added sites immediately");
    // A braced list in a range-for needs elements of one type. This one mixes check boxes with a
    // group box, hence the casts to QWidget*. The second loop holds only check boxes and needs
    // none.
    for (QWidget* w : {static_cast<QWidget*>(CheckAutostart), static_cast<QWidget*>(CheckNotifyPopup),
                       static_cast<QWidget*>(CheckNotifyAnimate), static_cast<QWidget*>(CheckNotifySound),
                       static_cast<QWidget*>(GroupBoxCustomSound), static_cast<QWidget*>(CheckAutoScroll)})
        gl->addWidget(w);
    // Added between the two loops so that the delay row lands below CheckAutoScroll and above
    // CheckDropTarget.
    gl->addLayout(markRow);
    for (QWidget* w : {CheckDropTarget, CheckMinimizeOnClose, CheckMinimizeToTray, CheckShowSplashScreen,
                       CheckDownloadNewSitesImmediately})
        gl->addWidget(w);
    // Takes up the spare height, keeping the rows together at the top when the dialog is enlarged.
    gl->addStretch();

    // ---- Scheduling ----
    QWidget* scheduling = page(PageControl, "TabScheduling", "Scheduling");
    auto* sl = new QVBoxLayout(scheduling);
    auto* sf = new QFormLayout;
    ComboDefaultSchedule = named(new QComboBox(scheduling), "ComboDefaultSchedule");
    labelled(sf, "Default &schedule:", ComboDefaultSchedule);
    sl->addLayout(sf);
    ListSchedules = named(new QTreeWidget(scheduling), "ListSchedules");
    ListSchedules->setHeaderLabels({QStringLiteral("Available schedules")});
    // With no root decoration and a single column stretched to the full width, the tree looks like
    // a flat list. Switching off the edit triggers means a double click or key press never opens
    // an in-place editor, even for items flagged as editable.
    ListSchedules->setRootIsDecorated(false);
    ListSchedules->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListSchedules->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListSchedules->header()->setSectionResizeMode(QHeaderView::Stretch);
    auto* scheduleButtons = new QHBoxLayout;
    ButtonScheduleAdd = button(scheduling, "ButtonScheduleAdd", "&Add");
    ButtonScheduleEdit = button(scheduling, "ButtonScheduleEdit", "&Edit");
    ButtonScheduleDelete = button(scheduling, "ButtonScheduleDelete", "&Delete");
    scheduleButtons->addWidget(ButtonScheduleAdd);
    scheduleButtons->addWidget(ButtonScheduleEdit);
    scheduleButtons->addWidget(ButtonScheduleDelete);
    scheduleButtons->addStretch();
    // This tab has no vertical stretch at its end; the tree itself grows to use the extra height.
    sl->addWidget(ListSchedules);
    sl->addLayout(scheduleButtons);
    CheckRunScheduledChecks = check(scheduling, "CheckRunScheduledChecks",
                                    "Onl&y run scheduled checks when application is minimized to tray");
    CheckCatchUpMissed = check(scheduling, "CheckCatchUpMissed", "Catch up on missed schedules");
    sl->addWidget(CheckRunScheduledChecks);
    sl->addWidget(CheckCatchUpMissed);
    EditSchedulingDelay = edit(scheduling, "EditSchedulingDelay");
    auto* delayRow = new QHBoxLayout;
    auto* delayLabel = new QLabel(QStringLiteral("De&lay scheduling after startup: "), scheduling);
    delayLabel->setBuddy(EditSchedulingDelay);
    delayRow->addWidget(delayLabel);
    delayRow->addWidget(EditSchedulingDelay);
    delayRow->addWidget(new QLabel(QStringLiteral("minutes"), scheduling));
    delayRow->addStretch();
    sl->addLayout(delayRow);

    // ---- Network ----
    QWidget* network = page(PageControl, "TabNetwork", "Network");
    auto* nl = new QFormLayout(network);
    // The fields are created before their rows because labelled() reads each field's parent.
    // Moving a labelled() call above its edit() call would use a pointer that has not been set
    // yet.
    EditReadTimeout = edit(network, "EditReadTimeout", 2);
    EditTotalTimeout = edit(network, "EditTotalTimeout", 2);
    EditMaxDownloads = edit(network, "EditMaxDownloads", 2);
    labelled(nl, "&Read timeout (seconds):", EditReadTimeout);
    labelled(nl, "&Total timeout (seconds):", EditTotalTimeout);
    labelled(nl, "Concurrent downloads:", EditMaxDownloads);
    CheckOnlineCheck = check(network, "CheckOnlineCheck", "Enable online check");
    // addRow() with a single widget spans both columns. The same form is used below for section
    // headings and check boxes.
    nl->addRow(CheckOnlineCheck);
    nl->addRow(new QLabel(QStringLiteral("HTTP/HTTPS Proxy"), network));
    EditProxyUsername = edit(network, "EditProxyUsername");
    EditProxyPassword = edit(network, "EditProxyPassword");
    // Masks only what is drawn on screen; text() still returns the password as typed.
    EditProxyPassword->setEchoMode(QLineEdit::Password);
    labelled(nl, "Username:", EditProxyUsername);
    labelled(nl, "Password:", EditProxyPassword);
    nl->addRow(new QLabel(QStringLiteral("Override default Proxy settings "), network));
    EditCustomProxyHost = edit(network, "EditCustomProxyHost");
    EditCustomProxyPort = edit(network, "EditCustomProxyPort", 5);
    labelled(nl, "Hostname:", EditCustomProxyHost);
    labelled(nl, "Port:", EditCustomProxyPort);
    nl->addRow(named(new QLabel(QStringLiteral("Harrowick uses the system's proxy settings\n(http_proxy, https_proxy, "
                                               "no_proxy) as default."),
                                network),
                     "LabelSystemProxy"));
    // The anchor makes Qt treat the text as rich text. Opening external links is off by default
    // and is not enabled here, so a click emits linkActivated with the string "help" rather than
    // opening a browser. A handler that compares the target has to match this href.
    LabelShowProxyHelp = named(new QLabel(QStringLiteral("<a href=\"help\">More ...</a>"), network),
                               "LabelShowProxyHelp");
    LabelShowProxyHelp->setCursor(Qt::PointingHandCursor);
    nl->addRow(LabelShowProxyHelp);

    // ---- Email ----
    QWidget* email = page(PageControl, "TabEmail", "Email");
    auto* el = new QVBoxLayout(email);
    // A second tab widget nested inside the Email page. Its own pages are created with
    // PageControlEmail as parent, not PageControl.
    PageControlEmail = named(new QTabWidget(email), "PageControlEmail");
    el->addWidget(PageControlEmail);
    QWidget* servers = page(PageControlEmail, "TabEmailServer", "Servers");
    auto* svl = new QVBoxLayout(servers);
    auto* smtp = new QFormLayout;
    EditSMTPServer = edit(servers, "EditSMTPServer", 128);
    EditSMTPPort = edit(servers, "EditSMTPPort", 5);
    EditSMTPTimeout = edit(servers, "EditSMTPTimeout", 3);
    labelled(smtp, "SMTP server:", EditSMTPServer);
    labelled(smtp, "Port:", EditSMTPPort);
    labelled(smtp, "Timeout (sec):", EditSMTPTimeout);
    svl->addLayout(smtp);
    CheckSMTPEHLO = check(servers, "CheckSMTPEHLO", "Use EHLO instead of HELO");
    CheckSMTPSSL = check(servers, "CheckSMTPSSL", "This server requires an encrypted connection (SSL/TLS)");
    CheckSMTPAuthentication = check(servers, "CheckSMTPAuthentication", "Perform SMTP authentication");
    svl->addWidget(CheckSMTPEHLO);
    svl->addWidget(CheckSMTPSSL);
    svl->addWidget(CheckSMTPAuthentication);
    // As with the custom sound box, the login fields are children of the group, so its enabled
    // state carries over to all of them. CheckSMTPAuthentication sits outside the group and stays
    // usable when the group is disabled.
    GroupBoxSMTPLogin = named(new QGroupBox(QStringLiteral(" SMTP login details "), servers), "GroupBoxSMTPLogin");
    auto* login = new QFormLayout(GroupBoxSMTPLogin);
    CheckSMTPSPA = check(GroupBoxSMTPLogin, "CheckSMTPSPA", "Log on using Secure Password Authentication");
    login->addRow(CheckSMTPSPA);
    EditSMTPUsername = edit(GroupBoxSMTPLogin, "EditSMTPUsername", 64);
    EditSMTPPassword = edit(GroupBoxSMTPLogin, "EditSMTPPassword", 64);
    EditSMTPPassword->setEchoMode(QLineEdit::Password);
    // The label returned by labelled() is named and kept in a member, so other methods can reach
    // it as well as the field.
    LabelSMTPUsername = named(labelled(login, "Username:", EditSMTPUsername), "LabelSMTPUsername");
    LabelSMTPPassword = named(labelled(login, "Password:", EditSMTPPassword), "LabelSMTPPassword");
    svl->addWidget(GroupBoxSMTPLogin);
    CheckPOPBeforeSMTP = check(servers, "CheckPOPBeforeSMTP", "This server requires POP before SMTP");
    svl->addWidget(CheckPOPBeforeSMTP);
    GroupBoxPOP3Server = named(new QGroupBox(QStringLiteral(" POP3 server details "), servers), "GroupBoxPOP3Server");
    auto* pop = new QFormLayout(GroupBoxPOP3Server);
    EditPOP3Server = edit(GroupBoxPOP3Server, "EditPOP3Server", 128);
    EditPOP3Port = edit(GroupBoxPOP3Server, "EditPOP3Port", 5);
    EditPOP3Timeout = edit(GroupBoxPOP3Server, "EditPOP3Timeout", 3);
    // The POP3 labels are given names too, but no member keeps them; they can only be reached
    // through the widget tree.
    named(labelled(pop, "POP3 server:", EditPOP3Server), "LabelPOP3Server");
    named(labelled(pop, "Port:", EditPOP3Port), "LabelPOP3Port");
    named(labelled(pop, "Timeout (sec):", EditPOP3Timeout), "LabelPOP3Timeout");
    CheckPOP3SSL = check(GroupBoxPOP3Server, "CheckPOP3SSL", "This server requires an encrypted connection (SSL/TLS)");
    CheckPOP3SPA = check(GroupBoxPOP3Server, "CheckPOP3SPA", "Log on using Secure Password Authentication");
    pop->addRow(CheckPOP3SSL);
    pop->addRow(CheckPOP3SPA);
    EditPOP3Username = edit(GroupBoxPOP3Server, "EditPOP3Username", 64);
    EditPOP3Password = edit(GroupBoxPOP3Server, "EditPOP3Password", 64);
    EditPOP3Password->setEchoMode(QLineEdit::Password);
    named(labelled(pop, "Username:", EditPOP3Username), "LabelPOP3Username");
    named(labelled(pop, "Password:", EditPOP3Password), "LabelPOP3Password");
    svl->addWidget(GroupBoxPOP3Server);

    QWidget* advanced = page(PageControlEmail, "TabSendOptions", "Advanced");
    auto* al = new QFormLayout(advanced);
    EditMaxEmailsInQueue = edit(advanced, "EditMaxEmailsInQueue", 5);
    EditMaxEmailsPerHour = edit(advanced, "EditMaxEmailsPerHour", 3);
    EditMaxEmailsBeforeLoggingOff = edit(advanced, "EditMaxEmailsBeforeLoggingOff", 3);
    EditSMTPReconnectDelay = edit(advanced, "EditSMTPReconnectDelay", 4);
    EditMaxSessionTimeBeforeLoggingOff = edit(advanced, "EditMaxSessionTimeBeforeLoggingOff", 3);
    EditDelayBeforeRetryingAfterError = edit(advanced, "EditDelayBeforeRetryingAfterError", 3);
    EditMaxNumberOfEmailSendErrors = edit(advanced, "EditMaxNumberOfEmailSendErrors", 3);
    EditEmailSendDelayAfterStartup = edit(advanced, "EditEmailSendDelayAfterStartup", 3);
    // Rows follow the order of these calls, not that of the edit() calls above. When adding a
    // setting, extend both blocks and check that each caption is paired with the right field.
    labelled(al, "Max. emails in outgoing mail queue:", EditMaxEmailsInQueue);
    labelled(al, "Max. emails to send per hour:", EditMaxEmailsPerHour);
    labelled(al, "Max. emails to send before logging off the SMTP server:", EditMaxEmailsBeforeLoggingOff);
    labelled(al, "Seconds to wait before logging on to SMTP server again:", EditSMTPReconnectDelay);
    labelled(al, "Maximum SMTP session time before logging off (sec):", EditMaxSessionTimeBeforeLoggingOff);
    labelled(al, "Delay before retrying after send error (sec):", EditDelayBeforeRetryingAfterError);
    labelled(al, "Max. number of send errors before notifying you:", EditMaxNumberOfEmailSendErrors);
    labelled(al, "Delay email sending after startup (minutes):", EditEmailSendDelayAfterStartup);
    CheckMarkSiteAsReadAfterEmailSent =
        check(advanced, "CheckMarkSiteAsReadAfterEmailSent", "Mark site as read when email has been sent");
    al->addRow(CheckMarkSiteAsReadAfterEmailSent);

    // ---- Misc. ----
    QWidget* layoutPage = page(PageControl, "TabLayout", "Misc.");
    auto* ll = new QVBoxLayout(layoutPage);
    ll->addWidget(new QLabel(QStringLiteral("Columns shown in site list"), layoutPage));
    auto* lists = new QHBoxLayout;
    auto* availableColumn = new QVBoxLayout;
    ListAvailable = named(new QListWidget(layoutPage), "ListAvailable");
    // In this mode each click toggles one item and leaves the others selected, without Ctrl. Code
    // that moves columns must expect several selected rows, possibly with gaps, or none. ListInUse
    // works the same way.
    ListAvailable->setSelectionMode(QAbstractItemView::MultiSelection);
    availableColumn->addWidget(new QLabel(QStringLiteral("Available columns"), layoutPage));
    availableColumn->addWidget(ListAvailable);
    auto* moveColumn = new QVBoxLayout;
    ButtonAdd = button(layoutPage, "ButtonAdd", "&Add ->");
    ButtonRemove = button(layoutPage, "ButtonRemove", "<- &Remove");
    ButtonUp = button(layoutPage, "ButtonUp", "\u25B2");
    ButtonDown = button(layoutPage, "ButtonDown", "\u25BC");
    for (QPushButton* b : {ButtonAdd, ButtonRemove, ButtonUp, ButtonDown})
        moveColumn->addWidget(b);
    moveColumn->addStretch();
    auto* inUseColumn = new QVBoxLayout;
    ListInUse = named(new QListWidget(layoutPage), "ListInUse");
    ListInUse->setSelectionMode(QAbstractItemView::MultiSelection);
    inUseColumn->addWidget(new QLabel(QStringLiteral("In use"), layoutPage));
    inUseColumn->addWidget(ListInUse);
    // The left-to-right order has to match the arrows in the captions: "Add ->" points at the list
    // in use and "<- Remove" back at the available one.
    lists->addLayout(availableColumn);
    lists->addLayout(moveColumn);
    lists->addLayout(inUseColumn);
    ll->addLayout(lists);
    auto* idForm = new QFormLayout;
    idForm->addRow(new QLabel(QStringLiteral("Identification strings"), layoutPage));
    EditUserAgent = edit(layoutPage, "EditUserAgent");
    EditReferrer = edit(layoutPage, "EditReferrer");
    labelled(idForm, "User-Agent:", EditUserAgent);
    labelled(idForm, "Referrer:", EditReferrer);
    idForm->addRow(new QLabel(QStringLiteral("Follow-Links"), layoutPage));
    EditFollowLinksPageTypes = edit(layoutPage, "EditFollowLinksPageTypes");
    labelled(idForm, "Page types:", EditFollowLinksPageTypes);
    ll->addLayout(idForm);

    // ---- Site defaults ----
    QWidget* defaults = page(PageControl, "TabSiteDefaults", "Site defaults");
    auto* dl = new QVBoxLayout(defaults);
    PageControlSiteDefaults = named(new QTabWidget(defaults), "PageControlSiteDefaults");
    dl->addWidget(PageControlSiteDefaults);
    QWidget* options = page(PageControlSiteDefaults, "TabSiteDefaultsOptions", "Default options");
    auto* ol = new QFormLayout(options);
    // Unlike the other combo boxes in this dialog, this one passes through makeTypedTextBox()
    // before it is stored.
    ComboDefaultGroup = makeTypedTextBox(named(new QComboBox(options), "ComboDefaultGroup"));
    labelled(ol, "&Group:", ComboDefaultGroup);
    CheckDefaultLastGroup = check(options, "CheckDefaultLastGroup", "Use last selected group after adding first site");
    CheckDefaultNotifyOnError = check(options, "CheckDefaultNotifyOnError", "Notify on &error");
    CheckDefaultNotifyOnRemovedTextOnly =
        check(options, "CheckDefaultNotifyOnRemovedTextOnly", "Notify on removed text only");
    CheckDefaultShowRemovedText = check(options, "CheckDefaultShowRemovedText", "Show &removed text");
    CheckDefaultEnabled = check(options, "CheckDefaultEnabled", "&Include site in scheduled and batch checks");
    CheckSendEmail = check(options, "CheckSendEmail", "Send notification by email");
    CheckSavePage = check(options, "CheckSavePage", "Save page to disk");
    for (QCheckBox* c : {CheckDefaultLastGroup, CheckDefaultNotifyOnError, CheckDefaultNotifyOnRemovedTextOnly,
                         CheckDefaultShowRemovedText, CheckDefaultEnabled, CheckSendEmail, CheckSavePage})
        ol->addRow(c);
    ComboPopUps = named(new QComboBox(options), "ComboPopUps");
    // The positions are 0 for asking, 1 for always allowing and 2 for never allowing. Reordering
    // the entries changes the meaning of any index taken from this box.
    ComboPopUps->addItems({"Show options when popup is detected", "Always allow popups on this site",
                           "Never allow popups on this site"});
    labelled(ol, "&Action on popup:", ComboPopUps);
    CheckRemoveJavascriptAll = check(options, "CheckRemoveJavascriptAll", "Remove a&ll Javascript from page");
    CheckRemoveJavascriptByKeyword = check(options, "CheckRemoveJavascriptByKeyword", "Remove Javascript by &keyword");
    ol->addRow(CheckRemoveJavascriptAll);
    ol->addRow(CheckRemoveJavascriptByKeyword);

    QWidget* sendEmail = page(PageControlSiteDefaults, "TabSiteDefaultsEmail", "Send Email");
    auto* mf = new QFormLayout(sendEmail);
    EditEmailToAddress = edit(sendEmail, "EditEmailToAddress", 256);
    EditEmailToName = edit(sendEmail, "EditEmailToName", 64);
    EditEmailFromAddress = edit(sendEmail, "EditEmailFromAddress", 64);
    EditEmailFromName = edit(sendEmail, "EditEmailFromName", 64);
    EditEmailSubject = edit(sendEmail, "EditEmailSubject", 256);
    labelled(mf, "To email address:", EditEmailToAddress);
    labelled(mf, "To name:", EditEmailToName);
    labelled(mf, "From email address:", EditEmailFromAddress);
    labelled(mf, "From name:", EditEmailFromName);
    labelled(mf, "Subject:", EditEmailSubject);
    ComboEmailContentType = named(new QComboBox(sendEmail), "ComboEmailContentType");
    // Position 0 is the HTML mail with highlighted changes, position 1 the custom text body; the
    // order matters to code that goes by index.
    ComboEmailContentType->addItems({"Send page with changes highlighted embedded in an HTML email",
                                     "Send custom mail body in a non-HTML email"});
    labelled(mf, "Content email type:", ComboEmailContentType);
    CheckEmailAttachOldVersion = check(sendEmail, "CheckEmailAttachOldVersion", "Attach old web page version");
    CheckEmailAttachNewVersion = check(sendEmail, "CheckEmailAttachNewVersion", "Attach new web page version");
    CheckEmailAttachNewVersionWithChanges = check(sendEmail, "CheckEmailAttachNewVersionWithChanges",
                                                  "Attach new web page version with changes highlighted");
    mf->addRow(CheckEmailAttachOldVersion);
    mf->addRow(CheckEmailAttachNewVersion);
    mf->addRow(CheckEmailAttachNewVersionWithChanges);
    MemoEmailCustomBody = memo(sendEmail, "MemoEmailCustomBody");
    LabelEmailCustomBody = named(labelled(mf, "Custom email body text:", MemoEmailCustomBody), "LabelEmailCustomBody");

    QWidget* save = page(PageControlSiteDefaults, "TabSiteDefaultsSave", "Save to disk");
    auto* vf = new QFormLayout(save);
    EditSaveInFolder = edit(save, "EditSaveInFolder", 256);
    ButtonSaveSelectFolder = button(save, "ButtonSaveSelectFolder", "...");
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(EditSaveInFolder);
    folderRow->addWidget(ButtonSaveSelectFolder);
    // Built by hand because labelled() accepts a single widget as the field, while this row holds
    // a layout with the edit and its browse button. The buddy must therefore be set explicitly.
    auto* folderLabel = new QLabel(QStringLiteral("Save in folder:"), save);
    folderLabel->setBuddy(EditSaveInFolder);
    vf->addRow(folderLabel, folderRow);
    EditSaveChangesFilename = edit(save, "EditSaveChangesFilename", 64);
    EditSaveErrorsFilename = edit(save, "EditSaveErrorsFilename", 64);
    labelled(vf, "Changes filename:", EditSaveChangesFilename);
    labelled(vf, "Errors filename:", EditSaveErrorsFilename);
    CheckSaveMarkSiteAsReadAfterSave =
        check(save, "CheckSaveMarkSiteAsReadAfterSave", "Mark as read when page has been saved to disk");
    vf->addRow(CheckSaveMarkSiteAsReadAfterSave);
    // Help text only; no placeholder is expanded here. It has to be kept in step with the code
    // that does the substitution. For a change found at five past two and nine seconds in the
    // afternoon, the text promises 14-05-09 for %time% and 140509 for %stime%.
    auto* naming = new QLabel(
        QStringLiteral("Information about dynamic naming: %url% page URL, %name% page name, %group% page group name, "
                       "%id% internally assigned unique page id, %date% and %sdate% date of change detection as "
                       "YYYY-MM-DD and YYYYMMDD, %time% and %stime% time of change detection as HH-MI-SS and HHMISS."),
        save);
    // Without wrapping, this long text would be one line and would push up the minimum width of
    // the page, and with it that of the dialog.
    naming->setWordWrap(true);
    vf->addRow(naming);

    // ---- Scripts ----
    QWidget* scripts = page(PageControl, "TabScripts", "Scripts");
    auto* cl = new QVBoxLayout(scripts);
    MemoIgnoreJavascriptKeywords = memo(scripts, "MemoIgnoreJavascriptKeywords");
    auto* keywordsLabel = new QLabel(
        QStringLiteral("Remove scripts containing one of the keywords below (enter one per line):"), scripts);
    keywordsLabel->setBuddy(MemoIgnoreJavascriptKeywords);
    cl->addWidget(keywordsLabel);
    cl->addWidget(MemoIgnoreJavascriptKeywords);
    auto* keywordButtons = new QHBoxLayout;
    ButtonClearScriptKeywords = button(scripts, "ButtonClearScriptKeywords", "C&lear");
    // The letter R is used again on the Blog layout tab. That does not clash, because only the
    // current page's widgets are visible and shortcuts of hidden ones do not fire.
    ButtonRestoreDefaultScriptKeywords = button(scripts, "ButtonRestoreDefaultScriptKeywords", "&Restore default");
    keywordButtons->addWidget(ButtonClearScriptKeywords);
    keywordButtons->addWidget(ButtonRestoreDefaultScriptKeywords);
    keywordButtons->addStretch();
    cl->addLayout(keywordButtons);
    CheckIgnoreJavascriptErrors = check(scripts, "CheckIgnoreJavascriptErrors", "Silently ignore javascript errors");
    cl->addWidget(CheckIgnoreJavascriptErrors);

    // ---- Blog layout ----
    QWidget* blog = page(PageControl, "TabBlogLayout", "Blog layout");
    auto* bl = new QVBoxLayout(blog);
    auto* bf = new QFormLayout;
    ComboBlogCSSID = named(new QComboBox(blog), "ComboBlogCSSID");
    // "Custom Style" is the third entry, index 2. The explanation below quotes this caption, so
    // change both together.
    ComboBlogCSSID->addItems({"Modern style", "Old style", "Custom Style"});
    labelled(bf, "Default stylesheet:", ComboBlogCSSID);
    bl->addLayout(bf);
    auto* cssLabel = new QLabel(QStringLiteral("Custom blog stylesheet"), blog);
    bl->addWidget(cssLabel);
    bl->addWidget(new QLabel(
        QStringLiteral("The stylesheet below is used if you select 'Custom Style' in the drop down menu above."), blog));
    MemoBlogCSS = memo(blog, "MemoBlogCSS");
    // The label comes first on the page but the memo is created later, so the buddy can only be
    // set here.
    cssLabel->setBuddy(MemoBlogCSS);
    bl->addWidget(MemoBlogCSS);
    ButtonRestoreDefaultBlogCSS = button(blog, "ButtonRestoreDefaultBlogCSS", "&Restore default");
    // Left alignment keeps the button at its natural width; otherwise the vertical layout would
    // stretch it across the page.
    bl->addWidget(ButtonRestoreDefaultBlogCSS, 0, Qt::AlignLeft);

    // ---- Buttons ----
    ButtonHelp = button(this, "ButtonHelp", "&Help");
    ButtonSendTestEmail = button(this, "ButtonSendTestEmail", "Send test mail");
    ButtonOK = button(this, "ButtonOK", "&OK");
    // Enter pressed in a line edit triggers OK. Push buttons in a dialog are auto-default, so one
    // that has the focus takes Enter instead.
    ButtonOK->setDefault(true);
    ButtonCancel = button(this, "ButtonCancel", "&Cancel");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonHelp);
    buttons->addWidget(ButtonSendTestEmail);
    // The stretch keeps Help and the test mail button on the left and pushes OK and Cancel to the
    // right edge.
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    // Passing the dialog as parent installs this as its top-level layout. The button row then
    // joins it as a nested layout, so resizing the window gives the extra height to the tabs.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl);
    layout->addLayout(buttons);
}
