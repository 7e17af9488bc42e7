#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include "MainWindowTestSupport.h"
#include "app/messages/MainMessages.h"
#include "app/forms/FormMainSrc.h"
#include "app/forms/GroupTreeView.h"
#include "app/forms/SiteGridView.h"
#include "app/forms/SiteListPanel.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/StoreFolders.h"
#include "app/store/TrackedSite.h"

using MainWindowSiteListTest = MainWindowFixture;

namespace {

TrackedSite* storeSite(Configuration& config, const char* url, const char* group)
{
    auto site = std::make_unique<TrackedSite>();
    config.setNewSiteDefaults(site.get());
    site->url = url;
    site->name = url;
    site->site_group = group;
    DbLockGuard db(config, __FILE__, __LINE__);
    if (!config.DB_insertSite(site.get()))
        return nullptr;
    TrackedSite* raw = site.release();
    raw->next = config.siteList;
    config.siteList = raw;
    config.groupList.insert(std::string(group) + "\\");
    return raw;
}

struct StoredSite {
    std::string name;
    std::string group;
};

// Stores the sites in one batch into the data file that the next start loads.
void storeSitesForStart(const std::vector<StoredSite>& stored)
{
    Configuration config(StoreFolders::fromEnvironment());
    ASSERT_EQ(config.startUp(), 0);
    ASSERT_TRUE(config.loadPreferences());
    ASSERT_TRUE(config.loadSites());
    DbLockGuard db(config, __FILE__, __LINE__);
    ASSERT_TRUE(config.DB_updateSitesBegin());
    bool ok = true;
    int n = 0;
    for (const StoredSite& entry : stored) {
        TrackedSite site;
        config.setNewSiteDefaults(&site);
        site.name = entry.name;
        site.url = "http://127.0.0.1:9/site-" + std::to_string(n++);
        site.site_group = entry.group;
        site.enabled = true;
        ok = ok && config.DB_insertMultipleSites(&site);
    }
    ASSERT_TRUE(config.DB_updateSitesEnd(ok) && ok);
}

std::vector<std::string> listedNames(NewGridView* grid)
{
    std::vector<std::string> names;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        names.push_back(grid->siteOf(grid->model()->index(r, 0))->name);
    return names;
}

// The captions of every tree node in tree order, each indented by its level.
std::vector<std::string> treeNodes(const QTreeView* tree)
{
    std::vector<std::string> out;
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int level) {
        for (int r = 0; r < tree->model()->rowCount(parent); ++r) {
            const QModelIndex node = tree->model()->index(r, 0, parent);
            out.push_back(std::string(level * 2, ' ') + node.data().toString().toStdString());
            walk(node, level + 1);
        }
    };
    walk(QModelIndex(), 0);
    return out;
}

