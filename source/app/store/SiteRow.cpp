/*
 * Translates a site between its record and its row in table `site`. The COLUMNS table supplies
 * names, order, value kind and failure rule, and the SQL builders, encodeColumns and decodeRow
 * walk it by index, so a column's position is its place in the SELECT result. Decoding goes
 * through readColumn, which converts by kind, and decodeRow then applies the guard if the
 * conversion throws. Match lists and line lists have their own text forms, whose join and parse
 * functions must stay in step.
 */
#include "app/store/SiteRow.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "app/util/DebugLog.h"
#include "app/util/UrlUtils.h"

namespace siterow {
namespace {

using F = TrackedSiteFields;

// The kind decides which pointer type std::get takes from `member`: Text and Encoded a string,
// Flag a bool, Int an int, Time an int64_t, Lines a StringList, Matches a match list. A table
// entry whose kind and member disagree still compiles, but throws std::bad_variant_access when the
// column is used.
enum class Kind { Text, Flag, Int, Time, Encoded, Lines, Matches };
// Row: a failure drops the row. Keep: a failure keeps the new-site default. Group: columns 6 to
// 9 share one guard. Fallback: a failure stores the column's fallback value.
enum class Guard { Row, Keep, Group, Fallback };

using Member = std::variant<std::string F::*, bool F::*, int F::*, int64_t F::*, StringList F::*,
                            TrackedSiteMatchList F::*>;

// To add a column, give it a matching kind and member and choose what a failed read may cost; the
// SQL texts follow by themselves, the index constants below do not.
struct Column {
    const char* name;
    Kind kind;
    Guard guard;
    Member member;
    // Used for Flag and Int columns under Guard::Fallback; texts and lists under that guard fall
    // back to empty whatever stands here.
    int fallback;
};

// One descriptor per column drives the SQL texts, the encoder and the decoder, so their orders
// cannot drift apart.
const Column COLUMNS[COLUMN_COUNT] = {
    {"id", Kind::Text, Guard::Row, &F::id, 0},
    {"name", Kind::Text, Guard::Row, &F::name, 0},
    {"url", Kind::Text, Guard::Row, &F::url, 0},
    {"site_group", Kind::Text, Guard::Row, &F::site_group, 0},
    {"unread", Kind::Flag, Guard::Row, &F::unread, 0},
    {"schedule_type", Kind::Int, Guard::Keep, &F::schedule_type, 0},
    {"schedule_hours", Kind::Int, Guard::Group, &F::schedule_hours, 0},
    {"schedule_minutes", Kind::Int, Guard::Group, &F::schedule_minutes, 0},
    {"schedule_day_of_week", Kind::Int, Guard::Group, &F::schedule_day_of_week, 0},
    {"schedule_day_of_month", Kind::Int, Guard::Group, &F::schedule_day_of_month, 0},
    {"notes", Kind::Text, Guard::Row, &F::notes, 0},
    {"time_last_checked_local", Kind::Time, Guard::Row, &F::time_last_checked_local, 0},
    {"time_last_updated_local", Kind::Time, Guard::Row, &F::time_last_updated_local, 0},
    {"time_last_viewed_local", Kind::Time, Guard::Row, &F::time_last_viewed_local, 0},
    {"must_match", Kind::Matches, Guard::Row, &F::must_match, 0},
    {"must_not_match", Kind::Matches, Guard::Row, &F::must_not_match, 0},
    {"time_created", Kind::Time, Guard::Row, &F::time_created, 0},
    {"time_last_checked_schedule", Kind::Time, Guard::Row, &F::time_last_checked_schedule, 0},
    {"auth_url", Kind::Text, Guard::Row, &F::auth_url, 0},
    {"auth_http_username", Kind::Text, Guard::Row, &F::auth_http_username, 0},
    {"auth_http_password", Kind::Text, Guard::Row, &F::auth_http_password, 0},
    {"auth_http_post_data", Kind::Text, Guard::Row, &F::auth_http_post_data, 0},
    {"enabled", Kind::Flag, Guard::Row, &F::enabled, 0},
    {"num_checks", Kind::Int, Guard::Row, &F::num_checks, 0},
    {"num_views", Kind::Int, Guard::Row, &F::num_views, 0},
    {"num_updates", Kind::Int, Guard::Row, &F::num_updates, 0},
    {"default_schedule_id", Kind::Int, Guard::Row, &F::default_schedule_id, 0},
    {"forced_encoding", Kind::Text, Guard::Row, &F::forced_encoding, 0},
    {"error_alert", Kind::Flag, Guard::Row, &F::error_alert, 0},
    {"error_message", Kind::Text, Guard::Row, &F::error_message, 0},
    {"error_status", Kind::Int, Guard::Row, &F::error_status, 0},
    {"extra1", Kind::Text, Guard::Row, &F::extra1, 0},
    {"url_post_data", Kind::Text, Guard::Row, &F::url_post_data, 0},
    {"popups_allowed", Kind::Int, Guard::Row, &F::popups_allowed, 0},
    {"show_removed_text", Kind::Flag, Guard::Row, &F::show_removed_text, 0},
    {"text_removed_not_tracked", Kind::Flag, Guard::Row, &F::text_removed_not_tracked, 0},
    {"last_downloaded_hash", Kind::Text, Guard::Row, &F::last_downloaded_hash, 0},
    {"removed_text_only_alert", Kind::Flag, Guard::Row, &F::removed_text_only_alert, 0},
    {"followup", Kind::Flag, Guard::Row, &F::followup, 0},
    {"remove_javascript_all", Kind::Flag, Guard::Row, &F::remove_javascript_all, 0},
    {"remove_javascript_by_keyword", Kind::Flag, Guard::Row, &F::remove_javascript_by_keyword, 0},
    {"notify_by_email", Kind::Flag, Guard::Fallback, &F::notify_by_email, 0},
    {"email_custom_options", Kind::Flag, Guard::Fallback, &F::email_custom_options, 0},
    {"email_to_address", Kind::Text, Guard::Fallback, &F::email_to_address, 0},
    {"email_to_name", Kind::Text, Guard::Fallback, &F::email_to_name, 0},
    {"email_from_address", Kind::Text, Guard::Fallback, &F::email_from_address, 0},
    {"email_from_name", Kind::Text, Guard::Fallback, &F::email_from_name, 0},
    {"email_subject", Kind::Text, Guard::Fallback, &F::email_subject, 0},
    {"email_custom_body", Kind::Text, Guard::Fallback, &F::email_custom_body, 0},
    {"email_content_type", Kind::Int, Guard::Fallback, &F::email_content_type, 0},
    {"email_attach_old_version", Kind::Flag, Guard::Fallback, &F::email_attach_old_version, 0},
    {"email_attach_new_version", Kind::Flag, Guard::Fallback, &F::email_attach_new_version, 0},
    {"email_attach_new_version_with_changes", Kind::Flag, Guard::Fallback,
     &F::email_attach_new_version_with_changes, 0},
    {"email_mark_site_as_read_after_email_sent", Kind::Flag, Guard::Fallback,
     &F::email_mark_site_as_read_after_email_sent, 1},
    {"save_to_disk", Kind::Flag, Guard::Fallback, &F::save_to_disk, 0},
    {"save_custom_options", Kind::Flag, Guard::Fallback, &F::save_custom_options, 0},
    {"save_folder", Kind::Encoded, Guard::Fallback, &F::save_folder, 0},
    {"save_changes_filename", Kind::Encoded, Guard::Fallback, &F::save_changes_filename, 0},
    {"save_errors_filename", Kind::Encoded, Guard::Fallback, &F::save_errors_filename, 0},
    {"save_mark_site_as_read_after_save", Kind::Flag, Guard::Fallback,
     &F::save_mark_site_as_read_after_save, 0},
    {"follow_links", Kind::Int, Guard::Fallback, &F::follow_links, 0},
    {"follow_links_max_depth", Kind::Int, Guard::Fallback, &F::follow_links_max_depth, 0},
    {"follow_links_curr_depth", Kind::Int, Guard::Fallback, &F::follow_links_curr_depth, 0},
    {"follow_links_blacklist", Kind::Lines, Guard::Fallback, &F::follow_links_blacklist, 0},
    {"follow_links_whitelist", Kind::Lines, Guard::Fallback, &F::follow_links_whitelist, 0},
    {"follow_links_use_parent_settings", Kind::Flag, Guard::Fallback,
     &F::follow_links_use_parent_settings, 0},
    {"links", Kind::Lines, Guard::Fallback, &F::links, 0},
    {"notify_on_new_link", Kind::Flag, Guard::Fallback, &F::notify_on_new_link, 0},
    {"notify_on_removed_link", Kind::Flag, Guard::Fallback, &F::notify_on_removed_link, 0},
    {"parent_id", Kind::Int, Guard::Fallback, &F::parent_id, 0},
    {"ignore_individual_changes_wordcount", Kind::Int, Guard::Fallback,
     &F::ignore_individual_changes_wordcount, 1},
    {"ignore_entire_changes_wordcount", Kind::Int, Guard::Fallback,
     &F::ignore_entire_changes_wordcount, 1},
};

// Positions in COLUMNS, kept by hand. A column inserted before one of them shifts it, and the
// special rules would then hit the wrong field; the test for column 3 in decodeRow depends on the
// order in the same way.
constexpr int COL_SCHEDULE_TYPE = 5;
constexpr int COL_SCHEDULE_HOURS = 6;
constexpr int COL_SCHEDULE_MINUTES = 7;
constexpr int COL_SCHEDULE_DAY_OF_WEEK = 8;
constexpr int COL_SCHEDULE_DAY_OF_MONTH = 9;
constexpr int COL_PARENT_ID = 69;
constexpr int COL_WORDCOUNT_INDIVIDUAL = 70;
constexpr int COL_WORDCOUNT_ENTIRE = 71;

// Marks a match list written in the current form; the older form has no marker.
constexpr char MATCH_LIST_MARKER = '\x01';
// The parser steps over this by a fixed two characters, so its length must not change alone.
const char* const MATCH_SEPARATOR = "||";

// A number that does not convert; the row rules decide what it costs.
struct ConversionError {};

// Throws for null, empty, non-numeric and out-of-range text alike, which leaves the consequence to
// the guard of the column in decodeRow.
int toInt32(const char* text)
{
    int value = 0;
    if (!parseInt32(text, value))
        throw ConversionError();
    return value;
}

// Only tests, with both ends included; the caller chooses the replacement value.
bool clampRange(int value, int low, int high)
{
    return value >= low && value <= high;
}

// Reads one number column and applies its read rule.
void readNumber(int col, const char* text, TrackedSite& site)
{
    int& field = site.*std::get<int F::*>(COLUMNS[col].member);
    const bool empty = !text || !*text;
    // Null and empty would make toInt32 throw. The column's fallback is 0 too, so an empty parent
    // and an unreadable one end the same.
    if (col == COL_PARENT_ID && empty) {
        field = 0;
        return;
    }
    const bool wordCount = (col == COL_WORDCOUNT_INDIVIDUAL || col == COL_WORDCOUNT_ENTIRE);
    // A word count is 1 when it is empty, when it is stored as 0 (see the default case) and,
    // through the fallback, when it does not convert.
    if (wordCount && empty) {
        field = 1;
        return;
    }
    // A throw here leaves the field untouched. An out-of-range number is no failure: it is
    // replaced below and does not trigger the guard.
    int value = toInt32(text);
    switch (col) {
    case COL_SCHEDULE_TYPE:
        field = clampRange(value, 0, 4) ? value : 2;
        break;
    case COL_SCHEDULE_HOURS:
        field = clampRange(value, 0, 23) ? value : 10;
        break;
    case COL_SCHEDULE_MINUTES:
        // Relies on schedule_type having been decoded first, as column 5 comes before column 7.
        // For type 0 the number is an interval and may exceed 59: 90 stays 90, but under type 2 it
        // becomes 0.
        field = (site.schedule_type == 0 || clampRange(value, 0, 59)) ? value : 0;
        break;
    case COL_SCHEDULE_DAY_OF_WEEK:
        field = clampRange(value, 0, 6) ? value : 0;
        break;
    case COL_SCHEDULE_DAY_OF_MONTH:
        field = clampRange(value, 0, 30) ? value : 0;
        break;
    default:
        field = (wordCount && value == 0) ? 1 : value;
        break;
    }
}

// An empty or broken time stamp reads as "never" instead of dropping the whole site.
void readTime(int col, const char* text, TrackedSite& site)
{
    int64_t value = 0;
    // Handling the failure here means that a time column never raises ConversionError, so its Row
    // guard is not set off by a bad stamp. The log line can name the site because the id is column
    // 0 and already read.
    if (!parseInt64(text, value)) {
        debugLog(DBG_BASIC, "Configuration::DB_loadAllSites: %s of site %s is '%s', read as 0",
                 COLUMNS[col].name, site.id.c_str(), text ? text : "NULL");
        value = 0;
    }
    site.*std::get<int64_t F::*>(COLUMNS[col].member) = value;
}

void readColumn(int col, const char* text, TrackedSite& site)
{
    const Column& c = COLUMNS[col];
    // Null becomes empty for the text-based kinds; the number and time readers get the raw pointer
    // and test for null themselves.
    const std::string value = text ? text : "";
    switch (c.kind) {
    case Kind::Text:
        site.*std::get<std::string F::*>(c.member) = value;
        break;
    case Kind::Encoded:
        site.*std::get<std::string F::*>(c.member) = urlDecode(value);
        break;
    case Kind::Flag:
        // Only the exact text "1" is true. Null, empty, "2" or "true" read as false without a
        // failure, so a flag's fallback comes into play only when fetching the field throws.
        site.*std::get<bool F::*>(c.member) = (value == "1");
        break;
    case Kind::Int:
        readNumber(col, text, site);
        break;
    case Kind::Time:
        readTime(col, text, site);
        break;
    case Kind::Lines:
        // Empty text leaves the list as the caller passed it in, because decodeLineList returns
        // early.
        decodeLineList(value, site.*std::get<StringList F::*>(c.member));
        break;
    case Kind::Matches:
        site.*std::get<TrackedSiteMatchList F::*>(c.member) = parseMatchList(value);
        break;
    }
}

void applyFallback(int col, TrackedSite& site)
{
    const Column& c = COLUMNS[col];
    switch (c.kind) {
    case Kind::Text:
    case Kind::Encoded:
        (site.*std::get<std::string F::*>(c.member)).clear();
        break;
    case Kind::Flag:
        site.*std::get<bool F::*>(c.member) = (c.fallback != 0);
        break;
    case Kind::Int:
        site.*std::get<int F::*>(c.member) = c.fallback;
        break;
    case Kind::Lines: {
        StringList& list = site.*std::get<StringList F::*>(c.member);
        // A list that is not set stays not set; one that is set loses its lines.
        if (list)
            list->clear();
        break;
    }
    case Kind::Time:
    case Kind::Matches:
        break; // no column of these kinds has a fallback
    }
}

SqlValue encodeColumn(int col, const TrackedSite& site)
{
    const Column& c = COLUMNS[col];
    switch (c.kind) {
    case Kind::Text:
        return site.*std::get<std::string F::*>(c.member);
    case Kind::Encoded:
        return urlEncode(site.*std::get<std::string F::*>(c.member));
    case Kind::Flag:
        return int64_t(site.*std::get<bool F::*>(c.member) ? 1 : 0);
    case Kind::Int: {
        int value = site.*std::get<int F::*>(c.member);
        // A type outside 0 to 4 is stored as 1, so 7 in memory goes out as 1; the record itself is
        // not changed.
        if (col == COL_SCHEDULE_TYPE && !clampRange(value, 0, 4))
            value = 1;
        return int64_t(value);
    }
    case Kind::Time:
        return site.*std::get<int64_t F::*>(c.member);
    case Kind::Lines:
        return encodeLineList(site.*std::get<StringList F::*>(c.member));
    case Kind::Matches:
        return joinMatchList(site.*std::get<TrackedSiteMatchList F::*>(c.member));
    }
    return std::string();
}

// The select list follows the table, so result column i belongs to COLUMNS[i], as decodeRow
// expects.
std::string buildSelect()
{
    std::string sql = "SELECT ";
    for (int i = 0; i < COLUMN_COUNT; ++i)
        sql += std::string(i ? "," : "") + COLUMNS[i].name;
    return sql + " FROM site ORDER BY id;";
}

std::string buildUpdate(bool keepDigest)
{
    std::string sql = "UPDATE site SET ";
    // The id is left out of the SET list and becomes the last parameter. The values of
    // encodeColumns therefore bind to 1 up to COLUMN_COUNT - 1, and the id to COLUMN_COUNT.
    for (int i = 1; i < COLUMN_COUNT; ++i) {
        const std::string name = COLUMNS[i].name;
        sql += std::string(i > 1 ? "," : "") + name;
        // An empty digest still clears the stored one, while any other text leaves the stored
        // digest as it is. The expression keeps exactly one placeholder, so both update texts take
        // the same values in the same order.
        if (keepDigest && name == "last_downloaded_hash")
            sql += "=CASE ? WHEN '' THEN '' ELSE last_downloaded_hash END";
        else
            sql += "=?";
    }
    return sql + " WHERE id=?;";
}

// Here the id is the first parameter, so the values of encodeColumns start at 2, unlike in the
// update.
std::string buildInsert()
{
    std::string names;
    std::string marks;
    for (int i = 0; i < COLUMN_COUNT; ++i) {
        names += std::string(i ? "," : "") + COLUMNS[i].name;
        marks += i ? ",?" : "?";
    }
    return "INSERT INTO site(" + names + ") VALUES(" + marks + ");";
}

// The older form: "match||description||" per entry, no escape, loaded in stored order.
TrackedSiteMatchList parseOldMatchList(const std::string& text)
{
    TrackedSiteMatchList list;
    std::string::size_type pos = 0;
    for (;;) {
        // Text after the last separator is dropped when a new entry would start there, so
        // "a||b||c" gives the single entry a with description b, and text without a separator
        // gives an empty list.
        auto sep = text.find(MATCH_SEPARATOR, pos);
        if (sep == std::string::npos)
            break;
        TrackedSiteMatch entry;
        entry.matchString = text.substr(pos, sep - pos);
        pos = sep + 2;
        auto sep2 = text.find(MATCH_SEPARATOR, pos);
        // An entry cut off before its closing separator keeps its match string with an empty
        // description. For "a||b" that is a alone: `pos` stays at the b, and the next search finds
        // nothing and ends the loop.
        if (sep2 != std::string::npos) {
            entry.description = text.substr(pos, sep2 - pos);
            pos = sep2 + 2;
        }
        list.push_back(std::move(entry));
    }
    return list;
}

} // namespace

// Built from the table on the first call; the pointers refer to the table's literal names and stay
// valid for the whole run.
const std::array<const char*, COLUMN_COUNT>& columnNames()
{
    static const std::array<const char*, COLUMN_COUNT> names = [] {
        std::array<const char*, COLUMN_COUNT> n{};
        for (int i = 0; i < COLUMN_COUNT; ++i)
            n[i] = COLUMNS[i].name;
        return n;
    }();
    return names;
}

const std::string& selectSql()
{
    static const std::string sql = buildSelect();
    return sql;
}

const std::string& updateSql()
{
    static const std::string sql = buildUpdate(false);
    return sql;
}

const std::string& updateKeepingDigestSql()
{
    static const std::string sql = buildUpdate(true);
    return sql;
}

const std::string& insertSql()
{
    static const std::string sql = buildInsert();
    return sql;
}

// Starts at 1 because the id is bound separately; index k of the result belongs to column k + 1.
std::vector<SqlValue> encodeColumns(const TrackedSite& site)
{
    std::vector<SqlValue> values;
    values.reserve(COLUMN_COUNT - 1);
    for (int col = 1; col < COLUMN_COUNT; ++col)
        values.push_back(encodeColumn(col, site));
    return values;
}

// Expects `site` to hold the new-site defaults on entry, since the Keep and Group guards leave a
// failed field as it was. Columns are decoded strictly in table order, and fields already read are
// not undone when a later column fails.
DecodeResult decodeRow(const FieldReader& field, TrackedSite& site)
{
    DecodeResult result;
    bool groupFailed = false;
    for (int col = 0; col < COLUMN_COUNT; ++col) {
        const Guard guard = COLUMNS[col].guard;
        if (guard == Guard::Row) {
            try {
                // Only a failed number conversion drops the row. Other exceptions, such as one
                // thrown by the field reader, leave this function and reach the caller.
                readColumn(col, field(col), site);
            } catch (const ConversionError&) {
                return result; // the caller drops the row
            }
        } else if (guard == Guard::Group && groupFailed) {
            continue; // the rest of the schedule group keeps its defaults
        } else {
            try {
                readColumn(col, field(col), site);
            } catch (...) {
                if (guard == Guard::Group)
                    groupFailed = true;
                else if (guard == Guard::Fallback)
                    applyFallback(col, site);
            }
        }
        // Set as soon as the group name is in, so the caller can still use it when a later column
        // drops the row.
        if (col == 3)
            result.groupRead = true;
    }
    result.complete = true;
    return result;
}

std::string joinMatchList(const TrackedSiteMatchList& list)
{
    if (list.empty())
        return std::string();
    // The marker tells parseMatchList that the entries are encoded. An empty list is written
    // without it and reads back as empty through the older form.
    std::string text(1, MATCH_LIST_MARKER);
    for (const TrackedSiteMatch& entry : list) {
        // urlEncode never writes "|", so the separators stay unambiguous
        text += urlEncode(entry.matchString) + MATCH_SEPARATOR;
        // Written even for an empty description, because the parser takes the parts strictly in
        // pairs.
        text += urlEncode(entry.description) + MATCH_SEPARATOR;
    }
    return text;
}

TrackedSiteMatchList parseMatchList(const std::string& text)
{
    // Entries without the marker are returned undecoded, so a "%41" in an old list stays those
    // three characters.
    if (text.empty() || text[0] != MATCH_LIST_MARKER)
        return parseOldMatchList(text);
    // Splits first and decodes after; decoding first could bring back a "||" inside an entry and
    // split it in two.
    TrackedSiteMatchList list = parseOldMatchList(text.substr(1));
    for (TrackedSiteMatch& entry : list) {
        entry.matchString = urlDecode(entry.matchString);
        entry.description = urlDecode(entry.description);
    }
    return list;
}

std::string encodeLineList(const StringList& list)
{
    if (!list)
        return std::string();
    std::string text;
    // Each line gets its own line end, the last one included, so an empty last line survives the
    // round trip. A line that itself contains a line break comes back as several.
    for (const std::string& line : *list)
        text += line + "\r\n";
    return urlEncode(text);
}

void decodeLineList(const std::string& text, StringList& list)
{
    if (text.empty())
        return;
    const std::string decoded = urlDecode(text);
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (std::string::size_type i = 0; i < decoded.size(); ++i) {
        // A CR, an LF and a CR LF pair each end one line: "a\r\nb\n\nc" gives a, b, an empty line
        // and c.
        if (decoded[i] != '\r' && decoded[i] != '\n')
            continue;
        lines.push_back(decoded.substr(start, i - start));
        // Steps over the LF of a pair; otherwise it would end a second, empty line.
        if (decoded[i] == '\r' && i + 1 < decoded.size() && decoded[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // A last line without a line end still counts, but a final line end adds no empty line.
    if (start < decoded.size())
        lines.push_back(decoded.substr(start));
    list = std::move(lines);
}

bool parseInt64(const char* text, int64_t& value)
{
    if (!text || !*text)
        return false;
    const char* p = text;
    if (*p == '+' || *p == '-')
        ++p;
    if (!*p)
        return false;
    // Checked by hand because strtoll would skip leading white space and stop quietly at the first
    // foreign character: " 12" and "12x" are refused here.
    for (const char* q = p; *q; ++q)
        if (*q < '0' || *q > '9')
            return false;
    // strtoll sets errno on overflow but does not reset it on success, so an older ERANGE would
    // otherwise look like a failure of this call.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (errno == ERANGE || *end)
        return false;
    value = v;
    return true;
}

bool parseInt32(const char* text, int& value)
{
    int64_t v = 0;
    // The 64-bit value is compared before it is narrowed, so 2147483648 is refused instead of
    // wrapping; on failure `value` keeps its content.
    if (!parseInt64(text, v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    value = int(v);
    return true;
}

} // namespace siterow
