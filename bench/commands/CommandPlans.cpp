/*
 * Turns a command's key into a plan: the window is brought into the state the command needs, and
 * closures are returned that give the command and later report what it left. Setting up happens at
 * once, while `give` and `outcome` run later, so they hold the scene by reference and the scene
 * must outlive the plan. Outcomes compare the sites in memory with the rows stored in the data
 * file, which shows whether both agree. A step that cannot be set up prints its reason and yields
 * no plan.
 */
#include "CommandPlans.h"

#include <cstdio>
#include <memory>

#include <QAction>
#include <QCoreApplication>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QPersistentModelIndex>

#include "CommandData.h"
#include "LocalPageServer.h"
#include "app/ProgramStart.h"
#include "app/check/DownloadQueue.h"
#include "app/forms/FormMainSrc.h"
#include "app/forms/GroupTreeView.h"
#include "app/forms/SiteGridView.h"
#include "app/forms/SiteListPanel.h"
#include "app/messages/MainMessages.h"
#include "app/messages/MainWindowLocks.h"
#include "app/store/Configuration.h"
#include "app/store/Schedule.h"
#include "app/store/TrackedSite.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Site 5 is the first in this group, so with fewer than six sites there is no such node and the
// drags onto it cannot be planned.
const std::string kTarget = "Topic 00";
const std::string kBigA = "Shop\\Big A";
const std::string kBigB = "Shop\\Big B";
// Has to equal the name generateBenchData() stores, since planSchedule() finds both the menu item
// and the schedule by this text.
const char* const kScheduleName = "Every 3 hours";

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Returns the empty plan itself, so that a planning function can report and leave in one
// statement.
std::optional<CommandPlan> fail(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "%s%s\n", what, detail.c_str());
    return std::nullopt;
}

