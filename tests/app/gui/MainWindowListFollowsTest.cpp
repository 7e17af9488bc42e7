// The main window's site list as the user meets it: the grid's pop-up menu, Ctrl+A, groups made
// in the site editor, rows that follow the sites shown by a filter node or a group, the unread
// count in the status bar and the "Change schedule" sub-menus.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QInputDialog>
#include <QTimer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QtTest/QTest>

#include "MainWindowTestSupport.h"
#include "app/control/LinkDrop.h"
#include "app/control/SiteEditorService.h"
#include "app/forms/FormMainSrc.h"
#include "app/forms/GroupTreeView.h"
#include "app/forms/SiteGridView.h"
#include "app/forms/SiteListPanel.h"
#include "app/forms/WebBrowserPanel.h"
#include "app/messages/MainWindowLocks.h"
#include "app/store/Configuration.h"
#include "app/store/Schedule.h"
#include "app/store/TrackedSite.h"
#include "common/BrowserWait.h"

namespace {

// A site editor that fills in what the test scripted and answers OK.
class ScriptedEditor : public SiteEditorService {
public:
    std::string url;
    std::string group;
    bool AddNewSite(const std::vector<std::string>&, const std::string&, TrackedSite* site, const std::string&,
                    const std::string&) override
    {
        site->url = url;
        site->name = url;
        site->site_group = group;
        return true;
    }
    bool EditSite(const std::vector<std::string>&, const std::string&, TrackedSite* site) override
    {
        site->site_group = group;
        return true;
    }
    bool isEditorVisible() const override { return false; }
    void closeEditor() override {}
};

class MainWindowListFollowsTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        program = start();
        spin();
        w = program->window();
        cfg = program->configuration();
        grid = w->findChild<NewGridView*>("NewGridView");
        tree = w->findChild<GroupTreeView*>("GroupTree");
        ASSERT_NE(grid, nullptr);
        ASSERT_NE(tree, nullptr);
    }
    void TearDown() override
    {
        if (w)
            w->setSiteEditor(nullptr);
        MainWindowFixture::TearDown();
    }

    TrackedSite* site(const std::string& url, const std::string& group, bool unread = false)
    {
        TrackedSite* s = addStoredSite(*cfg, url, group, url);
        cfg->setSiteUnread(s, unread);
        DbLockGuard db(*cfg, __FILE__, __LINE__);
        EXPECT_TRUE(cfg->DB_updateSite(s, false));
        if (!group.empty())
            cfg->groupList.insert(group + "\\");
        return s;
    }
    // An unread site with a stored page, so that viewing it shows the page and marks it read.
    TrackedSite* pageSite(const std::string& url)
    {
        TrackedSite* s = site(url, "", true);
        s->last_downloaded = "<p>page</p>";
        s->last_diff = "<p><HRWICK>page</HRWICK></p>";
        DbLockGuard db(*cfg, __FILE__, __LINE__);
        EXPECT_TRUE(cfg->DB_updateSiteLastDownloaded(s));
        s->last_downloaded.clear();
        s->last_diff.clear();
        return s;
    }
    std::vector<std::string> listedUrls() const
    {
        std::vector<std::string> urls;
        for (TrackedSite* s : grid->siteModel()->listedSites())
            urls.push_back(s->url);
        std::sort(urls.begin(), urls.end());
        return urls;
    }
    // The listed sites from the top row down.
    std::vector<std::string> rowsInViewOrder() const
    {
        std::vector<std::string> urls;
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            urls.push_back(grid->siteOf(grid->model()->index(row, 0))->url);
        return urls;
    }
    QString panel0() const { return w->findChild<QLabel*>("StatusPanel0")->text(); }
    QModelIndex rowIndex(const std::string& url) const
    {
        const int row = grid->siteModel()->rowOf(cfg->findSiteInList(url)->id);
        return grid->sortProxy()->mapFromSource(grid->siteModel()->index(row, 3));
    }
    void select(const std::vector<std::string>& urls)
    {
        grid->clearSelection();
        for (const std::string& url : urls)
            grid->selectionModel()->select(rowIndex(url), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    ProgramStart* program = nullptr;
    TFormMain* w = nullptr;
    Configuration* cfg = nullptr;
    NewGridView* grid = nullptr;
    GroupTreeView* tree = nullptr;
};

} // namespace

