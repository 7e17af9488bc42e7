// The site editor's bindings (state to widgets and back), entry points and event handlers.

#include "app/forms/FormEditSiteSrc.h"

#include <ctime>
#include <exception>

#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "app/control/DialogRules.h"
#include "app/messages/MainWindowLocks.h"
#include "app/forms/DialogKeyFilter.h"
#include "app/forms/DialogPages.h"
#include "app/forms/FilePicker.h"
#include "app/forms/FormEditMatchStringSrc.h"
#include "app/forms/OpenDialogs.h"
#include "app/forms/PositionOnActiveMonitor.h"
#include "app/forms/TextMemoEditor.h"
#include "app/store/Configuration.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"

using siteeditor::ScheduleRadio;
using siteeditor::SiteEditorState;

using dialogpages::q;
using dialogpages::s;

namespace {

// Drops every typed character but digits and Backspace (the word-count edits); pasting is left
// to the checks, which read a pasted text by its leading digits.
class DigitsOnlyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true swallows the key press before the edit sees it, while false lets it go on to
    // the edit. Events other than key presses take the base class's path.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Keys that produce no text, such as the arrows, and Ctrl combinations pass, so moving the
        // cursor, copying and pasting keep working in the filtered edits.
        if (text.isEmpty() || (key->modifiers() & Qt::ControlModifier))
            return false;
        const QChar c = text.at(0);
        // Besides digits and Backspace, the keys that steer the dialog must get through: Tab,
        // Escape (character 27) and Enter. Without them the user could not leave or close from
        // these edits by keyboard.
        if (c.isDigit() || c == QChar('\b') || c == QChar('\t') || c == QChar(27) || c == QChar('\r'))
            return false;
        return true;
    }
};

// Holds the main window's sites lock, when there is one, for a scope.
class OptionalSitesLock {
public:
    OptionalSitesLock(MainWindowLocks* locks, const char* file, int line) : m_file(file), m_line(line)
    {
        // m_locks is set only when LockSites returns true. With no locks object or a refused lock
        // it stays null, so the destructor never releases a lock that this scope did not take.
        if (locks && locks->LockSites(file, line))
            m_locks = locks;
    }
    ~OptionalSitesLock()
    {
        if (m_locks)
            m_locks->UnlockSites(m_file, m_line);
    }
    // A copy would release the same lock a second time, so the guard stays with the one scope that
    // created it.
    OptionalSitesLock(const OptionalSitesLock&) = delete;
    OptionalSitesLock& operator=(const OptionalSitesLock&) = delete;

private:
    MainWindowLocks* m_locks = nullptr;
    // Only the pointer is kept, so the text must outlive the guard. The callers here pass
    // __FILE__, a literal that lasts for the whole program.
    const char* m_file;
    int m_line;
};

// Replaces all rows with the given ones: column 0 is the match string and column 1 the
// description, the order readList relies on. clear() deletes the old items and the list owns the
// new ones. Updates are off meanwhile, so the list does not repaint for each row.
void fillList(QTreeWidget* list, const TrackedSiteMatchList& rows)
{
    list->setUpdatesEnabled(false);
    list->clear();
    for (const TrackedSiteMatch& row : rows)
        list->addTopLevelItem(new QTreeWidgetItem(QStringList{q(row.matchString), q(row.description)}));
    list->setUpdatesEnabled(true);
}

// The reverse of fillList. It walks the rows from top to bottom, so the order on screen becomes
// the order in the result; an empty list gives an empty result.
TrackedSiteMatchList readList(const QTreeWidget* list)
{
    TrackedSiteMatchList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        rows.push_back({s(item->text(0)), s(item->text(1))});
    }
    return rows;
}

} // namespace

// ---- Binding ----

