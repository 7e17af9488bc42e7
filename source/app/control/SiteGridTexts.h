#pragma once
// What the site grid shows, without a display: the 22 columns laid out from the preferences, each
// cell's text, hint, sort key and image, the schedule description, the search pattern and which
// sites a refill lists. Pure functions over records the caller holds under sitesLock (the
// schedule list under schedulesLock or on the user-interface thread); any thread otherwise.
//
// Column ids: 0 state, 1 follow-up, 2 page level, 3 name, 4 URL, 5 checked, 6 updated,
// 7 schedule, 8 group, 9 notes, 10 the hidden site id, 11 to 20 the hidden sort keys of ids 0 to
// 9, 21 and -1 hidden and empty.

#include <string>
#include <vector>

struct Preferences;
struct Schedule;
class TrackedSite;

constexpr int GRID_COLUMN_COUNT = 22;
constexpr int GRID_ID_COLUMN = 10;      // the id whose cell holds the site id
constexpr int GRID_SORT_KEY_OFFSET = 11; // the id holding the sort key of id k is k + 11

struct GridColumn {
    int id = -1;
    int width = 10;
    bool visible = false;
    std::string caption;
    std::string hint;
    bool centred = false;
    int headerImage = -1;
};

// The 22 columns from slots 0 to 21 of site_list_order and site_list_columns: a stored width of
// 10 or less gives the id's default width; ids other than 0 to 9 are hidden with width 10.
std::vector<GridColumn> gridColumns(const Preferences& pref);

// Whether the header shows its sort glyph while the column with `id` is the sort column.
bool sortGlyphsShown(int id);

// "Custom: ..." for a site's own schedule, the shared schedule's name, or "Unknown".
std::string getScheduleDescription(const TrackedSite& site, const Schedule* scheduleList);

// The cell text of column `id` as the model reports it (no one-shot effects).
std::string gridCellText(const TrackedSite& site, int id, const Schedule* scheduleList);
// The sort key of id 0 to 9 (ascending order), as the hidden columns hold it; empty otherwise.
std::string gridSortKey(const TrackedSite& site, int id, const Schedule* scheduleList);
// The state column's sort key of `site` as an unread site ("2" with a failed check that alerts,
// else "1"): a row read under "Unread sites" keeps it until the refill, so it keeps its place.
std::string unreadStateKey(const TrackedSite& site);
// The hint of column `id`; empty for none.
std::string gridHint(const TrackedSite& site, int id, const Schedule* scheduleList);
// The computed image of column `id` (state, follow-up, level); -1 for none. For the state column
// the site's grid_icon is not looked at here.
int gridComputedImage(const TrackedSite& site, int id);

// The paint-time effects, called once per painted cell: the state image with the one-shot
// grid_icon (an override other than 0 is shown once, then reset to -1), and the URL cell's text
// (a status_text equal to the URL is emptied once shown).
int takeStateImageForPaint(TrackedSite& site);
std::string takeUrlTextForPaint(TrackedSite& site);

// Compares two sort keys without regard to case: <0, 0, >0.
int compareSortKeys(const std::string& a, const std::string& b);

// The search pattern of a search text: "*" for an empty text; else a "*" in front unless it
// begins with "*" or "?", and at the end unless it ends with "*" or "?".
std::string searchPattern(const std::string& text);

struct SearchOptions {
    bool inUrl = true;
    bool inName = true;
    bool inNotes = true;
    bool caseSensitive = false;
};

// The notes as the search sees them: tabs, LF and CR become blanks, runs of blanks one blank.
std::string notesForSearch(const std::string& notes);

// Whether the URL, the name or the notes (each only when its option is on, in that order)
// match the pattern; false with no option on.
bool siteMatchesSearch(const TrackedSite& site, const std::string& pattern, const SearchOptions& options);

// The arguments of a refill.
struct SiteListFilter {
    std::string group;        // with or without trailing "\"; empty for every group
    bool unreadOnly = false;
    bool search = false;
    bool followUpOnly = false;
    std::string searchText;   // the search box's text, used when `search`
    SearchOptions options;
};

// The sites a refill lists, in site-list order: not deleted, of exactly that group (compared in
// lower case) unless every group is meant, marked for follow-up (followUpOnly) or else unread
// (unreadOnly), and matching the search.
std::vector<TrackedSite*> listSites(TrackedSite* siteList, const SiteListFilter& filter);
// Whether a refill with `filter` would list `site`: the test of listSites for one site, so that
// a changed or new site can join or leave the grid without a refill.
bool siteInList(const TrackedSite& site, const SiteListFilter& filter);
// Whether a site the grid lists keeps its row after a change: as siteInList, except that under
// "Unread sites" (unread only, no follow-up filter) a site the user read since the list was
// filled (`readHere`) stays, shown as read, until the next refill. A user reading the list row by
// row then finds every row where it was; the refill of a newly chosen node drops the read ones.
bool siteKeepsRow(const TrackedSite& site, const SiteListFilter& filter, bool readHere);

// The commands 0 (check), 4 (view), 5 (view in default browser), 6 (edit), 7 (delete), 12 and
// 13 (mark read, unread), 14 (follow-up) and 15 (change schedule) after the selection changed:
// each pair is a command and its new state. One row switches all nine on, none all nine off;
// several rows leave edit and the two views off and the others on.
std::vector<std::pair<int, bool>> gridSelectionCommands(int selectedRows);

// The folder a file dialog starts in when it has none of its own: `documents` when it is named and
// `folderExists` finds it, else `home`.
std::string dialogStartFolder(const std::string& documents, const std::string& home,
                              bool (*folderExists)(const std::string& folder));

// Where the export's save dialog starts: the folder of the last export file (`lastPath`, a full
// path) when that folder exists, with its file name; otherwise `documents` (or `home`, the home
// folder, when that is empty or does not exist) and "hrwick-sites.xml". `folderExists` tells
// whether a folder exists.
struct ExportStart {
    std::string folder;
    std::string fileName;
};
ExportStart exportDialogStart(const std::string& lastPath, const std::string& documents, const std::string& home,
                              bool (*folderExists)(const std::string& folder));
