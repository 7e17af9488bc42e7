// Command-line driver of the importers, for tests and for trying files by hand (not installed):
//   import_driver --data FILE [--init] [--source export|favorites|bookmarks|text --path X
//                 [--group G] [--schedule ID] [--update LIST] [--delimiter D] [--columns U,N,O]
//                 [--skip N]] [--dump]
// --init writes a fresh data file; --update takes a comma list of group, schedule, notes,
// change, match, advanced. It prints every box, the counters and the outcome, and with --dump
// the site model from memory and from a fresh read of the data file. Exit status: 0 when memory
// and the data file agree, 2 when they differ, 1 on a usage or start error.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "ImportDump.h"
#include "app/import/ExportFileImporter.h"
#include "app/import/ListImporters.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Exception.h"
#include "app/store/TemplateDataFile.h"
#include "platform/MessageSink.h"

namespace {

// Stands in for message boxes by writing each one to stdout, so a run never waits for a user. The
// title argument is dropped and only kind and text are printed.
class PrintingSink : public platform::MessageSink {
public:
    bool show(platform::MessageKind kind, const std::string&, const std::string& text) override
    {
        // Indexed by the numeric value of MessageKind, so the order of these words must follow the
        // order of the enumerators; a new kind needs its word here too.
        static const char* const kinds[] = {"debug", "notice", "warning", "error", "question"};
        std::printf("box %s: %s\n", kinds[int(kind)], text.c_str());
        // Every box gets the same answer, questions included, which keeps runs repeatable.
        return false;
    }
};

// Takes no real lock: lockSites and unlockSites only move a counter up and down, so nested calls
// cannot block.
class DriverLocks : public ImportLocks {
public:
    void lockSites(const char*, int) override { ++depth; }
    void unlockSites(const char*, int) override { --depth; }
    int depth = 0;
};

class DriverTree : public GroupTreeSink {
public:
    void displayGroupTree(bool) override {}
};

class DriverProgress : public ImportProgress {
public:
    void showStatus(const std::string& text) override { std::printf("status: %s\n", text.c_str()); }
    void showNewSites(int) override {}
    void showDuplicates(int) override {}
};

// Sets one flag per known word and leaves the others alone. "group,,notes" sets group and notes,
// because the empty word between the commas is skipped; "group,foo" returns false with group
// already set, so the caller must drop the options on failure.
bool parseUpdates(const std::string& list, ImportUpdateOptions& options)
{
    std::stringstream in(list);
    std::string word;
    while (std::getline(in, word, ',')) {
        if (word == "group")
            options.group = true;
        else if (word == "schedule")
            options.schedule = true;
        else if (word == "notes")
            options.notes = true;
        else if (word == "change")
            options.changeSettings = true;
        else if (word == "match")
            options.matchStrings = true;
        else if (word == "advanced")
            options.advancedSettings = true;
        else if (!word.empty())
            return false;
    }
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: import_driver --data FILE [--init] [--source export|favorites|bookmarks|text "
                         "--path X [--group G] [--schedule ID] [--update group,schedule,notes,change,match,advanced] "
                         "[--delimiter D] [--columns URL,NAME,NOTES] [--skip N]] [--dump]\n");
    return 1;
}

const char* outcomeText(ImportRun::Outcome outcome)
{
    switch (outcome) {
    case ImportRun::Outcome::NotRun: return "not run";
    case ImportRun::Outcome::BatchFailed: return "batch failed";
    case ImportRun::Outcome::Committed: return "committed";
    case ImportRun::Outcome::RolledBack: return "rolled back";
    case ImportRun::Outcome::Stopped: return "stopped";
    }
    return "?";
}

} // namespace