// Selects the rows from `first` to `last` of the grid as a click on `first` and a Shift-click on
// `last` do: the current row is `last`.
void selectRows(NewGridView* grid, int first, int last)
{
    const QAbstractItemModel* model = grid->model();
    grid->setCurrentIndex(model->index(first, 0));
    grid->selectionModel()->setCurrentIndex(model->index(last, 0), QItemSelectionModel::NoUpdate);
    grid->selectionModel()->select(QItemSelection(model->index(std::min(first, last), 0),
                                                  model->index(std::max(first, last), 0)),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int storedCount(Configuration& config, const char* table)
{
    return config.db->execScalar((std::string("SELECT count(*) FROM ") + table).c_str());
}

} // namespace

TEST_F(MainWindowSiteListTest, TheWindowShowsTheTreeTheGridAndTheFileCommands)
{
    ProgramStart* program = start();
    spin();
    TFormMain& w = *program->window();
    auto* tree = w.findChild<GroupTreeView*>("GroupTree");
    auto* grid = w.findChild<NewGridView*>("NewGridView");
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(w.findChildren<QTreeView*>("NewGridView").size(), 1);
    EXPECT_EQ(w.findChildren<QMenu*>("GroupTreePopUpMenu").size(), 1);
    EXPECT_EQ(tree->selectedNode().data().toString(), QString("Tracked sites"));
    EXPECT_EQ(grid->model()->columnCount(), 22);
    auto* exportItem = w.findChild<QAction*>("MenuFileExport");
    auto* importItem = w.findChild<QAction*>("MenuFileImport");
    ASSERT_NE(exportItem, nullptr);
    ASSERT_NE(importItem, nullptr);
    EXPECT_EQ(exportItem->text(), QString("&Export sites"));
    EXPECT_TRUE(exportItem->isEnabled());
    EXPECT_EQ(importItem->text(), QString("&Import sites"));
    EXPECT_TRUE(importItem->isEnabled()); // the program hands the import wizard over at start
    // So it does the site editor and the Setup dialog.
    EXPECT_TRUE(w.findChild<QAction*>("MenuSitesNew")->isEnabled());
    auto* setupItem = w.findChild<QAction*>("MenuFileSetup");
    ASSERT_NE(setupItem, nullptr);
    EXPECT_EQ(setupItem->text(), QString("&Setup"));
    EXPECT_TRUE(setupItem->isEnabled());
    // With the root selected a group can be added, not renamed.
    w.siteList()->updateGroupCommands();
    EXPECT_TRUE(w.findChild<QAction*>("MenuGroupsNew")->isEnabled());
    EXPECT_FALSE(w.findChild<QAction*>("MenuGroupsRename")->isEnabled());
    EXPECT_FALSE(w.findChild<QAction*>("GroupTreePopUpDeleteGroup")->isEnabled());
    // The layout source reports the grid's 22 widths.
    EXPECT_EQ(w.gridColumnWidths().size(), 22u);
}

TEST_F(MainWindowSiteListTest, GroupMessagesReachTheirHandlersThroughTheWindow)
{
    ProgramStart* program = start();
    spin();
    TFormMain& w = *program->window();
    Configuration& config = *program->configuration();
    TrackedSite* site = storeSite(config, "http://one.example/", "Old");
    ASSERT_NE(site, nullptr);
    w.siteList()->displayGroupTree(false);
    w.displaySiteList();
    EXPECT_EQ(w.findChild<NewGridView*>("NewGridView")->model()->rowCount(), 1);

    auto rename = std::make_unique<MsgData_RenameGroup>();
    rename->listedPath = "Old\\";
    rename->oldPath = "Old";
    rename->newPath = "New\\";
    w.messageTarget().post(RENAME_GROUP, 0, 0, std::move(rename));
    spin();
    EXPECT_EQ(site->site_group, "New");
    EXPECT_EQ(config.groupList.count("New\\"), 1u);

    w.messageTarget().post(MARK_FOR_FOLLOW_UP, std::stoi(site->id), 1);
    spin();
    EXPECT_TRUE(site->followup);

    auto remove = std::make_unique<MsgData_DeleteSitesInGroup>();
    remove->groupPathLower = "new\\";
    remove->listedPath = "New\\";
    w.messageTarget().post(DELETE_SITES_IN_GROUP, 0, 0, std::move(remove));
    spin();
    EXPECT_TRUE(site->deleted);
    EXPECT_EQ(w.findChild<NewGridView*>("NewGridView")->model()->rowCount(), 0);
}

// A user deletes 5,000 sites of five groups at once: the list, the tree, the site list in memory
// and the data file agree afterwards, and the tree is the one the next start shows.
TEST_F(MainWindowSiteListTest, FiveThousandDeletedSitesLeaveListTreeMemoryAndFileInAgreement)
{
    std::vector<StoredSite> stored;
    char name[32];
    for (int i = 0; i < 5000; ++i) {
        std::snprintf(name, sizeof name, "Del %05d", i);
        stored.push_back({name, "Gone " + std::to_string(i % 5)});
    }
    // Kept: a sub-group below a group that loses all its own sites, a group of its own and the
    // root group.
    for (const StoredSite& kept : {StoredSite{"Keep a", "Gone 0\\Kept"}, StoredSite{"Keep b", "Gone 0\\Kept"},
                                 StoredSite{"Keep c", "Stay"}, StoredSite{"Keep d", "Stay"}, StoredSite{"Keep e", ""}})
        stored.push_back(kept);
    storeSitesForStart(stored);
    ASSERT_FALSE(HasFatalFailure());
    ProgramStart* program = start();
    spin();
    TFormMain& w = *program->window();
    Configuration& config = *program->configuration();
    NewGridView* grid = w.siteList()->grid();
    GroupTreeView* tree = w.siteList()->groupTree();
    ASSERT_EQ(grid->model()->rowCount(), 5005);
    ASSERT_EQ(grid->siteModel()->columns()[grid->header()->sortIndicatorSection()].id, 3) << "sorted by name";
    ASSERT_EQ(grid->siteOf(grid->model()->index(4999, 0))->name, "Del 04999");
    ASSERT_EQ(grid->siteOf(grid->model()->index(5000, 0))->name, "Keep a");

    selectRows(grid, 0, 4999);
    const std::vector<TrackedSite*> doomed = grid->selectedSites();
    ASSERT_EQ(doomed.size(), 5000u);
    m_sink.clear();
    m_sink.setAnswer(true);
    w.findChild<QAction*>("MenuSitesDelete")->trigger();
    spin();

    ASSERT_EQ(m_sink.boxes().size(), 1u);
    EXPECT_EQ(m_sink.boxes()[0].text, "Are you sure you want to delete the 5000 selected sites?");
    EXPECT_EQ(listedNames(grid), (std::vector<std::string>{"Keep a", "Keep b", "Keep c", "Keep d", "Keep e"}));
    int rowsLeft = 0;
    for (TrackedSite* site : doomed) {
        rowsLeft += grid->siteModel()->rowOf(site->id) >= 0;
        EXPECT_TRUE(site->deleted);
    }
    EXPECT_EQ(rowsLeft, 0) << "rows of deleted sites";
    std::set<std::string> doomedIds;
    for (TrackedSite* site : doomed)
        doomedIds.insert(site->id);
    int inMemory = 0;
    for (TrackedSite* site = config.siteList; site; site = site->next) {
        if (!site->deleted) {
            ++inMemory;
            EXPECT_EQ(doomedIds.count(site->id), 0u);
        }
    }
    EXPECT_EQ(inMemory, 5);
    for (const std::string& id : doomedIds)
        if (config.findSiteById(id))
            ADD_FAILURE() << "site " << id << " is still known by its id";
    EXPECT_EQ(storedCount(config, "site"), 5);
    EXPECT_EQ(storedCount(config, "site_pages"), 5);
    EXPECT_EQ(w.siteList()->GroupTreeToStringList(), (std::vector<std::string>{"Gone 0", "Gone 0\\Kept", "Stay"}));
    const std::vector<std::string> nodes = treeNodes(tree);
    const GroupList groups = config.groupList;

    stop();
    program = start();
    spin();
    EXPECT_EQ(treeNodes(program->window()->siteList()->groupTree()), nodes) << "the tree of the next start";
    EXPECT_EQ(program->configuration()->groupList, groups);
    EXPECT_EQ(program->window()->siteList()->grid()->model()->rowCount(), 5);
}

// Deleting every site of a group takes its node away, as the next start would show the tree: the
// selected node stays when it is still there; when it went, its parent group (or the root) is
// selected and lists its sites.
TEST_F(MainWindowSiteListTest, TheTreeAfterDeletingAGroupsSitesIsTheTreeOfTheNextStart)
{
    const std::vector<StoredSite> stored = {{"a1", "A"},      {"a2", "A"},      {"b1", "A\\B"}, {"b2", "A\\B"},
                                         {"c1", "A\\B\\C"}, {"e1", "D\\E"},   {"e2", "D\\E"},  {"f1", "F"}};
    struct Case {
        const char* name;
        const char* selectedPath; // empty: "Tracked sites"
        std::vector<std::string> deleted;
        std::vector<std::string> groupsAfter;
        const char* selectedAfter; // caption
        std::vector<std::string> listedAfter;
    } cases[] = {
        {"a sub-group emptied: its parent is selected", "A\\B\\C", {"c1"}, {"A", "A\\B", "D", "D\\E", "F"}, "B", {"b1", "b2"}},
        {"a group and its parent emptied: the root is selected", "D\\E", {"e1", "e2"}, {"A", "A\\B", "A\\B\\C", "F"},
         "Tracked sites", {"a1", "a2", "b1", "b2", "c1", "f1"}},
        {"a group emptied whose sub-group has sites: it stays selected", "A\\B", {"b1", "b2"},
         {"A", "A\\B", "A\\B\\C", "D", "D\\E", "F"}, "B", {}},
        {"another group emptied: the root stays selected", "", {"f1"}, {"A", "A\\B", "A\\B\\C", "D", "D\\E"},
         "Tracked sites", {"a1", "a2", "b1", "b2", "c1", "e1", "e2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshHome();
        storeSitesForStart(stored);
        ASSERT_FALSE(HasFatalFailure());
        ProgramStart* program = start();
        spin();
        TFormMain& w = *program->window();
        NewGridView* grid = w.siteList()->grid();
        GroupTreeView* tree = w.siteList()->groupTree();
        if (*c.selectedPath) {
            ASSERT_TRUE(tree->selectPath(c.selectedPath));
        }
        grid->clearSelection();
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            const QModelIndex row = grid->model()->index(r, 0);
            const std::string& name = grid->siteOf(row)->name;
            if (std::find(c.deleted.begin(), c.deleted.end(), name) != c.deleted.end())
                grid->selectionModel()->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        ASSERT_EQ(grid->selectedSites().size(), c.deleted.size());
        m_sink.setAnswer(true);
        w.findChild<QAction*>("MenuSitesDelete")->trigger();
        spin();

        EXPECT_EQ(w.siteList()->GroupTreeToStringList(), c.groupsAfter);
        EXPECT_EQ(tree->selectedNode().data().toString().toStdString(), c.selectedAfter);
        EXPECT_EQ(listedNames(grid), c.listedAfter);
        const std::vector<std::string> nodes = treeNodes(tree);
        stop();
        program = start();
        spin();
        EXPECT_EQ(treeNodes(program->window()->siteList()->groupTree()), nodes) << "the tree of the next start";
    }
}

// After a delete no row is selected, and the current row is the one next to the deleted rows.
TEST_F(MainWindowSiteListTest, ADeleteLeavesTheCurrentRowNextToTheDeletedRows)
{
    std::vector<StoredSite> stored;
    char name[8];
    for (int i = 0; i < 20; ++i) {
        std::snprintf(name, sizeof name, "S%02d", i);
        stored.push_back({name, "G"});
    }
    storeSitesForStart(stored);
    ASSERT_FALSE(HasFatalFailure());
    ProgramStart* program = start();
    spin();
    TFormMain& w = *program->window();
    NewGridView* grid = w.siteList()->grid();
    m_sink.setAnswer(true);
    struct Case {
        const char* name;
        int first, last; // the click, then the Shift-click
        const char* current;
    } cases[] = {
        {"a block in the middle", 5, 9, "S04"},
        {"a block clicked from its end", 9, 5, "S04"},
        {"the first rows", 0, 2, "S03"},
        {"the last rows", 5, 6, "S17"},
        {"every row", 0, 4, "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        selectRows(grid, c.first, c.last);
        w.findChild<QAction*>("MenuSitesDelete")->trigger();
        spin();
        EXPECT_TRUE(grid->selectionModel()->selectedRows().isEmpty());
        TrackedSite* current = grid->siteOf(grid->currentIndex());
        EXPECT_EQ(current ? current->name : "(none)", c.current);
        EXPECT_FALSE(w.findChild<QAction*>("MenuSitesDelete")->isEnabled());
    }
}

// Dragging the last site of a group onto another group takes the group's node away as the next
// start would; the group was selected, so "Tracked sites" is selected and lists every site.
TEST_F(MainWindowSiteListTest, TheTreeAfterTheLastSiteOfAGroupWasDraggedAwayIsTheTreeOfTheNextStart)
{
    storeSitesForStart({{"a1", "A"}, {"b1", "A\\B"}, {"f1", "F"}});
    ASSERT_FALSE(HasFatalFailure());
    ProgramStart* program = start();
    spin();
    TFormMain& w = *program->window();
    NewGridView* grid = w.siteList()->grid();
    GroupTreeView* tree = w.siteList()->groupTree();
    ASSERT_TRUE(tree->selectPath("F"));
    ASSERT_EQ(listedNames(grid), std::vector<std::string>{"f1"});
    TrackedSite* site = grid->siteOf(grid->model()->index(0, 0));
    const QModelIndex root = tree->topLevelNode(2);
    QModelIndex groupA;
    for (int r = 0; r < tree->model()->rowCount(root); ++r)
        if (tree->model()->index(r, 0, root).data().toString() == "A")
            groupA = tree->model()->index(r, 0, root);
    ASSERT_TRUE(groupA.isValid());
    emit tree->sitesDropped({QString::fromStdString(site->id)}, groupA);
    spin();
    EXPECT_EQ(site->site_group, "A");
    EXPECT_EQ(w.siteList()->GroupTreeToStringList(), (std::vector<std::string>{"A", "A\\B"}));
    EXPECT_EQ(tree->selectedNode().data().toString().toStdString(), "Tracked sites");
    EXPECT_EQ(listedNames(grid), (std::vector<std::string>{"a1", "b1", "f1"}));
    const std::vector<std::string> nodes = treeNodes(tree);
    stop();
    program = start();
    spin();
    EXPECT_EQ(treeNodes(program->window()->siteList()->groupTree()), nodes) << "the tree of the next start";
}

// A search covers every group, so while its hits are listed the tree highlights no node (the
// commands and Ctrl+A would act on every group's sites while a group was claimed). Clearing the
// highlight lists nothing again; the next click on any node, the one chosen before the search
// included, lists that node's sites as usual.
TEST_F(MainWindowSiteListTest, ASearchLeavesNoGroupHighlightedUntilTheNextClick)
{
    ProgramStart* program = start();
    spin();
    TFormMain& w = *program->window();
    Configuration& config = *program->configuration();
    TrackedSite* alphaNews = storeSite(config, "http://alpha.example/news", "Alpha");
    TrackedSite* betaNews = storeSite(config, "http://beta.example/news", "Beta");
    TrackedSite* betaShop = storeSite(config, "http://beta.example/shop", "Beta");
    ASSERT_TRUE(alphaNews && betaNews && betaShop);
    w.siteList()->displayGroupTree(false);
    auto* tree = w.findChild<GroupTreeView*>("GroupTree");
    auto* grid = w.findChild<NewGridView*>("NewGridView");
    auto* search = w.findChild<QLineEdit*>("EditSearch");
    ASSERT_TRUE(tree && grid && search);
    const QAbstractItemModel* nodes = tree->model();
    auto node = [&](const char* caption) {
        const QModelIndexList found =
            nodes->match(nodes->index(0, 0), Qt::DisplayRole, QString(caption), 1, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? QModelIndex() : found.first();
    };
    auto click = [&](const QModelIndex& index) {
        tree->scrollTo(index);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
        spin();
    };
    auto listed = [&] {
        std::set<TrackedSite*> sites;
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            sites.insert(grid->siteOf(grid->model()->index(row, 0)));
        return sites;
    };

    const struct {
        const char* clicked;
        std::set<TrackedSite*> shown;
    } cases[] = {
        {"Beta", {betaNews, betaShop}}, // the node highlighted before the search
        {"Alpha", {alphaNews}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clicked);
        const QModelIndex beta = node("Beta");
        ASSERT_TRUE(beta.isValid());
        click(beta);
        ASSERT_EQ(tree->selectedNode(), beta);
        ASSERT_EQ(listed(), (std::set<TrackedSite*>{betaNews, betaShop}));

        QSignalSpy refills(grid->siteModel(), &QAbstractItemModel::modelReset);
        search->clear();
        QTest::keyClicks(search, "news");
        QTest::keyClick(search, Qt::Key_Return);
        spin();
        EXPECT_FALSE(tree->selectedNode().isValid());
        EXPECT_FALSE(tree->currentIndex().isValid());
        EXPECT_FALSE(tree->selectionModel()->hasSelection());
        EXPECT_EQ(w.siteList()->selectedGroupPath(), "");
        EXPECT_EQ(listed(), (std::set<TrackedSite*>{alphaNews, betaNews}));
        EXPECT_EQ(refills.count(), 1); // the search's own fill, no other

        const QModelIndex target = node(c.clicked);
        ASSERT_TRUE(target.isValid());
        click(target);
        EXPECT_EQ(tree->selectedNode(), target);
        EXPECT_EQ(tree->currentIndex(), target);
        EXPECT_EQ(listed(), c.shown);
    }
}

namespace {

// Answers the window's text boxes (the group name's) one after the other with `answers`, as a user
// types into them and presses OK; records the text each box opened with. A box that comes after
// the last answer is cancelled.
class TextBoxAnswers {
public:
    explicit TextBoxAnswers(std::vector<QString> answers) : m_answers(std::move(answers))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!box || box->objectName() != "AskTextDialog" || box->property("answered").toBool())
                return;
            box->setProperty("answered", true);
            shownTexts.push_back(box->textValue());
            if (shownTexts.size() > m_answers.size()) {
                box->reject();
                return;
            }
            auto* line = box->findChild<QLineEdit*>();
            line->selectAll();
            QTest::keyClick(line, Qt::Key_Delete);
            QTest::keyClicks(line, m_answers[shownTexts.size() - 1]);
            box->accept();
        });
        m_timer.start();
    }
    std::vector<QString> shownTexts;

private:
    std::vector<QString> m_answers;
    QTimer m_timer;
};

std::vector<std::string> warningTexts(const platform::RecordingMessageSink& sink)
{
    std::vector<std::string> texts;
    for (const auto& box : sink.boxes())
        if (box.kind == platform::MessageKind::Warning)
            texts.push_back(box.text);
    return texts;
}

// The row of the grid that lists the site named `name`; -1 when none does.
int rowNamed(NewGridView* grid, const std::string& name)
{
    int row = -1;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (grid->siteOf(grid->model()->index(r, 0))->name == name)
            row = r;
    return row;
}

// Whether the site with `url` is in the list and in the data file once, with the group
// `group` (the site in *found, when asked); a failure says what stands instead.
::testing::AssertionResult storedOnceIn(Configuration& config, const std::string& url, const char* group,
                                        const TrackedSite** found = nullptr)
{
    const TrackedSite* site = nullptr;
    for (const TrackedSite* s = config.siteList; s; s = s->next)
        if (s->url == url)
            site = s;
    if (found)
        *found = site;
    if (!site)
        return ::testing::AssertionFailure() << "the site was not stored";
    if (site->site_group != group)
        return ::testing::AssertionFailure() << "its group is \"" << site->site_group << "\"";
    const int rows = config.db->execScalar(
        ("SELECT count(*) FROM site WHERE site_group = '" + std::string(group) + "' AND url = '" + url + "'").c_str());
    if (rows != 1)
        return ::testing::AssertionFailure() << "the data file holds it " << rows << " times in that group";
    return ::testing::AssertionSuccess();
}

// The node captioned `caption` below `parent` (the root "Tracked sites" when not given).
QModelIndex childNode(const GroupTreeView* tree, const QString& caption, QModelIndex parent = {})
{
    if (!parent.isValid())
        parent = tree->topLevelNode(2);
    for (int r = 0; r < tree->model()->rowCount(parent); ++r)
        if (tree->model()->index(r, 0, parent).data().toString() == caption)
            return tree->model()->index(r, 0, parent);
    return {};
}

} // namespace

// Groups -> Rename group and New group refuse an empty name (nothing, blanks, or for a new group
// only backslashes) with a warning and ask again, with the answer as the box's text; a valid name
// typed then is taken.
TEST_F(MainWindowSiteListTest, AnEmptyGroupNameIsRefusedAndAskedAgain)
{
    ProgramStart* program = start();
    spin();
    TFormMain& w = *program->window();
    Configuration& config = *program->configuration();
    GroupTreeView* tree = w.siteList()->groupTree();
    const char* empty = "A group name cannot be empty";
    struct Case {
        const char* item;
        std::vector<QString> answers; // the last one is valid
        std::vector<QString> shown;   // the text of each box as it opened
        std::vector<std::string> warnings;
        const char* groupAfter;       // the site's group after the command
        const char* selectedAfter;    // the path of the node selected afterwards
    };
    const Case cases[] = {
        {"MenuGroupsRename", {"", "   ", "Renamed"}, {"Old", "", "   "}, {empty, empty}, "Renamed", "Renamed\\"},
        {"MenuGroupsNew", {"", "\\", "Added"}, {"", "", "\\"}, {empty, empty}, "Old", "Old\\Added\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        for (TrackedSite* s = config.siteList; s; s = s->next)
            s->deleted = true; // the earlier case's site leaves every list
        config.groupList.clear();
        TrackedSite* site = storeSite(config, ("http://" + std::string(c.item) + ".example/").c_str(), "Old");
        ASSERT_NE(site, nullptr);
        showGroup("Old");
        m_sink.clear();
        TextBoxAnswers answers(c.answers);
        w.findChild<QAction*>(c.item)->trigger();
        spin();
        EXPECT_EQ(answers.shownTexts, c.shown);
        EXPECT_EQ(warningTexts(m_sink), c.warnings);
        EXPECT_EQ(site->site_group, c.groupAfter);
        EXPECT_EQ(tree->getGroupPath(tree->selectedNode()), c.selectedAfter);
        for (const std::string& node : treeNodes(tree)) {
            const std::string caption = node.substr(node.find_first_not_of(' '));
            EXPECT_NE(caption, "") << "a node without a name";
            EXPECT_NE(caption, "\\") << "a node of an empty name";
        }
        // The group keeps its site: its node lists it.
        EXPECT_TRUE(tree->selectPath(c.groupAfter));
        spin();
        EXPECT_EQ(listedNames(w.siteList()->grid()), std::vector<std::string>{site->name});
    }
}

// A group typed in the site editor with leading, trailing or doubled backslashes is stored without
// them, and the tree gets no node of an empty name; A\B still makes a sub-group B under A.
TEST_F(MainWindowSiteListTest, AGroupTypedInTheEditorGetsNoEmptyName)
{
    ProgramStart* program = start();
    spin();
    TFormMain& w = *program->window();
    Configuration& config = *program->configuration();
    GroupTreeView* tree = w.siteList()->groupTree();
    struct Case {
        const char* typed;
        const char* group;
        std::vector<QString> nodePath; // captions from below the root
    };
    const Case cases[] = {
        {"\\Lead", "Lead", {"Lead"}},
        {"Trail\\", "Trail", {"Trail"}},
        {"Mid\\\\dle", "Mid\\dle", {"Mid", "dle"}},
        {"A\\B", "A\\B", {"A", "B"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        showTopNode(2);
        const std::string url = "http://127.0.0.1:9/typed-" + std::to_string(n++);
        WhenModal editor("FormEditSite", [&](QWidget* dialog) {
            dialog->findChild<QLineEdit*>("EditURL")->setText(QString::fromStdString(url));
            QLineEdit* group = dialog->findChild<QComboBox*>("ComboGroup")->lineEdit();
            group->selectAll();
            QTest::keyClick(group, Qt::Key_Delete);
            QTest::keyClicks(group, c.typed);
            dialog->findChild<QPushButton*>("ButtonOK")->click();
        });
        w.findChild<QAction*>("MenuSitesNew")->trigger();
        spin();
        ASSERT_TRUE(editor.ran());
        const TrackedSite* site = nullptr;
        ASSERT_TRUE(storedOnceIn(config, url, c.group, &site));
        for (const std::string& node : treeNodes(tree))
            EXPECT_NE(node.substr(node.find_first_not_of(' ')), "\\") << "a node of an empty name";
        QModelIndex node;
        for (const QString& caption : c.nodePath) {
            node = childNode(tree, caption, node);
            ASSERT_TRUE(node.isValid()) << caption.toStdString();
        }
        tree->setCurrentIndex(node);
        spin();
        EXPECT_EQ(listedNames(w.siteList()->grid()), std::vector<std::string>{site->name});
    }
}

// OK in the site editor, with nothing changed, on a site whose stored group has an empty name
// leaves the site where it is: its group in memory and in the data file, and the tree, stay as
// they were (no group made, no merge into "Lead" beside "\Lead"), and no warning comes.
TEST_F(MainWindowSiteListTest, AnUntouchedOkInTheEditorKeepsAStoredEmptyName)
{
    const std::vector<StoredSite> stored = {
        {"lead", "\\Lead"}, {"trail", "Trail\\"}, {"middle", "A\\\\B"}, {"top", "\\"}, {"plain", "Lead"}};
    storeSitesForStart(stored);
    ASSERT_FALSE(HasFatalFailure());
    ProgramStart* program = start();
    spin();
    TFormMain& w = *program->window();
    Configuration& config = *program->configuration();
    GroupTreeView* tree = w.siteList()->groupTree();
    NewGridView* grid = w.siteList()->grid();
    showTopNode(2);
    const std::vector<std::string> nodesBefore = treeNodes(tree);
    const GroupList groupsBefore = config.groupList;
    for (const StoredSite& entry : stored) {
        SCOPED_TRACE(entry.name);
        m_sink.clear();
        showTopNode(2);
        const int row = rowNamed(grid, entry.name);
        ASSERT_GE(row, 0);
        TrackedSite* site = grid->siteOf(grid->model()->index(row, 0));
        selectRows(grid, row, row);
        WhenModal editor("FormEditSite", [](QWidget* dialog) {
            dialog->findChild<QPushButton*>("ButtonOK")->click();
            if (dialog->isVisible()) // refused: the warning is counted below
                dialog->findChild<QPushButton*>("ButtonCancel")->click();
        });
        w.findChild<QAction*>("MenuSitesEdit")->trigger();
        spin();
        ASSERT_TRUE(editor.ran());
        EXPECT_TRUE(storedOnceIn(config, site->url, entry.group.c_str()));
        EXPECT_EQ(warningTexts(m_sink), std::vector<std::string>{});
        EXPECT_EQ(config.groupList, groupsBefore);
        EXPECT_EQ(treeNodes(tree), nodesBefore);
    }
}

// The group an edit opened with is that edit's alone: New site afterwards, with the same text typed
// into the group box, stores the group without its empty names (or refuses one that names none, as
// for any new site), however the edited site keeps it.
TEST_F(MainWindowSiteListTest, AStoredGroupOfAnEditIsNotKeptForALaterNewSite)
{
    storeSitesForStart({{"lead", "\\Lead"}, {"trail", "Trail\\"}, {"middle", "A\\\\B"}, {"top", "\\"}});
    ASSERT_FALSE(HasFatalFailure());
    ProgramStart* program = start();
    spin();
    TFormMain& w = *program->window();
    Configuration& config = *program->configuration();
    NewGridView* grid = w.siteList()->grid();
    struct Case {
        const char* edited; // the name of the site edited first; its stored group is typed
        const char* group;  // the new site's group
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"lead", "Lead", {}},
        {"trail", "Trail", {}},
        {"middle", "A\\B", {}},
        {"top", "Miscellaneous", {"Please select a group or enter the name of a new group"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edited);
        showTopNode(2);
        const int row = rowNamed(grid, c.edited);
        ASSERT_GE(row, 0);
        TrackedSite* edited = grid->siteOf(grid->model()->index(row, 0));
        const std::string typed = edited->site_group;
        selectRows(grid, row, row);
        WhenModal editor("FormEditSite", [](QWidget* dialog) { dialog->findChild<QPushButton*>("ButtonOK")->click(); });
        w.findChild<QAction*>("MenuSitesEdit")->trigger();
        spin();
        ASSERT_TRUE(editor.ran());
        ASSERT_EQ(edited->site_group, typed) << "the edit kept its stored group";

        m_sink.clear();
        const std::string url = "http://127.0.0.1:9/added-" + std::to_string(n++);
        WhenModal adder("FormEditSite", [&](QWidget* dialog) {
            dialog->findChild<QLineEdit*>("EditURL")->setText(QString::fromStdString(url));
            QLineEdit* group = dialog->findChild<QComboBox*>("ComboGroup")->lineEdit();
            group->selectAll();
            QTest::keyClick(group, Qt::Key_Delete);
            QTest::keyClicks(group, QString::fromStdString(typed));
            dialog->findChild<QPushButton*>("ButtonOK")->click();
            if (dialog->isVisible()) // refused: OK again takes the group the refusal put in
                dialog->findChild<QPushButton*>("ButtonOK")->click();
        });
        w.findChild<QAction*>("MenuSitesNew")->trigger();
        spin();
        ASSERT_TRUE(adder.ran());
        EXPECT_TRUE(storedOnceIn(config, url, c.group));
        EXPECT_EQ(warningTexts(m_sink), c.warnings);
    }
}

// Paths with an empty name stored by an older version or an import still make a node captioned
// "\"; clicked, each node lists only its own sites, the top "\" node none, never every site.
TEST_F(MainWindowSiteListTest, ANodeOfAStoredEmptyNameListsOnlyItsOwnSites)
{
    storeSitesForStart({{"lead", "\\Lead"}, {"trail", "Trail\\"}, {"trailparent", "Trail"}, {"a", "A"},
                        {"root", ""}});
    ASSERT_FALSE(HasFatalFailure());
    ProgramStart* program = start();
    spin();
    TFormMain& w = *program->window();
    GroupTreeView* tree = w.siteList()->groupTree();
    NewGridView* grid = w.siteList()->grid();
    const QModelIndex topEmpty = childNode(tree, "\\");
    const QModelIndex trail = childNode(tree, "Trail");
    ASSERT_TRUE(topEmpty.isValid() && trail.isValid());
    struct Case {
        const char* what;
        QModelIndex node;
        std::set<std::string> listed;
    };
    const Case cases[] = {
        {"Tracked sites", tree->topLevelNode(2), {"lead", "trail", "trailparent", "a", "root"}},
        {"the top \\ node", topEmpty, {}},
        {"Lead below it", childNode(tree, "Lead", topEmpty), {"lead"}},
        {"Trail", trail, {"trailparent"}},
        {"the \\ node below Trail", childNode(tree, "\\", trail), {"trail"}},
        {"A", childNode(tree, "A"), {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.node.isValid());
        tree->expand(c.node.parent());
        tree->scrollTo(c.node);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(c.node).center());
        spin();
        ASSERT_EQ(tree->selectedNode(), c.node);
        const std::vector<std::string> names = listedNames(grid);
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), c.listed);
    }
}
