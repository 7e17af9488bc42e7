// The check of one site, run by the real download queue against the HTTP fixture, with the real
// page analysis, a data file of its own, the mail queue and the SMTP peer. The time zone is UTC
// (set for the suite) and every check runs at the same fixed time.

#include "app/check/SiteCheck.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CheckStoreFixture.h"
#include "EditingEditor.h"
#include "HttpTestServer.h"
#include "StatusRecordingTarget.h"
#include "Utf16Body.h"
#include "common/SmallBinaries.h"
#include "app/check/DownloadQueue.h"
#include "app/check/ThreadInfo.h"
#include "app/control/PreferencesState.h"
#include "app/control/SiteCommands.h"
#include "app/control/SiteEditorService.h"
#include "app/messages/MainMessages.h"
#include "app/mail/MailQueue.h"
#include "app/page/PageComparison.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/HomeSite.h"
#include "app/store/Preferences.h"
#include "app/store/SiteSchema.h"
#include "app/util/TextUtils.h"
#include "app/util/UrlUtils.h"
#include "common/MailTestServers.h"
#include "common/TestEnv.h"
#include "platform/MessageSink.h"
#include "platform/MessageTarget.h"
#include "platform/OnlineState.h"
#include "platform/Timer.h"

using namespace std::chrono_literals;
using platform::PostedMessage;

namespace {

constexpr int64_t kCheckTime = 1765000000; // 2025-12-06 05:46:40 UTC

const char* const kPageV1 =
    "<html><head><title>Switch page</title></head>\n<body>\n<p>The quick brown fox jumps over the lazy dog.</p>\n"
    "<p><a href=\"/other.html\">Other page</a></p>\n</body></html>\n";
const char* const kPageV2 =
    "<html><head><title>Switch page</title></head>\n<body>\n<p>The quick brown fox jumps over the lazy dog.</p>\n"
    "<p>Fresh news arrived.</p>\n"
    "<p><a href=\"/other.html\">Other page</a></p>\n</body></html>\n";
// The first version with one paragraph of two words added.
const char* const kPageTwoWords =
    "<html><head><title>Switch page</title></head>\n<body>\n<p>The quick brown fox jumps over the lazy dog.</p>\n"
    "<p>Two more</p>\n<p><a href=\"/other.html\">Other page</a></p>\n</body></html>\n";

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = 30s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// What the take-in saw of one check.
struct CheckResult {
    std::vector<std::string> statuses; // the texts published with each UPDATE_STATUS
    std::vector<PostedMessage> messages;
    int checkDone = 0;
    int roundCount = 0;
    bool updateLastDownloaded = false;
    unsigned pageTexts = 0; // with updateLastDownloaded
    bool viewedAfterNotify = false;
    bool savePreferences = false;
    int installationId = 0;
    std::string redirectedURL;
    bool hasLinks = false;
    std::vector<std::string> links;

    int count(int message) const
    {
        int n = 0;
        for (const auto& m : messages)
            n += m.message == message;
        return n;
    }
};

class SiteCheckTest : public testing::Test {
protected:
    SiteCheckTest() : config(StoreFolders{dir.path() + "/", dir.path() + "/program/"})
    {
        openCheckStore(config, dir.file("hrwick.dat"));
        Preferences& p = config.Pref;
        setChangeMailPreferences(p, peer.port());
        p.max_emails_in_queue = 50;
        p.max_emails_per_hour = 100;
        p.max_emails_before_logging_off = 100;
        p.dl_max_concurrent = 1;
        config.publishPreferences();
        mailQueue = std::make_unique<MailQueue>(config, mailTarget, kCheckTime);
        makeQueue();
    }

    ~SiteCheckTest() override
    {
        queue.reset();
        if (mailQueue)
            mailQueue->stop(true);
        setHomeSitePrefixForTesting(std::nullopt);
    }

    void makeQueue()
    {
        queue.reset();
        SiteCheck::Environment env{config, [this] { return mailQueue.get(); }, &online, [this] { return siteCount; },
                                   [this] {
                                       if (cancelAtStart)
                                           if (ThreadInfo* info = queue->threadInfo(0))
                                               info->cancel = true;
                                       return kCheckTime;
                                   },
                                   [](int slot) { return static_cast<uint32_t>(1234 + slot); }, 1};
        check = std::make_unique<SiteCheck>(env);
        queue = std::make_unique<DownloadQueue>(config, target, timer, check->body());
        target.queue = queue.get();
    }

    void changePrefs(const std::function<void(Preferences&)>& change)
    {
        change(config.Pref);
        config.publishPreferences();
    }

    // A stored site (with its empty page-text row) in the configuration's list.
    TrackedSite* addSite(const std::string& url, const std::string& name = "Site")
    {
        auto* site = new TrackedSite;
        config.setNewSiteDefaults(site);
        site->url = url;
        site->name = name;
        {
            DbLockGuard db(config, __FILE__, __LINE__); // the mail queue's threads use the file too
            EXPECT_TRUE(config.DB_insertSite(site));
        }
        site->next = config.siteList;
        config.siteList = site;
        return site;
    }

    // Queues the site, ticks the queue and takes in the result as the main window would.
    CheckResult runCheck(TrackedSite* site, bool forceParse = false,
                         const std::function<void()>& beforeTakeIn = nullptr)
    {
        CheckResult result;
        target.takeStatuses();
        queue->addSite(site, 0, forceParse);
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (result.checkDone == 0 && std::chrono::steady_clock::now() < limit) {
            timer.tick();
            PostedMessage first;
            std::vector<PostedMessage> batch;
            if (target.inner.waitAndTake(first, 20ms))
                batch.push_back(std::move(first));
            for (auto& m : target.inner.takeAll())
                batch.push_back(std::move(m));
            for (auto& m : batch) {
                if (m.message == CHECK_DONE) {
                    ++result.checkDone;
                    if (beforeTakeIn)
                        beforeTakeIn();
                    takeIn(static_cast<int>(m.wParam), result);
                }
                result.messages.push_back(std::move(m));
            }
        }
        result.statuses = target.takeStatuses();
        return result;
    }

    // The CHECK_DONE part of the main window: the copy goes into the shared site, the page
    // texts are stored when the check asks for it, the copies are freed.
    void takeIn(int slot, CheckResult& result)
    {
        ThreadInfo* info = queue->threadInfo(slot);
        ASSERT_NE(info, nullptr);
        std::string id;
        {
            ThreadInfoLock lock(*info, __FILE__, __LINE__);
            ASSERT_TRUE(info->sitecopy);
            id = info->sitecopy->id;
            *info->sharedSite = *info->sitecopy;
            result.updateLastDownloaded = info->updateLastDownloaded;
            result.pageTexts = info->updateLastDownloaded ? info->pageTexts : 0;
            result.viewedAfterNotify = info->viewedAfterNotify;
            result.savePreferences = info->savePreferences;
            result.installationId = info->installationId;
            result.redirectedURL = info->redirectedURL;
            result.hasLinks = info->newLinks != nullptr;
            if (info->newLinks)
                result.links = *info->newLinks;
            if (info->updateLastDownloaded) {
                DbLockGuard db(config, __FILE__, __LINE__);
                config.DB_updateSiteLastDownloaded(info->sharedSite, info->pageTexts);
            }
            result.roundCount = queue->roundCounter().exchange(0);
            info->sitecopy.reset();
            info->parent_sitecopy.reset();
            info->newLinks.reset();
        }
        queue->slotFreed(id);
    }

    std::string scalar(const std::string& sql) { return storeScalar(config, sql); }