TEST_F(MainWindowListFollowsTest, RightClickShowsTheSiteMenuWithItsItemsSwitchedBySelection)
{
    ScriptedEditor editor;
    w->setSiteEditor(&editor);
    w->resize(900, 700);
    w->show();
    for (const char* url : {"http://127.0.0.1:9/a", "http://127.0.0.1:9/b", "http://127.0.0.1:9/c"})
        site(url, "Menu");
    showGroup("Menu");
    ASSERT_EQ(listedUrls().size(), 3u);
    auto* menu = w->findChild<QMenu*>("GridViewPopUpMenu");
    ASSERT_NE(menu, nullptr);

    struct Case {
        const char* name;
        std::vector<std::string> selectedBefore;
        const char* clicked; // null: below the last row
        size_t selectedAfter;
        std::map<std::string, bool> enabled;
    };
    const std::map<std::string, bool> one = {
        {"GridViewPopUpCheckSite", true},      {"GridViewPopUpForcedCheckSite", true},
        {"GridViewPopUpViewSite", true},       {"GridViewPopUpViewSiteInDefaultBrowser", true},
        {"GridViewPopUpEditSite", true},       {"GridViewPopUpDeleteSite", true},
        {"GridViewPopUpAddSite", true},        {"GridViewPopUpMarkAsRead", true},
        {"GridViewPopUpMarkAsUnread", true},   {"GridViewPopUpFollowUpMark", true},
        {"GridViewPopUpFollowUpRemove", true}, {"SubMenuChangeSchedule", true},
    };
    std::map<std::string, bool> two = one;
    for (const char* name : {"GridViewPopUpViewSite", "GridViewPopUpViewSiteInDefaultBrowser", "GridViewPopUpEditSite"})
        two[name] = false;
    std::map<std::string, bool> none;
    for (const auto& [name, on] : one)
        none[name] = name == "GridViewPopUpAddSite";
    const Case cases[] = {
        {"a click on an unselected row selects it", {}, "http://127.0.0.1:9/b", 1, one},
        {"a click inside a selection keeps it", {"http://127.0.0.1:9/a", "http://127.0.0.1:9/c"}, "http://127.0.0.1:9/c", 2, two},
        {"a click on another row selects only that one", {"http://127.0.0.1:9/a", "http://127.0.0.1:9/c"}, "http://127.0.0.1:9/b", 1, one},
        {"a click below the rows with nothing selected", {}, nullptr, 0, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        select(c.selectedBefore);
        const QPoint pos = c.clicked ? grid->visualRect(rowIndex(c.clicked)).center()
                                     : QPoint(5, grid->viewport()->height() - 3);
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, grid->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(grid->viewport(), &event);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, EVENT_WAIT_MS)) << "the menu did not open";
        EXPECT_EQ(static_cast<size_t>(grid->selectionModel()->selectedRows().size()), c.selectedAfter);
        for (const auto& [name, enabled] : c.enabled) {
            auto* item = w->findChild<QAction*>(QString::fromStdString(name));
            ASSERT_NE(item, nullptr) << name;
            EXPECT_TRUE(menu->actions().contains(item)) << name << " is not on the menu";
            EXPECT_EQ(item->isEnabled(), enabled) << name;
        }
        // The Sites menu's follow-up pair is switched by the same selection.
        for (const char* name : {"MenuSitesFollowUp", "MenuSitesFollowUpRemove"})
            EXPECT_EQ(w->findChild<QAction*>(name)->isEnabled(), c.selectedAfter > 0) << name;
        menu->hide();
    }
}

