#pragma once
// The site editor: the dialog in which the user enters a new tracked site or changes one. The
// form holds the controls (nested tab pages, each control under its object name) and the
// wiring; what it decides about the contents lives in siteeditor:: (SiteEditorState.h) and the
// shared dialog rules (DialogRules.h). One instance is reused for every add and edit.
//
// User-interface thread only. The duplicate check and the check-time alignment walk the
// configuration's site list under the main window's sites lock, when one is handed in.

#include <optional>
#include <string>
#include <vector>

#include "app/control/SiteEditorService.h"
#include "app/control/SiteEditorState.h"
#include "app/forms/RuledDialog.h"

class Configuration;
class DialogKeyFilter;
class FilePicker;
class TFormEditMatchString;
class TextMemoEditor;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class QGroupBox;
class MainWindowLocks;

class TFormEditSite : public RuledDialog, public SiteEditorService {
    Q_OBJECT
public:
    // `config` (its Pref, site list and schedules) and `matchEditor` must outlive the form.
    TFormEditSite(Configuration& config, TFormEditMatchString& matchEditor, QWidget* parent = nullptr);
    ~TFormEditSite() override;

    // SiteEditorService
    bool AddNewSite(const std::vector<std::string>& groups, const std::string& lastGroup, TrackedSite* site,
                    const std::string& name, const std::string& url) override;
    bool EditSite(const std::vector<std::string>& groups, const std::string& group, TrackedSite* site) override;
    bool isEditorVisible() const override;
    void closeEditor() override;

    // The main window's locks (its sites lock is taken around the duplicate scan and the
    // check-time alignment); null: no lock is taken. Not owned.
    void setLocks(MainWindowLocks* locks) { m_locks = locks; }
    // The memo window for the custom e-mail body; null: the plain fallback. Not owned.
    void setMemoEditor(TextMemoEditor* editor) { m_memoEditor = editor; }
    // The folder picker behind "..."; null: QFileDialog. Not owned.
    void setFilePicker(FilePicker* picker) { m_filePicker = picker; }

    // Runs the checks on the current contents; shows the warning and focuses the control on failure.
    bool validateSiteForm();

    TrackedSite* editedSite = nullptr;
    bool shown = false;
    bool schedulingTabShown = false;
    bool addingNewSite = false;

signals:
    void helpRequested(int context);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool checkBeforeSave() override { return validateSiteForm(); }

private:
    void buildSiteInfo();
    void buildScheduling();
    void buildAlerts();
    void buildLogin();
    void buildMatching();
    void buildAdvanced();
    void buildStats();
    void buildButtons();
    void wire();

    siteeditor::SiteEditorState readState() const;
    void writeState(const siteeditor::SiteEditorState& state);
    void beginRun(TrackedSite* site, bool adding);
    void runModal();
    void formToSite(TrackedSite* site);

    void enableEmailControls();
    void enableSaveControls();
    void enableFollowLinksControls();
    void EnableCustomSchedule(bool enable);
    void setChanged();
    void checkRadio(QRadioButton* radio);
    void ShownHandler();
    void TabSchedulingShow();
    void onKey(QWidget* source, bool setsChanged);

    void CheckEmailCustomOptionsClick();
    void CheckSaveCustomOptionsClick();
    void ButtonEmailEditCustomBodyClick();
    void ButtonSaveSelectFolderClick();
    void addMatchRow(QTreeWidget* list);
    void deleteMatchRow(QTreeWidget* list);
    void editMatchRow(QTreeWidget* list);

    Configuration& m_config;
    TFormEditMatchString& m_matchEditor;
    MainWindowLocks* m_locks = nullptr;
    // The group an edit opened with (see SiteEditorState::storedGroup); none while adding.
    std::optional<std::string> m_storedGroup;
    TextMemoEditor* m_memoEditor = nullptr;
    FilePicker* m_filePicker = nullptr;
    DialogKeyFilter* m_keys = nullptr;
    std::string customEmailBody;
    std::vector<Configuration::ScheduleChoice> m_schedules;

    QTabWidget* PageControl;
    QTabWidget* PageControlAlerts;
    QTabWidget* PageControlMatching;
    QTabWidget* PageControlAdvanced;
    QWidget* TabSiteInfo;
    QWidget* TabScheduling;
    QLineEdit *EditURL, *EditName;
    QComboBox* ComboGroup;
    QPlainTextEdit* MemoNotes;
    QCheckBox *CheckNotifyOnError, *CheckNotifyOnRemovedTextOnly, *CheckShowRemovedText, *CheckIncludeInChecks;
    QButtonGroup* m_radios;
    QRadioButton *RadioSharedSchedule, *RadioMinutes, *RadioHourly, *RadioDaily, *RadioWeekly, *RadioMonthly;
    QComboBox *ComboSchedule, *ComboWeeklyDay, *ComboMonthlyDay;
    QLineEdit *EditMinutes, *EditHourly, *EditDailyTime, *EditWeeklyTime, *EditMonthlyTime;
    QCheckBox *CheckSendEmail, *CheckEmailCustomOptions;
    QGroupBox* GroupEmailOptions;
    QLineEdit *EditEmailToAddress, *EditEmailToName, *EditEmailFromAddress, *EditEmailFromName, *EditEmailSubject;
    QComboBox* ComboEmailContentType;
    QCheckBox *CheckEmailAttachOldVersion, *CheckEmailAttachNewVersion, *CheckEmailAttachNewVersionWithChanges,
        *CheckEmailMarkSiteAsReadAfterEmailSent;
    QPushButton* ButtonEmailEditCustomBody;
    QCheckBox *CheckSavePage, *CheckSaveCustomOptions, *CheckSaveMarkSiteAsReadAfterSave;
    QGroupBox* GroupSaveOptions;
    QLineEdit *EditSaveInFolder, *EditSaveChangesFilename, *EditSaveErrorsFilename;
    QPushButton* ButtonSaveSelectFolder;
    QLineEdit *EditHTTPAuthUsername, *EditHTTPAuthPassword;
    QTreeWidget *ListIgnore, *ListMustMatch;
    QPushButton *ButtonIgnoreAdd, *ButtonIgnoreDelete, *ButtonHelpRegExp;
    QPushButton *ButtonMustMatchAdd, *ButtonMustAddDelete, *ButtonHelpRegExp2;
    QLineEdit *EditIgnoreIndividualChangesWordcount, *EditIgnoreEntireChangesWordcount;
    QLabel* LabelFollowLinksChild;
    QCheckBox* CheckFollowLinks;
    QGroupBox* GroupFollowLinks;
    QComboBox* ComboLinksToFollow;
    QLineEdit* EditFollowLinksDepth;
    QPlainTextEdit *MemoFollowLinksWhitelist, *MemoFollowLinksBlacklist;
    QComboBox *ComboForcedEncoding, *ComboPopUps;
    QCheckBox *CheckRemoveJavascriptAll, *CheckRemoveJavascriptByKeyword;
    QLineEdit *EditDateAdded, *EditDateLastView, *EditDateLastCheck, *EditDateLastUpdate;
    QLineEdit *EditNumberOfViews, *EditNumberOfChecks, *EditNumberOfUpdates;
    QPushButton *ButtonOK, *ButtonCancel, *ButtonHelp;
};