// The arguments go on to a C variadic function: pass strings as c_str(), and match each type to
// its pattern. Text beyond 511 characters is cut off.
template <typename... Args>
std::string format(const char* pattern, Args... args)
{
    char text[512];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

GroupTreeView* treeOf(const CommandScene& scene) { return scene.window.siteList()->groupTree(); }
NewGridView* gridOf(const CommandScene& scene) { return scene.window.siteList()->grid(); }
Configuration& configOf(const CommandScene& scene) { return *scene.program.configuration(); }

// The node of a group path (without its trailing "\"), found without selecting it.
QModelIndex nodeOf(GroupTreeView* tree, const std::string& path)
{
    // getGroupPath() ends in a backslash, so the wanted path gets one too before the two are
    // compared whole.
    const std::string wanted = path + "\\";
    // A std::function, since the lambda has to call itself for the nested groups. The search goes
    // depth first and gives an invalid index when no node matches.
    std::function<QModelIndex(const QModelIndex&)> find = [&](const QModelIndex& parent) -> QModelIndex {
        for (int r = 0; r < tree->model()->rowCount(parent); ++r) {
            const QModelIndex child = tree->model()->index(r, 0, parent);
            if (tree->getGroupPath(child) == wanted)
                return child;
            if (const QModelIndex below = find(child); below.isValid())
                return below;
        }
        return {};
    };
    // Node 2 is "Tracked sites"; the groups hang below it. Node 0 is "Unread sites" and node 1
    // "Follow-up".
    return find(tree->topLevelNode(2));
}

// Selects a node of the tree (the grid lists its sites) and lets the window settle.
bool showNode(const CommandScene& scene, const QModelIndex& node)
{
    if (!node.isValid())
        return false;
    GroupTreeView* tree = treeOf(scene);
    tree->setCurrentIndex(node);
    settle(scene, 200ms, 0ms, 60s);
    // Handling the selection may have moved it elsewhere, so success means that the node is still
    // the chosen one after the wait.
    return tree->selectedNode() == node;
}

// A click on the first row (the commands for selected rows are enabled), then every row
// selected, as Ctrl+A does. The number of rows, or -1 when they could not all be selected.
int selectAllRows(NewGridView* grid)
{
    const QAbstractItemModel* rows = grid->model();
    const int count = rows->rowCount();
    if (count == 0)
        return -1;
    // The current row is set first because doing so changes the selection; the range select after
    // it then replaces that with all rows.
    grid->setCurrentIndex(rows->index(0, 0));
    grid->selectionModel()->select(QItemSelection(rows->index(0, 0), rows->index(count - 1, 0)),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Compares the sites the grid itself reports with the row count, so a partial selection is not
    // measured as a full one.
    return static_cast<int>(grid->selectedSites().size()) == count ? count : -1;
}

// Triggering a disabled QAction does nothing, and the benchmark would then time an empty command.
// Hence a disabled action counts as a failure here, just like one that is not found.
QAction* enabledAction(const CommandScene& scene, const char* name)
{
    QAction* action = scene.window.findChild<QAction*>(name);
    if (!action)
        std::fprintf(stderr, "no action %s\n", name);
    else if (!action->isEnabled())
        std::fprintf(stderr, "the action %s is disabled\n", name);
    return action && action->isEnabled() ? action : nullptr;
}

// Walks the program's own site list under the window's sites lock, so `test` runs with that lock
// held and should stay short. Sites marked as deleted are left out.
template <typename Test>
int countSites(const CommandScene& scene, Test test)
{
    SitesLockGuard lock(scene.window.listLocks());
    int count = 0;
    for (TrackedSite* site = configOf(scene).siteList; site; site = site->next)
        count += !site->deleted && test(*site);
    return count;
}

int listedRows(const CommandScene& scene) { return gridOf(scene)->model()->rowCount(); }

// The view's own start of a drag of its selected rows: the rows' data and picture are made and
// the drag handed to the platform, which on the offscreen platform ends it at once.
struct DragStarter : NewGridView {
    using NewGridView::startDrag;
};

void startDragOf(NewGridView* grid)
{
    // startDrag is named through DragStarter because that makes it accessible; the member pointer
    // still fits a plain NewGridView, so no object has to be cast to a type it does not have.
    void (NewGridView::*start)(Qt::DropActions) = &DragStarter::startDrag;
    (grid->*start)(grid->model()->supportedDragActions());
}

// A drag of the selected rows onto the node of `target`: the drag's start, then the drop.
std::function<void()> dragOnto(const CommandScene& scene, const std::string& target, std::shared_ptr<double> startMs)
{
    // Persistent, because the tree's rows may shift between planning and giving, and a plain index
    // would then no longer be valid.
    const QPersistentModelIndex node = nodeOf(treeOf(scene), target);
    // startMs is shared with the plan's outcome, which prints it after this closure has written
    // it; both run after planDrag() has returned.
    return [&scene, node, startMs] {
        const Clock::time_point start = Clock::now();
        startDragOf(gridOf(scene));
        *startMs = msSince(start);
        // Said at once, so that a drop that runs past the cap still tells what its start took.
        std::printf("note drag start %.0f ms\n", *startMs);
        std::fflush(stdout);
        // The ids are read once the drag's start has returned, from the rows selected then. This
        // counts towards the command's time but not towards startMs.
        QStringList ids;
        for (TrackedSite* site : gridOf(scene)->selectedSites())
            ids << QString::fromStdString(site->id);
        // The offscreen drag ends without a drop, so the tree's signal is emitted here in its
        // place.
        emit treeOf(scene)->sitesDropped(ids, node);
    };
}

// An empty `shown` keeps the node the tree already has. planDragDuringRound() depends on that:
// showNode() waits for a quiet window, which a running round does not give.
std::optional<CommandPlan> planDrag(const CommandScene& scene, const std::string& shown, const std::string& target)
{
    if (!shown.empty() && !showNode(scene, nodeOf(treeOf(scene), shown)))
        return fail("could not show the group ", shown);
    // Tested before the rows are selected; dragOnto() looks the node up again and takes it as
    // valid.
    if (!nodeOf(treeOf(scene), target).isValid())
        return fail("no node for the group ", target);
    CommandPlan plan;
    plan.rows = selectAllRows(gridOf(scene));
    if (plan.rows <= 0)
        return fail("could not select the rows");
    auto startMs = std::make_shared<double>(0);
    plan.give = dragOnto(scene, target, startMs);
    // The target is captured by value, as the caller's string may be gone when the outcome is
    // asked for. With 1000 sites dragged from "Tracked sites", the count in memory and the stored
    // one should both be 1000.
    plan.outcome = [&scene, target, startMs] {
        const int moved = countSites(scene, [&](const TrackedSite& s) { return s.site_group == target; });
        return format("drag start %.0f ms; in \"%s\" %d (stored %d); rows left %d", *startMs, target.c_str(), moved,
                      storedCount(configOf(scene), "site_group", target), listedRows(scene));
    };
    return plan;
}

// Leaves `outcome` empty, so each caller has to set it before handing the plan on.
std::optional<CommandPlan> planGridCommand(const CommandScene& scene, const char* actionName)
{
    CommandPlan plan;
    plan.rows = selectAllRows(gridOf(scene));
    if (plan.rows <= 0)
        return fail("could not select the rows");
    // Looked up after the selection, because the commands for selected rows are enabled by it.
    QAction* action = enabledAction(scene, actionName);
    if (!action)
        return std::nullopt;
    plan.give = [action] { action->trigger(); };
    return plan;
}

// Three views of one change: the flag in memory, the flag stored in the data file, and the rows
// the grid lists.
std::string unreadOutcome(const CommandScene& scene)
{
    return format("unread %d (stored %d); rows listed %d", countSites(scene, [](const TrackedSite& s) { return s.unread; }),
                  storedCount(configOf(scene), "unread", 1), listedRows(scene));
}

std::optional<CommandPlan> planMarkList(const CommandScene& scene, bool read)
{
    std::optional<CommandPlan> plan = planGridCommand(scene, read ? "MenuSitesMarkAsRead" : "MenuSitesMarkAsUnread");
    if (plan)
        plan->outcome = [&scene] { return unreadOutcome(scene); };
    return plan;
}

// The group menu's command with "Tracked sites" chosen: every site.
std::optional<CommandPlan> planMarkTree(const CommandScene& scene, bool read)
{
    GroupTreeView* tree = treeOf(scene);
    // Already on the node, nothing is reselected and the wait of showNode() is saved.
    if (tree->selectedNode() != tree->topLevelNode(2) && !showNode(scene, tree->topLevelNode(2)))
        return fail("could not show \"Tracked sites\"");
    QAction* action = enabledAction(scene, read ? "GroupTreePopUpMarkAsRead" : "GroupTreePopUpMarkAsUnread");
    if (!action)
        return std::nullopt;
    CommandPlan plan;
    plan.rows = listedRows(scene);
    plan.give = [action] { action->trigger(); };
    plan.outcome = [&scene] { return unreadOutcome(scene); };
    return plan;
}

// Ctrl+Shift+A in the grid under "Unread sites" with one row chosen.
std::optional<CommandPlan> planReadListed(const CommandScene& scene)
{
    if (!showNode(scene, treeOf(scene)->topLevelNode(0)))
        return fail("could not show \"Unread sites\"");
    NewGridView* grid = gridOf(scene);
    CommandPlan plan;
    plan.rows = listedRows(scene);
    if (plan.rows <= 0)
        return fail("no rows under \"Unread sites\"");
    // Makes one row current rather than selecting all, since the shortcut is meant to reach the
    // listed rows beyond the chosen one.
    grid->setCurrentIndex(grid->model()->index(0, 0));
    plan.give = [grid] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        // sendEvent() delivers straight to the grid and returns when the key has been handled, so
        // the time of `give` includes that work; a posted event would be handled later.
        QCoreApplication::sendEvent(grid, &press);
    };
    // `listed` keeps the row count from before the command, since the grid may list fewer rows
    // afterwards. The subtraction relies on all sites starting out unread, as marksFor() arranges:
    // 1000 listed and 10 still unread gives 990 read.
    plan.outcome = [&scene, listed = plan.rows] {
        const int unread = countSites(scene, [](const TrackedSite& s) { return s.unread; });
        return format("read %d of %d listed (stored unread %d); rows listed %d", listed - unread, listed,
                      storedCount(configOf(scene), "unread", 1), listedRows(scene));
    };
    return plan;
}

// Taking the mark off works on the rows under "Follow-up", so the data file must already hold
// marked sites; with none, selectAllRows() fails and there is no plan. Setting the mark uses the
// rows listed at the time.
std::optional<CommandPlan> planFollowUp(const CommandScene& scene, bool on)
{
    if (!on && !showNode(scene, treeOf(scene)->topLevelNode(1)))
        return fail("could not show \"Follow-up\"");
    std::optional<CommandPlan> plan = planGridCommand(scene, on ? "MenuSitesFollowUp" : "MenuSitesFollowUpRemove");
    if (plan)
        plan->outcome = [&scene] {
            return format("marked %d (stored %d); rows listed %d",
                          countSites(scene, [](const TrackedSite& s) { return s.followup; }),
                          storedCount(configOf(scene), "followup", 1), listedRows(scene));
        };
    return plan;
}

std::optional<CommandPlan> planSchedule(const CommandScene& scene)
{
    CommandPlan plan;
    plan.rows = selectAllRows(gridOf(scene));
    if (plan.rows <= 0)
        return fail("could not select the rows");
    auto* menu = scene.window.findChild<QMenu*>("MenuSitesChangeScheduleMenu");
    QAction* item = nullptr;
    // A menu that is not found gives an empty list, so that case ends in the same failure as a
    // missing item.
    for (QAction* action : menu ? menu->actions() : QList<QAction*>())
        if (action->text() == kScheduleName)
            item = action;
    // 0 stands for not found. The id is needed because sites refer to their schedule by id, in
    // memory and in the file.
    int id = 0;
    for (const Schedule* s = configOf(scene).scheduleList; s; s = s->next)
        if (s->name == kScheduleName)
            id = s->id;
    if (!item || id == 0)
        return fail("no schedule item in the Sites menu");
    plan.give = [item] { item->trigger(); };
    plan.outcome = [&scene, id] {
        return format("on \"%s\" %d (stored %d)", kScheduleName,
                      countSites(scene, [id](const TrackedSite& s) { return s.default_schedule_id == id; }),
                      storedCount(configOf(scene), "default_schedule_id", id));
    };
    return plan;
}

// The sites point at a port that takes connections and never answers: the first checks stay in
// flight and the others wait in the queue, so the window sees the queueing alone.
std::optional<CommandPlan> planCheck(const CommandScene& scene)
{
    std::optional<CommandPlan> plan = planGridCommand(scene, "MenuSitesCheck");
    if (plan)
        plan->outcome = [&scene] {
            // The queue is fetched when the outcome is asked for, not while planning, and -1 tells
            // a missing queue from an empty one.
            DownloadQueue* queue = scene.window.downloadQueue.get();
            return format("queued %d", queue ? queue->queuedCount() : -1);
        };
    return plan;
}

// `answer` is the text typed, the last part of the path only, while `result` is the full path the
// sites should then have. Typing "Big A renamed" for "Shop\Big A" should give "Shop\Big A
// renamed".
std::optional<CommandPlan> planRename(const CommandScene& scene, const std::string& group, const QString& answer,
                                      const std::string& result)
{
    if (!showNode(scene, nodeOf(treeOf(scene), group)))
        return fail("could not show the group ", group);
    scene.window.siteList()->updateGroupCommands(); // as the menu does when it opens
    QAction* action = enabledAction(scene, "GroupTreePopUpRenameGroup");
    if (!action)
        return std::nullopt;
    CommandPlan plan;
    plan.rows = listedRows(scene);
    // The answer makes the measurement fill in the text box the action opens and count the time
    // from its OK.
    plan.answer = answer;
    plan.give = [action] { action->trigger(); };
    plan.outcome = [&scene, group, result] {
        // After a merge this count includes the sites that were in the target before: with 1000
        // sites, 200 from Big B join 300 in Big A, giving 500.
        const int in = countSites(scene, [&](const TrackedSite& s) { return s.site_group == result; });
        const int left = countSites(scene, [&](const TrackedSite& s) { return s.site_group == group; });
        return format("in \"%s\" %d (stored %d), left in \"%s\" %d; its node %s", result.c_str(), in,
                      storedCount(configOf(scene), "site_group", result), group.c_str(), left,
                      nodeOf(treeOf(scene), group).isValid() ? "still there" : "gone");
    };
    return plan;
}

// Every site is checked against the answering server; once a tenth of the results are in, all
// rows of "Tracked sites" are dragged onto a group while the round goes on.
std::optional<CommandPlan> planDragDuringRound(const CommandScene& scene)
{
    auto taken = std::make_shared<int>(0);
    // The observer stays in place after this function returns, so the count goes on during and
    // after the drag; the shared pointer keeps the counter alive for it.
    scene.window.setMessageObserver([taken](int message) { *taken += message == CHECK_DONE; });
    scene.server.answer(4);
    scene.window.ActionCheckAllSites();
    // At least one result is awaited, as the division gives 0 for fewer than ten sites.
    const int wanted = std::max(1, scene.sites / 10);
    const Clock::time_point start = Clock::now();
    // The round needs the event loop, which is turned by hand here until enough results are in or
    // 120 seconds have passed.
    while (*taken < wanted && Clock::now() - start < 120s)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (*taken < wanted)
        return fail("the round did not get going");
    std::optional<CommandPlan> plan = planDrag(scene, {}, kTarget);
    if (!plan)
        return plan;
    auto counts = std::make_shared<std::pair<int, int>>();
    plan->duringRound = true;
    // Wraps the drag's own `give`, which is copied into the closure before the member is
    // overwritten, and notes the result count on both sides of it. The difference shows how many
    // results were taken in while the drag was being handled.
    plan->give = [give = plan->give, taken, counts] {
        counts->first = *taken;
        give();
        counts->second = *taken;
    };
    // *taken is read when the note is made, after the measurement has watched the window two
    // seconds longer; the other two counts were fixed in `give`.
    plan->roundNote = [&scene, taken, counts] {
        DownloadQueue* queue = scene.window.downloadQueue.get();
        return format("results in: %d before the drag, %d when it returned, %d two seconds later; %d still queued",
                      counts->first, counts->second, *taken, queue ? queue->queuedCount() : -1);
    };
    return plan;
}

} // namespace