    hwtest::TempDir dir;
    mailtest::SmtpPeer peer{"plain"};
    hwtest::HttpTestServer server;
    Configuration config;
    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink scopedSink{&sink};
    platform::QueueMessageTarget mailTarget;
    std::unique_ptr<MailQueue> mailQueue;
    StatusRecordingTarget target;
    platform::ManualTimer timer;
    platform::ManualOnlineState online;
    std::unique_ptr<SiteCheck> check;
    std::unique_ptr<DownloadQueue> queue;
    int siteCount = 3;
    bool cancelAtStart = false;
};

TEST_F(SiteCheckTest, FirstCheckStoresTheFirstRevisionAndTheSecondFindsTheChange)
{
    server.setSwitch("first", kPageV1);
    TrackedSite* site = addSite(server.switchUrl("first"));
    site->notify_by_email = true;

    CheckResult first = runCheck(site);
    EXPECT_EQ(first.statuses, (std::vector<std::string>{"Downloading", "Parsing", "Saving", site->url}));
    EXPECT_EQ(first.count(UPDATE_STATUS), 4);
    EXPECT_EQ(first.checkDone, 1);
    EXPECT_EQ(site->num_checks, 1);
    EXPECT_FALSE(site->unread);
    EXPECT_EQ(first.roundCount, 0);
    EXPECT_TRUE(first.updateLastDownloaded);
    EXPECT_EQ(site->time_last_checked_local, kCheckTime);
    // The stored difference page is the page as written for its type.
    PageComparisonResult expected;
    PageAnalysisOptions options;
    std::string body = kPageV1;
    normalizeLineBreaks(body); // the check stores pages with CR LF line ends
    ASSERT_TRUE(comparePageRevisions(site->url, {body, "utf-8"}, nullptr, options, expected, nullptr));
    EXPECT_EQ(site->last_diff.str(), expected.page);
    EXPECT_FALSE(contains(site->last_diff, "</HRWICK>"));
    EXPECT_EQ(scalar("SELECT last_diff FROM site_pages WHERE id=" + site->id + ";"), expected.page);
    EXPECT_EQ(scalar("SELECT count(*) FROM email_queue;"), "0");
    EXPECT_EQ(site->check_icon, -1);

    const std::string firstDiff = site->last_diff;
    server.setSwitch("first", kPageTwoWords);
    CheckResult second = runCheck(site);
    EXPECT_EQ(second.statuses, (std::vector<std::string>{"Downloading", "Parsing", "Comparing", "Saving", site->url}));
    EXPECT_EQ(site->num_checks, 2);
    EXPECT_EQ(site->num_updates, 1);
    EXPECT_TRUE(site->unread);
    EXPECT_EQ(second.roundCount, 1);
    EXPECT_EQ(site->previous_viewed.str(), firstDiff);
    EXPECT_TRUE(contains(site->last_diff, "</HRWICK>"));
    EXPECT_EQ(site->time_last_updated_local, kCheckTime);
    EXPECT_EQ(site->check_icon, 7);
    EXPECT_FALSE(second.viewedAfterNotify);

    // One mail: the marked page as its HTML part, its style sheets in place.
    ASSERT_TRUE(eventually([&] { return !peer.message(1).empty(); }));
    const mailtest::InspectedMail mail = mailtest::inspectMail(peer.message(1));
    EXPECT_EQ(mail.one("subject"), "Changed: Site");
    ASSERT_FALSE(mail.parts.empty());
    const std::string& html = mail.parts[0];
    EXPECT_TRUE(contains(html, "</HRWICK>"));
    EXPECT_TRUE(contains(html, "Two more"));
    EXPECT_TRUE(contains(html, "div.hrwick_c"));
    EXPECT_FALSE(contains(html, "PLACEHOLDER"));
    EXPECT_TRUE(peer.message(2).empty());
}

// A site deleted after it was queued but before its worker began: no request goes out (its
// stored login neither), and the copy is left as it was.
TEST_F(SiteCheckTest, ASiteDeletedBeforeItsCheckBeganIsNotRequested)
{
    server.setSwitch("gone", kPageV1);
    TrackedSite* site = addSite(server.switchUrl("gone"));
    site->auth_http_username = "user";
    site->auth_http_password = "secret";
    site->deleted = true;
    server.clearRecords();
    ThreadInfo info(0);
    std::atomic<int> round{0};
    TCheckThread worker(&info, nullptr, target, round);
    info.sitecopy = std::make_unique<TrackedSite>(*site);
    check->run(worker, info);
    EXPECT_TRUE(server.records().empty());
    EXPECT_EQ(info.sitecopy->num_checks, 0);
    EXPECT_EQ(info.sitecopy->time_last_checked_local, 0);
    EXPECT_EQ(info.statusText, "");
}

// A change found while the site is still unread keeps the revision the user last read as the
// previous one; once read, the last difference page becomes the previous one.
TEST_F(SiteCheckTest, AStillUnreadSiteKeepsItsPreviousReadRevisionWhenItChangesAgain)
{
    for (const bool readBetween : {false, true}) {
        SCOPED_TRACE(readBetween ? "read before the third check" : "still unread");
        const std::string name = readBetween ? "read" : "unread";
        server.setSwitch(name, kPageV1);
        TrackedSite* site = addSite(server.switchUrl(name));
        runCheck(site);
        const std::string firstDiff = site->last_diff;
        server.setSwitch(name, kPageTwoWords);
        runCheck(site);
        ASSERT_TRUE(site->unread);
        ASSERT_EQ(site->previous_viewed.str(), firstDiff);
        const std::string secondDiff = site->last_diff;
        ASSERT_NE(secondDiff, firstDiff);
        if (readBetween)
            site->unread = false;
        server.setSwitch(name, kPageV2);
        runCheck(site);
        EXPECT_TRUE(site->unread);
        EXPECT_EQ(site->num_updates, 2);
        EXPECT_EQ(site->previous_viewed.str(), readBetween ? secondDiff : firstDiff);
        EXPECT_EQ(scalar("SELECT previous_viewed FROM site_pages WHERE id=" + site->id + ";"),
                  readBetween ? secondDiff : firstDiff);
    }
}

// A feed with one item, and the same feed once a second item was added in front.
const char* const kFeedOneItem = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>Feed</title>"
                                 "<item><title>One</title><description>First item text</description></item>"
                                 "</channel></rss>\n";
const char* const kFeedTwoItems = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>Feed</title>"
                                  "<item><title>Two</title><description>Second item text here</description></item>"
                                  "<item><title>One</title><description>First item text</description></item>"
                                  "</channel></rss>\n";

TEST_F(SiteCheckTest, FeedMailGetsItsStyleSheetFilledIn)
{
    const std::string feed = kFeedOneItem;
    const std::string feed2 = kFeedTwoItems;
    server.setSwitch("feed", feed, 200, "application/rss+xml; charset=utf-8");
    TrackedSite* site = addSite(server.switchUrl("feed"));
    site->notify_by_email = true;
    runCheck(site);
    EXPECT_TRUE(contains(site->last_diff, "<HRWICK_CSS_PLACEHOLDER>"));
    server.setSwitch("feed", feed2, 200, "application/rss+xml; charset=utf-8");
    runCheck(site);
    ASSERT_TRUE(site->unread);
    ASSERT_TRUE(eventually([&] { return !peer.message(1).empty(); }));
    const mailtest::InspectedMail mail = mailtest::inspectMail(peer.message(1));
    ASSERT_FALSE(mail.parts.empty());
    EXPECT_FALSE(contains(mail.parts[0], "PLACEHOLDER"));
    EXPECT_TRUE(contains(mail.parts[0], urlDecode(Configuration::getDefaultPageCss()).substr(0, 40)));
    // The stored page keeps its placeholder; the page view fills it.
    EXPECT_TRUE(contains(site->last_diff, "<HRWICK_CSS_PLACEHOLDER>"));
}

// A feed's old and new versions go out as the page view shows them, rendered as HTML, under their
// usual names: raw XML labelled as HTML would show in a browser as run-together text.
TEST_F(SiteCheckTest, FeedMailAttachesItsVersionsRenderedAsHtml)
{
    const std::string feed = kFeedOneItem;
    const std::string feed2 = kFeedTwoItems;
    changePrefs([](Preferences& p) {
        p.email_attach_old_version = true;
        p.email_attach_new_version = true;
    });
    server.setSwitch("feed", feed, 200, "application/rss+xml; charset=utf-8");
    TrackedSite* site = addSite(server.switchUrl("feed"));
    site->notify_by_email = true;
    runCheck(site);
    server.setSwitch("feed", feed2, 200, "application/rss+xml; charset=utf-8");
    runCheck(site);
    ASSERT_TRUE(site->unread);
    ASSERT_TRUE(eventually([&] { return !peer.message(1).empty(); }));
    const mailtest::InspectedMail mail = mailtest::inspectMail(peer.message(1));
    const std::vector<std::string> parts = mail.all("part");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[1].substr(0, 23), "1|text/html|old.html|ut");
    EXPECT_EQ(parts[2].substr(0, 23), "2|text/html|new.html|ut");
    struct Version {
        const char* name;
        std::string html;
        bool hasSecondItem;
    } versions[] = {{"old.html", mail.parts[1], false}, {"new.html", mail.parts[2], true}};
    for (const Version& v : versions) {
        SCOPED_TRACE(v.name);
        EXPECT_FALSE(contains(v.html, "<rss")) << v.html;
        EXPECT_FALSE(contains(v.html, "<?xml")) << v.html;
        EXPECT_TRUE(contains(v.html, "<html") || contains(v.html, "<HTML")) << v.html;
        EXPECT_TRUE(contains(v.html, "First item text"));
        EXPECT_EQ(contains(v.html, "Second item text here"), v.hasSecondItem);
        EXPECT_FALSE(contains(v.html, "PLACEHOLDER"));
        EXPECT_FALSE(contains(v.html, "</HRWICK>")) << "versions carry no change marks";
    }
}

