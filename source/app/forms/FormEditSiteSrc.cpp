/*
 * Builds the widget tree of the site editor: a row of tab pages, some with a second row of tabs
 * inside, and the buttons beneath them. The constructor creates the outer tab widget, runs one
 * builder for each top-level page and one for the buttons, and connects the handlers only when
 * every control exists. The builders share no data but the form's control pointers, which they
 * fill in for the code that later moves a site's values in and out. The small helpers at the top
 * make named child widgets, so ownership rests with Qt's parent chain and nothing needs deleting
 * by hand.
 */
#include "app/forms/FormEditSiteSrc.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/forms/DialogPages.h"
#include "app/forms/DialogSize.h"
#include "app/forms/FormEditMatchStringSrc.h"
#include "app/forms/TypedTextBox.h"
#include "app/store/Configuration.h"

// Construction and layout of the site editor; the bindings and handlers are in
// FormEditSiteHandlers.cpp.

using dialogpages::check;
using dialogpages::edit;
using dialogpages::memo;
using dialogpages::named;
using dialogpages::page;

namespace {

// The buddy gives an ampersand in the text its meaning: with one, "&Address:" is drawn with an
// underlined A and Alt+A moves the focus to the buddy. Without a buddy QLabel shows the ampersand
// as an ordinary character, so captions passed without one must not contain it.
QLabel* label(QWidget* parent, const char* name, const char* text, QWidget* buddy = nullptr)
{
    auto* l = named(new QLabel(text, parent), name);
    if (buddy)
        l->setBuddy(buddy);
    return l;
}

QLabel* boldLabel(QWidget* parent, const char* name, const char* text)
{
    QLabel* l = label(parent, name, text);
    // Works on a copy of the label's current font, so that family and size stay as the style chose
    // them and only the weight changes.
    QFont font = l->font();
    font.setBold(true);
    l->setFont(font);
    return l;
}

QComboBox* dropDown(QWidget* parent, const char* name, const QStringList& rows = {})
{
    auto* c = named(new QComboBox(parent), name);
    // Only texts are stored, no item data, so a choice can be told only by its index or its
    // wording. In ComboPopUps, for example, "Never allow popups on this site" is index 2;
    // reordering or rewording rows changes what a stored index or text stands for.
    c->addItems(rows);
    return c;
}

QPushButton* button(QWidget* parent, const char* name, const char* text)
{
    auto* b = named(new QPushButton(text, parent), name);
    // Push buttons in a QDialog are auto-default from the start, and one that has the focus would
    // then take Enter over from the default button. Switching this off leaves that role to
    // ButtonOK, which buildButtons makes the default explicitly.
    b->setAutoDefault(false);
    return b;
}

// Gives a flat table of two columns for the match strings and their descriptions. It starts
// without rows, and both pages of the Matching tab use it, so a change here affects the two lists
// alike.
QTreeWidget* matchList(QWidget* parent, const char* name)
{
    auto* list = named(new QTreeWidget(parent), name);
    list->setColumnCount(2);
    list->setHeaderLabels({"Match string", "Description"});
    // The rows have no children, so the space for expand arrows is dropped.
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Text cannot be typed into a cell; a row has to be changed from code, which keeps half-typed
    // match strings out of the list.
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A tree's header stretches its last column by default. That has to be off for the first
    // column to take the spare width while the description keeps the 100 pixels set below.
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list->header()->resizeSection(1, 100);
    return list;
}

} // namespace

// The order of calls matters. The tab widget must exist before the builders add pages to it, and
// buildButtons must find it ready to place it in the form's layout. The control pointers have no
// initial value in the class, so a builder that skips one leaves it undefined for the handlers.
TFormEditSite::TFormEditSite(Configuration& config, TFormEditMatchString& matchEditor, QWidget* parent)
    : RuledDialog(parent), m_config(config), m_matchEditor(matchEditor)
{
    setObjectName("FormEditSite");
    setWindowTitle("Edit tracked site");
    // This replaces the whole set of window flags rather than adding to it. No minimise or
    // maximise hint is among them, so the title bar offers only the system menu and the close
    // button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setMinimumSize(504, 402);
    PageControl = named(new QTabWidget(this), "PageControl");
    buildSiteInfo();
    buildScheduling();
    buildAlerts();
    buildLogin();
    buildMatching();
    buildAdvanced();
    buildStats();
    buildButtons();
    // Possible only after buildAdvanced, which creates this inner tab widget. Index 0 is the
    // Follow Links page, the first one added there.
    PageControlAdvanced->setCurrentIndex(0);
    // Has to follow all the builders, because connecting a signal needs the control behind the
    // pointer to exist.
    wire();
    resize(560, 470);
    // Comes after buildButtons, which installs the form's top-level layout.
    fitMinimumSizeToLayout(this);
}

