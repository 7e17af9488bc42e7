// The Setup dialog: binding, the edit flow and the handlers.

#include <ctime>
#include <memory>
#include <optional>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTreeWidget>

#include "app/messages/MainWindowLocks.h"
#include "app/control/ScheduleEditorState.h"
#include "app/forms/DialogKeyFilter.h"
#include "app/forms/DialogPages.h"
#include "app/forms/FilePicker.h"
#include "app/forms/FormPreferencesSrc.h"
#include "app/forms/FormSchedulesSrc.h"
#include "app/forms/OpenDialogs.h"
#include "app/forms/PositionOnActiveMonitor.h"
#include "app/forms/SoundPlayer.h"
#include "app/mail/TestMail.h"
#include "app/store/Configuration.h"
#include "app/store/HomeSite.h"
#include "app/store/Schedule.h"
#include "app/util/MessageBoxes.h"
#include "app/util/TextUtils.h"
#include "app/util/UrlUtils.h"

using namespace prefsdialog;

using dialogpages::q;
using dialogpages::s;

// ---- Binding ----

PreferencesFormState TFormPreferences::readForm() const
{
    // Starts from the state shown last, not from an empty one, because some members have no widget
    // to be read from. The schedule list is one: defaultScheduleRow below is an index into it, so
    // the row and the list have to travel together.
    PreferencesFormState st = m_shown;
    st.autostart = CheckAutostart->isChecked();
    st.notifyPopup = CheckNotifyPopup->isChecked();
    st.notifyAnimate = CheckNotifyAnimate->isChecked();
    st.notifySound = CheckNotifySound->isChecked();
    st.customSound = s(EditCustomSound->text());
    st.autoScroll = CheckAutoScroll->isChecked();
    // Number fields are carried as the text that was typed, even if it is no number. Nothing is
    // refused here; validate() judges the state this method returns.
    st.markAsReadDelay = s(EditMarkAsReadDelay->text());
    st.dropTarget = CheckDropTarget->isChecked();
    st.minimizeOnClose = CheckMinimizeOnClose->isChecked();
    st.minimizeToTray = CheckMinimizeToTray->isChecked();
    st.showSplashScreen = CheckShowSplashScreen->isChecked();
    st.downloadNewSitesImmediately = CheckDownloadNewSitesImmediately->isChecked();
    // The combo boxes give row numbers, and Qt reports -1 when no row is chosen, so whoever uses
    // the state has to expect that value.
    st.defaultScheduleRow = ComboDefaultSchedule->currentIndex();
    st.runScheduledChecksOnlyMinimized = CheckRunScheduledChecks->isChecked();
    st.catchUpMissed = CheckCatchUpMissed->isChecked();
    st.schedulingDelay = s(EditSchedulingDelay->text());
    st.readTimeout = s(EditReadTimeout->text());
    st.totalTimeout = s(EditTotalTimeout->text());
    st.maxDownloads = s(EditMaxDownloads->text());
    st.onlineCheck = CheckOnlineCheck->isChecked();
    st.proxyUsername = s(EditProxyUsername->text());
    st.proxyPassword = s(EditProxyPassword->text());
    st.customProxyHost = s(EditCustomProxyHost->text());
    st.customProxyPort = s(EditCustomProxyPort->text());
    st.smtpServer = s(EditSMTPServer->text());
    st.smtpPort = s(EditSMTPPort->text());
    st.smtpTimeout = s(EditSMTPTimeout->text());
    st.smtpEhlo = CheckSMTPEHLO->isChecked();
    st.smtpSsl = CheckSMTPSSL->isChecked();
    st.smtpAuthentication = CheckSMTPAuthentication->isChecked();
    st.smtpSpa = CheckSMTPSPA->isChecked();
    st.smtpUsername = s(EditSMTPUsername->text());
    st.smtpPassword = s(EditSMTPPassword->text());
    st.popBeforeSmtp = CheckPOPBeforeSMTP->isChecked();
    st.pop3Server = s(EditPOP3Server->text());
    st.pop3Port = s(EditPOP3Port->text());
    st.pop3Timeout = s(EditPOP3Timeout->text());
    st.pop3Ssl = CheckPOP3SSL->isChecked();
    st.pop3Spa = CheckPOP3SPA->isChecked();
    st.pop3Username = s(EditPOP3Username->text());
    st.pop3Password = s(EditPOP3Password->text());
    st.maxEmailsInQueue = s(EditMaxEmailsInQueue->text());
    st.maxEmailsPerHour = s(EditMaxEmailsPerHour->text());
    st.maxEmailsBeforeLoggingOff = s(EditMaxEmailsBeforeLoggingOff->text());
    st.smtpReconnectDelay = s(EditSMTPReconnectDelay->text());
    st.maxSessionTime = s(EditMaxSessionTimeBeforeLoggingOff->text());
    st.delayBeforeRetrying = s(EditDelayBeforeRetryingAfterError->text());
    st.maxSendErrors = s(EditMaxNumberOfEmailSendErrors->text());
    st.sendDelayAfterStartup = s(EditEmailSendDelayAfterStartup->text());
    st.markReadAfterEmailSent = CheckMarkSiteAsReadAfterEmailSent->isChecked();
    st.columns = readColumns();
    st.userAgent = s(EditUserAgent->text());
    st.referrer = s(EditReferrer->text());
    st.followLinksPageTypes = s(EditFollowLinksPageTypes->text());
    // The text is taken and not the row, because this combo box is editable and may hold a group
    // name that is not in its list.
    st.defaultGroup = s(ComboDefaultGroup->currentText());
    st.defaultLastGroup = CheckDefaultLastGroup->isChecked();
    st.defaultNotifyOnError = CheckDefaultNotifyOnError->isChecked();
    st.defaultNotifyOnRemovedTextOnly = CheckDefaultNotifyOnRemovedTextOnly->isChecked();
    st.defaultShowRemovedText = CheckDefaultShowRemovedText->isChecked();
    st.defaultEnabled = CheckDefaultEnabled->isChecked();
    st.sendEmail = CheckSendEmail->isChecked();
    st.savePage = CheckSavePage->isChecked();
    st.popupsRow = ComboPopUps->currentIndex();
    st.removeJavascriptAll = CheckRemoveJavascriptAll->isChecked();
    st.removeJavascriptByKeyword = CheckRemoveJavascriptByKeyword->isChecked();
    st.emailToAddress = s(EditEmailToAddress->text());
    st.emailToName = s(EditEmailToName->text());
    st.emailFromAddress = s(EditEmailFromAddress->text());
    st.emailFromName = s(EditEmailFromName->text());
    st.emailSubject = s(EditEmailSubject->text());
    st.emailContentTypeRow = ComboEmailContentType->currentIndex();
    st.attachOldVersion = CheckEmailAttachOldVersion->isChecked();
    st.attachNewVersion = CheckEmailAttachNewVersion->isChecked();
    st.attachNewVersionWithChanges = CheckEmailAttachNewVersionWithChanges->isChecked();
    st.customBody = s(MemoEmailCustomBody->toPlainText());
    st.saveFolder = s(EditSaveInFolder->text());
    st.saveChangesFilename = s(EditSaveChangesFilename->text());
    st.saveErrorsFilename = s(EditSaveErrorsFilename->text());
    st.saveMarkReadAfterSave = CheckSaveMarkSiteAsReadAfterSave->isChecked();
    st.scriptKeywords = s(MemoIgnoreJavascriptKeywords->toPlainText());
    st.ignoreScriptErrors = CheckIgnoreJavascriptErrors->isChecked();
    st.blogCssRow = ComboBlogCSSID->currentIndex();
    st.blogCss = s(MemoBlogCSS->toPlainText());
    return st;
}

