#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SiteEditorFixture.h"

using namespace siteeditor;

namespace {

const std::string kTime = "Please enter the time as two digits for the hour and two digits for the minutes separated "
                          "by a colon, e.g. 14:00, and make sure that it is a vaild time.";
const std::string kWords = "Please enter a number of words between 1 and 999";
const std::string kSetupPrefix = "You have selected to receive update notifications by email, but have not configured ";
const std::string kSetupSuffix = " in Setup yet. Please do this first by going to Setup and selecting the Email tab.";

struct Row {
    const char* name;
    std::function<void(SiteEditorState&, Preferences&)> arrange;
    std::string message;
    std::vector<std::string> pages;
    std::string focus;
};

void emailOn(SiteEditorState& s, Preferences& p)
{
    s.sendEmail = true;
    p.smtp_server = "127.0.0.1";
    p.smtp_port = 25;
    p.email_to_address = "to@example.org";
    p.email_from_address = "from@example.org";
    p.email_subject = "Changed";
}

void customEmail(SiteEditorState& s, Preferences& p)
{
    emailOn(s, p);
    s.emailCustomOptions = true;
    s.emailToAddress = "me@example.org";
    s.emailFromAddress = "you@example.org";
    s.emailSubject = "Hi";
}

} // namespace

class SiteEditorValidationTest : public SiteEditorFixture {};

