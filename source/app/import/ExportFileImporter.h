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
// other site is inserted with every value of the file.
//
// Parent links go by exact URL to a site that is not deleted. A page whose parent is tracked
// already, or came earlier in the file, is inserted with its link; a page whose parent comes
// later (as a site export lists the newest first, nearly always) waits for it, and is linked in
// the step that brings the parent. A duplicate with no parent takes the one the file names in
// the same way (a stopped import leaves the pages it brought before their parent without one),
// so that the run that completes a stopped one leaves what one whole run leaves; a parent a
// duplicate has is never changed. No link that would close a loop is made (a site named as its
// own parent, or as the parent of a site it is followed from, as in a file exported where the two
// stood the other way round, or two new sites naming each other): the sites keep the links they
// have and their digests. So every link whose page and parent both came in is in the
// data file and in memory when the run stops or fails after any step. A page deleted meanwhile
// is linked no more (its id may belong to another site by then); a parent found only once the
// whole file is read (added by the window between two steps) is linked at the end.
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
    // Links the pages still waiting for a parent that is tracked by now; called once the file is
    // read. The pages whose parent is not found stay unlinked.
    void resolvePendingParentLinks();

    // Copies the settings the options name from `read` onto `tracked`; true when any applied.
    static bool applyUpdateOptions(const ImportUpdateOptions& options, const TrackedSite& read, TrackedSite& tracked);

private:
    ImportRun& m_run;
    ImportUpdateOptions m_options;
    std::map<int, int> m_scheduleIdMap;                        // file id -> id in this data file
    // A page of this run waiting for its parent: its record and the id its insert gave it.
    struct PendingLink {
        TrackedSite* page;
        std::string pageId;
    };
    // Links `page` (a duplicate with no parent) to the site of `url`, at once when it is tracked,
    // else in the step that brings it.
    void linkToParent(TrackedSite& page, const std::string& url);
    // Links the pages waiting for `url` to the site of that URL, when there is one.
    void linkWaitingPages(const std::string& url);
    std::multimap<std::string, PendingLink> m_pendingParentLinks; // parent's URL -> page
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