// The counterpart of readForm: a field added to one has to be added to the other, or its edits are
// lost or never shown. Filling the widgets emits textChanged and currentIndexChanged, and the
// slots made in wire() then set `changed`; showEvent clears the mark afterwards, so this has to
// run before the dialog is shown. The schedule widgets are not filled here but by showSchedules.
void TFormPreferences::showForm(const PreferencesFormState& st)
{
    m_shown = st;
    CheckAutostart->setChecked(st.autostart);
    CheckNotifyPopup->setChecked(st.notifyPopup);
    CheckNotifyAnimate->setChecked(st.notifyAnimate);
    CheckNotifySound->setChecked(st.notifySound);
    EditCustomSound->setText(q(st.customSound));
    EditCustomSound->setEnabled(true);
    ButtonSelectCustomSound->setEnabled(true);
    // Test depends on a file name being there; the slot on EditCustomSound's textChanged keeps to
    // the same rule while the user types.
    ButtonTestCustomSound->setEnabled(!st.customSound.empty());
    CheckAutoScroll->setChecked(st.autoScroll);
    EditMarkAsReadDelay->setText(q(st.markAsReadDelay));
    CheckDropTarget->setChecked(st.dropTarget);
    CheckMinimizeOnClose->setChecked(st.minimizeOnClose);
    CheckMinimizeToTray->setChecked(st.minimizeToTray);
    CheckShowSplashScreen->setChecked(st.showSplashScreen);
    CheckDownloadNewSitesImmediately->setChecked(st.downloadNewSitesImmediately);
    CheckRunScheduledChecks->setChecked(st.runScheduledChecksOnlyMinimized);
    CheckCatchUpMissed->setChecked(st.catchUpMissed);
    EditSchedulingDelay->setText(q(st.schedulingDelay));
    EditReadTimeout->setText(q(st.readTimeout));
    EditTotalTimeout->setText(q(st.totalTimeout));
    EditMaxDownloads->setText(q(st.maxDownloads));
    CheckOnlineCheck->setChecked(st.onlineCheck);
    EditProxyUsername->setText(q(st.proxyUsername));
    EditProxyPassword->setText(q(st.proxyPassword));
    EditCustomProxyHost->setText(q(st.customProxyHost));
    EditCustomProxyPort->setText(q(st.customProxyPort));
    EditSMTPServer->setText(q(st.smtpServer));
    EditSMTPPort->setText(q(st.smtpPort));
    EditSMTPTimeout->setText(q(st.smtpTimeout));
    CheckSMTPEHLO->setChecked(st.smtpEhlo);
    CheckSMTPSSL->setChecked(st.smtpSsl);
    CheckSMTPAuthentication->setChecked(st.smtpAuthentication);
    CheckSMTPSPA->setChecked(st.smtpSpa);
    EditSMTPUsername->setText(q(st.smtpUsername));
    EditSMTPPassword->setText(q(st.smtpPassword));
    CheckPOPBeforeSMTP->setChecked(st.popBeforeSmtp);
    EditPOP3Server->setText(q(st.pop3Server));
    EditPOP3Port->setText(q(st.pop3Port));
    EditPOP3Timeout->setText(q(st.pop3Timeout));
    CheckPOP3SSL->setChecked(st.pop3Ssl);
    CheckPOP3SPA->setChecked(st.pop3Spa);
    EditPOP3Username->setText(q(st.pop3Username));
    EditPOP3Password->setText(q(st.pop3Password));
    EditMaxEmailsInQueue->setText(q(st.maxEmailsInQueue));
    EditMaxEmailsPerHour->setText(q(st.maxEmailsPerHour));
    EditMaxEmailsBeforeLoggingOff->setText(q(st.maxEmailsBeforeLoggingOff));
    EditSMTPReconnectDelay->setText(q(st.smtpReconnectDelay));
    EditMaxSessionTimeBeforeLoggingOff->setText(q(st.maxSessionTime));
    EditDelayBeforeRetryingAfterError->setText(q(st.delayBeforeRetrying));
    EditMaxNumberOfEmailSendErrors->setText(q(st.maxSendErrors));
    EditEmailSendDelayAfterStartup->setText(q(st.sendDelayAfterStartup));
    CheckMarkSiteAsReadAfterEmailSent->setChecked(st.markReadAfterEmailSent);
    showColumns(st.columns);
    EditUserAgent->setText(q(st.userAgent));
    EditReferrer->setText(q(st.referrer));
    EditFollowLinksPageTypes->setText(q(st.followLinksPageTypes));
    ComboDefaultGroup->setEditText(q(st.defaultGroup));
    CheckDefaultLastGroup->setChecked(st.defaultLastGroup);
    CheckDefaultNotifyOnError->setChecked(st.defaultNotifyOnError);
    CheckDefaultNotifyOnRemovedTextOnly->setChecked(st.defaultNotifyOnRemovedTextOnly);
    CheckDefaultShowRemovedText->setChecked(st.defaultShowRemovedText);
    CheckDefaultEnabled->setChecked(st.defaultEnabled);
    CheckSendEmail->setChecked(st.sendEmail);
    CheckSavePage->setChecked(st.savePage);
    ComboPopUps->setCurrentIndex(st.popupsRow);
    CheckRemoveJavascriptAll->setChecked(st.removeJavascriptAll);
    CheckRemoveJavascriptByKeyword->setChecked(st.removeJavascriptByKeyword);
    EditEmailToAddress->setText(q(st.emailToAddress));
    EditEmailToName->setText(q(st.emailToName));
    EditEmailFromAddress->setText(q(st.emailFromAddress));
    EditEmailFromName->setText(q(st.emailFromName));
    EditEmailSubject->setText(q(st.emailSubject));
    ComboEmailContentType->setCurrentIndex(st.emailContentTypeRow);
    CheckEmailAttachOldVersion->setChecked(st.attachOldVersion);
    CheckEmailAttachNewVersion->setChecked(st.attachNewVersion);
    CheckEmailAttachNewVersionWithChanges->setChecked(st.attachNewVersionWithChanges);
    MemoEmailCustomBody->setPlainText(q(st.customBody));
    EditSaveInFolder->setText(q(st.saveFolder));
    EditSaveChangesFilename->setText(q(st.saveChangesFilename));
    EditSaveErrorsFilename->setText(q(st.saveErrorsFilename));
    CheckSaveMarkSiteAsReadAfterSave->setChecked(st.saveMarkReadAfterSave);
    MemoIgnoreJavascriptKeywords->setPlainText(q(st.scriptKeywords));
    CheckIgnoreJavascriptErrors->setChecked(st.ignoreScriptErrors);
    ComboBlogCSSID->setCurrentIndex(st.blogCssRow);
    MemoBlogCSS->setPlainText(q(st.blogCss));
    // setChecked emits no clicked and setCurrentIndex no activated, so the slots that normally
    // call this stay silent while the form is filled. It has to come last, since it reads the
    // whole form back to work out what is enabled.
    updateEmailControls();
}

