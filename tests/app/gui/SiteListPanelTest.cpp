/*
 * Drives the site list panel, with its group tree and its grid in two bare widgets, against a
 * configuration that holds four stored sites. Input goes in as key, mouse, drag and clipboard
 * events, as selections in the tree or as direct calls of the panel. Results are read back from
 * the grid's rows, the sites in memory, the data file and the records kept by the host callbacks.
 * Messages to the panel wait in a queue until pump() hands them over, so a test of such a command
 * pumps before it looks at the outcome. The tests of drop formats and of grouped repaints use the
 * grid's own static method and a separate model instead.
 */
#include "app/forms/SiteListPanel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <unordered_set>

#include <QAction>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <unistd.h>

#include "GuiTestApp.h"
#include "StoreTestSupport.h"
#include "app/messages/MainWindowLocks.h"
#include "app/forms/GroupTreeView.h"
#include "app/forms/SiteGridView.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/TrackedSite.h"
#include "app/util/ShellFolders.h"
#include "common/ScopedEnv.h"
#include "common/TestEnv.h"
#include "platform/Folders.h"
#include "platform/MessageTarget.h"

namespace {

// Fixture with a started panel. The host callbacks stand in for the main window: they record what
// the panel asks for and answer its dialogs from queues that a test fills beforehand.
class SiteListPanelTest : public testing::Test {
protected:
    // The steps depend on each other: the preferences and sites are loaded first, then four sites
    // are added, and the panel starts last, so it finds them when it first fills its lists. In
    // order of insertion Alpha gets id 1, beta 2, Gamma 3 and Delta 4. Only Alpha is unread, only
    // Gamma is marked for follow-up, and Delta is in the root group, whose name is empty.
    SiteListPanelTest()
    {
        guiTestApp();
        config = env.start();
        // GoogleTest's ASSERT macros cannot be used in a constructor, so a failed step is recorded
        // here and construction goes on.
        EXPECT_TRUE(config);
        EXPECT_TRUE(config->loadPreferences());
        config->resetSiteListColumns();
        EXPECT_TRUE(config->loadSites());
        config->Pref.default_site_enabled = true;
        addSite("Alpha", "http://a.example/", "News", true, false);
        addSite("beta", "http://b.example/", "News", false, false);
        addSite("Gamma", "http://c.example/", "News\\Local", false, true);
        addSite("Delta", "http://d.example/", "", false, false);
        locks = std::make_unique<MainWindowLocks>(*config);
        groups.setLayout(new QVBoxLayout);
        gridPanel.setLayout(new QVBoxLayout);
        SiteListHost host;
        // Keeps the last state given for each command number. Tests read it with at(), which
        // throws for a number the panel has never reported.
        host.setCommandEnabled = [this](int command, bool enabled) { commands[command] = enabled; };
        host.ActionAddSite = [this](const std::string& url, const std::string& title) { added.push_back(url + "|" + title); };
        host.ActionDeleteSite = [this](const std::vector<TrackedSite*>& s) { calls.push_back("delete " + std::to_string(s.size())); };
        host.ActionViewSite = [this](TrackedSite* s) { calls.push_back("view " + s->id); };
        host.ActionMarkAsRead = [this](bool read, const std::vector<TrackedSite*>& s) {
            calls.push_back(std::string(read ? "read " : "unread ") + std::to_string(s.size()));
        };
        // Logs the text the prompt starts with, then takes the next reply from the front of
        // answers. An empty queue counts as a cancel, so a test that queues one reply sees a
        // second prompt cancelled.
        host.askText = [this](const QString&, const QString&, const QString& text) -> std::optional<std::string> {
            asked.push_back(text.toStdString());
            if (answers.empty())
                return std::nullopt;
            std::string a = answers.front();
            answers.erase(answers.begin());
            return a;
        };
        // Logs the proposed folder and name, then answers from saveAnswers. A queued nullopt is a
        // cancel and is used up like any other answer; once the queue is empty, each further
        // dialog gets savePath, which is also a cancel as long as a test has not set it.
        host.askSaveFile = [this](const QString& folder, const QString& name) -> std::optional<std::string> {
            proposed = (folder + "|" + name).toStdString();
            proposals.push_back(proposed);
            if (saveAnswers.empty())
                return savePath;
            std::optional<std::string> answer = saveAnswers.front();
            saveAnswers.erase(saveAnswers.begin());
            return answer;
        };
        // Gives the panel the same pump() the tests use, for when it wants waiting messages
        // handled in the middle of an operation.
        host.pumpMessages = [this] { pump(); };
        panel = std::make_unique<SiteListPanel>(*config, *locks, target, host, &groups, &gridPanel);
        panel->start();
        // The grid needs a size and has to be shown before visualRect() gives positions that mouse
        // and drop events can be aimed at.
        gridPanel.resize(900, 400);
        gridPanel.show();
        groups.show();
    }

    // Stores a site as the site editor would and files it in the lists; ids count from 1.
    void addSite(const char* name, const char* url, const char* group, bool unread, bool followup)
    {
        auto site = std::make_unique<TrackedSite>();
        config->setNewSiteDefaults(site.get());
        site->name = name;
        site->url = url;
        site->site_group = group;
        site->unread = unread;
        site->followup = followup;
        // The guard lives to the end of the function, so the insert and the changes to the lists
        // in memory happen under one hold of the lock.
        DbLockGuard db(*config, __FILE__, __LINE__);
        ASSERT_TRUE(config->DB_insertSite(site.get()));
        // Ownership is given up only after the insert, so a site the database refuses is still
        // freed by the unique_ptr. The new site becomes the head of the list, which is why tests
        // find the one they just added at config->siteList.
        TrackedSite* raw = site.release();
        raw->next = config->siteList;
        config->siteList = raw;
        config->setSiteUnread(raw, unread);
        // The group list keeps paths with a trailing backslash, so "News" is filed as "News\",
        // while the site's own site_group has none. The root group's empty name is not filed.
        if (!raw->site_group.empty())
            config->groupList.insert(raw->site_group + "\\");
    }

    void pump()
    {
        // takeAll() is called once, before the first handler runs.
        for (auto& message : target.takeAll())
            panel->handleMessage(message);
    }
    // Both views are looked up by object name on every call; findChild() returns null if the
    // panel's widgets no longer carry these names.
    NewGridView* grid() { return gridPanel.findChild<NewGridView*>("NewGridView"); }
    GroupTreeView* tree() { return groups.findChild<GroupTreeView*>("GroupTree"); }
    std::vector<std::string> listedNames()
    {
        // Reads through the grid's own model, the sorted one the view shows, so the names come in
        // the order on the screen. The rows of siteModel() are numbered independently of the sort.
        std::vector<std::string> names;
        for (int r = 0; r < grid()->model()->rowCount(); ++r)
            names.push_back(grid()->siteOf(grid()->model()->index(r, 0))->name);
        return names;
    }
    // Tests name a column by its id and look up its section here, because the two numbers are not
    // the same thing. Among the ids used below, 3 is the name, 8 the group, and 1 the cell that
    // toggles follow-up when clicked.
    int sectionOfId(int id) { return grid()->siteModel()->columnOfId(id); }
    QModelIndex cell(int row, int id) { return grid()->model()->index(row, sectionOfId(id)); }
    // Queries the data file itself, so a test can tell a change that was stored from one made in
    // memory only.
    std::string stored(const std::string& sql) { return storetest::queryText(env.personalFile(), sql); }
    // With 80 more sites listed and one chosen mid-screen, rows join and move above it.
    void expectTheUsersRowStaysInPlace(QAbstractItemView::ScrollMode mode);