TEST_F(SiteCheckTest, ChangeDecisionAndErrors)
{
    struct Row {
        const char* name;
        int status;            // what the second check gets
        const char* body;      // its body
        int ignoreEntire;      // the site's minimum for the whole change
        bool unread;           // after the second check
        int errorStatus;
        const char* errorText; // expected error_message ("" none; "*" any non-empty text)
        const char* mustMatch = ""; // a must-match expression of the site
        const char* username = "";  // the login the site sends
    };
    const Row rows[] = {
        {"two-words", 200, kPageTwoWords, 1, true, 0, ""},
        {"two-words-min3", 200, kPageTwoWords, 3, false, 0, ""},
        {"two-words-min2", 200, kPageTwoWords, 2, true, 0, ""},
        {"auth", 401, "who are you", 1, false, 1,
         "Authentication required. Please edit the site and enter a username and password on the Login tab."},
        {"auth-refused", 401, "who are you", 1, false, 1,
         "Authentication failed: the server refused the username and password. Please edit the site and correct "
         "them on the Login tab.",
         "", "someone"},
        {"missing", 404, "gone", 1, false, 1, "*"},
        {"empty", 200, "", 1, false, 1, "No or incompatible content"},
        {"bad-expression", 200, kPageTwoWords, 1, false, 1, "Page comparison failed", "(["},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.setSwitch(row.name, kPageV1);
        TrackedSite* site = addSite(server.switchUrl(row.name));
        site->ignore_entire_changes_wordcount = row.ignoreEntire;
        if (*row.mustMatch)
            site->must_match.push_back({row.mustMatch, "test"});
        site->auth_http_username = row.username;
        site->auth_http_password = *row.username ? "not it" : "";
        runCheck(site);
        ASSERT_EQ(site->num_checks, 1);
        const std::string storedDiff = scalar("SELECT last_diff FROM site_pages WHERE id=" + site->id + ";");
        const std::string hash = site->last_downloaded_hash;
        server.setSwitch(row.name, row.body, row.status);
        CheckResult result = runCheck(site);
        EXPECT_EQ(site->unread, row.unread);
        EXPECT_EQ(result.roundCount, row.unread ? 1 : 0);
        EXPECT_EQ(site->error_status, row.errorStatus);
        if (std::string(row.errorText) == "*")
            EXPECT_FALSE(site->error_message.empty());
        else
            EXPECT_EQ(site->error_message, row.errorText);
        EXPECT_EQ(result.statuses.back(), site->url);
        EXPECT_EQ(result.checkDone, 1);
        EXPECT_EQ(site->num_checks, 2);
        if (row.errorStatus) {
            // A failed check keeps the digest and the stored texts.
            EXPECT_EQ(site->last_downloaded_hash, hash);
            EXPECT_FALSE(result.updateLastDownloaded);
            EXPECT_EQ(scalar("SELECT last_diff FROM site_pages WHERE id=" + site->id + ";"), storedDiff);
            EXPECT_EQ(site->check_icon, -1); // no error alert: read, no icon
            // A later success clears the error.
            site->must_match.clear();
            server.setSwitch(row.name, kPageV1);
            runCheck(site);
            EXPECT_EQ(site->error_status, 0);
            EXPECT_EQ(site->error_message, "");
            EXPECT_FALSE(site->unread);
        } else {
            EXPECT_TRUE(result.updateLastDownloaded);
        }
    }
}

TEST_F(SiteCheckTest, ErrorAlertMakesTheSiteUnreadWithTheErrorIcon)
{
    server.setSwitch("erralert", "gone", 404);
    TrackedSite* site = addSite(server.switchUrl("erralert"));
    site->error_alert = true;
    CheckResult result = runCheck(site);
    EXPECT_EQ(site->error_status, kSiteCheckFailedMarkedUnread); // the mark is the error's own
    EXPECT_TRUE(site->unread);
    EXPECT_EQ(site->check_icon, 5);
    EXPECT_EQ(site->grid_icon, 5);
    // The running icon first, the error icon last, both before CHECK_DONE, for the site's id.
    std::vector<intptr_t> icons;
    for (const auto& m : result.messages) {
        if (m.message == CHECK_DONE)
            break;
        if (m.message == UPDATE_ICON) {
            EXPECT_EQ(m.wParam, std::stoi(site->id));
            icons.push_back(m.lParam);
        }
    }
    EXPECT_EQ(icons, (std::vector<intptr_t>{0, 5}));
}

TEST_F(SiteCheckTest, PermanentAndTemporaryRedirects)
{
    server.setSwitch("target", kPageV1);
    const std::string targetUrl = server.switchUrl("target");
    for (int code : {301, 302, 307}) {
        SCOPED_TRACE(code);
        const std::string from = server.url("/redirect?codes=" + std::to_string(code) + "&to=" + "/switch%3Fname%3Dtarget");
        TrackedSite* site = addSite(from);
        CheckResult result = runCheck(site);
        EXPECT_EQ(site->error_status, 0) << site->error_message;
        EXPECT_TRUE(contains(site->last_diff, "quick brown fox"));
        if (code == 301) {
            EXPECT_EQ(site->url, targetUrl);
            EXPECT_EQ(result.redirectedURL, targetUrl);
        } else {
            EXPECT_EQ(site->url, from);
            EXPECT_EQ(result.redirectedURL, "");
        }
    }
}

