#include <algorithm>
// The main window runs check rounds by itself: a selected site or all sites are queued, the
// worker's results are taken in and stored, and the round ends with the status text, the tray,
// the sound and the alert. The site commands reach the database and the site editor.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <sqlite3.h>

#include <QAction>
#include <QDataStream>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QComboBox>
#include <QSoundEffect>
#include <QUrl>
#include <QWebEngineView>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include "MainWindowTestSupport.h"
#include "app/check/DownloadQueue.h"
#include "app/check/SiteCheck.h"
#include "app/check/TCheckThread.h"
#include "app/check/ThreadInfo.h"
#include "app/messages/MainMessages.h"
#include "app/messages/MainWindowLocks.h"
#include "app/control/CheckScheduler.h"
#include "app/control/SiteEditorService.h"
#include "app/control/StatusTexts.h"
#include "app/forms/FormMainSrc.h"
#include "app/forms/GroupTreeView.h"
#include "app/forms/SiteGridView.h"
#include "app/forms/SiteListPanel.h"
#include "app/forms/WebBrowserPanel.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/TrackedSite.h"
#include "app/util/TextUtils.h"
#include "platform/ShellOpen.h"
#include "check/HttpTestServer.h"
#include "common/BrowserWait.h"

namespace {

class MainWindowChecksTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // The check: counts, makes the page unread and gives it a text. A site whose address ends
        // in "/mailed" comes back read, as a site is after the mail of its change was sent.
        m_checkBody = [this](TCheckThread& thread, ThreadInfo& info) {
            info.sitecopy->num_checks += 1;
            info.sitecopy->time_last_checked_local = info.sitecopy->scheduled_time ? info.sitecopy->scheduled_time : 1700000000;
            const std::string& url = info.sitecopy->url;
            info.sitecopy->unread = url.size() < 7 || url.compare(url.size() - 7, 7, "/mailed") != 0;
            info.sitecopy->last_downloaded = "<p>changed</p>";
            info.sitecopy->last_diff = "<p><HRWICK>changed</HRWICK></p>";
            info.updateLastDownloaded = true;
            // An index page whose first check finds two pages to follow; each followed page takes
            // its title as its name on its own first check.
            const std::string root = "/followed-root";
            if (url.size() >= root.size() && url.compare(url.size() - root.size(), root.size(), root) == 0 &&
                info.sitecopy->num_checks == 1)
                info.newLinks = std::make_unique<std::vector<std::string>>(
                    std::vector<std::string>{url + "/zulu", url + "/alpha"});
            if (url.find(root + "/") != std::string::npos)
                info.sitecopy->name = url.substr(url.rfind('/') + 1) + " page";
            if (auto moved = m_movedTo.find(url); moved != m_movedTo.end()) {
                info.sitecopy->url = moved->second;
                info.redirectedURL = moved->second;
            }
            thread.countUnread();
        };
        if (m_givenCheckBody) // a derived test's own check
            m_checkBody = m_givenCheckBody;
        program = start();
        spin();
        w = program->window();
        cfg = program->configuration();
        ASSERT_NE(w->downloadQueue, nullptr);
    }

    TrackedSite* addSite(const std::string& url, const std::string& group = "News")
    {
        return addStoredSite(*cfg, url, group);
    }

    // A site whose failed checks raise the error alert (and send no mail), stored so; null when
    // the data file did not take it.
    TrackedSite* addSiteWithErrorAlerts(const std::string& url)
    {
        TrackedSite* site = addSite(url);
        site->error_alert = true;
        site->notify_by_email = false;
        DbLockGuard db(*cfg, __FILE__, __LINE__);
        return cfg->DB_updateSite(site, false) ? site : nullptr;
    }

    // Lists every site in the real grid and selects the given ones, as a user would.
    void selectInGrid(const std::vector<TrackedSite*>& sites)
    {
        w->siteList()->refreshSiteList();
        auto* grid = w->siteList()->grid();
        grid->clearSelection();
        const QAbstractItemModel* model = grid->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (std::find(sites.begin(), sites.end(), grid->siteOf(index)) != sites.end())
                grid->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        spin();
        ASSERT_EQ(grid->selectedSites().size(), sites.size());
    }

    QString panel0() const { return w->findChild<QLabel*>("StatusPanel0")->text(); }

    // Runs the loop until `done` (or the hang guard).
    template <typename Done>
    bool spinUntil(Done done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < EVENT_WAIT_MS) {
            spin();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    ProgramStart* program = nullptr;
    TFormMain* w = nullptr;
    Configuration* cfg = nullptr;
    // Pages moved for good: their check finds them at the new address. Set between rounds.
    std::map<std::string, std::string> m_movedTo;
    // Set before SetUp: the check the workers run instead of the one above.
    std::function<void(TCheckThread&, ThreadInfo&)> m_givenCheckBody;
};

TEST_F(MainWindowChecksTest, CheckSelectedSiteRunsAWholeRound)
{
    TrackedSite* site = addSite("http://127.0.0.1:9/a");
    cfg->Pref.notify_sound = true;
    cfg->Pref.notify_popup = true;
    cfg->publishPreferences();
    selectInGrid({site});
    w->findChild<QAction*>("MenuCheckSelectedSite")->trigger();
    ASSERT_TRUE(spinUntil([&] { return panel0() == "1 unread changes"; })) << panel0().toStdString();
    EXPECT_EQ(site->num_checks, 1);
    EXPECT_TRUE(site->unread);
    EXPECT_TRUE(site->last_downloaded.empty()); // stored, then dropped from memory
    EXPECT_EQ(site->status_text, "");
    EXPECT_EQ(m_tray.current, trayLookFor(true, cfg->Pref.notify_animate));
    EXPECT_EQ(w->lastRoundSound(), "qrc:/sounds/changes.wav");
    EXPECT_EQ(w->findChild<QLabel*>("LabelChanges")->text(), "1 unread changes");
    auto fresh = std::make_unique<TrackedSite>(*site);
    {
        DbLockGuard db(*cfg, __FILE__, __LINE__);
        ASSERT_TRUE(cfg->DB_loadSiteLastDownloaded(fresh.get()));
    }
    EXPECT_EQ(fresh->last_downloaded.str(), "<p>changed</p>");
}

// A tenth of a second of silence, as a WAV file: 8 kHz mono 8-bit PCM.
static bool writeSilentWav(const QString& path)
{
    const QByteArray samples(800, char(0x80));
    QByteArray wav;
    QDataStream out(&wav, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + samples.size());
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(8000) << quint16(1) << quint16(8);
    out.writeRawData("data", 4);
    out << quint32(samples.size());
    out.writeRawData(samples.constData(), samples.size());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size();
}

// The sound of a round that found changes can be played: the built-in one comes from the program's
// own resources, a file of the user's from the disk. A source that cannot be read is silent, with
// only a line on standard error to say so.
TEST_F(MainWindowChecksTest, TheSoundOfARoundWithChangesCanBePlayed)
{
    hwtest::TempDir own;
    const QString customFile = QString::fromStdString(own.file("own.wav"));
    ASSERT_TRUE(writeSilentWav(customFile));
    struct Row {
        const char* name;
        QString customFile;
        const char* player;
        QString source;
    };
    const Row rows[] = {
        {"built-in", QString(), "SoundChanges", "qrc:/sounds/changes.wav"},
        {"own file", customFile, "SoundChangesCustom", QUrl::fromLocalFile(customFile).toString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TrackedSite* site = addSite(std::string("http://127.0.0.1:9/a/") + row.name);
        cfg->Pref.notify_sound = true;
        cfg->Pref.notify_custom_sound_file = row.customFile.toStdString();
        cfg->publishPreferences();
        w->CheckSite(site, true, 0);
        ASSERT_TRUE(spinUntil([&] { return w->lastRoundSound() == row.source; }))
            << w->lastRoundSound().toStdString();
        auto* player = w->findChild<QSoundEffect*>(row.player);
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->source().toString(), row.source);
        ASSERT_TRUE(spinUntil([&] {
            return player->status() == QSoundEffect::Ready || player->status() == QSoundEffect::Error;
        }));
        EXPECT_EQ(player->status(), QSoundEffect::Ready) << "the sound cannot be read";
    }
}

// The alert says "Changes detected:" over the count of the round that popped it up: a later round
// that pops up nothing (its sites came back read) leaves the alert's text alone, while the status
// bar gives the new count.
TEST_F(MainWindowChecksTest, ARoundWithoutAnAlertLeavesTheAlertsCount)
{
    TrackedSite* changed = addSite("http://127.0.0.1:9/a");
    TrackedSite* mailed = addSite("http://127.0.0.1:9/b/mailed");
    cfg->Pref.notify_popup = true;
    cfg->publishPreferences();
    auto* label = w->findChild<QLabel*>("LabelChanges");
    w->CheckSite(changed, true, 0);
    ASSERT_TRUE(spinUntil([&] { return panel0() == "1 unread changes"; })) << panel0().toStdString();
    EXPECT_EQ(label->text().toStdString(), "1 unread changes");

    selectInGrid({changed});
    w->findChild<QAction*>("MenuSitesMarkAsRead")->trigger();
    spin();
    ASSERT_FALSE(changed->unread);
    w->CheckSite(mailed, true, 0);
    ASSERT_TRUE(spinUntil([&] { return mailed->num_checks == 1 && panel0() == "0 unread changes"; }))
        << panel0().toStdString();
    EXPECT_EQ(label->text().toStdString(), "1 unread changes") << "the alert's count changed without an alert";
}

// The round's unread count stays in the status bar while the user clicks through the group tree.
TEST_F(MainWindowChecksTest, AClickInTheGroupTreeKeepsTheUnreadCount)
{
    TrackedSite* site = addSite("http://127.0.0.1:9/a");
    addSite("http://127.0.0.1:9/b", "Shopping");
    cfg->groupList.insert("News\\");
    cfg->groupList.insert("Shopping\\");
    auto* tree = w->findChild<GroupTreeView*>("GroupTree");
    ASSERT_NE(tree, nullptr);
    w->siteList()->displayGroupTree(true);
    selectInGrid({site});
    w->findChild<QAction*>("MenuCheckSelectedSite")->trigger();
    ASSERT_TRUE(spinUntil([&] { return panel0() == "1 unread changes"; })) << panel0().toStdString();
    const QAbstractItemModel* model = tree->model();
    for (const char* caption : {"Shopping", "News", "Unread sites"}) {
        SCOPED_TRACE(caption);
        const QModelIndexList found =
            model->match(model->index(0, 0), Qt::DisplayRole, QString(caption), 1, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1);
        tree->scrollTo(found.first());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(found.first()).center());
        spin();
        ASSERT_EQ(tree->currentIndex(), found.first());
        EXPECT_EQ(panel0(), "1 unread changes");
    }
}