// Deletes nothing itself: the controls go with their Qt parents, and the configuration and the
// match editor are references to objects owned elsewhere.
TFormEditSite::~TFormEditSite() = default;

// Fields are created before their labels because each label takes its field as buddy. Creation
// order is also Qt's default tab order, so moving a line here can change where the Tab key goes
// even when the layout looks the same.
void TFormEditSite::buildSiteInfo()
{
    TabSiteInfo = page(PageControl, "TabSiteInfo", "Site info");
    QWidget* p = TabSiteInfo;
    EditURL = edit(p, "EditURL");
    EditName = edit(p, "EditName");
    // The list is empty at this point; the groups are passed in with each call of AddNewSite or
    // EditSite.
    ComboGroup = makeTypedTextBox(named(new QComboBox(p), "ComboGroup"));
    MemoNotes = memo(p, "MemoNotes");
    // A permanent scroll bar keeps the width of the text area the same whether the notes are short
    // or long.
    MemoNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Made without a parent; addLayout further down hands it to the page's own layout, which then
    // owns it.
    auto* form = new QFormLayout;
    form->addRow(label(p, "LabelURL", "&Address:", EditURL), EditURL);
    form->addRow(label(p, "LabelName", "&Name:", EditName), EditName);
    form->addRow(label(p, "LabelGroup", "&Group:", ComboGroup), ComboGroup);
    form->addRow(label(p, "LabelNotes", "No&tes:", MemoNotes), MemoNotes);
    CheckNotifyOnError = check(p, "CheckNotifyOnError", "Notify on &error");
    CheckNotifyOnRemovedTextOnly = check(p, "CheckNotifyOnRemovedTextOnly", "Notify on removed text only");
    CheckShowRemovedText = check(p, "CheckShowRemovedText", "Show &removed text");
    CheckIncludeInChecks = check(p, "CheckIncludeInChecks", "&Include site in scheduled and batch checks");
    auto* help = label(p, "LabelShowRemovedTextHelp", "<a href=\"#\">Read more ...</a>");
    // The link's target is a mere placeholder: QLabel does not open links by itself unless told
    // to, and emits linkActivated instead. The form passes the click on as a signal with a help
    // context number and leaves showing the help to whoever is connected.
    connect(help, &QLabel::linkActivated, this, [this] { emit helpRequested(13000); });
    auto* removed = new QHBoxLayout;
    removed->addWidget(CheckShowRemovedText);
    // The line break inside the text keeps this row narrow enough to hold the check box, the hint
    // and the link side by side.
    removed->addWidget(label(p, "LabelShowRemovedTextInfo", "Not all sites are suitable for showing\nremoved text."));
    removed->addWidget(help);
    auto* layout = new QVBoxLayout(p);
    layout->addLayout(form);
    layout->addWidget(boldLabel(p, "LabelChangeDetection", "Change detection"));
    layout->addWidget(CheckNotifyOnError);
    layout->addWidget(CheckNotifyOnRemovedTextOnly);
    layout->addLayout(removed);
    layout->addWidget(CheckIncludeInChecks);
}