TEST_F(SiteEditorValidationTest, RowsWithTextsPagesAndFocus)
{
    addSite("1", "http://Tracked.org/Page", "Tracked name", "Tracked group");
    const std::vector<std::string> info = {"TabSiteInfo"};
    const std::vector<std::string> sched = {"TabScheduling"};
    const std::vector<std::string> ignore = {"TabMatching", "TabMatchingIgnore"};
    const std::vector<std::string> alerts = {"TabAlerts"};
    const std::vector<Row> rows = {
        {"1 empty URL", [](auto& s, auto&) { s.url = ""; }, "Please enter a URL (website address)", info, "EditURL"},
        {"1 blanks only", [](auto& s, auto&) { s.url = "   "; }, "Please enter a URL (website address)", info,
         "EditURL"},
        {"3 duplicate in another case", [](auto& s, auto&) { s.url = "http://tracked.org/page"; },
         "You are already tracking this url.\n\nSite: Tracked name\nGroup: Tracked group", info, "EditURL"},
        {"3 duplicate once the scheme is added", [](auto& s, auto&) { s.url = "tracked.org/Page"; },
         "You are already tracking this url.\n\nSite: Tracked name\nGroup: Tracked group", info, "EditURL"},
        {"3 duplicate as it will be stored", [](auto& s, auto&) { s.url = "  http://tracked.org/Page  "; },
         "You are already tracking this url.\n\nSite: Tracked name\nGroup: Tracked group", info, "EditURL"},
        {"4 empty group", [](auto& s, auto&) { s.group = ""; },
         "Please select a group or enter the name of a new group", info, "ComboGroup"},
        {"4 blank group", [](auto& s, auto&) { s.group = "  "; },
         "Please select a group or enter the name of a new group", info, "ComboGroup"},
        {"5 zero minutes", [](auto& s, auto&) { s.radio = ScheduleRadio::Minutes; s.minutes = "0"; },
         "Please enter the number of minutes between site checks (minimum 1)", sched, "EditMinutes"},
        {"5 empty minutes", [](auto& s, auto&) { s.radio = ScheduleRadio::Minutes; s.minutes = ""; },
         "Please enter the number of minutes between site checks (minimum 1)", sched, "EditMinutes"},
        {"5 minutes beyond what the field holds",
         [](auto& s, auto&) { s.radio = ScheduleRadio::Minutes; s.minutes = "99999999999"; },
         "Please enter the number of minutes between site checks (minimum 1)", sched, "EditMinutes"},
        {"6 sixty past", [](auto& s, auto&) { s.radio = ScheduleRadio::Hourly; s.hourly = "60"; },
         "Please enter the number of minutes past the hour you want the site checked (00-59)", sched, "EditHourly"},
        {"6 huge number does not wrap", [](auto& s, auto&) { s.radio = ScheduleRadio::Hourly; s.hourly = "4294967296"; },
         "Please enter the number of minutes past the hour you want the site checked (00-59)", sched, "EditHourly"},
        {"7 daily", [](auto& s, auto&) { s.radio = ScheduleRadio::Daily; s.dailyTime = "24:00"; }, kTime, sched,
         "EditDailyTime"},
        {"8 weekly", [](auto& s, auto&) { s.radio = ScheduleRadio::Weekly; s.weeklyTime = "1200"; }, kTime, sched,
         "EditWeeklyTime"},
        {"9 monthly", [](auto& s, auto&) { s.radio = ScheduleRadio::Monthly; s.monthlyTime = ""; }, kTime, sched,
         "EditMonthlyTime"},
        {"10 zero words", [](auto& s, auto&) { s.individualWordcount = "0"; }, kWords, ignore,
         "EditIgnoreIndividualChangesWordcount"},
        {"10 empty words", [](auto& s, auto&) { s.individualWordcount = ""; }, kWords, ignore,
         "EditIgnoreIndividualChangesWordcount"},
        {"11 thousand words", [](auto& s, auto&) { s.entireWordcount = "1000"; }, kWords, ignore,
         "EditIgnoreEntireChangesWordcount"},
        {"12 no SMTP server", [](auto& s, auto& p) { emailOn(s, p); p.smtp_server = ""; },
         kSetupPrefix + "an email (SMTP) server" + kSetupSuffix, alerts, "CheckSendEmail"},
        {"13 no SMTP port", [](auto& s, auto& p) { emailOn(s, p); p.smtp_port = 0; },
         kSetupPrefix + "an email (SMTP) server port" + kSetupSuffix, alerts, "CheckSendEmail"},
        {"14 short To", [](auto& s, auto& p) { customEmail(s, p); s.emailToAddress = "a@b.c"; },
         "Please enter one or more valid To email addresses separated by semi-colon (6 to 256 characters total)",
         alerts, "EditEmailToAddress"},
        {"14 long To", [](auto& s, auto& p) { customEmail(s, p); s.emailToAddress = std::string(257, 'a'); },
         "Please enter one or more valid To email addresses separated by semi-colon (6 to 256 characters total)",
         alerts, "EditEmailToAddress"},
        {"15 long From", [](auto& s, auto& p) { customEmail(s, p); s.emailFromAddress = std::string(65, 'a'); },
         "Please enter a valid From email address (6 to 64 characters)", alerts, "EditEmailFromAddress"},
        {"16 one-letter subject", [](auto& s, auto& p) { customEmail(s, p); s.emailSubject = "x"; },
         "Please enter an email subject line (maximum 256 characters)", alerts, "EditEmailSubject"},
        {"17 no To in Setup", [](auto& s, auto& p) { emailOn(s, p); p.email_to_address = ""; },
         kSetupPrefix + "an To email address" + kSetupSuffix, alerts, "CheckSendEmail"},
        {"18 no From in Setup", [](auto& s, auto& p) { emailOn(s, p); p.email_from_address = ""; },
         kSetupPrefix + "a From email address" + kSetupSuffix, alerts, "CheckSendEmail"},
        {"19 no Subject in Setup", [](auto& s, auto& p) { emailOn(s, p); p.email_subject = ""; },
         kSetupPrefix + "an email Subject" + kSetupSuffix, alerts, "CheckSendEmail"},
        {"20 depth 0", [](auto& s, auto&) { s.followLinks = true; s.followLinksDepth = "0"; },
         "Invalid Follow-Links depth specified. Please enter a number between 1 and 99.",
         {"TabAdvanced", "TabAdvancedFollowLinks"}, "EditFollowLinksDepth"},
        {"20 three digits", [](auto& s, auto&) { s.followLinks = true; s.followLinksDepth = "100"; },
         "Invalid Follow-Links depth specified. Please enter a number between 1 and 99.",
         {"TabAdvanced", "TabAdvancedFollowLinks"}, "EditFollowLinksDepth"},
        {"20 letters", [](auto& s, auto&) { s.followLinks = true; s.followLinksDepth = "2a"; },
         "Invalid Follow-Links depth specified. Please enter a number between 1 and 99.",
         {"TabAdvanced", "TabAdvancedFollowLinks"}, "EditFollowLinksDepth"},
        {"first failure wins", [](auto& s, auto&) { s.group = ""; s.radio = ScheduleRadio::Minutes; s.minutes = "0"; },
         "Please select a group or enter the name of a new group", info, "ComboGroup"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SiteEditorState state = validState();
        config.Pref = Preferences();
        row.arrange(state, config.Pref);
        const Refusal r = validateSiteForm(state, config, nullptr);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, row.message);
        EXPECT_EQ(r.pages, row.pages);
        EXPECT_EQ(r.focus, row.focus);
    }
}

