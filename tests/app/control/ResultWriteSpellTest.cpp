// What the user is told while the data file keeps refusing check results, through the real
// take-in with the store's writer thread: one box for a spell of failures, however many rounds
// it lasts, the status-bar notice while results are kept, "Check results saved" once they are
// written, and a box again for the next failure after that. The disk comes from the store tests'
// fault layer: an almost full one (a small transaction still fits, a big page's texts do not) or
// one with no room at all.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FaultVfs.h"
#include "StoreFixture.h"
#include "app/check/ThreadInfo.h"
#include "app/control/CheckResults.h"
#include "app/messages/MainWindowLocks.h"
#include "app/store/TrackedSite.h"

namespace {

using sitestoretest::StoreTest;

const char* const kNotSaved = "Check results not saved (SQLITE_FULL[13]: database or disk is full); they are kept "
                              "until they can be written";

class ResultWriteSpellTest : public StoreTest {
protected:
    ResultWriteSpellTest()
    {
        faultvfs::install(faultvfs::Mode::Count);
        reconnect(); // the connection goes through the fault layer from now on
        config->setWriteFailureNotice([this](const std::string& text, bool) { notices.push_back(text); });
        CheckResultIntake::Hooks hooks;
        hooks.slotFreed = [](const std::string&, const TrackedSite*) {};
        hooks.commitSoon = [] {}; // the results of a round wait for its end
        hooks.writeEnded = [this] {
            std::lock_guard<std::mutex> lock(m_lock);
            ++m_writesEnded;
            m_signal.notify_all();
        };
        hooks.now = [this] {
            if (childMade)
                childMade(); // a child of a followed link is made, its insert comes next
            return now;
        };
        hooks.queueSite = [this](TrackedSite* site, bool, int64_t) { queuedUrls.push_back(site->url); };
        hooks.selectedGroupPath = [] { return std::string("G"); };
        hooks.appendSiteToList = [this](TrackedSite* site) { listedUrls.push_back(site->url); };
        intake = std::make_unique<CheckResultIntake>(*config, locks, hooks);
    }
    ~ResultWriteSpellTest() override
    {
        intake.reset();
        config->DB_Close();
        faultvfs::uninstall();
    }

    // A check of `site` ends: its page changed (texts and row) or not (the row alone).
    void finish(TrackedSite* site, int checks, const std::string& page)
    {
        handOut(site, checks);
        if (!page.empty()) {
            info.sitecopy->last_downloaded = page;
            info.sitecopy->last_downloaded_hash = "hash " + std::to_string(checks) + " " + std::to_string(page.size());
            info.updateLastDownloaded = true;
            info.pageTexts = PageTextFlags::LastDownloaded;
        }
        intake->checkDone(&info);
    }
    // A check of `site` that found `links` ends with its digest, and so does the round.
    void finishFindingLinks(TrackedSite* site, int checks, const std::vector<std::string>& links)
    {
        handOut(site, checks);
        info.sitecopy->last_downloaded_hash = "digest " + std::to_string(checks);
        info.newLinks = std::make_unique<std::vector<std::string>>(links);
        intake->checkDone(&info);
        endRound();
    }
    // The record of `site` as the queue hands it out, its copy counting check number `checks`.
    void handOut(TrackedSite* site, int checks)
    {
        info.init();
        info.sitecopy = std::make_unique<TrackedSite>(*site);
        info.handedOut = std::make_unique<const TrackedSite>(*site);
        info.sharedSite = site;
        info.sitecopy->num_checks = checks;
    }
    // The end of a round: the writer thread's ends are taken in as the window takes them in,
    // then what is left is committed.
    void endRound()
    {
        intake->commitResults();
        while (config->backgroundWriteRunning()) {
            std::unique_lock<std::mutex> lock(m_lock);
            ASSERT_TRUE(m_signal.wait_for(lock, std::chrono::seconds(60),
                                          [&] { return m_writesEnded > m_writesTaken; }));
            ++m_writesTaken;
            lock.unlock();
            intake->commitResults(); // may hand what was kept meanwhile to the writer again
        }
    }
    // A round: the big page, the medium one and the small one changed, the other two did not.
    void round(int n)
    {
        finish(small, n, "<p>small " + std::to_string(n) + "</p>");
        finish(same, n, "");
        finish(medium, n, std::string(kMediumBytes, char('a' + n)));
        finish(big, n, std::string(CheckResultIntake::kBackgroundTextBytes, char('a' + n)));
        finish(same2, n, "");
        endRound();
    }
    void expectStored(int n)
    {
        EXPECT_EQ(scalar("SELECT last_downloaded FROM site_pages WHERE id=" + small->id),
                  "<p>small " + std::to_string(n) + "</p>");
        for (TrackedSite* site : {big, medium})
            EXPECT_EQ(scalar("SELECT substr(last_downloaded,1,1) FROM site_pages WHERE id=" + site->id),
                      std::string(1, char('a' + n)));
        for (TrackedSite* site : {small, same, big, medium, same2})
            EXPECT_EQ(scalar("SELECT num_checks FROM site WHERE id=" + site->id), std::to_string(n)) << site->url;
    }
    size_t boxes() const { return sink.boxes().size(); }

