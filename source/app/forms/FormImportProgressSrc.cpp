#include "app/forms/FormImportProgressSrc.h"

#include <string>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QMetaObject>
#include <QVBoxLayout>

#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"

namespace {

QLabel* makeLabel(QWidget* parent, const char* name, const char* text)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(name);
    return label;
}

// What the user is told of a run stopped by a close of the wizard, which also hid its counters.
std::string stoppedText(int newSites)
{
    return "The import was stopped. " + std::to_string(newSites) +
        (newSites == 1 ? " site was imported." : " sites were imported.");
}

bool importFailed(ImportRun::Outcome outcome)
{
    switch (outcome) {
    case ImportRun::Outcome::NotRun:
    case ImportRun::Outcome::BatchFailed:
    case ImportRun::Outcome::RolledBack:
        return true;
    case ImportRun::Outcome::Committed:
    case ImportRun::Outcome::Stopped:
        return false;
    }
    return true;
}

} // namespace

TFormImportProgress::TFormImportProgress(ImportWizardHost& host, Configuration& config, ImportLocks& locks,
                                         GroupTreeSink& groupTree, QWidget* parent)
    : QWidget(parent), m_host(host), m_config(config), m_locks(locks), m_groupTree(groupTree)
{
    setObjectName("FormImportProgress");
    QLabel* title = makeLabel(this, "Label1", "Import progress");
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    m_labelNewSites = makeLabel(this, "LabelNewSites", "0");
    m_labelDuplicates = makeLabel(this, "LabelDuplicates", "0");
    m_labelStatus = makeLabel(this, "LabelStatus", "Importing ...");
    auto* grid = new QGridLayout;
    grid->addWidget(makeLabel(this, "Label2", "New sites:"), 0, 0);
    grid->addWidget(m_labelNewSites, 0, 1);
    grid->addWidget(makeLabel(this, "Label3", "Duplicates:"), 1, 0);
    grid->addWidget(m_labelDuplicates, 1, 1);
    grid->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addLayout(grid);
    layout->addWidget(m_labelStatus);
    layout->addStretch(1);

    m_importers[ImportSourceKind::ExportFile] = [](const ImportServices& services, const ImportInputs& inputs) {
        return importExportFile(services, inputs.fileName(), inputs.updateOptions());
    };
}

void TFormImportProgress::setImporter(ImportSourceKind source, SourceImporter importer)
{
    m_importers[source] = std::move(importer);
}

void TFormImportProgress::showPage()
{
    QWidget* area = m_host.workArea();
    setParent(area);
    if (area) {
        if (!area->layout()) {
            auto* fill = new QVBoxLayout(area);
            fill->setContentsMargins(0, 0, 0, 0);
        }
        if (area->layout()->indexOf(this) < 0)
            area->layout()->addWidget(this);
    }
    QAbstractButton* back = m_host.backButton();
    QAbstractButton* next = m_host.nextButton();
    QAbstractButton* close = m_host.closeButton();
    back->setEnabled(false);
    next->setEnabled(false);
    close->setEnabled(false);
    // The buttons belong to the wizard; each page binds them while it is shown.
    back->disconnect();
    next->disconnect();
    close->disconnect();
    connect(back, &QAbstractButton::clicked, this, &TFormImportProgress::buttonBackClick);
    connect(next, &QAbstractButton::clicked, this, &TFormImportProgress::buttonNextClick);
    connect(close, &QAbstractButton::clicked, this, &TFormImportProgress::buttonCloseClick);
    m_runPending = true;
    show();
    if (isVisible() && m_runPending) {
        // Already on screen (a shown parent gave no new show event): start the same way.
        m_runPending = false;
        QMetaObject::invokeMethod(this, &TFormImportProgress::runImportHandler, Qt::QueuedConnection);
    }
}

void TFormImportProgress::hidePage()
{
    hide();
}

void TFormImportProgress::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_runPending)
        return;
    m_runPending = false;
    // Posted, so the page is painted before the run blocks the event loop.
    QMetaObject::invokeMethod(this, &TFormImportProgress::runImportHandler, Qt::QueuedConnection);
}

void TFormImportProgress::runImportHandler()
{
    const ImportInputs& inputs = m_host.importInputs();
    auto importer = m_importers.find(inputs.source());
    ImportSummary summary;
    // Every run starts from nothing shown, so that a run refused before it began (its file gone)
    // does not leave the last run's counters and "Done!" beside its failure.
    showStatus("Importing ...");
    showNewSites(0);
    showDuplicates(0);
    if (importer != m_importers.end() && importer->second) {
        const ImportServices services{m_config, m_locks, m_groupTree, *this};
        m_running = true;
        m_stopRequested = false;
        // The page is painted before the importer reads its source, which takes a while for a
        // large file; the run lets the window take its next turn once the source is read.
        QCoreApplication::processEvents();
        summary = importer->second(services, inputs);
        m_running = false;
    } else {
        debugLog(DBG_BASIC, "TFormImportProgress::runImportHandler: no importer for source %d", int(inputs.source()));
    }
    // A run that failed (its source refused, its batch not opened, a write refused and its step
    // rolled back) has said why in its box; the page says that it failed.
    if (importFailed(summary.outcome))
        showStatus("Import failed.");
    m_host.backButton()->setEnabled(true);
    m_host.closeButton()->setEnabled(true);
    m_host.nextButton()->setEnabled(false);
    // The run has ended and released its locks. The wizard that showed the counters is closed.
    if (summary.outcome == ImportRun::Outcome::Stopped && !m_host.programEnding()) {
        debugLog(DBG_BASIC, "TFormImportProgress::runImportHandler: stopped after %d new sites", summary.newSites);
        showNotice("%s", stoppedText(summary.newSites).c_str());
    }
}

void TFormImportProgress::buttonBackClick()
{
    hidePage();
    m_host.showSettingsPageAgain();
}

void TFormImportProgress::buttonNextClick()
{
}

void TFormImportProgress::buttonCloseClick()
{
    hidePage();
    m_host.closeWizard();
}

// The labels are painted when the run lets the window take its turn (betweenSteps) and when it
// has ended; a repaint for every site would cost more than the import of the site.
void TFormImportProgress::showStatus(const std::string& text)
{
    m_labelStatus->setText(QString::fromStdString(text));
}

void TFormImportProgress::showNewSites(int count)
{
    newSiteCount = count;
    m_labelNewSites->setText(QString::number(count));
}

void TFormImportProgress::showDuplicates(int count)
{
    duplicateCount = count;
    m_labelDuplicates->setText(QString::number(count));
}

bool TFormImportProgress::betweenSteps()
{
    // No lock is held here: the window may take in check results, repaint and answer input.
    // The wizard is modal and its buttons are disabled, so no second run can start.
    QCoreApplication::processEvents();
    return !m_stopRequested;
}