TEST_F(MainWindowChecksTest, TheShownListFollowsWhatChecksFind)
{
    TrackedSite* found = addSite("http://127.0.0.1:9/found", "G");
    TrackedSite* mailed = addSite("http://127.0.0.1:9/mailed", "G");
    cfg->setSiteUnread(mailed, true);
    cfg->groupList.insert("G\\");
    auto* tree = w->findChild<GroupTreeView*>("GroupTree");
    SiteGridModel* model = w->siteList()->grid()->siteModel();
    auto listed = [&](const TrackedSite* s) { return model->rowOf(s->id) >= 0; };
    auto round = [&](int checks) {
        w->setStatusText("");
        w->CheckSite(found, true, 0);
        w->CheckSite(mailed, true, 0);
        return spinUntil([&] {
            return found->num_checks == checks && mailed->num_checks == checks && panel0().endsWith("unread changes");
        });
    };

    // "Unread sites": the change a check finds lists its site, a check that leaves its site read
    // takes the row out.
    w->siteList()->displayGroupTree(false);
    tree->setCurrentIndex(tree->topLevelNode(0));
    spin();
    ASSERT_FALSE(listed(found));
    ASSERT_TRUE(listed(mailed));
    ASSERT_TRUE(round(1));
    spin();
    EXPECT_TRUE(listed(found)) << "the site with the change found is not listed";
    EXPECT_FALSE(listed(mailed)) << "the site its check left read is still listed";

    // A group: the row is repainted once the result is in, so it no longer shows the check's stage.
    ASSERT_TRUE(tree->selectPath("G"));
    spin();
    ASSERT_TRUE(listed(found));
    std::vector<int> checksAtRepaint;
    QObject::connect(model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& top, const QModelIndex& bottom) {
        const int row = model->rowOf(found->id);
        if (top.row() <= row && row <= bottom.row())
            checksAtRepaint.push_back(found->num_checks);
    });
    ASSERT_TRUE(round(2));
    spin();
    EXPECT_NE(std::find(checksAtRepaint.begin(), checksAtRepaint.end(), 2), checksAtRepaint.end())
        << "the row was not repainted after the result";
}

// Reading "Unread sites" while a round runs: the row the user read stays, also when the round
// checks its site again and leaves it read, and the site whose change the round finds joins.
TEST_F(MainWindowChecksTest, ARoundKeepsTheRowsReadUnderUnreadSitesAndAddsItsFinds)
{
    TrackedSite* read = addSite("http://127.0.0.1:9/read/mailed", "G");
    TrackedSite* found = addSite("http://127.0.0.1:9/found", "G");
    cfg->setSiteUnread(read, true);
    auto* tree = w->findChild<GroupTreeView*>("GroupTree");
    SiteGridModel* model = w->siteList()->grid()->siteModel();
    auto listed = [&](const TrackedSite* s) { return model->rowOf(s->id) >= 0; };
    w->siteList()->displayGroupTree(false);
    tree->setCurrentIndex(tree->topLevelNode(0));
    spin();
    selectInGrid({read});
    w->findChild<QAction*>("MenuSitesMarkAsRead")->trigger();
    spin();
    ASSERT_FALSE(read->unread);
    EXPECT_TRUE(listed(read)) << "the row read left at once";

    w->CheckSite(read, true, 0);
    w->CheckSite(found, true, 0);
    ASSERT_TRUE(spinUntil([&] { return read->num_checks == 1 && found->num_checks == 1 && panel0() == "1 unread changes"; }))
        << panel0().toStdString();
    spin();
    EXPECT_FALSE(read->unread);
    EXPECT_TRUE(listed(read)) << "the row read left during the round";
    EXPECT_TRUE(listed(found)) << "the change found is not listed";
}