SiteEditorState TFormEditSite::readState() const
{
    // Takes a snapshot of the whole form. Validation, the enabled states and the custom-option
    // toggles all work on such a snapshot instead of on the widgets, so a field added to
    // writeState must be read here too, or a read, modify and write round trip would reset it to
    // its default.
    SiteEditorState st;
    st.url = s(EditURL->text());
    st.name = s(EditName->text());
    st.group = s(ComboGroup->currentText());
    st.notes = s(MemoNotes->toPlainText());
    st.enabled = CheckIncludeInChecks->isChecked();
    st.errorAlert = CheckNotifyOnError->isChecked();
    st.removedTextOnly = CheckNotifyOnRemovedTextOnly->isChecked();
    st.showRemovedText = CheckShowRemovedText->isChecked();
    const std::pair<QRadioButton*, ScheduleRadio> radios[] = {
        {RadioSharedSchedule, ScheduleRadio::Shared}, {RadioMinutes, ScheduleRadio::Minutes},
        {RadioHourly, ScheduleRadio::Hourly},         {RadioDaily, ScheduleRadio::Daily},
        {RadioWeekly, ScheduleRadio::Weekly},         {RadioMonthly, ScheduleRadio::Monthly}};
    // With no radio checked the loop assigns nothing and st.radio keeps the default that
    // SiteEditorState gives it.
    for (const auto& [radio, value] : radios)
        if (radio->isChecked())
            st.radio = value;
    // This list, customEmailBody and m_storedGroup have no widget that holds them in full, so they
    // come from members. scheduleRow is a row of this list, because writeState fills the combo
    // from it in the same order; -1 means no row is selected.
    st.schedules = m_schedules;
    st.scheduleRow = ComboSchedule->currentIndex();
    st.minutes = s(EditMinutes->text());
    st.hourly = s(EditHourly->text());
    st.dailyTime = s(EditDailyTime->text());
    st.weeklyTime = s(EditWeeklyTime->text());
    st.monthlyTime = s(EditMonthlyTime->text());
    st.weeklyDay = ComboWeeklyDay->currentIndex();
    st.monthlyDay = ComboMonthlyDay->currentIndex();
    st.authUsername = s(EditHTTPAuthUsername->text());
    st.authPassword = s(EditHTTPAuthPassword->text());
    st.ignoreRows = readList(ListIgnore);
    st.mustMatchRows = readList(ListMustMatch);
    st.individualWordcount = s(EditIgnoreIndividualChangesWordcount->text());
    st.entireWordcount = s(EditIgnoreEntireChangesWordcount->text());
    st.followLinks = CheckFollowLinks->isChecked();
    st.linksToFollowRow = ComboLinksToFollow->currentIndex();
    st.followLinksDepth = s(EditFollowLinksDepth->text());
    st.whitelist = s(MemoFollowLinksWhitelist->toPlainText());
    st.blacklist = s(MemoFollowLinksBlacklist->toPlainText());
    st.followLinksChildLabel = s(LabelFollowLinksChild->text());
    st.forcedEncoding = s(ComboForcedEncoding->currentText());
    st.popupsRow = ComboPopUps->currentIndex();
    st.removeJavascriptAll = CheckRemoveJavascriptAll->isChecked();
    st.removeJavascriptByKeyword = CheckRemoveJavascriptByKeyword->isChecked();
    st.dateAdded = s(EditDateAdded->text());
    st.dateLastView = s(EditDateLastView->text());
    st.dateLastCheck = s(EditDateLastCheck->text());
    st.dateLastUpdate = s(EditDateLastUpdate->text());
    st.numberOfViews = s(EditNumberOfViews->text());
    st.numberOfChecks = s(EditNumberOfChecks->text());
    st.numberOfUpdates = s(EditNumberOfUpdates->text());
    st.sendEmail = CheckSendEmail->isChecked();
    st.emailCustomOptions = CheckEmailCustomOptions->isChecked();
    st.emailToAddress = s(EditEmailToAddress->text());
    st.emailToName = s(EditEmailToName->text());
    st.emailFromAddress = s(EditEmailFromAddress->text());
    st.emailFromName = s(EditEmailFromName->text());
    st.emailSubject = s(EditEmailSubject->text());
    st.emailContentType = ComboEmailContentType->currentIndex();
    st.attachOldVersion = CheckEmailAttachOldVersion->isChecked();
    st.attachNewVersion = CheckEmailAttachNewVersion->isChecked();
    st.attachNewVersionWithChanges = CheckEmailAttachNewVersionWithChanges->isChecked();
    st.markReadAfterEmail = CheckEmailMarkSiteAsReadAfterEmailSent->isChecked();
    st.customEmailBody = customEmailBody;
    st.savePage = CheckSavePage->isChecked();
    st.saveCustomOptions = CheckSaveCustomOptions->isChecked();
    st.saveFolder = s(EditSaveInFolder->text());
    st.saveChangesFilename = s(EditSaveChangesFilename->text());
    st.saveErrorsFilename = s(EditSaveErrorsFilename->text());
    st.saveMarkReadAfterSave = CheckSaveMarkSiteAsReadAfterSave->isChecked();
    st.storedGroup = m_storedGroup;
    return st;
}

