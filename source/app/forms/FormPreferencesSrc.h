#pragma once
// The Setup dialog: the settings of the whole program on eight pages, the shared schedules, the
// site-list columns and the test mail. One instance is reused for every run. Everything it
// decides lives in prefsdialog/scheduleeditor (app/control); the form moves that state to and
// from its widgets.
//
// The main window's Setup command calls editPreferences(cfg): the dialog reads the live settings,
// runs modally and, when the user accepts, assigns the new settings to cfg.Pref and publishes
// them in one step (workers never see a half-edited record); after a cancel nothing of cfg.Pref
// is touched. Schedules added, edited or deleted in the dialog are stored at once. The caller
// stores the accepted settings (DB_savePreferences under DB_LockDB). User-interface thread.

#include <string>

#include "app/control/PreferencesState.h"
#include "app/forms/RuledDialog.h"

class Configuration;
class DialogKeyFilter;
class FilePicker;
class MailQueue;
class MainWindowLocks;
class SoundPlayer;
class TFormSchedules;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace platform {
class MessageTarget;
}

class TFormPreferences : public RuledDialog {
    Q_OBJECT
public:
    // `scheduleEditor` is used for Add and Edit and must outlive the dialog; `locks` guard the
    // site and schedule lists.
    TFormPreferences(TFormSchedules& scheduleEditor, MainWindowLocks& locks, QWidget* parent = nullptr);

    // Runs the dialog on `cfg.Pref`. True when the user's values were accepted: they are then in
    // cfg.Pref and published, and the page view's script-error switch is set; `replaced`, when
    // given, receives the settings they replaced (with a default that a schedule deleted in the
    // dialog moved), which are the ones to keep when the accepted ones cannot be stored. False:
    // cfg.Pref is as before (but a default schedule deleted in the dialog stays moved).
    bool editPreferences(Configuration& cfg, Preferences* replaced = nullptr);

    // The test mail goes to `queue`; its notice to `mainWindow`. Null: "Mail queue not activated".
    void setMailQueue(MailQueue* queue, platform::MessageTarget* mainWindow);
    void setSoundPlayer(SoundPlayer* player) { m_sound = player; }
    void setFilePicker(FilePicker* picker) { m_picker = picker; }

    QString lastSoundFolder;

signals:
    void helpRequested(int context);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool checkBeforeSave() override { return validate(); }

private:
    void build();
    void wire();
    prefsdialog::PreferencesFormState readForm() const;
    void showForm(const prefsdialog::PreferencesFormState& state);
    void showColumns(const prefsdialog::ColumnLists& lists);
    prefsdialog::ColumnLists readColumns() const;
    void showSchedules(const prefsdialog::PreferencesFormState& state);
    bool validate();
    void updateColumnButtons();
    void updateEmailControls();
    void updateTestMailButton();
    void refreshScheduleList(bool keepChoice);

    void ButtonScheduleAddClick();
    void ButtonScheduleEditClick();
    void ButtonScheduleDeleteClick();
    void ButtonSelectCustomSoundClick();
    void ButtonTestCustomSoundClick();
    void ButtonRestoreDefaultBlogCSSClick();
    void ButtonSendTestEmailClick();
    void ButtonSaveSelectFolderClick();
    void columnsChanged(void (*move)(prefsdialog::ColumnLists&), bool updateButtons);

    TFormSchedules& m_scheduleEditor;
    MainWindowLocks& m_locks;
    Configuration* m_cfg = nullptr;
    MailQueue* m_queue = nullptr;
    platform::MessageTarget* m_mainWindow = nullptr;
    SoundPlayer* m_sound;
    FilePicker* m_picker;
    DialogKeyFilter* m_keys = nullptr;
    prefsdialog::PreferencesFormState m_shown; // rows that have no widget of their own (schedules)

