// The main window's commands on thousands of rows at once: a drag onto a group, the follow-up
// mark, marking read or unread from the list, its keys and the tree, a check of the selection.
// Each leaves the list, the tree, the site list in memory and the data file in agreement, and
// the rows change or leave the list in a few steps of its model, not one step per row.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>
#include <QtTest/QTest>

#include "MainWindowTestSupport.h"
#include "app/check/DownloadQueue.h"
#include "app/check/TCheckThread.h"
#include "app/check/ThreadInfo.h"
#include "app/control/StatusTexts.h"
#include "app/forms/FormMainSrc.h"
#include "app/forms/GroupTreeView.h"
#include "app/forms/SiteGridView.h"
#include "app/forms/SiteListPanel.h"
#include "app/messages/MainMessages.h"
#include "app/messages/MainWindowLocks.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/TrackedSite.h"

namespace {

// What the grid's model told its views: rows inserted or removed, resets, and repaints.
struct ModelSteps {
    int inserted = 0;
    int removed = 0;
    int resets = 0;
    int repaints = 0;
    // Steps that change which rows there are.
    int structural() const { return inserted + removed + resets; }
};

// The checks of a round, each held once it has reported its first stage until the test lets them
// all go: the user's command then comes while some checks run and the others wait in the queue.
// A check counts itself and, with `findsChange`, a change of its page, which makes its site unread.
struct HeldChecks {
    explicit HeldChecks(bool change) : findsChange(change) {}
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
    void run(TCheckThread& thread, ThreadInfo& info)
    {
        {
            ThreadInfoLock record(info, __FILE__, __LINE__);
            info.statusText = "Downloading";
        }
        thread.target().post(UPDATE_STATUS, info.threadNum);
        ++started;
        {
            std::unique_lock<std::mutex> lock(mutex);
            opened.wait(lock, [this] { return open; });
        }
        info.sitecopy->num_checks += 1;
        info.sitecopy->time_last_checked_local = 1700000000;
        if (findsChange) {
            info.sitecopy->unread = true;
            info.sitecopy->num_updates += 1;
            thread.countUnread();
        }
    }

    const bool findsChange;
    std::atomic<int> started{0};
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

class MainWindowManyRowsTest : public MainWindowFixture {
protected:
    static constexpr int kMany = 5000;

    void SetUp() override
    {
        MainWindowFixture::SetUp();
        startWindow();
    }

    void startWindow()
    {
        program = start();
        spin();
        w = program->window();
        cfg = program->configuration();
        grid = w->siteList()->grid();
        tree = w->siteList()->groupTree();
        SiteGridModel* model = grid->siteModel();
        QObject::connect(model, &QAbstractItemModel::rowsInserted, [this] { ++steps.inserted; });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, [this] { ++steps.removed; });
        QObject::connect(model, &QAbstractItemModel::modelReset, [this] { ++steps.resets; });
        QObject::connect(model, &QAbstractItemModel::dataChanged, [this] { ++steps.repaints; });
    }

    // A window of its own for a case of a table.
    void restart()
    {
        freshHome();
        startWindow();
    }

    // Stores `count` sites named `prefix` and a four-digit number in `group`, in one batch, with
    // the given read state and mark, and files them in the lists.
    std::vector<TrackedSite*> addSites(int count, const std::string& prefix, const std::string& group,
                                       bool unread = false, bool followup = false)
    {
        std::vector<TrackedSite*> sites;
        DbLockGuard db(*cfg, __FILE__, __LINE__);
        EXPECT_TRUE(cfg->DB_updateSitesBegin());
        char name[64];
        for (int i = 0; i < count; ++i) {
            auto* site = new TrackedSite;
            cfg->setNewSiteDefaults(site);
            std::snprintf(name, sizeof name, "%s %04d", prefix.c_str(), i);
            site->name = name;
            site->url = "http://127.0.0.1:9/" + std::to_string(m_urls++);
            site->site_group = group;
            site->enabled = true;
            site->unread = unread;
            site->followup = followup;
            EXPECT_TRUE(cfg->DB_insertMultipleSites(site));
            sites.push_back(site);
        }
        EXPECT_TRUE(cfg->DB_updateSitesEnd(true));
        SitesLockGuard lock(w->listLocks());
        for (TrackedSite* site : sites) {
            site->next = cfg->siteList;
            cfg->siteList = site;
            cfg->setSiteUnread(site, unread);
        }
        if (!group.empty())
            cfg->groupList.insert(group + "\\");
        return sites;
    }