    // Members are initialised in the order of their declaration, before the constructor's body
    // runs. A QWidget cannot be constructed without a QApplication, so the call in the body would
    // come too late for groups and gridPanel; this member has to stay above them.
    bool appReady = (guiTestApp(), true); // before the first widget member
    storetest::StoreEnv env;
    std::unique_ptr<Configuration> config;
    std::unique_ptr<MainWindowLocks> locks;
    platform::QueueMessageTarget target;
    QWidget groups;
    QWidget gridPanel;
    // Declared after the configuration, locks, target and widgets it was constructed with, so that
    // it is destroyed before them.
    std::unique_ptr<SiteListPanel> panel;
    std::map<int, bool> commands;
    std::vector<std::string> added;
    // One text for each site command that ran. The number after "delete", "read" and "unread" is
    // how many sites were passed, but after "view" it is the id of the site.
    std::vector<std::string> calls;
    std::vector<std::string> asked;
    std::vector<std::string> answers;
    std::string proposed;
    std::vector<std::string> proposals;           // every start of the save dialog, "folder|name"
    std::vector<std::optional<std::string>> saveAnswers; // the dialog's answers in turn, then savePath
    std::optional<std::string> savePath;
};

TEST_F(SiteListPanelTest, StartListsEverySiteSortedByName)
{
    // The sort ignores case: a comparison by character code would put "beta" last, after "Gamma".
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"Alpha", "beta", "Delta", "Gamma"}));
    EXPECT_EQ(panel->GroupTreeToStringList(), (std::vector<std::string>{"News", "News\\Local"}));
    // A group lists only the sites filed directly in it, so Gamma, which is in News\Local, does
    // not appear under News.
    ASSERT_TRUE(tree()->selectPath("News\\"));
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"Alpha", "beta"}));
    tree()->setCurrentIndex(tree()->topLevelNode(1)); // Follow-up
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"Gamma"}));
    tree()->setCurrentIndex(tree()->topLevelNode(0)); // Unread sites
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"Alpha"}));
}

TEST_F(SiteListPanelTest, SelectedRowsSwitchTheCommands)
{
    EXPECT_FALSE(commands.at(6));
    EXPECT_TRUE(commands.at(8));
    // With a single row selected all nine of these commands are available.
    grid()->selectionModel()->select(grid()->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    for (int c : {0, 4, 5, 6, 7, 12, 13, 14, 15})
        EXPECT_TRUE(commands.at(c)) << c;
    // Select without a clear adds the second row to the first. Commands 4, 5 and 6 need exactly
    // one site and go off; the other six work on several and stay on.
    grid()->selectionModel()->select(grid()->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    for (int c : {4, 5, 6})
        EXPECT_FALSE(commands.at(c)) << c;
    for (int c : {0, 7, 12, 13, 14, 15})
        EXPECT_TRUE(commands.at(c)) << c;
    grid()->clearSelection();
    for (int c : {0, 4, 5, 6, 7, 12, 13, 14, 15})
        EXPECT_FALSE(commands.at(c)) << c;
}

TEST_F(SiteListPanelTest, KeysRunTheSiteCommands)
{
    grid()->setFocus();
    // This makes row 0 both current and selected, and the next line only adds row 1 to the
    // selection. That is why Return views site 1 alone, while Delete, Ctrl+R and Ctrl+U each act
    // on two sites.
    grid()->setCurrentIndex(grid()->model()->index(0, sectionOfId(3)));
    grid()->selectionModel()->select(grid()->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(grid(), Qt::Key_Delete);
    QTest::keyClick(grid(), Qt::Key_Return);
    QTest::keyClick(grid(), Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(grid(), Qt::Key_U, Qt::ControlModifier);
    QTest::keyClick(grid(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(grid(), Qt::Key_A, Qt::ControlModifier);
    // Six keys were sent but five calls are expected: the two forms of Ctrl+A together add just
    // "read 4", which covers every listed row and not only the two selected before.
    EXPECT_EQ(calls, (std::vector<std::string>{"delete 2", "view 1", "read 2", "unread 2", "read 4"}));
}

TEST_F(SiteListPanelTest, HeaderClickFlipsAndCellClickStoresTheSort)
{
    QHeaderView* header = grid()->header();
    const int name = sectionOfId(3);
    // The list must already be sorted by name, or the first click would choose the column instead
    // of reversing its order. The preference holds the section, not the column id.
    ASSERT_EQ(config->Pref.sort_column, name);
    const int group = sectionOfId(8);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(name) + 5, header->height() / 2));
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"Gamma", "Delta", "beta", "Alpha"}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(group) + 5, header->height() / 2));
    EXPECT_EQ(header->sortIndicatorSection(), group);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder); // the direction is kept
    EXPECT_EQ(listedNames().back(), "Delta"); // the root group's key is empty
    // A value that is no section: finding the group's section here afterwards proves that the
    // click on a cell wrote the header's current sort to the preferences.
    config->Pref.sort_column = -5;
    const QRect rect = grid()->visualRect(cell(0, 3));
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(config->Pref.sort_column, group);
    EXPECT_FALSE(config->Pref.sort_ascending);
}