    QTabWidget* PageControl;
    QTabWidget* PageControlEmail;
    QTabWidget* PageControlSiteDefaults;
    QPushButton *ButtonHelp, *ButtonSendTestEmail, *ButtonOK, *ButtonCancel;
    // General
    QCheckBox *CheckAutostart, *CheckNotifyPopup, *CheckNotifyAnimate, *CheckNotifySound;
    QGroupBox* GroupBoxCustomSound;
    QLineEdit* EditCustomSound;
    QPushButton *ButtonSelectCustomSound, *ButtonTestCustomSound;
    QCheckBox* CheckAutoScroll;
    QLineEdit* EditMarkAsReadDelay;
    QCheckBox *CheckDropTarget, *CheckMinimizeOnClose, *CheckMinimizeToTray, *CheckShowSplashScreen;
    QCheckBox* CheckDownloadNewSitesImmediately;
    // Scheduling
    QComboBox* ComboDefaultSchedule;
    QTreeWidget* ListSchedules;
    QPushButton *ButtonScheduleAdd, *ButtonScheduleEdit, *ButtonScheduleDelete;
    QCheckBox *CheckRunScheduledChecks, *CheckCatchUpMissed;
    QLineEdit* EditSchedulingDelay;
    // Network
    QLineEdit *EditReadTimeout, *EditTotalTimeout, *EditMaxDownloads;
    QCheckBox* CheckOnlineCheck;
    QLineEdit *EditProxyUsername, *EditProxyPassword, *EditCustomProxyHost, *EditCustomProxyPort;
    QLabel* LabelShowProxyHelp;
    // E-mail servers
    QLineEdit *EditSMTPServer, *EditSMTPPort, *EditSMTPTimeout;
    QCheckBox *CheckSMTPEHLO, *CheckSMTPSSL, *CheckSMTPAuthentication, *CheckSMTPSPA;
    QGroupBox* GroupBoxSMTPLogin;
    QLabel *LabelSMTPUsername, *LabelSMTPPassword;
    QLineEdit *EditSMTPUsername, *EditSMTPPassword;
    QCheckBox* CheckPOPBeforeSMTP;
    QGroupBox* GroupBoxPOP3Server;
    QLineEdit *EditPOP3Server, *EditPOP3Port, *EditPOP3Timeout;
    QCheckBox *CheckPOP3SSL, *CheckPOP3SPA;
    QLineEdit *EditPOP3Username, *EditPOP3Password;
    // E-mail advanced
    QLineEdit *EditMaxEmailsInQueue, *EditMaxEmailsPerHour, *EditMaxEmailsBeforeLoggingOff;
    QLineEdit *EditSMTPReconnectDelay, *EditMaxSessionTimeBeforeLoggingOff, *EditDelayBeforeRetryingAfterError;
    QLineEdit *EditMaxNumberOfEmailSendErrors, *EditEmailSendDelayAfterStartup;
    QCheckBox* CheckMarkSiteAsReadAfterEmailSent;
    // Misc.
    QListWidget *ListAvailable, *ListInUse;
    QPushButton *ButtonAdd, *ButtonRemove, *ButtonUp, *ButtonDown;
    QLineEdit *EditUserAgent, *EditReferrer, *EditFollowLinksPageTypes;
    // Site defaults
    QComboBox* ComboDefaultGroup;
    QCheckBox *CheckDefaultLastGroup, *CheckDefaultNotifyOnError, *CheckDefaultNotifyOnRemovedTextOnly;
    QCheckBox *CheckDefaultShowRemovedText, *CheckDefaultEnabled, *CheckSendEmail, *CheckSavePage;
    QComboBox* ComboPopUps;
    QCheckBox *CheckRemoveJavascriptAll, *CheckRemoveJavascriptByKeyword;
    QLineEdit *EditEmailToAddress, *EditEmailToName, *EditEmailFromAddress, *EditEmailFromName, *EditEmailSubject;
    QComboBox* ComboEmailContentType;
    QCheckBox *CheckEmailAttachOldVersion, *CheckEmailAttachNewVersion, *CheckEmailAttachNewVersionWithChanges;
    QLabel* LabelEmailCustomBody;
    QPlainTextEdit* MemoEmailCustomBody;
    QLineEdit *EditSaveInFolder, *EditSaveChangesFilename, *EditSaveErrorsFilename;
    QPushButton* ButtonSaveSelectFolder;
    QCheckBox* CheckSaveMarkSiteAsReadAfterSave;
    // Scripts
    QPlainTextEdit* MemoIgnoreJavascriptKeywords;
    QPushButton *ButtonClearScriptKeywords, *ButtonRestoreDefaultScriptKeywords;
    QCheckBox* CheckIgnoreJavascriptErrors;
    // Blog layout
    QComboBox* ComboBlogCSSID;
    QPlainTextEdit* MemoBlogCSS;
    QPushButton* ButtonRestoreDefaultBlogCSS;
};