// Rebuilds both lists from scratch, in the order of the rows. The pairs hold pointers, so one loop
// serves both widgets without copying the rows. The signals are blocked so that clearing and
// refilling does not look like a selection made by the user.
void TFormPreferences::showColumns(const ColumnLists& lists)
{
    for (auto [widget, rows] : {std::pair{ListAvailable, &lists.available}, std::pair{ListInUse, &lists.inUse}}) {
        const QSignalBlocker block(widget);
        widget->clear();
        for (const ColumnRow& row : *rows) {
            auto* item = new QListWidgetItem(q(row.caption), widget);
            // The selection belongs to the list widget, so the item must already be in it, as the
            // constructor call above ensures; on an item without a list this would do nothing.
            item->setSelected(row.selected);
        }
    }
}

// Returns the rows of both lists from top to bottom with their selection, which is what
// columnsChanged needs to move rows and show them again. The caption is the only thing that
// identifies a column here.
ColumnLists TFormPreferences::readColumns() const
{
    ColumnLists lists;
    for (auto [widget, rows] : {std::pair{ListAvailable, &lists.available}, std::pair{ListInUse, &lists.inUse}})
        for (int i = 0; i < widget->count(); ++i)
            rows->push_back({s(widget->item(i)->text()), widget->item(i)->isSelected()});
    return lists;
}