TEST_F(SiteEditorValidationTest, PassingRows)
{
    addSite("1", "http://tracked.org/page");
    TrackedSite* gone = addSite("2", "http://gone.org/");
    gone->deleted = true;
    const std::vector<Row> rows = {
        {"valid as is", [](auto&, auto&) {}, "", {}, ""},
        {"trailing slash differs", [](auto& s, auto&) { s.url = "http://tracked.org/page/"; }, "", {}, ""},
        {"deleted site does not block", [](auto& s, auto&) { s.url = "http://gone.org/"; }, "", {}, ""},
        {"digit then letter", [](auto& s, auto&) { s.radio = ScheduleRadio::Minutes; s.minutes = "5x"; }, "", {}, ""},
        {"hourly 59", [](auto& s, auto&) { s.radio = ScheduleRadio::Hourly; s.hourly = "59"; }, "", {}, ""},
        {"hourly without digits", [](auto& s, auto&) { s.radio = ScheduleRadio::Hourly; s.hourly = "x"; }, "", {}, ""},
        {"shared schedule not tested", [](auto& s, auto&) { s.radio = ScheduleRadio::Shared; s.minutes = "0"; }, "",
         {}, ""},
        {"words 1 and 999", [](auto& s, auto&) { s.individualWordcount = "1"; s.entireWordcount = "999"; }, "", {}, ""},
        {"pasted words", [](auto& s, auto&) { s.individualWordcount = "12ab"; }, "", {}, ""},
        {"custom e-mail ignores Setup addresses",
         [](auto& s, auto& p) { customEmail(s, p); p.email_to_address = ""; p.email_subject = ""; }, "", {}, ""},
        {"default e-mail ignores custom fields", [](auto& s, auto& p) { emailOn(s, p); s.emailSubject = "x"; }, "",
         {}, ""},
        {"depth 1", [](auto& s, auto&) { s.followLinks = true; s.followLinksDepth = "1"; }, "", {}, ""},
        {"depth 99", [](auto& s, auto&) { s.followLinks = true; s.followLinksDepth = "99"; }, "", {}, ""},
        {"depth unticked", [](auto& s, auto&) { s.followLinksDepth = "x"; }, "", {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SiteEditorState state = validState();
        config.Pref = Preferences();
        row.arrange(state, config.Pref);
        const Refusal r = validateSiteForm(state, config, nullptr);
        EXPECT_TRUE(r.ok) << r.message;
    }
}

TEST_F(SiteEditorValidationTest, SchemeIsAddedAndKept)
{
    struct Case {
        std::string typed, after;
    };
    const std::vector<Case> cases = {
        {"a.org", "http://a.org"},
        {" a.org", "http://a.org"},
        {"HTTP://A.org", "HTTP://A.org"},
        {"Https://a.org", "Https://a.org"},
        {"%20http://a.org", "http://%20http://a.org"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        SiteEditorState state = validState();
        state.url = c.typed;
        state.group = ""; // a later row fails: the scheme stays all the same
        EXPECT_FALSE(validateSiteForm(state, config, nullptr).ok);
        EXPECT_EQ(state.url, c.after);
        EXPECT_EQ(state.group, "Miscellaneous");
        EXPECT_TRUE(validateSiteForm(state, config, nullptr).ok) << "a second OK accepts the default group";
    }
}

// Only web pages are watched: "http://" goes in front of an address with no scheme (a host with
// its port has none), and an address with any other scheme is refused as typed.
TEST_F(SiteEditorValidationTest, AnAddressWithAnotherSchemeIsRefused)
{
    struct Case {
        std::string typed;
        std::string after;  // the text once checked
        std::string scheme; // the refused scheme as the message names it; empty: accepted
    };
    const std::vector<Case> cases = {
        {"localhost:8080/x", "http://localhost:8080/x", ""},
        {"127.0.0.1:8080", "http://127.0.0.1:8080", ""},
        {"www.a.org:81?q=1", "http://www.a.org:81?q=1", ""},
        {"a.org/go?to=ftp://b.org/", "http://a.org/go?to=ftp://b.org/", ""},
        {"https://a.org:8443/x", "https://a.org:8443/x", ""},
        {"file:///etc/hostname", "file:///etc/hostname", "file:"},
        {"FILE:///etc/hostname", "FILE:///etc/hostname", "FILE:"},
        {"javascript:alert(1)", "javascript:alert(1)", "javascript:"},
        {"ftp://host/x", "ftp://host/x", "ftp:"},
        {" ftp://host/x", " ftp://host/x", "ftp:"},
        {"mailto:someone@a.org", "mailto:someone@a.org", "mailto:"},
        {"about:blank", "about:blank", "about:"},
        {"http:/a.org", "http:/a.org", "http:"},
        // A login in front of the host is no scheme; mailto: and news: addresses stay refused.
        {"admin:secret@192.168.1.1/status.html", "http://admin:secret@192.168.1.1/status.html", ""},
        {"user:pw@host.test:8080/x", "http://user:pw@host.test:8080/x", ""},
        {"user:pw@host.test", "http://user:pw@host.test", ""},
        {"news:1234@a.org", "news:1234@a.org", "news:"},
        {"user:pw/x@a.org", "user:pw/x@a.org", "user:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        SiteEditorState state = validState();
        state.url = c.typed;
        const Refusal r = validateSiteForm(state, config, nullptr);
        EXPECT_EQ(state.url, c.after);
        if (c.scheme.empty()) {
            EXPECT_TRUE(r.ok) << r.message;
            continue;
        }
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, "Only http:// and https:// pages can be watched.\n\nThis address begins with \"" +
                                 c.scheme + "\".");
        EXPECT_EQ(r.pages, std::vector<std::string>{"TabSiteInfo"});
        EXPECT_EQ(r.focus, "EditURL");
    }
}

TEST_F(SiteEditorValidationTest, EmailSetupRowsUntickSendEmail)
{
    for (int row = 12; row <= 19; ++row) {
        SCOPED_TRACE(row);
        SiteEditorState state = validState();
        config.Pref = Preferences();
        if (row >= 14 && row <= 16)
            customEmail(state, config.Pref);
        else
            emailOn(state, config.Pref);
        switch (row) {
        case 12: config.Pref.smtp_server.clear(); break;
        case 13: config.Pref.smtp_port = -1; break;
        case 14: state.emailToAddress.clear(); break;
        case 15: state.emailFromAddress.clear(); break;
        case 16: state.emailSubject.clear(); break;
        case 17: config.Pref.email_to_address.clear(); break;
        case 18: config.Pref.email_from_address.clear(); break;
        case 19: config.Pref.email_subject.clear(); break;
        }
        EXPECT_FALSE(validateSiteForm(state, config, nullptr).ok);
        // The custom-field rows point at the field to fix and leave the box ticked.
        EXPECT_EQ(state.sendEmail, row >= 14 && row <= 16);
    }
}

TEST_F(SiteEditorValidationTest, EditedSiteNeverDuplicatesItself)
{
    TrackedSite* stored = addSite("7", "http://a.org/");
    addSite("8", "http://b.org/");
    SiteEditorState state = validState();
    state.url = "http://A.org/";
    EXPECT_TRUE(validateSiteForm(state, config, stored).ok) << "skipped by identity";
    TrackedSite copy = *stored;
    EXPECT_TRUE(validateSiteForm(state, config, &copy).ok) << "a copy is skipped by its id";
    state.url = "http://b.org/";
    EXPECT_FALSE(validateSiteForm(state, config, &copy).ok);
    TrackedSite fresh; // a new record has no id yet
    state.url = "http://a.org/";
    EXPECT_FALSE(validateSiteForm(state, config, &fresh).ok);
}

// An empty group is refused for a new site and for a site in a group; a site that is outside
// every group keeps an empty group.
TEST_F(SiteEditorValidationTest, AnEmptyGroupPassesOnlyForASiteOutsideEveryGroup)
{
    TrackedSite outside = *addSite("7", "http://a.org/");
    outside.site_group = "";
    TrackedSite grouped = outside;
    grouped.site_group = "News";
    TrackedSite blanks = outside;
    blanks.site_group = "  ";
    struct Case {
        const char* name;
        const TrackedSite* edited;
        std::string typed;
        bool ok;
        std::string after;
    };
    const Case cases[] = {
        {"new site, empty", nullptr, "", false, "Miscellaneous"},
        {"site outside every group, empty", &outside, "", true, ""},
        {"site outside every group, blanks", &outside, "  ", true, "  "},
        {"site with a group of blanks, empty", &blanks, "", true, ""},
        {"site outside every group, typed", &outside, "Work", true, "Work"},
        {"site in a group, emptied", &grouped, "", false, "Miscellaneous"},
        // A text of backslashes names no group either.
        {"new site, a backslash", nullptr, "\\", false, "Miscellaneous"},
        {"site in a group, backslashes and blanks", &grouped, "\\ \\\\", false, "Miscellaneous"},
        {"site outside every group, a backslash", &outside, "\\", true, "\\"},
        {"new site, a path with empty names", nullptr, "\\Lead\\", true, "\\Lead\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SiteEditorState state = validState();
        state.url = "http://other.org/";
        state.group = c.typed;
        const Refusal r = validateSiteForm(state, config, c.edited);
        EXPECT_EQ(r.ok, c.ok) << r.message;
        EXPECT_EQ(state.group, c.after);
    }
}

// An edited site whose group box still holds its stored group passes the group check, also when
// that group names no group ("\\"): an OK that changes nothing is not refused. A box the user
// emptied, or changed to backslashes only, is refused as for any site in a group.
TEST_F(SiteEditorValidationTest, AnUntouchedStoredGroupIsNotRefused)
{
    struct Case {
        const char* stored;
        const char* shown;
        bool ok;
        const char* after;
    };
    const Case cases[] = {
        {"\\", "\\", true, "\\"},
        {"\\Lead", "\\Lead", true, "\\Lead"},
        {"A\\\\B", "A\\\\B", true, "A\\\\B"},
        {"Trail\\", "Trail\\", true, "Trail\\"},
        {"\\", "", false, "Miscellaneous"},
        {"\\", "\\\\", false, "Miscellaneous"},
        {"\\Lead", "\\", false, "Miscellaneous"},
        {"\\Lead", " ", false, "Miscellaneous"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " shown as " + c.shown);
        TrackedSite edited;
        edited.id = "7";
        edited.url = "http://a.org/";
        edited.site_group = c.stored;
        SiteEditorState state = validState();
        state.url = edited.url;
        state.group = c.shown;
        state.storedGroup = c.stored;
        const Refusal r = validateSiteForm(state, config, &edited);
        EXPECT_EQ(r.ok, c.ok) << r.message;
        if (!c.ok) {
            EXPECT_EQ(r.message, "Please select a group or enter the name of a new group");
            EXPECT_EQ(r.focus, "ComboGroup");
        }
        EXPECT_EQ(state.group, c.after);
    }
}

TEST_F(SiteEditorValidationTest, SubPageDepthIsNotTested)
{
    TrackedSite sub;
    sub.parent_id = 3;
    SiteEditorState state = validState();
    state.followLinks = true;
    state.followLinksDepth = "abc";
    EXPECT_TRUE(validateSiteForm(state, config, &sub).ok);
}

TEST_F(SiteEditorValidationTest, DuplicateWarningCutsLongTexts)
{
    const std::string name = std::string(199, 'n') + "\xe2\x82\xac" + "tail";
    addSite("1", "http://a.org/", name, std::string(300, 'g'));
    SiteEditorState state = validState();
    state.url = "http://a.org/";
    const Refusal r = validateSiteForm(state, config, nullptr);
    EXPECT_EQ(r.message, "You are already tracking this url.\n\nSite: " + std::string(199, 'n') +
                             "\nGroup: " + std::string(200, 'g'));
}