// Lays out the six ways to schedule a site, one per grid row, with the radio button in column 0
// and its inputs to the right. No radio button is checked here, so the choice stays open until
// code that fills the form sets one.
void TFormEditSite::buildScheduling()
{
    TabScheduling = page(PageControl, "TabScheduling", "Scheduling");
    QWidget* p = TabScheduling;
    RadioSharedSchedule = named(new QRadioButton("&Schedule:", p), "RadioSharedSchedule");
    RadioMinutes = named(new QRadioButton("&Every", p), "RadioMinutes");
    RadioHourly = named(new QRadioButton("&Hourly, ", p), "RadioHourly");
    RadioDaily = named(new QRadioButton("&Daily at", p), "RadioDaily");
    RadioWeekly = named(new QRadioButton("&Weekly at ", p), "RadioWeekly");
    RadioMonthly = named(new QRadioButton("&Monthly at", p), "RadioMonthly");
    // The group is exclusive by default: checking one button clears the other five, and a click
    // cannot clear the checked one. It belongs to the form and does not own the buttons, which
    // stay children of the page.
    m_radios = new QButtonGroup(this);
    for (QRadioButton* r : {RadioSharedSchedule, RadioMinutes, RadioHourly, RadioDaily, RadioWeekly, RadioMonthly})
        m_radios->addButton(r);
    // Starts without rows, unlike the weekday and day-of-month lists below, whose rows are fixed.
    ComboSchedule = dropDown(p, "ComboSchedule");
    EditMinutes = edit(p, "EditMinutes", 4);
    EditHourly = edit(p, "EditHourly", 2);
    EditDailyTime = edit(p, "EditDailyTime", 8);
    EditWeeklyTime = edit(p, "EditWeeklyTime", 8);
    EditMonthlyTime = edit(p, "EditMonthlyTime", 8);
    ComboWeeklyDay = dropDown(p, "ComboWeeklyDay", dialogpages::weekdayRows());
    ComboMonthlyDay = dropDown(p, "ComboMonthlyDay", dialogpages::monthDayRows());
    auto* grid = new QGridLayout(p);
    // The last two numbers are the row and column span. The heading covers columns 0 to 4, the
    // full width that the monthly row fills with one widget per column; rows with fewer parts let
    // their last label span the rest.
    grid->addWidget(boldLabel(p, "LabelSharedSchedule", "Shared schedule"), 0, 0, 1, 5);
    grid->addWidget(RadioSharedSchedule, 1, 0);
    grid->addWidget(ComboSchedule, 1, 1, 1, 3);
    grid->addWidget(boldLabel(p, "LabelCustomSchedule", "Custom schedule"), 2, 0, 1, 5);
    grid->addWidget(RadioMinutes, 3, 0);
    grid->addWidget(EditMinutes, 3, 1);
    grid->addWidget(label(p, "LabelMinutes", "minute(s)."), 3, 2, 1, 3);
    grid->addWidget(RadioHourly, 4, 0);
    grid->addWidget(EditHourly, 4, 1);
    grid->addWidget(label(p, "LabelHourly", "minute(s) past (e.g. 01 means 00:01, 01:01 etc.)"), 4, 2, 1, 3);
    grid->addWidget(RadioDaily, 5, 0);
    grid->addWidget(EditDailyTime, 5, 1);
    grid->addWidget(RadioWeekly, 6, 0);
    grid->addWidget(EditWeeklyTime, 6, 1);
    grid->addWidget(label(p, "LabelWeeklyEvery", "every"), 6, 2);
    grid->addWidget(ComboWeeklyDay, 6, 3);
    grid->addWidget(RadioMonthly, 7, 0);
    grid->addWidget(EditMonthlyTime, 7, 1);
    grid->addWidget(label(p, "LabelMonthlyOfThe", "of the"), 7, 2);
    grid->addWidget(ComboMonthlyDay, 7, 3);
    grid->addWidget(label(p, "LabelMonthlyDay", "day of the month"), 7, 4);
    // Row 8 holds no widget. It takes up the spare height, so rows 0 to 7 stay together at the top
    // when the dialog grows.
    grid->setRowStretch(8, 1);
}