    QModelIndex groupNode(const char* caption) const
    {
        const QAbstractItemModel* nodes = tree->model();
        const QModelIndexList found = nodes->match(nodes->index(0, 0), Qt::DisplayRole, QString(caption), 1,
                                                   Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? QModelIndex() : found.first();
    }

    // Selects the rows from `first` to `last` (view order), as a click and a Shift-click do.
    void selectRows(int first, int last)
    {
        const QAbstractItemModel* model = grid->model();
        grid->setCurrentIndex(model->index(first, 0));
        grid->selectionModel()->select(QItemSelection(model->index(first, 0), model->index(last, 0)),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // A click on the first row, then Ctrl+A.
    void pressCtrlA()
    {
        selectRows(0, 0);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    }

    // Drops the selected rows on the tree's node, with the ids the grid's drag carries.
    void dropSelectedRowsOn(const QModelIndex& node)
    {
        ASSERT_TRUE(node.isValid());
        std::unique_ptr<QMimeData> data(grid->model()->mimeData(grid->selectionModel()->selectedIndexes()));
        ASSERT_TRUE(data);
        const QString ids = QString::fromUtf8(data->data(SITE_IDS_MIME_TYPE));
        emit tree->sitesDropped(ids.split('\n', Qt::SkipEmptyParts), node);
        spin();
    }

    std::vector<std::string> listedNames() const
    {
        std::vector<std::string> names;
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            names.push_back(grid->siteOf(grid->model()->index(row, 0))->name);
        return names;
    }
    int stored(const std::string& where) const
    {
        return cfg->db->execScalar(("SELECT count(*) FROM site WHERE " + where).c_str());
    }
    QString panel0() const { return w->findChild<QLabel*>("StatusPanel0")->text(); }

    ProgramStart* program = nullptr;
    TFormMain* w = nullptr;
    Configuration* cfg = nullptr;
    NewGridView* grid = nullptr;
    GroupTreeView* tree = nullptr;
    ModelSteps steps;

private:
    int m_urls = 0;
};

} // namespace

// A drag of 5,000 rows onto a group: the data file and memory hold the move, the rows leave a
// group's list in one step and stay under "Tracked sites", which still lists them, and the groups
// the drag emptied leave the tree.
TEST_F(MainWindowManyRowsTest, FiveThousandRowsDraggedOntoAGroupMoveInOneStep)
{
    struct Case {
        const char* name;
        int groups;          // the dragged sites are spread over "From 0" ... "From n-1"
        const char* shown;   // a group path, or empty for "Tracked sites"
        bool stayListed;     // the dragged rows
        std::vector<std::string> listedAfter; // the rows besides the dragged ones
        std::vector<std::string> treeAfter;
    } cases[] = {
        {"the rows of one group", 1, "From 0", false, {"Zz stays 0000"}, {"From 0", "Target"}},
        {"rows of five groups under Tracked sites", 5, "", true,
         {"Target 0000", "Target 0001", "Zz stays 0000"}, {"From 0", "Target"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        std::vector<TrackedSite*> dragged;
        for (int g = 0; g < c.groups; ++g) {
            const std::vector<TrackedSite*> some = addSites(kMany / c.groups, "Many " + std::to_string(g), "From " + std::to_string(g));
            dragged.insert(dragged.end(), some.begin(), some.end());
        }
        addSites(1, "Zz stays", "From 0");
        addSites(2, "Target", "Target");
        if (*c.shown)
            showGroup(c.shown);
        else
            showTopNode(2);
        ASSERT_EQ(listedNames()[0], "Many 0 0000") << "sorted by name";
        selectRows(0, kMany - 1);
        ASSERT_EQ(grid->selectedSites().size(), static_cast<size_t>(kMany));
        steps = {};

        dropSelectedRowsOn(groupNode("Target"));

        EXPECT_LE(steps.structural(), 2);
        std::vector<std::string> others = listedNames();
        std::erase_if(others, [](const std::string& name) { return name.rfind("Many ", 0) == 0; });
        EXPECT_EQ(others, c.listedAfter);
        int inTarget = 0;
        int listed = 0;
        for (TrackedSite* site : dragged) {
            inTarget += site->site_group == "Target";
            listed += grid->siteModel()->rowOf(site->id) >= 0;
        }
        EXPECT_EQ(inTarget, kMany);
        EXPECT_EQ(listed, c.stayListed ? kMany : 0);
        EXPECT_EQ(stored("site_group = 'Target'"), kMany + 2);
        EXPECT_EQ(stored("site_group LIKE 'From %'"), 1);
        EXPECT_EQ(w->siteList()->GroupTreeToStringList(), c.treeAfter);
    }
}

// Removing the follow-up mark of 5,000 rows under "Follow-up" takes their rows out in one step;
// the marks are gone in memory and in the data file, and the rows still marked stay.
TEST_F(MainWindowManyRowsTest, FiveThousandMarksRemovedUnderFollowUpLeaveTheListInOneStep)
{
    const std::vector<TrackedSite*> unmarked = addSites(kMany, "Many", "Marked", false, true);
    addSites(2, "Zz kept", "Marked", false, true);
    showTopNode(1);
    ASSERT_EQ(listedNames().size(), static_cast<size_t>(kMany + 2));
    selectRows(0, kMany - 1);
    steps = {};

    w->findChild<QAction*>("GridViewPopUpFollowUpRemove")->trigger();
    spin();

    EXPECT_LE(steps.structural(), 1);
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"Zz kept 0000", "Zz kept 0001"}));
    int marked = 0;
    for (TrackedSite* site : unmarked)
        marked += site->followup;
    EXPECT_EQ(marked, 0);
    EXPECT_EQ(stored("followup = 1"), 2);
    EXPECT_EQ(w->siteList()->GroupTreeToStringList(), std::vector<std::string>{"Marked"});
    EXPECT_TRUE(grid->selectionModel()->selectedRows().isEmpty());
    EXPECT_FALSE(w->findChild<QAction*>("MenuSitesDelete")->isEnabled()) << "the commands follow the empty selection";
}

// Ctrl+Shift+A reads every listed site, whichever row is chosen: under "Unread sites" and under a
// group (whose list holds read sites too; an unread site of another group stays unread). The rows
// are repainted in a few ranges, and the unread count and the tray follow.
TEST_F(MainWindowManyRowsTest, CtrlShiftAReadsEveryListedSite)
{
    struct Case {
        const char* name;
        const char* shown; // a group path, or empty for "Unread sites"
        int readListed;    // read sites of the shown group
        int unreadElsewhere;
    } cases[] = {
        {"Unread sites", "", 0, 0},
        {"a group", "Listed", 30, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        const std::vector<TrackedSite*> unread = addSites(164, "Unread", "Listed", true);
        addSites(c.readListed, "Read", "Listed");
        const std::vector<TrackedSite*> elsewhere = addSites(c.unreadElsewhere, "Elsewhere", "Other", true);
        if (*c.shown)
            showGroup(c.shown);
        else
            showTopNode(0);
        const size_t rows = static_cast<size_t>(164 + c.readListed);
        ASSERT_EQ(listedNames().size(), rows);
        selectRows(3, 3); // one row chosen
        steps = {};

        QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        spin();

        int stillUnread = 0;
        for (TrackedSite* site : unread)
            stillUnread += site->unread;
        EXPECT_EQ(stillUnread, 0);
        EXPECT_EQ(cfg->unreadSiteIds.size(), elsewhere.size());
        EXPECT_EQ(stored("unread = 1"), c.unreadElsewhere);
        EXPECT_EQ(panel0(), QString("%1 unread changes").arg(c.unreadElsewhere));
        EXPECT_EQ(m_tray.current, trayLookFor(c.unreadElsewhere != 0, cfg->Pref.notify_animate));
        // Under "Unread sites" the rows read stay, shown as read, until the node is chosen again.
        EXPECT_EQ(listedNames().size(), rows);
        EXPECT_EQ(steps.structural(), 0);
        EXPECT_LE(steps.repaints, 10);
    }
}

// A search lists hits of every group. Rows dragged onto a group stay listed while the search still
// finds them, so that the next command (here Ctrl+A and Delete) takes all of them.
TEST_F(MainWindowManyRowsTest, SearchHitsMovedByADragStayListed)
{
    addSites(3, "Alpha page", "Alpha"); // "Alpha page 0000" ... "0002"
    addSites(3, "Beta page", "Beta");
    addSites(3, "Gamma page", "Gamma");
    showTopNode(2);
    auto* search = w->findChild<QLineEdit*>("EditSearch");
    ASSERT_NE(search, nullptr);
    search->setText("page 0002");
    QTest::keyClick(search, Qt::Key_Return);
    spin();
    const std::vector<std::string> hits = {"Alpha page 0002", "Beta page 0002", "Gamma page 0002"};
    ASSERT_EQ(listedNames(), hits);

    pressCtrlA();
    dropSelectedRowsOn(groupNode("Alpha"));

    EXPECT_EQ(listedNames(), hits);
    EXPECT_EQ(stored("site_group = 'Alpha'"), 5);
    EXPECT_EQ(stored("site_group = 'Alpha' AND name LIKE '% page 0002'"), 3);
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        EXPECT_EQ(grid->siteOf(grid->model()->index(row, 0))->site_group, "Alpha");
    pressCtrlA();
    m_sink.clear();
    m_sink.setAnswer(false);
    QTest::keyClick(grid, Qt::Key_Delete);
    spin();
    ASSERT_EQ(m_sink.boxes().size(), 1u);
    EXPECT_EQ(m_sink.boxes()[0].text, "Are you sure you want to delete the 3 selected sites?");
}

// A command on many rows while their checks run or wait in the queue, their results then taken
// in by the window as a round brings them. The shown node keeps, at once and in one step, the rows
// of the sites it still lists: rows dragged onto a group stay under "Tracked sites", "Unread
// sites", "Follow-up" and a search, showing their new group, and leave a group's list; rows read
// under "Unread sites" stay, shown as read. The round's redraws bring back no row the command
// took out, and Ctrl+Shift+A then reads every row listed.
TEST_F(MainWindowManyRowsTest, RowsACommandChangesDuringARoundStayAsTheCommandLeftThem)
{
    constexpr int kRows = 400;
    const int kGroupNode = -1;
    const int kSearch = -2;
    struct Case {
        const char* name;
        int shown;             // a top-level row, kGroupNode (the group "From") or kSearch
        bool unread, followup; // of the kRows sites before the command
        bool findsChange;      // what their checks find
        std::function<void()> command;
        bool listed; // whether their rows are listed after the command and after the round
        bool moved;  // whether they are in the group "Target" after the command
    };
    const auto drag = [this] { dropSelectedRowsOn(groupNode("Target")); };
    const auto item = [this](const char* name) { return [this, name] { w->findChild<QAction*>(name)->trigger(); }; };
    const Case cases[] = {
        {"drag under Tracked sites", 2, false, false, true, drag, true, true},
        {"drag under Unread sites", 0, true, false, true, drag, true, true},
        {"drag under Follow-up", 1, false, true, true, drag, true, true},
        {"drag from the hits of a search", kSearch, false, false, true, drag, true, true},
        {"drag from the group's own list", kGroupNode, false, false, true, drag, false, true},
        {"follow-up removed under Follow-up", 1, false, true, true, item("GridViewPopUpFollowUpRemove"), false, false},
        {"read by Ctrl+R under Unread sites", 0, true, false, false,
         [this] { QTest::keyClick(grid, Qt::Key_R, Qt::ControlModifier); }, true, false},
        {"Unread sites marked read from the tree", 0, true, false, false, item("GroupTreePopUpMarkAsRead"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto held = std::make_shared<HeldChecks>(c.findsChange);
        struct Release {
            std::shared_ptr<HeldChecks> checks;
            ~Release() { checks->release(); } // also when the case fails: the window's end joins the workers
        } release{held};
        m_checkBody = [held](TCheckThread& thread, ThreadInfo& info) { held->run(thread, info); };
        restart();
        w->findChild<QTimer*>("BackgroundTimer")->stop(); // no scheduler pass queues other sites meanwhile
        const std::vector<TrackedSite*> sites = addSites(kRows, "Many", "From", c.unread, c.followup);
        addSites(1, "Zz stays", "From");
        addSites(2, "Target", "Target");
        if (c.shown == kSearch) {
            showTopNode(2);
            auto* search = w->findChild<QLineEdit*>("EditSearch");
            search->setText("Many");
            QTest::keyClick(search, Qt::Key_Return);
            spin();
        } else if (c.shown == kGroupNode) {
            showGroup("From");
        } else {
            showTopNode(c.shown);
        }
        ASSERT_EQ(listedNames()[0], "Many 0000") << "sorted by name";
        auto listedOfThem = [&] {
            int listed = 0;
            for (const TrackedSite* site : sites)
                listed += grid->siteModel()->rowOf(site->id) >= 0;
            return listed;
        };
        ASSERT_EQ(listedOfThem(), kRows);
        // The user checks the rows; some checks start, the others wait.
        selectRows(0, 0);
        selectRows(0, kRows - 1);
        w->findChild<QAction*>("MenuSitesCheck")->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return held->started > 0; }, 60000));
        ASSERT_GT(w->downloadQueue->queuedCount(), 0);
        steps = {};

        c.command();
        spin();

        EXPECT_LE(steps.structural(), 2);
        EXPECT_EQ(listedOfThem(), c.listed ? kRows : 0);
        const int groupColumn = grid->siteModel()->columnOfId(8);
        int shownInTarget = 0;
        for (const TrackedSite* site : sites) {
            const int row = grid->siteModel()->rowOf(site->id);
            if (row >= 0)
                shownInTarget += grid->siteModel()->data(grid->siteModel()->index(row, groupColumn), Qt::DisplayRole) == "Target";
        }
        EXPECT_EQ(shownInTarget, c.listed && c.moved ? kRows : 0);
        steps = {};

        held->release();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const TrackedSite* site : sites)
                    if (site->num_checks != 1 || w->downloadQueue->isBusy(site->id))
                        return false;
                return true;
            },
            120000))
            << "the round did not end";
        ASSERT_TRUE(waitForRedraw(*w));

        EXPECT_EQ(steps.inserted, 0) << "a redraw brought back rows";
        EXPECT_EQ(listedOfThem(), c.listed ? kRows : 0);
        int inTarget = 0;
        for (const TrackedSite* site : sites)
            inTarget += site->site_group == "Target";
        EXPECT_EQ(inTarget, c.moved ? kRows : 0);
        EXPECT_EQ(stored("name LIKE 'Many %' AND site_group = 'Target'"), c.moved ? kRows : 0);
        if (!c.listed)
            continue;
        QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        spin();
        int unread = 0;
        for (const TrackedSite* site : sites)
            unread += site->unread;
        EXPECT_EQ(unread, 0) << "Ctrl+Shift+A did not read every listed row";
        EXPECT_EQ(stored("name LIKE 'Many %' AND unread = 1"), 0);
    }
}