// Fills the default-schedule combo box and the schedule list from the same vector, in the same
// order, so combo row 2 is st.schedules[2]. m_shown is updated along with them; otherwise readForm
// would pair the new row with the old list.
void TFormPreferences::showSchedules(const PreferencesFormState& st)
{
    m_shown.schedules = st.schedules;
    m_shown.defaultScheduleRow = st.defaultScheduleRow;
    {
        // Clearing and refilling moves the current index, for example from 2 to -1, then to 0 with
        // the first item added, and each move would set `changed` through currentIndexChanged.
        const QSignalBlocker block(ComboDefaultSchedule);
        ComboDefaultSchedule->clear();
        for (const auto& choice : st.schedules)
            ComboDefaultSchedule->addItem(q(choice.name), choice.id);
        ComboDefaultSchedule->setCurrentIndex(st.defaultScheduleRow);
    }
    ListSchedules->clear();
    for (const auto& choice : st.schedules) {
        auto* item = new QTreeWidgetItem(ListSchedules, QStringList{q(choice.name)});
        // The edit and delete handlers find the schedule by this id, never by its row or name, so
        // the list may be rebuilt or hold equal names.
        item->setData(0, Qt::UserRole, choice.id);
    }
}

// Reads the schedules again from the configuration. With keepChoice the default the user has
// picked in the open dialog survives, although its row may have shifted; without it the stored
// default_schedule_id decides, as at an opening.
void TFormPreferences::refreshScheduleList(bool keepChoice)
{
    PreferencesFormState st;
    // The old list goes in together with the row now chosen, because a row number means nothing
    // without the list it counts in. The row comes from the widget, since m_shown does not follow
    // the user's choice.
    st.schedules = m_shown.schedules;
    st.defaultScheduleRow = ComboDefaultSchedule->currentIndex();
    {
        // The lock covers only the reading of the shared schedules; it is released at the end of
        // this block, before the widgets are refilled.
        SchedulesLockGuard schedules(m_locks);
        if (keepChoice)
            refillSchedulesKeepingChoice(st, *m_cfg, m_cfg->Pref.default_schedule_id);
        else
            fillSchedules(st, *m_cfg, m_cfg->Pref.default_schedule_id);
    }
    showSchedules(st);
}

// ---- Edit flow ----

bool TFormPreferences::editPreferences(Configuration& cfg, Preferences* replaced)
{
    // Once the program is ending no new run is started, and the caller sees the same answer as for
    // Cancel.
    if (m_ended)
        return false;
    // The handlers and showEvent work on this configuration, so it has to be set before exec shows
    // the dialog. The flags below are reset because one dialog object serves many runs: an
    // `accepted` left from the last run must not count for this one.
    m_cfg = &cfg;
    cancelled = false;
    accepted = false;
    m_closing = false;
    try {
        PreferencesFormState st;
        // The two rows start as they are shown now, so if preferencesToForm leaves one of them
        // alone, showForm keeps that choice instead of resetting it.
        st.popupsRow = ComboPopUps->currentIndex();
        st.blogCssRow = ComboBlogCSSID->currentIndex();
        preferencesToForm(st, cfg.Pref);
        showForm(st);
        // Only OK (or "Save changes?" answered Yes) ends the run with Accepted; a loop ended from
        // outside (the program's end) counts as Cancel.
        if (exec() != QDialog::Accepted || !accepted) {
            cancelled = true;
            return false;
        }
        // The dialog's values go into a copy of the live record; the live one and its snapshot
        // change in one step, on this thread.
        Preferences result = cfg.Pref;
        // The copy is made after exec has returned, so it includes what the handlers changed in
        // the live record meanwhile, such as a default schedule moved by a deletion. Whatever the
        // form does not cover keeps its live value.
        formToPreferences(readForm(), result);
        result.follow_links_page_types = normalisedPageTypes(result.follow_links_page_types);
        // Has to come before the assignment below, as the caller gets the preferences that were in
        // force until now.
        if (replaced)
            *replaced = cfg.Pref;
        cfg.Pref = result;
        cfg.publishPreferences();
        cfg.disableScriptErrors();
        return true;
    } catch (...) {
        // An exception while the form is filled or read ends the run like Cancel, so the caller
        // has just two outcomes to deal with.
        cancelled = true;
        return false;
    }
}