// The email page and the save page have the same shape: a check box that switches the alert on,
// and a group box that begins with its own "Override default" check box. No control is disabled
// here, because which of them are usable depends on the state of those check boxes.
void TFormEditSite::buildAlerts()
{
    QWidget* alerts = page(PageControl, "TabAlerts", "Alerts");
    PageControlAlerts = named(new QTabWidget(alerts), "PageControlAlerts");
    (new QVBoxLayout(alerts))->addWidget(PageControlAlerts);

    QWidget* p = page(PageControlAlerts, "TabAlertsEmail", "Send Email");
    CheckSendEmail = check(p, "CheckSendEmail", "Send notification by email");
    GroupEmailOptions = named(new QGroupBox(" Email options ", p), "GroupEmailOptions");
    QWidget* g = GroupEmailOptions;
    CheckEmailCustomOptions = check(g, "CheckEmailCustomOptions", "Override default email options");
    EditEmailToAddress = edit(g, "EditEmailToAddress", 256);
    EditEmailToName = edit(g, "EditEmailToName", 64);
    EditEmailFromAddress = edit(g, "EditEmailFromAddress", 64);
    EditEmailFromName = edit(g, "EditEmailFromName", 64);
    EditEmailSubject = edit(g, "EditEmailSubject", 256);
    ComboEmailContentType = dropDown(g, "ComboEmailContentType",
                                     {"Send page with changes highlighted embedded in an HTML email",
                                      "Send custom mail body in a non-HTML email"});
    CheckEmailAttachOldVersion = check(g, "CheckEmailAttachOldVersion", "Attach old web page version");
    CheckEmailAttachNewVersion = check(g, "CheckEmailAttachNewVersion", "Attach new web page version");
    CheckEmailAttachNewVersionWithChanges =
        check(g, "CheckEmailAttachNewVersionWithChanges", "Attach new web page version with changes highlighted");
    CheckEmailMarkSiteAsReadAfterEmailSent =
        check(g, "CheckEmailMarkSiteAsReadAfterEmailSent", "Mark site as read when email has been sent");
    ButtonEmailEditCustomBody = button(g, "ButtonEmailEditCustomBody", "Edit custom email text");
    // These captions have buddies but no ampersands, so they claim no Alt letters. The link still
    // tells assistive software which caption belongs to which field.
    auto* form = new QFormLayout;
    form->addRow(label(g, "LabelEmailToAddress", "To email address:", EditEmailToAddress), EditEmailToAddress);
    form->addRow(label(g, "LabelEmailToName", "To name:", EditEmailToName), EditEmailToName);
    form->addRow(label(g, "LabelEmailFromAddress", "From email address:", EditEmailFromAddress), EditEmailFromAddress);
    form->addRow(label(g, "LabelEmailFromName", "From name:", EditEmailFromName), EditEmailFromName);
    form->addRow(label(g, "LabelEmailSubject", "Subject:", EditEmailSubject), EditEmailSubject);
    form->addRow(boldLabel(g, "LabelMessageOptions", "Message options"));
    form->addRow(label(g, "LabelEmailContentType", "Content email type:", ComboEmailContentType),
                 ComboEmailContentType);
    auto* gl = new QVBoxLayout(g);
    gl->addWidget(CheckEmailCustomOptions);
    gl->addLayout(form);
    // The element type is spelled out because the list mixes check boxes with a push button; from
    // a plain braced list the compiler could not deduce a common type. The radio button loop in
    // buildScheduling can do without it, since its entries are all of one type.
    for (QWidget* w : std::initializer_list<QWidget*>{CheckEmailAttachOldVersion, CheckEmailAttachNewVersion,
                                                      CheckEmailAttachNewVersionWithChanges,
                                                      CheckEmailMarkSiteAsReadAfterEmailSent, ButtonEmailEditCustomBody})
        gl->addWidget(w);
    auto* pl = new QVBoxLayout(p);
    pl->addWidget(CheckSendEmail);
    pl->addWidget(GroupEmailOptions);

    QWidget* s = page(PageControlAlerts, "TabAlertsSave", "Save to disk");
    CheckSavePage = check(s, "CheckSavePage", "Save page to disk");
    GroupSaveOptions = named(new QGroupBox(" Save options ", s), "GroupSaveOptions");
    // From here on g stands for the save box, no longer the email box; the controls below are
    // created as its children.
    g = GroupSaveOptions;
    CheckSaveCustomOptions = check(g, "CheckSaveCustomOptions", "Override default save options");
    EditSaveInFolder = edit(g, "EditSaveInFolder", 256);
    ButtonSaveSelectFolder = button(g, "ButtonSaveSelectFolder", "...");
    EditSaveChangesFilename = edit(g, "EditSaveChangesFilename", 64);
    EditSaveErrorsFilename = edit(g, "EditSaveErrorsFilename", 64);
    CheckSaveMarkSiteAsReadAfterSave =
        check(g, "CheckSaveMarkSiteAsReadAfterSave", "Mark site as read when page has been saved to disk");
    auto* folder = new QHBoxLayout;
    // The stretch of 1 gives the extra width to the folder field, while the "..." button keeps its
    // natural size.
    folder->addWidget(EditSaveInFolder, 1);
    folder->addWidget(ButtonSaveSelectFolder);
    auto* sf = new QFormLayout;
    // The row's field is a layout here, not a single widget, so the label's buddy has to name the
    // line edit inside it.
    sf->addRow(label(g, "LabelSaveInFolder", "Save in folder:", EditSaveInFolder), folder);
    sf->addRow(label(g, "LabelSaveChangesFilename", "Changes filename:", EditSaveChangesFilename),
               EditSaveChangesFilename);
    sf->addRow(label(g, "LabelSaveErrorsFilename", "Errors filename:", EditSaveErrorsFilename),
               EditSaveErrorsFilename);
    auto* sg = new QVBoxLayout(g);
    sg->addWidget(CheckSaveCustomOptions);
    sg->addLayout(sf);
    sg->addWidget(CheckSaveMarkSiteAsReadAfterSave);
    auto* sl = new QVBoxLayout(s);
    sl->addWidget(CheckSavePage);
    sl->addWidget(GroupSaveOptions);
    // Without the stretch the group box would be given the whole height of the page, spreading its
    // few fields apart.
    sl->addStretch(1);
}