// "Check site" on many rows while the queue waits. With every worker busy, the sites queue
// behind it: their rows show "Download queued" at the window's next redraw, and both Pause items
// show the queue's state (not paused), whatever they showed before. With checking paused, nothing
// is queued and both items stay checked.
TEST_F(MainWindowManyRowsTest, CheckSiteWhileTheQueueWaitsShowsQueuedRowsAndThePauseState)
{
    constexpr int kRows = 50;
    struct Case {
        const char* name;
        bool paused;
    } cases[] = {{"every worker busy", false}, {"checking paused", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto held = std::make_shared<HeldChecks>(false);
        struct Release {
            std::shared_ptr<HeldChecks> checks;
            ~Release() { checks->release(); }
        } release{held};
        m_checkBody = [held](TCheckThread& thread, ThreadInfo& info) { held->run(thread, info); };
        restart();
        w->findChild<QTimer*>("BackgroundTimer")->stop(); // no scheduler pass queues other sites meanwhile
        int workers = 0;
        while (workers < DownloadQueue::kMaxWorkers && w->downloadQueue->threadInfo(workers))
            ++workers;
        ASSERT_GT(workers, 0);
        const std::vector<TrackedSite*> busy = addSites(workers, "Busy", "Many");
        const std::vector<TrackedSite*> sites = addSites(kRows, "Queued", "Many");
        showGroup("Many");
        for (TrackedSite* site : busy)
            w->CheckSite(site, false, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return held->started == workers; }, 60000));
        ASSERT_TRUE(waitForRedraw(*w));
        QAction* pauseItems[] = {w->findChild<QAction*>("MenuCheckPause"),
                                 w->findChild<QAction*>("ToolbarActionsPausePause")};
        if (c.paused) {
            pauseItems[1]->trigger(); // the user's click on the tool bar's Pause
            ASSERT_TRUE(w->downloadQueue->isPaused());
        } else {
            for (QAction* item : pauseItems)
                item->setChecked(true); // a state the queue no longer has
        }
        // The URL cell of each row as the list last showed it.
        SiteGridModel* model = grid->siteModel();
        const int urlColumn = model->columnOfId(4);
        std::map<const TrackedSite*, QString> shown;
        const QMetaObject::Connection watch = QObject::connect(
            model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& top, const QModelIndex& bottom) {
                if (top.column() > urlColumn || bottom.column() < urlColumn)
                    return;
                for (int row = top.row(); row <= bottom.row(); ++row)
                    shown[model->siteAt(row)] = model->data(model->index(row, urlColumn), Qt::DisplayRole).toString();
            });
        struct Unwatch {
            QMetaObject::Connection connection;
            ~Unwatch() { QObject::disconnect(connection); }
        } unwatch{watch};

        selectRows(workers, workers); // the "Busy" rows sort first
        selectRows(workers, workers + kRows - 1);
        ASSERT_EQ(grid->selectedSites().size(), static_cast<size_t>(kRows));
        w->findChild<QAction*>("MenuSitesCheck")->trigger();
        ASSERT_TRUE(waitForRedraw(*w));

        EXPECT_EQ(w->downloadQueue->queuedCount(), c.paused ? 0 : kRows);
        EXPECT_EQ(held->started, workers) << "the queue did not wait";
        int showingQueued = 0;
        for (const TrackedSite* site : sites)
            showingQueued += shown[site] == "Download queued";
        EXPECT_EQ(showingQueued, c.paused ? 0 : kRows);
        for (QAction* item : pauseItems)
            EXPECT_EQ(item->isChecked(), c.paused) << item->objectName().toStdString();
    }
}