TEST_F(MainWindowListFollowsTest, SiteMenuItemsRunTheirCommands)
{
    TrackedSite* a = site("http://127.0.0.1:9/a", "Items");
    showGroup("Items");
    select({a->url});
    struct Case {
        const char* item;
        bool unread;
        bool followup;
    };
    const Case cases[] = {
        {"GridViewPopUpMarkAsUnread", true, false},
        {"GridViewPopUpFollowUpMark", true, true},
        {"GridViewPopUpMarkAsRead", false, true},
        {"GridViewPopUpFollowUpRemove", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        w->findChild<QAction*>(c.item)->trigger();
        spin();
        EXPECT_EQ(a->unread, c.unread);
        EXPECT_EQ(a->followup, c.followup);
    }
}

TEST_F(MainWindowListFollowsTest, CtrlASelectsEveryRow)
{
    for (const char* url : {"http://127.0.0.1:9/a", "http://127.0.0.1:9/b", "http://127.0.0.1:9/c"})
        site(url, "All");
    showGroup("All");
    select({"http://127.0.0.1:9/b"});
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 3);
    // Two or more rows: edit and view are off, delete stays on.
    EXPECT_FALSE(w->findChild<QAction*>("MenuSitesEdit")->isEnabled());
    EXPECT_TRUE(w->findChild<QAction*>("MenuSitesDelete")->isEnabled());
}

// Ctrl+A after a delete, with no row chosen, switches the commands on as a selection made row by
// row does: the list's menu, the Sites menu and the tool bar take the selected rows.
TEST_F(MainWindowListFollowsTest, CtrlAWithNoRowChosenSwitchesTheRowCommandsOn)
{
    for (const char* url : {"http://127.0.0.1:9/a", "http://127.0.0.1:9/b", "http://127.0.0.1:9/c",
                            "http://127.0.0.1:9/d"})
        site(url, "Chosen", true);
    showGroup("Chosen");
    select({"http://127.0.0.1:9/d"});
    m_sink.setAnswer(true);
    w->findChild<QAction*>("MenuSitesDelete")->trigger();
    spin();
    ASSERT_EQ(listedUrls().size(), 3u);
    ASSERT_TRUE(grid->selectionModel()->selectedRows().isEmpty());
    ASSERT_FALSE(w->findChild<QAction*>("MenuSitesMarkAsRead")->isEnabled()) << "no row is chosen";

    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(grid->selectionModel()->selectedRows().size(), 3);

    for (const char* name : {"MenuSitesCheck", "ToolbarActionsCheckSelectedSites", "MenuSitesDelete",
                             "MenuSitesMarkAsRead", "MenuSitesMarkAsUnread", "MenuSitesFollowUp",
                             "MenuSitesFollowUpRemove", "MenuSitesChangeSchedule"})
        EXPECT_TRUE(w->findChild<QAction*>(name)->isEnabled()) << name;
    for (const char* name : {"MenuSitesEdit", "MenuSitesView", "MenuSitesViewInDefaultBrowser"})
        EXPECT_FALSE(w->findChild<QAction*>(name)->isEnabled()) << name;

    // The list's menu, opened on a chosen row, takes the same states, and its "Mark as read" reads
    // every chosen site.
    auto* menu = w->findChild<QMenu*>("GridViewPopUpMenu");
    const QPoint pos = grid->visualRect(rowIndex("http://127.0.0.1:9/b")).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, grid->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(grid->viewport(), &event);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, EVENT_WAIT_MS)) << "the menu did not open";
    EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 3);
    for (const char* name : {"GridViewPopUpCheckSite", "GridViewPopUpForcedCheckSite", "GridViewPopUpDeleteSite",
                             "GridViewPopUpMarkAsRead", "GridViewPopUpMarkAsUnread", "GridViewPopUpFollowUpMark",
                             "GridViewPopUpFollowUpRemove", "SubMenuChangeSchedule"})
        EXPECT_TRUE(w->findChild<QAction*>(name)->isEnabled()) << name;
    menu->hide();
    w->findChild<QAction*>("GridViewPopUpMarkAsRead")->trigger();
    spin();
    for (const char* url : {"http://127.0.0.1:9/a", "http://127.0.0.1:9/b", "http://127.0.0.1:9/c"})
        EXPECT_FALSE(cfg->findSiteInList(url)->unread) << url;
    EXPECT_TRUE(cfg->unreadSiteIds.empty());
}