void TFormEditSite::buildLogin()
{
    QWidget* p = page(PageControl, "TabLogin", "Login");
    EditHTTPAuthUsername = edit(p, "EditHTTPAuthUsername");
    EditHTTPAuthPassword = edit(p, "EditHTTPAuthPassword");
    // Shows masking characters and stops the user from copying or cutting the password out of the
    // field. Code that calls text() still gets the real characters.
    EditHTTPAuthPassword->setEchoMode(QLineEdit::Password);
    auto* form = new QFormLayout;
    form->addRow(boldLabel(p, "LabelHTTPAuthentication", "HTTP authentication"));
    form->addRow(label(p, "LabelHTTPAuthUsername", "&Username:", EditHTTPAuthUsername), EditHTTPAuthUsername);
    form->addRow(label(p, "LabelHTTPAuthPassword", "&Password:", EditHTTPAuthPassword), EditHTTPAuthPassword);
    auto* layout = new QVBoxLayout(p);
    layout->addLayout(form);
    layout->addStretch(1);
}

// Builds two inner pages, each with a match list and its Add, Delete and Help buttons. The ignore
// page has two word-count limits as well: one for single changes, one for the whole update.
void TFormEditSite::buildMatching()
{
    QWidget* matching = page(PageControl, "TabMatching", "Matching");
    PageControlMatching = named(new QTabWidget(matching), "PageControlMatching");
    (new QVBoxLayout(matching))->addWidget(PageControlMatching);

    QWidget* p = page(PageControlMatching, "TabMatchingIgnore", "Ignore changes");
    ListIgnore = matchList(p, "ListIgnore");
    ButtonIgnoreAdd = button(p, "ButtonIgnoreAdd", "&Add");
    ButtonIgnoreDelete = button(p, "ButtonIgnoreDelete", "D&elete");
    ButtonHelpRegExp = button(p, "ButtonHelpRegExp", "Help");
    EditIgnoreIndividualChangesWordcount = edit(p, "EditIgnoreIndividualChangesWordcount", 3);
    EditIgnoreEntireChangesWordcount = edit(p, "EditIgnoreEntireChangesWordcount", 3);
    auto* grid = new QGridLayout(p);
    grid->addWidget(label(p, "LabelIgnoreList", "Ignore changes when the changed text matches ..."), 0, 0, 1, 4);
    // The list spans rows 1 to 3 and columns 0 to 2, so the three buttons can stand beside it in
    // column 3, one per row.
    grid->addWidget(ListIgnore, 1, 0, 3, 3);
    grid->addWidget(ButtonIgnoreAdd, 1, 3);
    grid->addWidget(ButtonIgnoreDelete, 2, 3);
    // A button does not grow in height, so without the alignment it would float in the middle of
    // whatever height the list gives row 3.
    grid->addWidget(ButtonHelpRegExp, 3, 3, Qt::AlignTop);
    grid->addWidget(boldLabel(p, "LabelIgnoreMinorChanges", "Ignore minor changes"), 4, 0, 1, 4);
    grid->addWidget(label(p, "LabelIgnoreIndividual", "Ignore individual changes with less than"), 5, 0);
    grid->addWidget(EditIgnoreIndividualChangesWordcount, 5, 1);
    grid->addWidget(label(p, "LabelIgnoreIndividualWords", "words"), 5, 2);
    grid->addWidget(label(p, "LabelIgnoreEntire", "Ignore entire page updates with less than "), 6, 0);
    grid->addWidget(EditIgnoreEntireChangesWordcount, 6, 1);
    grid->addWidget(label(p, "LabelIgnoreEntireWords", "changed words"), 6, 2);

    QWidget* m = page(PageControlMatching, "TabMatchingMustMatch", "Match strings");
    ListMustMatch = matchList(m, "ListMustMatch");
    ButtonMustMatchAdd = button(m, "ButtonMustMatchAdd", "A&dd");
    // This is the delete button for ListMustMatch, as its caption shows, although the name also
    // contains "Add". Its Alt letter is L and that of the add button is D, so the two stay apart
    // from each other.
    ButtonMustAddDelete = button(m, "ButtonMustAddDelete", "De&lete");
    ButtonHelpRegExp2 = button(m, "ButtonHelpRegExp2", "Help");
    auto* mg = new QGridLayout(m);
    mg->addWidget(label(m, "LabelMustMatchList", "Only alert me when the changed text matches ..."), 0, 0, 1, 2);
    mg->addWidget(ListMustMatch, 1, 0, 3, 1);
    mg->addWidget(ButtonMustMatchAdd, 1, 1);
    mg->addWidget(ButtonMustAddDelete, 2, 1);
    mg->addWidget(ButtonHelpRegExp2, 3, 1, Qt::AlignTop);
}