TEST_F(SiteCheckTest, LinksAreCollectedUnlessARedirectLeftTheDomain)
{
    server.setSwitch("links", kPageV1);
    struct Row {
        const char* name;
        std::string url;
        bool collected;
    };
    const Row rows[] = {
        {"direct", server.switchUrl("links"), true},
        {"same-domain-redirect", server.url("/redirect?codes=302&to=/switch%3Fname%3Dlinks"), true},
        {"other-domain-redirect",
         server.url("/redirect?codes=302&to=" + std::string("http%3A//localhost%3A") + std::to_string(server.httpPort())
                    + "/switch%3Fname%3Dlinks"),
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TrackedSite* site = addSite(row.url);
        site->follow_links = 4;
        site->follow_links_max_depth = 2;
        CheckResult result = runCheck(site);
        EXPECT_EQ(site->error_status, 0) << site->error_message;
        EXPECT_EQ(result.hasLinks, row.collected);
        if (row.collected) {
            ASSERT_EQ(result.links.size(), 1u);
            EXPECT_TRUE(contains(result.links[0], "other.html"));
        }
    }
}

TEST_F(SiteCheckTest, UnchangedBodyEndsEarlyOnlyWhenTheDifferencePageIsThere)
{
    server.setSwitch("same", kPageV1);
    TrackedSite* site = addSite(server.switchUrl("same"));
    runCheck(site);
    ASSERT_FALSE(site->last_diff.empty());
    const std::string hash = site->last_downloaded_hash;
    ASSERT_EQ(hash.size(), 40u);

    server.clearRecords();
    CheckResult early = runCheck(site);
    EXPECT_EQ(early.statuses, (std::vector<std::string>{"Downloading", site->url}));
    EXPECT_FALSE(early.updateLastDownloaded);
    EXPECT_EQ(site->num_checks, 2);
    EXPECT_EQ(server.records().size(), 1u);

    // With force_parse the page is parsed and compared although it did not change.
    CheckResult forced = runCheck(site, true);
    EXPECT_EQ(forced.statuses, (std::vector<std::string>{"Downloading", "Parsing", "Comparing", "Saving", site->url}));
    EXPECT_FALSE(site->unread);
    EXPECT_EQ(site->last_downloaded_hash, hash);

    // Without a stored difference page the check goes on.
    site->last_diff.clear();
    {
        DbLockGuard db(config, __FILE__, __LINE__);
        config.db->execDML(("UPDATE site_pages SET last_diff='' WHERE id=" + site->id + ";").c_str());
    }
    CheckResult full = runCheck(site);
    EXPECT_EQ(full.statuses, (std::vector<std::string>{"Downloading", "Parsing", "Comparing", "Saving", site->url}));
    EXPECT_FALSE(site->unread);
}

// The window keeps no page texts after a check: whether the difference page is there is asked of
// the data file, and an unchanged page then ends the check without its texts being read.
TEST_F(SiteCheckTest, UnchangedPageEndsEarlyWhenItsDifferencePageIsStored)
{
    struct Case {
        const char* name;
        bool textsInMemory;   // the site still holds the texts of its last check
        bool storedDiffEmpty; // the data file's difference page is empty
        bool forceParse;
        bool early;
    };
    const Case cases[] = {
        {"texts only in the data file", false, false, false, true},
        {"texts in memory", true, false, false, true},
        {"stored difference page empty", false, true, false, false},
        {"forced full check", false, false, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "early" + std::to_string(n++);
        server.setSwitch(name, kPageV1);
        TrackedSite* site = addSite(server.switchUrl(name));
        ASSERT_TRUE(runCheck(site).updateLastDownloaded);
        const std::string storedDiff = scalar("SELECT last_diff FROM site_pages WHERE id=" + site->id + ";");
        ASSERT_FALSE(storedDiff.empty());
        if (!c.textsInMemory)
            site->clearPageTexts();
        if (c.storedDiffEmpty) {
            DbLockGuard db(config, __FILE__, __LINE__);
            config.db->execDML(("UPDATE site_pages SET last_diff='' WHERE id=" + site->id + ";").c_str());
        }
        CheckResult second = runCheck(site, c.forceParse);
        EXPECT_EQ(site->num_checks, 2);
        EXPECT_FALSE(site->unread);
        if (c.early) {
            EXPECT_EQ(second.statuses, (std::vector<std::string>{"Downloading", site->url}));
            EXPECT_FALSE(second.updateLastDownloaded);
            // Nothing was read into the copy that went back.
            EXPECT_EQ(site->last_diff.empty(), !c.textsInMemory);
            EXPECT_EQ(site->last_downloaded.empty(), !c.textsInMemory);
        } else {
            EXPECT_EQ(second.statuses,
                      (std::vector<std::string>{"Downloading", "Parsing", "Comparing", "Saving", site->url}));
            EXPECT_FALSE(site->last_diff.empty());
        }
    }
}

// The window keeps no page texts after a check, so a check that parses (here every one, forced
// past the unchanged-page shortcut) reads them from the data file and compares; it asks for a
// write only when a text differs from the stored one.
TEST_F(SiteCheckTest, TextsEqualToTheStoredOnesAreNotWrittenAgain)
{
    server.setSwitch("steady", kPageV1);
    TrackedSite* site = addSite(server.switchUrl("steady"));
    auto check = [&] {
        CheckResult result = runCheck(site, true);
        site->last_downloaded.clear();
        site->last_diff.clear();
        site->last_viewed.clear();
        site->previous_viewed.clear();
        return result;
    };
    CheckResult first = check(); // the first revision
    EXPECT_TRUE(first.updateLastDownloaded);
    EXPECT_EQ(first.pageTexts, PageTextFlags::LastDownloaded | PageTextFlags::LastDiff);
    CheckResult second = check(); // the revision the user has now seen is filled in, nothing else
    EXPECT_TRUE(second.updateLastDownloaded);
    EXPECT_EQ(second.pageTexts, PageTextFlags::LastViewed);
    const std::string viewed = scalar("SELECT last_viewed FROM site_pages WHERE id=" + site->id + ";");
    ASSERT_FALSE(viewed.empty());
    CheckResult steady = check();
    EXPECT_EQ(steady.statuses, (std::vector<std::string>{"Downloading", "Parsing", "Comparing", "Saving", site->url}));
    EXPECT_FALSE(steady.updateLastDownloaded);
    EXPECT_EQ(site->num_checks, 3);
    EXPECT_FALSE(site->unread);
    EXPECT_EQ(scalar("SELECT last_viewed FROM site_pages WHERE id=" + site->id + ";"), viewed);

    server.setSwitch("steady", kPageTwoWords);
    CheckResult changed = check(); // the read revision stays as stored
    EXPECT_TRUE(changed.updateLastDownloaded);
    EXPECT_EQ(changed.pageTexts,
              PageTextFlags::LastDownloaded | PageTextFlags::LastDiff | PageTextFlags::PreviousViewed);
    EXPECT_EQ(scalar("SELECT last_viewed FROM site_pages WHERE id=" + site->id + ";"), viewed);
    EXPECT_TRUE(site->unread);
    EXPECT_TRUE(contains(scalar("SELECT last_diff FROM site_pages WHERE id=" + site->id + ";"), "</HRWICK>"));
}

TEST_F(SiteCheckTest, CancelBeforeTheDownload)
{
    server.setSwitch("cancel", kPageV1);
    TrackedSite* site = addSite(server.switchUrl("cancel"));
    server.clearRecords();
    cancelAtStart = true;
    CheckResult result = runCheck(site);
    cancelAtStart = false;
    EXPECT_EQ(result.checkDone, 1);
    EXPECT_EQ(site->num_checks, 0);
    EXPECT_EQ(result.statuses, (std::vector<std::string>{site->url}));
    EXPECT_EQ(site->error_status, 0);
    EXPECT_TRUE(server.records().empty());
}

TEST_F(SiteCheckTest, RefusedConnectionWhileOfflineLeavesTheErrorStateAlone)
{
    const std::string url = "http://127.0.0.1:" + std::to_string(hwtest::closedPort()) + "/page";
    changePrefs([](Preferences& p) { p.enable_online_check = true; });
    struct Row {
        const char* name;
        bool online;
        int errorStatus;
    };
    for (const Row& row : {Row{"offline", false, 0}, Row{"online", true, 1}}) {
        SCOPED_TRACE(row.name);
        TrackedSite* site = addSite(url);
        online.setOnline(row.online);
        CheckResult result = runCheck(site);
        EXPECT_EQ(site->error_status, row.errorStatus);
        EXPECT_EQ(site->error_message.empty(), row.errorStatus == 0);
        EXPECT_EQ(result.statuses.back(), url);
        EXPECT_EQ(site->num_checks, 1);
    }
    online.setOnline(true);
}

TEST_F(SiteCheckTest, MarkReadAfterNotification)
{
    struct Row {
        const char* name;
        bool email;       // the site mails
        bool mailMarks;   // mark read after a mail
        int queueLimit;   // max_emails_in_queue
        bool save;        // the site saves to disk
        bool saveMarks;   // mark read after a saved file
        bool folderOk;    // the save folder can be made
        bool unread;
    };
    const Row rows[] = {
        {"no-notification", false, false, 50, false, false, true, true},
        {"mail-marks", true, true, 50, false, false, true, false},
        {"mail-no-mark", true, false, 50, false, false, true, true},
        {"mail-queue-full", true, true, 0, false, false, true, true},
        {"file-marks", false, false, 50, true, true, true, false},
        {"file-fails", false, false, 50, true, true, false, true},
        {"file-no-mark", false, false, 50, true, false, true, true},
        {"mail-full-file-marks", true, true, 0, true, true, true, false},
    };
    hwtest::writeFile(dir.file("blocker"), "a file where a folder should be");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        changePrefs([&](Preferences& p) {
            p.max_emails_in_queue = row.queueLimit;
            p.mark_site_as_read_after_email_sent = row.mailMarks;
            p.save_mark_site_as_read_after_save = row.saveMarks;
            p.save_folder = row.folderOk ? dir.file("saved") : dir.file("blocker") + "/sub";
            p.save_changes_filename = "%id%-%name%";
        });
        server.setSwitch(row.name, kPageV1);
        TrackedSite* site = addSite(server.switchUrl(row.name), row.name);
        site->notify_by_email = row.email;
        site->save_to_disk = row.save;
        runCheck(site);
        server.setSwitch(row.name, kPageV2);
        CheckResult result = runCheck(site);
        EXPECT_EQ(site->num_updates, 1);
        EXPECT_EQ(site->unread, row.unread);
        EXPECT_EQ(result.viewedAfterNotify, !row.unread);
        EXPECT_EQ(result.roundCount, row.unread ? 1 : 0);
        if (row.save && row.folderOk) {
            const std::string file = dir.file("saved") + "/" + site->id + "-" + row.name + ".html";
            EXPECT_TRUE(contains(hwtest::readFile(file), "</HRWICK>")) << file;
        }
        EXPECT_EQ(result.count(DOWNLOAD_THREAD_POPUP), row.save && !row.folderOk ? 1 : 0);
        // A site already unread stays unread and is not counted again.
        if (site->unread) {
            server.setSwitch(row.name, kPageTwoWords);
            CheckResult again = runCheck(site);
            EXPECT_TRUE(site->unread);
            EXPECT_EQ(again.roundCount, 0);
        }
    }
}

// The stored texts cannot be read (another connection holds the file): there is nothing to
// compare with, so the check fails with the reason and keeps the digest and the stored texts.
TEST_F(SiteCheckTest, FailedPageTextReadKeepsTheStoredTexts)
{
    server.setSwitch("locked", kPageV1);
    TrackedSite* site = addSite(server.switchUrl("locked"));
    runCheck(site);
    const std::string storedDiff = scalar("SELECT last_diff FROM site_pages WHERE id=" + site->id + ";");
    ASSERT_FALSE(storedDiff.empty());
    const std::string hash = site->last_downloaded_hash;
    {
        DbLockGuard db(config, __FILE__, __LINE__);
        config.db->setBusyTimeout(100);
    }
    server.setSwitch("locked", kPageV2);
    CppSQLite3DB second;
    second.open(config.dataFilePath.c_str());
    second.execDML("BEGIN EXCLUSIVE;");
    CheckResult result = runCheck(site, false, [&] { second.execDML("ROLLBACK;"); });
    EXPECT_FALSE(result.updateLastDownloaded);
    EXPECT_EQ(result.statuses.back(), site->url);
    EXPECT_EQ(site->error_status, 1);
    EXPECT_EQ(site->error_message, "Could not read the stored page to compare with: the data file was busy");
    EXPECT_FALSE(site->unread);
    EXPECT_EQ(site->last_downloaded_hash, hash);
    EXPECT_EQ(scalar("SELECT last_diff FROM site_pages WHERE id=" + site->id + ";"), storedDiff);

    // Readable again: the change is found against the stored texts.
    CheckResult later = runCheck(site);
    EXPECT_TRUE(later.updateLastDownloaded);
    EXPECT_TRUE(site->unread);
    EXPECT_EQ(site->error_status, 0);
}

TEST_F(SiteCheckTest, SiteWithoutPageTextRowGetsItsFirstRevision)
{
    server.setSwitch("norow", kPageV1);
    TrackedSite* site = addSite(server.switchUrl("norow"));
    {
        DbLockGuard db(config, __FILE__, __LINE__);
        config.db->execDML(("DELETE FROM site_pages WHERE id=" + site->id + ";").c_str());
    }
    CheckResult result = runCheck(site);
    EXPECT_TRUE(result.updateLastDownloaded);
    EXPECT_TRUE(contains(site->last_diff, "quick brown fox"));
    EXPECT_EQ(site->error_status, 0);
    EXPECT_FALSE(site->unread);
}

TEST_F(SiteCheckTest, QuotedCharsetIsNormalisedBeforeTheAnalysis)
{
    const std::string latin1 = "<html><head><title>Caf\xE9</title></head><body><p>Caf\xE9 cr\xE8me</p></body></html>\n";
    server.setSwitch("latin", latin1, 200, "text/html; charset=\" ISO-8859-1 \"");
    TrackedSite* site = addSite(server.switchUrl("latin"), "");
    runCheck(site);
    EXPECT_EQ(site->error_status, 0) << site->error_message;
    EXPECT_TRUE(contains(site->last_diff, "Caf\xC3\xA9 cr\xC3\xA8me"));
    EXPECT_EQ(site->name, "Caf\xC3\xA9"); // an empty name takes the title
}

// A page in two versions that differ in one sentence, written once for UTF-8 and, through the
// u"" prefix, for UTF-16.
#define CAFE_PAGE(sentence)                                                                                    \
    "<html><head><title>Caf\u00e9 \u2013 na\u00efve</title></head>\n<body>\n"                                     \
    "<p>The quick brown fox jumps over the lazy dog.</p>\n<p>" sentence "</p>\n</body></html>\n"
#define CAFE_OLD_SENTENCE "Caf\u00e9 au lait for everyone."
#define CAFE_NEW_SENTENCE "Na\u00efve tea \u2013 for nobody today."

// What the check of a page's version with the new sentence leaves: one round, one update, the
// site unread, the new sentence marked and downloaded, and the paragraph before it, which starts
// with `unchanged` in both versions, not marked. `storedDiff` is the diff in the data file.
void expectTheNewSentenceFound(const TrackedSite& site, const CheckResult& check, const std::string& storedDiff,
                               const std::string& unchanged)
{
    EXPECT_EQ(site.error_status, 0) << site.error_message;
    EXPECT_TRUE(site.unread) << "the changed sentence was not found";
    EXPECT_EQ(check.roundCount, 1);
    EXPECT_EQ(site.num_updates, 1);
    EXPECT_TRUE(contains(site.last_diff, "<HRWICK>" CAFE_NEW_SENTENCE "</HRWICK>")) << site.last_diff.str();
    EXPECT_FALSE(contains(site.last_diff, "<HRWICK>" + unchanged));
    EXPECT_TRUE(contains(site.last_downloaded, "<p>" CAFE_NEW_SENTENCE "</p>"));
    EXPECT_EQ(storedDiff, site.last_diff.str());
}

TEST_F(SiteCheckTest, Utf16PageIsCheckedAndItsChangeFound)
{
    const std::u16string before = u"" CAFE_PAGE(CAFE_OLD_SENTENCE);
    const std::u16string after = u"" CAFE_PAGE(CAFE_NEW_SENTENCE);
    struct Row {
        const char* name;
        bool bigEndian;
        bool withMark;
        const char* contentType;
    } rows[] = {
        {"utf16le-mark", false, true, "text/html"},
        {"utf16be-named", true, false, "text/html; charset=utf-16"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.setSwitch(row.name, hwtest::utf16Bytes(before, row.bigEndian, row.withMark), 200, row.contentType);
        TrackedSite* site = addSite(server.switchUrl(row.name), "");
        runCheck(site);
        EXPECT_EQ(site->error_status, 0) << site->error_message;
        EXPECT_EQ(site->name, "Caf\u00e9 \u2013 na\u00efve"); // the title, not "No name"
        EXPECT_TRUE(contains(site->last_downloaded, "<p>" CAFE_OLD_SENTENCE "</p>")) << site->last_downloaded.str();
        EXPECT_TRUE(contains(site->last_diff, CAFE_OLD_SENTENCE)) << site->last_diff.str();
        EXPECT_FALSE(site->unread);

        server.setSwitch(row.name, hwtest::utf16Bytes(after, row.bigEndian, row.withMark), 200, row.contentType);
        CheckResult second = runCheck(site);
        expectTheNewSentenceFound(*site, second, scalar("SELECT last_diff FROM site_pages WHERE id=" + site->id + ";"),
                                  "The quick");

        // Served again unchanged: the same digest, no change.
        runCheck(site);
        EXPECT_EQ(site->num_updates, 1);
        EXPECT_EQ(site->error_status, 0) << site->error_message;
    }
}

// A page that came as UTF-16 is UTF-8 when the check reads it, whatever encoding the site forces;
// a forced encoding still decides over the header's charset, as for any page.
TEST_F(SiteCheckTest, ForcedEncodingNeverDecodesAUtf16PageAgain)
{
    const std::u16string page16 = u"" CAFE_PAGE(CAFE_OLD_SENTENCE);
    const std::string page8 = CAFE_PAGE(CAFE_OLD_SENTENCE);
    struct Row {
        const char* name;
        std::string body;
        const char* contentType;
        const char* forced;
    } rows[] = {
        {"forced-latin-mark", hwtest::utf16Bytes(page16, false, true), "text/html", "windows-1252"},
        {"forced-utf8-mark", hwtest::utf16Bytes(page16, true, true), "text/html; charset=utf-16be", "utf-8"},
        {"forced-utf16le", hwtest::utf16Bytes(page16, false, false), "text/html", "UTF-16LE"},
        {"forced-utf16", hwtest::utf16Bytes(page16, true, false), "text/html; charset=iso-8859-1", "utf-16"},
        // The server names UTF-16 for a UTF-8 page: the forced encoding puts it right.
        {"forced-utf8-over-header", page8, "text/html; charset=utf-16", "utf-8"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.setSwitch(row.name, row.body, 200, row.contentType);
        TrackedSite* site = addSite(server.switchUrl(row.name), "");
        site->forced_encoding = row.forced;
        runCheck(site);
        EXPECT_EQ(site->error_status, 0) << site->error_message;
        EXPECT_EQ(site->name, "Caf\u00e9 \u2013 na\u00efve");
        EXPECT_TRUE(contains(site->last_downloaded, "<p>" CAFE_OLD_SENTENCE "</p>")) << site->last_downloaded.str();
        EXPECT_TRUE(contains(site->last_diff, CAFE_OLD_SENTENCE)) << site->last_diff.str();
    }
}

// One version of a page with a spot for a bad unit or byte, in the forms a server may send it in.
struct OddSpotPage {
    std::string utf8;
    std::u16string utf16;
    std::u32string utf32;
    std::u16string utf16Meta; // the page names UTF-16 in a meta element of its own
};
#define ODD_SPOT_PAGE(sentence)                                                                                 \
    OddSpotPage{HW_ODD_SPOT_PAGE("", sentence), u"" HW_ODD_SPOT_PAGE("", sentence),                              \
                U"" HW_ODD_SPOT_PAGE("", sentence), u"" HW_ODD_SPOT_PAGE(HW_UTF16_META, sentence)}

// A page in an encoding named wrongly, named only by its markup, or with one bad unit or byte
// before its changing sentence: the check stores the whole page as text, names the site after its
// title and finds the change after the bad spot.
TEST_F(SiteCheckTest, OddlyEncodedPageIsStoredWholeAndItsChangeFound)
{
    const OddSpotPage before = ODD_SPOT_PAGE(CAFE_OLD_SENTENCE);
    const OddSpotPage after = ODD_SPOT_PAGE(CAFE_NEW_SENTENCE);
    using hwtest::utf16Bytes;
    using hwtest::withUnit;
    struct Row {
        const char* name;
        const char* contentType;
        std::string (*bytes)(const OddSpotPage&);
    } rows[] = {
        {"lone-surrogate-le", "text/html",
         [](const OddSpotPage& p) { return utf16Bytes(withUnit(p.utf16, 0xD800), false, true); }},
        {"lone-surrogate-be", "text/html; charset=utf-16be",
         [](const OddSpotPage& p) { return utf16Bytes(withUnit(p.utf16, 0xDC00), true, false); }},
        {"utf16-label-over-utf8", "text/html; charset=utf-16", [](const OddSpotPage& p) { return p.utf8; }},
        {"meta-only-le", "text/html", [](const OddSpotPage& p) { return utf16Bytes(p.utf16Meta, false, false); }},
        {"meta-only-be", "text/html", [](const OddSpotPage& p) { return utf16Bytes(p.utf16Meta, true, false); }},
        {"utf32le-mark", "text/html", [](const OddSpotPage& p) { return hwtest::utf32Bytes(p.utf32, false, true); }},
        {"utf32be-mark", "text/html", [](const OddSpotPage& p) { return hwtest::utf32Bytes(p.utf32, true, true); }},
        {"utf8-nul", "text/html; charset=utf-8", [](const OddSpotPage& p) { return hwtest::withNul(p.utf8); }},
        // Labels and marks that lie about UTF-16 and UTF-32.
        {"utf16-label-stray-nul", "text/html; charset=utf-16", [](const OddSpotPage& p) { return hwtest::withNul(p.utf8); }},
        {"utf16le-beginning-with-u0000", "text/html",
         [](const OddSpotPage& p) { return std::string("\xFF\xFE\0\0", 4) + utf16Bytes(p.utf16, false, false); }},
        {"utf32be-label-no-mark", "text/html; charset=utf-32",
         [](const OddSpotPage& p) { return hwtest::utf32Bytes(p.utf32, true, false); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.setSwitch(row.name, row.bytes(before), 200, row.contentType);
        TrackedSite* site = addSite(server.switchUrl(row.name), "");
        runCheck(site);
        EXPECT_EQ(site->error_status, 0) << site->error_message;
        EXPECT_EQ(site->name, "Caf\u00e9 \u2013 na\u00efve"); // the title, not "No name"
        EXPECT_TRUE(contains(site->last_downloaded, "<p>The odd spot: \uFFFD.</p>\r\n<p>" CAFE_OLD_SENTENCE "</p>"))
            << site->last_downloaded.str();
        EXPECT_TRUE(contains(site->last_downloaded, "six \U0001F600.</p>\r\n</body></html>\r\n"))
            << site->last_downloaded.str();
        EXPECT_TRUE(contains(site->last_diff, CAFE_OLD_SENTENCE)) << site->last_diff.str();
        EXPECT_FALSE(site->unread);

        server.setSwitch(row.name, row.bytes(after), 200, row.contentType);
        CheckResult second = runCheck(site);
        expectTheNewSentenceFound(*site, second, scalar("SELECT last_diff FROM site_pages WHERE id=" + site->id + ";"),
                                  "The odd spot");
    }
}

// The text as stored: each zero byte one U+FFFD, every line ended with CR LF, the last one too.
std::string storedFormOf(const std::string& bytes)
{
    std::string text;
    for (char c : bytes) {
        if (c == '\0')
            text += "\uFFFD";
        else
            text += c;
    }
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    return hwtest::withCrLf(text);
}

// A page of a text type with zero bytes (a device's status page padded with them, a JSON value or
// a script holding one) is checked as text: stored whole, named, and its change after the zero
// bytes found.
TEST_F(SiteCheckTest, TextWithZeroBytesIsStoredWholeAndItsChangeFound)
{
    struct Row {
        const char* name;
        const char* contentType;
        std::string (*bytes)(const std::string& sentence);
    } rows[] = {
        {"padded-status", "text/plain",
         [](const std::string& s) { return "Unit 4 status\nState: " + s + "\n" + std::string(16, '\0'); }},
        {"zeros-before-the-change", "text/plain; charset=utf-8",
         [](const std::string& s) { return "Unit 4 status\n" + std::string(12, '\0') + "\nState: " + s + "\n"; }},
        {"json", "application/json",
         [](const std::string& s) { return "{\"unit\": \"a" + std::string(1, '\0') + "b\",\n\"state\": \"" + s + "\"}\n"; }},
        {"json-suffix", "application/vnd.api+json",
         [](const std::string& s) { return "{\"unit\": \"a" + std::string(1, '\0') + "b\",\n\"state\": \"" + s + "\"}\n"; }},
        {"javascript", "application/javascript",
         [](const std::string& s) { return "var unit = 'a" + std::string(1, '\0') + "b';\nvar state = '" + s + "';\n"; }},
        {"fields-padded", "text/plain",
         [](const std::string& s) {
             return "Unit 4" + std::string(10, '\0') + "status\n" + std::string(6, '\0') + "State: " + s
                 + std::string(8, '\0') + "\nPump 1" + std::string(10, '\0') + "running" + std::string(9, '\0');
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.setSwitch(row.name, row.bytes(CAFE_OLD_SENTENCE), 200, row.contentType);
        TrackedSite* site = addSite(server.switchUrl(row.name), "");
        runCheck(site);
        EXPECT_EQ(site->error_status, 0) << site->error_message;
        EXPECT_EQ(site->last_downloaded.str(), storedFormOf(row.bytes(CAFE_OLD_SENTENCE)));
        EXPECT_TRUE(contains(site->last_diff, CAFE_OLD_SENTENCE)) << site->last_diff.str();
        EXPECT_FALSE(site->unread);

        server.setSwitch(row.name, row.bytes(CAFE_NEW_SENTENCE), 200, row.contentType);
        CheckResult second = runCheck(site);
        EXPECT_EQ(site->error_status, 0) << site->error_message;
        EXPECT_TRUE(site->unread) << "the changed sentence was not found";
        EXPECT_EQ(second.roundCount, 1);
        EXPECT_EQ(site->num_updates, 1);
        EXPECT_EQ(site->last_downloaded.str(), storedFormOf(row.bytes(CAFE_NEW_SENTENCE)));
        // Only the changed line is marked.
        const std::string diff = site->last_diff.str();
        const size_t mark = diff.find("<HRWICK>");
        EXPECT_EQ(mark, diff.rfind("<HRWICK>")) << diff;
        ASSERT_NE(mark, std::string::npos) << diff;
        EXPECT_NE(diff.substr(mark, diff.find("</HRWICK>") - mark).find(CAFE_NEW_SENTENCE), std::string::npos) << diff;
        EXPECT_EQ(scalar("SELECT last_diff FROM site_pages WHERE id=" + site->id + ";"), site->last_diff.str());

        // Served again unchanged: no change.
        runCheck(site);
        EXPECT_EQ(site->num_updates, 1);
        EXPECT_EQ(site->error_status, 0) << site->error_message;
    }
}

// Bodies that are no text stay what they were: a watched file ends at its first zero byte, and
// a binary sent under a text type, whose odd characters are not zero bytes only, is no page.
TEST_F(SiteCheckTest, FilesAndBinariesAreNotReadAsText)
{
    const std::string png = std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 29);
    std::string binary;
    for (int i = 0; i < 24; ++i)
        binary += std::string("\xFF\0\x9C", 3);
    struct Row {
        const char* name;
        const char* contentType;
        std::string bytes;
        const char* stored; // the text kept, or none for "Error parsing page"
    } rows[] = {
        {"png", "image/png", png, "\u2030PNG\r\n\x1A\r\n"},
        {"octet-stream", "application/octet-stream", "head\r\n" + binary, "head\r\n\xC3\xBF\r\n"},
        {"binary-as-text", "text/plain; charset=utf-8", binary, nullptr},
        {"binary-as-json", "application/json; charset=utf-8", binary, nullptr},
        // Small binaries whose bytes other than the zero bytes are nearly all characters in
        // Windows-1252: zero bytes beside control bytes, or scattered among the bytes.
        {"one-pixel-png-as-text", "text/plain", hwtest::onePixelPng(), nullptr},
        {"one-pixel-png-without-a-type", "", hwtest::onePixelPng(), nullptr},
        {"one-pixel-gif-as-latin-1", "text/html; charset=iso-8859-1", hwtest::onePixelGif(), nullptr},
        {"scattered-zeros-as-text", "text/plain", hwtest::scatteredZeros(), nullptr},
        {"small-png-as-text", "text/plain", hwtest::smallPng(), nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.setSwitch(row.name, row.bytes, 200, row.contentType);
        TrackedSite* site = addSite(server.switchUrl(row.name), "");
        runCheck(site);
        if (row.stored) {
            EXPECT_EQ(site->error_status, 0) << site->error_message;
            EXPECT_EQ(site->last_downloaded.str(), row.stored);
        } else {
            EXPECT_EQ(site->error_status, 1);
            EXPECT_EQ(site->error_message, "Error parsing page");
            EXPECT_TRUE(site->last_downloaded.empty());
        }
    }
}

// Text in UTF-16 with few zero bytes (Chinese or Japanese: one per markup or line-break character,
// or one on the other side of an ideographic space), with every byte below 0x80 (Russian) or with
// bytes that read as ASCII with tabs beside them (a short text in Devanagari) is read as its label
// says; a plain text of ASCII characters in UTF-16, without a mark or a label, is read as UTF-16 by
// its zero bytes. Each is stored as UTF-8 and its change found.
TEST_F(SiteCheckTest, Utf16TextIsReadAsUtf16WhateverItsZeroBytes)
{
    struct Row {
        const char* name;
        const char* contentType;
        bool bigEndian;
        std::u16string before, after;       // the page
        std::string oldSentence, newSentence; // its changing text in UTF-8
    } rows[] = {
        {"japanese-utf16le", "text/html; charset=utf-16le", false, u"<p>" HW_JAPANESE_SENTENCE "</p>\r\n",
         u"<p>" HW_JAPANESE_OTHER_SENTENCE "</p>\r\n", HW_JAPANESE_SENTENCE, HW_JAPANESE_OTHER_SENTENCE},
        {"ideographic-spaces-utf16le", "text/plain; charset=utf-16le", false,
         u"\u3000" HW_JAPANESE_PARAGRAPH "\r\n\u3000" HW_JAPANESE_SENTENCE "\r\n",
         u"\u3000" HW_JAPANESE_PARAGRAPH "\r\n\u3000" HW_JAPANESE_OTHER_SENTENCE "\r\n", HW_JAPANESE_SENTENCE,
         HW_JAPANESE_OTHER_SENTENCE},
        {"chinese-line-utf16be", "text/plain; charset=utf-16be", true, u"" HW_CHINESE_LINE "\n",
         u"" HW_CHINESE_OTHER_LINE "\n", HW_CHINESE_LINE, HW_CHINESE_OTHER_LINE},
        {"chinese-line-utf16", "text/plain; charset=utf-16", true, u"" HW_CHINESE_LINE "\n",
         u"" HW_CHINESE_OTHER_LINE "\n", HW_CHINESE_LINE, HW_CHINESE_OTHER_LINE},
        {"russian-utf16le", "text/html; charset=utf-16le", false, u"<p>" HW_RUSSIAN_PARAGRAPH "</p>\r\n",
         u"<p>" HW_RUSSIAN_OTHER_PARAGRAPH "</p>\r\n", HW_RUSSIAN_PARAGRAPH, HW_RUSSIAN_OTHER_PARAGRAPH},
        // Devanagari whose bytes read as ASCII with tabs beside them.
        {"devanagari-utf16le", "text/plain; charset=utf-16le", false, u"" HW_DEVANAGARI_GREETING "\r\n",
         u"" HW_DEVANAGARI_NAME "\r\n", HW_DEVANAGARI_GREETING, HW_DEVANAGARI_NAME},
        {"devanagari-paragraph-utf16be", "text/html; charset=utf-16be", true, u"<p>" HW_DEVANAGARI_GREETING "</p>",
         u"<p>" HW_DEVANAGARI_NAME "</p>", HW_DEVANAGARI_GREETING, HW_DEVANAGARI_NAME},
        {"devanagari-utf16", "text/plain; charset=utf-16", false, u"" HW_DEVANAGARI_NAME "\r\n",
         u"" HW_DEVANAGARI_GREETING "\r\n", HW_DEVANAGARI_NAME, HW_DEVANAGARI_GREETING},
        {"ascii-plain-text-utf16le-unnamed", "text/plain", false, u"Unit 4 status\r\nState: all pumps running\r\n",
         u"Unit 4 status\r\nState: pump 2 stopped\r\n", "State: all pumps running", "State: pump 2 stopped"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.setSwitch(row.name, hwtest::utf16Bytes(row.before, row.bigEndian, false), 200, row.contentType);
        TrackedSite* site = addSite(server.switchUrl(row.name), "");
        runCheck(site);
        EXPECT_EQ(site->error_status, 0) << site->error_message;
        EXPECT_TRUE(contains(site->last_downloaded, row.oldSentence)) << site->last_downloaded.str();
        EXPECT_FALSE(contains(site->last_downloaded, "\uFFFD")) << site->last_downloaded.str();
        EXPECT_TRUE(contains(site->last_diff, row.oldSentence)) << site->last_diff.str();

        server.setSwitch(row.name, hwtest::utf16Bytes(row.after, row.bigEndian, false), 200, row.contentType);
        CheckResult second = runCheck(site);
        EXPECT_EQ(site->error_status, 0) << site->error_message;
        EXPECT_TRUE(site->unread) << "the changed text was not found";
        EXPECT_EQ(second.roundCount, 1);
        EXPECT_EQ(site->num_updates, 1);
        EXPECT_TRUE(contains(site->last_downloaded, row.newSentence)) << site->last_downloaded.str();
        EXPECT_TRUE(contains(site->last_diff, "<HRWICK>")) << site->last_diff.str();
        EXPECT_TRUE(contains(site->last_diff, row.newSentence)) << site->last_diff.str();
    }
}

// Pages in charsets of one or two bytes a character: a charset label the converter does not know
// counts as none (the page's meta decides), and a zero byte under a known one is one U+FFFD with
// the characters around it decoded in that charset.
TEST_F(SiteCheckTest, PageInALegacyCharsetIsReadInItsOwn)
{
    struct Row {
        const char* name;
        const char* contentType;
        std::string meta, title, odd, oldSentence, newSentence;       // in the page's charset
        std::string title8, odd8, oldSentence8, newSentence8;         // the same in UTF-8
    } rows[] = {
        {"koi8-r-under-an-unknown-label", "text/html; charset=x-no-such-charset", "<meta charset=\"koi8-r\">",
         "\xEE\xCF\xD7\xCF\xD3\xD4\xC9", "\xF0\xD2\xC9\xD7\xC5\xD4 \xCD\xC9\xD2",
         "\xF0\xCF\xC7\xCF\xC4\xC1: \xD4\xC5\xD0\xCC\xCF", "\xF0\xCF\xC7\xCF\xC4\xC1: \xC8\xCF\xCC\xCF\xC4\xCE\xCF",
         "\u041d\u043e\u0432\u043e\u0441\u0442\u0438", "\u041f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440",
         "\u041f\u043e\u0433\u043e\u0434\u0430: \u0442\u0435\u043f\u043b\u043e",
         "\u041f\u043e\u0433\u043e\u0434\u0430: \u0445\u043e\u043b\u043e\u0434\u043d\u043e"},
        {"windows-1251-with-a-zero-byte", "text/html; charset=windows-1251", "",
         "\xCD\xEE\xE2\xEE\xF1\xF2\xE8", std::string("\xCF\xF0\xE8\xE2\xE5\xF2\0\xEC\xE8\xF0", 10),
         "\xCF\xEE\xE3\xEE\xE4\xE0: \xF2\xE5\xEF\xEB\xEE", "\xCF\xEE\xE3\xEE\xE4\xE0: \xF5\xEE\xEB\xEE\xE4\xED\xEE",
         "\u041d\u043e\u0432\u043e\u0441\u0442\u0438", "\u041f\u0440\u0438\u0432\u0435\u0442\uFFFD\u043c\u0438\u0440",
         "\u041f\u043e\u0433\u043e\u0434\u0430: \u0442\u0435\u043f\u043b\u043e",
         "\u041f\u043e\u0433\u043e\u0434\u0430: \u0445\u043e\u043b\u043e\u0434\u043d\u043e"},
        {"shift-jis-with-a-zero-byte", "text/html; charset=Shift_JIS", "", "\x93\xFA\x96\x7B\x8C\xEA",
         std::string("\x93\xFA\x96\x7B\x8C\xEA\0\x83\x65\x83\x4C\x83\x58\x83\x67", 15),
         "\x93\x56\x8B\x43\x81\x46\x90\xB0\x82\xEA", "\x93\x56\x8B\x43\x81\x46\x89\x4A", "\u65e5\u672c\u8a9e",
         "\u65e5\u672c\u8a9e\uFFFD\u30c6\u30ad\u30b9\u30c8", "\u5929\u6c17\uff1a\u6674\u308c", "\u5929\u6c17\uff1a\u96e8"},
    };
    auto page = [](const Row& row, const std::string& sentence) {
        return "<html><head>" + row.meta + "<title>" + row.title + "</title></head>\n<body>\n<p>" + row.odd
            + "</p>\n<p>" + sentence + "</p>\n</body></html>\n";
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.setSwitch(row.name, page(row, row.oldSentence), 200, row.contentType);
        TrackedSite* site = addSite(server.switchUrl(row.name), "");
        runCheck(site);
        EXPECT_EQ(site->error_status, 0) << site->error_message;
        EXPECT_EQ(site->name, row.title8);
        EXPECT_TRUE(contains(site->last_downloaded, "<p>" + row.odd8 + "</p>\r\n<p>" + row.oldSentence8 + "</p>"))
            << site->last_downloaded.str();
        EXPECT_FALSE(site->unread);

        server.setSwitch(row.name, page(row, row.newSentence), 200, row.contentType);
        runCheck(site);
        EXPECT_EQ(site->error_status, 0) << site->error_message;
        EXPECT_TRUE(site->unread) << "the changed sentence was not found";
        EXPECT_TRUE(contains(site->last_diff, "<HRWICK>" + row.newSentence8 + "</HRWICK>")) << site->last_diff.str();
        EXPECT_FALSE(contains(site->last_diff, "<HRWICK>" + row.odd8)) << site->last_diff.str();
    }
}

TEST_F(SiteCheckTest, ServicePageSendsItsNumbersAndTakesTheAnswer)
{
    setHomeSitePrefixForTesting("http://127.0.0.1:" + std::to_string(server.httpPort()));
    server.setSwitch("svc", "<html><body><lintwellid id=\"4711\"></lintwellid><lintwellsched id=\"2\"></lintwellsched>"
                            "<p>Service text</p></body></html>\n");
    struct Row {
        const char* name;
        int extra3;
        const char* query; // expected in the request target
        bool saves;
    };
    for (const Row& row : {Row{"new-installation", 0, "/switch?name=svc&i=0&n=3&v=320", true},
                           Row{"known-installation", 77, "/switch?name=svc&i=77&n=3&v=320", false}}) {
        SCOPED_TRACE(row.name);
        changePrefs([&](Preferences& p) { p.extra3 = row.extra3; });
        makeQueue(); // fresh workers, so each row draws from a freshly seeded generator
        TrackedSite* site = addSite(server.switchUrl("svc"));
        server.clearRecords();
        CheckResult result = runCheck(site);
        ASSERT_EQ(site->error_status, 0) << site->error_message;
        const auto records = server.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].target, row.query);
        EXPECT_EQ(result.savePreferences, row.saves);
        EXPECT_EQ(result.installationId, row.saves ? 4711 : 0);
        std::mt19937 expected(1234); // slot 0's seed
        const int hours = static_cast<int>(expected() % 24);
        const int minutes = static_cast<int>(expected() % 60);
        const int day = static_cast<int>(expected() % 7);
        EXPECT_EQ(site->schedule_type, 3);
        EXPECT_EQ(site->default_schedule_id, 0);
        EXPECT_EQ(site->schedule_hours, hours);
        EXPECT_EQ(site->schedule_minutes, minutes);
        EXPECT_EQ(site->schedule_day_of_week, day);
        EXPECT_EQ(site->url, server.switchUrl("svc")); // the parameters stay out of the site's address
    }
}

TEST_F(SiteCheckTest, WithoutAHomeSiteNoPageIsAServicePage)
{
    setHomeSitePrefixForTesting("");
    server.setSwitch("plain", "<html><body><lintwellid id=\"4711\"></lintwellid><lintwellsched id=\"2\"></lintwellsched>"
                              "<p>Text</p></body></html>\n");
    TrackedSite* site = addSite(server.switchUrl("plain"));
    const int typeBefore = site->schedule_type;
    server.clearRecords();
    CheckResult result = runCheck(site);
    ASSERT_EQ(server.records().size(), 1u);
    EXPECT_EQ(server.records()[0].target, "/switch?name=plain");
    EXPECT_FALSE(result.savePreferences);
    EXPECT_EQ(site->schedule_type, typeBefore);
}

} // namespace

namespace {

TEST_F(SiteCheckTest, ShutDownDuringTheDownloadEndsTheCheckAsCancelled)
{
    changePrefs([&](Preferences& p) {
        p.save_folder = dir.file("errors");
        p.save_errors_filename = "err-%id%";
    });
    TrackedSite* site = addSite(server.url("/slow?delay=30"));
    site->error_alert = true;
    site->save_to_disk = true;
    site->notify_by_email = true;
    server.clearRecords();
    target.takeStatuses();
    queue->addSite(site, 0, false);
    timer.tick();
    ASSERT_TRUE(eventually([&] { return !server.records().empty(); }));
    queue->stop();
    const std::vector<std::string> statuses = target.takeStatuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), site->url);
    // No error state was notified: no error file, no mail, no alert.
    EXPECT_FALSE(std::filesystem::exists(dir.file("errors")));
    EXPECT_EQ(scalar("SELECT count(*) FROM email_queue;"), "0");
    for (const auto& m : target.inner.takeAll())
        EXPECT_NE(m.message, DOWNLOAD_THREAD_POPUP);
}

// A change filtered out by a setting of the site, which the user then relaxes in the site editor:
// the next check of the page, unchanged since, applies the new setting and reports the change.
TEST_F(SiteCheckTest, ASettingEditedAfterAFilteredChangeAppliesToTheUnchangedPage)
{
    struct Case {
        const char* name;
        std::function<void(TrackedSite&)> filter; // keeps the two added words from counting
        std::function<void(TrackedSite&)> relax;  // the user's edit in the dialog
    };
    const Case cases[] = {
        {"fewer than 3 words per change ignored, then 1",
         [](TrackedSite& s) { s.ignore_individual_changes_wordcount = 3; },
         [](TrackedSite& s) { s.ignore_individual_changes_wordcount = 1; }},
        {"whole change under 3 words ignored, then 1", [](TrackedSite& s) { s.ignore_entire_changes_wordcount = 3; },
         [](TrackedSite& s) { s.ignore_entire_changes_wordcount = 1; }},
        {"must-not-match line removed", [](TrackedSite& s) { s.must_not_match = {{"more", "ignore more"}}; },
         [](TrackedSite& s) { s.must_not_match.clear(); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "relaxed" + std::to_string(n++);
        server.setSwitch(name, kPageV1);
        TrackedSite* site = addSite(server.switchUrl(name));
        c.filter(*site);
        runCheck(site);
        site->clearPageTexts(); // as the window leaves the site after every check
        server.setSwitch(name, kPageTwoWords);
        CheckResult filtered = runCheck(site);
        site->clearPageTexts();
        ASSERT_EQ(filtered.statuses,
                  (std::vector<std::string>{"Downloading", "Parsing", "Comparing", "Saving", site->url}));
        ASSERT_FALSE(site->unread);
        ASSERT_EQ(site->num_updates, 0);

        EditingEditor editor(c.relax);
        ASSERT_TRUE(editSiteWithEditor(config, editor, {}, site));
        EXPECT_EQ(site->last_downloaded_hash, "");
        EXPECT_EQ(scalar("SELECT last_downloaded_hash FROM site WHERE id=" + site->id + ";"), "");

        CheckResult relaxed = runCheck(site);
        EXPECT_EQ(relaxed.statuses,
                  (std::vector<std::string>{"Downloading", "Parsing", "Comparing", "Saving", site->url}));
        EXPECT_TRUE(site->unread);
        EXPECT_EQ(site->num_updates, 1);
        EXPECT_EQ(relaxed.roundCount, 1);
        EXPECT_TRUE(contains(scalar("SELECT last_diff FROM site_pages WHERE id=" + site->id + ";"), "Two more"));
        EXPECT_EQ(site->last_downloaded_hash.size(), 40u);
    }
}

// An edit that leaves the analysis alone (here the notes) keeps the shortcut for the unchanged page.
TEST_F(SiteCheckTest, AnEditOutsideTheAnalysisKeepsTheUnchangedPageShortcut)
{
    server.setSwitch("notes", kPageV1);
    TrackedSite* site = addSite(server.switchUrl("notes"));
    runCheck(site);
    site->clearPageTexts();
    const std::string hash = site->last_downloaded_hash;
    EditingEditor editor([](TrackedSite& s) { s.notes = "read it on Mondays"; });
    ASSERT_TRUE(editSiteWithEditor(config, editor, {}, site));
    EXPECT_EQ(site->last_downloaded_hash, hash);
    CheckResult early = runCheck(site);
    EXPECT_EQ(early.statuses, (std::vector<std::string>{"Downloading", site->url}));
}

// The script keywords of the settings, changed in the Setup dialog, apply to an unchanged page at
// its next check: the stored difference page keeps a script the keywords no longer remove.
TEST_F(SiteCheckTest, ChangedScriptKeywordsApplyToTheUnchangedPage)
{
    const std::string page = "<html><head><title>Scripts</title><script src=\"/tracker.js\"></script></head>\n"
                             "<body><p>The quick brown fox jumps over the lazy dog.</p></body></html>\n";
    changePrefs([](Preferences& p) { p.ignore_javascript_keywords = "tracker\r\n"; });
    server.setSwitch("scripts", page);
    TrackedSite* site = addSite(server.switchUrl("scripts"));
    site->remove_javascript_by_keyword = true;
    runCheck(site);
    site->clearPageTexts();
    const std::string storedDiff = "SELECT last_diff FROM site_pages WHERE id=" + site->id + ";";
    ASSERT_FALSE(contains(scalar(storedDiff), "tracker.js"));
    ASSERT_EQ(runCheck(site).statuses, (std::vector<std::string>{"Downloading", site->url}));

    const Preferences before = config.Pref;
    changePrefs([](Preferences& p) { p.ignore_javascript_keywords = "analytics\r\n"; });
    {
        DbLockGuard db(config, __FILE__, __LINE__);
        EXPECT_TRUE(prefsdialog::clearDigestsForChangedAnalysis(config, before));
    }
    CheckResult full = runCheck(site);
    EXPECT_EQ(full.statuses, (std::vector<std::string>{"Downloading", "Parsing", "Comparing", "Saving", site->url}));
    EXPECT_TRUE(contains(scalar(storedDiff), "tracker.js"));
    EXPECT_FALSE(site->unread);
}

// When the data file cannot say whether a difference page is stored (here it is locked by
// another connection), an unchanged page is not taken as analysed: the check goes on past the
// digest test, and as the texts cannot be read either, it fails without writing any.
TEST_F(SiteCheckTest, AFailedReadOfTheStoredDifferencePageTakesTheFullWay)
{
    server.setSwitch("unsure", kPageV1);
    TrackedSite* site = addSite(server.switchUrl("unsure"));
    runCheck(site);
    site->clearPageTexts();
    const std::string hash = site->last_downloaded_hash;
    const std::string storedDiff = scalar("SELECT last_diff FROM site_pages WHERE id=" + site->id + ";");
    ASSERT_FALSE(storedDiff.empty());
    {
        DbLockGuard db(config, __FILE__, __LINE__);
        config.db->setBusyTimeout(100);
    }
    CppSQLite3DB second;
    second.open(config.dataFilePath.c_str());
    second.execDML("BEGIN EXCLUSIVE;");
    CheckResult locked = runCheck(site, false, [&] { second.execDML("ROLLBACK;"); });
    EXPECT_EQ(locked.statuses, (std::vector<std::string>{"Downloading", "Parsing", site->url}));
    EXPECT_FALSE(locked.updateLastDownloaded);
    EXPECT_EQ(site->error_status, 1);
    EXPECT_EQ(site->error_message, "Could not read the stored page to compare with: the data file was busy");
    EXPECT_EQ(site->last_downloaded_hash, hash);
    EXPECT_EQ(scalar("SELECT last_diff FROM site_pages WHERE id=" + site->id + ";"), storedDiff);

    // Readable again: the shortcut is back, and the error gone.
    CheckResult early = runCheck(site);
    EXPECT_EQ(early.statuses, (std::vector<std::string>{"Downloading", site->url}));
    EXPECT_EQ(site->error_status, 0);
}

} // namespace