// Depends on scene.watch running, since both the quiet and the limit are tested on its ticks only.
bool settle(const CommandScene& scene, std::chrono::milliseconds quiet, std::chrono::milliseconds minimum,
            std::chrono::milliseconds limit)
{
    const Clock::time_point begin = Clock::now();
    scene.app.restart(begin);
    QEventLoop loop;
    bool quietReached = false;
    const QMetaObject::Connection tick = QObject::connect(&scene.watch, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        // Quiet is tested before the limit and wins when both hold. With a quiet of 500 ms and a
        // minimum of 3 s, a window idle from the start is still watched for the full 3 s.
        if (now - begin >= minimum && now - scene.app.lastActivity() >= quiet) {
            quietReached = true;
            loop.quit();
        } else if (now - begin >= limit) {
            loop.quit();
        }
    });
    loop.exec();
    // The lambda refers to locals of this call and the timer outlives them, so it has to be
    // disconnected before returning.
    QObject::disconnect(tick);
    return quietReached;
}

// The keys are those of benchCommands(), and marksFor() picks matching data for some of them, so a
// new command may need a change in all three places. Where two keys share a branch, the comparison
// passed on tells them apart.
std::optional<CommandPlan> planCommand(const CommandScene& scene, const std::string& key)
{
    if (key == "drag-all")
        return planDrag(scene, {}, kTarget);
    if (key == "drag-group")
        return planDrag(scene, kBigB, kBigA);
    if (key == "read-list" || key == "unread-list")
        return planMarkList(scene, key == "read-list");
    if (key == "read-tree" || key == "unread-tree")
        return planMarkTree(scene, key == "read-tree");
    if (key == "read-listed")
        return planReadListed(scene);
    if (key == "followup-on" || key == "followup-off")
        return planFollowUp(scene, key == "followup-on");
    if (key == "schedule")
        return planSchedule(scene);
    if (key == "check")
        return planCheck(scene);
    if (key == "rename")
        return planRename(scene, kBigA, "Big A renamed", kBigA + " renamed");
    // Renaming Big B to the name its neighbour already has is what makes this a merge.
    if (key == "merge")
        return planRename(scene, kBigB, "Big A", kBigA);
    if (key == "drag-round")
        return planDragDuringRound(scene);
    return fail("no command ", key);
}
