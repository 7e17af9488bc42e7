/*
 * Turns site records and stored preferences into what a grid shows and sorts by, and decides which
 * sites it lists. gridColumns gives each display slot a column id, and the cell text, hint, sort
 * key and image functions all switch on that id, so an id must mean the same in each of them.
 * listSites, siteInList and siteKeepsRow share the test in ListTest, so a whole refill and a check
 * of one site agree. The two ForPaint functions change the record they are given, so calling them
 * again can give another result.
 */
#include "app/control/SiteGridTexts.h"

#include <cstdio>

#include "app/control/GroupTreeLayout.h"
#include "app/store/Configuration.h"
#include "app/store/Preferences.h"
#include "app/store/Schedule.h"
#include "app/store/TrackedSite.h"
#include "app/util/TextUtils.h"
#include "app/util/TimeUtils.h"

namespace {

const char* const STATE_HINT = "Site state (unread, error, downloading etc.) indicator";
const char* const FOLLOW_UP_HINT = "Follow-up indicator";
const char* const LEVEL_HINT = "Page level indicator";

// The time as the cells show it; empty when it cannot be converted.
std::string timeText(int64_t time, const char* never)
{
    // Zero or a negative time counts as no time yet, and the caller picks the wording: cells pass
    // "Never", while sort keys pass a row of zeros, which compares below text that starts with a
    // higher digit.
    if (time <= 0)
        return never;
    std::string text;
    if (!formatTimestamp(time, text))
        return {};
    return text;
}

std::string dayName(int day)
{
    static const char* const names[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    // Days count from 0 for Monday. The range test keeps a bad stored value from indexing past the
    // array.
    return (day >= 0 && day <= 6) ? names[day] : "";
}

std::string notesText(const std::string& notes)
{
    // Line breaks are stored in the notes as the codes "%0a" and "%0d". Each becomes its own
    // blank, so "a%0d%0ab" shows two blanks between the letters, and breaks at either end are
    // trimmed away.
    std::string text = replaceAll(replaceAll(notes, "%0a", " "), "%0d", " ");
    return std::string(trimWhite(text));
}

std::string lowerText(const std::string& text) { return toLowerUtf8(text); }

} // namespace

std::vector<GridColumn> gridColumns(const Preferences& pref)
{
    std::vector<GridColumn> columns(GRID_COLUMN_COUNT);
    for (int k = 0; k < GRID_COLUMN_COUNT; ++k) {
        GridColumn& c = columns[k];
        // Order and width are both stored by slot, not by id: with site_list_order[0] = 3 the name
        // column comes first and takes its width from site_list_columns[0].
        c.id = pref.site_list_order[k];
        const int stored = pref.site_list_columns[k];
        c.width = stored <= 10 ? Configuration::getDefaultColumnWidth(c.id) : stored;
        c.visible = true;
        if (c.id >= 0 && c.id <= 2) {
            // Indexed by the id, so the hints must stay in the order of ids 0, 1 and 2.
            static const char* const hints[] = {STATE_HINT, FOLLOW_UP_HINT, LEVEL_HINT};
            c.hint = hints[c.id];
            c.centred = true;
            c.headerImage = c.id;
        } else if (c.id >= 3 && c.id <= 9) {
            c.caption = Configuration::getColumnCaption(c.id);
        } else {
            // Overrides the width worked out above, so a large width stored for a hidden column
            // has no effect.
            c.width = 10;
            c.visible = false;
        }
    }
    return columns;
}

// The columns with an image in their header (ids 0 to 2) go without the glyph; every other id, -1
// included, gets it.
bool sortGlyphsShown(int id) { return !(id >= 0 && id <= 2); }

std::string getScheduleDescription(const TrackedSite& site, const Schedule* scheduleList)
{
    // Id 0 means the site has a schedule of its own. Any other id must be found in the list, so a
    // null list or a missing schedule ends in "Unknown".
    if (site.default_schedule_id != 0) {
        for (const Schedule* s = scheduleList; s; s = s->next) {
            if (s->id == site.default_schedule_id)
                return s->name;
        }
        return "Unknown";
    }
    char hhmm[32];
    // Made before the switch because three of the cases use it; 8 hours and 5 minutes give
    // "08:05". The buffer has room for two ints of any value.
    std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", site.schedule_hours, site.schedule_minutes);
    switch (site.schedule_type) {
    // The minutes are an interval for type 0 but an offset within the hour for type 1.
    case 0: return "Custom: Every " + std::to_string(site.schedule_minutes) + " minutes";
    case 1: return "Custom: Every hour, " + std::to_string(site.schedule_minutes) + " minutes past the hour";
    case 2: return std::string("Custom: Daily at ") + hhmm;
    case 3: return "Custom: Every " + dayName(site.schedule_day_of_week) + " at " + hhmm;
    case 4:
        // The day of the month is stored from 0, so 0 reads "1. day of the month".
        return "Custom: Every " + std::to_string(site.schedule_day_of_month + 1) + ". day of the month at " + hhmm;
    default: return "Custom";
    }
}

std::string gridCellText(const TrackedSite& site, int id, const Schedule* scheduleList)
{
    switch (id) {
    case 3: return site.name.empty() ? "No name" : site.name;
    // A status text takes the place of the URL while it is set. The sort key of this column uses
    // the URL alone, so a changing status does not move the row.
    case 4: return site.status_text.empty() ? site.url : site.status_text;
    case 5: return timeText(site.time_last_checked_local, "Never");
    case 6: return timeText(site.time_last_updated_local, "Never");
    case 7: return getScheduleDescription(site, scheduleList);
    case 8: return site.site_group.empty() ? "<Root>" : site.site_group;
    case 9: return notesText(site.notes);
    case GRID_ID_COLUMN: return site.id;
    default:
        // Id 14, for example, gives the sort key of id 3 (14 - 11), the name.
        if (id >= GRID_SORT_KEY_OFFSET && id <= GRID_SORT_KEY_OFFSET + 9)
            return gridSortKey(site, id - GRID_SORT_KEY_OFFSET, scheduleList);
        return {};
    }
}

std::string gridSortKey(const TrackedSite& site, int id, const Schedule* scheduleList)
{
    switch (id) {
    // Ascending order puts unread sites first ("1"), then unread ones with an alerting failure
    // ("2"), then read ones ("3").
    case 0: return site.unread ? unreadStateKey(site) : "3";
    case 1: return site.followup ? "1" : "2";
    case 2: return site.parent_id != 0 ? "2" : "1";
    // Uses the stored name, not the "No name" of the cell, so unnamed sites sort by an empty key,
    // ahead of the named ones.
    case 3: return lowerText(site.name);
    case 4: return lowerText(site.url);
    case 5: return timeText(site.time_last_checked_local, "0000-00-00 00:00:00");
    case 6: return timeText(site.time_last_updated_local, "0000-00-00 00:00:00");
    case 7: return lowerText(getScheduleDescription(site, scheduleList));
    case 8: return lowerText(site.site_group);
    case 9: return lowerText(notesText(site.notes));
    default: return {};
    }
}

std::string unreadStateKey(const TrackedSite& site)
{
    // Does not look at site.unread, so it can also be asked about a site that has just been read.
    return (lastCheckFailed(site.error_status) && site.error_alert) ? "2" : "1";
}

std::string gridHint(const TrackedSite& site, int id, const Schedule* scheduleList)
{
    switch (id) {
    case 3: return site.name.empty() ? "No name" : site.name;
    case 4: return site.status_text.empty() ? site.url : site.status_text;
    case 5: return timeText(site.time_last_checked_local, "Never");
    case 6: return timeText(site.time_last_updated_local, "Never");
    case 7: return getScheduleDescription(site, scheduleList);
    case 8: return site.site_group.empty() ? "Root group" : site.site_group;
    // The notes as stored, without the replacing and trimming that the cell text gets.
    case 9: return site.notes;
    default: return {};
    }
}

int gridComputedImage(const TrackedSite& site, int id)
{
    switch (id) {
    case 0:
        if (!site.unread)
            return -1;
        // A failed check of an unread site shows the error image only when the site alerts on
        // errors; otherwise the unread image stays.
        return (lastCheckFailed(site.error_status) && site.error_alert) ? 5 : 7;
    case 1: return site.followup ? 4 : -1;
    case 2: return site.parent_id != 0 ? 9 : 8;
    default: return -1;
    }
}

int takeStateImageForPaint(TrackedSite& site)
{
    if (site.grid_icon != -1) {
        const int image = site.grid_icon;
        // An override of 0 stays in place and is returned on every paint until other code changes
        // grid_icon; any other value gives way to the computed image on the next paint.
        if (image != 0)
            site.grid_icon = -1;
        return image;
    }
    return gridComputedImage(site, 0);
}

std::string takeUrlTextForPaint(TrackedSite& site)
{
    // Must be read before the status is cleared below. The schedule list can be null because
    // column 4 does not use it.
    std::string text = gridCellText(site, 4, nullptr);
    if (!site.status_text.empty() && site.status_text == site.url)
        site.status_text.clear();
    return text;
}

int compareSortKeys(const std::string& a, const std::string& b)
{
    // Folded here as well, so texts that did not come from gridSortKey compare the same way.
    const std::string la = toLowerUtf8(a);
    const std::string lb = toLowerUtf8(b);
    return la.compare(lb);
}

std::string searchPattern(const std::string& text)
{
    if (text.empty())
        return "*";
    std::string pattern = text;
    // "news" becomes "*news*" and "?news" becomes "?news*". A lone "*" stays as it is.
    if (pattern.front() != '*' && pattern.front() != '?')
        pattern.insert(pattern.begin(), '*');
    if (pattern.back() != '*' && pattern.back() != '?')
        pattern += '*';
    return pattern;
}

std::string notesForSearch(const std::string& notes)
{
    std::string text;
    text.reserve(notes.size());
    for (char c : notes) {
        const char blank = (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
        // Looks at the last character written, not the last one read, so a mixed run such as CR,
        // LF, tab collapses to one blank.
        if (blank == ' ' && !text.empty() && text.back() == ' ')
            continue;
        text += blank;
    }
    return text;
}

bool siteMatchesSearch(const TrackedSite& site, const std::string& pattern, const SearchOptions& options)
{
    const auto fold = [&](const std::string& s) { return options.caseSensitive ? s : toLowerUtf8(s); };
    // Pattern and fields go through the same folding; folding just one side would lose matches.
    const std::string p = fold(pattern);
    if (options.inUrl && wildcardMatch(p, fold(site.url)))
        return true;
    if (options.inName && wildcardMatch(p, fold(site.name)))
        return true;
    if (options.inNotes && wildcardMatch(p, fold(notesForSearch(site.notes))))
        return true;
    return false;
}

namespace {

// The filter with its group and search pattern worked out once for a walk over many sites.
class ListTest {
public:
    explicit ListTest(const SiteListFilter& filter) : m_filter(filter)
    {
        // Only an empty group means every group. A node's path loses just its own "\": the path
        // of a node captioned "\" (an empty name in a stored path) names that node's group, not its
        // parent's, and at the top no group at all.
        m_everyGroup = filter.group.empty();
        m_groupLower = toLowerAscii(groupOfNodePath(filter.group));
        if (filter.search)
            m_pattern = searchPattern(filter.searchText);
    }
    bool operator()(const TrackedSite& site) const
    {
        if (site.deleted)
            return false;
        // A site in no group is listed by the nodes of every group alone.
        if (!m_everyGroup && (site.site_group.empty() || toLowerAscii(site.site_group) != m_groupLower))
            return false;
        // The follow-up filter outranks the unread one: with both set, a read site marked for
        // follow-up is listed.
        if (m_filter.followUpOnly) {
            if (!site.followup)
                return false;
        } else if (m_filter.unreadOnly && !site.unread) {
            return false;
        }
        return !m_filter.search || siteMatchesSearch(site, m_pattern, m_filter.options);
    }

private:
    // A reference to the caller's filter, which must outlive this object.
    const SiteListFilter& m_filter;
    bool m_everyGroup = true;
    std::string m_groupLower;
    std::string m_pattern;
};

} // namespace

std::vector<TrackedSite*> listSites(TrackedSite* siteList, const SiteListFilter& filter)
{
    const ListTest listed(filter);
    std::vector<TrackedSite*> sites;
    // The result points at the records of the list itself, so it is valid only as long as they
    // are.
    for (TrackedSite* site = siteList; site; site = site->next) {
        if (listed(*site))
            sites.push_back(site);
    }
    return sites;
}

bool siteInList(const TrackedSite& site, const SiteListFilter& filter) { return ListTest(filter)(site); }

bool siteKeepsRow(const TrackedSite& site, const SiteListFilter& filter, bool readHere)
{
    if (!readHere || !filter.unreadOnly || filter.followUpOnly)
        return siteInList(site, filter);
    // Drops just the unread condition: a site read here still leaves the grid when it is deleted,
    // changes group or stops matching the search.
    SiteListFilter anyState = filter;
    anyState.unreadOnly = false;
    return siteInList(site, anyState);
}

std::vector<std::pair<int, bool>> gridSelectionCommands(int selectedRows)
{
    // Several rows switch every command they take on, whichever way they were chosen: Ctrl+A from
    // no row chosen selects them all at once, with no single row on the way.
    if (selectedRows >= 2)
        return {{0, true}, {6, false}, {7, true}, {4, false}, {5, false},
                {15, true}, {14, true}, {12, true}, {13, true}};
    const bool on = selectedRows == 1;
    return {{0, on}, {6, on}, {7, on}, {4, on}, {5, on}, {15, on}, {14, on}, {12, on}, {13, on}};
}

std::string dialogStartFolder(const std::string& documents, const std::string& home,
                              bool (*folderExists)(const std::string& folder))
{
    // A documents folder that does not exist would leave the dialog in the working folder.
    return !documents.empty() && folderExists(documents) ? documents : home;
}

ExportStart exportDialogStart(const std::string& lastPath, const std::string& documents, const std::string& home,
                              bool (*folderExists)(const std::string& folder))
{
    ExportStart start;
    const size_t cut = lastPath.find_last_of('/');
    // The cut keeps the slash, so "/sites.xml" gives the folder "/" rather than an empty one.
    if (!lastPath.empty() && cut != std::string::npos && folderExists(lastPath.substr(0, cut + 1))) {
        start.folder = lastPath.substr(0, cut + 1);
        start.fileName = lastPath.substr(cut + 1);
    } else {
        start.folder = dialogStartFolder(documents, home, folderExists);
    }
    // Covers the fallback and also a last path ending in "/", which keeps its folder but has no
    // file name.
    if (start.fileName.empty())
        start.fileName = "hrwick-sites.xml";
    return start;
}