TEST_F(SiteListPanelTest, DroppedLinkReachesTheAddSiteCommandOnlyFromOutside)
{
    QMimeData link;
    const QString moz = "http://dropped.example/\nDropped title";
    // This format is UTF-16 text with the address on the first line and the title on the second.
    // The byte count is twice the number of code units.
    link.setData("text/x-moz-url", QByteArray(reinterpret_cast<const char*>(moz.utf16()), moz.size() * 2));
    const QPoint at = grid()->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &link, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(grid()->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &link, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(grid()->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The add command may still be waiting as a queued message, so the queue is emptied before the
    // check.
    pump();
    EXPECT_EQ(added, (std::vector<std::string>{"http://dropped.example/|Dropped title"}));

    // The grid's own rows carry the private type: they add nothing.
    std::unique_ptr<QMimeData> rows(grid()->siteModel()->mimeData({grid()->siteModel()->index(0, 0)}));
    // The address alone would be taken as a link, as in the first half of the test. Adding it to
    // the grid's own rows shows that the private type rules the whole drop out.
    rows->setUrls({QUrl("http://inner.example/")});
    QDragEnterEvent innerEnter(at, Qt::CopyAction, rows.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(grid()->viewport(), &innerEnter);
    EXPECT_FALSE(innerEnter.isAccepted());
    // The drop is sent although the enter event was refused, because the drop handler has to turn
    // the rows away on its own account too.
    QDropEvent inner(at, Qt::CopyAction, rows.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(grid()->viewport(), &inner);
    pump();
    EXPECT_EQ(added.size(), 1u);
}

TEST_F(SiteListPanelTest, DroppedDesktopLinkFileReachesTheAddSiteCommand)
{
    hwtest::TempDir dir;
    // The translated Name[de] line follows the plain Name, so a reader that let the last name win,
    // or ignored the language tag, would deliver "Projektseite".
    ASSERT_TRUE(hwtest::writeFile(dir.file("Project.desktop"), "[Desktop Entry]\nVersion=1.0\nType=Link\n"
                                                                 "Name=Project page\nName[de]=Projektseite\n"
                                                                 "URL=https://project.example/start\nIcon=text-html\n"));
    ASSERT_TRUE(hwtest::writeFile(dir.file("editor.desktop"),
                                  "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %U\n"));
    const QPoint at = grid()->viewport()->rect().center();
    // The application entry goes first. Both files are accepted when the drag enters, although
    // only one holds a link; the difference shows after the drop.
    for (const char* name : {"editor.desktop", "Project.desktop"}) {
        SCOPED_TRACE(name);
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.file(name)))});
        QDragEnterEvent enter(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(grid()->viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(grid()->viewport(), &drop);
        pump();
    }
    // The application entry adds nothing; the link arrives with its URL and plain name.
    EXPECT_EQ(added, (std::vector<std::string>{"https://project.example/start|Project page"}));
}

TEST_F(SiteListPanelTest, PasteOnTheGridReachesTheAddSiteCommand)
{
    hwtest::TempDir dir;
    ASSERT_TRUE(hwtest::writeFile(dir.file("News.url"), "[InternetShortcut]\r\nURL=http://news.example/\r\n"));
    ASSERT_TRUE(hwtest::writeFile(dir.file("Shop.desktop"), "[Desktop Entry]\nType=Link\nURL=http://shop.example/\n"));
    ASSERT_TRUE(hwtest::writeFile(dir.file("notes.txt"), "http://notes.example/\n"));
    const auto localFile = [&](const char* name) { return QUrl::fromLocalFile(QString::fromStdString(dir.file(name))); };
    // One clipboard content and the key sent for it. An empty added means that the paste must
    // reach no command.
    struct Case {
        const char* what;
        std::function<void(QMimeData&)> fill;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::vector<std::string> added;
    };
    // Expected entries are "url|title", with nothing after the bar when the source has no title. A
    // link file without a name of its own takes its file name without the extension: News.url
    // gives "News" and Shop.desktop gives "Shop". Plain text is trimmed but keeps its case, and
    // counts only when it begins with a web address, so an address later in a sentence is ignored.
    const Case cases[] = {
        {"uri-list by Ctrl+V", [](QMimeData& d) { d.setUrls({QUrl("https://list.example/a?b=1")}); }, Qt::Key_V,
         Qt::ControlModifier, {"https://list.example/a?b=1|"}},
        {"moz url with title by Shift+Insert",
         [](QMimeData& d) {
             const QString moz = "http://moz.example/\nMoz title";
             d.setData("text/x-moz-url", QByteArray(reinterpret_cast<const char*>(moz.utf16()), moz.size() * 2));
         },
         Qt::Key_Insert, Qt::ShiftModifier, {"http://moz.example/|Moz title"}},
        {"plain web address by the Paste key", [](QMimeData& d) { d.setText("  HTTPS://plain.example/x \n"); },
         Qt::Key_Paste, Qt::NoModifier, {"HTTPS://plain.example/x|"}},
        {"Internet shortcut file", [&](QMimeData& d) { d.setUrls({localFile("News.url")}); }, Qt::Key_V,
         Qt::ControlModifier, {"http://news.example/|News"}},
        {"desktop link file", [&](QMimeData& d) { d.setUrls({localFile("Shop.desktop")}); }, Qt::Key_V,
         Qt::ControlModifier, {"http://shop.example/|Shop"}},
        {"plain words", [](QMimeData& d) { d.setText("no address here http://late.example/"); }, Qt::Key_V,
         Qt::ControlModifier, {}},
        {"a text file", [&](QMimeData& d) { d.setUrls({localFile("notes.txt")}); }, Qt::Key_V, Qt::ControlModifier, {}},
        {"V without Ctrl", [](QMimeData& d) { d.setText("http://typed.example/"); }, Qt::Key_V, Qt::NoModifier, {}},
    };
    grid()->setFocus();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has to start from an empty record, since the comparison below is with the full
        // list.
        added.clear();
        auto* data = new QMimeData;
        c.fill(*data);
        QApplication::clipboard()->setMimeData(data); // the clipboard owns it
        // Sent as an event: QTest has no text for the Paste key.
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QCoreApplication::sendEvent(grid(), &press);
        pump();
        EXPECT_EQ(added, c.added);
    }
    EXPECT_EQ(calls, std::vector<std::string>{}); // no other grid command ran
}

TEST_F(SiteListPanelTest, GroupTreeTakesGridRowsOnGroupNodesOnly)
{
    // Groups whose names equal the captions of the top-level nodes, and one that differs in case.
    for (const char* group : {"News\\Follow-up\\", "Tracked sites\\", "News\\Unread sites\\", "follow-up\\"})
        config->groupList.insert(group);
    // The groups were put straight into the configuration's list, so the tree has to be rebuilt
    // before it has nodes for them.
    panel->displayGroupTree(false);
    // A node inside a closed parent or outside the view has no usable rectangle, and the drop
    // positions below are the centres of these rectangles. Hence all nodes are opened and the tree
    // is made tall enough.
    tree()->expandAll();
    groups.resize(300, 500);
    // Finds a node by selecting it, so each call also moves the tree's selection. A path that does
    // not exist gives an invalid index, which the loop below reports instead of testing the empty
    // area by mistake.
    const auto nodeAt = [&](const std::string& path) -> QModelIndex {
        if (!tree()->selectPath(path))
            return {};
        return tree()->selectedNode();
    };
    std::unique_ptr<QMimeData> rows(grid()->siteModel()->mimeData({grid()->siteModel()->index(0, 0)}));
    ASSERT_TRUE(rows->hasFormat(SITE_IDS_MIME_TYPE));
    QMimeData links;
    links.setUrls({QUrl("http://outside.example/")});
    QWidget other;
    struct Case {
        const char* what;
        QModelIndex node;
        const QMimeData* data;
        const QObject* source;
        bool accepted;
    };
    // A drop needs three things at once: a real group node, the rows' private type, and the grid
    // as its source. A group whose own name equals a caption is refused too, whether at the top or
    // below News. That comparison respects case, so "follow-up" takes rows while "News\Follow-up"
    // does not.
    const Case cases[] = {
        {"a group", nodeAt("News"), rows.get(), grid(), true},
        {"a sub-group", nodeAt("News\\Local"), rows.get(), grid(), true},
        {"a group whose name differs from a caption in case", nodeAt("follow-up"), rows.get(), grid(), true},
        {"Unread sites", tree()->topLevelNode(0), rows.get(), grid(), false},
        {"Follow-up", tree()->topLevelNode(1), rows.get(), grid(), false},
        {"Tracked sites", tree()->topLevelNode(2), rows.get(), grid(), false},
        {"a sub-group named Follow-up", nodeAt("News\\Follow-up"), rows.get(), grid(), false},
        {"a sub-group named Unread sites", nodeAt("News\\Unread sites"), rows.get(), grid(), false},
        {"a group named Tracked sites", nodeAt("Tracked sites"), rows.get(), grid(), false},
        {"no node", QModelIndex(), rows.get(), grid(), false},
        {"rows from outside the program", nodeAt("News"), rows.get(), nullptr, false},
        {"rows from another widget", nodeAt("News"), rows.get(), &other, false},
        {"rows from the tree itself", nodeAt("News"), rows.get(), tree(), false},
        {"a link from the grid", nodeAt("News"), &links, grid(), false},
        {"no data", nodeAt("News"), nullptr, grid(), false},
    };
    // A point 3 pixels above the bottom edge, which serves as the place without a node. The check
    // after it makes sure that no node reaches down there.
    const QPoint below(5, tree()->viewport()->height() - 3);
    ASSERT_FALSE(tree()->indexAt(below).isValid()) << "the tree must end above its bottom edge";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) != "no node") {
            ASSERT_TRUE(c.node.isValid());
        }
        const QPoint pos = c.node.isValid() ? tree()->visualRect(c.node).center() : below;
        EXPECT_EQ(tree()->acceptsDropAt(pos, c.data, c.source), c.accepted);
    }

    // Events of a drag from outside the program (no source) with the rows' type: refused, no move,
    // and no scrolling even at the edge.
    int dropped = 0;
    QObject::connect(tree(), &GroupTreeView::sitesDropped, [&dropped] { ++dropped; });
    const QPoint onNews = tree()->visualRect(nodeAt("News")).center();
    // The second point is 2 pixels below the top edge, where a drag that is accepted could start
    // the scroll timer.
    for (const QPoint& pos : {onNews, QPoint(5, 2)}) {
        QDragEnterEvent enter(pos, Qt::CopyAction, rows.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree()->viewport(), &enter);
        EXPECT_FALSE(enter.isAccepted());
        QDragMoveEvent move(pos, Qt::CopyAction, rows.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree()->viewport(), &move);
        EXPECT_FALSE(move.isAccepted());
        EXPECT_FALSE(tree()->GroupTreeTimer->isActive());
        QDropEvent drop(pos, Qt::CopyAction, rows.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree()->viewport(), &drop);
    }
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(config->findSiteById("1")->site_group, "News");
}

