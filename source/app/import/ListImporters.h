#pragma once
// The importers of address lists: a folder of Internet shortcut files (favourites), a bookmarks
// HTML file, and a delimited text file. Each turns its entries into new sites filed in a group
// below the import group, or counts a tracked address (any letter case, deleted sites skipped)
// as a duplicate and copies onto it what the update options name; all inside one import run.
//
// A new site has the values of a new import site (setNewImportSiteDefaults), the entry's name
// and address, and the schedule chosen on the settings page; with none chosen it keeps the
// default shared schedule when that schedule exists, else it has its own schedule. An
// unexpected failure while storing an entry fails the run (rolled back, with the run's warning).
//
// User-interface thread.

#include <string>

#include "app/import/ExportFileImporter.h"
#include "app/import/ImportInterfaces.h"
#include "app/import/ImportRun.h"

class TrackedSite;

// The shared schedule of a new site: `scheduleId` (not 0) with schedule type 0, or the rule
// above for none.
void applyImportSchedule(const Configuration& config, TrackedSite& site, int scheduleId);

// What a list source copies onto a duplicate: the group, the chosen schedule, the notes
// (`notes` not null), the four change-detection defaults. True when any applied.
bool applyListUpdates(const Configuration& config, const ImportUpdateOptions& options, TrackedSite& site,
                      const std::string& groupName, int scheduleId, const std::string* notes);

// Every regular "*.url" file under the folder inputs.fileName() (sorted, no link followed).
// The group of a shortcut is the import group and the shortcut's sub-folders ("/" made "\").
// Addresses that isSkippedImportAddress names are skipped, in this source as in the other two.
ImportSummary importFavorites(const ImportServices& services, const ImportInputs& inputs);

// The bookmarks HTML file inputs.fileName() (BookmarksReader).
ImportSummary importFirefoxBookmarks(const ImportServices& services, const ImportInputs& inputs);

// The delimited text file inputs.fileName() in the format inputs.textFormat(). A duplicate takes
// a non-empty name of its line besides what the options name.
ImportSummary importTextFile(const ImportServices& services, const ImportInputs& inputs);