// A link dropped on the list opens the site editor only for a web address: one with another
// scheme is refused with a warning, and no editor opens.
TEST_F(MainWindowListFollowsTest, ALinkWithAnotherSchemeDroppedOnTheListIsRefused)
{
    struct OfferedEditor : ScriptedEditor {
        std::vector<std::string> offered;
        bool AddNewSite(const std::vector<std::string>&, const std::string&, TrackedSite*, const std::string&,
                        const std::string& url) override
        {
            offered.push_back(url);
            return false; // cancelled
        }
    } editor;
    w->setSiteEditor(&editor);
    const struct {
        const char* url;
        const char* scheme; // null: offered to the editor
    } rows[] = {
        {"file:///etc/hostname", "file:"}, {"javascript:alert(1)", "javascript:"}, {"ftp://host/x", "ftp:"},
        {"mailto:a@b.test", "mailto:"},    {"localhost:8080/x", nullptr},          {"http://127.0.0.1:9/d", nullptr},
        // Blanks before the scheme change nothing; a login in front of the host is no scheme.
        {"  javascript:alert(1)", "javascript:"}, {"\tftp://host/x", "ftp:"},
        {"user:pw@127.0.0.1:9/x", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        m_sink.clear();
        editor.offered.clear();
        DropData drop;
        drop.hasLink = true;
        drop.linkURL = row.url;
        drop.linkTitle = "Title";
        emit grid->linkDropped(drop);
        spin();
        if (!row.scheme) {
            EXPECT_EQ(editor.offered, std::vector<std::string>{row.url});
            EXPECT_TRUE(m_sink.boxes().empty());
            continue;
        }
        EXPECT_TRUE(editor.offered.empty());
        ASSERT_EQ(m_sink.boxes().size(), 1u);
        EXPECT_EQ(m_sink.boxes()[0].text,
                  "Only http:// and https:// pages can be watched.\n\nThis address begins with \"" +
                      std::string(row.scheme) + "\".");
        EXPECT_EQ(cfg->findSiteInList(row.url), nullptr);
    }
}

TEST_F(MainWindowListFollowsTest, GroupMadeWhileAddingASiteIsInTheTreeAndSelected)
{
    site("http://127.0.0.1:9/old", "Old");
    struct Case {
        const char* name;
        const char* shownGroup; // null: the root node
        const char* newGroup;
        const char* url;
    };
    const Case cases[] = {
        {"a new group from the root", nullptr, "Fresh", "http://127.0.0.1:9/fresh"},
        {"a new sub-group from a group", "Old", "Old\\Sub", "http://127.0.0.1:9/sub"},
        {"the shown group itself", "Old", "Old", "http://127.0.0.1:9/same"},
    };
    ScriptedEditor editor;
    w->setSiteEditor(&editor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.shownGroup)
            showGroup(c.shownGroup);
        else
            showTopNode(2);
        editor.url = c.url;
        editor.group = c.newGroup;
        w->findChild<QAction*>("MenuSitesNew")->trigger();
        spin();
        EXPECT_EQ(tree->getGroupPath(tree->selectedNode()), std::string(c.newGroup) + "\\");
        const std::vector<std::string> listed = listedUrls();
        EXPECT_NE(std::find(listed.begin(), listed.end(), c.url), listed.end());
        TrackedSite* added = cfg->findSiteInList(c.url);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(grid->siteOf(grid->currentIndex()), added) << "the new row is selected";
    }
}

TEST_F(MainWindowListFollowsTest, GroupMadeWhileEditingASiteIsInTheTree)
{
    TrackedSite* a = site("http://127.0.0.1:9/a", "Before");
    showGroup("Before");
    select({a->url});
    ScriptedEditor editor;
    editor.group = "After";
    w->setSiteEditor(&editor);
    w->findChild<QAction*>("MenuSitesEdit")->trigger();
    spin();
    EXPECT_EQ(a->site_group, "After");
    // The tree keeps the shown group; the site left it, and its new group can be selected.
    EXPECT_EQ(tree->getGroupPath(tree->selectedNode()), "Before\\");
    EXPECT_TRUE(listedUrls().empty());
    ASSERT_TRUE(tree->selectPath("After"));
    spin();
    EXPECT_EQ(listedUrls(), std::vector<std::string>{a->url});
}

