// The element table through the reader (kinds, fallbacks, range checks, names in any case), the
// reader's state machine, and the text decoding and file reading shared by the importers.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/import/ExportFileReader.h"
#include "app/import/ImportText.h"
#include "app/store/Configuration.h"
#include "app/store/Schedule.h"
#include "app/store/TrackedSite.h"
#include "common/TestEnv.h"

namespace {

// Keeps what the reader hands over, so that a test can look at it once the read is finished. In
// the first group of tests a string of XML goes through the fixture's read() into a fresh
// ExportFileReader, which delivers schedules and sites here; siteOf() wraps a few elements in one
// site and returns that site. The fixture holds a single sink that is emptied at the start of a
// read, so results and references from an earlier read are gone by then. The remaining tests call
// the text decoding and file reading functions directly and do not use the sink.
class RecordingSink : public ExportSink {
public:
    // Stored as a copy, because the schedule the pointer owns is freed when this call returns.
    void sharedSchedule(std::unique_ptr<Schedule> schedule) override { schedules.push_back(*schedule); }
    void site(ExportSiteRecord record) override { sites.push_back(std::move(record)); }
    std::vector<Schedule> schedules;
    std::vector<ExportSiteRecord> sites;
};

class ReaderTest : public testing::Test {
protected:
    // Runs one text through a new reader whose defaults come from the configuration, and returns
    // the fixture's own sink, not a copy. What a test has taken from the sink by reference is good
    // until the next call.
    RecordingSink& read(const std::string& text)
    {
        // Without this, loops that read once per table row would find the rows before still in the
        // sink, and their checks on the number of sites would fail.
        sink = RecordingSink();
        TrackedSite newSite;
        config.setNewSiteDefaults(&newSite);
        Schedule newSchedule;
        config.setNewScheduleDefaults(&newSchedule);
        ExportFileReader reader(newSite, newSchedule, sink);
        reader.read(text);
        // Fetched here because the reader is local and is gone when this method returns.
        sawExport = reader.sawExportElement();
        return sink;
    }
    // One site holding `elements`; fails the test unless exactly one site arrives.
    const TrackedSite& siteOf(const std::string& elements)
    {
        read("<config><sites><site><url>u</url>" + elements + "</site></sites></config>");
        // Static, so that the reference returned after a failure stays valid. ADD_FAILURE does not
        // stop the test: the caller goes on and checks this default site instead of indexing an
        // empty vector.
        static TrackedSite none;
        if (sink.sites.size() != 1) {
            ADD_FAILURE() << "sites read: " << sink.sites.size();
            return none;
        }
        // The reference points into the sink, so the next read() or siteOf() invalidates it. Check
        // one site before asking for another.
        return *sink.sites[0].site;
    }