// Both pointers are only kept, not owned, and have to stay valid as long as a test mail can be
// sent. Either may be null: ButtonSendTestEmailClick then shows a warning instead of queueing.
void TFormPreferences::setMailQueue(MailQueue* queue, platform::MessageTarget* mainWindow)
{
    m_queue = queue;
    m_mainWindow = mainWindow;
}

// Runs inside exec, after editPreferences has set m_cfg and filled the form. Opening the dialog in
// another way would leave m_cfg unset for the schedule and group lists read here.
void TFormPreferences::showEvent(QShowEvent* event)
{
    // Centred on the main window, on its first page with nothing changed, at every opening; back
    // from minimised it is as it was left (its page, its typing, its "changed" mark).
    const bool opening = OpenDialogs::opensAnew(event);
    if (opening)
        centreDialog(this, parentWidget());
    QDialog::showEvent(event);
    if (!opening)
        return;
    keyHandled = false;
    refreshScheduleList(false);
    // Drops the marks that showForm set while it filled the memos, fields and combo boxes. Any
    // step added to an opening that changes such a widget belongs before this line or needs its
    // signals blocked.
    changed = false;
    PageControl->setCurrentWidget(findChild<QWidget*>(QStringLiteral("TabGeneral")));
    CheckAutostart->setFocus();
    // Clearing an editable combo box also empties its text, and the first item added becomes the
    // current one. The text that showForm put there is therefore saved here and set again after
    // the refill.
    const QString text = ComboDefaultGroup->currentText();
    {
        const QSignalBlocker block(ComboDefaultGroup);
        ComboDefaultGroup->clear();
        // Each name is taken by value, so the stripping works on a copy and the configuration's
        // own group list stays as it is.
        for (std::string group : m_cfg->groupList) {
            stripTrailingBackslash(group);
            ComboDefaultGroup->addItem(q(group));
        }
        ComboDefaultGroup->setEditText(text);
    }
    // Called directly because currentChanged is not emitted when the first page was already the
    // current one.
    updateTestMailButton();
}

// Checks the values as they stand in the widgets and shows the user the refusal, if there is one.
// Nothing is stored, so it can be called at any time while the dialog is open.
bool TFormPreferences::validate()
{
    const siteeditor::Refusal refusal = validatePreferences(readForm());
    if (refusal.ok)
        return true;
    dialogpages::showRefusal(this, refusal);
    return false;
}

// QDialog's own handling of Escape would call reject() and close the dialog at once, past leave(),
// which the OK and Cancel buttons also go through. Every other key keeps its normal treatment.
void TFormPreferences::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        leave(static_cast<int>(dialogrules::Way::Escape));
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- Handlers ----