    MainWindowLocks locks{*config};
    ThreadInfo info{0};
    std::unique_ptr<CheckResultIntake> intake;
    std::vector<std::string> notices;
    std::vector<std::string> queuedUrls;
    std::vector<std::string> listedUrls;
    std::function<void()> childMade;
    TrackedSite* small = addSite("http://127.0.0.1/small");
    TrackedSite* same = addSite("http://127.0.0.1/same");
    TrackedSite* big = addSite("http://127.0.0.1/big");
    TrackedSite* same2 = addSite("http://127.0.0.1/same2");
    TrackedSite* medium = addSite("http://127.0.0.1/medium");
    // Written on this thread, in the round's group; more than an almost full disk takes.
    static constexpr size_t kMediumBytes = 512 * 1024;

private:
    std::mutex m_lock;
    std::condition_variable m_signal;
    int m_writesEnded = 0; // by the writer thread
    int m_writesTaken = 0;
};

// Two rounds while the disk stays full show one box; the status bar says meanwhile that results
// are kept. The space comes back: the next round writes everything kept, and says so. The next
// failure after that is a new spell with a box of its own.
TEST_F(ResultWriteSpellTest, OneBoxForTwoRoundsOnAFullDiskAndAgainAfterTheResultsWereWritten)
{
    struct Case {
        const char* name;
        faultvfs::Mode mode;
        long at;
    };
    const Case cases[] = {
        // Room for the rows of unchanged pages and a small page, not for a big page's texts.
        {"almost full", faultvfs::Mode::SpaceLeft, 256 * 1024},
        {"full", faultvfs::Mode::FailWritesFrom, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        notices.clear();
        round(++n);
        expectStored(n);
        ASSERT_EQ(boxes(), 0u);

        faultvfs::setMode(c.mode, c.at);
        round(++n);
        round(++n);
        round(++n);
        EXPECT_EQ(boxes(), 1u) << sink.boxes().front().text << "\n=====\n" << sink.boxes().back().text;
        ASSERT_FALSE(notices.empty());
        EXPECT_EQ(notices.back(), kNotSaved);
        EXPECT_TRUE(config->hasUnsavedResults());

        faultvfs::setMode(faultvfs::Mode::Count);
        round(++n);
        expectStored(n);
        EXPECT_FALSE(config->hasUnsavedResults());
        EXPECT_EQ(notices.back(), "Check results saved");
        EXPECT_EQ(boxes(), 1u);

        faultvfs::setMode(c.mode, c.at);
        round(++n);
        EXPECT_EQ(boxes(), 2u);
        faultvfs::setMode(faultvfs::Mode::Count);
        round(++n);
        expectStored(n);
    }
}

// Followed links on a full disk: no site can be stored for them, so none is listed or queued,
// and the page keeps no digest. Once there is space again its next check stores them.
TEST_F(ResultWriteSpellTest, FollowedLinksOnAFullDiskAreNeitherListedNorQueuedAndComeBackLater)
{
    TrackedSite* parent = addSite("http://127.0.0.1/docs/index.html");
    parent->follow_links = 1;
    parent->follow_links_max_depth = 1;
    const std::vector<std::string> links{"http://127.0.0.1/docs/a.html", "http://127.0.0.1/docs/b.html"};
    const std::string sitesBefore = scalar("SELECT count(*) FROM site");

    faultvfs::setMode(faultvfs::Mode::FailWritesFrom, faultvfs::operations() + 1);
    finishFindingLinks(parent, 1, links);
    EXPECT_TRUE(queuedUrls.empty());
    EXPECT_TRUE(listedUrls.empty());
    EXPECT_TRUE(config->childSiteIds.empty());
    for (const std::string& link : links) {
        EXPECT_EQ(config->findSiteInList(link), nullptr) << link;
        EXPECT_EQ(config->urlToSiteId.count(link), 0u) << link;
    }
    EXPECT_FALSE(sink.boxes().empty());
    EXPECT_EQ(parent->last_downloaded_hash, "");

    faultvfs::setMode(faultvfs::Mode::Count);
    endRound(); // the results kept meanwhile are written
    EXPECT_EQ(scalar("SELECT count(*) FROM site"), sitesBefore);
    EXPECT_EQ(scalar("SELECT num_checks FROM site WHERE id=" + parent->id), "1");
    EXPECT_EQ(scalar("SELECT last_downloaded_hash FROM site WHERE id=" + parent->id), "");

    finishFindingLinks(parent, 2, links);
    EXPECT_EQ(queuedUrls, links);
    EXPECT_EQ(listedUrls, links);
    EXPECT_EQ(scalar("SELECT count(*) FROM site"), std::to_string(std::stoi(sitesBefore) + 2));
    EXPECT_EQ(config->childSiteIds.count(std::stoi(parent->id)), 2u);
    EXPECT_EQ(parent->last_downloaded_hash, "digest 2");
}

// The disk runs full at the insert of a followed link's site and has space again for the next
// one: once SQLite has ended the children's batch itself, the sites after it are not stored one
// by one outside it. The file holds no site that memory does not list, and the page's next check
// stores them all.
TEST_F(ResultWriteSpellTest, AfterAFullDiskEndedTheChildrensBatchNoLaterChildIsStoredOnItsOwn)
{
    TrackedSite* parent = addSite("http://127.0.0.1/docs/index.html");
    parent->follow_links = 1;
    parent->follow_links_max_depth = 1;
    const std::vector<std::string> links{"http://127.0.0.1/docs/a.html", "http://127.0.0.1/docs/b.html",
                                         "http://127.0.0.1/docs/c.html"};
    const std::string sitesBefore = scalar("SELECT count(*) FROM site");
    int made = 0;
    childMade = [&made] {
        if (++made == 1)
            faultvfs::setMode(faultvfs::Mode::FailWritesFrom, faultvfs::operations() + 1);
        else
            faultvfs::setMode(faultvfs::Mode::Count);
    };

    finishFindingLinks(parent, 1, links);
    EXPECT_TRUE(config->db->isAutocommit());
    EXPECT_EQ(scalar("SELECT count(*) FROM site"), sitesBefore);
    EXPECT_TRUE(queuedUrls.empty());
    EXPECT_TRUE(config->childSiteIds.empty());
    for (const std::string& link : links)
        EXPECT_EQ(config->findSiteInList(link), nullptr) << link;
    EXPECT_EQ(parent->last_downloaded_hash, "");

    childMade = nullptr;
    faultvfs::setMode(faultvfs::Mode::Count);
    finishFindingLinks(parent, 2, links);
    EXPECT_EQ(queuedUrls, links);
    EXPECT_EQ(scalar("SELECT count(*) FROM site"), std::to_string(std::stoi(sitesBefore) + 3));
    EXPECT_EQ(config->childSiteIds.count(std::stoi(parent->id)), 3u);
}

} // namespace
