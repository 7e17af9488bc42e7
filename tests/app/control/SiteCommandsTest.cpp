/*
 * Runs the site commands for checking, adding, editing, deleting and batch changes against a store
 * with a real SQLite file, then compares three things: the sites in memory, their rows, and the
 * message boxes shown. Commands that open the editor get a scripted one, whose steps change the
 * record as a user would and can also act on the shared site while the dialog is open. Failed
 * writes are provoked with SQLite triggers, which have to be created after the rows they would
 * refuse. A refused command is expected to leave memory and data file in agreement.
 */
#include "app/control/SiteCommands.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoreFixture.h"
#include "app/control/SiteEditorService.h"
#include "app/control/SiteEditorState.h"
#include "app/store/TrackedSite.h"

namespace {

using platform::MessageKind;
using sitestoretest::StoreTest;

// An editor whose dialogs are answered by the test: each call runs the next scripted step on the
// record (returning false cancels) and records what the dialog was opened with.
class ScriptedEditor : public SiteEditorService {
public:
    // What the dialog showed when it opened, copied before the step runs, so a step's changes turn
    // up only in the next entry.
    struct Opened {
        std::string group;
        std::string name;
        std::string url;
    };
    using Step = std::function<bool(TrackedSite*)>;

    // The list of groups is not recorded; the tests look at the preselected group and the
    // prefilled name and address.
    bool AddNewSite(const std::vector<std::string>&, const std::string& lastGroup, TrackedSite* site,
                    const std::string& name, const std::string& url) override
    {
        opened.push_back({lastGroup, name, url});
        return next(site);
    }
    // Name and address come from the record handed in, so after a refused write they show whether
    // the typed values were brought back.
    bool EditSite(const std::vector<std::string>&, const std::string& group, TrackedSite* site) override
    {
        opened.push_back({group, site->name, site->url});
        return next(site);
    }
    bool isEditorVisible() const override { return false; }
    void closeEditor() override {}