void TFormPreferences::wire()
{
    // The widgets must all exist before this method runs: findChildren sees only those created so
    // far, and one added later would get neither the key filter nor the `changed` mark.
    m_keys = new DialogKeyFilter(
        this, [this] { keyHandled = true; leave(static_cast<int>(dialogrules::Way::Escape)); },
        [this](QWidget*, const dialogrules::KeyOutcome& outcome) {
            keyHandled = outcome.keyHandled;
            // The mark is only ever raised here. Assigning the outcome's value directly would let
            // a harmless key wipe out an earlier change.
            if (outcome.setChanged)
                changed = true;
        });
    for (QWidget* w : findChildren<QWidget*>()) {
        // Widgets that sit inside a line edit, such as a button Qt places in the field, are left
        // out; the field itself is watched.
        if (dialogpages::isKeyControl(w) && w->focusPolicy() != Qt::NoFocus && !qobject_cast<QLineEdit*>(w->parentWidget()))
            m_keys->watch(w);
    }

    const auto setChanged = [this] { changed = true; };
    for (QCheckBox* c : findChildren<QCheckBox*>())
        if (c != CheckDefaultLastGroup && c != CheckSMTPAuthentication && c != CheckPOPBeforeSMTP)
            connect(c, &QCheckBox::clicked, this, setChanged);
    // textChanged also reports text set by code, unlike textEdited below, so these fields are
    // marked by showForm too, until showEvent clears the mark.
    for (QLineEdit* e : {EditMarkAsReadDelay, EditSchedulingDelay, EditReadTimeout, EditTotalTimeout, EditMaxDownloads,
                         EditProxyUsername, EditProxyPassword, EditCustomProxyHost, EditCustomProxyPort, EditUserAgent,
                         EditReferrer, EditFollowLinksPageTypes})
        connect(e, &QLineEdit::textChanged, this, setChanged);
    // Any edit of any field is a change, however it was made: a middle-button paste or a drop
    // puts text in without a key press. textEdited is not sent for the form's own setText.
    for (QLineEdit* e : findChildren<QLineEdit*>())
        connect(e, &QLineEdit::textEdited, this, setChanged);
    // QPlainTextEdit has no signal for user edits alone, so text set by code marks a change as
    // well.
    for (QPlainTextEdit* m : findChildren<QPlainTextEdit*>())
        connect(m, &QPlainTextEdit::textChanged, this, setChanged);
    connect(ComboDefaultSchedule, &QComboBox::currentIndexChanged, this, setChanged);
    connect(ComboBlogCSSID, &QComboBox::currentIndexChanged, this, setChanged);

    connect(CheckNotifySound, &QCheckBox::clicked, this, [this] {
        const bool on = CheckNotifySound->isEnabled();
        EditCustomSound->setEnabled(on);
        ButtonSelectCustomSound->setEnabled(on);
        ButtonTestCustomSound->setEnabled(on);
    });
    // textChanged is needed here, because ButtonSelectCustomSoundClick sets the name with setText,
    // for which textEdited is not sent.
    connect(EditCustomSound, &QLineEdit::textChanged, this, [this] {
        changed = true;
        ButtonTestCustomSound->setEnabled(!EditCustomSound->text().isEmpty());
    });
    connect(ButtonSelectCustomSound, &QPushButton::clicked, this, [this] { ButtonSelectCustomSoundClick(); });
    connect(ButtonTestCustomSound, &QPushButton::clicked, this, [this] { ButtonTestCustomSoundClick(); });

    // These boxes decide which groups of mail controls can be used, so each click works the
    // enabled states out anew. clicked comes only from the user, hence showForm's own call.
    connect(CheckSMTPEHLO, &QCheckBox::clicked, this, [this] { updateEmailControls(); });
    connect(CheckSMTPAuthentication, &QCheckBox::clicked, this, [this] { updateEmailControls(); });
    connect(CheckPOPBeforeSMTP, &QCheckBox::clicked, this, [this] { updateEmailControls(); });
    // activated is sent for the user's choices only, even when the same row is picked again;
    // filling the form does not come through here.
    connect(ComboEmailContentType, &QComboBox::activated, this, [this] {
        changed = true;
        updateEmailControls();
    });

    connect(PageControl, &QTabWidget::currentChanged, this, [this] {
        updateTestMailButton();
        // showForm fills the column lists without touching their buttons, so the buttons are
        // brought into line when the page with the lists comes up.
        if (PageControl->currentWidget() == findChild<QWidget*>(QStringLiteral("TabLayout")))
            updateColumnButtons();
    });
    connect(PageControlSiteDefaults, &QTabWidget::currentChanged, this, [this] { updateTestMailButton(); });

    // A click in one list drops the selection in the other, so that the buttons refer to one list
    // at a time. The other list must be cleared first, as updateColumnButtons reads the selection
    // of both.
    connect(ListAvailable, &QListWidget::itemClicked, this, [this] {
        const QSignalBlocker block(ListInUse);
        ListInUse->clearSelection();
        updateColumnButtons();
    });
    connect(ListInUse, &QListWidget::itemClicked, this, [this] {
        const QSignalBlocker block(ListAvailable);
        ListAvailable->clearSelection();
        updateColumnButtons();
    });
    connect(ButtonAdd, &QPushButton::clicked, this, [this] { columnsChanged(addColumns, true); });
    connect(ButtonRemove, &QPushButton::clicked, this, [this] { columnsChanged(removeColumns, true); });
    connect(ButtonUp, &QPushButton::clicked, this, [this] { columnsChanged(moveColumnsUp, false); });
    connect(ButtonDown, &QPushButton::clicked, this, [this] { columnsChanged(moveColumnsDown, false); });

    connect(ButtonScheduleAdd, &QPushButton::clicked, this, [this] { ButtonScheduleAddClick(); });
    connect(ButtonScheduleEdit, &QPushButton::clicked, this, [this] { ButtonScheduleEditClick(); });
    connect(ListSchedules, &QTreeWidget::itemDoubleClicked, this, [this] { ButtonScheduleEditClick(); });
    connect(ButtonScheduleDelete, &QPushButton::clicked, this, [this] { ButtonScheduleDeleteClick(); });

    connect(ButtonClearScriptKeywords, &QPushButton::clicked, this, [this] {
        MemoIgnoreJavascriptKeywords->clear();
        changed = true;
    });
    connect(ButtonRestoreDefaultScriptKeywords, &QPushButton::clicked, this, [this] {
        MemoIgnoreJavascriptKeywords->setPlainText(q(Configuration::getDefaultJavascriptKeywords()));
        changed = true;
    });
    connect(ButtonRestoreDefaultBlogCSS, &QPushButton::clicked, this, [this] { ButtonRestoreDefaultBlogCSSClick(); });
    connect(ButtonSaveSelectFolder, &QPushButton::clicked, this, [this] { ButtonSaveSelectFolderClick(); });
    connect(ButtonSendTestEmail, &QPushButton::clicked, this, [this] { ButtonSendTestEmailClick(); });
    connect(ButtonHelp, &QPushButton::clicked, this, [this] { emit helpRequested(10000); });
    connect(LabelShowProxyHelp, &QLabel::linkActivated, this, [this] { emit helpRequested(10001); });
    connect(ButtonOK, &QPushButton::clicked, this, [this] { leave(static_cast<int>(dialogrules::Way::Ok)); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { leave(static_cast<int>(dialogrules::Way::Cancel)); });
}

// Takes both lists out of the widgets, lets `move` change them in memory and rebuilds the widgets
// from the result. The selection travels with each row, so it ends up as `move` leaves it.
// `changed` is set even if no row moved. Up and Down pass false and leave the buttons as they are.
void TFormPreferences::columnsChanged(void (*move)(ColumnLists&), bool updateButtons)
{
    changed = true;
    ColumnLists lists = readColumns();
    move(lists);
    showColumns(lists);
    if (updateButtons)
        updateColumnButtons();
}

// Derives all four states from one reading of the lists, so call it after the rows or the
// selection have changed, not before.
void TFormPreferences::updateColumnButtons()
{
    const ColumnButtons b = columnButtons(readColumns());
    ButtonAdd->setEnabled(b.add);
    ButtonRemove->setEnabled(b.remove);
    ButtonUp->setEnabled(b.up);
    ButtonDown->setEnabled(b.down);
}

// Disabling a control does not empty it: readForm still returns what it holds, so text typed under
// a switched-off option is there again when the option is switched back on.
void TFormPreferences::updateEmailControls()
{
    const EmailEnabledStates e = emailEnabledStates(readForm());
    CheckSMTPAuthentication->setEnabled(e.smtpAuthentication);
    GroupBoxSMTPLogin->setEnabled(e.smtpLogin);
    GroupBoxPOP3Server->setEnabled(e.pop3);
    MemoEmailCustomBody->setEnabled(e.customBody);
    LabelEmailCustomBody->setEnabled(e.customBody);
}

// Passes the object names of the current outer page and the current inner page of the site
// defaults, as the inner tab has a current page even while it is out of sight. Without a current
// page the name is empty. Renaming a page object therefore affects this button.
void TFormPreferences::updateTestMailButton()
{
    const QWidget* outer = PageControl->currentWidget();
    const QWidget* inner = PageControlSiteDefaults->currentWidget();
    ButtonSendTestEmail->setVisible(
        showsSendTestMail(outer ? s(outer->objectName()) : std::string(), inner ? s(inner->objectName()) : std::string()));
}

// The picker opens in the folder of the last sound chosen. Before the first choice that is the
// documents folder, or the temporary folder if the system names none or it does not exist. A
// cancelled pick changes neither the field nor the remembered folder.
void TFormPreferences::ButtonSelectCustomSoundClick()
{
    if (lastSoundFolder.isEmpty()) {
        lastSoundFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (lastSoundFolder.isEmpty() || !QDir(lastSoundFolder).exists())
            lastSoundFolder = QDir::tempPath();
    }
    // A name that is not there is refused as the import's dialog refuses it; the program's end
    // (which ends this dialog as cancelled) asks no more.
    QString path;
    if (!pickExistingFile(
            *m_picker, this, "Choose a sound file", lastSoundFolder, QStringLiteral("*.wav"),
            QStringLiteral("WAV files (*.wav *.WAV)"), [this] { return m_ended; },
            [](const std::string&) { showWarning("The specified sound file does not exist"); }, &path))
        return;
    // Sets off the textChanged slot, which marks the change and enables Test.
    EditCustomSound->setText(path);
    lastSoundFolder = QFileInfo(path).absolutePath();
}

// Plays the file named in the field now, whether or not it has been saved. An empty name and a
// path that is not a file, such as a folder, are refused with the focus put back in the field; a
// failure to play only gives a warning.
void TFormPreferences::ButtonTestCustomSoundClick()
{
    const QString file = EditCustomSound->text();
    if (file.isEmpty()) {
        showWarning("No sound file specified");
        EditCustomSound->setFocus();
        return;
    }
    if (!QFileInfo(file).isFile()) {
        showWarning("The specified sound file does not exist");
        EditCustomSound->setFocus();
        return;
    }
    if (!m_sound->play(file))
        showWarning("Error playing the specified sound file");
}

void TFormPreferences::ButtonRestoreDefaultBlogCSSClick()
{
    if (!askYesNo("Restore?", "Are you sure you want to restore the default BLOG CSS layout? Any changes you may have "
                              "made to the current layout will be lost."))
        return;
    // Replacing the text emits textChanged, whose slot sets `changed`; the value from before is
    // put back afterwards, so this must be read before the text is set.
    const bool wasChanged = changed;
    MemoBlogCSS->setPlainText(q(urlDecode(Configuration::getDefaultPageCss())));
    changed = wasChanged;
}

void TFormPreferences::ButtonSaveSelectFolderClick()
{
    dialogpages::pickFolderInto(*m_picker, this, "Select root folder", EditSaveInFolder);
}

// The new schedule belongs to this method until it is stored, so leaving the editor without adding
// frees it. After a failed store the loop opens the editor again on the same object, and what the
// user entered is not lost.
void TFormPreferences::ButtonScheduleAddClick()
{
    auto schedule = std::make_unique<Schedule>();
    m_cfg->setNewScheduleDefaults(schedule.get());
    for (;;) {
        if (!m_scheduleEditor.addSchedule(schedule.get()))
            return;
        if (scheduleeditor::storeNewSchedule(*m_cfg, m_locks, schedule.get())) {
            schedule.release(); // the schedule list owns it now
            // Run after the store, so the new schedule appears in both lists, while the default
            // chosen in the dialog stays.
            refreshScheduleList(true);
            return;
        }
        showWarning("Could not save new schedule. Please make sure the disk has not run out of space.");
    }
}

void TFormPreferences::ButtonScheduleEditClick()
{
    QTreeWidgetItem* item = ListSchedules->currentItem();
    // A tree widget can have a current item that is not selected; acting on it would edit a
    // schedule the user does not see marked.
    if (!item || !item->isSelected())
        return;
    const int id = item->data(0, Qt::UserRole).toInt();
    // Walks the shared list, so it may be called only with the schedules lock held, and the
    // pointer it returns must not be used after that lock is released.
    auto findLive = [this, id]() -> Schedule* {
        for (Schedule* sch = m_cfg->scheduleList; sch; sch = sch->next)
            if (sch->id == id)
                return sch;
        return nullptr;
    };
    std::optional<Schedule> edited; // the live record changes only once the row is stored
    {
        // The copy is made under the lock, so the editor can work without it. If the schedule is
        // already gone, `edited` stays empty, the loop is skipped and only the list is refreshed.
        SchedulesLockGuard schedules(m_locks);
        if (Schedule* live = findLive())
            edited.emplace(*live);
    }
    // The editor and the refusal's box run with no lock held; the store takes the lock.
    while (edited && m_scheduleEditor.editSchedule(&*edited)) {
        bool stored = false;
        {
            SchedulesLockGuard schedules(m_locks);
            // Looked up again by id, because the lock was free while the editor was open and the
            // earlier pointer may no longer be valid. If the schedule has vanished, the edit is
            // dropped.
            Schedule* live = findLive();
            if (!live)
                break;
            stored = scheduleeditor::storeEditedSchedule(*m_cfg, live, *edited);
        }
        if (stored)
            break;
        // The loop then opens the editor again with the values just entered, since `edited` keeps
        // them.
        showWarning("Could not update schedule, please try again.");
    }
    // Also reached after a cancelled edit, where it simply shows the schedules as they now are.
    refreshScheduleList(true);
}

// Works in two steps: a check that may refuse, then, once the user has agreed, the deletion with
// an outcome of its own. The second outcome replaces the first, so the tests at the end serve
// both, including a schedule that came into use while the question was open.
void TFormPreferences::ButtonScheduleDeleteClick()
{
    QTreeWidgetItem* item = ListSchedules->currentItem();
    if (!item || !item->isSelected())
        return;
    const int id = item->data(0, Qt::UserRole).toInt();
    using scheduleeditor::DeleteResult;
    scheduleeditor::DeleteOutcome outcome = scheduleeditor::checkScheduleDelete(*m_cfg, m_locks, id);
    if (outcome.result == DeleteResult::Allowed) {
        // The text goes through "%s" because it is built at run time: a percent sign in it, as in
        // a schedule named "50% load", must not be read as a format.
        if (!askYesNo("Delete schedule", "%s", scheduleeditor::deleteQuestion(*m_cfg, id).c_str()))
            return;
        // A local copy goes in, so the comparison below can tell whether the deletion moved the
        // default.
        int defaultId = m_cfg->Pref.default_schedule_id;
        outcome = scheduleeditor::deleteSharedSchedule(*m_cfg, m_locks, id, &defaultId);
        if (outcome.result == DeleteResult::Deleted && defaultId != m_cfg->Pref.default_schedule_id) {
            // The default moves at once and stays moved whatever the dialog's outcome.
            m_cfg->Pref.default_schedule_id = defaultId;
            // Without this the published snapshot would go on naming the former default.
            m_cfg->publishPreferences();
        }
    }
    if (outcome.result == DeleteResult::InUse)
        showWarning("%s", scheduleeditor::inUseMessage(outcome.users).c_str());
    if (outcome.result == DeleteResult::Deleted)
        refreshScheduleList(true);
}

// Tests what is typed in the dialog, not what is saved, so settings can be tried before OK. Values
// that validate() refuses stop it before any mail is built.
void TFormPreferences::ButtonSendTestEmailClick()
{
    if (!validate())
        return;
    if (!m_queue || !m_mainWindow) {
        showWarning("Mail queue not activated, cannot queue test mail.");
        return;
    }
    try {
        // The form is laid over a copy, so the live preferences stay unchanged even if the user
        // cancels the dialog later.
        Preferences dialogPrefs = m_cfg->Pref;
        formToPreferences(readForm(), dialogPrefs);
        auto mail = testmail::buildTestMail(dialogPrefs, static_cast<int64_t>(std::time(nullptr)), homeSitePrefix());
        // Only a refusal is reported here; queueing does not mean that the mail has been sent. The
        // main window is passed along as the message target.
        if (testmail::queueTestMail(m_queue, *mail, *m_mainWindow) == testmail::QueueResult::Refused)
            showWarning("Creating test email failed.");
    } catch (const std::bad_alloc&) {
        showWarning("Could not allocate memory for test email. Free some resources and try again!");
    }
}