// Sorted by name, the pages a check follows and renames take their places in the list as their
// results come in; the row the user is on stays selected.
TEST_F(MainWindowChecksTest, PagesFoundAndRenamedByARoundTakeTheirPlaceInTheSortedList)
{
    TrackedSite* root = addSite("http://127.0.0.1:9/followed-root", "G");
    root->name = "middle root";
    root->follow_links = 4;
    root->follow_links_max_depth = 2;
    TrackedSite* beta = addSite("http://127.0.0.1:9/beta", "G");
    beta->name = "beta";
    cfg->groupList.insert("G\\");
    w->siteList()->displayGroupTree(false);
    auto* tree = w->findChild<GroupTreeView*>("GroupTree");
    ASSERT_TRUE(tree->selectPath("G"));
    spin();
    NewGridView* grid = w->siteList()->grid();
    ASSERT_EQ(grid->sortColumnId(), 3); // the name
    ASSERT_EQ(grid->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    auto names = [&] {
        std::vector<std::string> out;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            out.push_back(grid->siteOf(grid->model()->index(r, 0))->name);
        return out;
    };
    ASSERT_EQ(names(), (std::vector<std::string>{"beta", "middle root"}));
    const QModelIndex betaRow = grid->model()->index(0, 0);
    grid->setCurrentIndex(betaRow);
    grid->selectionModel()->select(betaRow, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    w->CheckSite(root, true, 0);
    ASSERT_TRUE(spinUntil([&] {
        return names() == std::vector<std::string>{"alpha page", "beta", "middle root", "zulu page"};
    })) << ::testing::PrintToString(names());
    spin();
    EXPECT_EQ(names(), (std::vector<std::string>{"alpha page", "beta", "middle root", "zulu page"}));
    ASSERT_EQ(grid->selectedSites().size(), 1u);
    EXPECT_EQ(grid->selectedSites().front(), beta);
    EXPECT_EQ(grid->focusedSite(), beta);
}

TEST_F(MainWindowChecksTest, PausedOrOfflineChecksQueueNothing)
{
    TrackedSite* site = addSite("http://127.0.0.1:9/a");
    selectInGrid({site});
    w->downloadQueue->setPaused(true, false);
    w->ActionCheckSite(false);
    EXPECT_EQ(w->downloadQueue->queuedCount(), 0);
    w->downloadQueue->setPaused(false, false);
    cfg->Pref.enable_online_check = true;
    cfg->publishPreferences();
    m_online.setOnline(false);
    w->ActionCheckAllSites();
    spin();
    EXPECT_EQ(w->downloadQueue->queuedCount(), 0);
    ASSERT_FALSE(m_sink.boxes().empty());
    EXPECT_EQ(m_sink.boxes().back().text, "You must be connected to the Internet before checking sites");
}

TEST_F(MainWindowChecksTest, CheckSiteShowsThePauseStateOfTheQueue)
{
    TrackedSite* site = addSite("http://127.0.0.1:9/a");
    w->downloadQueue->setPaused(true, false);
    {
        SitesLockGuard sites(w->listLocks());
        w->CheckSite(site, true, 0);
    }
    EXPECT_TRUE(w->findChild<QAction*>("MenuCheckPause")->isChecked());
    EXPECT_TRUE(w->findChild<QAction*>("ToolbarActionsPausePause")->isChecked());
    EXPECT_TRUE(site->force_parse);
    EXPECT_EQ(site->status_text, "Download queued");
}

TEST_F(MainWindowChecksTest, MarkShortcutsAndDelete)
{
    TrackedSite* a = addSite("http://127.0.0.1:9/a");
    TrackedSite* b = addSite("http://127.0.0.1:9/b");
    selectInGrid({a, b});
    QAction* unread = w->findChild<QAction*>("MenuSitesMarkAsUnread");
    QAction* read = w->findChild<QAction*>("MenuSitesMarkAsRead");
    EXPECT_EQ(unread->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_U));
    EXPECT_EQ(read->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    unread->trigger();
    EXPECT_EQ(cfg->unreadSiteIds.size(), 2u);
    EXPECT_EQ(a->grid_icon, 7);
    read->trigger();
    EXPECT_TRUE(cfg->unreadSiteIds.empty());

    m_sink.setAnswer(false);
    w->ActionDeleteSite();
    EXPECT_FALSE(a->deleted);
    ASSERT_FALSE(m_sink.boxes().empty());
    EXPECT_EQ(m_sink.boxes().back().text, "Are you sure you want to delete the 2 selected sites?");
    m_sink.setAnswer(true);
    w->ActionDeleteSite();
    spin();
    EXPECT_TRUE(a->deleted);
    EXPECT_TRUE(b->deleted);
    EXPECT_EQ(cfg->findSiteById(a->id), nullptr);
}

// A site deleted elsewhere while the delete question is open, by a round's take-in (a page moved
// for good to its address made it a duplicate) or by a group's delete, is deleted once: Yes
// deletes the other selected sites only, and no delete fails.
TEST_F(MainWindowChecksTest, ASiteDeletedElsewhereWhileTheDeleteQuestionIsOpenIsDeletedOnce)
{
    struct Case {
        const char* name;
        bool byRound; // else by its group's delete
        bool another; // a second site is selected with it
    } cases[] = {
        {"round, one selected", true, false},
        {"round, two selected", true, true},
        {"group delete, two selected", false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = "http://127.0.0.1:9/" + std::to_string(n);
        const std::string group = "Gone" + std::to_string(n++);
        TrackedSite* moved = addSite(base + "/moved");
        TrackedSite* target = addSite(base + "/target", group);
        TrackedSite* other = addSite(base + "/other");
        m_movedTo[moved->url] = target->url;
        std::vector<TrackedSite*> selected{target};
        if (c.another)
            selected.push_back(other);
        selectInGrid(selected);
        m_sink.clear();
        LockWatchingSink sink(w->listLocks());
        sink.whileAsked = [&] {
            if (c.byRound) {
                w->downloadQueue->addSite(moved, 0, false);
            } else {
                auto remove = std::make_unique<MsgData_DeleteSitesInGroup>();
                remove->groupPathLower = toLowerAscii(group) + "\\";
                remove->listedPath = group + "\\";
                w->messageTarget().post(DELETE_SITES_IN_GROUP, 0, 0, std::move(remove));
            }
            EXPECT_TRUE(spinUntil([&] { return target->deleted; })) << "not deleted while the question was open";
        };
        {
            platform::ScopedMessageSink installed(&sink);
            w->ActionDeleteSite();
        }
        ASSERT_EQ(sink.boxes.size(), 1u);
        EXPECT_EQ(sink.boxes[0].kind, platform::MessageKind::Question);
        EXPECT_EQ(w->sitesToDelete, c.another ? std::vector<TrackedSite*>{other} : std::vector<TrackedSite*>{});
        spin();
        EXPECT_TRUE(target->deleted);
        EXPECT_EQ(other->deleted, c.another);
        EXPECT_FALSE(moved->deleted);
        EXPECT_EQ(moved->url, base + (c.byRound ? "/target" : "/moved"));
        EXPECT_EQ(cfg->findSiteById(target->id), nullptr);
        EXPECT_EQ(cfg->findSiteById(moved->id), moved);
        const std::string ids = "(" + moved->id + "," + target->id + "," + other->id + ")";
        EXPECT_EQ(cfg->db->execScalar(("SELECT count(*) FROM site WHERE id IN " + ids).c_str()), c.another ? 1 : 2);
        EXPECT_EQ(w->siteList()->grid()->siteModel()->rowOf(target->id), -1);
        EXPECT_TRUE(m_sink.boxes().empty()) << m_sink.boxes().front().text;
    }
}

// A deleted site is never downloaded: the delete command takes it out of the queue at once.
TEST_F(MainWindowChecksTest, DeletingAQueuedSiteTakesItOutOfTheQueue)
{
    TrackedSite* a = addSite("http://127.0.0.1:9/a");
    TrackedSite* b = addSite("http://127.0.0.1:9/b");
    w->downloadQueue->setPaused(true, false);
    w->downloadQueue->addSite(a, 0, false);
    w->downloadQueue->addSite(b, 0, false);
    ASSERT_TRUE(w->downloadQueue->isBusy(a->id));
    selectInGrid({a});
    m_sink.setAnswer(true);
    w->ActionDeleteSite();
    EXPECT_TRUE(a->deleted);
    EXPECT_FALSE(w->downloadQueue->isBusy(a->id));
    EXPECT_TRUE(w->downloadQueue->isBusy(b->id));
    EXPECT_EQ(w->downloadQueue->queuedCount(), 1);
    spin();
    w->downloadQueue->setPaused(false, false);
}

// The question before deleting one site names it; a site without a name is named by its address,
// so the question never reads "delete ?".
TEST_F(MainWindowChecksTest, TheDeleteQuestionNamesTheSiteOrItsAddress)
{
    const struct {
        const char* url;
        const char* name;
        const char* question;
    } cases[] = {
        {"http://127.0.0.1:9/named", "Mornings", "Are you sure you want to delete Mornings?"},
        {"http://127.0.0.1:9/unnamed", "", "Are you sure you want to delete http://127.0.0.1:9/unnamed?"},
    };
    QAction* deleteItem = w->findChild<QAction*>("MenuSitesDelete");
    ASSERT_NE(deleteItem, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        TrackedSite* site = addStoredSite(*cfg, c.url, "News", c.name);
        selectInGrid({site});
        m_sink.clear();
        m_sink.setAnswer(false);
        deleteItem->trigger();
        ASSERT_EQ(m_sink.boxes().size(), 1u);
        EXPECT_EQ(m_sink.boxes()[0].kind, platform::MessageKind::Question);
        EXPECT_EQ(m_sink.boxes()[0].caption, "Delete site");
        EXPECT_EQ(m_sink.boxes()[0].text, c.question);
        EXPECT_FALSE(site->deleted); // answered No
    }
}

// While a search's hits are listed the tree claims no group, so "All sites in group" has no group
// to check and queues nothing (it would otherwise take the empty path of the root: every site).
// Once a group is chosen again it checks that group's sites.
TEST_F(MainWindowChecksTest, CheckGroupAfterASearchChecksNothingUntilAGroupIsChosen)
{
    TrackedSite* news = addSite("http://127.0.0.1:9/news", "News");
    TrackedSite* shop = addSite("http://127.0.0.1:9/shop", "Shopping");
    cfg->groupList.insert("News\\");
    cfg->groupList.insert("Shopping\\");
    w->siteList()->displayGroupTree(false);
    auto* search = w->findChild<QLineEdit*>("EditSearch");
    QAction* checkGroup = w->findChild<QAction*>("MenuCheckAllSitesInGroup");
    ASSERT_TRUE(search && checkGroup);
    QTest::keyClicks(search, "127.0.0.1");
    QTest::keyClick(search, Qt::Key_Return);
    spin();
    checkGroup->trigger();
    EXPECT_FALSE(w->downloadQueue->isBusy(news->id));
    EXPECT_FALSE(w->downloadQueue->isBusy(shop->id));
    ASSERT_TRUE(w->siteList()->groupTree()->selectPath("News"));
    checkGroup->trigger();
    EXPECT_TRUE(w->downloadQueue->isBusy(news->id));
    EXPECT_FALSE(w->downloadQueue->isBusy(shop->id));
    EXPECT_TRUE(spinUntil([&] { return news->num_checks == 1; }));
    EXPECT_EQ(shop->num_checks, 0);
}

// A stored path with an empty name (an older data file or an import) makes a node captioned "\"
// at the top. Its commands take its own sites (none) and, with sub-groups, the sites below it; the
// sites in no group, which belong to the root alone, and the other groups' sites stay out.
TEST_F(MainWindowChecksTest, TheCommandsOfANodeOfAnEmptyNameTakeOnlyTheSitesBelowIt)
{
    TrackedSite* lead = addSite("http://127.0.0.1:9/lead", "\\Lead");
    TrackedSite* loose = addSite("http://127.0.0.1:9/loose", "");
    TrackedSite* other = addSite("http://127.0.0.1:9/other", "Other");
    cfg->groupList.insert("\\Lead\\");
    cfg->groupList.insert("Other\\");
    w->siteList()->displayGroupTree(false);
    GroupTreeView* tree = w->siteList()->groupTree();
    const QModelIndex root = tree->topLevelNode(2);
    QModelIndex empty;
    for (int r = 0; r < tree->model()->rowCount(root); ++r)
        if (tree->model()->index(r, 0, root).data().toString() == "\\")
            empty = tree->model()->index(r, 0, root);
    ASSERT_TRUE(empty.isValid());
    tree->setCurrentIndex(empty);
    spin();
    w->siteList()->updateGroupCommands();
    const std::vector<TrackedSite*> all = {lead, loose, other};
    // "Check group" has nothing of the node's own to check and is off, on both menus.
    const struct {
        const char* item;
        bool enabled;
        std::set<TrackedSite*> queued;
    } cases[] = {
        {"MenuCheckAllSitesInGroup", false, {}},
        {"GroupTreePopUpCheckGroup", false, {}},
        {"GroupTreePopUpCheckGroupAndSubGroups", true, {lead}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        QAction* item = w->findChild<QAction*>(c.item);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->isEnabled(), c.enabled);
        item->trigger();
        for (TrackedSite* site : all)
            EXPECT_EQ(w->downloadQueue->isBusy(site->id), c.queued.count(site) == 1) << site->url;
        EXPECT_TRUE(spinUntil([&] {
            return std::none_of(all.begin(), all.end(), [&](TrackedSite* s) { return w->downloadQueue->isBusy(s->id); });
        }));
    }
    EXPECT_EQ(lead->num_checks, 1);
    EXPECT_EQ(loose->num_checks, 0);
    EXPECT_EQ(other->num_checks, 0);

    for (TrackedSite* site : all)
        cfg->setSiteUnread(site, true);
    QAction* markRead = w->findChild<QAction*>("GroupTreePopUpMarkAsRead");
    ASSERT_TRUE(markRead);
    markRead->trigger();
    spin();
    for (TrackedSite* site : all)
        EXPECT_TRUE(site->unread) << site->url;

    // Below a group, such a node names its own sites, not its parent's: "Check group" on either
    // menu checks the site filed under Trail\ and leaves Trail's own site.
    TrackedSite* trail = addSite("http://127.0.0.1:9/trail", "Trail\\");
    TrackedSite* trailParent = addSite("http://127.0.0.1:9/trail-parent", "Trail");
    cfg->groupList.insert("Trail\\\\");
    cfg->groupList.insert("Trail\\");
    w->siteList()->displayGroupTree(false);
    const QModelIndex rebuiltRoot = tree->topLevelNode(2);
    QModelIndex trailNode;
    for (int r = 0; r < tree->model()->rowCount(rebuiltRoot); ++r)
        if (tree->model()->index(r, 0, rebuiltRoot).data().toString() == "Trail")
            trailNode = tree->model()->index(r, 0, rebuiltRoot);
    ASSERT_TRUE(trailNode.isValid());
    const QModelIndex below = tree->model()->index(0, 0, trailNode);
    ASSERT_EQ(below.data().toString(), QString("\\"));
    for (const char* name : {"MenuCheckAllSitesInGroup", "GroupTreePopUpCheckGroup"}) {
        SCOPED_TRACE(name);
        tree->setCurrentIndex(below);
        spin();
        w->siteList()->updateGroupCommands();
        QAction* item = w->findChild<QAction*>(name);
        ASSERT_TRUE(item && item->isEnabled());
        item->trigger();
        EXPECT_TRUE(w->downloadQueue->isBusy(trail->id));
        EXPECT_FALSE(w->downloadQueue->isBusy(trailParent->id));
        EXPECT_TRUE(spinUntil([&] { return !w->downloadQueue->isBusy(trail->id); }));
    }
    EXPECT_EQ(trail->num_checks, 2);
    EXPECT_EQ(trailParent->num_checks, 0);
}

TEST_F(MainWindowChecksTest, AddAndEditWaitForTheEditor)
{
    // The program hands its site editor over at start; without one both commands are off.
    EXPECT_TRUE(w->findChild<QAction*>("MenuSitesNew")->isEnabled());
    w->setSiteEditor(nullptr);
    EXPECT_FALSE(w->findChild<QAction*>("MenuSitesNew")->isEnabled());
    EXPECT_FALSE(w->findChild<QAction*>("MenuSitesEdit")->isEnabled());
    struct Editor : SiteEditorService {
        bool AddNewSite(const std::vector<std::string>&, const std::string&, TrackedSite* site, const std::string&,
                        const std::string&) override
        {
            site->url = "http://127.0.0.1:9/new";
            site->site_group = "Fresh";
            return true;
        }
        bool EditSite(const std::vector<std::string>&, const std::string&, TrackedSite*) override { return false; }
        bool isEditorVisible() const override { return false; }
        void closeEditor() override {}
    } editor;
    w->setSiteEditor(&editor);
    ASSERT_TRUE(w->findChild<QAction*>("MenuSitesNew")->isEnabled());
    w->findChild<QAction*>("MenuSitesNew")->trigger();
    TrackedSite* site = cfg->findSiteInList("http://127.0.0.1:9/new");
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(cfg->siteList, site);
    EXPECT_EQ(cfg->groupList.count("Fresh\\"), 1u);
    w->setSiteEditor(nullptr);
}

TEST_F(MainWindowChecksTest, SchedulerPassQueuesADueSiteUnlessADialogIsOpen)
{
    TrackedSite* site = addSite("http://127.0.0.1:9/due");
    site->schedule_type = 0; // every 10 minutes, never checked: due at once
    site->schedule_minutes = 10;
    auto* dialog = new QDialog(w);
    dialog->setModal(true);
    dialog->show();
    ASSERT_TRUE(w->otherFormActive());
    w->scheduler()->BackgroundTimerTimer();
    EXPECT_EQ(site->status_text, "");
    EXPECT_EQ(site->num_checks, 0);
    dialog->close();
    delete dialog;
    spin();
    w->scheduler()->BackgroundTimerTimer();
    ASSERT_TRUE(spinUntil([&] { return site->num_checks == 1 && site->status_text.empty(); }));
    EXPECT_NE(site->time_last_checked_local, 0);
}

} // namespace

namespace {

// Gives the site a revision with one change to show, as a finished check leaves it.
void storePage(Configuration& cfg, TrackedSite* site)
{
    DbLockGuard lock(cfg, __FILE__, __LINE__);
    site->last_downloaded = "latest";
    site->last_diff = "<html><body><p><HRWICK>new</HRWICK></p></body></html>";
    ASSERT_TRUE(cfg.DB_updateSiteLastDownloaded(site));
    site->clearPageTexts();
}

} // namespace

TEST_F(MainWindowChecksTest, TheShownPageIsShownAgainWhenItsCheckEnds)
{
    cfg->Pref.mark_as_read_delay = 600;
    TrackedSite* shown = addSite("http://127.0.0.1:9/shown");
    TrackedSite* other = addSite("http://127.0.0.1:9/other");
    storePage(*cfg, shown);
    WebBrowserPanel* panel = w->webBrowser();
    ASSERT_NE(panel, nullptr);
    QSignalSpy finished(panel, &WebBrowserPanel::viewFinished);
    ASSERT_TRUE(w->messageTarget().post(VIEW_SITE, std::stoll(shown->id), 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, EVENT_WAIT_MS));

    // Another site's check leaves the page alone; the shown site's check shows it again.
    selectInGrid({other});
    w->setStatusText("");
    w->findChild<QAction*>("MenuCheckSelectedSite")->trigger();
    // The round's end writes the count; the site's own end came before it.
    ASSERT_TRUE(spinUntil([&] { return other->num_checks == 1 && panel0().endsWith("unread changes"); }));
    spin();
    EXPECT_EQ(finished.count(), 1);
    selectInGrid({shown});
    w->findChild<QAction*>("MenuCheckSelectedSite")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, EVENT_WAIT_MS)) << "the page was not shown again";
    EXPECT_EQ(panel->viewedSite(), shown);
    EXPECT_EQ(shown->num_checks, 1);
}