TEST_F(MainWindowListFollowsTest, GroupNameDialogsAreWideEnoughForTheirTitles)
{
    site("http://127.0.0.1:9/a", "G");
    for (const char* item : {"MenuGroupsRename", "MenuGroupsNew"}) {
        SCOPED_TRACE(item);
        showGroup("G");
        QString title;
        int width = 0;
        int titleWidth = 0;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            title = dialog->windowTitle();
            width = dialog->width();
            titleWidth = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(title);
            dialog->reject();
        });
        w->findChild<QAction*>(item)->trigger();
        ASSERT_FALSE(title.isEmpty()) << "no dialog opened";
        // The title bar also holds the window's icon and its buttons.
        EXPECT_GE(width, titleWidth + 150) << title.toStdString();
    }
}

TEST_F(MainWindowListFollowsTest, FilterNodesAndGroupsFollowEveryChange)
{
    TrackedSite* a = site("http://127.0.0.1:9/a", "G", true);
    TrackedSite* b = site("http://127.0.0.1:9/b", "G", false);
    TrackedSite* c = site("http://127.0.0.1:9/c", "H", true);
    using Urls = std::vector<std::string>;
    auto act = [&](TrackedSite* s, const char* item) {
        select({s->url});
        w->findChild<QAction*>(item)->trigger();
        spin();
    };

    // "Unread sites": a site read keeps its row until the node is chosen again, making one
    // unread puts it in.
    showTopNode(0);
    EXPECT_EQ(listedUrls(), (Urls{a->url, c->url}));
    act(a, "MenuSitesMarkAsRead");
    EXPECT_EQ(listedUrls(), (Urls{a->url, c->url}));
    cfg->setSiteUnread(b, true); // what a check does; the window hears it as the row's update
    w->gridHooks.updateSiteInList(b->id);
    ASSERT_TRUE(waitForRedraw(*w)); // the row follows at the window's next redraw
    EXPECT_EQ(listedUrls(), (Urls{a->url, b->url, c->url}));
    showTopNode(0);
    EXPECT_EQ(listedUrls(), (Urls{b->url, c->url}));

    // "Follow-up": marks come and go.
    showTopNode(1);
    EXPECT_TRUE(listedUrls().empty());
    w->gridHooks.updateSiteInList(c->id); // a site outside the filter stays out
    ASSERT_TRUE(waitForRedraw(*w));
    EXPECT_TRUE(listedUrls().empty());
    showGroup("H");
    act(c, "MenuSitesFollowUp");
    showTopNode(1);
    EXPECT_EQ(listedUrls(), Urls{c->url});
    act(c, "MenuSitesFollowUpRemove");
    EXPECT_TRUE(listedUrls().empty());

    // A group: a site moved out by the editor leaves, a new site of the group joins.
    showGroup("G");
    EXPECT_EQ(listedUrls(), (Urls{a->url, b->url}));
    ScriptedEditor editor;
    editor.group = "H";
    w->setSiteEditor(&editor);
    act(b, "MenuSitesEdit");
    EXPECT_EQ(listedUrls(), Urls{a->url});
    TrackedSite* child = site("http://127.0.0.1:9/child", "G");
    w->gridHooks.updateSiteInList(child->id); // as a followed index page's child is announced
    ASSERT_TRUE(waitForRedraw(*w));
    EXPECT_EQ(listedUrls(), (Urls{a->url, child->url}));
}

