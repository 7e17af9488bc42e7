#pragma once
// What an import run needs from the windows around it, as small interfaces: the main window's
// sites lock and group tree, the progress page's labels, and the choices of the wizard's pages.
// The main window and the wizard implement them; tests use doubles. All calls come from the
// user-interface thread, inside the run.

#include <string>

// The main window's sites lock, taken before the database lock and released after it. Both
// calls pass the caller's source position as the holder text.
class ImportLocks {
public:
    virtual ~ImportLocks() = default;
    virtual void lockSites(const char* file, int line) = 0;
    virtual void unlockSites(const char* file, int line) = 0;
};

// The main window's group tree. The run changes Configuration::groupList; when the batch has
// ended (committed or rolled back) it asks for the tree to be rebuilt from it, selection kept.
class GroupTreeSink {
public:
    virtual ~GroupTreeSink() = default;
    virtual void displayGroupTree(bool keepSelection) = 0;
};

// The progress page's labels. A call only sets its text and runs no event: the labels are
// painted when the window takes its turn between two steps of the run.
class ImportProgress {
public:
    virtual ~ImportProgress() = default;
    virtual void showStatus(const std::string& text) = 0;
    virtual void showNewSites(int count) = 0;
    virtual void showDuplicates(int count) = 0;
    // Called between two steps of a run, when what came in so far is committed and neither the
    // sites lock nor the database lock is held: lets the window handle what is pending (paint,
    // timers, input). False when the user asked to stop; the run then ends with what came in.
    virtual bool betweenSteps() { return true; }
};

// The sources of the source page, in the order the run tests them.
enum class ImportSourceKind { ExportFile, IEFavorites, FirefoxBookmarks, TextFile, None };

// What is copied onto a site that is tracked already. A member is true only when its check box
// is both enabled and ticked on the settings page.
struct ImportUpdateOptions {
    bool group = false;
    bool schedule = false;
    bool notes = false;
    bool changeSettings = false;
    bool matchStrings = false;
    bool advancedSettings = false;
};

// The text-format page's choices for a delimited text file.
struct TextFileFormat {
    std::string delimiter;  // "|", ";", ",", a TAB, or empty: the whole line is the URL
    int skipLines = 0;      // lines with an index below it are read and ignored (negative: none)
    int urlColumn = 0;      // field numbers from 0, -1 for none
    int nameColumn = -1;
    int notesColumn = -1;
};

// The wizard's choices as an importer reads them while it runs.
class ImportInputs {
public:
    virtual ~ImportInputs() = default;
    virtual ImportSourceKind source() const = 0;
    // The export, bookmarks or text file; for the favourites source the chosen folder.
    virtual std::string fileName() const = 0;
    virtual std::string group() const = 0;  // the settings page's group (not used by the export source)
    virtual int scheduleId() const = 0;     // the settings page's shared schedule, 0 for none
    virtual ImportUpdateOptions updateOptions() const = 0;
    virtual TextFileFormat textFormat() const { return TextFileFormat(); }
};

// Fixed choices: the command-line driver, the benchmark and the tests.
class FixedImportInputs : public ImportInputs {
public:
    ImportSourceKind sourceKind = ImportSourceKind::ExportFile;
    std::string path;
    std::string groupPath;
    int schedule = 0;
    ImportUpdateOptions options;
    TextFileFormat format;

    ImportSourceKind source() const override { return sourceKind; }
    std::string fileName() const override { return path; }
    std::string group() const override { return groupPath; }
    int scheduleId() const override { return schedule; }
    ImportUpdateOptions updateOptions() const override { return options; }
    TextFileFormat textFormat() const override { return format; }
};