TEST_F(MainWindowChecksTest, DeletingTheShownSiteEmptiesThePageView)
{
    cfg->Pref.mark_as_read_delay = 600;
    TrackedSite* shown = addSite("http://127.0.0.1:9/shown");
    storePage(*cfg, shown);
    WebBrowserPanel* panel = w->webBrowser();
    QSignalSpy finished(panel, &WebBrowserPanel::viewFinished);
    ASSERT_TRUE(w->messageTarget().post(VIEW_SITE, std::stoll(shown->id), 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, EVENT_WAIT_MS));
    const QUrl pageFile = panel->web()->url();
    auto* combo = w->findChild<QComboBox*>("ComboViewingSite");
    ASSERT_NE(combo, nullptr);
    ASSERT_GT(combo->count(), 0);

    selectInGrid({shown});
    m_sink.setAnswer(true);
    w->findChild<QAction*>("MenuSitesDelete")->trigger();
    spin();
    EXPECT_EQ(panel->viewedSite(), nullptr);
    EXPECT_EQ(combo->count(), 0);
    EXPECT_FALSE(w->findChild<QWidget*>("ButtonNextChange")->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->web()->url() != pageFile; }, EVENT_WAIT_MS))
        << "the deleted site's page is still on screen";
}

// While check results cannot be written, the first failure shows the box and the later ones
// say so in the status bar, until a commit writes the results.
TEST_F(MainWindowChecksTest, LaterFailuresOfResultWritesGoToTheStatusBar)
{
    TrackedSite* site = addSite("http://127.0.0.1:9/refused");
    const size_t boxesBefore = m_sink.boxes().size();
    {
        DbLockGuard lock(*cfg, __FILE__, __LINE__);
        // A deferred foreign key that every site-row update violates: statements pass, COMMIT fails.
        cfg->db->execDML(
            "PRAGMA foreign_keys=ON; CREATE TABLE parent_row (id INTEGER PRIMARY KEY);"
            "CREATE TABLE guard (ref INTEGER REFERENCES parent_row(id) DEFERRABLE INITIALLY DEFERRED);"
            "CREATE TRIGGER site_update_guard AFTER UPDATE ON site BEGIN INSERT INTO guard VALUES (9); END;");
        for (int commit = 1; commit <= 2; ++commit) {
            ASSERT_TRUE(cfg->DB_beginResultGroup());
            site->num_checks = commit;
            EXPECT_TRUE(cfg->DB_storeCheckResult(site, false, false));
            EXPECT_FALSE(cfg->DB_commitResultGroup());
        }
    }
    spin();
    EXPECT_EQ(m_sink.boxes().size(), boxesBefore + 1);
    EXPECT_TRUE(panel0().startsWith("Check results not saved (SQLITE_CONSTRAINT[19]: ")) << panel0().toStdString();

    {
        DbLockGuard lock(*cfg, __FILE__, __LINE__);
        cfg->db->execDML("DROP TRIGGER site_update_guard;");
        ASSERT_TRUE(cfg->DB_beginResultGroup());
        EXPECT_TRUE(cfg->DB_commitResultGroup());
    }
    spin();
    EXPECT_EQ(panel0().toStdString(), "Check results saved");
    EXPECT_EQ(m_sink.boxes().size(), boxesBefore + 1);
}

namespace {

// Stores `count` new sites in `group` in one batch and puts them at the head of the site list.
std::vector<TrackedSite*> addManySites(Configuration& cfg, int count, const std::string& group)
{
    std::vector<TrackedSite*> sites;
    DbLockGuard db(cfg, __FILE__, __LINE__);
    EXPECT_TRUE(cfg.DB_updateSitesBegin());
    for (int i = 0; i < count; ++i) {
        auto* site = new TrackedSite;
        cfg.setNewSiteDefaults(site);
        site->url = "http://127.0.0.1:9/many/" + std::to_string(i);
        site->name = "Page " + std::to_string(1000 + i);
        site->site_group = group;
        site->enabled = true;
        EXPECT_TRUE(cfg.DB_insertMultipleSites(site));
        sites.push_back(site);
    }
    EXPECT_TRUE(cfg.DB_updateSitesEnd(true));
    for (TrackedSite* site : sites) {
        site->next = cfg.siteList;
        cfg.siteList = site;
    }
    return sites;
}

// The messages of one finished check of `site` in worker slot 0, as the queue and the check post
// them (its counts, its state image, its stage, its end): the check found a change at `checkedAt`.
// A check of `site` that finds a change, or (`readAfter`) that comes back read, as a site whose
// change was mailed does.
void postCheckOf(TFormMain& w, Configuration& cfg, TrackedSite* site, int64_t checkedAt, int queued,
                 bool readAfter = false)
{
    ThreadInfo* info = w.downloadQueue->threadInfo(0);
    {
        ThreadInfoLock lock(*info, __FILE__, __LINE__);
        info->init();
        info->handedOut = std::make_unique<TrackedSite>(*site);
        info->sitecopy = std::make_unique<TrackedSite>(*site);
        info->sharedSite = site;
        info->analysisGeneration = cfg.analysisGeneration.load();
        info->statusText = "Downloading";
        info->sitecopy->num_checks += 1;
        info->sitecopy->time_last_checked_local = checkedAt;
        info->sitecopy->num_updates += readAfter ? 0 : 1;
        info->sitecopy->unread = !readAfter;
    }
    w.messageTarget().post(SHOW_ACTIVE_DOWNLOAD_COUNT, queued, 1);
    w.messageTarget().post(UPDATE_ICON, std::stoll(site->id), 0);
    w.messageTarget().post(UPDATE_STATUS, 0);
    w.messageTarget().post(CHECK_DONE, 0);
}

} // namespace