TEST_F(SiteListPanelTest, RowsDroppedOnAGroupMoveOrStayOnFailure)
{
    ASSERT_TRUE(tree()->selectPath("News\\"));
    ASSERT_EQ(listedNames().size(), 2u);
    // Alpha goes to News\Local; beta, refused by the data file, stays.
    const QModelIndex news = tree()->model()->index(0, 0, tree()->topLevelNode(2));
    // Top-level node 2 is "Tracked sites"; its first child is News, and the first child of that is
    // Local. The check on the path guards against a change in this layout.
    const QModelIndex local = tree()->model()->index(0, 0, news);
    ASSERT_EQ(tree()->getGroupPath(local), "News\\Local\\");
    // Emitting the signal directly skips the tree's drop checks, so this test covers only what the
    // panel does once a drop has been accepted.
    emit tree()->sitesDropped({"1"}, local);
    // News is still the selected group, so a site that moved to its sub-group has to leave the
    // list.
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"beta"}));
    EXPECT_EQ(config->findSiteById("1")->site_group, "News\\Local");
    EXPECT_EQ(stored("SELECT site_group FROM site WHERE id=1"), "News\\Local");

    // From here SQLite aborts every UPDATE of the site table. The move then fails in the data
    // file, and beta must keep its row and its old group in memory, so that memory and file still
    // agree.
    config->db->execDML("CREATE TRIGGER no_update BEFORE UPDATE ON site BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    emit tree()->sitesDropped({"2"}, local);
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"beta"}));
    EXPECT_EQ(config->findSiteById("2")->site_group, "News");
    ASSERT_FALSE(env.boxes().empty());
    EXPECT_EQ(env.boxes().back().text, "Error storing the sites' new group - no site was moved");
}

TEST_F(SiteListPanelTest, FollowUpClickTogglesAndStores)
{
    const QRect rect = grid()->visualRect(cell(0, 1)); // Alpha
    // The state is looked at only after pump(), in memory and in the file. A second click on the
    // same cell has to take the mark back in both places.
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, rect.center());
    pump();
    EXPECT_TRUE(config->findSiteById("1")->followup);
    EXPECT_EQ(stored("SELECT followup FROM site WHERE id=1"), "1");
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, rect.center());
    pump();
    EXPECT_FALSE(config->findSiteById("1")->followup);
    EXPECT_EQ(stored("SELECT followup FROM site WHERE id=1"), "0");
}

TEST_F(SiteListPanelTest, RenameAndDeleteGroupThroughTheTree)
{
    ASSERT_TRUE(tree()->selectPath("News\\Local\\"));
    // The backslash separates the parts of a path, so "Bad\Name" cannot be one group's name. The
    // prompt comes again, starting with the refused text, and takes "Town" from the queue.
    answers = {"Bad\\Name", "Town"};
    panel->ActionRenameGroup();
    EXPECT_EQ(asked, (std::vector<std::string>{"Local", "Bad\\Name"}));
    // The prompt shows and changes only the last part of the path: Local becomes Town, and the
    // parent News stays.
    EXPECT_EQ(config->findSiteById("3")->site_group, "News\\Town");
    EXPECT_EQ(stored("SELECT site_group FROM site WHERE id=3"), "News\\Town");
    EXPECT_EQ(panel->GroupTreeToStringList(), (std::vector<std::string>{"News", "News\\Town"}));

    ASSERT_TRUE(tree()->selectPath("News\\"));
    ASSERT_EQ(config->unreadSiteIds.count("1"), 1u);
    // The recording sink answers "No" unless told otherwise: nothing is deleted.
    panel->ActionDeleteGroup();
    EXPECT_FALSE(config->findSiteById("1") == nullptr);
    EXPECT_EQ(stored("SELECT count(*) FROM site"), "4");
}