// Puts a whole state into the widgets. The setters do not emit clicked or activated, the signals
// that wire() listens to on buttons and combos, so filling the form does not count as a change by
// the user.
void TFormEditSite::writeState(const SiteEditorState& st)
{
    EditURL->setText(q(st.url));
    EditName->setText(q(st.name));
    // The text is set directly, so a group that is not among the combo's items is still shown.
    ComboGroup->setEditText(q(st.group));
    MemoNotes->setPlainText(q(st.notes));
    CheckIncludeInChecks->setChecked(st.enabled);
    CheckNotifyOnError->setChecked(st.errorAlert);
    CheckNotifyOnRemovedTextOnly->setChecked(st.removedTextOnly);
    CheckShowRemovedText->setChecked(st.showRemovedText);
    m_schedules = st.schedules;
    // Adding the first item to an empty combo makes it the current one, so the row is set only
    // after filling. A scheduleRow of -1 then clears that selection again.
    ComboSchedule->clear();
    for (const Configuration::ScheduleChoice& choice : m_schedules)
        ComboSchedule->addItem(q(choice.name), choice.id);
    ComboSchedule->setCurrentIndex(st.scheduleRow);
    QRadioButton* radio = nullptr;
    switch (st.radio) {
    case ScheduleRadio::Shared: radio = RadioSharedSchedule; break;
    case ScheduleRadio::Minutes: radio = RadioMinutes; break;
    case ScheduleRadio::Hourly: radio = RadioHourly; break;
    case ScheduleRadio::Daily: radio = RadioDaily; break;
    case ScheduleRadio::Weekly: radio = RadioWeekly; break;
    case ScheduleRadio::Monthly: radio = RadioMonthly; break;
    default: break;
    }
    if (radio) {
        radio->setChecked(true);
    } else {
        // An exclusive button group does not let its checked button be unchecked, so exclusivity
        // is lifted while all the radios are cleared. Otherwise the choice of the previous site
        // would stay visible.
        m_radios->setExclusive(false);
        for (QAbstractButton* b : m_radios->buttons())
            b->setChecked(false);
        m_radios->setExclusive(true);
    }
    EditMinutes->setText(q(st.minutes));
    EditHourly->setText(q(st.hourly));
    EditDailyTime->setText(q(st.dailyTime));
    EditWeeklyTime->setText(q(st.weeklyTime));
    EditMonthlyTime->setText(q(st.monthlyTime));
    ComboWeeklyDay->setCurrentIndex(st.weeklyDay);
    ComboMonthlyDay->setCurrentIndex(st.monthlyDay);
    EditHTTPAuthUsername->setText(q(st.authUsername));
    EditHTTPAuthPassword->setText(q(st.authPassword));
    fillList(ListIgnore, st.ignoreRows);
    fillList(ListMustMatch, st.mustMatchRows);
    EditIgnoreIndividualChangesWordcount->setText(q(st.individualWordcount));
    EditIgnoreEntireChangesWordcount->setText(q(st.entireWordcount));
    CheckFollowLinks->setChecked(st.followLinks);
    ComboLinksToFollow->setCurrentIndex(st.linksToFollowRow);
    EditFollowLinksDepth->setText(q(st.followLinksDepth));
    MemoFollowLinksWhitelist->setPlainText(q(st.whitelist));
    MemoFollowLinksBlacklist->setPlainText(q(st.blacklist));
    LabelFollowLinksChild->setText(q(st.followLinksChildLabel));
    ComboForcedEncoding->setEditText(q(st.forcedEncoding));
    ComboPopUps->setCurrentIndex(st.popupsRow);
    CheckRemoveJavascriptAll->setChecked(st.removeJavascriptAll);
    CheckRemoveJavascriptByKeyword->setChecked(st.removeJavascriptByKeyword);
    EditDateAdded->setText(q(st.dateAdded));
    EditDateLastView->setText(q(st.dateLastView));
    EditDateLastCheck->setText(q(st.dateLastCheck));
    EditDateLastUpdate->setText(q(st.dateLastUpdate));
    EditNumberOfViews->setText(q(st.numberOfViews));
    EditNumberOfChecks->setText(q(st.numberOfChecks));
    EditNumberOfUpdates->setText(q(st.numberOfUpdates));
    CheckSendEmail->setChecked(st.sendEmail);
    CheckEmailCustomOptions->setChecked(st.emailCustomOptions);
    EditEmailToAddress->setText(q(st.emailToAddress));
    EditEmailToName->setText(q(st.emailToName));
    EditEmailFromAddress->setText(q(st.emailFromAddress));
    EditEmailFromName->setText(q(st.emailFromName));
    EditEmailSubject->setText(q(st.emailSubject));
    ComboEmailContentType->setCurrentIndex(st.emailContentType);
    CheckEmailAttachOldVersion->setChecked(st.attachOldVersion);
    CheckEmailAttachNewVersion->setChecked(st.attachNewVersion);
    CheckEmailAttachNewVersionWithChanges->setChecked(st.attachNewVersionWithChanges);
    CheckEmailMarkSiteAsReadAfterEmailSent->setChecked(st.markReadAfterEmail);
    customEmailBody = st.customEmailBody;
    CheckSavePage->setChecked(st.savePage);
    CheckSaveCustomOptions->setChecked(st.saveCustomOptions);
    EditSaveInFolder->setText(q(st.saveFolder));
    EditSaveChangesFilename->setText(q(st.saveChangesFilename));
    EditSaveErrorsFilename->setText(q(st.saveErrorsFilename));
    CheckSaveMarkSiteAsReadAfterSave->setChecked(st.saveMarkReadAfterSave);
    // These come last because each of them reads the form back through readState(). Called
    // earlier, they would judge by the values of the previous state.
    enableFollowLinksControls();
    enableEmailControls();
    enableSaveControls();
}

// ---- Entry points ----