    // Used here as a source of the default site and schedule; the tests call nothing else on it.
    Configuration config{StoreFolders{"/nonexistent/", "/nonexistent/"}};
    RecordingSink sink;
    bool sawExport = false;
};

// Shows that a bad value is not treated alike everywhere: hours of 24 become the fallback 10 and
// not the nearest valid 23, minutes of 75 are kept as they are, and a negative count is raised to
// 0.
TEST_F(ReaderTest, SiteElementsByKindAndFallback)
{
    struct Case {
        const char* elements;
        // A predicate and not an expected value, since the rows look at integers, flags, strings,
        // lists and an optional list.
        std::function<bool(const TrackedSite&)> check;
        const char* what;
    };
    // Some rows tell two close behaviours apart. "a%2520b" decodes to "a%20b"; a second pass would
    // give "a b". A raw line break becomes one space, while an encoded one survives. A comment
    // splits the text into two runs and the later one replaces the earlier, hence "two".
    // -99999999999 first saturates at the lowest int and is then clamped to 0. followLinks sets 1
    // or 0, and a followLinksMode after it overrides that only when valid: 4 gives 4, 0 gives 0, 9
    // leaves the 1.
    const Case cases[] = {
        {"<scheduleHours>ab</scheduleHours>", [](const TrackedSite& s) { return s.schedule_hours == 10; }, "letters fall back"},
        {"<scheduleHours>24</scheduleHours>", [](const TrackedSite& s) { return s.schedule_hours == 10; }, "out of range"},
        {"<scheduleHours>7</scheduleHours>", [](const TrackedSite& s) { return s.schedule_hours == 7; }, "in range"},
        {"<scheduleMinutes>75</scheduleMinutes>", [](const TrackedSite& s) { return s.schedule_minutes == 75; }, "minutes kept"},
        {"<scheduleDayOfWeek>7</scheduleDayOfWeek>", [](const TrackedSite& s) { return s.schedule_day_of_week == 0; }, "dow"},
        {"<scheduleDayOfMonth>30</scheduleDayOfMonth>", [](const TrackedSite& s) { return s.schedule_day_of_month == 30; }, "dom"},
        {"<scheduleType>Weekly</scheduleType>", [](const TrackedSite& s) { return s.schedule_type == 2; }, "word case"},
        {"<scheduleType>monthly</scheduleType>", [](const TrackedSite& s) { return s.schedule_type == 4; }, "word"},
        {"<enabled>y</enabled>", [](const TrackedSite& s) { return s.enabled; }, "flag y"},
        {"<enabled>Yes</enabled>", [](const TrackedSite& s) { return !s.enabled; }, "flag Yes"},
        {"<followLinksMaxDepth>x</followLinksMaxDepth>", [](const TrackedSite& s) { return s.follow_links_max_depth == 3; }, "depth"},
        {"<followLinksCurrDepth></followLinksCurrDepth>", [](const TrackedSite& s) { return s.follow_links_curr_depth == 3; }, "empty integer"},
        {"<numChecks></numChecks>", [](const TrackedSite& s) { return s.num_checks == 0; }, "empty number"},
        {"<numChecks> 12abc</numChecks>", [](const TrackedSite& s) { return s.num_checks == 12; }, "lenient number"},
        {"<numViews>99999999999</numViews>", [](const TrackedSite& s) { return s.num_views == INT_MAX; }, "saturates"},
        {"<numViews>-99999999999</numViews>", [](const TrackedSite& s) { return s.num_views == 0; }, "saturates, then clamped"},
        {"<emailContentType>99999999999</emailContentType>", [](const TrackedSite& s) { return s.email_content_type == 1; }, "integer saturates, then clamped"},
        {"<timeCreated>4102444800</timeCreated>", [](const TrackedSite& s) { return s.time_created == 4102444800LL; }, "64-bit time"},
        {"<notes>a%2520b</notes>", [](const TrackedSite& s) { return s.notes == "a%20b"; }, "decoded once"},
        {"<name>a%2520b</name>", [](const TrackedSite& s) { return s.name == "a%20b"; }, "name decoded once"},
        {"<notes>a+b</notes>", [](const TrackedSite& s) { return s.notes == "a b"; }, "plus"},
        {"<notes>a\r\nb</notes>", [](const TrackedSite& s) { return s.notes == "a b"; }, "raw break"},
        {"<notes>a%0D%0Ab</notes>", [](const TrackedSite& s) { return s.notes == "a\r\nb"; }, "encoded break"},
        {"<notes>a &amp; b</notes>", [](const TrackedSite& s) { return s.notes == "a &amp; b"; }, "entity as written"},
        {"<notes><!-- c --></notes>", [](const TrackedSite& s) { return s.notes.empty(); }, "no text"},
        {"<notes>one<!-- c -->two</notes>", [](const TrackedSite& s) { return s.notes == "two"; }, "last run"},
        {"<NOTES>caps</NOTES>", [](const TrackedSite& s) { return s.notes == "caps"; }, "name case"},
        {"<timelastupdatedserver>5</timelastupdatedserver>", [](const TrackedSite& s) { return s.time_last_updated_local == 0; }, "ignored"},
        {"<followLinks>Y</followLinks>", [](const TrackedSite& s) { return s.follow_links == 1; }, "flag only"},
        {"<followLinks>Y</followLinks><followLinksMode>4</followLinksMode>", [](const TrackedSite& s) { return s.follow_links == 4; }, "mode"},
        {"<followLinks>Y</followLinks><followLinksMode>0</followLinksMode>", [](const TrackedSite& s) { return s.follow_links == 0; }, "mode 0"},
        {"<followLinks>Y</followLinks><followLinksMode>9</followLinksMode>", [](const TrackedSite& s) { return s.follow_links == 1; }, "bad mode"},
        {"<followLinks>N</followLinks><followLinksMode>x</followLinksMode>", [](const TrackedSite& s) { return s.follow_links == 0; }, "bad mode N"},
        {"<followLinksBlacklist>a%0D%0Ab%0D%0A</followLinksBlacklist>",
         [](const TrackedSite& s) { return s.follow_links_blacklist == std::vector<std::string>{"a", "b"}; }, "lines"},
        {"<followLinksWhitelist></followLinksWhitelist>",
         [](const TrackedSite& s) { return s.follow_links_whitelist && s.follow_links_whitelist->empty(); }, "empty list"},
        {"<unknownThing>1</unknownThing><scheduleName>x</scheduleName>", [](const TrackedSite& s) { return s.name.empty(); }, "unknown"},
        {"<errorMessage>caf%E9</errorMessage>", [](const TrackedSite& s) { return s.error_message == "caf\xC3\xA9"; }, "invalid UTF-8"},
    };
    for (const Case& c : cases) {
        // Each row gets a read of its own, so no element can influence the next row.
        const TrackedSite& site = siteOf(c.elements);
        EXPECT_TRUE(c.check(site)) << c.what << ": " << c.elements;
    }
}

// Three outcomes are kept apart for a field: popupsAllowed turns 77 into 2, -1 into 0, and "many"
// into its default 0. Where the default differs from both ends the cases cannot be confused:
// followLinksMaxDepth gives 1 for -2, 99 for 500 and 3 for "deep".
TEST_F(ReaderTest, NumbersStayInTheRangesTheSiteEditorAccepts)
{
    // Out of range: moved to the nearest end. Not a number: the field's default. In range: kept.
    struct Case {
        const char* element;
        const char* text;
        // A pointer to member lets a row name the field it checks; site.*c.field reads it from
        // whichever site was just parsed.
        int TrackedSite::*field;
        int expected;
    };
    // The counters have rows for the lower end alone; a huge numViews is kept at INT_MAX in the
    // test above.
    const Case cases[] = {
        {"popupsAllowed", "77", &TrackedSite::popups_allowed, 2},
        {"popupsAllowed", "-1", &TrackedSite::popups_allowed, 0},
        {"popupsAllowed", "1", &TrackedSite::popups_allowed, 1},
        {"popupsAllowed", "many", &TrackedSite::popups_allowed, 0},
        {"emailContentType", "12", &TrackedSite::email_content_type, 1},
        {"emailContentType", "-4", &TrackedSite::email_content_type, 0},
        {"emailContentType", "1", &TrackedSite::email_content_type, 1},
        {"followLinksMaxDepth", "-2", &TrackedSite::follow_links_max_depth, 1},
        {"followLinksMaxDepth", "0", &TrackedSite::follow_links_max_depth, 1},
        {"followLinksMaxDepth", "500", &TrackedSite::follow_links_max_depth, 99},
        {"followLinksMaxDepth", "99", &TrackedSite::follow_links_max_depth, 99},
        {"followLinksMaxDepth", "deep", &TrackedSite::follow_links_max_depth, 3},
        {"followLinksCurrDepth", "-5", &TrackedSite::follow_links_curr_depth, 0},
        {"followLinksCurrDepth", "100", &TrackedSite::follow_links_curr_depth, 99},
        {"followLinksCurrDepth", "2", &TrackedSite::follow_links_curr_depth, 2},
        {"ignoreIndividualChangesWordcount", "-3", &TrackedSite::ignore_individual_changes_wordcount, 1},
        {"ignoreIndividualChangesWordcount", "0", &TrackedSite::ignore_individual_changes_wordcount, 1},
        {"ignoreIndividualChangesWordcount", "5000", &TrackedSite::ignore_individual_changes_wordcount, 999},
        {"ignoreIndividualChangesWordcount", "", &TrackedSite::ignore_individual_changes_wordcount, 1},
        {"ignoreEntireChangesWordcount", "-3", &TrackedSite::ignore_entire_changes_wordcount, 1},
        {"ignoreEntireChangesWordcount", "12", &TrackedSite::ignore_entire_changes_wordcount, 12},
        {"ignoreEntireChangesWordcount", "x", &TrackedSite::ignore_entire_changes_wordcount, 1},
        {"numChecks", "-7", &TrackedSite::num_checks, 0},
        {"numChecks", "7", &TrackedSite::num_checks, 7},
        {"numViews", "-1", &TrackedSite::num_views, 0},
        {"numUpdates", "-99", &TrackedSite::num_updates, 0},
        {"numUpdates", "4", &TrackedSite::num_updates, 4},
    };
    for (const Case& c : cases) {
        // Adds the element and its text to failures reported below, including the one raised
        // inside siteOf(), whose own location would not tell which row was running.
        SCOPED_TRACE(std::string(c.element) + " [" + c.text + "]");
        const std::string element = "<" + std::string(c.element) + ">" + c.text + "</" + c.element + ">";
        const TrackedSite& site = siteOf(element);
        // Has to come before the second siteOf() below, which empties the sink that this reference
        // points into.
        EXPECT_EQ(site.*c.field, c.expected);
        // The elements of the second group are read also while a match string is open.
        const bool secondGroup = std::string(c.element).rfind("num", 0) != 0 && std::string(c.element) != "popupsAllowed";
        // rfind with position 0 can match at the very start only, so it is a "starts with" test:
        // "numChecks" yields 0 and is skipped, "emailContentType" yields npos and is read again
        // inside a match string. What remains is the email, depth and word count elements.
        if (secondGroup) {
            // The value must land in the site itself although a mustMatch is open around it. An
            // element such as notes is not read in that place, as the state machine test shows.
            const TrackedSite& inMatch = siteOf("<mustMatch>" + element + "</mustMatch>");
            EXPECT_EQ(inMatch.*c.field, c.expected);
        }
    }
}

TEST_F(ReaderTest, EveryNumericElementReadsItsNumberForm)
{
    // A "number" element reads its leading digits and ignores what follows them; an "integer"
    // element takes its whole text or, when anything follows the digits, its fallback. Each
    // field's sample lies in its range and differs from its fallback, so a field read in the
    // other form fails at least one input.
    enum class Form { Number, Integer };
    struct Field {
        const char* element;
        Form form;
        int sample;
        int fallback;
        // Takes the whole sink, because a value may sit in a schedule, in a site or, like
        // fileScheduleId, in the record beside the site. The 64-bit result holds the time fields
        // as well as the ints.
        std::function<int64_t(const RecordingSink&)> value;
    };
    // Makes an accessor out of a pointer to member. The inner lambda captures f by value, since
    // the parameter no longer exists when the accessor is called. It indexes element 0 unchecked,
    // so the size must be asserted first.
    auto schedule = [](int Schedule::*f) { return [f](const RecordingSink& s) -> int64_t { return s.schedules[0].*f; }; };
    // Unary * binds tighter than .*, so this reads (*site).*f: the site pointer is dereferenced
    // first, then the member is picked.
    auto site = [](int TrackedSite::*f) { return [f](const RecordingSink& s) -> int64_t { return *s.sites[0].site.*f; }; };
    // Separate from the helper above because a pointer to an int64_t member does not convert to a
    // pointer to an int member.
    auto time = [](int64_t TrackedSite::*f) {
        return [f](const RecordingSink& s) -> int64_t { return *s.sites[0].site.*f; };
    };
    using T = TrackedSite;
    // A sample must obey the field's range or it would be altered before the comparison: the days
    // of the week use 5 because 7 falls back to 0, and emailContentType uses 1, its highest value.
    // The time samples also have to fit in an int, the type of the sample column.
    const Field fields[] = {
        {"sharedScheduleId", Form::Number, 7, 0, schedule(&Schedule::id)},
        {"sharedScheduleMinutes", Form::Integer, 7, 0, schedule(&Schedule::minutes)},
        {"sharedScheduleHours", Form::Integer, 7, 10, schedule(&Schedule::hours)},
        {"sharedScheduleDayOfWeek", Form::Integer, 5, 0, schedule(&Schedule::day_of_week)},
        {"sharedScheduleDayOfMonth", Form::Integer, 7, 0, schedule(&Schedule::day_of_month)},
        {"scheduleId", Form::Number, 7, 0, [](const RecordingSink& s) -> int64_t { return s.sites[0].fileScheduleId; }},
        {"scheduleMinutes", Form::Integer, 7, 0, site(&T::schedule_minutes)},
        {"scheduleHours", Form::Integer, 7, 10, site(&T::schedule_hours)},
        {"scheduleDayOfWeek", Form::Integer, 5, 0, site(&T::schedule_day_of_week)},
        {"scheduleDayOfMonth", Form::Integer, 7, 0, site(&T::schedule_day_of_month)},
        {"timeLastCheckedLocal", Form::Number, 1700000001, 0, time(&T::time_last_checked_local)},
        {"timeLastUpdatedLocal", Form::Number, 1700000002, 0, time(&T::time_last_updated_local)},
        {"timeLastViewedLocal", Form::Number, 1700000003, 0, time(&T::time_last_viewed_local)},
        {"timeLastCheckedSchedule", Form::Number, 1700000004, 0, time(&T::time_last_checked_schedule)},
        {"timeCreated", Form::Number, 1700000005, 0, time(&T::time_created)},
        {"popupsAllowed", Form::Number, 2, 0, site(&T::popups_allowed)},
        {"numChecks", Form::Number, 12, 0, site(&T::num_checks)},
        {"numViews", Form::Number, 12, 0, site(&T::num_views)},
        {"numUpdates", Form::Number, 12, 0, site(&T::num_updates)},
        {"emailContentType", Form::Integer, 1, 0, site(&T::email_content_type)},
        {"followLinksMaxDepth", Form::Integer, 7, 3, site(&T::follow_links_max_depth)},
        {"followLinksCurrDepth", Form::Integer, 7, 3, site(&T::follow_links_curr_depth)},
        {"ignoreIndividualChangesWordcount", Form::Integer, 12, 1, site(&T::ignore_individual_changes_wordcount)},
        {"ignoreEntireChangesWordcount", Form::Integer, 12, 1, site(&T::ignore_entire_changes_wordcount)},
    };
    // Prefix and suffix are put around the sample. With 7 for scheduleHours, "+7" and " 7 " read
    // as 7, while "7x", "7.9" and "+7-1" give the fallback 10. With 12 for numChecks, the same
    // endings still read as 12.
    const struct {
        std::string prefix, suffix;
        bool whole; // the text is nothing but the number
    } inputs[] = {
        {"", "", true}, {"+", "", true}, {" ", " ", true}, // the element's text is trimmed first
        {"", "x", false}, {" ", "x", false}, {"", " words", false}, {"", ".9", false}, {"+", "-1", false},
    };
    for (const Field& field : fields) {
        // Schedule elements need a sharedSchedule around them and the others a site. "scheduleId"
        // does not start with "sharedSchedule", so it goes to the site branch.
        const bool inSchedule = std::string(field.element).rfind("sharedSchedule", 0) == 0;
        for (const auto& input : inputs) {
            const std::string text = input.prefix + std::to_string(field.sample) + input.suffix;
            SCOPED_TRACE(std::string(field.element) + " [" + text + "]");
            const std::string element = "<" + std::string(field.element) + ">" + text + "</" + field.element + ">";
            if (inSchedule) {
                read("<config><sharedSchedules><sharedSchedule>" + element +
                     "</sharedSchedule></sharedSchedules></config>");
                // Must be an ASSERT: the accessor below indexes schedules[0], which is undefined
                // on an empty vector.
                ASSERT_EQ(sink.schedules.size(), 1u);
            } else {
                siteOf(element);
                // siteOf() reports a missing site but lets the test run on, so this stops it
                // before the accessor indexes sites[0].
                ASSERT_EQ(sink.sites.size(), 1u);
            }
            // A Number field expects the sample for every input; an Integer field expects it only
            // where nothing but the number was written, and its fallback otherwise.
            const bool readsNumber = field.form == Form::Number || input.whole;
            EXPECT_EQ(field.value(sink), readsNumber ? field.sample : field.fallback);
        }
    }
}

// Reads one shared schedule and one site that refers to it, with good and bad values mixed, so
// that a bad field is seen to leave its neighbours alone.
TEST_F(ReaderTest, ScheduleElementsAndSiteExtras)
{
    read("<config><sharedSchedules><sharedSchedule><sharedScheduleId>7</sharedScheduleId>"
         "<sharedScheduleName>A%20b</sharedScheduleName><sharedScheduleType>hourly</sharedScheduleType>"
         "<sharedScheduleMinutes>60</sharedScheduleMinutes><sharedScheduleHours>x</sharedScheduleHours>"
         "<sharedScheduleDayOfWeek>6</sharedScheduleDayOfWeek><sharedScheduleDayOfMonth>31</sharedScheduleDayOfMonth>"
         "<sharedScheduleIncludeInChecks>N</sharedScheduleIncludeInChecks></sharedSchedule></sharedSchedules>"
         "<sites><site><url>example.test/x</url><scheduleId>7</scheduleId>"
         "<parentURL>http://p.test/?a=1&amp;b=&lt;2&gt;</parentURL></site></sites></config>");
    ASSERT_EQ(sink.schedules.size(), 1u);
    const Schedule& s = sink.schedules[0];
    EXPECT_EQ(s.id, 7);
    EXPECT_EQ(s.name, "A b");
    EXPECT_EQ(s.type, 1);
    // 60 is past the last minute and gives the fallback 0, not 59. The site's own scheduleMinutes
    // is more lenient and keeps 75.
    EXPECT_EQ(s.minutes, 0);
    EXPECT_EQ(s.hours, 10);
    EXPECT_EQ(s.day_of_week, 6);
    // 31 is not accepted as a day of the month here and falls back to 0; the site's
    // scheduleDayOfMonth test uses 30, which is kept.
    EXPECT_EQ(s.day_of_month, 0);
    EXPECT_FALSE(s.enabled);
    ASSERT_EQ(sink.sites.size(), 1u);
    EXPECT_EQ(sink.sites[0].site->url, "http://example.test/x");
    // The schedule's id as written in the file, handed over beside the site; it equals the id of
    // the shared schedule above, which is how the two can be matched.
    EXPECT_EQ(sink.sites[0].fileScheduleId, 7);
    // The parent address is optional, so its presence is asserted before it is dereferenced.
    ASSERT_TRUE(sink.sites[0].parentUrl);
    // Entities are decoded in this element: "&amp;" becomes "&" and "&lt;2&gt;" becomes "<2>". In
    // notes the same "&amp;" stays as written.
    EXPECT_EQ(*sink.sites[0].parentUrl, "http://p.test/?a=1&b=<2>");
}

// Only web pages are watched: a site whose address names another scheme is not handed on (it was
// stored as "http://file:///..." once), a host with its port gets "http://" in front.
TEST_F(ReaderTest, ASiteWithAnotherSchemeIsLeftOut)
{
    const struct {
        const char* url;
        const char* read; // null: left out
    } rows[] = {
        {"file:///etc/hostname", nullptr},
        {"javascript:alert(1)", nullptr},
        {"FTP://host.test/x", nullptr},
        {"mailto:a@b.test", nullptr},
        {"localhost:8080/x", "http://localhost:8080/x"},
        {"HTTPS://a.test/", "HTTPS://a.test/"},
        {"user:pw@host.test:8080/x", "http://user:pw@host.test:8080/x"},
        {"a.test/r?u=http://b.test/", "http://a.test/r?u=http://b.test/"},
        {"news:1234@b.test", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        // A second, plain site follows each address, to show that leaving one out does not disturb
        // the reading of what comes after it.
        read(std::string("<config><sites><site><url>") + row.url + "</url></site>"
             "<site><url>http://next.test/</url></site></sites></config>");
        // Two sites when the row's address is accepted, one when it is not. Asserted because the
        // lines below index the vector.
        ASSERT_EQ(sink.sites.size(), row.read ? 2u : 1u) << "the next site still arrives";
        if (row.read) {
            EXPECT_EQ(sink.sites[0].site->url, row.read);
        }
        // The plain site is last in either case, so back() finds it whether or not the row's own
        // site arrived.
        EXPECT_EQ(sink.sites.back().site->url, "http://next.test/");
    }
}

// The input is deliberately not well-formed; the reader must keep the complete records around the
// broken places instead of giving up on the whole text.
TEST_F(ReaderTest, StateMachineDropsCutOffAndUnfinishedRecords)
{
    // A site cut off by a shared schedule, match strings in file order (text and description
    // pairs act alike), a stray closing match tag, and a file ending inside a site.
    read("<config><sites><site><url>cut</url><sharedSchedule><sharedScheduleName>S</sharedScheduleName>"
         "</sharedSchedule></site>"
         "<site><url>kept</url><mustMatchStrings>"
         "<mustMatch><mustMatchString>m1</mustMatchString><mustMatchDescription>d1</mustMatchDescription></mustMatch>"
         "<mustMatch><mustIgnoreString>m2</mustIgnoreString></mustMatch>"
         "<mustMatch><mustMatchString>m3</mustMatchString><notes>inner</notes></mustMatch>"
         "</mustMatchStrings><mustIgnore><mustIgnoreString>i1</mustIgnoreString></mustIgnore>"
         "<name>late</name></site></mustIgnore>"
         "<site><url>unfinished</url>");
    // The schedule arrives although it opened inside a site that was still unfinished.
    ASSERT_EQ(sink.schedules.size(), 1u);
    // Only "kept" is left: "cut" was abandoned when the shared schedule opened, so the </site>
    // after it delivers nothing, and "unfinished" never reaches a closing tag.
    ASSERT_EQ(sink.sites.size(), 1u);
    const TrackedSite& site = *sink.sites[0].site;
    EXPECT_EQ(site.url, "http://kept");
    // Comes after the match strings in the file, so it also shows that closing them returns the
    // reader to ordinary site elements.
    EXPECT_EQ(site.name, "late");
    EXPECT_EQ(site.notes, ""); // a first-group element inside a match string is not read
    ASSERT_EQ(site.must_match.size(), 3u);
    EXPECT_EQ(site.must_match[0].matchString, "m1");
    EXPECT_EQ(site.must_match[0].description, "d1");
    // Written as mustIgnoreString but enclosed in mustMatch: the enclosing element chooses the
    // list, not the name of the text element.
    EXPECT_EQ(site.must_match[1].matchString, "m2");
    EXPECT_EQ(site.must_match[2].matchString, "m3");
    ASSERT_EQ(site.must_not_match.size(), 1u);
    EXPECT_EQ(site.must_not_match[0].matchString, "i1");
}

TEST_F(ReaderTest, LongValuesArriveWhole)
{
    // Longer than the tokenizer's text buffer, so it arrives in several pieces.
    std::string notes;
    // 60000 times six characters make 360000 of input, and each "%C3%A9" decodes to two bytes,
    // hence 120000 below. A piece may end in the middle of an escape, so the pieces have to be
    // joined before decoding; and unlike the runs around a comment, they must be appended and not
    // replace each other.
    for (int i = 0; i < 60000; ++i)
        notes += "%C3%A9";
    const TrackedSite& site = siteOf("<notes>" + notes + "</notes>");
    EXPECT_EQ(site.notes.size(), 120000u);
    EXPECT_EQ(site.notes.substr(0, 4), "\xC3\xA9\xC3\xA9");
}

TEST_F(ReaderTest, EntitiesAndDtdsStayText)
{
    read("<?xml version=\"1.0\"?><!DOCTYPE config [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">"
         "<!ENTITY c SYSTEM \"file:///etc/passwd\">]><config><sites><site><url>u</url>"
         "<notes>&b;&c;</notes></site></sites></config>");
    ASSERT_EQ(sink.sites.size(), 1u);
    // Both references stay as typed. Expanded, "&b;" would become four times ten letters, and
    // "&c;" would bring the content of a local file into the notes.
    EXPECT_EQ(sink.sites[0].site->notes, "&b;&c;");
}

// A config element is enough to count as an export, even with no site in it.
TEST_F(ReaderTest, RecognisesExportFiles)
{
    read("<html><body>hello</body></html>");
    EXPECT_FALSE(sawExport);
    read("<config></config>");
    EXPECT_TRUE(sawExport);
    // Follows a read that gave true, so it also shows that the answer does not carry over from one
    // text to the next.
    read("");
    EXPECT_FALSE(sawExport);
}

TEST(ImportTextTest, DecodesOnce)
{
    struct Case {
        const char* in;
        ImportEncoding enc;
        const char* out;
    };
    // The encoding argument matters for escapes above 7F. As Utf8, "%C3%A9" is one valid character
    // and stays two bytes, while a lone "%E9" is not valid and is converted. As Windows1252, C3
    // and A9 are two characters and become two bytes each. "%2B" yields a plus that is not then
    // turned into a space, and "%00" ends the text.
    const Case cases[] = {
        {"50%25%20off", ImportEncoding::Utf8, "50% off"},
        {"%25name%25", ImportEncoding::Utf8, "%name%"},
        {"a+b%2B", ImportEncoding::Utf8, "a b+"},
        {"caf%C3%A9", ImportEncoding::Utf8, "caf\xC3\xA9"},
        {"caf%E9", ImportEncoding::Utf8, "caf\xC3\xA9"},              // not UTF-8: read as windows-1252
        {"%80%20euro", ImportEncoding::Utf8, "\xE2\x82\xAC euro"},
        {"caf%E9", ImportEncoding::Windows1252, "caf\xC3\xA9"},
        {"caf%C3%A9", ImportEncoding::Windows1252, "caf\xC3\x83\xC2\xA9"}, // declared: always converted
        {"a%00b", ImportEncoding::Utf8, "a"},
        {"", ImportEncoding::Utf8, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeImportText(c.in, c.enc), c.out) << c.in;
}

TEST(ImportTextTest, DeclaredEncoding)
{
    struct Case {
        const char* head;
        ImportEncoding enc;
    };
    // Only the XML declaration counts: the same words inside notes change nothing. Line breaks
    // before it and single quotes are accepted, ISO-8859-1 is treated as windows-1252, and a
    // missing declaration or an empty text means UTF-8.
    const Case cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\" ?><config>", ImportEncoding::Utf8},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\" ?><config>", ImportEncoding::Windows1252},
        {"\r\n<?xml version='1.0' encoding='ISO-8859-1'?>", ImportEncoding::Windows1252},
        {"<?xml version=\"1.0\"?><config>", ImportEncoding::Utf8},
        {"<config><notes>encoding=\"windows-1252\"</notes>", ImportEncoding::Utf8},
        {"", ImportEncoding::Utf8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(declaredImportEncoding(c.head), c.enc) << c.head;
}

TEST(ImportTextTest, ReadsFilesByByteOrderMark)
{
    hwtest::TempDir dir;
    struct Case {
        std::string bytes;
        std::string text;
    };
    // The UTF-16 rows pass the length 10 because a string built from the bare literal would end at
    // the first zero byte. Both byte orders hold the same four characters, and E9 comes out as the
    // UTF-8 pair C3 A9. The mark itself is not part of the text, and an empty file counts as read,
    // not as missing.
    const Case cases[] = {
        {"\xEF\xBB\xBF<a>\xC3\xA9</a>", "<a>\xC3\xA9</a>"},
        {std::string("\xFF\xFE<\0a\0>\0\xE9\0", 10), "<a>\xC3\xA9"},
        {std::string("\xFE\xFF\0<\0a\0>\0\xE9", 10), "<a>\xC3\xA9"},
        {"<a>plain</a>", "<a>plain</a>"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const std::string file = dir.file("f.xml");
        ASSERT_TRUE(hwtest::writeFile(file, c.bytes));
        std::string text;
        EXPECT_EQ(readImportFile(file, text), ImportFileStatus::Read);
        EXPECT_EQ(text, c.text);
    }
}

// A large file comes in in chunks, each followed by the caller's turn; the text is whole.
TEST(ImportTextTest, ALargeFileLetsTheCallerTakeTurnsWhileItComesIn)
{
    hwtest::TempDir dir;
    const std::string file = dir.file("large.xml");
    std::string content;
    // Stops just past two and a half chunks. The running number makes every line different, so a
    // chunk that is lost, repeated or out of place shows up in the comparison.
    for (int i = 0; content.size() < READ_CHUNK_BYTES * 5 / 2; ++i)
        content += "<site><url>https://example.test/" + std::to_string(i) + "</url></site>\r\n";
    ASSERT_TRUE(hwtest::writeFile(file, content));
    std::vector<size_t> readAtTurn;
    std::string text;
    // The callback looks at the same string that is being filled, so it relies on the text growing
    // there while the file is read.
    EXPECT_EQ(readImportFile(file, text, [&] { readAtTurn.push_back(text.size()); }), ImportFileStatus::Read);
    // Compared inside EXPECT_TRUE so that a failure does not print both large texts.
    EXPECT_TRUE(text == content);
    // Two full chunks give two turns; the remaining half chunk ends the file and brings no third
    // one.
    ASSERT_EQ(readAtTurn.size(), 2u);
    // The bounds allow a read to go somewhat past a chunk, but the first turn must come before a
    // second chunk is complete.
    EXPECT_GE(readAtTurn[0], READ_CHUNK_BYTES);
    EXPECT_LT(readAtTurn[0], 2 * READ_CHUNK_BYTES);
    EXPECT_GE(readAtTurn[1], 2 * READ_CHUNK_BYTES);
}

TEST(ImportTextTest, RefusesLargeMissingAndSpecialFiles)
{
    hwtest::TempDir dir;
    const std::string big = dir.file("big.xml");
    ASSERT_TRUE(hwtest::writeFile(big, "<config>"));
    // Extends the file to 300 * 1048576 = 314572800 bytes, which is over the size the reader
    // accepts.
    ASSERT_EQ(truncate(big.c_str(), off_t(300) << 20), 0); // sparse: no disk used
    std::string text;
    EXPECT_EQ(readImportFile(big, text), ImportFileStatus::TooLarge);
    // A refused file leaves nothing behind in the caller's string.
    EXPECT_TRUE(text.empty());

    EXPECT_EQ(readImportFile(dir.file("missing.xml"), text), ImportFileStatus::NotFound);
    // A directory exists but is reported just like a missing file.
    EXPECT_EQ(readImportFile(dir.path(), text), ImportFileStatus::NotFound);
    const std::string fifo = dir.file("pipe");
    // Nothing opens this pipe for writing, so an ordinary blocking open for reading would wait
    // forever and hang the test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(readImportFile(fifo, text), ImportFileStatus::NotFound); // never blocks on it
}

} // namespace