void TFormEditSite::buildAdvanced()
{
    QWidget* advanced = page(PageControl, "TabAdvanced", "Advanced");
    PageControlAdvanced = named(new QTabWidget(advanced), "PageControlAdvanced");
    (new QVBoxLayout(advanced))->addWidget(PageControlAdvanced);

    QWidget* p = page(PageControlAdvanced, "TabAdvancedFollowLinks", "Follow Links");
    // Created without text and placed next to CheckFollowLinks with a stretch of 1, so that a
    // message set later has the rest of the row to itself.
    LabelFollowLinksChild = boldLabel(p, "LabelFollowLinksChild", "");
    CheckFollowLinks = check(p, "CheckFollowLinks", "Follow Links");
    GroupFollowLinks = named(new QGroupBox(" Follow Links (check entire site) options ", p), "GroupFollowLinks");
    QWidget* g = GroupFollowLinks;
    ComboLinksToFollow = dropDown(g, "ComboLinksToFollow",
                                  {"Links in the same folder", "Links in the same folder and sub-folders",
                                   "All links within the same domain",
                                   "All links, also on other domains (only first page)"});
    EditFollowLinksDepth = edit(g, "EditFollowLinksDepth", 2);
    MemoFollowLinksWhitelist = memo(g, "MemoFollowLinksWhitelist");
    MemoFollowLinksBlacklist = memo(g, "MemoFollowLinksBlacklist");
    // Wrapping would make one long pattern look like several lines. Inside this loop the variable
    // memo hides the helper function of the same name, so the helper cannot be called there.
    for (QPlainTextEdit* memo : {MemoFollowLinksWhitelist, MemoFollowLinksBlacklist})
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* form = new QFormLayout(g);
    form->addRow(label(g, "LabelFollowLinksWhich", "Links to follow:", ComboLinksToFollow), ComboLinksToFollow);
    form->addRow(label(g, "LabelFollowLinksDepth", "Link depth:", EditFollowLinksDepth), EditFollowLinksDepth);
    // The caption and the memo are added as two separate rows, each spanning both columns of the
    // form. The memo thus gets the full width, which long patterns need, instead of the narrower
    // field column.
    form->addRow(label(g, "LabelFollowLinksWhitelist", "Only follow links matching these patterns:",
                       MemoFollowLinksWhitelist));
    form->addRow(MemoFollowLinksWhitelist);
    form->addRow(label(g, "LabelFollowLinksBlacklist", "Never follow links matching these patterns:",
                       MemoFollowLinksBlacklist));
    form->addRow(MemoFollowLinksBlacklist);
    auto* top = new QHBoxLayout;
    top->addWidget(CheckFollowLinks);
    top->addWidget(LabelFollowLinksChild, 1);
    auto* layout = new QVBoxLayout(p);
    layout->addLayout(top);
    layout->addWidget(GroupFollowLinks);

    QWidget* m = page(PageControlAdvanced, "TabAdvancedMisc", "Miscellaneous");
    ComboForcedEncoding = makeTypedTextBox(dropDown(m, "ComboForcedEncoding", {"utf-8", "iso-8859-1"}));
    ComboPopUps = dropDown(m, "ComboPopUps",
                           {"Show options when popup is detected", "Always allow popups on this site",
                            "Never allow popups on this site"});
    CheckRemoveJavascriptAll = check(m, "CheckRemoveJavascriptAll", "Remove a&ll Javascript from page");
    CheckRemoveJavascriptByKeyword = check(m, "CheckRemoveJavascriptByKeyword", "Remove Javascript by &keyword");
    auto* mf = new QFormLayout(m);
    mf->addRow(boldLabel(m, "LabelAdvancedXml", "Advanced XML settings"));
    mf->addRow(label(m, "LabelForcedEncoding", "&Forced document encoding: ", ComboForcedEncoding),
               ComboForcedEncoding);
    mf->addRow(boldLabel(m, "LabelPopupWindows", "Popup windows"));
    mf->addRow(label(m, "LabelPopUps", "&Action on popup:", ComboPopUps), ComboPopUps);
    mf->addRow(boldLabel(m, "LabelJavascript", "Javascript"));
    mf->addRow(CheckRemoveJavascriptAll);
    mf->addRow(CheckRemoveJavascriptByKeyword);
}