// Renaming a group onto one that exists asks first; "Yes" merges them into one node that lists
// every site of both, "No" asks for another name.
TEST_F(SiteListPanelTest, RenameOntoAnExistingGroupMergesIntoOneNode)
{
    // These three get ids 5, 6 and 7, which the final query lists in that order.
    addSite("Epsilon", "http://e.example/", "Cooking", false, false);
    addSite("Zeta", "http://z.example/", "Recipes", false, false);
    addSite("Eta", "http://h.example/", "News\\Town", false, false);
    panel->displayGroupTree(false);
    const std::vector<std::string> before = panel->GroupTreeToStringList();

    // With one reply queued, the merge is declined and the second prompt finds the queue empty and
    // is cancelled. Nothing may have changed then, neither in the tree nor in the file.
    ASSERT_TRUE(tree()->selectPath("Cooking\\"));
    answers = {"Recipes"};
    panel->ActionRenameGroup(); // the sink answers "No": the box asks again and is cancelled
    EXPECT_EQ(asked, (std::vector<std::string>{"Cooking", "Recipes"}));
    EXPECT_EQ(panel->GroupTreeToStringList(), before);
    EXPECT_EQ(stored("SELECT site_group FROM site WHERE id=5"), "Cooking");
    ASSERT_EQ(env.boxes().size(), 1u);
    EXPECT_EQ(env.boxes().back().caption, "Rename group");
    EXPECT_EQ(env.boxes().back().text,
              "A group named \"Recipes\" exists already. Do you want to merge the two groups?");

    // From here on the sink answers questions with "Yes", so each merge goes ahead.
    env.answerQuestions(true);
    struct Case {
        const char* select;
        const char* name;
        const char* merged;
        std::vector<std::string> listed;
        std::vector<std::string> tree;
    };
    // The first case types "recipes" and must end up in the existing "Recipes": names match
    // without regard to case, and the spelling already in the tree wins. The second merges below
    // News, so Gamma joins Eta in News\Town. It starts from the tree the first case leaves, so the
    // order of the cases matters.
    const Case cases[] = {
        {"Cooking\\", "recipes", "Recipes\\", {"Epsilon", "Zeta"}, {"News", "News\\Local", "News\\Town", "Recipes"}},
        {"News\\Local\\", "Town", "News\\Town\\", {"Eta", "Gamma"}, {"News", "News\\Town", "Recipes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.select);
        env.clearBoxes();
        ASSERT_TRUE(tree()->selectPath(c.select));
        answers = {c.name};
        panel->ActionRenameGroup();
        EXPECT_EQ(panel->GroupTreeToStringList(), c.tree);
        ASSERT_TRUE(tree()->selectedNode().isValid());
        EXPECT_EQ(tree()->getGroupPath(tree()->selectedNode()), c.merged);
        EXPECT_EQ(listedNames(), c.listed);
        ASSERT_EQ(env.boxes().size(), 1u);
        EXPECT_EQ(env.boxes().back().kind, platform::MessageKind::Question);
    }
    // One group for each site by id: Alpha and beta in News, Gamma in News\Town, Delta in the root
    // group (the empty place between two bars), Epsilon and Zeta in Recipes, and Eta in News\Town.
    EXPECT_EQ(stored("SELECT group_concat(site_group, '|') FROM (SELECT site_group FROM site ORDER BY id)"),
              "News|News|News\\Town||Recipes|Recipes|News\\Town");
}

// Below the top node of an empty name ("\"), a rename asks about a merge with that node's
// children only: a top-level group of the new name is left alone and no question comes, while a
// child of the new name is asked about and, with "Yes", merged into one node.
TEST_F(SiteListPanelTest, ARenameBelowTheTopEmptyNameMergesAmongItsSiblings)
{
    // A path that begins with a backslash has an empty first part, so X becomes a child of a top
    // node without a name.
    addSite("Epsilon", "http://e.example/", "\\X", false, false);
    addSite("Zeta", "http://z.example/", "Other", false, false);
    addSite("Eta", "http://h.example/", "\\Y", false, false);
    panel->displayGroupTree(false);
    env.answerQuestions(true);
    struct Case {
        const char* select;
        const char* name;
        size_t questions;
        const char* renamed;
        std::vector<std::string> listed;
        std::vector<std::string> tree;
    };
    // First X becomes "Other". The top-level "Other" is no sibling of X, so no question is
    // expected. Then Y becomes "other", which now meets the "\Other" made by the first case, and
    // one question follows. The second case therefore depends on the first.
    const Case cases[] = {
        // The top "\" node lists as an empty path.
        {"\\X\\", "Other", 0, "\\Other\\", {"Epsilon"}, {"", "\\Other", "\\Y", "News", "News\\Local", "Other"}},
        {"\\Y\\", "other", 1, "\\Other\\", {"Epsilon", "Eta"}, {"", "\\Other", "News", "News\\Local", "Other"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.select);
        env.clearBoxes();
        asked.clear();
        ASSERT_TRUE(tree()->selectPath(c.select));
        answers = {c.name};
        panel->ActionRenameGroup();
        EXPECT_EQ(asked.size(), 1u) << "the name was taken at once";
        EXPECT_EQ(env.boxes().size(), c.questions);
        // Runs zero times in the first case. In the second it checks that the question names the
        // full path in the existing spelling, not the name as typed.
        for (const auto& box : env.boxes())
            EXPECT_EQ(box.text, "A group named \"\\Other\" exists already. Do you want to merge the two groups?");
        EXPECT_EQ(panel->GroupTreeToStringList(), c.tree);
        ASSERT_TRUE(tree()->selectedNode().isValid());
        EXPECT_EQ(tree()->getGroupPath(tree()->selectedNode()), c.renamed);
        EXPECT_EQ(listedNames(), c.listed);
    }
    // Epsilon and Eta share "\Other", while Zeta is still alone in the top-level "Other".
    EXPECT_EQ(stored("SELECT group_concat(site_group, '|') FROM "
                     "(SELECT site_group FROM site WHERE id > 4 ORDER BY id)"),
              "\\Other|Other|\\Other");
}

// A sibling whose only content is a sub-group is a group to merge with like any other: the rename
// asks first ("No" asks for another name and changes nothing), and "Yes" puts the renamed group's
// sites into that node, beside its sub-group, in the spelling the tree shows; so too below the top
// node of an empty name.
TEST_F(SiteListPanelTest, ARenameOntoASiblingWithOnlySubGroupsAsksFirst)
{
    addSite("Epsilon", "http://e.example/", "Work", false, false);
    // No site is filed in "shop" itself; the node exists only as the parent of "shop\Items".
    addSite("Zeta", "http://z.example/", "shop\\Items", false, false);
    addSite("Eta", "http://h.example/", "\\X", false, false);
    addSite("Theta", "http://t.example/", "\\Y\\Z", false, false);
    panel->displayGroupTree(false);
    const std::vector<std::string> before = panel->GroupTreeToStringList();

    ASSERT_TRUE(tree()->selectPath("Work\\"));
    answers = {"Shop"};
    panel->ActionRenameGroup(); // the sink answers "No": the box asks again and is cancelled
    EXPECT_EQ(asked, (std::vector<std::string>{"Work", "Shop"}));
    ASSERT_EQ(env.boxes().size(), 1u);
    EXPECT_EQ(env.boxes().back().kind, platform::MessageKind::Question);
    EXPECT_EQ(env.boxes().back().text, "A group named \"shop\" exists already. Do you want to merge the two groups?");
    EXPECT_EQ(panel->GroupTreeToStringList(), before);
    EXPECT_EQ(stored("SELECT site_group FROM site WHERE id=5"), "Work");

    env.answerQuestions(true);
    // The question is spelled out for each case, since it must name the existing group with its
    // full path and its own capitals: typing "y" asks about "\Y".
    struct Case {
        const char* select;
        const char* name;
        const char* question;
        const char* merged;
        std::vector<std::string> listed;
        std::vector<std::string> tree;
    };
    // After the first merge the node lists Epsilon only, because Zeta stays in the sub-group
    // "shop\Items". The second case does the same below the empty name, where Eta joins "\Y" and
    // Theta stays in "\Y\Z".
    const Case cases[] = {
        {"Work\\", "Shop", "A group named \"shop\" exists already. Do you want to merge the two groups?", "shop\\",
         {"Epsilon"}, {"", "\\X", "\\Y", "\\Y\\Z", "News", "News\\Local", "shop", "shop\\Items"}},
        {"\\X\\", "y", "A group named \"\\Y\" exists already. Do you want to merge the two groups?", "\\Y\\",
         {"Eta"}, {"", "\\Y", "\\Y\\Z", "News", "News\\Local", "shop", "shop\\Items"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.select);
        env.clearBoxes();
        asked.clear();
        ASSERT_TRUE(tree()->selectPath(c.select));
        answers = {c.name};
        panel->ActionRenameGroup();
        EXPECT_EQ(asked.size(), 1u) << "the name was taken at once";
        ASSERT_EQ(env.boxes().size(), 1u);
        EXPECT_EQ(env.boxes().back().text, c.question);
        EXPECT_EQ(panel->GroupTreeToStringList(), c.tree);
        ASSERT_TRUE(tree()->selectedNode().isValid());
        EXPECT_EQ(tree()->getGroupPath(tree()->selectedNode()), c.merged);
        EXPECT_EQ(listedNames(), c.listed);
    }
    // Sites 5 to 8: the two renamed groups took the existing spelling, and the sites in the
    // sub-groups kept their paths.
    EXPECT_EQ(stored("SELECT group_concat(site_group, '|') FROM "
                     "(SELECT site_group FROM site WHERE id > 4 ORDER BY id)"),
              "shop|shop\\Items|\\Y|\\Y\\Z");
}

// The export's save dialog starts in the user's documents folder (the one the desktop names, else
// ~/Documents), or in the home folder when there is no such folder; never in the program's data
// folder, where the data file is.
TEST_F(SiteListPanelTest, ExportStartsInTheDocumentsFolderElseTheHomeFolder)
{
    const std::string home = std::getenv("HOME");
    ASSERT_TRUE(platform::makeFolders(home + "/Papers", 0700));
    // The last row separates two rules: ~/Documents exists there, yet the home folder is expected,
    // because a folder that the desktop names but that is missing is not replaced by ~/Documents.
    struct Case {
        const char* name;
        const char* documentsDir; // XDG_DOCUMENTS_DIR; null: unset
        bool makeDocuments;       // ~/Documents exists
        std::string expected;
    } cases[] = {
        {"nothing named, no ~/Documents", nullptr, false, home + "/"},
        {"nothing named, ~/Documents exists", nullptr, true, home + "/Documents/"},
        {"the desktop names a folder", "Papers", false, home + "/Papers/"},
        {"the desktop names a missing folder", "Missing", true, home + "/"},
    };
    // Each round first removes ~/Documents, so that a folder made for an earlier row cannot
    // influence the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::rmdir((home + "/Documents").c_str());
        if (c.makeDocuments) {
            ASSERT_TRUE(platform::makeFolders(home + "/Documents", 0700));
        }
        const std::string named = c.documentsDir ? home + "/" + c.documentsDir : std::string();
        hwtest::ScopedEnv documents("XDG_DOCUMENTS_DIR", c.documentsDir ? named.c_str() : nullptr);
        // The remembered export folder is emptied so that the proposal has to come from the
        // documents or home folder.
        config->Pref.export_last_export_folder.clear();
        proposed.clear();
        // No answer is queued and savePath is unset, so the dialog is cancelled and only its
        // starting place is tested.
        panel->MenuFileExportClick();
        EXPECT_EQ(proposed, c.expected + "|hrwick-sites.xml");
    }
    ::rmdir((home + "/Documents").c_str());
}

// The data file and the files SQLite keeps beside it are never an export's, by whatever spelling
// or link the dialog gives them: a warning says so, nothing is written or remembered, and the
// dialog opens again on the name chosen, for another try; another name there is exported to.
TEST_F(SiteListPanelTest, ExportRefusesTheDataFileAndAsksAgainOnTheChosenName)
{
    const std::string dataFile = config->dataFilePath;
    ASSERT_EQ(dataFile, env.personalFile());
    const std::string folder = dataFile.substr(0, dataFile.rfind('/'));
    hwtest::TempDir elsewhere;
    // Two ways to reach the data file under another path: a link to its whole folder, and a link
    // to the file itself whose name looks like an ordinary export.
    ASSERT_EQ(::symlink(folder.c_str(), elsewhere.file("data").c_str()), 0);
    ASSERT_EQ(::symlink(dataFile.c_str(), elsewhere.file("sites.xml").c_str()), 0);
    const std::string bytes = hwtest::readFile(dataFile);
    ASSERT_FALSE(bytes.empty());
    // The names are sorted because directory_iterator gives no fixed order; this list is compared
    // with the one taken after each refusal.
    const std::vector<std::string> dataFolderBefore = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }();
    const std::string remembered = config->Pref.export_last_export_folder;
    const std::string warning = "': that file belongs to Harrowick's data file, which holds your sites. "
                                "Please choose another file name.";
    // The dialog has to open again on the folder as the user spelled it: choosing "/./hrwick.dat"
    // inside the data folder proposes "/./" again, and a path through the link keeps the link. The
    // "-journal" and "-wal" rows stand for the files SQLite keeps beside a database.
    struct Case {
        std::string chosen;
        std::string folder; // where the dialog opens again, with the name chosen
        std::string name;
    } cases[] = {
        {dataFile, folder + "/", "hrwick.dat"},
        {folder + "/./hrwick.dat", folder + "/./", "hrwick.dat"},
        {elsewhere.file("data/hrwick.dat"), elsewhere.file("data/"), "hrwick.dat"},
        {elsewhere.file("sites.xml"), elsewhere.path() + "/", "sites.xml"},
        {dataFile + "-journal", folder + "/", "hrwick.dat-journal"},
        {elsewhere.file("data/hrwick.dat-wal"), elsewhere.file("data/"), "hrwick.dat-wal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        env.clearBoxes();
        proposals.clear();
        saveAnswers = {c.chosen, std::nullopt}; // refused, then cancelled
        panel->MenuFileExportClick();
        ASSERT_EQ(proposals.size(), 2u);
        EXPECT_EQ(proposals[1], c.folder + "|" + c.name);
        ASSERT_EQ(env.boxes().size(), 1u);
        EXPECT_EQ(env.boxes()[0].kind, platform::MessageKind::Warning);
        EXPECT_EQ(env.boxes()[0].text, "Sites cannot be exported to '" + c.chosen + warning);
        // Compared as a plain truth value, so that a failure does not print the whole binary file.
        EXPECT_TRUE(hwtest::readFile(dataFile) == bytes) << "the data file is as it was";
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, dataFolderBefore) << "no export, temporary file or backup";
        EXPECT_EQ(config->Pref.export_last_export_folder, remembered);
    }

    // Another name on the second try is exported to, and remembered.
    env.clearBoxes();
    proposals.clear();
    const std::string ordinary = elsewhere.file("hrwick-sites.xml");
    // The first answer is refused with a warning and the second is exported to, which makes two
    // dialogs and two boxes in all.
    saveAnswers = {dataFile, ordinary};
    panel->MenuFileExportClick();
    EXPECT_EQ(proposals.size(), 2u);
    ASSERT_EQ(env.boxes().size(), 2u);
    EXPECT_EQ(env.boxes()[0].kind, platform::MessageKind::Warning);
    EXPECT_EQ(env.boxes()[1].text, "Sites exported successfully as '" + ordinary + "'");
    EXPECT_NE(hwtest::readFile(ordinary).find("<url>http%3A%2F%2Fa%2Eexample%2F</url>"), std::string::npos);
    // Despite its name, the preference holds the full path of the chosen file.
    EXPECT_EQ(config->Pref.export_last_export_folder, ordinary);
    // Every SQLite database begins with this text. Searching backwards from position 0 finds it
    // only at the very start of the file.
    EXPECT_EQ(hwtest::readFile(dataFile).rfind("SQLite format 3", 0), 0u) << "the data file holds the sites still";
    EXPECT_EQ(stored("SELECT count(*) FROM site"), "4");
}

TEST_F(SiteListPanelTest, ExportIntoAMissingFolderWarnsOnce)
{
    std::string documents;
    ASSERT_TRUE(getSpecialFolder(4, documents));
    const size_t before = env.boxes().size();
    // The folder in this path is not created, so the export cannot write its file.
    savePath = documents + "/missing-folder/out.xml";
    panel->MenuFileExportClick();
    EXPECT_EQ(env.boxes().size(), before + 1);
    // The chosen path is remembered although the export failed.
    EXPECT_EQ(config->Pref.export_last_export_folder, *savePath);
}

} // namespace

namespace {

// Copies the text's UTF-16 units as raw bytes, two for each unit and without a terminator, which
// is the form text/x-moz-url data takes.
QByteArray utf16(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

} // namespace

TEST(NewGridViewDropTest, MimeFormatsGiveLinksAndFiles)
{
    guiTestApp();
    struct Case {
        const char* what;
        std::function<void(QMimeData&)> fill;
        bool hasLink;
        std::string url;
        std::string title;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"moz url with title", [](QMimeData& d) { d.setData("text/x-moz-url", utf16("http://a.example/\nA title")); },
         true, "http://a.example/", "A title", {}},
        {"moz url wins over uri-list",
         [](QMimeData& d) {
             d.setUrls({QUrl("http://other.example/")});
             d.setData("text/x-moz-url", utf16("http://a.example/\nT\n"));
         },
         true, "http://a.example/", "T", {}},
        {"moz url without title", [](QMimeData& d) { d.setData("text/x-moz-url", utf16("http://a.example/")); }, true,
         "http://a.example/", "", {}},
        {"uri-list link", [](QMimeData& d) { d.setUrls({QUrl("https://b.example/x?y=1")}); }, true,
         "https://b.example/x?y=1", "", {}},
        {"local files in order",
         [](QMimeData& d) { d.setUrls({QUrl::fromLocalFile("/tmp/News.url"), QUrl::fromLocalFile("/tmp/b.url")}); },
         false, "", "", {"/tmp/News.url", "/tmp/b.url"}},
        {"plain web address", [](QMimeData& d) { d.setText(" http://c.example/\nmore"); }, true, "http://c.example/",
         "", {}},
        {"plain words", [](QMimeData& d) { d.setText("see http://c.example/"); }, false, "", "", {}},
        {"uri-list wins over text",
         [](QMimeData& d) {
             d.setText("http://text.example/");
             d.setUrls({QUrl("http://list.example/")});
         },
         true, "http://list.example/", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QMimeData data;
        c.fill(data);
        const DropData drop = NewGridView::dropDataOf(&data);
        EXPECT_EQ(drop.hasLink, c.hasLink);
        EXPECT_EQ(drop.linkURL, c.url);
        EXPECT_EQ(drop.linkTitle, c.title);
        EXPECT_EQ(drop.fileNames, c.files);
    }
}

TEST_F(SiteListPanelTest, RebuildKeepsTheSelection)
{
    ASSERT_TRUE(tree()->selectPath("News\\Local\\"));
    // The rebuild replaces the nodes, so the panel has to find the old group again by its path and
    // select the new node for it.
    panel->displayGroupTree(true);
    EXPECT_EQ(tree()->getGroupPath(tree()->selectedNode()), "News\\Local\\");
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"Gamma"}));

    tree()->setCurrentIndex(tree()->topLevelNode(1)); // Follow-up: lists Gamma
    // Alpha now belongs in the Follow-up list, but only a refill would bring it in. That Gamma is
    // still alone after the rebuild shows that selecting the node again did not fill the list
    // anew.
    config->findSiteById("1")->followup = true;       // not shown until the next refill
    panel->displayGroupTree(true);
    EXPECT_EQ(tree()->selectedNode(), tree()->topLevelNode(1)); // selected again, silently
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"Gamma"}));
    // The tree must react to selections again after the silent one, or later clicks on groups
    // would do nothing.
    EXPECT_TRUE(tree()->groupTreeEventsOn);
    auto* timer = tree()->findChild<QTimer*>("GroupTreeTimer");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 75);
    EXPECT_FALSE(timer->isActive());
}

