/*
 * Checks how a TrackedSite becomes a row of the site table and comes back, plus the SQL texts that
 * name its columns. The round-trip and broken-row tests share one path: everyFieldSet() builds a
 * record, rowFor() turns it into the texts SQLite would return, a test may spoil a cell found
 * through col(), and decode() reads the row into a freshSite(). What the site held before decoding
 * matters, since an unreadable column can leave it in place. The list and number parsers are also
 * called directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/store/SiteRow.h"
#include "app/util/UrlUtils.h"

namespace {

using Row = std::array<std::optional<std::string>, siterow::COLUMN_COUNT>;

// The index counts id as 0, so it fits a Row directly; encodeColumns() leaves id out, so its
// output needs the index minus 1. An unknown name throws, so a misspelt column fails its test
// instead of spoiling another cell.
int col(const char* name)
{
    const auto& names = siterow::columnNames();
    for (int i = 0; i < siterow::COLUMN_COUNT; ++i)
        if (std::string(names[i]) == name)
            return i;
    throw std::logic_error(std::string("no column ") + name);
}

// What SQLite hands back for the bound values: integers as decimal texts.
Row rowFor(const TrackedSite& site)
{
    Row row;
    // The encoded values start at name, so id is filled in by hand and value i goes to cell i + 1.
    row[0] = site.id;
    auto values = siterow::encodeColumns(site);
    for (size_t i = 0; i < values.size(); ++i) {
        if (auto* text = std::get_if<std::string>(&values[i]))
            row[i + 1] = *text;
        else
            row[i + 1] = std::to_string(std::get<int64_t>(values[i]));
    }
    return row;
}

// A site as the load starts it: constructor, then the fixed new-site schedule defaults.
TrackedSite freshSite()
{
    // The broken-value tests expect these schedule numbers back, such as hours 10 when the stored
    // hours are unreadable, so a change here changes their expectations too.
    TrackedSite s;
    s.schedule_type = 1;
    s.schedule_hours = 10;
    s.schedule_minutes = 0;
    s.schedule_day_of_week = 1;
    s.schedule_day_of_month = 1;
    s.email_mark_site_as_read_after_email_sent = false;
    s.ignore_individual_changes_wordcount = 0;
    s.ignore_entire_changes_wordcount = 0;
    return s;
}

// An unset cell reaches decodeRow() as a null pointer, the way SQL NULL does. The pointers handed
// out belong to row, which outlives the call.
siterow::DecodeResult decode(const Row& row, TrackedSite& site)
{
    return siterow::decodeRow(
        [&](int i) { return row[i] ? row[i]->c_str() : nullptr; }, site);
}

TrackedSite everyFieldSet()
{
    TrackedSite s;
    s.id = "12";
    s.name = "Name with % and || and ü";
    s.url = "http://example.org/a?b=c&d=%20";
    s.site_group = "News\\Local";
    s.unread = true;
    s.schedule_type = 3;
    // Hours 23, weekday 6 and day of month 30 are the largest values that survive decoding;
    // ColumnReadRules shows 24, 7 and 31 being replaced.
    s.schedule_hours = 23;
    s.schedule_minutes = 59;
    s.schedule_day_of_week = 6;
    s.schedule_day_of_month = 30;
    s.notes = "line1\r\nline2 — ünïcode";
    s.time_last_checked_local = 1700000001;
    s.time_last_updated_local = 1700000002;
    s.time_last_viewed_local = 1700000003;
    s.time_created = 1600000000;
    s.time_last_checked_schedule = 1700000004;
    // The entries contain the || that separates texts in the older list form, and an empty pair
    // sits in the middle, so the round trip holds only if separators stay distinct from data and
    // empty entries keep their place.
    s.must_match = {{"a||b", "desc % + x"}, {"", ""}, {"^\\d+$", "Zahl ü"}};
    s.must_not_match = {{"x|y", "|"}};
    s.auth_url = "https://login";
    s.auth_http_username = "user";
    s.auth_http_password = "p@ss||word";
    s.auth_http_post_data = "a=1&b=2";
    s.enabled = false;
    s.num_checks = 5;
    s.num_views = 6;
    s.num_updates = 7;
    s.default_schedule_id = 4;
    s.forced_encoding = "iso-8859-1";
    s.error_alert = true;
    s.error_message = "Error 404";
    s.error_status = 1;
    s.extra1 = "extra";
    s.url_post_data = "q=1";
    s.popups_allowed = 2;
    s.show_removed_text = true;
    s.text_removed_not_tracked = true;
    s.last_downloaded_hash = "0123456789abcdef0123456789abcdef01234567";
    s.removed_text_only_alert = true;
    s.followup = true;
    s.remove_javascript_all = true;
    s.remove_javascript_by_keyword = false;
    s.notify_by_email = true;
    s.email_custom_options = true;
    s.email_to_address = "to@example.org";
    s.email_to_name = "To";
    s.email_from_address = "from@example.org";
    s.email_from_name = "From";
    s.email_subject = "Changed: %s 100%";
    s.email_custom_body = "body\r\nmore";
    s.email_content_type = 1;
    s.email_attach_old_version = true;
    s.email_attach_new_version = true;
    s.email_attach_new_version_with_changes = true;
    s.email_mark_site_as_read_after_email_sent = false;
    s.save_to_disk = true;
    s.save_custom_options = true;
    s.save_folder = "/home/u/Saved pages/ü";
    s.save_changes_filename = "0";
    s.save_errors_filename = "err+%1.html";
    s.save_mark_site_as_read_after_save = true;
    s.follow_links = 3;
    s.follow_links_max_depth = 2;
    s.follow_links_curr_depth = 1;
    s.follow_links_blacklist = std::vector<std::string>{"*.pdf", "", "a%b"};
    s.follow_links_whitelist = std::vector<std::string>{"http://example.org/*"};
    s.follow_links_use_parent_settings = true;
    s.links = std::vector<std::string>{"http://l/1", "http://l/2 ü"};
    s.notify_on_new_link = true;
    s.notify_on_removed_link = true;
    s.parent_id = 9;
    // Neither count is 0, because ColumnReadRules has a stored 0 for the individual count come
    // back as 1, which would break the round trip.
    s.ignore_individual_changes_wordcount = 5;
    s.ignore_entire_changes_wordcount = -2;
    return s;
}

} // namespace

TEST(SiteRowTest, SqlTextsNameAllColumnsInOneOrder)
{
    EXPECT_EQ(siterow::columnNames()[0], std::string("id"));
    EXPECT_EQ(siterow::columnNames()[71], std::string("ignore_entire_changes_wordcount"));
    const std::string& select = siterow::selectSql();
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // text begins with this prefix.
    EXPECT_EQ(select.rfind("SELECT id,name,url,site_group,unread,schedule_type,", 0), 0u);
    EXPECT_NE(select.find(",ignore_entire_changes_wordcount FROM site ORDER BY id;"), std::string::npos);
    EXPECT_EQ(siterow::updateSql().rfind("UPDATE site SET name=?,url=?,", 0), 0u);
    EXPECT_NE(siterow::updateSql().find("ignore_entire_changes_wordcount=? WHERE id=?;"), std::string::npos);
    EXPECT_EQ(siterow::insertSql().rfind("INSERT INTO site(id,name,url,", 0), 0u);
    // 71 encoded values plus the id make 72 placeholders.
    for (const std::string* sql : {&siterow::updateSql(), &siterow::updateKeepingDigestSql(), &siterow::insertSql()})
        EXPECT_EQ(std::count(sql->begin(), sql->end(), '?'), 72);
    // The same parameters in the same order; only the digest's assignment differs.
    std::string keeping = siterow::updateKeepingDigestSql();
    // The CASE takes one placeholder, just as the plain assignment does, so the parameters after
    // it keep their positions. Its ELSE branch writes back the digest already in the row, not the
    // bound one.
    const std::string guarded = "last_downloaded_hash=CASE ? WHEN '' THEN '' ELSE last_downloaded_hash END";
    const size_t at = keeping.find(guarded);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(keeping.replace(at, guarded.size(), "last_downloaded_hash=?"), siterow::updateSql());
    EXPECT_EQ(siterow::encodeColumns(TrackedSite()).size(), 71u);
}

TEST(SiteRowTest, RoundTripKeepsEveryStoredField)
{
    const TrackedSite original = everyFieldSet();
    Row row = rowFor(original);
    TrackedSite loaded = freshSite();
    auto result = decode(row, loaded);
    ASSERT_TRUE(result.complete);
    EXPECT_TRUE(result.groupRead);
    // This covers the 71 encoded values at once, but a field the encoder dropped would be missing
    // on both sides and still compare equal. The direct comparisons below close that gap for the
    // fields they name; id needs its own because encodeColumns() omits it.
    EXPECT_EQ(siterow::encodeColumns(loaded), siterow::encodeColumns(original));
    EXPECT_EQ(loaded.id, "12");
    EXPECT_EQ(loaded.name, original.name);
    EXPECT_EQ(loaded.notes, original.notes);
    EXPECT_EQ(loaded.must_match, original.must_match);
    EXPECT_EQ(loaded.must_not_match, original.must_not_match);
    EXPECT_EQ(loaded.follow_links_blacklist, original.follow_links_blacklist);
    EXPECT_EQ(loaded.links, original.links);
    EXPECT_EQ(loaded.save_folder, original.save_folder);
    EXPECT_EQ(loaded.save_changes_filename, "0");
    EXPECT_EQ(loaded.save_errors_filename, original.save_errors_filename);
    EXPECT_EQ(loaded.email_subject, original.email_subject);
    EXPECT_EQ(loaded.ignore_entire_changes_wordcount, -2);
    EXPECT_EQ(loaded.time_created, 1600000000);
}

TEST(SiteRowTest, RoundTripTwiceKeepsMatchOrder)
{
    TrackedSite site = everyFieldSet();
    // Each pass feeds its decoded record to the next, so changes that build up over repeated saves
    // show. A list reversed on each pass would look right again after two; the single pass in
    // RoundTripKeepsEveryStoredField covers that.
    for (int i = 0; i < 2; ++i) {
        TrackedSite loaded = freshSite();
        ASSERT_TRUE(decode(rowFor(site), loaded).complete);
        site = loaded;
    }
    EXPECT_EQ(site.must_match, everyFieldSet().must_match);
}

TEST(SiteRowTest, WritesStoredForms)
{
    TrackedSite s;
    s.schedule_type = 7;
    s.must_not_match = {{"x", "y"}};
    s.follow_links_blacklist = std::vector<std::string>{"a", "b"};
    s.save_folder = "a b";
    auto v = siterow::encodeColumns(s);
    // Out-of-range types are written as 1, both 7 here and -1 below, while 0 is valid and stays.
    // Reading differs: ColumnReadRules has a stored 7 or -1 come back as 2.
    EXPECT_EQ(std::get<int64_t>(v[col("schedule_type") - 1]), 1);
    EXPECT_EQ(std::get<std::string>(v[col("must_match") - 1]), "");
    // Each line, the last included, is followed by CR LF, and the joined text is then
    // percent-encoded, so every break appears as %0D%0A.
    EXPECT_EQ(std::get<std::string>(v[col("follow_links_blacklist") - 1]), "a%0D%0Ab%0D%0A");
    EXPECT_EQ(std::get<std::string>(v[col("follow_links_whitelist") - 1]), "");
    EXPECT_EQ(std::get<std::string>(v[col("save_folder") - 1]), "a%20b");
    EXPECT_EQ(std::get<int64_t>(v[col("enabled") - 1]), 1);
    EXPECT_EQ(std::get<std::string>(v[col("name") - 1]), "");
    s.schedule_type = -1;
    EXPECT_EQ(std::get<int64_t>(siterow::encodeColumns(s)[col("schedule_type") - 1]), 1);
    s.schedule_type = 0;
    EXPECT_EQ(std::get<int64_t>(siterow::encodeColumns(s)[col("schedule_type") - 1]), 0);
}

// The older form is a run of texts, each closed by || and taken in twos. In a||b only a is closed,
// so b is dropped and the second half stays empty; abc closes nothing and gives no entry; ||||
// closes two empty texts and gives one empty pair.
TEST(SiteRowTest, OlderMatchListFormStillLoads)
{
    struct Case {
        const char* stored;
        TrackedSiteMatchList expected;
    } cases[] = {
        {"a||b||c||d||", {{"a", "b"}, {"c", "d"}}},
        {"a||b", {{"a", ""}}},
        {"abc", {}},
        {"||||", {{"", ""}}},
        {"", {}},
        {"x||y||", {{"x", "y"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(siterow::parseMatchList(c.stored), c.expected);
    }
}

// Each case replaces one cell of a good row. Fallbacks differ by column: hours 24 gives 10, but
// day of month 31 gives 0 and not the 1 from freshSite(); schedule type 7 gives 2, while an
// unreadable type gives 1. For unread, only the exact text 1 counts as set, so 01 and a leading
// space give 0.
TEST(SiteRowTest, ColumnReadRules)
{
    struct Case {
        const char* column;
        std::optional<std::string> stored;
        const char* field;
        // Needs 64 bits, as 4102444800 in the last case exceeds the 32-bit maximum of 2147483647.
        int64_t expected;
    } cases[] = {
        {"unread", "1", "unread", 1},
        {"unread", "0", "unread", 0},
        {"unread", "true", "unread", 0},
        {"unread", "01", "unread", 0},
        {"unread", " 1", "unread", 0},
        {"unread", "", "unread", 0},
        {"unread", std::nullopt, "unread", 0},
        {"schedule_type", "7", "schedule_type", 2},
        {"schedule_type", "-1", "schedule_type", 2},
        {"schedule_type", "", "schedule_type", 1},
        {"schedule_type", "x", "schedule_type", 1},
        {"schedule_hours", "24", "schedule_hours", 10},
        {"schedule_hours", "-1", "schedule_hours", 10},
        {"schedule_day_of_week", "7", "schedule_day_of_week", 0},
        {"schedule_day_of_month", "31", "schedule_day_of_month", 0},
        {"schedule_day_of_month", "30", "schedule_day_of_month", 30},
        {"schedule_minutes", "75", "schedule_minutes", 0}, // type 2 in the base row
        {"parent_id", "", "parent_id", 0},
        {"parent_id", "zz", "parent_id", 0},
        {"ignore_individual_changes_wordcount", "5", "ignore_individual_changes_wordcount", 5},
        {"ignore_individual_changes_wordcount", "-2", "ignore_individual_changes_wordcount", -2},
        {"ignore_individual_changes_wordcount", "0", "ignore_individual_changes_wordcount", 1},
        {"ignore_individual_changes_wordcount", "", "ignore_individual_changes_wordcount", 1},
        {"ignore_entire_changes_wordcount", "1.5", "ignore_entire_changes_wordcount", 1},
        {"email_content_type", "", "email_content_type", 0},
        {"email_mark_site_as_read_after_email_sent", "", "email_mark_site_as_read_after_email_sent", 0},
        {"time_created", "", "time_created", 0},
        {"time_last_checked_local", "1e3", "time_last_checked_local", 0},
        {"time_last_viewed_local", "4102444800", "time_last_viewed_local", 4102444800},
    };
    // A case for a further field needs a branch here, or the throw at the end fails the test.
    auto fieldValue = [](const TrackedSite& s, const std::string& f) -> int64_t {
        if (f == "unread") return s.unread;
        if (f == "schedule_type") return s.schedule_type;
        if (f == "schedule_hours") return s.schedule_hours;
        if (f == "schedule_minutes") return s.schedule_minutes;
        if (f == "schedule_day_of_week") return s.schedule_day_of_week;
        if (f == "schedule_day_of_month") return s.schedule_day_of_month;
        if (f == "parent_id") return s.parent_id;
        if (f == "ignore_individual_changes_wordcount") return s.ignore_individual_changes_wordcount;
        if (f == "ignore_entire_changes_wordcount") return s.ignore_entire_changes_wordcount;
        if (f == "email_content_type") return s.email_content_type;
        if (f == "email_mark_site_as_read_after_email_sent") return s.email_mark_site_as_read_after_email_sent;
        if (f == "time_created") return s.time_created;
        if (f == "time_last_checked_local") return s.time_last_checked_local;
        if (f == "time_last_viewed_local") return s.time_last_viewed_local;
        throw std::logic_error(f);
    };
    TrackedSite base = everyFieldSet();
    // The minutes case relies on this type: with type 0 a stored 75 would be kept instead of
    // becoming 0.
    base.schedule_type = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + "=" + c.stored.value_or("NULL"));
        Row row = rowFor(base);
        row[col(c.column)] = c.stored;
        TrackedSite loaded = freshSite();
        ASSERT_TRUE(decode(row, loaded).complete);
        EXPECT_EQ(fieldValue(loaded, c.field), c.expected);
    }
}

// Schedule type 0 puts no range check on minutes, so even a negative number is read back as it
// stands.
TEST(SiteRowTest, MinutesKeepAnyValueForIntervalSchedules)
{
    for (const char* minutes : {"75", "-3"}) {
        SCOPED_TRACE(minutes);
        TrackedSite base = everyFieldSet();
        base.schedule_type = 0;
        Row row = rowFor(base);
        row[col("schedule_minutes")] = minutes;
        TrackedSite loaded = freshSite();
        ASSERT_TRUE(decode(row, loaded).complete);
        EXPECT_EQ(loaded.schedule_minutes, std::stoi(minutes));
    }
}

// Hours, minutes and the two day columns are read in order as a group, and the first unreadable
// one ends the group without making the row incomplete. With hours broken, the stored 59, 6 and 30
// are not taken over, yet notes, a later column, is still read.
TEST(SiteRowTest, BrokenScheduleGroupKeepsDefaultsAndReadsOn)
{
    Row row = rowFor(everyFieldSet());
    row[col("schedule_hours")] = "";
    TrackedSite loaded = freshSite();
    ASSERT_TRUE(decode(row, loaded).complete);
    EXPECT_EQ(loaded.schedule_hours, 10);
    EXPECT_EQ(loaded.schedule_minutes, 0);
    EXPECT_EQ(loaded.schedule_day_of_week, 1);
    EXPECT_EQ(loaded.schedule_day_of_month, 1);
    EXPECT_EQ(loaded.notes, everyFieldSet().notes);

    row = rowFor(everyFieldSet());
    // Breaking the group further along shows a partial result: 23 and 59 are already in place,
    // while the day of month stays 1 although the row holds 30.
    row[col("schedule_day_of_week")] = "x";
    loaded = freshSite();
    ASSERT_TRUE(decode(row, loaded).complete);
    EXPECT_EQ(loaded.schedule_hours, 23);
    EXPECT_EQ(loaded.schedule_minutes, 59);
    EXPECT_EQ(loaded.schedule_day_of_week, 1);
    EXPECT_EQ(loaded.schedule_day_of_month, 1);
}

// Here an unreadable number does make the row incomplete. The site_group column comes before all
// three, so the group is known even for a row that fails later.
TEST(SiteRowTest, BrokenUnguardedNumberDropsRowButReportsGroup)
{
    for (const char* column : {"num_checks", "default_schedule_id", "popups_allowed"}) {
        SCOPED_TRACE(column);
        Row row = rowFor(everyFieldSet());
        row[col(column)] = "";
        TrackedSite loaded = freshSite();
        auto result = decode(row, loaded);
        EXPECT_FALSE(result.complete);
        EXPECT_TRUE(result.groupRead);
    }
}

TEST(SiteRowTest, FailingReadOfGuardedColumnStoresFallback)
{
    Row row = rowFor(everyFieldSet());
    TrackedSite loaded = freshSite();
    // With an old entry in place, the test can tell a list replaced by an empty one from a list
    // left alone.
    loaded.links = std::vector<std::string>{"old"};
    auto result = siterow::decodeRow(
        [&](int i) -> const char* {
            // The exception must not escape decodeRow(); each failing column gets a fallback and
            // reading goes on. For email_mark_site_as_read_after_email_sent that is true, unlike
            // the false from freshSite() and the 0 that ColumnReadRules expects for an empty text.
            if (i == col("links") || i == col("email_mark_site_as_read_after_email_sent") ||
                i == col("email_subject"))
                throw std::runtime_error("read failed");
            return row[i] ? row[i]->c_str() : nullptr;
        },
        loaded);
    ASSERT_TRUE(result.complete);
    ASSERT_TRUE(loaded.links.has_value());
    EXPECT_TRUE(loaded.links->empty());
    EXPECT_TRUE(loaded.email_mark_site_as_read_after_email_sent);
    EXPECT_EQ(loaded.email_subject, "");
}

// A break closes a line instead of opening one, and CR LF counts as a single break. So a trailing
// CR LF adds no extra line, two in a row leave an empty line between a and b, and one alone gives
// one empty line.
TEST(SiteRowTest, LineListsSplitAtEveryBreak)
{
    struct Case {
        const char* decoded;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\nc", {"a", "b", "c"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"\r\n", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(urlEncode(c.decoded));
        StringList list;
        siterow::decodeLineList(urlEncode(c.decoded), list);
        ASSERT_TRUE(list.has_value());
        EXPECT_EQ(*list, c.lines);
    }
    // Empty input leaves the list unset, which is not the same as a list with no entries.
    StringList untouched;
    siterow::decodeLineList("", untouched);
    EXPECT_FALSE(untouched.has_value());
}

// The whole text must be a number that fits 32 bits: the smallest value passes, 2147483648 is one
// too large, and a lone minus, a fraction, a leading space or a null pointer is refused.
TEST(SiteRowTest, StrictNumbers)
{
    int v = 0;
    EXPECT_TRUE(siterow::parseInt32("-2147483648", v));
    EXPECT_EQ(v, -2147483648LL);
    EXPECT_FALSE(siterow::parseInt32("2147483648", v));
    EXPECT_FALSE(siterow::parseInt32("", v));
    EXPECT_FALSE(siterow::parseInt32("-", v));
    EXPECT_FALSE(siterow::parseInt32("1.0", v));
    EXPECT_FALSE(siterow::parseInt32(" 1", v));
    EXPECT_FALSE(siterow::parseInt32(nullptr, v));
}