// Every way of reading sites under "Unread sites" keeps their rows, shown as read, until the node
// is chosen again: Ctrl+R, Ctrl+Shift+A, "Mark as read" of the list's menu and of the tree's menu.
// The sites are read in memory and in the data file at once; a site left unread stays as it was.
TEST_F(MainWindowListFollowsTest, EveryWayOfReadingUnderUnreadSitesKeepsTheRowsUntilTheNodeIsChosenAgain)
{
    using Urls = std::vector<std::string>;
    const struct {
        const char* name;
        std::function<void()> read;
        bool readsEveryRow;
    } ways[] = {
        {"Ctrl+R", [this] { QTest::keyClick(grid, Qt::Key_R, Qt::ControlModifier); }, false},
        {"Ctrl+Shift+A", [this] { QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier); }, true},
        {"the list's Mark as read", [this] { w->findChild<QAction*>("GridViewPopUpMarkAsRead")->trigger(); }, false},
        {"the tree's Mark as read", [this] { w->findChild<QAction*>("GroupTreePopUpMarkAsRead")->trigger(); }, true},
    };
    int n = 0;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        ++n;
        TrackedSite* a = site("http://127.0.0.1:9/read-a" + std::to_string(n), "G", true);
        TrackedSite* b = site("http://127.0.0.1:9/read-b" + std::to_string(n), "H", true);
        showTopNode(0);
        ASSERT_EQ(listedUrls(), (Urls{a->url, b->url}));
        select({a->url});
        way.read();
        spin();
        ASSERT_TRUE(waitForRedraw(*w));
        EXPECT_FALSE(a->unread);
        EXPECT_EQ(b->unread, !way.readsEveryRow);
        EXPECT_EQ(listedUrls(), (Urls{a->url, b->url})) << "a row read left the list";
        EXPECT_TRUE(grid->siteModel()->readHere(a->id)) << "the row is not shown as read";
        EXPECT_EQ(grid->siteModel()->readHere(b->id), way.readsEveryRow);
        EXPECT_EQ(static_cast<int>(cfg->unreadSiteIds.size()), way.readsEveryRow ? 0 : 1);
        showTopNode(0);
        EXPECT_EQ(listedUrls(), way.readsEveryRow ? Urls{} : Urls{b->url}) << "after the node was chosen again";
        cfg->setSiteUnread(b, false); // the next way starts with its own two unread sites
        DbLockGuard db(*cfg, __FILE__, __LINE__);
        ASSERT_TRUE(cfg->DB_updateSite(b, false));
    }
}

// A row read under "Unread sites" keeps the sort key it had as unread, so that it keeps its place
// in a list sorted by state; its cells go on showing the site's own texts (name, address, group,
// notes), whichever column the list is sorted by.
TEST_F(MainWindowListFollowsTest, ARowReadUnderUnreadSitesShowsTheSitesOwnTexts)
{
    TrackedSite* kept = site("http://127.0.0.1:9/kept/page", "Kept", true);
    site("http://127.0.0.1:9/other/page", "Kept", true);
    kept->name = "Kept page";
    kept->notes = "kept notes";
    {
        DbLockGuard db(*cfg, __FILE__, __LINE__);
        ASSERT_TRUE(cfg->DB_updateSite(kept, false));
    }
    SiteGridModel* model = grid->siteModel();
    // What the row shows in the column of `id` (the text the view paints, through the sorting).
    auto shown = [&](int id) {
        const QModelIndex cell = model->index(model->rowOf(kept->id), model->columnOfId(id));
        return grid->sortProxy()->mapFromSource(cell).data(Qt::DisplayRole).toString().toStdString();
    };
    const struct {
        int id;
        std::string text;
    } cells[] = {{3, "Kept page"}, {4, kept->url}, {8, "Kept"}, {9, "kept notes"}};
    for (const int sortColumn : {0, 3}) { // the state, the name (in the default layout)
        SCOPED_TRACE("sorted by column " + std::to_string(sortColumn));
        cfg->Pref.sort_column = sortColumn;
        cfg->Pref.sort_ascending = true;
        w->siteList()->setupGridColumns();
        cfg->setSiteUnread(kept, true);
        showTopNode(0);
        ASSERT_GE(model->rowOf(kept->id), 0);
        for (const auto& cell : cells)
            ASSERT_EQ(shown(cell.id), cell.text) << "column " << cell.id << " while unread";

        select({kept->url});
        w->findChild<QAction*>("MenuSitesMarkAsRead")->trigger();
        spin();
        ASSERT_FALSE(kept->unread);
        ASSERT_TRUE(model->readHere(kept->id));
        for (const auto& cell : cells)
            EXPECT_EQ(shown(cell.id), cell.text) << "column " << cell.id << " once read";
    }
}