// A row keeps its place in the sort order when it joins the list, when the text it is sorted by
// changes (a check renames it) and when the list is filled after it was empty; the selection and
// the current row stay on their sites.
TEST_F(SiteListPanelTest, RowsStaySortedAsTheyJoinOrTheirSortedTextChanges)
{
    ASSERT_EQ(listedNames(), (std::vector<std::string>{"Alpha", "beta", "Delta", "Gamma"}));
    // Makes the row with this name both the current row and the only selected one, because the two
    // are checked separately later.
    auto select = [&](const std::string& name) {
        for (int r = 0; r < grid()->model()->rowCount(); ++r) {
            if (grid()->siteOf(grid()->model()->index(r, 0))->name == name) {
                grid()->setCurrentIndex(grid()->model()->index(r, 0));
                grid()->selectionModel()->select(grid()->model()->index(r, 0),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
        }
    };
    auto selectedNames = [&] {
        std::vector<std::string> names;
        for (TrackedSite* site : grid()->selectedSites())
            names.push_back(site->name);
        return names;
    };
    select("Delta");
    {
        SCOPED_TRACE("renamed by a check");
        // Changing the name in memory does not move the row by itself; followSite() has to put it
        // in its new place, here from first to last.
        config->findSiteById("1")->name = "Zulu"; // was Alpha
        EXPECT_TRUE(panel->followSite("1"));
        EXPECT_EQ(listedNames(), (std::vector<std::string>{"beta", "Delta", "Gamma", "Zulu"}));
    }
    {
        SCOPED_TRACE("a site joins (a followed page found by a check)");
        addSite("Able", "http://e.example/", "News", false, false);
        // Given a site that has no row yet, followSite() adds one, and it has to appear at its
        // sorted place instead of at the end.
        EXPECT_TRUE(panel->followSite(config->siteList));
        EXPECT_EQ(listedNames(), (std::vector<std::string>{"Able", "beta", "Delta", "Gamma", "Zulu"}));
    }
    {
        SCOPED_TRACE("a site joins through the plain append");
        addSite("Charlie", "http://f.example/", "News", false, false);
        // The append adds to the end of the unsorted model; in the sorted view Charlie still comes
        // between beta and Delta.
        panel->appendSiteToList(config->siteList);
        EXPECT_EQ(listedNames(), (std::vector<std::string>{"Able", "beta", "Charlie", "Delta", "Gamma", "Zulu"}));
    }
    // Delta has moved from row 2 to row 3 by now, so a selection kept by row number would be on
    // Charlie.
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{"Delta"}));
    EXPECT_EQ(grid()->focusedSite()->name, "Delta");
    {
        SCOPED_TRACE("filled after an empty list (a first import)");
        // A group that does not exist lists nothing, which gives the empty starting point.
        panel->displaySiteList("No such group", false, false, false);
        ASSERT_EQ(grid()->model()->rowCount(), 0);
        addSite("Bravo", "http://g.example/", "", false, false);
        panel->displaySiteList("", false, false, false);
        EXPECT_EQ(listedNames(),
                  (std::vector<std::string>{"Able", "beta", "Bravo", "Charlie", "Delta", "Gamma", "Zulu"}));
        // Sorting has to stay in force after the refill: the renamed site goes from row 1 to row
        // 5.
        config->findSiteById("2")->name = "Yankee"; // was beta
        panel->followSite("2");
        EXPECT_EQ(listedNames(),
                  (std::vector<std::string>{"Able", "Bravo", "Charlie", "Delta", "Gamma", "Yankee", "Zulu"}));
    }
}