int main(int argc, char** argv)
{
    std::string data, source, path;
    bool init = false, dump = false;
    ImportUpdateOptions options;
    FixedImportInputs inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but comes last fails its test below and falls through to
        // the final else, which ends in usage().
        const bool hasValue = i + 1 < argc;
        // Branches that take a value step i past it, so the loop does not read the value as an
        // option. For --delimiter the word TAB becomes a tab character; the comparison moves i
        // first, so argv[i] in the other arm is already the value.
        if (arg == "--data" && hasValue)
            data = argv[++i];
        else if (arg == "--init")
            init = true;
        else if (arg == "--source" && hasValue)
            source = argv[++i];
        else if (arg == "--path" && hasValue)
            path = argv[++i];
        else if (arg == "--update" && hasValue) {
            if (!parseUpdates(argv[++i], options))
                return usage();
        } else if (arg == "--group" && hasValue)
            inputs.groupPath = argv[++i];
        else if (arg == "--schedule" && hasValue)
            inputs.schedule = std::atoi(argv[++i]);
        else if (arg == "--delimiter" && hasValue)
            inputs.format.delimiter = std::strcmp(argv[++i], "TAB") == 0 ? "\t" : argv[i];
        else if (arg == "--skip" && hasValue)
            inputs.format.skipLines = std::atoi(argv[++i]);
        else if (arg == "--columns" && hasValue) {
            // All three numbers are required: "0,1" converts only two and ends in usage().
            if (std::sscanf(argv[++i], "%d,%d,%d", &inputs.format.urlColumn, &inputs.format.nameColumn,
                            &inputs.format.notesColumn) != 3)
                return usage();
        } else if (arg == "--dump")
            dump = true;
        else
            return usage();
    }
    const bool knownSource =
        source == "export" || source == "favorites" || source == "bookmarks" || source == "text";
    // Checked before anything is written, so a bad command line leaves the data file untouched.
    // Without --source the import is skipped, and the run only loads the file and compares.
    if (data.empty() || (!source.empty() && (!knownSource || path.empty())))
        return usage();

    PrintingSink sink;
    // Installed ahead of loading and importing so that their boxes are printed too. It is declared
    // after sink and therefore destroyed before it, so the pointer stays valid throughout.
    platform::ScopedMessageSink scopedSink(&sink);
    if (init) {
        std::string error;
        if (!writeTemplateDataFile(data, &error)) {
            std::fprintf(stderr, "import_driver: cannot write %s: %s\n", data.c_str(), error.c_str());
            return 1;
        }
    }

    Configuration config;
    config.dataFilePath = data;
    try {
        config.db = std::make_unique<CppSQLite3DB>();
        config.db->open(data.c_str());
        // Lives until the end of the try block, so it covers the loading and is gone before an
        // importer starts.
        DbLockGuard lock(config, __FILE__, __LINE__);
        config.DB_loadPreferences();
        if (!config.DB_loadAllSites() || !config.DB_loadAllSchedules())
            return 1;
    } catch (CppSQLite3Exception& e) {
        std::fprintf(stderr, "import_driver: %s: %d %s\n", data.c_str(), e.errorCode(), e.errorMessage());
        return 1;
    }

    if (!source.empty()) {
        DriverLocks locks;
        DriverTree tree;
        DriverProgress progress;
        const ImportServices services{config, locks, tree, progress};
        inputs.path = path;
        inputs.options = options;
        ImportSummary summary;
        // The export importer receives only the path and the update options; --group, --schedule,
        // --delimiter, --columns and --skip reach the other three through inputs.
        if (source == "export")
            summary = importExportFile(services, path, options);
        else if (source == "favorites")
            summary = importFavorites(services, inputs);
        else if (source == "bookmarks")
            summary = importFirefoxBookmarks(services, inputs);
        else
            summary = importTextFile(services, inputs);
        std::printf("new sites: %d\nduplicates: %d\noutcome: %s\n", summary.newSites, summary.duplicates,
                    outcomeText(summary.outcome));
    }

    const std::string memory = importdump::dumpMemory(config);
    std::string stored;
    try {
        // A second connection, opened while config.db is still open, sees only what was committed
        // to the file. A change left in memory or in an open transaction therefore shows up as a
        // difference.
        CppSQLite3DB fresh;
        fresh.open(data.c_str());
        stored = importdump::dumpDataFile(fresh);
    } catch (CppSQLite3Exception& e) {
        std::fprintf(stderr, "import_driver: fresh read failed: %d %s\n", e.errorCode(), e.errorMessage());
        return 1;
    }
    // Printed ahead of the comparison, so both models are also available when the exit status is
    // 2.
    if (dump)
        std::printf("== memory\n%s== data file\n%s", memory.c_str(), stored.c_str());
    // Compares the two dumps as exact text. The import outcome plays no part: a rolled back run
    // still exits with 0 if memory matches the file.
    if (memory != stored) {
        std::printf("memory and data file differ\n");
        return 2;
    }
    std::printf("memory and data file agree\n");
    return 0;
}
