#pragma once
// The import wizard: a frame with a caption panel, a work area (a stack of pages) and the Back,
// Next, Close and Help buttons, which each page binds to its own steps while it shows. Pages:
// the source choice, the text-file format, the settings, and the progress page that runs the
// importer. The wizard lives as long as the program, so the pages keep their states between
// openings; what must survive a restart goes into the import preferences.
//
// Entry point for the main window: construct once with the Configuration, the window's picker,
// its sites-lock adapter (MainWindowImportLocks) and its group tree, then runModal().
//
// User-interface thread.

#include <QDialog>

#include <functional>
#include <string>

#include "app/forms/FormImportProgressSrc.h"
#include "app/import/ImportInterfaces.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class Configuration;
class FilePicker;

class TFormImportSelectSource : public QWidget {
public:
    explicit TFormImportSelectSource(QWidget* parent);
    QRadioButton* RadioSourceHWExport;
    QRadioButton* RadioSourceIEFavorites;
    QRadioButton* RadioSourceFFBookmarks;
    QRadioButton* RadioSourceCSVFile;
};

class TFormImportCSVFile : public QWidget {
public:
    explicit TFormImportCSVFile(QWidget* parent);
    QLineEdit* EditSkipLines;
    QComboBox* ComboDelimiter;
    QComboBox* ComboURLPosition;
    QComboBox* ComboNamePosition;
    QComboBox* ComboNotesPosition;
    std::string fileName;
    TextFileFormat format;
};

class TFormImportSettings : public QWidget {
public:
    explicit TFormImportSettings(QWidget* parent);
    QComboBox* ComboGroup;
    QComboBox* ComboSchedule;
    QCheckBox* CheckUpdateGroup;
    QCheckBox* CheckUpdateSchedule;
    QCheckBox* CheckUpdateNotes;
    QCheckBox* CheckUpdateChangeSettings;
    QCheckBox* CheckUpdateMatchStrings;
    QCheckBox* CheckUpdateAdvancedSettings;
    std::string fileName;
};

class TFormImport : public QDialog, public ImportWizardHost, public ImportInputs {
public:
    TFormImport(Configuration& config, FilePicker& picker, ImportLocks& locks, GroupTreeSink& groupTree,
                QWidget* parent = nullptr);

    // Opens the wizard modally on the source page.
    int runModal();
    // Shows the source page (also what opening the wizard does).
    void showSourcePage();

    // ImportWizardHost
    QWidget* workArea() override { return m_progressArea; }
    QAbstractButton* backButton() override;
    QAbstractButton* nextButton() override;
    QAbstractButton* closeButton() override;
    const ImportInputs& importInputs() override { return *this; }
    void showSettingsPageAgain() override { showSettingsPage(false); }
    void closeWizard() override { close(); }
    bool programEnding() const override { return m_programEnding && m_programEnding(); }
    // Tells the wizard when the program is ending (no box then for an import that the end stopped).
    void setProgramEnding(std::function<bool()> ending) { m_programEnding = std::move(ending); }

    // ImportInputs: the pages' controls as they stand
    ImportSourceKind source() const override;
    std::string fileName() const override;
    std::string group() const override;
    int scheduleId() const override;
    ImportUpdateOptions updateOptions() const override;
    TextFileFormat textFormat() const override;

    TFormImportSelectSource* sourcePage() const { return m_source; }
    TFormImportCSVFile* csvPage() const { return m_csv; }
    TFormImportSettings* settingsPage() const { return m_settings; }
    TFormImportProgress* progressPage() const { return m_progress; }
    // The favourites folder chosen last in this session (the picker starts there).
    const std::string& favoritesFolder() const { return m_favoritesFolder; }

    // Closing the wizard (Escape, the window's close box, the main window's end) while an
    // import runs stops the import after the step it is in; what came in so far stays.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void bind(QWidget* page, std::function<void()> back, std::function<void()> next);
    void sourceNext();
    void showCsvPage();
    void fillColumnPickers(bool guess);
    void csvNext();
    void showSettingsPage(bool restoreUpdateOptions);
    void settingsNext();
    void fillLists();
    // Asks for the source file under `title` (what the file is imported from); false when cancelled.
    bool pickFile(const QString& title, const std::string& remembered, const std::string& fallbackName,
                  const QString& filter, const std::string& profileStart, std::string* path);
    void savePreferences();

    Configuration& m_config;
    FilePicker& m_picker;
    QStackedWidget* m_stack;
    QWidget* m_progressArea;
    QPushButton* m_back;
    QPushButton* m_next;
    QPushButton* m_close;
    TFormImportSelectSource* m_source;
    TFormImportCSVFile* m_csv;
    TFormImportSettings* m_settings;
    TFormImportProgress* m_progress;
    std::string m_favoritesFolder;
    int m_delimiterIndex = 0;
    std::function<bool()> m_programEnding;
};

// The start folder for a bookmarks file: the folder of the first "bookmarks.html" found at most
// two levels below the browser's profile folders under `home` (no link followed), else empty.
std::string findBookmarksStartFolder(const std::string& home);