// Rows that join or move above the row the user is on do not push it away: it stays at the same
// place in the view, selected, whether the grid scrolls by rows or by pixels.
void SiteListPanelTest::expectTheUsersRowStaysInPlace(QAbstractItemView::ScrollMode mode)
{
    grid()->setVerticalScrollMode(mode);
    for (int i = 0; i < 80; ++i) {
        // The leading zero makes the order of the texts match the order of the numbers, so "Site
        // 05" comes before "Site 10".
        const std::string name = "Site " + std::string(i < 10 ? "0" : "") + std::to_string(i);
        const std::string url = "http://many.example/" + std::to_string(i);
        addSite(name.c_str(), url.c_str(), "", false, false);
    }
    panel->refreshSiteList();
    // At a height of 300 the 84 rows do not fit, so the list has to scroll; the wait lets the new
    // layout take effect before positions are measured.
    gridPanel.resize(900, 300);
    QTest::qWait(50);
    TrackedSite* onSite = nullptr;
    for (TrackedSite* s = config->siteList; s; s = s->next)
        if (s->name == "Site 50")
            onSite = s;
    ASSERT_NE(onSite, nullptr);
    const int row = grid()->siteModel()->rowOf(onSite->id);
    // rowOf() counts in the unsorted model, so the index has to go through the sort proxy before
    // the view can use it.
    const QModelIndex at = grid()->sortProxy()->mapFromSource(grid()->siteModel()->index(row, 0));
    grid()->setCurrentIndex(at);
    grid()->scrollTo(at, QAbstractItemView::PositionAtCenter);
    const int top = grid()->visualRect(at).top();
    // Above zero means that the row is not the top one in view, so there is room for it to be
    // pushed up or down.
    ASSERT_GT(top, 0);
    // The site's row number changes as others join above it, so its index is worked out afresh for
    // every measurement.
    auto placeOf = [&] {
        const int r = grid()->siteModel()->rowOf(onSite->id);
        return grid()->visualRect(grid()->sortProxy()->mapFromSource(grid()->siteModel()->index(r, 0))).top();
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // "Early" sorts after "Delta" and before "Gamma", so each of the five rows goes in above
        // Site 50.
        const std::string name = "Early " + std::to_string(i);
        addSite(name.c_str(), ("http://early.example/" + std::to_string(i)).c_str(), "", false, false);
        panel->followSite(config->siteList);
        EXPECT_EQ(placeOf(), top);
    }
    config->findSiteById("1")->name = "Site 00a"; // Alpha moves from the top to just below Site 00
    panel->followSite("1");
    EXPECT_EQ(placeOf(), top);
    // This move takes one row away from above Site 50, where the joins before it added some; the
    // scroll position has to make up for both.
    config->findSiteById("1")->name = "Site 70a"; // and on past the row the user is on
    panel->followSite("1");
    EXPECT_EQ(placeOf(), top);
    EXPECT_EQ(grid()->focusedSite(), onSite);
}

TEST_F(SiteListPanelTest, TheRowTheUserIsOnStaysInPlaceWhileRowsMoveAboveIt)
{
    expectTheUsersRowStaysInPlace(QAbstractItemView::ScrollPerItem);
}

TEST_F(SiteListPanelTest, TheRowTheUserIsOnStaysInPlaceUnderPerPixelScrollingToo)
{
    expectTheUsersRowStaysInPlace(QAbstractItemView::ScrollPerPixel);
}

// With no current row in sight, a list scrolled down keeps its top row in place, and a list shown
// from its top stays at its top, so that rows joining above are seen.
TEST_F(SiteListPanelTest, WithNoRowChosenOnlyAListScrolledDownKeepsItsTopRow)
{
    for (int i = 0; i < 80; ++i) {
        const std::string name = "Site " + std::string(i < 10 ? "0" : "") + std::to_string(i);
        addSite(name.c_str(), ("http://many.example/" + std::to_string(i)).c_str(), "", false, false);
    }
    panel->refreshSiteList();
    gridPanel.resize(900, 300);
    QTest::qWait(50);
    // The point just inside the viewport's top left corner lies in the first visible row.
    auto topName = [&] { return grid()->siteOf(grid()->indexAt(QPoint(1, 1)))->name; };
    struct Case {
        const char* name;
        int scrolledTo;      // the row at the top before the sites join
        const char* topAfter;
    };
    // A null topAfter means that the row at the top must be the same as before. Scrolled down to
    // row 30, the view has to stay on its site while three rows join above it; at the very top the
    // first new site has to come into sight.
    const Case cases[] = {{"from the top", 0, "Aa early 0"}, {"scrolled down", 30, nullptr}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid()->setCurrentIndex(QModelIndex());
        grid()->scrollTo(grid()->model()->index(c.scrolledTo, 0), QAbstractItemView::PositionAtTop);
        if (c.scrolledTo == 0)
            grid()->scrollToTop();
        const std::string before = topName();
        // n runs on through both cases, so that names and addresses stay distinct: the first case
        // adds 0 to 2, the second 3 to 5. All of them sort before "Alpha" and so above row 30.
        for (int i = 0; i < 3; ++i, ++n) {
            const std::string name = "Aa early " + std::to_string(n); // sorts first
            addSite(name.c_str(), ("http://early.example/" + std::to_string(n)).c_str(), "", false, false);
            panel->followSite(config->siteList);
        }
        EXPECT_EQ(topName(), c.topAfter ? std::string(c.topAfter) : before);
    }
}