// The other commands on 5,000 rows: the rows are repainted in a few ranges or leave in one step,
// and memory and the data file agree.
TEST_F(MainWindowManyRowsTest, CommandsOnFiveThousandRowsChangeTheListInAFewSteps)
{
    struct Case {
        const char* name;
        bool unread;   // of the 5,000 sites of group "Many" before the command
        int shownNode; // a top-level row, or -1 for the group "Many"
        std::function<void()> command;
        size_t listedAfter;
        const char* storedAfter; // the rows of "Many" for which this holds in the data file
        std::function<bool(const TrackedSite&)> inMemory;
    };
    auto menu = [this](const char* item) {
        return [this, item] {
            pressCtrlA();
            w->findChild<QAction*>(item)->trigger();
        };
    };
    auto treeMenu = [this](const char* item) { return [this, item] { w->findChild<QAction*>(item)->trigger(); }; };
    const Case cases[] = {
        {"mark as unread from the list", false, -1, menu("MenuSitesMarkAsUnread"), kMany, "unread = 1",
         [](const TrackedSite& s) { return s.unread; }},
        {"mark as read from the list", true, -1, menu("MenuSitesMarkAsRead"), kMany, "unread = 0",
         [](const TrackedSite& s) { return !s.unread; }},
        {"follow-up on", false, -1, menu("MenuSitesFollowUp"), kMany, "followup = 1",
         [](const TrackedSite& s) { return s.followup; }},
        {"mark the group unread from the tree", false, -1, treeMenu("GroupTreePopUpMarkAsUnread"), kMany, "unread = 1",
         [](const TrackedSite& s) { return s.unread; }},
        {"mark \"Unread sites\" read from the tree", true, 0, treeMenu("GroupTreePopUpMarkAsRead"), kMany, "unread = 0",
         [](const TrackedSite& s) { return !s.unread; }},
        {"check the selection",
         false,
         -1,
         [this] {
             pressCtrlA();
             w->findChild<QAction*>("MenuSitesCheck")->trigger();
             w->downloadQueue->setPaused(true, false); // the queue hands out none of them here
         },
         kMany,
         "enabled = 1",
         [](const TrackedSite& s) { return s.status_text == "Download queued"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        const std::vector<TrackedSite*> sites = addSites(kMany, "Many", "Many", c.unread);
        if (c.shownNode >= 0)
            showTopNode(c.shownNode);
        else
            showGroup("Many");
        ASSERT_EQ(listedNames().size(), static_cast<size_t>(kMany));
        m_sink.setAnswer(true);
        steps = {};

        c.command();
        spin();
        ASSERT_TRUE(waitForRedraw(*w));

        EXPECT_LE(steps.structural(), 1);
        EXPECT_LE(steps.repaints, 20);
        EXPECT_EQ(listedNames().size(), c.listedAfter);
        int held = 0;
        for (TrackedSite* site : sites)
            held += c.inMemory(*site);
        EXPECT_EQ(held, kMany);
        EXPECT_EQ(stored(std::string("site_group = 'Many' AND ") + c.storedAfter), kMany);
        EXPECT_EQ(static_cast<int>(cfg->unreadSiteIds.size()), stored("unread = 1"));
    }
}

// Renaming a group of 5,000 sites, or merging it into another, lists the group's sites again in
// one step, with memory and the data file in agreement.
TEST_F(MainWindowManyRowsTest, RenamingOrMergingAGroupOfFiveThousandSitesRefillsTheListOnce)
{
    struct Case {
        const char* name;
        const char* answer;
        size_t listedAfter;
    } cases[] = {
        {"a rename", "Renamed", kMany},
        {"a merge", "Other", kMany + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        const std::vector<TrackedSite*> sites = addSites(kMany, "Many", "Many");
        addSites(3, "Other", "Other");
        showGroup("Many");
        m_sink.setAnswer(true); // the merge's question
        steps = {};
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->setTextValue(c.answer);
            dialog->accept();
        });
        w->findChild<QAction*>("MenuGroupsRename")->trigger();
        spin();

        EXPECT_LE(steps.structural(), 2);
        EXPECT_EQ(listedNames().size(), c.listedAfter);
        int moved = 0;
        for (TrackedSite* site : sites)
            moved += site->site_group == c.answer;
        EXPECT_EQ(moved, kMany);
        EXPECT_EQ(stored(std::string("site_group = '") + c.answer + "'"), static_cast<int>(c.listedAfter));
        EXPECT_EQ(stored("site_group = 'Many'"), 0);
    }
}