// Reading "Unread sites" from the keyboard: Return shows the site of the cursor's row, which the
// view then marks read, and Down goes on to the next row. Every unread site is read in turn, also
// in a list sorted by the state that reading changes.
TEST_F(MainWindowListFollowsTest, ReturnAndDownReadEveryUnreadSiteInTurn)
{
    cfg->Pref.mark_as_read_delay = 1; // the row turns read while the user looks at its page
    WebBrowserPanel* panel = w->webBrowser();
    ASSERT_NE(hwtest::waitForBrowser(panel), nullptr);
    struct Case {
        const char* sort;
        int column; // in the default layout
    };
    for (const Case& c : {Case{"name", 3}, Case{"state", 0}}) {
        SCOPED_TRACE(c.sort);
        cfg->Pref.sort_column = c.column;
        cfg->Pref.sort_ascending = true;
        w->siteList()->setupGridColumns();
        for (const char* name : {"a", "b", "c", "d"})
            pageSite(std::string("http://127.0.0.1:9/") + c.sort + "/" + name);
        const int unreadBefore = static_cast<int>(cfg->unreadSiteIds.size());
        showTopNode(0);
        const std::vector<std::string> rows = rowsInViewOrder();
        ASSERT_EQ(rows.size(), 4u);

        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(rowIndex(rows.front())).center());
        std::vector<std::string> read;
        const TrackedSite* previous = panel->viewedSite();
        for (size_t i = 0; i < rows.size(); ++i) {
            if (i > 0)
                QTest::keyClick(grid, Qt::Key_Down);
            QTest::keyClick(grid, Qt::Key_Return);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    const TrackedSite* shown = panel->viewedSite();
                    return shown && shown != previous && !shown->unread;
                },
                20000))
                << "no further site was shown and read; read so far: " << ::testing::PrintToString(read);
            previous = panel->viewedSite();
            read.push_back(previous->url);
            EXPECT_EQ(panel0().toStdString(), std::to_string(unreadBefore - static_cast<int>(read.size())) + " unread changes");
        }
        EXPECT_EQ(read, rows);
        // The rows read stay, shown as read and in their places, until the node is chosen again.
        EXPECT_EQ(rowsInViewOrder(), rows);
        showTopNode(0);
        EXPECT_TRUE(listedUrls().empty());
    }
}

TEST_F(MainWindowListFollowsTest, StatusBarShowsTheUnreadCountWhenItChanges)
{
    TrackedSite* a = site("http://127.0.0.1:9/a", "S", true);
    TrackedSite* b = site("http://127.0.0.1:9/b", "S", true);
    showGroup("S");
    const int before = static_cast<int>(cfg->unreadSiteIds.size());
    struct Case {
        TrackedSite* site;
        const char* item;
        int change;
    };
    const Case cases[] = {
        {a, "MenuSitesMarkAsRead", -1},
        {b, "MenuSitesMarkAsRead", -2},
        {a, "MenuSitesMarkAsUnread", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        select({c.site->url});
        w->findChild<QAction*>(c.item)->trigger();
        spin();
        EXPECT_EQ(panel0(), QString("%1 unread changes").arg(before + c.change));
    }
}

TEST_F(MainWindowListFollowsTest, StartShowsTheUnreadCount)
{
    site("http://127.0.0.1:9/a", "S", true);
    site("http://127.0.0.1:9/b", "S", true);
    const int unread = static_cast<int>(cfg->unreadSiteIds.size());
    w->shutDown(false);
    stop();
    program = start();
    spin();
    w = program->window();
    EXPECT_EQ(w->findChild<QLabel*>("StatusPanel0")->text(), QString("%1 unread changes").arg(unread));
}

TEST_F(MainWindowListFollowsTest, ChangeScheduleMenusFollowTheScheduleList)
{
    // A schedule made after the start (as Setup's OK or an import does) is on both sub-menus.
    auto* schedule = new Schedule;
    schedule->id = 77;
    schedule->name = "Nightly";
    schedule->enabled = true;
    {
        SchedulesLockGuard lock(w->listLocks());
        schedule->next = cfg->scheduleList;
        cfg->scheduleList = schedule;
    }
    w->fillScheduleMenus();
    for (const char* name : {"MenuSitesChangeSchedule", "SubMenuChangeSchedule"}) {
        SCOPED_TRACE(name);
        auto* item = w->findChild<QAction*>(name);
        ASSERT_NE(item, nullptr);
        ASSERT_NE(item->menu(), nullptr);
        QStringList captions;
        for (QAction* entry : item->menu()->actions())
            captions << entry->text();
        EXPECT_TRUE(captions.contains("Nightly")) << captions.join(", ").toStdString();
    }
}
