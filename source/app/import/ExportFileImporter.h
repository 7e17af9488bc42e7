#pragma once
// The export-file importer: reads a file written by the site export and merges it into the
// site model and the data file inside one import run (ImportRun).
//
// Merge rules. A shared schedule whose name equals a live (not deleted) schedule's name, letter
// case included, maps the file's id onto that schedule, which keeps its settings; any other is
// inserted and the file's id maps onto the new one. A site naming an id that no schedule of the
// file maps has its own schedule (id 0), as the file's schedule fields describe it. A site whose
// URL is tracked already (any letter case, deleted sites skipped) is a duplicate: only the groups
// of settings the update options name are copied onto it, and it is written when one was. Any
// other site is inserted with every value of the file. Parent links are resolved by exact URL, a
// parent later in the file after the whole file has been read.
//
// User-interface thread.

#include <map>
#include <string>

#include "app/import/ExportFileReader.h"
#include "app/import/ImportInterfaces.h"
#include "app/import/ImportRun.h"

// The sink of the reader: the merge of one run.
class ExportMerge : public ExportSink {
public:
    ExportMerge(ImportRun& run, const ImportUpdateOptions& options) : m_run(run), m_options(options) {}

    void sharedSchedule(std::unique_ptr<Schedule> schedule) override;
    void site(ExportSiteRecord record) override;
    // Links the sites whose parent came later in the file; called once the file is read.
    void resolvePendingParentLinks();

    // Copies the settings the options name from `read` onto `tracked`; true when any applied.
    static bool applyUpdateOptions(const ImportUpdateOptions& options, const TrackedSite& read, TrackedSite& tracked);

private:
    ImportRun& m_run;
    ImportUpdateOptions m_options;
    std::map<int, int> m_scheduleIdMap;                        // file id -> id in this data file
    struct PendingLink {
        TrackedSite* child;
        std::string parentUrl;
    };
    std::map<std::string, PendingLink> m_pendingParentLinks; // new site's id -> its parent's URL
};

struct ImportSummary {
    bool started = false; // false: refused before any lock (missing or too large file)
    ImportRun::Outcome outcome = ImportRun::Outcome::NotRun;
    int newSites = 0;
    int duplicates = 0;
};

// The whole importer: checks the file, then runs the reader and the merge inside one run. Every
// failure is reported to the user by its box.
ImportSummary importExportFile(const ImportServices& services, const std::string& path,
                               const ImportUpdateOptions& options);
