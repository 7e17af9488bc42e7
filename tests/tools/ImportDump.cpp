/*
 * Turns the site model into text that can be compared line by line. Both entry points fill a
 * Model, one from the lists and indexes in memory and the other from the table rows, and pass it
 * to the same render(), so a difference in the text comes from the data and not from the
 * formatting. The file side has only rows, so it works out groups, unread ids, child pairs and the
 * two maps itself.
 */
#include "ImportDump.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Query.h"
#include "app/store/Schedule.h"
#include "app/store/SiteRow.h"
#include "app/store/TrackedSite.h"

namespace importdump {

namespace {

// The sorted containers make the text independent of the order of insertion. The children are a
// multiset so that a pair entered twice in the index shows up as two lines, while groups that
// differ only in case count as one and keep the first spelling.
struct Model {
    std::map<long, std::string> sites;     // id -> columns
    std::map<int, std::string> schedules;  // id -> columns
    std::set<std::string, CaseInsensitiveLess> groups;
    std::set<std::string> unread;
    std::multiset<std::pair<int, int>> children;
    std::set<std::string> byId;
    std::map<std::string, std::string> byUrl;
};

// One site as lines "  column=value", from the column texts in row order (column 0, the id, left
// out). A NULL column is "<null>".
std::string siteColumns(const std::vector<std::string>& texts)
{
    std::ostringstream out;
    // The texts start at column 1, so texts[0] belongs to names[1]; the offset below has to match
    // the callers, which both leave the id out.
    const auto& names = siterow::columnNames();
    for (size_t i = 0; i < texts.size(); ++i) {
        // The load gives every site of one schedule key the same last scheduled check in
        // memory only; that repair is no difference between memory and the file.
        if (std::strcmp(names[i + 1], "time_last_checked_schedule") == 0)
            continue;
        out << "  " << names[i + 1] << "=\"" << texts[i] << "\"\n";
    }
    return out.str();
}

// The texts the store writes for a site: what a row of it holds.
std::vector<std::string> encodedTexts(const TrackedSite& site)
{
    std::vector<std::string> texts;
    // Integers become decimal text, to match the column texts that the query returns on the file
    // side.
    for (const siterow::SqlValue& value : siterow::encodeColumns(site)) {
        if (const auto* text = std::get_if<std::string>(&value))
            texts.push_back(*text);
        else
            texts.push_back(std::to_string(std::get<int64_t>(value)));
    }
    return texts;
}

// Used for both sides, so a field added here is compared at once, provided the SELECT in
// dumpDataFile() reads it too.
std::string scheduleColumns(const Schedule& s)
{
    std::ostringstream out;
    out << "  name=\"" << s.name << "\" type=" << s.type << " hours=" << s.hours << " minutes=" << s.minutes
        << " day_of_week=" << s.day_of_week << " day_of_month=" << s.day_of_month << " enabled=" << s.enabled
        << '\n';
    return out.str();
}

std::string render(const Model& m)
{
    std::ostringstream out;
    for (const auto& [id, text] : m.schedules)
        out << "schedule " << id << '\n' << text;
    for (const auto& [id, text] : m.sites)
        out << "site " << id << '\n' << text;
    for (const std::string& g : m.groups)
        out << "group " << g << '\n';
    for (const std::string& u : m.unread)
        out << "unread " << u << '\n';
    for (const auto& [parent, child] : m.children)
        out << "child " << parent << " " << child << '\n';
    for (const std::string& id : m.byId)
        out << "by-id " << id << '\n';
    for (const auto& [url, id] : m.byUrl)
        out << "by-url " << url << " -> " << id << '\n';
    return out.str();
}

} // namespace

// The lists are filtered by the deleted mark, but the group list, unread set, child index and maps
// are copied as they stand. An entry left in an index for a deleted site thus appears in the text
// and shows as a difference.
std::string dumpMemory(const Configuration& config)
{
    Model m;
    // The key is the numeric id, so site 9 comes before site 10; a text id that is not a number
    // makes std::stol throw.
    for (const TrackedSite* s = config.siteList; s; s = s->next)
        if (!s->deleted)
            m.sites[std::stol(s->id)] = siteColumns(encodedTexts(*s));
    for (const Schedule* s = config.scheduleList; s; s = s->next)
        if (!s->deleted)
            m.schedules[s->id] = scheduleColumns(*s);
    m.groups.insert(config.groupList.begin(), config.groupList.end());
    m.unread = config.unreadSiteIds;
    for (const auto& [parent, child] : config.childSiteIds)
        m.children.emplace(parent, child);
    for (const auto& entry : config.siteById)
        m.byId.insert(entry.first);
    m.byUrl = config.urlToSiteId;
    return render(m);
}

// Reads every row without a deleted filter, and rebuilds the indexes with the rules below.
std::string dumpDataFile(CppSQLite3DB& db)
{
    Model m;
    {
        // The block ends the site query before the schedule query is opened on the same database.
        CppSQLite3Query query = db.execQuery(siterow::selectSql().c_str());
        const auto& names = siterow::columnNames();
        while (!query.eof()) {
            std::vector<std::string> texts;
            std::map<std::string, std::string> column;
            // Starts at 1 to leave out the id, as siteColumns() expects. Each value is also kept
            // by name for the index rules that follow.
            for (int col = 1; col < siterow::COLUMN_COUNT; ++col) {
                const char* value = query.fieldValue(col);
                texts.push_back(value ? value : "<null>");
                column[names[col]] = texts.back();
            }
            const char* idText = query.fieldValue(0);
            const std::string id = idText ? idText : "";
            m.sites[std::stol(id)] = siteColumns(texts);
            m.groups.insert(column["site_group"] + "\\");
            if (column["unread"] == "1")
                m.unread.insert(id);
            // A parent of 0 or an empty text means a top-level site. Site 12 with parent 7 gives
            // the line "child 7 12".
            if (column["parent_id"] != "0" && !column["parent_id"].empty())
                m.children.emplace(std::atoi(column["parent_id"].c_str()), std::stoi(id));
            m.byId.insert(id);
            m.byUrl[column["url"]] = id; // rows in id order: the last one wins, as in a load
            query.nextRow();
        }
    }
    CppSQLite3Query query =
        db.execQuery("SELECT id,name,type,hours,minutes,day_of_week,day_of_month,enabled FROM schedule ORDER BY id;");
    while (!query.eof()) {
        Schedule s;
        // The argument is the position in the SELECT above, so the two must change together. NULL
        // reads as 0.
        auto number = [&query](int col) {
            const char* v = query.fieldValue(col);
            return v ? std::atoi(v) : 0;
        };
        const char* name = query.fieldValue(1);
        s.id = number(0);
        s.name = name ? name : "";
        s.type = number(2);
        s.hours = number(3);
        s.minutes = number(4);
        s.day_of_week = number(5);
        s.day_of_month = number(6);
        s.enabled = number(7) != 0;
        m.schedules[s.id] = scheduleColumns(s);
        query.nextRow();
    }
    return render(m);
}

} // namespace importdump