// A round of many results taken in one after another brings the list, the counts and the status
// text up to date a few times, not once per result; by the round's end every row shows its
// result and the status bar the unread count. Shown with the sites' group (rows repainted) and
// with "Unread sites" (rows added as the changes come in).
TEST_F(MainWindowChecksTest, ARoundOfManyResultsRedrawsTheListAFewTimesAndShowsEveryResultAtItsEnd)
{
    constexpr int kResults = 200;
    std::vector<TrackedSite*> sites = addManySites(*cfg, kResults, "Many");
    cfg->groupList.insert("Many\\");
    auto* tree = w->findChild<GroupTreeView*>("GroupTree");
    w->siteList()->displayGroupTree(false);
    NewGridView* grid = w->siteList()->grid();
    SiteGridModel* model = grid->siteModel();
    auto* status = w->findChild<QLabel*>("StatusPanel0");
    ASSERT_NE(w->downloadQueue->threadInfo(0), nullptr);
    w->show();

    struct Case {
        const char* name;
        bool unreadNode; // "Unread sites" shown, else the group
    } cases[] = {{"group", false}, {"unread sites", true}};
    int64_t checkedAt = 1700000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            SitesLockGuard lock(w->listLocks());
            for (TrackedSite* site : sites)
                cfg->setSiteUnread(site, false);
        }
        if (c.unreadNode)
            tree->setCurrentIndex(tree->topLevelNode(0));
        else
            ASSERT_TRUE(tree->selectPath("Many"));
        spin();
        ASSERT_EQ(model->rowCount(), c.unreadNode ? 0 : kResults);
        ++checkedAt;

        // What the list does while the results come in, and with what each row was shown.
        int rowUpdates = 0;
        std::map<const TrackedSite*, int64_t> shownChecked; // the check time a row was last shown with
        auto seen = [&](int first, int last) {
            for (int row = first; row <= last; ++row)
                if (const TrackedSite* site = model->siteAt(row))
                    shownChecked[site] = site->time_last_checked_local;
        };
        QMetaObject::Connection changed = QObject::connect(
            model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& top, const QModelIndex& bottom) {
                ++rowUpdates;
                seen(top.row(), bottom.row());
            });
        QMetaObject::Connection inserted =
            QObject::connect(model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
                ++rowUpdates;
                seen(first, last);
            });
        int gridPaints = 0;
        struct PaintCounter : QObject {
            int* count;
            explicit PaintCounter(int* c) : count(c) {}
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Paint)
                    ++*count;
                return false;
            }
        } counter(&gridPaints);
        grid->viewport()->installEventFilter(&counter);
        int statusChanges = 0;
        QString lastStatus = status->text();

        // The workers' messages of each check, as the queue and the check post them, each taken
        // in by the window's own handlers as soon as it comes.
        for (int i = 0; i < kResults; ++i) {
            TrackedSite* site = sites[static_cast<size_t>(i)];
            postCheckOf(*w, *cfg, site, checkedAt, kResults - i - 1);
            QCoreApplication::sendPostedEvents();
            ASSERT_EQ(site->time_last_checked_local, checkedAt) << "result " << i << " not taken in";
            if (status->text() != lastStatus) {
                ++statusChanges;
                lastStatus = status->text();
            }
        }
        w->messageTarget().post(DOWNLOAD_COMPLETE, kResults);
        QCoreApplication::sendPostedEvents();
        spin();
        grid->viewport()->removeEventFilter(&counter);
        QObject::disconnect(changed);
        QObject::disconnect(inserted);

        // A handful of updates for the whole round, far below one per result.
        EXPECT_LE(rowUpdates, kResults / 20);
        EXPECT_LE(gridPaints, kResults / 20);
        EXPECT_LE(statusChanges, kResults / 20);
        // Every result shown by the end.
        ASSERT_EQ(model->rowCount(), kResults);
        for (const TrackedSite* site : sites) {
            ASSERT_GE(model->rowOf(site->id), 0) << site->id;
            EXPECT_EQ(shownChecked[site], checkedAt) << "the row of " << site->id << " does not show its result";
            EXPECT_EQ(site->status_text, "");
        }
        EXPECT_EQ(panel0().toStdString(), std::to_string(kResults) + " unread changes");
        EXPECT_EQ(m_tray.current, trayLookFor(true, cfg->Pref.notify_animate));
    }
}

// Under "Unread sites", the rows of many sites that a round's checks leave read go from the list
// in one step at the redraw, not one re-mapping of the whole list each; the rows that stay keep
// their places and the row the user is on stays current.
TEST_F(MainWindowChecksTest, RowsThatLeaveTogetherAtARedrawGoInOneStep)
{
    constexpr int kSites = 120;
    std::vector<TrackedSite*> sites = addManySites(*cfg, kSites, "Mailed");
    {
        SitesLockGuard lock(w->listLocks());
        for (TrackedSite* site : sites)
            cfg->setSiteUnread(site, true);
    }
    auto* tree = w->findChild<GroupTreeView*>("GroupTree");
    NewGridView* grid = w->siteList()->grid();
    SiteGridModel* model = grid->siteModel();
    tree->setCurrentIndex(tree->topLevelNode(0));
    spin();
    ASSERT_EQ(model->rowCount(), kSites);
    TrackedSite* const kept = sites[7]; // its check finds a change: it stays unread and listed
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        if (grid->siteOf(grid->model()->index(row, 0)) == kept)
            grid->setCurrentIndex(grid->model()->index(row, 0)); // the user's click on its row
    ASSERT_EQ(grid->focusedSite(), kept);
    int removals = 0;
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&] { ++removals; });
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++removals; });

    for (TrackedSite* site : sites) {
        postCheckOf(*w, *cfg, site, 1700000200, 0, site != kept);
        QCoreApplication::sendPostedEvents();
    }
    w->messageTarget().post(DOWNLOAD_COMPLETE, 1);
    QCoreApplication::sendPostedEvents();
    spin();

    EXPECT_LE(removals, 10);
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->siteAt(0), kept);
    EXPECT_EQ(grid->focusedSite(), kept);
    EXPECT_EQ(grid->selectedSites(), std::vector<TrackedSite*>{kept});
    for (TrackedSite* site : sites)
        EXPECT_EQ(site->unread, site == kept) << site->name;
}

// A site the user deletes while its row waits for the window's redraw of a result stays out of
// the list: the redraw passes it over, under its group (a repaint waits) and under "Unread sites"
// (the others' rows join there), and the other rows still come.
TEST_F(MainWindowChecksTest, ASiteDeletedWhileItsRowWaitsForTheRedrawStaysOutOfTheList)
{
    auto* tree = w->findChild<GroupTreeView*>("GroupTree");
    SiteGridModel* model = w->siteList()->grid()->siteModel();
    cfg->groupList.insert("Gone\\");
    w->siteList()->displayGroupTree(false);
    struct Case {
        const char* name;
        bool unreadNode; // "Unread sites" shown, else the group
    } cases[] = {{"group", false}, {"unread sites", true}};
    int64_t checkedAt = 1700000100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TrackedSite*> sites = addManySites(*cfg, 3, "Gone");
        TrackedSite* deleted = sites[1];
        const std::string deletedId = deleted->id;
        {
            SitesLockGuard lock(w->listLocks());
            cfg->setSiteUnread(deleted, true); // listed under "Unread sites" as well
        }
        if (c.unreadNode)
            tree->setCurrentIndex(tree->topLevelNode(0));
        else
            ASSERT_TRUE(tree->selectPath("Gone"));
        spin();
        selectInGrid({deleted});
        ++checkedAt;
        for (TrackedSite* site : sites) {
            postCheckOf(*w, *cfg, site, checkedAt, 0);
            QCoreApplication::sendPostedEvents();
        }
        ASSERT_EQ(deleted->time_last_checked_local, checkedAt);
        m_sink.setAnswer(true);
        w->ActionDeleteSite();
        QCoreApplication::sendPostedEvents(); // DELETE_SITES: the record goes
        ASSERT_EQ(cfg->findSiteById(deletedId), nullptr);
        w->messageTarget().post(DOWNLOAD_COMPLETE, 3);
        QCoreApplication::sendPostedEvents();
        spin();
        EXPECT_EQ(model->rowOf(deletedId), -1) << "the deleted site came back";
        for (const TrackedSite* site : {sites[0], sites[2]})
            EXPECT_GE(model->rowOf(site->id), 0) << site->id;
    }
}

// A round whose results keep coming, one every 30 ms, is redrawn while it runs: the rows of its
// first results show them at the window's next redraw, long before the round ends, and not only
// once the results pause.
TEST_F(MainWindowChecksTest, ABusyRoundIsRedrawnWhileItRuns)
{
    constexpr int kResults = 30;
    std::vector<TrackedSite*> sites = addManySites(*cfg, kResults, "Busy");
    cfg->groupList.insert("Busy\\");
    w->siteList()->displayGroupTree(false);
    ASSERT_TRUE(w->findChild<GroupTreeView*>("GroupTree")->selectPath("Busy"));
    spin();
    SiteGridModel* model = w->siteList()->grid()->siteModel();
    ASSERT_EQ(model->rowCount(), kResults);
    constexpr int64_t kCheckedAt = 1700000300;
    std::map<const TrackedSite*, int64_t> shownChecked; // the check time a row was last shown with
    QObject::connect(model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& top, const QModelIndex& bottom) {
        for (int row = top.row(); row <= bottom.row(); ++row)
            if (const TrackedSite* site = model->siteAt(row))
                shownChecked[site] = site->time_last_checked_local;
    });

    for (int i = 0; i < kResults; ++i) {
        postCheckOf(*w, *cfg, sites[static_cast<size_t>(i)], kCheckedAt, kResults - i - 1);
        QTest::qWait(30); // the window turns until the next result comes
    }
    ASSERT_EQ(sites.back()->time_last_checked_local, kCheckedAt); // every result taken in
    int shownInTheRound = 0;
    for (const TrackedSite* site : sites)
        shownInTheRound += shownChecked[site] == kCheckedAt ? 1 : 0;
    EXPECT_EQ(shownChecked[sites.front()], kCheckedAt) << "the first result was not shown while the round ran";
    EXPECT_GT(shownInTheRound, 0);

    w->messageTarget().post(DOWNLOAD_COMPLETE, kResults);
    QCoreApplication::sendPostedEvents();
    spin();
    for (const TrackedSite* site : sites)
        EXPECT_EQ(shownChecked[site], kCheckedAt) << "the row of " << site->id << " does not show its result";
}

