#pragma once
// The import wizard's last page: shows the counters of a run and runs the importer of the chosen
// source once the page is on screen. The wizard hosts it (ImportWizardHost): its work area, its
// Back, Next and Close buttons, and the choices of its earlier pages. While a run lasts all three
// buttons are disabled; afterwards Back and Close are enabled, Next never is.
//
// A run goes in steps (see ImportRun): between two of them, with no lock held and what came in
// committed, the page lets the application handle what is pending, so the window repaints, its
// timers run and the counters move. Closing the wizard meanwhile stops the run there
// (requestStop); once the run has ended, with no lock held, a box says that the import was
// stopped and how many sites came in, unless the program is ending.

#include <QWidget>

#include <functional>
#include <map>

#include "app/import/ExportFileImporter.h"
#include "app/import/ImportInterfaces.h"
#include "app/import/ImportRun.h"

class QAbstractButton;
class QLabel;
class Configuration;

// What the wizard frame gives its progress page.
class ImportWizardHost {
public:
    virtual ~ImportWizardHost() = default;
    virtual QWidget* workArea() = 0;
    virtual QAbstractButton* backButton() = 0;
    virtual QAbstractButton* nextButton() = 0;
    virtual QAbstractButton* closeButton() = 0;
    // The choices of the source and settings pages, read while the importer runs.
    virtual const ImportInputs& importInputs() = 0;
    // Back: the settings page is shown again with its update boxes as they are.
    virtual void showSettingsPageAgain() = 0;
    virtual void closeWizard() = 0;
    // True while the program ends: a run stopped by that end tells no one.
    virtual bool programEnding() const { return false; }
};

class TFormImportProgress : public QWidget, public ImportProgress {
    Q_OBJECT
public:
    // One source's importer: reads the inputs and runs inside an ImportRun of the given services;
    // returns what the run did.
    using SourceImporter = std::function<ImportSummary(const ImportServices&, const ImportInputs&)>;

    TFormImportProgress(ImportWizardHost& host, Configuration& config, ImportLocks& locks, GroupTreeSink& groupTree,
                        QWidget* parent = nullptr);

    // Installs the importer of a source; the export file's is installed from the start.
    void setImporter(ImportSourceKind source, SourceImporter importer);

    // Embeds the page in the host's work area, disables the three buttons and binds them, and
    // shows the page; the run starts once it is on screen.
    void showPage();
    void hidePage();

    // ImportProgress
    void showStatus(const std::string& text) override;
    void showNewSites(int count) override;
    void showDuplicates(int count) override;
    bool betweenSteps() override;

    // Whether a run is under way.
    bool running() const { return m_running; }
    // Asks the run under way to end after the step it is in; what came in so far stays.
    void requestStop() { m_stopRequested = true; }

    int newSiteCount = 0;
    int duplicateCount = 0;

public slots:
    // RUN_IMPORT: runs the importer of the chosen source, then enables Back and Close; a run
    // that was stopped is then reported in a box.
    void runImportHandler();
    void buttonBackClick();
    void buttonNextClick();
    void buttonCloseClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    ImportWizardHost& m_host;
    Configuration& m_config;
    ImportLocks& m_locks;
    GroupTreeSink& m_groupTree;
    std::map<ImportSourceKind, SourceImporter> m_importers;
    bool m_runPending = false;
    bool m_running = false;
    bool m_stopRequested = false;
    QLabel* m_labelNewSites = nullptr;
    QLabel* m_labelDuplicates = nullptr;
    QLabel* m_labelStatus = nullptr;
};