// Many rows removed at once (a delete): the row map and the sorted view hold exactly the rows left,
// rows still selected stay selected, and the row the user is on (or, when it went, the row left
// above it) stands where that row stood on the screen.
TEST_F(SiteListPanelTest, RowsRemovedAtOnceLeaveTheRowMapTheSelectionAndTheUsersPlaceRight)
{
    for (int i = 0; i < 80; ++i) {
        const std::string name = "Site " + std::string(i < 10 ? "0" : "") + std::to_string(i);
        addSite(name.c_str(), ("http://many.example/" + std::to_string(i)).c_str(), "", false, false);
    }
    panel->refreshSiteList();
    gridPanel.resize(900, 300);
    QTest::qWait(50);
    // These pointers are used after the removal, which therefore may take away only the rows and
    // must leave the sites themselves in the configuration's list.
    std::map<std::string, TrackedSite*> byName;
    for (TrackedSite* s = config->siteList; s; s = s->next)
        byName[s->name] = s;
    SiteGridModel* model = grid()->siteModel();
    // Valid only for a site that has a row. The callers below ask rowOf() first, which gives -1
    // for one that was removed.
    auto viewIndex = [&](const std::string& name) {
        return grid()->sortProxy()->mapFromSource(model->index(model->rowOf(byName.at(name)->id), 0));
    };
    // The second case works on the list the first one leaves. In the first, Site 55 loses its row
    // and two selected sites remain. In the second, Site 50, the user's row, goes together with
    // Site 49, so the place passes to Site 48, and Site 20 is the only one still selected.
    struct Case {
        const char* name;
        std::vector<std::string> removed;
        const char* userRowAfter;
        std::vector<std::string> selectedAfter;
        bool editAfter; // one row selected
    } cases[] = {
        {"rows above, below and one selected", {"Site 10", "Site 11", "Site 12", "Site 55", "Site 61", "Alpha"},
         "Site 50", {"Site 20", "Site 50"}, false},
        {"the user's row and the one above it", {"Site 49", "Site 50"}, "Site 48", {"Site 20"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> before = listedNames();
        grid()->clearSelection();
        for (const char* name : {"Site 20", "Site 50", "Site 55"})
            if (model->rowOf(byName.at(name)->id) >= 0)
                grid()->selectionModel()->select(viewIndex(name), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const QModelIndex user = viewIndex(model->rowOf(byName.at("Site 50")->id) >= 0 ? "Site 50" : "Site 49");
        // NoUpdate moves the current row without touching the selection made above.
        grid()->selectionModel()->setCurrentIndex(user, QItemSelectionModel::NoUpdate);
        grid()->scrollTo(user, QAbstractItemView::PositionAtCenter);
        const int top = grid()->visualRect(user).top();
        ASSERT_GT(top, 0);
        // A mark set on a row that stays, to check at the end that the removal does not drop it.
        model->markReadHere(byName.at("Site 20")->id);

        std::unordered_set<std::string> ids;
        for (const std::string& name : c.removed)
            ids.insert(byName.at(name)->id);
        panel->removeSiteRows(ids);

        // What should be left is the earlier list without the removed names, in unchanged order.
        std::vector<std::string> expected;
        for (const std::string& name : before)
            if (std::find(c.removed.begin(), c.removed.end(), name) == c.removed.end())
                expected.push_back(name);
        EXPECT_EQ(listedNames(), expected);
        for (const auto& [name, site] : byName) {
            const int row = model->rowOf(site->id);
            const bool gone = std::find(c.removed.begin(), c.removed.end(), name) != c.removed.end();
            // The second condition covers sites taken away in an earlier case, which are not in
            // this case's list but must still have no row.
            if (gone || std::find(expected.begin(), expected.end(), name) == expected.end()) {
                EXPECT_EQ(row, -1) << name;
            } else {
                // Rows after a removed one get new numbers, so looking up the id and going back
                // from the row has to end at the same site.
                EXPECT_EQ(model->siteAt(row), site) << name;
            }
        }
        std::vector<std::string> selected;
        for (TrackedSite* site : grid()->selectedSites())
            selected.push_back(site->name);
        EXPECT_EQ(selected, c.selectedAfter);
        EXPECT_EQ(grid()->focusedSite(), byName.at(c.userRowAfter));
        EXPECT_EQ(grid()->visualRect(viewIndex(c.userRowAfter)).top(), top);
        EXPECT_TRUE(model->readHere(byName.at("Site 20")->id));
        // Command 6 needs exactly one selected row: it is off with two left in the first case and
        // on with one left in the second.
        EXPECT_EQ(commands.at(6), c.editAfter) << "the commands follow the rows still selected";
    }
}

// Rows repainted together reach the view as a few ranges: rows up to kRepaintGap apart form one
// range, ids without a row are passed over; sites appended together are one insertion.
TEST_F(SiteListPanelTest, RowsRepaintedTogetherGoOutAsFewRanges)
{
    // The model is given plain pointers, so this vector keeps the sites alive for the whole test.
    // Ids are 100 plus the row, so "103" is row 3.
    std::vector<std::unique_ptr<TrackedSite>> owned;
    std::vector<TrackedSite*> sites;
    for (int i = 0; i < 40; ++i) {
        owned.push_back(std::make_unique<TrackedSite>());
        owned.back()->id = std::to_string(100 + i);
        sites.push_back(owned.back().get());
    }
    SiteGridModel model;
    model.setColumns(grid()->siteModel()->columns());
    // Only the first 35 sites go in now; the other five are kept for the append at the end and
    // have no rows until then.
    model.setSites({sites.begin(), sites.begin() + 35});
    const int lastColumn = static_cast<int>(model.columns().size()) - 1;
    auto idsOfRows = [](std::vector<int> rows) {
        std::vector<std::string> ids;
        for (int row : rows)
            ids.push_back(std::to_string(100 + row));
        return ids;
    };
    // In the second case row 8 is 8 after row 0 and joins its range, while row 17 is 9 after row 8
    // and starts a new one, as does row 30. The ids come unsorted, so they must be ordered before
    // they are grouped. In the third case "999" is unknown, "136" has no row yet, and the repeated
    // "103" gives a single range.
    struct Case {
        const char* name;
        std::vector<std::string> ids;
        std::vector<std::pair<int, int>> ranges;
    } cases[] = {
        {"ten rows in a row", idsOfRows({4, 0, 1, 2, 3, 5, 6, 7, 8, 9}), {{0, 9}}},
        {"gaps of 8 and 9", idsOfRows({30, 0, SiteGridModel::kRepaintGap, 17}), {{0, 8}, {17, 17}, {30, 30}}},
        {"unknown and twice", {"999", "103", "103", "136"}, {{3, 3}}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<int, int>> ranges;
        QMetaObject::Connection spy = QObject::connect(
            &model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& top, const QModelIndex& bottom) {
                // A repaint always covers whole rows, from the first column to the last.
                EXPECT_EQ(top.column(), 0);
                EXPECT_EQ(bottom.column(), lastColumn);
                ranges.emplace_back(top.row(), bottom.row());
            });
        model.repaintSites(c.ids);
        // The handler refers to this round's ranges, which end with the loop body, so it has to be
        // disconnected before the next round.
        QObject::disconnect(spy);
        EXPECT_EQ(ranges, c.ranges);
    }

    std::vector<std::pair<int, int>> inserted;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int last) { inserted.emplace_back(first, last); });
    model.appendSites({sites.begin() + 35, sites.end()});
    // An empty append must not announce an insertion; the check below would see it as a second
    // entry.
    model.appendSites({});
    EXPECT_EQ(inserted, (std::vector<std::pair<int, int>>{{35, 39}}));
    // Covers the rows from both calls, so the map of ids has to include the five appended sites at
    // 35 to 39.
    for (int row = 0; row < 40; ++row)
        EXPECT_EQ(model.rowOf(std::to_string(100 + row)), row);
}