void TFormEditSite::beginRun(TrackedSite* site, bool adding)
{
    // The dialog object is reused, so everything one run leaves behind is reset here, before the
    // form is filled. shown must be false by then, because setChanged() ignores calls until the
    // dialog is on screen.
    addingNewSite = adding;
    cancelled = false;
    accepted = false;
    changed = false;
    shown = false;
    schedulingTabShown = false;
    m_closing = false;
    editedSite = site;
    // An edit sets this again right after beginRun; for a new site it stays empty, so a group from
    // an earlier edit cannot leak into this run.
    m_storedGroup.reset();
    debugLog(DBG_BASIC, adding ? "TFormEditSite::AddNewSite: Setting changed=%s"
                               : "TFormEditSite::EditSite: Setting changed=%s", "false");
}

void TFormEditSite::runModal()
{
    // The page left open by the previous run would otherwise still be in front.
    PageControl->setCurrentWidget(TabSiteInfo);
    // Only OK (or "Save changes?" answered Yes) ends the run with Accepted; a loop ended from
    // outside (the program's end) counts as Cancel.
    if (exec() != QDialog::Accepted)
        cancelled = true;
}

// Copies the form into the site, then aligns its check time against the site list. The lock is
// taken after the form has been written and is held to the end of the function, so the log line is
// covered as well.
void TFormEditSite::formToSite(TrackedSite* site)
{
    siteeditor::formToSite(readState(), site);
    OptionalSitesLock lock(m_locks, __FILE__, __LINE__);
    siteeditor::alignCheckTime(site, m_config.siteList);
    siteeditor::logScheduleAfterWrite(*site);
}

// Builds a complete state first, writes it to the form in one go, runs the dialog and touches the
// site with the form's values only if the run was not cancelled. The true result tells the caller
// that the site has been filled in and stamped.
bool TFormEditSite::AddNewSite(const std::vector<std::string>& groups, const std::string& lastGroup,
                               TrackedSite* site, const std::string& name, const std::string& url)
{
    if (m_ended)
        return false;
    beginRun(site, true);
    SiteEditorState st;
    siteeditor::clearSiteForm(st, m_config.Pref);
    setWindowTitle("Track new site");
    std::string picked;
    // The clipboard is consulted only when the caller gave no address. For example, with an empty
    // url and a usable address on the clipboard, that address becomes st.url and, if name is empty
    // too, also st.name. If clipboardUrl returns nothing, the address stays empty.
    if (url.empty())
        if (const QClipboard* clipboard = QGuiApplication::clipboard())
            picked = siteeditor::clipboardUrl(s(clipboard->text()));
    st.url = picked.empty() ? url : picked;
    st.name = name.empty() ? st.url : name;
    // The items must be in place before writeState sets the group text, because adding the first
    // item to an empty combo would overwrite that text.
    ComboGroup->clear();
    for (const std::string& group : groups)
        ComboGroup->addItem(q(group));
    // Starts at -1, no selection, in case fillScheduleCombo picks no row.
    int selected = -1;
    st.schedules = m_config.fillScheduleCombo(&selected);
    st.scheduleRow = selected;
    siteeditor::showNewSiteSchedule(st, *site);
    st.group = siteeditor::initialGroup(m_config.Pref, lastGroup);
    writeState(st);
    runModal();
    if (cancelled)
        return false;
    formToSite(site);
    // The stamp follows formToSite, so the form's values cannot overwrite what it sets. The time
    // is the moment the dialog was accepted, not the moment it was opened.
    siteeditor::stampNewSite(site, static_cast<int64_t>(std::time(nullptr)));
    return true;
}

// Follows the same path as AddNewSite, but the state is filled from the stored site and the
// earlier version is kept for comparison after the form has been written.
bool TFormEditSite::EditSite(const std::vector<std::string>& groups, const std::string& group, TrackedSite* site)
{
    if (m_ended)
        return false;
    beginRun(site, false);
    setWindowTitle("Edit tracked site");
    SiteEditorState st;
    siteeditor::clearSiteForm(st, m_config.Pref);
    ComboGroup->clear();
    for (const std::string& g : groups)
        ComboGroup->addItem(q(g));
    st.group = group;
    // Must come after beginRun, which clears it. readState() copies it into each snapshot, so
    // validation can see the group the site had at opening even after the user has changed the
    // combo.
    m_storedGroup = group;
    int selected = -1;
    st.schedules = m_config.fillScheduleCombo(&selected);
    st.scheduleRow = selected;
    siteeditor::displaySite(st, *site);
    writeState(st);
    runModal();
    if (cancelled)
        return false;
    debugLog(DBG_BASIC, "TFormEditSite::EditSite: Not cancelled");
    // A full copy is needed because formToSite overwrites the same object; applyEditChanges is
    // then given both the old and the new values.
    const TrackedSite before = *site;
    formToSite(site);
    siteeditor::applyEditChanges(before, site);
    return true;
}

bool TFormEditSite::isEditorVisible() const
{
    return isVisible();
}

// Ends a run from outside, without questions. The flags are set before done(), because that hides
// the dialog and makes exec() return in runModal; EditSite or AddNewSite then sees cancelled and
// leaves without writing the form to the site.
void TFormEditSite::closeEditor()
{
    if (!isVisible())
        return;
    cancelled = true;
    m_closing = true;
    done(QDialog::Rejected);
}