// Works from a table instead of repeated code: a new statistic needs a member pointer in the class
// and one row here.
void TFormEditSite::buildStats()
{
    QWidget* p = page(PageControl, "TabStats", "Statistics");
    auto* form = new QFormLayout(p);
    const struct {
        // The address of the form's member pointer, not of a widget, since the widget does not
        // exist yet when the table is written. The loop creates it and stores it through this
        // address.
        QLineEdit** field;
        const char* name;
        const char* labelName;
        const char* caption;
        // True for the four dates and false for the three counters; it decides only the background
        // colour.
        bool dateColour;
    } rows[] = {
        {&EditDateAdded, "EditDateAdded", "LabelDateAdded", "Date added:", true},
        {&EditDateLastView, "EditDateLastView", "LabelDateLastView", "Last view:", true},
        {&EditDateLastCheck, "EditDateLastCheck", "LabelDateLastCheck", "Last check:", true},
        {&EditDateLastUpdate, "EditDateLastUpdate", "LabelDateLastUpdate", "Last update:", true},
        {&EditNumberOfViews, "EditNumberOfViews", "LabelNumberOfViews", "Number of views:", false},
        {&EditNumberOfChecks, "EditNumberOfChecks", "LabelNumberOfChecks", "Number of checks:", false},
        {&EditNumberOfUpdates, "EditNumberOfUpdates", "LabelNumberOfUpdates", "Number of updates:", false},
    };
    // In the first pass row.field is &EditDateAdded, so the assignment sets that member and the
    // lines after it work on the new field. The fields are read-only, not disabled, which lets the
    // user still select and copy a value.
    for (const auto& row : rows) {
        *row.field = edit(p, row.name);
        (*row.field)->setReadOnly(true);
        if (row.dateColour) {
            QPalette palette = (*row.field)->palette();
            // Base is the role a line edit paints its background with. Giving it the button colour
            // makes the dates look like part of the dialog rather than fields to type in.
            palette.setColor(QPalette::Base, palette.color(QPalette::Button));
            (*row.field)->setPalette(palette);
        }
        form->addRow(label(p, row.labelName, row.caption, *row.field), *row.field);
    }
}

// The buttons are children of the form and not of a page, so they stay visible whichever tab is
// open.
void TFormEditSite::buildButtons()
{
    ButtonOK = button(this, "ButtonOK", "&OK");
    // Needed in so many words because the button helper switched auto-default off.
    ButtonOK->setDefault(true);
    ButtonCancel = button(this, "ButtonCancel", "&Cancel");
    ButtonHelp = button(this, "ButtonHelp", "Hel&p");
    auto* row = new QHBoxLayout;
    row->addWidget(ButtonHelp);
    // The stretch pushes Help to the left edge and OK and Cancel to the right.
    row->addStretch(1);
    row->addWidget(ButtonOK);
    row->addWidget(ButtonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    // The pages take all the extra height; the button row stays as high as its buttons.
    layout->addWidget(PageControl, 1);
    layout->addLayout(row);
}