// Under "Unread sites", the row the user is on leaving together with other rows at a redraw
// (their checks left them read) changes the selection: the commands follow the rows still
// selected, as after a click. One selected row left: it can be edited and viewed; none left:
// nothing is offered for the selection.
TEST_F(MainWindowChecksTest, TheCurrentRowLeavingWithOthersAtARedrawUpdatesTheCommands)
{
    struct Case {
        const char* name;
        std::vector<int> leaving; // of the sites 0-5; 1 and 2 are selected, 2 is current
        int selectedLeft;
    } cases[] = {
        {"the current row and another leave, one selected row stays", {2, 3}, 1},
        {"every selected row leaves", {1, 2, 3}, 0},
    };
    auto* tree = w->findChild<GroupTreeView*>("GroupTree");
    NewGridView* grid = w->siteList()->grid();
    w->siteList()->displayGroupTree(false);
    tree->setCurrentIndex(tree->topLevelNode(0));
    spin();
    std::vector<TrackedSite*> earlier;
    int64_t checkedAt = 1700000400;
    int caseNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TrackedSite*> sites = addManySites(*cfg, 6, "Leaving" + std::to_string(++caseNumber));
        {
            SitesLockGuard lock(w->listLocks());
            for (TrackedSite* site : earlier)
                cfg->setSiteUnread(site, false);
            for (TrackedSite* site : sites)
                cfg->setSiteUnread(site, true);
        }
        earlier.insert(earlier.end(), sites.begin(), sites.end());
        w->siteList()->refreshSiteList();
        spin();
        ASSERT_EQ(grid->model()->rowCount(), 6);
        auto viewIndex = [&](const TrackedSite* site) {
            for (int row = 0; row < grid->model()->rowCount(); ++row)
                if (grid->siteOf(grid->model()->index(row, 0)) == site)
                    return grid->model()->index(row, 0);
            return QModelIndex();
        };
        // The user clicks the second row and Ctrl-clicks the third.
        grid->selectionModel()->setCurrentIndex(viewIndex(sites[1]),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        grid->selectionModel()->setCurrentIndex(viewIndex(sites[2]),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        spin();
        ASSERT_EQ(grid->selectedSites().size(), 2u);
        ASSERT_EQ(grid->focusedSite(), sites[2]);
        ASSERT_FALSE(w->findChild<QAction*>("MenuSitesEdit")->isEnabled()); // two rows are selected

        ++checkedAt;
        for (int i : c.leaving) {
            postCheckOf(*w, *cfg, sites[static_cast<size_t>(i)], checkedAt, 0, true);
            QCoreApplication::sendPostedEvents();
        }
        w->messageTarget().post(DOWNLOAD_COMPLETE, 0);
        QCoreApplication::sendPostedEvents();
        spin();

        ASSERT_EQ(grid->model()->rowCount(), 6 - static_cast<int>(c.leaving.size()));
        ASSERT_EQ(grid->selectedSites().size(), static_cast<size_t>(c.selectedLeft));
        ASSERT_NE(grid->focusedSite(), nullptr);
        const bool one = c.selectedLeft == 1;
        for (const char* item : {"MenuSitesEdit", "MenuSitesView", "MenuSitesDelete", "MenuCheckSelectedSite",
                                 "MenuSitesMarkAsRead"}) {
            SCOPED_TRACE(item);
            EXPECT_EQ(w->findChild<QAction*>(item)->isEnabled(), one);
        }
    }
}

// The Check menu's "All sites in group" is on only while the tree claims a group: opened during a
// search (also the first time the menu opens then) it is off, as it would check nothing; once a
// group is chosen again it is on.
TEST_F(MainWindowChecksTest, TheCheckMenuOffersAllSitesInGroupOnlyWhileAGroupIsChosen)
{
    addSite("http://127.0.0.1:9/news", "News");
    cfg->groupList.insert("News\\");
    w->siteList()->displayGroupTree(false);
    auto* tree = w->findChild<GroupTreeView*>("GroupTree");
    auto* search = w->findChild<QLineEdit*>("EditSearch");
    auto* menu = w->findChild<QMenu*>("MenuCheck");
    QAction* checkGroup = w->findChild<QAction*>("MenuCheckAllSitesInGroup");
    ASSERT_TRUE(tree && search && menu && checkGroup);
    w->show();
    // Opens the Check menu as a click on the menu bar does and reads the item's state.
    auto offered = [&] {
        menu->popup(w->mapToGlobal(QPoint(10, 10)));
        spin();
        const bool enabled = checkGroup->isEnabled();
        menu->hide();
        spin();
        return enabled;
    };
    const struct {
        const char* step;
        std::function<void()> act;
        bool offered;
    } steps[] = {
        {"a search", [&] {
             QTest::keyClicks(search, "127.0.0.1");
             QTest::keyClick(search, Qt::Key_Return);
         }, false},
        {"the menu again", [] {}, false},
        {"a group chosen", [&] { ASSERT_TRUE(tree->selectPath("News")); }, true},
        {"another search", [&] { QTest::keyClick(search, Qt::Key_Return); }, false},
        {"\"Unread sites\" chosen", [&] { tree->setCurrentIndex(tree->topLevelNode(0)); }, false},
        {"the sites' root chosen", [&] { tree->setCurrentIndex(tree->topLevelNode(2)); }, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.act();
        spin();
        EXPECT_EQ(offered(), s.offered);
    }
}

namespace {

// The first column of the first row of `sql` in the data file as another program reads it: what
// the window has committed. "" when there is none or the read fails.
std::string committedValue(const std::string& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::string value;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
            value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

// The window with the program's own check of a site (SiteCheck, made as the program makes it),
// against the HTTP fixture. `m_beforeCheck` and `m_afterCheck` run on the worker around the check,
// before the worker posts CHECK_DONE.
class MainWindowSiteCheckTest : public MainWindowChecksTest {
protected:
    void SetUp() override
    {
        m_givenCheckBody = [this](TCheckThread& thread, ThreadInfo& info) {
            if (m_beforeCheck)
                m_beforeCheck();
            m_check->run(thread, info);
            if (m_afterCheck)
                m_afterCheck();
        };
        MainWindowChecksTest::SetUp();
        m_check = std::make_unique<SiteCheck>(SiteCheck::Environment{
            .config = *cfg,
            .mailQueue = [this]() -> MailQueue* { return w->mailQueue.get(); },
            .online = w->onlineState(),
            .siteCount = [this] { return w->getSiteCount(); },
        });
    }

    // The image of the site's row in the state column, as the list shows it.
    QImage stateImage(const TrackedSite* site)
    {
        SiteGridModel* model = w->siteList()->grid()->siteModel();
        const QModelIndex cell = model->index(model->rowOf(site->id), model->columnOfId(0));
        return model->data(cell, Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage();
    }

    // The user selects the site and clicks Check; true once the check's result is in the data
    // file (its `checks`-th check) and the round has ended.
    bool checkOnce(TrackedSite* site, int checks)
    {
        w->setStatusText(""); // the round's end shows the count again
        selectInGrid({site});
        w->findChild<QAction*>("MenuCheckSelectedSite")->trigger();
        return spinUntil([&] {
            return committedValue(cfg->dataFilePath, "SELECT num_checks FROM site WHERE id=" + site->id)
                       == std::to_string(checks)
                && site->grid_icon == -1 && panel0().endsWith("unread changes");
        });
    }

    // With the window back on screen, a new site served as `name`, checked, changed and checked
    // again: unread, with the change in the data file. The site in *site.
    void addSiteWithUnreadChange(const std::string& name, TrackedSite** site);

    hwtest::HttpTestServer m_server;
    std::unique_ptr<SiteCheck> m_check;
    std::function<void()> m_beforeCheck;
    std::function<void()> m_afterCheck;
};

const char* const kPageBefore = "<html><head><title>Watched</title></head>\n<body>\n"
                                "<p>The quick brown fox jumps over the lazy dog.</p>\n</body></html>\n";
const char* const kPageAfter = "<html><head><title>Watched</title></head>\n<body>\n"
                               "<p>The quick brown fox jumps over the lazy dog.</p>\n<p>Fresh news arrived.</p>\n"
                               "</body></html>\n";

void MainWindowSiteCheckTest::addSiteWithUnreadChange(const std::string& name, TrackedSite** site)
{
    w->restoreWindow();
    spin();
    ASSERT_TRUE(w->isVisible() && !w->isMinimized());
    m_server.setSwitch(name, kPageBefore);
    *site = addSite(m_server.switchUrl(name));
    ASSERT_NE(*site, nullptr);
    ASSERT_TRUE(checkOnce(*site, 1));
    m_server.setSwitch(name, kPageAfter);
    ASSERT_TRUE(checkOnce(*site, 2));
}

} // namespace

// Check is clicked while another program holds the data file (BEGIN EXCLUSIVE) past the busy
// wait, and the page has changed: the check cannot read the stored page to compare with. The
// window takes its result in as that of a failed download: the site's row shows the error image
// (error alerts on), the data file holds the error and the reason, the stored page and digest stay,
// and once the file is free the next check finds the change. The user clicks Check again while the
// site is being checked; that adds no check.
TEST_F(MainWindowSiteCheckTest, ACheckThatCannotReadTheStoredPageEndsInAnErrorOfTheSite)
{
    {
        DbLockGuard db(*cfg, __FILE__, __LINE__);
        cfg->db->setBusyTimeout(100); // the program waits a minute
    }
    m_server.setSwitch("watched", kPageBefore);
    TrackedSite* site = addSiteWithErrorAlerts(m_server.switchUrl("watched"));
    ASSERT_NE(site, nullptr);
    const std::string file = cfg->dataFilePath;
    const std::string where = " FROM site WHERE id=" + site->id;
    const std::string pageWhere = " FROM site_pages WHERE id=" + site->id;
    QAction* check = w->findChild<QAction*>("MenuCheckSelectedSite");
    selectInGrid({site});
    check->trigger();
    ASSERT_TRUE(spinUntil([&] { return committedValue(file, "SELECT num_checks" + where) == "1"; }));
    ASSERT_EQ(site->error_status, 0) << site->error_message;
    const std::string hash = committedValue(file, "SELECT last_downloaded_hash" + where);
    ASSERT_EQ(hash.size(), 40u);
    const std::string diff = committedValue(file, "SELECT last_diff" + pageWhere);
    ASSERT_EQ(diff.find("Fresh news"), std::string::npos);

    m_server.setSwitch("watched", kPageAfter);
    CppSQLite3DB holder;
    holder.open(file.c_str());
    holder.execDML("BEGIN EXCLUSIVE;");
    std::atomic<bool> pressedAgain{false};
    m_beforeCheck = [&] {
        // The worker holds the site until the user's second click is in.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(EVENT_WAIT_MS);
        while (!pressedAgain && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    m_afterCheck = [&] { holder.execDML("ROLLBACK;"); }; // the check has ended; its take-in has not
    selectInGrid({site});
    check->trigger();
    // Handed to a worker, which waits: the second click comes while the site is being checked.
    ASSERT_TRUE(spinUntil([&] { return w->downloadQueue->isBusy(site->id) && w->downloadQueue->queuedCount() == 0; }));
    check->trigger();
    spin();
    EXPECT_EQ(w->downloadQueue->queuedCount(), 0) << "a second check of the busy site was queued";
    pressedAgain = true;
    ASSERT_TRUE(spinUntil([&] { return committedValue(file, "SELECT num_checks" + where) == "2"; }));
    m_beforeCheck = nullptr;
    m_afterCheck = nullptr;
    EXPECT_EQ(site->num_checks, 2);
    // The site was read: the error's alert made it unread, a mark its recovery takes back.
    EXPECT_EQ(committedValue(file, "SELECT error_status" + where), std::to_string(kSiteCheckFailedMarkedUnread));
    EXPECT_EQ(committedValue(file, "SELECT error_message" + where),
              "Could not read the stored page to compare with: the data file was busy");
    EXPECT_EQ(committedValue(file, "SELECT unread" + where), "1");
    EXPECT_EQ(committedValue(file, "SELECT num_updates" + where), "0");
    EXPECT_EQ(committedValue(file, "SELECT last_downloaded_hash" + where), hash);
    EXPECT_EQ(committedValue(file, "SELECT last_diff" + pageWhere), diff);
    EXPECT_EQ(site->error_status, kSiteCheckFailedMarkedUnread);
    EXPECT_TRUE(site->unread);
    ASSERT_TRUE(waitForRedraw(*w));
    EXPECT_TRUE(stateImage(site) == gridImage(5).pixmap(16, 16).toImage()) << "the row shows no error image";
    EXPECT_TRUE(m_sink.boxes().empty());

    // The file is free: the next check compares again and finds the change.
    selectInGrid({site});
    check->trigger();
    ASSERT_TRUE(spinUntil([&] { return committedValue(file, "SELECT num_checks" + where) == "3"; }));
    EXPECT_EQ(committedValue(file, "SELECT error_status" + where), "0");
    EXPECT_EQ(committedValue(file, "SELECT error_message" + where), "");
    EXPECT_EQ(committedValue(file, "SELECT num_updates" + where), "1");
    EXPECT_EQ(committedValue(file, "SELECT unread" + where), "1");
    EXPECT_NE(committedValue(file, "SELECT last_diff" + pageWhere).find("Fresh news"), std::string::npos);
    ASSERT_TRUE(waitForRedraw(*w));
    EXPECT_TRUE(stateImage(site) == gridImage(7).pixmap(16, 16).toImage()) << "the row shows no unread image";
}

// A change the user has not read, then a check that fails (the server answers 500; error alerts
// on), then one that downloads the page again as it was after the change: the site stays unread
// all the way, in the list under "Unread sites", in the status bar's count, in the row's image and
// in the data file. The failed check shows the error image meanwhile.
TEST_F(MainWindowSiteCheckTest, AChangeNotYetReadStaysUnreadThroughAFailedCheck)
{
    m_server.setSwitch("watched", kPageBefore);
    TrackedSite* site = addSiteWithErrorAlerts(m_server.switchUrl("watched"));
    ASSERT_NE(site, nullptr);
    const std::string file = cfg->dataFilePath;
    const std::string where = " FROM site WHERE id=" + site->id;
    ASSERT_TRUE(checkOnce(site, 1));
    m_server.setSwitch("watched", kPageAfter);
    ASSERT_TRUE(checkOnce(site, 2));
    ASSERT_TRUE(site->unread);
    ASSERT_EQ(panel0(), "1 unread changes");

    // "Unread sites" lists it through what follows.
    auto* tree = w->findChild<GroupTreeView*>("GroupTree");
    w->siteList()->displayGroupTree(false);
    tree->setCurrentIndex(tree->topLevelNode(0));
    spin();
    SiteGridModel* model = w->siteList()->grid()->siteModel();
    auto listed = [&] { return model->rowOf(site->id) >= 0; };
    ASSERT_TRUE(listed());

    m_server.setSwitch("watched", "<html><body>Down for maintenance</body></html>", 500);
    ASSERT_TRUE(checkOnce(site, 3));
    EXPECT_EQ(committedValue(file, "SELECT error_status" + where), "1");
    EXPECT_EQ(committedValue(file, "SELECT unread" + where), "1");
    ASSERT_TRUE(waitForRedraw(*w));
    EXPECT_TRUE(stateImage(site) == gridImage(5).pixmap(16, 16).toImage()) << "the row shows no error image";

    m_server.setSwitch("watched", kPageAfter);
    ASSERT_TRUE(checkOnce(site, 4));
    spin();
    EXPECT_EQ(committedValue(file, "SELECT error_status" + where), "0");
    EXPECT_EQ(committedValue(file, "SELECT num_updates" + where), "1");
    EXPECT_EQ(committedValue(file, "SELECT unread" + where), "1") << "the change lost its unread mark";
    EXPECT_TRUE(site->unread);
    EXPECT_EQ(panel0(), "1 unread changes");
    EXPECT_TRUE(listed()) << "the site left Unread sites";
    ASSERT_TRUE(waitForRedraw(*w));
    EXPECT_TRUE(stateImage(site) == gridImage(7).pixmap(16, 16).toImage()) << "the row shows no unread image";
    EXPECT_TRUE(m_sink.boxes().empty());
}

// The site on view is read only while its page is on screen. The user opens the site, reads it and
// sends the window away (minimised, or to the tray), or does so while the delay runs; a check
// finds a change, and its end shows the page again in the window out of sight. The change stays
// unread, with no delay running to read it (a delay of 0 reads nothing either), until the window
// is back on screen: the delay starts then and reads it. The other side: on screen, the page shown
// again after its check is read past the delay.
TEST_F(MainWindowSiteCheckTest, TheSiteOnViewIsReadOnlyWhileTheWindowIsOnScreen)
{
    enum class Away { Stays, Minimised, Tray, MinimisedDuringTheDelay };
    struct Row {
        const char* name;
        Away away;
        int delay; // the mark-as-read delay while the window is away, in seconds
    };
    const Row rows[] = {
        {"on-screen", Away::Stays, 1},
        {"minimised", Away::Minimised, 1},
        {"minimised-no-delay", Away::Minimised, 0},
        {"tray", Away::Tray, 1},
        {"tray-no-delay", Away::Tray, 0},
        {"minimised-during-the-delay", Away::MinimisedDuringTheDelay, 1},
    };
    const std::string file = cfg->dataFilePath;
    WebBrowserPanel* panel = w->webBrowser();
    ASSERT_NE(hwtest::waitForBrowser(panel), nullptr);
    auto* viewTimer = w->findChild<QTimer*>("ViewTimer");
    ASSERT_NE(viewTimer, nullptr);
    QSignalSpy finished(panel, &WebBrowserPanel::viewFinished);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = row.name;
        TrackedSite* site = nullptr;
        ASSERT_NO_FATAL_FAILURE(addSiteWithUnreadChange(name, &site));
        const std::string where = " FROM site WHERE id=" + site->id;
        auto stored = [&](const std::string& column) { return committedValue(file, "SELECT " + column + where); };

        // Opened and read.
        cfg->Pref.mark_as_read_delay = 0;
        const int viewsBefore = static_cast<int>(finished.count());
        w->ViewSite(site, false, false);
        ASSERT_TRUE(spinUntil([&] { return finished.count() > viewsBefore; }));
        ASSERT_EQ(stored("unread"), "0");
        ASSERT_EQ(panel->viewedSite(), site);

        cfg->Pref.mark_as_read_delay = row.delay;
        if (row.away == Away::MinimisedDuringTheDelay) {
            w->ViewSite(site, false, false); // the delay runs
            ASSERT_TRUE(viewTimer->isActive());
        }
        // Minimised by the user, onto the task bar or into the tray.
        cfg->Pref.minimize_to_tray = row.away == Away::Tray;
        if (row.away != Away::Stays)
            w->showMinimized();
        const bool away = row.away != Away::Stays;
        ASSERT_TRUE(spinUntil([&] {
            return away == (!w->isVisible() || w->isMinimized()) && (row.away != Away::Tray || !w->isVisible());
        }));
        EXPECT_FALSE(viewTimer->isActive()) << "a delay runs out of sight";

        // The change, and the page shown again as its check ends.
        m_server.setSwitch(name, "<html><head><title>Watched</title></head>\n<body>\n<p>Fresh news arrived.</p>\n"
                                 "<p>More news arrived later.</p>\n</body></html>\n");
        const int shownBefore = static_cast<int>(finished.count());
        ASSERT_TRUE(checkOnce(site, 3));
        ASSERT_TRUE(spinUntil([&] { return finished.count() > shownBefore; })) << "the page was not shown again";
        ASSERT_EQ(stored("num_updates"), "2");
        if (!away) {
            ASSERT_TRUE(spinUntil([&] { return stored("unread") == "0"; })) << "the page on screen was not read";
            EXPECT_FALSE(site->unread);
            continue;
        }
        EXPECT_FALSE(viewTimer->isActive()) << "a delay runs out of sight";
        EXPECT_TRUE(site->unread);
        EXPECT_EQ(stored("unread"), "1") << "the change was read out of sight";
        EXPECT_EQ(stored("num_views"), "1");
        EXPECT_EQ(panel0(), "1 unread changes");

        // Back on screen with the page: read past the delay.
        w->restoreWindow();
        ASSERT_TRUE(w->isVisible() && !w->isMinimized());
        if (row.delay != 0) {
            // Read before the event loop runs again: the delay cannot have ended yet.
            EXPECT_TRUE(viewTimer->isActive()) << "the delay did not start";
        }
        ASSERT_TRUE(spinUntil([&] { return stored("unread") == "0"; })) << "the page back on screen was not read";
        EXPECT_FALSE(site->unread);
        EXPECT_EQ(stored("num_views"), "2");
    }
    EXPECT_TRUE(m_sink.boxes().empty());
}

// A page in the default browser is on view whatever the program's window does. The user opens a
// site with an unread change there and sends the window away (minimised, or into the tray) within
// the mark-as-read delay: the delay runs on, and past it the site is read, the window still away.
TEST_F(MainWindowSiteCheckTest, ThePageInTheDefaultBrowserIsReadPastTheDelayWhateverTheWindowDoes)
{
    enum class Away { Minimised, Tray };
    const struct {
        const char* name;
        Away away;
    } rows[] = {
        {"default-browser-minimised", Away::Minimised},
        {"default-browser-tray", Away::Tray},
    };
    hwtest::TempDir tools;
    const std::string opener = tools.file("opener.sh");
    ASSERT_TRUE(hwtest::writeFile(opener, "#!/bin/sh\nexit 0\n"));
    ::chmod(opener.c_str(), 0700);
    platform::setShellOpenCommand(opener);
    const std::string file = cfg->dataFilePath;
    WebBrowserPanel* panel = w->webBrowser();
    ASSERT_NE(hwtest::waitForBrowser(panel), nullptr);
    auto* viewTimer = w->findChild<QTimer*>("ViewTimer");
    ASSERT_NE(viewTimer, nullptr);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = row.name;
        TrackedSite* site = nullptr;
        ASSERT_NO_FATAL_FAILURE(addSiteWithUnreadChange(name, &site));
        const std::string where = " FROM site WHERE id=" + site->id;
        auto stored = [&](const std::string& column) { return committedValue(file, "SELECT " + column + where); };
        ASSERT_EQ(stored("unread"), "1");
        const std::string viewsBefore = stored("num_views");

        // Opened in the default browser, and the window sent away before the event loop runs
        // again: within the delay, whatever the machine's load.
        cfg->Pref.mark_as_read_delay = 1;
        cfg->Pref.minimize_to_tray = row.away == Away::Tray;
        w->ViewSiteInDefaultBrowser(site);
        ASSERT_EQ(panel->viewedSite(), site);
        ASSERT_TRUE(viewTimer->isActive()) << "the delay did not start";
        w->showMinimized();
        const auto away = [&] { return row.away == Away::Tray ? !w->isVisible() : w->isMinimized(); };
        ASSERT_TRUE(spinUntil(away)) << "the window did not go away";

        ASSERT_TRUE(spinUntil([&] { return stored("unread") == "0"; }))
            << "the page in the default browser was not read while the window was away";
        EXPECT_TRUE(away()) << "the window came back";
        EXPECT_FALSE(site->unread);
        EXPECT_EQ(cfg->unreadSiteIds.count(site->id), 0u);
        EXPECT_EQ(stored("num_views"), std::to_string(std::stoi(viewsBefore) + 1));
    }
    platform::setShellOpenCommand("");
    EXPECT_TRUE(m_sink.boxes().empty());
}

// The user opens a site whose last check failed, to see what is wrong: the page view shows the
// error page, which shows nothing of the page. Past the mark-as-read delay, a change the user has
// not seen and the user's own Mark as unread stay unread, and the revision the next check compares
// with stays the one the user read. Once the page is back the site is still flagged, and opening
// it shows the change highlighted and reads it. The other side: a site that was read before the
// error has only the error's own mark, which the view of the error page takes away.
TEST_F(MainWindowSiteCheckTest, OpeningASiteInErrorReadsNoChangeTheUserHasNotSeen)
{
    enum class Before { Change, UsersMark, Read };
    struct Row {
        const char* name;
        Before before;
        bool errorAlert;
        bool inDefaultBrowser; // View in default browser instead of the page view
    };
    const Row rows[] = {
        {"change-no-alert", Before::Change, false, false},
        {"change-alert", Before::Change, true, false},
        {"users-mark-alert", Before::UsersMark, true, false},
        {"read-alert", Before::Read, true, false},
        {"read-no-alert", Before::Read, false, false},
        {"change-alert-default-browser", Before::Change, true, true},
        {"users-mark-alert-default-browser", Before::UsersMark, true, true},
        {"read-alert-default-browser", Before::Read, true, true},
    };
    hwtest::TempDir tools;
    const std::string opener = tools.file("opener.sh");
    ASSERT_TRUE(hwtest::writeFile(opener, "#!/bin/sh\nexit 0\n"));
    ::chmod(opener.c_str(), 0700);
    platform::setShellOpenCommand(opener);
    const std::string file = cfg->dataFilePath;
    WebBrowserPanel* panel = w->webBrowser();
    ASSERT_NE(hwtest::waitForBrowser(panel), nullptr);
    auto* grid = w->siteList()->grid();
    // A click on the site's row, then Return.
    auto openRow = [&](TrackedSite* site) {
        selectInGrid({site});
        const QAbstractItemModel* model = grid->model();
        for (int r = 0; r < model->rowCount(); ++r)
            if (grid->siteOf(model->index(r, 0)) == site)
                grid->setCurrentIndex(model->index(r, 0));
        ASSERT_EQ(grid->focusedSite(), site);
        QTest::keyClick(grid, Qt::Key_Return);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = row.name;
        const bool unreadBefore = row.before != Before::Read;
        m_server.setSwitch(name, kPageBefore);
        TrackedSite* site = addSiteWithErrorAlerts(m_server.switchUrl(name));
        ASSERT_NE(site, nullptr);
        site->error_alert = row.errorAlert;
        {
            DbLockGuard db(*cfg, __FILE__, __LINE__);
            ASSERT_TRUE(cfg->DB_updateSite(site, false));
        }
        const std::string where = " FROM site WHERE id=" + site->id;
        const std::string pageWhere = " FROM site_pages WHERE id=" + site->id;
        auto stored = [&](const std::string& column) { return committedValue(file, "SELECT " + column + where); };
        auto storedPage = [&](const std::string& column) { return committedValue(file, "SELECT " + column + pageWhere); };
        ASSERT_TRUE(checkOnce(site, 1));
        m_server.setSwitch(name, kPageAfter);
        ASSERT_TRUE(checkOnce(site, 2));
        ASSERT_TRUE(site->unread);
        if (row.before != Before::Change) {
            selectInGrid({site});
            w->findChild<QAction*>("MenuSitesMarkAsRead")->trigger();
            ASSERT_EQ(stored("unread"), "0");
            if (row.before == Before::UsersMark) {
                w->findChild<QAction*>("MenuSitesMarkAsUnread")->trigger();
                ASSERT_EQ(stored("unread"), "1");
            }
        }
        const std::string readRevision = storedPage("last_viewed");
        ASSERT_EQ(readRevision.find("Fresh news"), std::string::npos) << "the change was read before the test";

        m_server.setSwitch(name, "<html><body>Down for maintenance</body></html>", 500);
        ASSERT_TRUE(checkOnce(site, 3));
        ASSERT_NE(site->error_status, kSiteNoError);
        ASSERT_EQ(site->unread, unreadBefore || row.errorAlert);

        // Return on the row: the error page, read past the delay (the view is counted then). In
        // the default browser the live address, which has just failed, reads the same.
        cfg->Pref.mark_as_read_delay = 1;
        const std::string viewsBefore = stored("num_views");
        QSignalSpy finished(panel, &WebBrowserPanel::viewFinished);
        if (row.inDefaultBrowser) {
            selectInGrid({site});
            w->findChild<QAction*>("MenuSitesViewInDefaultBrowser")->trigger();
            ASSERT_TRUE(spinUntil([&] { return panel->viewedSite() == site; }));
        } else {
            openRow(site);
            ASSERT_TRUE(spinUntil([&] { return finished.count() == 1; }));
            EXPECT_EQ(panel->viewedSite(), site);
            EXPECT_NE(hwtest::readFile(WebBrowserPanel::pagePath()).find("<H1>Error</H1>"), std::string::npos)
                << "the view did not show the error page";
        }
        ASSERT_TRUE(spinUntil([&] { return stored("num_views") != viewsBefore; })) << "the delay never ended";
        spin();
        EXPECT_EQ(site->unread, unreadBefore);
        EXPECT_EQ(cfg->unreadSiteIds.count(site->id), unreadBefore ? 1u : 0u);
        EXPECT_EQ(stored("unread"), unreadBefore ? "1" : "0") << "the error page read the site";
        EXPECT_EQ(stored("error_status"), std::to_string(site->error_status)) << "memory and file differ";
        EXPECT_EQ(storedPage("last_viewed"), readRevision) << "the revision not shown counts as read";
        EXPECT_EQ(panel0().toStdString(), std::to_string(cfg->unreadSiteIds.size()) + " unread changes");

        // The page is back. The view stays on the site and shows it again: that page is read
        // only past a delay longer than the test.
        cfg->Pref.mark_as_read_delay = 600;
        m_server.setSwitch(name, kPageAfter);
        ASSERT_TRUE(checkOnce(site, 4));
        spin();
        EXPECT_EQ(stored("error_status"), "0");
        EXPECT_EQ(stored("num_updates"), "1") << "the page did not change again";
        EXPECT_EQ(site->unread, unreadBefore);
        EXPECT_EQ(stored("unread"), unreadBefore ? "1" : "0");
        if (!unreadBefore)
            continue;
        EXPECT_EQ(panel0(), "1 unread changes");

        // Opened again: the change highlighted, and read.
        cfg->Pref.mark_as_read_delay = 0;
        const int shownBefore = static_cast<int>(finished.count());
        openRow(site);
        ASSERT_TRUE(spinUntil([&] { return finished.count() > shownBefore && !site->unread; }));
        EXPECT_NE(hwtest::readFile(WebBrowserPanel::pagePath()).find("Fresh news"), std::string::npos);
        EXPECT_FALSE(panel->changes().changePositions().empty()) << "the change is not highlighted";
        EXPECT_EQ(stored("unread"), "0");
        EXPECT_EQ(storedPage("last_viewed"), storedPage("last_downloaded"));
        EXPECT_NE(storedPage("last_viewed").find("Fresh news"), std::string::npos);
    }
    platform::setShellOpenCommand("");
    EXPECT_TRUE(m_sink.boxes().empty());
}