// ---- Ending the dialog ----

bool TFormEditSite::validateSiteForm()
{
    // Validation works on a snapshot and may correct it. The corrections are copied back to the
    // widgets below even when the form is refused, so the user goes on from the corrected text.
    SiteEditorState st = readState();
    siteeditor::Refusal refusal;
    {
        // The inner scope releases the lock before any widget is updated and before the refusal is
        // shown, so the lock is not held while the user reads a message.
        OptionalSitesLock lock(m_locks, __FILE__, __LINE__);
        // A site being added is passed as null; when editing, the check is told which stored site
        // the form belongs to.
        refusal = siteeditor::validateSiteForm(st, m_config, addingNewSite ? nullptr : editedSite);
    }
    // The text is set only when it differs, since setText moves the cursor to the end and clears
    // the undo history.
    if (s(EditURL->text()) != st.url)
        EditURL->setText(q(st.url));
    if (s(ComboGroup->currentText()) != st.group)
        ComboGroup->setEditText(q(st.group));
    // Only switching off is carried back. setChecked does not emit clicked, so the handler's two
    // steps, updating the enabled states and marking the change, are done here by hand.
    if (CheckSendEmail->isChecked() && !st.sendEmail) {
        CheckSendEmail->setChecked(false);
        enableEmailControls();
        setChanged();
    }
    if (refusal.ok)
        return true;
    dialogpages::showRefusal(this, refusal);
    return false;
}