    // Used up in order, one for each opening. A test may append more after a command has run, as
    // the position is kept.
    std::vector<Step> steps;
    std::vector<Opened> opened;

private:
    // Running out of steps counts as Cancel. This ends the reopening after a refused write: one
    // step and one refusal give two openings, the second cancelled.
    bool next(TrackedSite* site)
    {
        if (m_step >= steps.size())
            return false;
        // The position moves on before the step runs, so a step is used once whatever it returns.
        return steps[m_step++](site);
    }
    size_t m_step = 0;
};

class SiteCommandsTest : public StoreTest {
protected:
    std::vector<MessageKind> kinds() const
    {
        std::vector<MessageKind> out;
        for (const auto& box : sink.boxes())
            out.push_back(box.kind);
        return out;
    }
    // Acts on the site table alone: inserts, deletes and the site_pages table still work. It stays
    // in force until the trigger is dropped.
    void refuseUpdates() { config->db->execDML("CREATE TRIGGER refuse BEFORE UPDATE ON site BEGIN SELECT RAISE(ABORT, 'refused'); END;"); }
};

struct CheckCase {
    const char* name;
    bool paused;
    bool onlineCheck;
    bool online;
    bool updateTimestamps;
    // Expected number of checks when the two selected sites are asked for.
    int queuedSelected;
    bool notice;
};

// Three commands run under the same four conditions: selected sites, all sites and one group. They
// differ in which sites they take, whether the check is forced and which time they hand on.
TEST_F(SiteCommandsTest, CheckCommandsTable)
{
    TrackedSite* a = addSite("http://127.0.0.1/a", "News");
    TrackedSite* b = addSite("http://127.0.0.1/b", "Other");
    // Shares the group News with the first site but is disabled, so a group check that ignored the
    // flag would queue 2 instead of 1.
    TrackedSite* off = addSite("http://127.0.0.1/off", "News");
    a->enabled = true;
    b->enabled = true;
    off->enabled = false;
    const CheckCase cases[] = {
        {"paused: silent", true, true, true, false, 0, false},
        {"offline with the online check", false, true, false, false, 0, true},
        {"offline without the online check", false, false, false, false, 2, false},
        {"online", false, true, true, true, 2, false},
    };
    for (const auto& c : cases) {
        sink.clear();
        // A fixed current time, so that a time handed on can be told from the 0 that means none
        // was given.
        CheckContext ctx{c.paused, c.onlineCheck, c.online, c.updateTimestamps, 1700000000};
        struct Q {
            std::string id;
            bool force;
            int64_t time;
        };
        std::vector<Q> q;
        auto record = [&](TrackedSite* s, bool force, int64_t t) { q.push_back({s->id, force, t}); };
        // The force flag given here reaches every queued check, but the time stays 0 even in the
        // row where updateTimestamps is set.
        EXPECT_EQ(checkSelectedSites({a, b}, true, ctx, record), c.queuedSelected) << c.name;
        ASSERT_EQ(q.size(), static_cast<size_t>(c.queuedSelected)) << c.name;
        for (const auto& item : q) {
            EXPECT_TRUE(item.force) << c.name;
            EXPECT_EQ(item.time, 0) << c.name;
        }
        EXPECT_EQ(sink.boxes().size(), c.notice ? 1u : 0u) << c.name;
        if (c.notice) {
            EXPECT_EQ(sink.boxes()[0].kind, MessageKind::Notice);
            EXPECT_EQ(sink.boxes()[0].text, kOfflineNotice);
        }

        // All sites, and a named group (case ignored): enabled sites only, not forced.
        q.clear();
        sink.clear();
        const int all = checkAllSites(*config, ctx, record);
        // Offline alone does not stop a check; the online check must be switched on as well. Row
        // two (check on, offline) gives false, row three (check off, offline) gives true.
        const bool runs = !c.paused && !(c.onlineCheck && !c.online);
        EXPECT_EQ(all, runs ? 2 : 0) << c.name;
        for (const auto& item : q) {
            EXPECT_FALSE(item.force);
            // Only the check of all sites hands on the current time, and only when the context
            // asks for it.
            EXPECT_EQ(item.time, c.updateTimestamps ? 1700000000 : 0) << c.name;
        }
        EXPECT_EQ(sink.boxes().size(), c.notice ? 1u : 0u) << c.name;
        q.clear();
        // "news" must find the group "News". Of its two sites one is disabled, and the third site
        // is in another group, which leaves 1.
        EXPECT_EQ(checkGroup(*config, "news", ctx, record), runs ? 1 : 0) << c.name;
        for (const auto& item : q) {
            EXPECT_EQ(item.id, a->id);
            EXPECT_EQ(item.time, 0) << c.name; // a named group never moves the scheduled time
        }
    }
}

TEST_F(SiteCommandsTest, AddARefusedSiteWarnsAndReopensWithTheEnteredValues)
{
    addSite("http://127.0.0.1/taken");
    // Created after the first site, whose own address contains "taken" and would be refused too.
    // The first entry of the dialog then fails and the second, with "free", goes through.
    config->db->execDML("CREATE TRIGGER refuse BEFORE INSERT ON site WHEN NEW.url LIKE '%taken%' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    ScriptedEditor editor;
    editor.steps.push_back([](TrackedSite* s) {
        s->url = "http://127.0.0.1/taken";
        s->name = "Mine";
        s->site_group = "Entered";
        return true;
    });
    // Changes only the address, as a user would after the warning; the other fields come from the
    // first attempt.
    editor.steps.push_back([](TrackedSite* s) {
        s->url = "http://127.0.0.1/free";
        return true;
    });
    TrackedSite* site = addSiteWithEditor(*config, editor, {"A"}, "Selected", "", "");
    ASSERT_NE(site, nullptr);
    ASSERT_EQ(editor.opened.size(), 2u);
    EXPECT_EQ(editor.opened[0].group, "Selected");
    EXPECT_EQ(editor.opened[1].group, "Entered");
    EXPECT_EQ(editor.opened[1].url, "http://127.0.0.1/taken");
    EXPECT_EQ(editor.opened[1].name, "Mine");
    const auto boxes = sink.boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().kind, MessageKind::Warning);
    EXPECT_EQ(boxes.back().text, "Could not insert new site. Please make sure the URL has not been entered before.");
    // The record returned is the one linked into the list, at its head.
    EXPECT_EQ(config->siteList, site);
    EXPECT_EQ(scalar("SELECT url FROM site WHERE id=" + site->id), "http://127.0.0.1/free");

    ScriptedEditor cancelling; // no steps: cancel
    EXPECT_EQ(addSiteWithEditor(*config, cancelling, {}, "", "", ""), nullptr);
    // The site made at the start and the one added on the second try; the cancelled add left no
    // row.
    EXPECT_EQ(scalar("SELECT count(*) FROM site"), "2");
}

TEST_F(SiteCommandsTest, EditWorksOnACopyAndWritesPageTextsOnlyForANewUrl)
{
    TrackedSite* site = addSite("http://127.0.0.1/a");
    // Written to the table behind the store's back. Memory does not know this text, so an edit
    // that wrote the page texts would replace it and be noticed.
    ASSERT_TRUE(config->db->execDML(("UPDATE site_pages SET last_downloaded='kept' WHERE id=" + site->id).c_str()));
    ScriptedEditor editor;
    editor.steps.push_back([site](TrackedSite* s) {
        EXPECT_NE(s, site); // a copy
        s->notes = "new notes";
        return true;
    });
    ASSERT_TRUE(editSiteWithEditor(*config, editor, {}, site));
    EXPECT_EQ(site->notes, "new notes");
    EXPECT_EQ(scalar("SELECT last_downloaded FROM site_pages WHERE id=" + site->id), "kept");
    EXPECT_EQ(editor.opened[0].group, "G");

    // The first step is used up, so the second edit runs this one. With the new address the
    // emptied text is written, which the same edit of notes alone did not do.
    editor.steps.push_back([](TrackedSite* s) {
        s->url = "http://127.0.0.1/b";
        s->last_downloaded.clear();
        return true;
    });
    ASSERT_TRUE(editSiteWithEditor(*config, editor, {}, site));
    EXPECT_EQ(scalar("SELECT last_downloaded FROM site_pages WHERE id=" + site->id), "");
    // The index from address to id has to move with the site. This is asked with count, since
    // operator[] would insert the missing address.
    EXPECT_EQ(config->urlToSiteId.count("http://127.0.0.1/a"), 0u);
    EXPECT_EQ(config->urlToSiteId["http://127.0.0.1/b"], site->id);
}

// The dialog is modal and check results come in while it is open: OK writes what the user
// changed in the dialog and keeps the result, in memory and in the file.
TEST_F(SiteCommandsTest, EditOkKeepsACheckResultTakenInWhileTheDialogWasOpen)
{
    TrackedSite* site = addSite("http://127.0.0.1/a");
    ScriptedEditor editor;
    // Two records are in play: s is the copy behind the dialog, site the shared one that check
    // results go to. The step changes both, on different fields.
    editor.steps.push_back([this, site](TrackedSite* s) {
        s->notes = "edited in the dialog";
        s->followup = true;
        // CHECK_DONE handled by the dialog's event loop.
        site->num_checks = 7;
        site->last_downloaded_hash = "taken-in";
        // Goes through the store so that the flag and the set of unread ids change together; both
        // are checked after OK.
        config->setSiteUnread(site, true);
        EXPECT_TRUE(config->DB_storeCheckResult(site, false, false));
        return true;
    });
    ASSERT_TRUE(editSiteWithEditor(*config, editor, {}, site));
    EXPECT_EQ(site->notes, "edited in the dialog");
    EXPECT_EQ(site->num_checks, 7);
    EXPECT_EQ(site->last_downloaded_hash, "taken-in");
    EXPECT_TRUE(site->unread);
    EXPECT_TRUE(config->unreadSiteIds.count(site->id));
    EXPECT_EQ(scalar("SELECT notes FROM site WHERE id=" + site->id), "edited in the dialog");
    EXPECT_EQ(scalar("SELECT num_checks FROM site WHERE id=" + site->id), "7");
    EXPECT_EQ(scalar("SELECT last_downloaded_hash FROM site WHERE id=" + site->id), "taken-in");
    EXPECT_EQ(scalar("SELECT unread FROM site WHERE id=" + site->id), "1");
}

// A change of what the page analysis reads empties the digest with the row, also a digest that a
// check result brought in while the dialog was open: the next check analyses the page anew.
TEST_F(SiteCommandsTest, EditOfWhatTheAnalysisReadsEmptiesTheDigest)
{
    TrackedSite* site = addSite("http://127.0.0.1/a");
    site->last_downloaded_hash = "stored";
    ASSERT_TRUE(config->DB_updateSiteLastDownloaded(site)); // a digest is stored with its texts
    ScriptedEditor editor;
    editor.steps.push_back([this, site](TrackedSite* s) {
        // A new exclusion pair changes how the page is read, so no digest made before it may stay,
        // neither "stored" nor the newer "taken-in".
        s->must_not_match.push_back({"advert", "ads"});
        site->last_downloaded_hash = "taken-in";
        EXPECT_TRUE(config->DB_storeCheckResult(site, false, false));
        return true;
    });
    ASSERT_TRUE(editSiteWithEditor(*config, editor, {}, site));
    ASSERT_EQ(site->must_not_match.size(), 1u);
    EXPECT_EQ(site->last_downloaded_hash, "");
    EXPECT_EQ(scalar("SELECT last_downloaded_hash FROM site WHERE id=" + site->id), "");
}

// Field by field: what the dialog changed wins, every other member keeps the current value.
TEST(SiteEditorApplyTest, OnlyTheFieldsTheDialogChangedGoOntoTheCurrentSite)
{
    // The state at opening is the base of a three-way merge. Notes went from "old" to "new" in the
    // dialog and are taken over; the name is equal in opened and edited, so the title in current
    // stays.
    TrackedSite opened;
    opened.url = "http://127.0.0.1/a";
    opened.name = "Name";
    opened.notes = "old";
    opened.schedule_type = 2;
    opened.last_downloaded = std::string("<p>old page</p>");
    TrackedSite edited(opened);
    edited.notes = "new";
    edited.schedule_type = 0;
    TrackedSite current(opened);
    current.name = "Title from the check";
    current.num_checks = 4;
    current.unread = true;
    siteeditor::applyEditedFields(opened, edited, current);
    EXPECT_EQ(current.notes, "new");
    EXPECT_EQ(current.schedule_type, 0);
    EXPECT_EQ(current.name, "Title from the check");
    EXPECT_EQ(current.num_checks, 4);
    EXPECT_TRUE(current.unread);
    EXPECT_EQ(current.last_downloaded.str(), "<p>old page</p>"); // same address: the texts stay
    // The same base is used again, and now the address differs from it. The texts belong to the
    // old page and are emptied.
    edited.url = "http://127.0.0.1/b";
    siteeditor::applyEditedFields(opened, edited, current);
    EXPECT_EQ(current.url, "http://127.0.0.1/b");
    EXPECT_TRUE(current.last_downloaded.empty());
}

TEST_F(SiteCommandsTest, ARefusedEditLeavesTheSharedSiteAlone)
{
    TrackedSite* site = addSite("http://127.0.0.1/a", "");
    refuseUpdates();
    ScriptedEditor editor;
    // The only step: the first OK is refused, and the second opening finds no step and cancels.
    editor.steps.push_back([](TrackedSite* s) {
        s->notes = "not stored";
        return true;
    });
    // then cancel
    EXPECT_FALSE(editSiteWithEditor(*config, editor, {}, site));
    // The shared site takes the new values only once the row is written, so a refusal leaves
    // nothing to undo here.
    EXPECT_EQ(site->notes, "");
    ASSERT_EQ(editor.opened.size(), 2u);
    EXPECT_EQ(editor.opened[0].group, "") << "a site outside every group shows no group";
    EXPECT_EQ(sink.boxes().back().text, "Could not update site. Please make sure the URL has not been entered before.");
}

// An address change whose emptied page texts cannot be written: the row goes back too, memory
// keeps the site as it was, and the user is told; the old page's texts never stand beside the new
// address (the next check would take the other page for a change).
TEST_F(SiteCommandsTest, AnAddressChangeWhoseTextsCannotBeEmptiedIsRolledBackAsOne)
{
    TrackedSite* site = addSite("http://127.0.0.1/a");
    ASSERT_TRUE(config->db->execDML(("UPDATE site_pages SET last_downloaded='old page' WHERE id=" + site->id).c_str()));
    // Refuses the page texts but not the site row, so the command fails halfway through its work.
    config->db->execDML("CREATE TRIGGER refuse_texts BEFORE UPDATE ON site_pages BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    ScriptedEditor editor;
    editor.steps.push_back([](TrackedSite* s) {
        s->url = "http://127.0.0.1/b";
        s->notes = "typed";
        return true;
    });
    // then cancel
    EXPECT_FALSE(editSiteWithEditor(*config, editor, {}, site));
    ASSERT_EQ(editor.opened.size(), 2u);
    EXPECT_EQ(editor.opened[1].url, "http://127.0.0.1/b"); // what was typed comes back
    EXPECT_EQ(site->url, "http://127.0.0.1/a");
    EXPECT_EQ(site->notes, "");
    // The update of the site table was not refused itself. The old address here shows that it
    // shares one transaction with the texts.
    EXPECT_EQ(scalar("SELECT url FROM site WHERE id=" + site->id), "http://127.0.0.1/a");
    EXPECT_EQ(scalar("SELECT notes FROM site WHERE id=" + site->id), "");
    EXPECT_EQ(scalar("SELECT last_downloaded FROM site_pages WHERE id=" + site->id), "old page");
    EXPECT_EQ(config->urlToSiteId["http://127.0.0.1/a"], site->id);
    EXPECT_EQ(config->urlToSiteId.count("http://127.0.0.1/b"), 0u);
    const auto boxes = sink.boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().kind, MessageKind::Warning);
    EXPECT_EQ(boxes.back().text, kChangeNotSavedWarning);
}

// The editor runs with no lock held: a site deleted meanwhile is not written by its OK.
TEST_F(SiteCommandsTest, ASiteDeletedWhileItsEditorIsOpenIsNotWritten)
{
    TrackedSite* site = addSite("http://127.0.0.1/a");
    ScriptedEditor editor;
    editor.steps.push_back([this, site](TrackedSite* s) {
        s->notes = "typed";
        markSiteDeleted(*config, site); // the delete command, while the dialog is open
        return true;
    });
    EXPECT_FALSE(editSiteWithEditor(*config, editor, {}, site));
    // One opening only: unlike a refused write, a deleted site does not bring the dialog back.
    EXPECT_EQ(editor.opened.size(), 1u);
    EXPECT_EQ(site->notes, "");
    EXPECT_EQ(scalar("SELECT notes FROM site WHERE id=" + site->id), "");
}

TEST_F(SiteCommandsTest, DeleteDetachesTheFollowedLinkSubtree)
{
    TrackedSite* root = addSite("http://127.0.0.1/root");
    TrackedSite* child = addSite("http://127.0.0.1/child");
    TrackedSite* grandchild = addSite("http://127.0.0.1/grandchild");
    TrackedSite* other = addSite("http://127.0.0.1/other");
    const int r = std::stoi(root->id), c = std::stoi(child->id), g = std::stoi(grandchild->id);
    // The parent comes first, then the child whose row is changed.
    ASSERT_TRUE(config->DB_setParentId(root->id, child->id));
    ASSERT_TRUE(config->DB_setParentId(child->id, grandchild->id));
    child->follow_links = 2;
    // Maps a parent's id to its child's, here the chain from r to c to g. It is filled by hand to
    // match the rows written above.
    config->childSiteIds = {{r, c}, {c, g}};
    // Collects the ids in the subtree that have children themselves. The grandchild has none, so
    // it is left out, yet its row is detached through its parent c.
    EXPECT_EQ(collectParentsToClear(config->childSiteIds, r), (std::set<int>{r, c}));
    config->setSiteUnread(root, true);

    // Marking comes first and takes the site out of the unread set; deleteSites then removes the
    // rows.
    EXPECT_TRUE(markSiteDeleted(*config, root));
    EXPECT_FALSE(config->unreadSiteIds.count(root->id));
    // The result lists the sites that could not be deleted, so empty means full success.
    EXPECT_TRUE(deleteSites(*config, {root}).empty());
    EXPECT_EQ(scalar("SELECT count(*) FROM site WHERE id=" + root->id), "0");
    EXPECT_EQ(scalar("SELECT parent_id FROM site WHERE id=" + child->id), "0");
    // Its direct parent still exists, but the whole subtree is detached, not just the first level.
    EXPECT_EQ(scalar("SELECT parent_id FROM site WHERE id=" + grandchild->id), "0");
    EXPECT_EQ(scalar("SELECT follow_links FROM site WHERE id=" + child->id), "0");
    EXPECT_EQ(child->parent_id, 0);
    EXPECT_TRUE(config->childSiteIds.empty());
    EXPECT_FALSE(other->deleted);
}

// A delete of many followed-link parents detaches every child as a delete of a few does, and
// leaves the data file's schema as it was.
TEST_F(SiteCommandsTest, DeletingManyParentsDetachesEveryChildAndKeepsTheSchema)
{
    // The names of all tables, indexes and triggers before the deletes. A helper table left behind
    // would change this text.
    const std::string schema = scalar("SELECT group_concat(name) FROM sqlite_master ORDER BY name");
    for (const int families : {3, 40}) {
        SCOPED_TRACE(families);
        std::vector<TrackedSite*> parents;
        std::vector<TrackedSite*> children;
        for (int f = 0; f < families; ++f) {
            // The round's size is part of the address, so "3-0" and "40-0" do not clash with
            // children that remain from the first round.
            const std::string base = "http://127.0.0.1/" + std::to_string(families) + "-" + std::to_string(f);
            parents.push_back(addSite(base));
            children.push_back(addSite(base + "/child"));
            ASSERT_TRUE(config->DB_setParentId(parents.back()->id, children.back()->id));
            children.back()->follow_links = 1;
            config->childSiteIds.emplace(std::stoi(parents.back()->id), std::stoi(children.back()->id));
        }
        for (TrackedSite* parent : parents)
            markSiteDeleted(*config, parent);
        EXPECT_TRUE(deleteSites(*config, parents).empty());
        for (TrackedSite* child : children) {
            EXPECT_EQ(child->parent_id, 0);
            EXPECT_EQ(child->follow_links, 0);
            EXPECT_EQ(scalar("SELECT parent_id || '/' || follow_links FROM site WHERE id=" + child->id), "0/0");
        }
        EXPECT_TRUE(config->childSiteIds.empty());
        // Counts over the whole table, so children from the earlier round are covered as well.
        EXPECT_EQ(scalar("SELECT count(*) FROM site WHERE parent_id<>0"), "0");
        EXPECT_EQ(scalar("SELECT group_concat(name) FROM sqlite_master ORDER BY name"), schema);
        EXPECT_TRUE(sink.boxes().empty());
    }
}

TEST_F(SiteCommandsTest, ASiteWhoseRowsStayGetsItsFlagBack)
{
    TrackedSite* a = addSite("http://127.0.0.1/a");
    TrackedSite* b = addSite("http://127.0.0.1/b");
    TrackedSite* c = addSite("http://127.0.0.1/c");
    // Marking it as deleted drops it from the unread set, so its return there shows that the
    // flag's side effects are undone too.
    config->setSiteUnread(c, true);
    // Refuses the middle of three sites: the one before it is deleted, the one after it is not
    // tried.
    config->db->execDML(("CREATE TRIGGER keep BEFORE DELETE ON site WHEN OLD.id=" + b->id +
                         " BEGIN SELECT RAISE(ABORT, 'kept'); END;").c_str());
    for (TrackedSite* s : {a, b, c})
        markSiteDeleted(*config, s);
    const auto kept = deleteSites(*config, {a, b, c});
    // Holds both the refused site and the skipped one, in the order they were given.
    EXPECT_EQ(kept, (std::vector<TrackedSite*>{b, c}));
    EXPECT_TRUE(a->deleted);
    EXPECT_FALSE(b->deleted);
    EXPECT_FALSE(c->deleted);
    EXPECT_TRUE(config->unreadSiteIds.count(c->id));
    EXPECT_EQ(scalar("SELECT count(*) FROM site"), "2");
    EXPECT_EQ(sink.boxes().back().text, "Error deleting site with URL http://127.0.0.1/b. Skipping rest.");
}

TEST_F(SiteCommandsTest, BatchedChangesAreStoredInOneGo)
{
    TrackedSite* a = addSite("http://127.0.0.1/a");
    TrackedSite* b = addSite("http://127.0.0.1/b");
    // Gives the two sites different icons when marked unread: 5 with an error, 7 without.
    a->error_status = 1;
    ASSERT_TRUE(changeSchedule(*config, {a, b}, 7));
    EXPECT_EQ(scalar("SELECT count(*) FROM site WHERE default_schedule_id=7"), "2");
    ASSERT_TRUE(setFollowUp(*config, {a}, true));
    EXPECT_EQ(scalar("SELECT followup FROM site WHERE id=" + a->id), "1");
    // The last argument is true for read and false for unread.
    ASSERT_TRUE(markSitesRead(*config, {a, b}, false));
    EXPECT_EQ(a->grid_icon, 5);
    EXPECT_EQ(b->grid_icon, 7);
    EXPECT_EQ(config->unreadSiteIds.size(), 2u);
    EXPECT_EQ(scalar("SELECT count(*) FROM site WHERE unread=1"), "2");
    // A value that marking would not give, so that a command reaching beyond its list of sites
    // would be seen to overwrite it.
    b->grid_icon = 2;
    ASSERT_TRUE(markSitesRead(*config, {a}, true));
    EXPECT_EQ(a->grid_icon, -1);
    EXPECT_EQ(b->grid_icon, 2); // not handled
    EXPECT_EQ(config->unreadSiteIds, std::set<std::string>{b->id});
    EXPECT_TRUE(sink.boxes().empty());
}

TEST_F(SiteCommandsTest, ARolledBackBatchPutsTheOldValuesBack)
{
    TrackedSite* a = addSite("http://127.0.0.1/a");
    TrackedSite* b = addSite("http://127.0.0.1/b");
    // Differs from both the new schedule 9 and the other site's value, so a rollback must restore
    // each site's own old value, not a common one.
    a->default_schedule_id = 2;
    const int bSchedule = b->default_schedule_id;
    b->grid_icon = 3;
    refuseUpdates();
    // All three fail for the same reason and must each give exactly one warning, however many
    // sites are in the batch.
    const std::vector<std::function<bool()>> commands = {
        [&] { return changeSchedule(*config, {a, b}, 9); },
        [&] { return setFollowUp(*config, {a, b}, true); },
        [&] { return markSitesRead(*config, {a, b}, false); },
    };
    for (const auto& command : commands) {
        sink.clear();
        EXPECT_FALSE(command());
        ASSERT_EQ(sink.boxes().size(), 1u);
        EXPECT_EQ(sink.boxes()[0].kind, MessageKind::Warning);
        EXPECT_EQ(sink.boxes()[0].text, kChangeNotSavedWarning);
    }
    EXPECT_EQ(a->default_schedule_id, 2);
    EXPECT_EQ(b->default_schedule_id, bSchedule);
    EXPECT_FALSE(a->followup);
    EXPECT_FALSE(b->followup);
    EXPECT_FALSE(a->unread);
    EXPECT_FALSE(b->unread);
    EXPECT_EQ(b->grid_icon, 3);
    // The set of unread ids is part of the rollback, not just the flag on each site.
    EXPECT_TRUE(config->unreadSiteIds.empty());
    EXPECT_EQ(scalar("SELECT count(*) FROM site WHERE unread=1 OR followup=1"), "0");
}

// A mark of a site that only its error's alert made unread, refused by the data file: the site is
// as it was, the mark the error's own again and none of the user's marks counted, so the check
// that brings the page back still takes the error's mark away.
TEST_F(SiteCommandsTest, ARefusedMarkPutsTheErrorsMarkBackWhole)
{
    // Both directions matter: marking as read would clear the flag, while marking as unread leaves
    // it set and could change only the error status and the count of marks.
    for (const bool read : {true, false}) {
        SCOPED_TRACE(read ? "mark as read" : "mark as unread");
        TrackedSite* site = addSite(std::string("http://127.0.0.1/") + (read ? "read" : "unread"));
        config->setSiteUnread(site, true);
        site->error_status = kSiteCheckFailedMarkedUnread;
        site->grid_icon = 5;
        const int marksBefore = site->read_marks;
        // Set up after the site is stored and marked, so that the refusal meets the command under
        // test alone.
        refuseUpdates();
        sink.clear();
        EXPECT_FALSE(markSitesRead(*config, {site}, read));
        EXPECT_EQ(sink.boxes().size(), 1u);
        EXPECT_TRUE(site->unread);
        EXPECT_EQ(config->unreadSiteIds.count(site->id), 1u);
        EXPECT_EQ(site->error_status, kSiteCheckFailedMarkedUnread);
        EXPECT_EQ(site->read_marks, marksBefore) << "the refused mark counts as the user's";
        EXPECT_EQ(site->grid_icon, 5);
        // The next round creates a trigger of the same name, which SQLite refuses while this one
        // exists.
        config->db->execDML("DROP TRIGGER refuse;");
    }
}

TEST_F(SiteCommandsTest, StopClearsEveryPendingStatus)
{
    TrackedSite* a = addSite("http://127.0.0.1/a");
    a->status_text = "Download queued";
    a->grid_icon = 4;
    clearPendingStatus(*config);
    EXPECT_EQ(a->status_text, "");
    // Back to the icon of a read site without an error, worked out from the site's state and not
    // from what it showed before the queueing.
    EXPECT_EQ(a->grid_icon, -1);
    EXPECT_EQ(readStateIcon(true, 1), 5);
    EXPECT_EQ(readStateIcon(true, 0), 7);
    // A read site has no icon even with an error; the error status only chooses between the two
    // unread icons.
    EXPECT_EQ(readStateIcon(false, 1), -1);
}

} // namespace
