#include <gtest/gtest.h>

#include <set>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include "MainWindowTestSupport.h"
#include "app/messages/MainMessages.h"
#include "app/forms/FormMainSrc.h"
#include "app/forms/GroupTreeView.h"
#include "app/forms/SiteGridView.h"
#include "app/forms/SiteListPanel.h"
#include "app/store/Configuration.h"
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