void TFormEditSite::keyPressEvent(QKeyEvent* event)
{
    // Escape ends the dialog only through the key filter of the focused control; on the few
    // controls without it (encoding, pop-ups, custom body) it does nothing.
    if (event->key() == Qt::Key_Escape) {
        // The base class would answer Escape with reject(), past the dialog's own way out through
        // leave(). Accepting the event also stops it from travelling further.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- Showing ----

void TFormEditSite::showEvent(QShowEvent* event)
{
    // Centred on the screen at every opening; back from minimised it is as it was left: its
    // place, its page, its focus.
    const bool opening = OpenDialogs::opensAnew(event);
    if (opening)
        centreDialog(this, nullptr);
    QDialog::showEvent(event);
    if (!opening)
        return;
    keyHandled = false;
    // From here on setChanged() takes effect; everything written to the form before this point was
    // loading, not editing.
    shown = true;
    // The call is queued, so focus and activation are dealt with after the show event has been
    // handled and control is back in the event loop.
    QMetaObject::invokeMethod(this, [this] { ShownHandler(); }, Qt::QueuedConnection);
}

void TFormEditSite::ShownHandler()
{
    // The dialog may have been closed between queueing this call and its arrival.
    if (!isVisible())
        return;
    PageControl->setCurrentWidget(TabSiteInfo);
    // When a new site already has an address, passed in or taken from the clipboard, the next
    // thing to type is the name. It is selected so that typing replaces the suggestion. In the
    // other cases the address comes first.
    if (addingNewSite && !EditURL->text().isEmpty()) {
        EditName->selectAll();
        EditName->setFocus();
    } else {
        EditURL->setFocus();
    }
    raise();
    activateWindow();
}

// On the first visit to the page in a run, selects the radio that matches the stored site. Later
// visits return at once; otherwise going to another page and back would undo a choice the user had
// just made.
void TFormEditSite::TabSchedulingShow()
{
    if (schedulingTabShown)
        return;
    schedulingTabShown = true;
    // A site without an id has no stored schedule to show, so the radio set by writeState stays.
    if (!editedSite || editedSite->id.empty())
        return;
    bool sharedFound = false;
    // An id of 0 means no shared schedule, and an id that is not in the list counts as not found.
    // For example, with default_schedule_id 7 and choices 3 and 7 the shared radio is chosen; with
    // choices 3 and 5 the site's own schedule_type decides.
    for (const Configuration::ScheduleChoice& choice : m_schedules)
        sharedFound = sharedFound || (editedSite->default_schedule_id != 0 && choice.id == editedSite->default_schedule_id);
    QRadioButton* radio = nullptr;
    if (sharedFound) {
        radio = RadioSharedSchedule;
    } else {
        // The order of the array is the meaning of schedule_type: 0 is minutes, 2 is daily, 4 is
        // monthly. A value outside 0 to 4 leaves the radios as they are.
        QRadioButton* byType[] = {RadioMinutes, RadioHourly, RadioDaily, RadioWeekly, RadioMonthly};
        if (editedSite->schedule_type >= 0 && editedSite->schedule_type <= 4)
            radio = byType[editedSite->schedule_type];
    }
    if (radio)
        radio->setChecked(true);
    EnableCustomSchedule(!sharedFound);
}

// Moves the focus to the field that belongs to the checked radio. The argument only goes to the
// log; which field gets the focus depends on the radios, so they must be set before the call.
// Before the dialog is shown nothing happens, as ShownHandler places the first focus.
void TFormEditSite::EnableCustomSchedule(bool enable)
{
    debugLog(DBG_BASIC, "TFormEditSite::EnableCustomSchedule: BEGIN. Enable? %s", enable ? "true" : "false");
    if (!shown)
        return;
    // The weekly and monthly radios lead to their time edits, not to their day lists.
    const std::pair<QRadioButton*, QWidget*> fields[] = {
        {RadioSharedSchedule, ComboSchedule}, {RadioMinutes, EditMinutes},     {RadioHourly, EditHourly},
        {RadioDaily, EditDailyTime},          {RadioWeekly, EditWeeklyTime}, {RadioMonthly, EditMonthlyTime}};
    for (const auto& [radio, field] : fields) {
        if (radio->isChecked()) {
            field->setFocus();
            break;
        }
    }
}

// ---- Enabled states ----

void TFormEditSite::enableEmailControls()
{
    // The states are computed from the widgets as they are now, so a caller must set the check
    // boxes first and call this afterwards. The same holds for the save and follow-links versions
    // below.
    const siteeditor::EnabledStates e = siteeditor::enabledStates(readState(), editedSite);
    GroupEmailOptions->setEnabled(e.emailGroup);
    CheckEmailCustomOptions->setEnabled(e.emailGroup);
    // The widgets, labels included, are looked up by object name. A name that matches nothing is
    // skipped silently, so renaming a widget means changing it here as well.
    for (const char* name : {"LabelEmailToAddress", "EditEmailToAddress", "LabelEmailToName", "EditEmailToName",
                             "LabelEmailFromAddress", "EditEmailFromAddress", "LabelEmailFromName", "EditEmailFromName",
                             "LabelEmailSubject", "EditEmailSubject", "LabelMessageOptions", "LabelEmailContentType",
                             "ComboEmailContentType", "CheckEmailAttachOldVersion", "CheckEmailAttachNewVersion",
                             "CheckEmailAttachNewVersionWithChanges", "CheckEmailMarkSiteAsReadAfterEmailSent"})
        if (QWidget* w = findChild<QWidget*>(name))
            w->setEnabled(e.emailFields);
    // The body button has a flag of its own and need not follow the other mail fields.
    ButtonEmailEditCustomBody->setEnabled(e.emailBody);
}

void TFormEditSite::enableSaveControls()
{
    const siteeditor::EnabledStates e = siteeditor::enabledStates(readState(), editedSite);
    GroupSaveOptions->setEnabled(e.saveGroup);
    CheckSaveCustomOptions->setEnabled(e.saveGroup);
    for (const char* name : {"LabelSaveInFolder", "EditSaveInFolder", "LabelSaveChangesFilename",
                             "EditSaveChangesFilename", "LabelSaveErrorsFilename", "EditSaveErrorsFilename",
                             "CheckSaveMarkSiteAsReadAfterSave", "ButtonSaveSelectFolder"})
        if (QWidget* w = findChild<QWidget*>(name))
            w->setEnabled(e.saveFields);
}

void TFormEditSite::enableFollowLinksControls()
{
    const siteeditor::EnabledStates e = siteeditor::enabledStates(readState(), editedSite);
    CheckFollowLinks->setEnabled(e.followLinksCheck);
    GroupFollowLinks->setEnabled(e.followLinksFields);
    for (const char* name : {"LabelFollowLinksWhich", "ComboLinksToFollow", "LabelFollowLinksDepth",
                             "EditFollowLinksDepth", "LabelFollowLinksWhitelist", "MemoFollowLinksWhitelist",
                             "LabelFollowLinksBlacklist", "MemoFollowLinksBlacklist"})
        if (QWidget* w = findChild<QWidget*>(name))
            w->setEnabled(e.followLinksFields);
}

// ---- Handlers ----

void TFormEditSite::setChanged()
{
    // Calls made while the form is being filled are ignored, so opening a site and closing it
    // again does not count as an edit.
    if (shown)
        changed = true;
}

// setChecked does not emit clicked, so the radio's own handler does not run and the focus stays
// where it is. That matters when the user is typing in a field or choosing a day: the handler
// would move the focus to another control.
void TFormEditSite::checkRadio(QRadioButton* radio)
{
    if (!radio->isChecked())
        radio->setChecked(true);
    setChanged();
}

// Receives each key outcome from the key filter. A key that changes nothing has no effect; one
// that does marks the form as changed and, in a schedule field, also selects that schedule. Typing
// in EditMinutes, for instance, checks RadioMinutes.
void TFormEditSite::onKey(QWidget* source, bool setsChanged)
{
    if (!setsChanged)
        return;
    changed = true;
    debugLog(DBG_BASIC, "TFormEditSite::FormKeyDown (1): Setting changed=%s", "true");
    // ComboSchedule is absent because its activated handler in wire() selects the shared radio.
    const std::pair<QWidget*, QRadioButton*> fields[] = {
        {EditMinutes, RadioMinutes},       {EditHourly, RadioHourly},         {EditDailyTime, RadioDaily},
        {EditWeeklyTime, RadioWeekly},     {ComboWeeklyDay, RadioWeekly},     {EditMonthlyTime, RadioMonthly},
        {ComboMonthlyDay, RadioMonthly}};
    for (const auto& [field, radio] : fields)
        if (source == field)
            checkRadio(radio);
}

void TFormEditSite::CheckEmailCustomOptionsClick()
{
    enableEmailControls();
    setChanged();
    // The toggle works on a snapshot of the whole form, which is then written back whole. The
    // snapshot is taken after the click, so it already holds the new state of the check box.
    // writeState ends by updating the enabled states again, which covers whatever the toggle
    // changed.
    SiteEditorState st = readState();
    siteeditor::emailCustomOptionsToggled(st, m_config.Pref);
    writeState(st);
}

void TFormEditSite::CheckSaveCustomOptionsClick()
{
    enableSaveControls();
    setChanged();
    SiteEditorState st = readState();
    siteeditor::saveCustomOptionsToggled(st, m_config.Pref);
    writeState(st);
}

void TFormEditSite::ButtonEmailEditCustomBodyClick()
{
    try {
        // A memo editor set in m_memoEditor takes precedence; without one the plain text editor is
        // used. The folder picker below is chosen in the same way.
        TextMemoEditor& editor = m_memoEditor ? *m_memoEditor : plainTextMemoEditor();
        QString text = q(customEmailBody);
        editor.editText(this, "Custom email body text", &text);
        // The result is judged by comparing texts, so closing the editor without an actual
        // difference does not mark the form as changed.
        if (s(text) != customEmailBody) {
            customEmailBody = s(text);
            changed = true;
        }
    } catch (const std::exception&) {
        // The dialog stays usable; the body keeps its earlier text.
    }
}

void TFormEditSite::ButtonSaveSelectFolderClick()
{
    FilePicker& picker = m_filePicker ? *m_filePicker : qtFilePicker();
    if (dialogpages::pickFolderInto(picker, this, "Select root folder", EditSaveInFolder))
        setChanged();
}

void TFormEditSite::addMatchRow(QTreeWidget* list)
{
    std::string matchString;
    std::string description;
    // Both strings are filled even when the dialog is cancelled, so only the returned value may
    // decide whether a row is added.
    if (!m_matchEditor.addMatchString(matchString, description))
        return;
    changed = true;
    list->addTopLevelItem(new QTreeWidgetItem(QStringList{q(matchString), q(description)}));
}

void TFormEditSite::deleteMatchRow(QTreeWidget* list)
{
    // There is no current item when the list is empty or nothing has been selected; the button
    // then does nothing.
    QTreeWidgetItem* item = list->currentItem();
    if (!item)
        return;
    // The question contains the user's own description, so it is passed as an argument to "%s".
    // Used as the format itself, a percent sign in it would be read as a placeholder.
    if (!askYesNo("Delete match string", "%s", siteeditor::deleteQuestion(s(item->text(1))).c_str()))
        return;
    changed = true;
    // Deleting a tree item also takes it out of its list, so no separate removal is needed.
    delete item;
}

void TFormEditSite::editMatchRow(QTreeWidget* list)
{
    QTreeWidgetItem* item = list->currentItem();
    if (!item)
        return;
    // The dialog edits copies, so a cancelled edit leaves the row as it was.
    std::string matchString = s(item->text(0));
    std::string description = s(item->text(1));
    if (!m_matchEditor.editMatchString(matchString, description))
        return;
    // Confirming without a difference is not an edit, so changed stays as it was.
    if (q(matchString) == item->text(0) && q(description) == item->text(1))
        return;
    item->setText(0, q(matchString));
    item->setText(1, q(description));
    changed = true;
}

// Connects the widgets to the handlers and installs the key filters. It searches the dialog's
// children, so it must run after all the widgets have been created; a control added later would
// get no key filter.
void TFormEditSite::wire()
{
    // The first callback handles Escape and leaves the dialog in the same way as the buttons, only
    // with a different reason. The second passes on the outcome of the other keys, with the
    // control they were typed in.
    m_keys = new DialogKeyFilter(
        this, [this] { keyHandled = true; leave(static_cast<int>(dialogrules::Way::Escape)); },
        [this](QWidget* source, const dialogrules::KeyOutcome& outcome) {
            keyHandled = outcome.keyHandled;
            onKey(source, outcome.setChanged);
        });
    const QWidget* quiet[] = {ComboForcedEncoding, ComboPopUps, ButtonEmailEditCustomBody};
    for (QWidget* w : findChildren<QWidget*>()) {
        // Only the controls themselves: a key that a control leaves unhandled travels up through
        // its containers, and a filter there would act on it a second time.
        if (!dialogpages::isKeyControl(w) || w->focusPolicy() == Qt::NoFocus)
            continue;
        bool excluded = false;
        // The children are excluded too, since an editable combo box takes its typing in an inner
        // line edit that is a widget of its own.
        for (const QWidget* ex : quiet)
            excluded = excluded || w == ex || ex->isAncestorOf(w);
        if (!excluded)
            m_keys->watch(w);
    }
    auto* digits = new DigitsOnlyFilter(this);
    // Qt calls the filter installed last first, so this one sees a key before any filter put on
    // these edits earlier, and a dropped character does not reach those.
    EditIgnoreIndividualChangesWordcount->installEventFilter(digits);
    EditIgnoreEntireChangesWordcount->installEventFilter(digits);

    using dialogrules::Way;
    connect(ButtonOK, &QPushButton::clicked, this, [this] { leave(static_cast<int>(Way::Ok)); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { leave(static_cast<int>(Way::Cancel)); });
    connect(ButtonHelp, &QPushButton::clicked, this, [this] { emit helpRequested(13000); });
    for (QPushButton* b : {ButtonHelpRegExp, ButtonHelpRegExp2})
        connect(b, &QPushButton::clicked, this, [this] { emit helpRequested(12000); });
    connect(ButtonIgnoreAdd, &QPushButton::clicked, this, [this] { addMatchRow(ListIgnore); });
    connect(ButtonMustMatchAdd, &QPushButton::clicked, this, [this] { addMatchRow(ListMustMatch); });
    connect(ButtonIgnoreDelete, &QPushButton::clicked, this, [this] { deleteMatchRow(ListIgnore); });
    connect(ButtonMustAddDelete, &QPushButton::clicked, this, [this] { deleteMatchRow(ListMustMatch); });
    connect(ListIgnore, &QTreeWidget::itemDoubleClicked, this, [this] { editMatchRow(ListIgnore); });
    connect(ListMustMatch, &QTreeWidget::itemDoubleClicked, this, [this] { editMatchRow(ListMustMatch); });
    connect(ComboGroup, &QComboBox::activated, this, [this] { setChanged(); });
    // clicked comes only from the user, not from setChecked, so choosing a radio in code does not
    // end up here. The focus then goes to the list of shared schedules.
    connect(RadioSharedSchedule, &QRadioButton::clicked, this, [this] {
        if (shown) {
            EnableCustomSchedule(false);
            changed = true;
        }
    });
    // One handler serves all five radios: by the time clicked arrives the new radio is already
    // checked, and EnableCustomSchedule finds it by looking for the checked one.
    for (QRadioButton* r : {RadioMinutes, RadioHourly, RadioDaily, RadioWeekly, RadioMonthly})
        connect(r, &QRadioButton::clicked, this, [this] {
            if (shown) {
                EnableCustomSchedule(true);
                changed = true;
            }
        });
    connect(ComboSchedule, &QComboBox::activated, this, [this] {
        if (!shown)
            return;
        checkRadio(RadioSharedSchedule);
        // checkRadio does not trigger the radio's handler, so the focus is put on the list here.
        ComboSchedule->setFocus();
    });
    connect(ComboWeeklyDay, &QComboBox::activated, this, [this] { if (shown) checkRadio(RadioWeekly); });
    connect(ComboMonthlyDay, &QComboBox::activated, this, [this] { if (shown) checkRadio(RadioMonthly); });
    // This signal also comes when code changes the page, as runModal does, but only arriving at
    // the scheduling page has an effect.
    connect(PageControl, &QTabWidget::currentChanged, this, [this] {
        if (PageControl->currentWidget() == TabScheduling)
            TabSchedulingShow();
    });
    // The check box already has its new state when clicked arrives, so the enabled states computed
    // here reflect the click.
    connect(CheckSendEmail, &QCheckBox::clicked, this, [this] { enableEmailControls(); setChanged(); });
    connect(CheckEmailCustomOptions, &QCheckBox::clicked, this, [this] { CheckEmailCustomOptionsClick(); });
    connect(ComboEmailContentType, &QComboBox::activated, this, [this] { setChanged(); enableEmailControls(); });
    connect(ButtonEmailEditCustomBody, &QPushButton::clicked, this, [this] { ButtonEmailEditCustomBodyClick(); });
    connect(CheckSavePage, &QCheckBox::clicked, this, [this] { enableSaveControls(); setChanged(); });
    connect(CheckSaveCustomOptions, &QCheckBox::clicked, this, [this] { CheckSaveCustomOptionsClick(); });
    connect(ButtonSaveSelectFolder, &QPushButton::clicked, this, [this] { ButtonSaveSelectFolderClick(); });
    connect(CheckFollowLinks, &QCheckBox::clicked, this, [this] { enableFollowLinksControls(); setChanged(); });
    // No other control's enabled state is updated for these boxes, so marking the change is all
    // their handler does.
    for (QCheckBox* c : {CheckNotifyOnError, CheckIncludeInChecks, CheckShowRemovedText, CheckNotifyOnRemovedTextOnly,
                         CheckEmailAttachOldVersion, CheckEmailAttachNewVersion, CheckEmailAttachNewVersionWithChanges,
                         CheckEmailMarkSiteAsReadAfterEmailSent, CheckSaveMarkSiteAsReadAfterSave})
        connect(c, &QCheckBox::clicked, this, [this] { setChanged(); });
}
