#include "app/control/GroupCommands.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "StoreFixture.h"
#include "app/store/CppSQLite3DB.h"

namespace {

using sitestoretest::StoreTest;

class GroupCommandsTest : public StoreTest {
protected:
    // Sites keyed by a short name; each site's URL is http://<name>/.
    TrackedSite* add(const std::string& name, const std::string& group)
    {
        TrackedSite* site = addSite("http://" + name + "/", group);
        sites[name] = site;
        return site;
    }
    std::string storedGroup(const std::string& name)
    {
        return scalar("SELECT site_group FROM site WHERE id=" + sites[name]->id);
    }
    void refuseUpdates()
    {
        config->db->execDML("CREATE TRIGGER no_update BEFORE UPDATE ON site BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }
    // The commit fails: a deferred foreign-key-like check through a trigger on the second update.
    std::map<std::string, TrackedSite*> sites;
};

TEST_F(GroupCommandsTest, RenameMovesTheGroupAndItsSubGroupsOnly)
{
    add("ab", "A\\B");
    add("abc", "A\\B\\C");
    add("abcase", "a\\b"); // stored in another letter case
    add("sibling", "A\\BC");
    add("a", "A");
    config->groupList = {"A\\", "A\\B\\", "A\\B\\C\\", "A\\BC\\"};
    MsgData_RenameGroup data;
    data.listedPath = "A\\B\\";
    data.oldPath = "A\\B";
    data.newPath = "A\\Y\\";
    ASSERT_TRUE(renameGroup(*config, data));
    const std::map<std::string, std::string> expected = {
        {"ab", "A\\Y"}, {"abc", "A\\Y\\C"}, {"abcase", "A\\Y"}, {"sibling", "A\\BC"}, {"a", "A"}};
    for (const auto& [name, group] : expected) {
        SCOPED_TRACE(name);
        EXPECT_EQ(sites[name]->site_group, group);
        EXPECT_EQ(storedGroup(name), group);
    }
    EXPECT_EQ(config->groupList, (GroupList{"A\\", "A\\Y\\", "A\\Y\\C\\", "A\\BC\\"}));
    EXPECT_TRUE(sink.boxes().empty());
}

// A rename onto a group that exists already merges the two: the moved sites and sub-groups take
// the existing groups' spelling, so the group list holds each group once.
TEST_F(GroupCommandsTest, RenameOntoAnExistingGroupMergesIntoIt)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> sites; // name, group
        GroupList groups;
        MsgData_RenameGroup data;
        std::map<std::string, std::string> expected;
        GroupList expectedGroups;
    };
    const auto rename = [](std::string listed, std::string newPath) {
        MsgData_RenameGroup d;
        d.listedPath = listed;
        d.oldPath = listed.substr(0, listed.size() - 1);
        d.newPath = newPath;
        return d;
    };
    const Case cases[] = {
        {"top level, typed in another case",
         {{"cook", "Cooking"}, {"cookCakes", "Cooking\\Cakes"}, {"rec", "Recipes"}, {"recCakes", "Recipes\\cakes"}},
         {"Cooking\\", "Cooking\\Cakes\\", "Recipes\\", "Recipes\\cakes\\"},
         rename("Cooking\\", "recipes\\"),
         {{"cook", "Recipes"}, {"cookCakes", "Recipes\\cakes"}, {"rec", "Recipes"}, {"recCakes", "Recipes\\cakes"}},
         {"Recipes\\", "Recipes\\cakes\\"}},
        {"a sub-group onto its sibling, both with children",
         {{"ab", "A\\B"}, {"abc", "A\\B\\C"}, {"ay", "A\\Y"}, {"ayd", "A\\Y\\D"}, {"a", "A"}},
         {"A\\", "A\\B\\", "A\\B\\C\\", "A\\Y\\", "A\\Y\\D\\"},
         rename("A\\B\\", "A\\Y\\"),
         {{"ab", "A\\Y"}, {"abc", "A\\Y\\C"}, {"ay", "A\\Y"}, {"ayd", "A\\Y\\D"}, {"a", "A"}},
         {"A\\", "A\\Y\\", "A\\Y\\C\\", "A\\Y\\D\\"}},
        {"onto a sibling that holds only sub-groups (no entry of its own), as the tree spells it",
         {{"work", "Work"}, {"workXY", "Work\\x\\Y"}, {"shopItems", "SHOP\\X\\Items"}},
         {"Work\\", "Work\\x\\Y\\", "SHOP\\X\\Items\\"},
         rename("Work\\", "SHOP\\"),
         {{"work", "SHOP"}, {"workXY", "SHOP\\X\\Y"}, {"shopItems", "SHOP\\X\\Items"}},
         {"SHOP\\", "SHOP\\X\\Items\\", "SHOP\\X\\Y\\"}},
        {"a sub-group onto a sibling with only sub-groups, under a parent known by their entries alone",
         {{"pq", "P\\Q"}, {"prs", "P\\R\\S"}},
         {"P\\Q\\", "P\\R\\S\\"},
         rename("P\\Q\\", "p\\r\\"),
         {{"pq", "P\\R"}, {"prs", "P\\R\\S"}},
         {"P\\R\\", "P\\R\\S\\"}},
    };
    // The cases' groups are apart, so their sites can share one data file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [name, group] : c.sites)
            add(name, group);
        config->groupList = c.groups;
        ASSERT_TRUE(renameGroup(*config, c.data));
        for (const auto& [name, group] : c.expected) {
            SCOPED_TRACE(name);
            EXPECT_EQ(sites[name]->site_group, group);
            EXPECT_EQ(storedGroup(name), group);
        }
        EXPECT_EQ(config->groupList, c.expectedGroups);
    }
    EXPECT_TRUE(sink.boxes().empty());
}

TEST_F(GroupCommandsTest, FailedRenameChangesNothing)
{
    add("ab", "A\\B");
    add("abc", "A\\B\\C");
    config->groupList = {"A\\B\\", "A\\B\\C\\"};
    // The second update is refused: the first site was already renamed in memory.
    config->db->execDML("CREATE TABLE seen (n INTEGER);"
                        "CREATE TRIGGER second_update BEFORE UPDATE ON site WHEN (SELECT count(*) FROM seen) > 0 "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                        "CREATE TRIGGER count_update AFTER UPDATE ON site BEGIN INSERT INTO seen VALUES (1); END;");
    MsgData_RenameGroup data{};
    data.listedPath = "A\\B\\";
    data.oldPath = "A\\B";
    data.newPath = "Y\\";
    EXPECT_FALSE(renameGroup(*config, data));
    EXPECT_EQ(sites["ab"]->site_group, "A\\B");
    EXPECT_EQ(sites["abc"]->site_group, "A\\B\\C");
    EXPECT_EQ(storedGroup("ab"), "A\\B");
    EXPECT_EQ(storedGroup("abc"), "A\\B\\C");
    EXPECT_EQ(config->groupList, (GroupList{"A\\B\\", "A\\B\\C\\"}));
    ASSERT_EQ(sink.boxes().size(), 1u);
    EXPECT_EQ(sink.boxes().back().kind, platform::MessageKind::Warning);
    EXPECT_EQ(sink.boxes().back().text, "Error finalizing group name update in database - the group keeps its name");
}

TEST_F(GroupCommandsTest, RenameAnswersAreChecked)
{
    EXPECT_EQ(renameAnswerProblem("A\\B\\", "X\\Y"),
              "You cannot create sub-groups while renaming, so the backslash character \"\\\" is not allowed in the name");
    EXPECT_EQ(renameAnswerProblem("A\\B\\", "Y"), "");
    EXPECT_NE(renameAnswerProblem("A\\B\\", std::string(256, 'y')), "");
    EXPECT_NE(createGroupProblem(std::string(8200, 'y') + "\\"), "");
    EXPECT_EQ(createGroupProblem("A\\X\\"), "");
    // A name of an existing sibling merges into it; a change of letter case alone does not.
    const GroupList groups = {"A\\", "A\\B\\", "A\\Y\\", "Y\\"};
    EXPECT_EQ(renameMergeTarget(groups, "A\\B\\", "y"), "A\\Y\\");
    EXPECT_EQ(renameMergeTarget(groups, "A\\B\\", "b"), "");
    EXPECT_EQ(renameMergeTarget(groups, "A\\B\\", "Z"), "");
    EXPECT_EQ(renameMergeTarget(groups, "A\\", "y"), "Y\\");
}

// The merge a rename asks about is with a sibling of the renamed group: below the top node of an
// empty name ("\") among that node's children, never among the top-level groups; below a named
// node among its children.
TEST_F(GroupCommandsTest, ARenameLooksForAMergeAmongItsSiblings)
{
    const GroupList groups = {"\\X\\", "\\Y\\", "Other\\", "A\\", "A\\B\\", "A\\Other\\", "A\\\\X\\", "A\\\\Z\\"};
    struct Case {
        const char* oldPath;
        const char* name;
        const char* target;
    };
    const Case cases[] = {
        {"\\X\\", "Other", ""},     // a top-level Other is no sibling of \X
        {"\\X\\", "y", "\\Y\\"}, // \Y is
        {"\\X\\", "x", ""},         // its own name in another case
        {"A\\B\\", "other", "A\\Other\\"},
        {"A\\B\\", "Y", ""},
        {"A\\\\X\\", "z", "A\\\\Z\\"}, // below an empty name inside a path
        {"A\\\\X\\", "Other", ""},
        {"Other\\", "a", "A\\"}, // top-level groups among themselves
        {"Other\\", "X", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.oldPath) + " -> " + c.name);
        EXPECT_EQ(renameMergeTarget(groups, c.oldPath, c.name), c.target);
        EXPECT_EQ(renameAnswerProblem(c.oldPath, c.name), "");
    }
}

// A sibling whose node holds only sub-groups has no entry of its own in the group list (it is
// there through its children's paths), yet a rename onto it merges as onto any group: it is the
// merge asked about, spelled as its children's entries spell it.
TEST_F(GroupCommandsTest, ASiblingWithOnlySubGroupsIsAMergeTarget)
{
    const GroupList groups = {"Work\\", "Shop\\Items\\", "Home\\", "HOME\\Deep\\Down\\",
                              "\\X\\", "\\Y\\Z\\", "A\\B\\", "A\\Y\\Z\\"};
    struct Case {
        const char* oldPath;
        const char* name;
        const char* target;
    };
    const Case cases[] = {
        {"Work\\", "Shop", "Shop\\"},
        {"Work\\", "shop", "Shop\\"}, // in the existing spelling
        {"Work\\", "Items", ""},       // a child of Shop is no sibling of Work
        {"Work\\", "Free", ""},        // a free name
        {"Work\\", "Home", "Home\\"},  // a sibling with sites of its own
        {"\\X\\", "y", "\\Y\\"},     // below the top node of an empty name
        {"\\X\\", "Shop", ""},       // a top-level Shop is no sibling of \X
        {"A\\B\\", "y", "A\\Y\\"},   // below a named node
        {"Shop\\Items\\", "Deep", ""},
        {"Shop\\", "shop", ""},        // its own name in another case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.oldPath) + " -> " + c.name);
        EXPECT_EQ(renameMergeTarget(groups, c.oldPath, c.name), c.target);
    }
}

// A name of nothing, of blanks or control characters only, is refused like a backslash, with a
// warning of its own; a name with blanks inside or around other characters is taken.
TEST_F(GroupCommandsTest, AnEmptyRenameAnswerIsRefused)
{
    struct Case {
        const char* answer;
        const char* problem;
    };
    const Case cases[] = {
        {"", "A group name cannot be empty"},
        {"   ", "A group name cannot be empty"},
        {" \t\r\n", "A group name cannot be empty"},
        {"\\", "You cannot create sub-groups while renaming, so the backslash character \"\\\" is not allowed in the name"},
        {"Y", ""},
        {"Two words", ""},
        {" Y ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("[") + c.answer + "]");
        EXPECT_EQ(renameAnswerProblem("A\\B\\", c.answer), c.problem);
        EXPECT_EQ(renameAnswerProblem("B\\", c.answer), c.problem) << "a top-level group";
    }
}

// The new-group box takes a name with "\" as sub-groups but leaves out empty names; an answer
// that leaves no name is refused.
TEST_F(GroupCommandsTest, NewGroupAnswersMakePathsWithoutEmptyNames)
{
    struct Case {
        const char* parent; // the selected node's path
        std::string answer;
        const char* path;   // when taken
        const char* problem;
    };
    const char* empty = "A group name cannot be empty";
    const Case cases[] = {
        {"", "X", "X\\", ""},
        {"A\\", "X", "A\\X\\", ""},
        {"A\\", "X\\Y", "A\\X\\Y\\", ""},
        {"A\\", "\\X", "A\\X\\", ""},
        {"A\\", "X\\", "A\\X\\", ""},
        {"A\\", "X\\\\Y", "A\\X\\Y\\", ""},
        {"A\\", "Two words", "A\\Two words\\", ""},
        {"\\", "X", "X\\", ""},          // under a node captioned "\" at the top
        {"A\\\\", "X", "A\\X\\", ""},    // under a node captioned "\" below A
        {"", "", nullptr, empty},
        {"A\\", "", nullptr, empty},
        {"A\\", "   ", nullptr, empty},
        {"A\\", "\\", nullptr, empty},
        {"", "\\ \\", nullptr, empty},
        {"A\\", std::string(256, 'y'), nullptr, "A group name cannot be longer than 255 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.parent) + " + [" + c.answer.substr(0, 20) + "]");
        std::string problem = "unset";
        const std::string path = createGroupAnswer(c.parent, c.answer, &problem);
        EXPECT_EQ(problem, c.problem);
        if (c.path) {
            EXPECT_EQ(path, c.path);
        }
    }
}

// An empty name in a stored path (an older data file or an import) makes a node captioned "\".
// The top one stands for no group of its own: the commands on it take the sites below it and never
// the sites in no group, which belong to the root alone.
TEST_F(GroupCommandsTest, ASiteInNoGroupBelongsToNoGroupNode)
{
    config->Pref.default_site_enabled = true;
    add("root", "");
    add("lead", "\\Lead");
    add("a", "A");
    config->db->execDML("UPDATE site SET unread=1;");
    for (auto& [name, site] : sites)
        config->setSiteUnread(site, true);
    config->groupList = {"\\", "\\Lead\\", "A\\"};

    MsgData_CheckGroupAndSubgroups check; // "Check group and sub groups" on the top "\" node
    check.groupPathLower = "";
    std::set<TrackedSite*> checked;
    for (const SiteToQueue& s : sitesToCheckInGroup(*config, check, 0))
        checked.insert(s.site);
    EXPECT_EQ(checked, (std::set<TrackedSite*>{sites["lead"]}));

    MsgData_MarkGroupAsRead mark; // "Mark as read" on the top "\" node: its own sites, none
    mark.groupPathLower = "";
    mark.markRead = true;
    ASSERT_TRUE(markGroup(*config, mark, nullptr));
    for (auto& [name, site] : sites) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(site->unread);
    }

    MsgData_RenameGroup rename; // "Rename" of the top "\" node to X
    rename.listedPath = "\\";
    rename.oldPath = "";
    rename.newPath = "X\\";
    ASSERT_TRUE(renameGroup(*config, rename));
    EXPECT_EQ(sites["root"]->site_group, "");
    EXPECT_EQ(storedGroup("root"), "");
    EXPECT_EQ(sites["lead"]->site_group, "X\\Lead");
    EXPECT_EQ(sites["a"]->site_group, "A");

    add("lead2", "\\Lead"); // another stored empty name, deleted through its "\" node
    config->groupList.insert("\\Lead\\");
    MsgData_DeleteSitesInGroup del;
    del.groupPathLower = "\\";
    del.listedPath = "\\";
    ASSERT_TRUE(deleteSitesInGroup(*config, del));
    EXPECT_TRUE(sites["lead2"]->deleted);
    EXPECT_FALSE(sites["root"]->deleted);
    EXPECT_FALSE(sites["lead"]->deleted);
    EXPECT_FALSE(sites["a"]->deleted);
    EXPECT_EQ(scalar("SELECT count(*) FROM site"), "3");
}

TEST_F(GroupCommandsTest, DeleteTakesTheGroupAndItsSubGroups)
{
    add("ab", "A\\B");
    add("abc", "a\\b\\C");
    add("sibling", "A\\BC");
    add("a", "A");
    config->setSiteUnread(sites["ab"], true);
    config->groupList = {"A\\", "A\\B\\", "a\\b\\C\\", "A\\BC\\"};
    MsgData_DeleteSitesInGroup data;
    data.groupPathLower = "a\\b\\";
    data.listedPath = "A\\B\\";
    ASSERT_TRUE(deleteSitesInGroup(*config, data));
    EXPECT_TRUE(sites["ab"]->deleted);
    EXPECT_TRUE(sites["abc"]->deleted);
    EXPECT_FALSE(sites["sibling"]->deleted);
    EXPECT_FALSE(sites["a"]->deleted);
    EXPECT_EQ(scalar("SELECT count(*) FROM site"), "2");
    EXPECT_EQ(config->unreadSiteIds.count(sites["ab"]->id), 0u);
    EXPECT_EQ(config->groupList, (GroupList{"A\\", "A\\BC\\"}));
}

TEST_F(GroupCommandsTest, FailedDeleteKeepsEverySite)
{
    TrackedSite* first = add("ab", "A\\B");
    add("abc", "A\\B\\C");
    config->setSiteUnread(first, true);
    config->groupList = {"A\\B\\", "A\\B\\C\\"};
    config->db->execDML("CREATE TABLE seen (n INTEGER);"
                        "CREATE TRIGGER second_delete BEFORE DELETE ON site WHEN (SELECT count(*) FROM seen) > 0 "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                        "CREATE TRIGGER count_delete AFTER DELETE ON site BEGIN INSERT INTO seen VALUES (1); END;");
    MsgData_DeleteSitesInGroup data;
    data.groupPathLower = "a\\b\\";
    data.listedPath = "A\\B\\";
    EXPECT_FALSE(deleteSitesInGroup(*config, data));
    for (auto& [name, site] : sites) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(site->deleted);
        EXPECT_EQ(config->siteById.at(site->id), site);
        EXPECT_EQ(config->urlToSiteId.at(site->url), site->id);
    }
    EXPECT_EQ(config->unreadSiteIds.count(first->id), 1u);
    EXPECT_EQ(scalar("SELECT count(*) FROM site"), "2");
    EXPECT_EQ(config->groupList.size(), 2u);
    EXPECT_FALSE(sink.boxes().empty());
}

TEST_F(GroupCommandsTest, MarkGroupBySelection)
{
    struct Case {
        const char* name;
        MsgData_MarkGroupAsRead data;
        std::map<std::string, bool> unread; // after the command
    };
    auto record = [](const char* lower, bool markRead, bool all, bool unreadSites, bool followUp) {
        MsgData_MarkGroupAsRead d;
        d.groupPathLower = lower;
        d.markRead = markRead;
        d.allSites = all;
        d.unreadSites = unreadSites;
        d.followUpSites = followUp;
        return d;
    };
    // Start: root read, g unread, gsub unread, follow (in h) read and marked.
    const Case cases[] = {
        {"unread on Unread sites", record("", false, false, true, false),
         {{"root", false}, {"g", true}, {"gsub", true}, {"follow", false}}},
        {"read on Tracked sites", record("", true, true, false, false),
         {{"root", false}, {"g", false}, {"gsub", false}, {"follow", false}}},
        {"read on group G", record("g", true, false, false, false),
         {{"root", false}, {"g", false}, {"gsub", true}, {"follow", false}}},
        {"unread on Follow-up", record("", false, false, false, true),
         {{"root", false}, {"g", true}, {"gsub", true}, {"follow", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sites.clear();
        // fresh rows per case
        config->db->execDML("DELETE FROM site; DELETE FROM site_pages;");
        while (config->siteList) {
            TrackedSite* next = config->siteList->next;
            delete config->siteList;
            config->siteList = next;
        }
        config->siteById.clear();
        config->urlToSiteId.clear();
        config->unreadSiteIds.clear();
        add("root", "");
        config->setSiteUnread(add("g", "G"), true);
        config->setSiteUnread(add("gsub", "G\\Sub"), true);
        add("follow", "H")->followup = true;
        config->db->execDML("UPDATE site SET unread=1 WHERE url IN ('http://g/', 'http://gsub/');");
        std::vector<TrackedSite*> changed;
        ASSERT_TRUE(markGroup(*config, c.data, [&](TrackedSite* s) { changed.push_back(s); }));
        size_t expectedChanges = 0;
        for (const auto& [name, unread] : c.unread) {
            SCOPED_TRACE(name);
            EXPECT_EQ(sites[name]->unread, unread);
            EXPECT_EQ(config->unreadSiteIds.count(sites[name]->id), unread ? 1u : 0u);
            EXPECT_EQ(scalar("SELECT unread FROM site WHERE id=" + sites[name]->id), unread ? "1" : "0");
            const bool before = (name == "g" || name == "gsub");
            expectedChanges += (before != unread);
        }
        EXPECT_EQ(changed.size(), expectedChanges);
    }
}

TEST_F(GroupCommandsTest, FailedMarkPutsTheReadStateBack)
{
    TrackedSite* g = add("g", "G");
    config->setSiteUnread(g, true);
    config->db->execDML("UPDATE site SET unread=1;");
    refuseUpdates();
    MsgData_MarkGroupAsRead data;
    data.groupPathLower = "g";
    data.markRead = true;
    int calls = 0;
    EXPECT_FALSE(markGroup(*config, data, [&](TrackedSite*) { ++calls; }));
    EXPECT_TRUE(g->unread);
    EXPECT_EQ(config->unreadSiteIds.count(g->id), 1u);
    EXPECT_EQ(calls, 2); // changed, then put back
    EXPECT_EQ(gridIconAfterMark(*g), 7);
    g->error_status = 1;
    EXPECT_EQ(gridIconAfterMark(*g), 5);
    g->unread = false;
    EXPECT_EQ(gridIconAfterMark(*g), -1);
}

// Marking a group unread finds a site that only its error's alert made unread, and makes that mark
// the user's (the recovery from the error leaves it); marking it read takes the mark away. A site
// unread by a change is left as it is. When the marks cannot be stored, the error's mark is the
// error's again.
TEST_F(GroupCommandsTest, MarkingAGroupUnreadMakesTheErrorsMarkTheUsers)
{
    TrackedSite* errors = add("errors", "G");
    TrackedSite* change = add("change", "G");
    const auto reset = [&] {
        config->setSiteUnread(errors, true);
        errors->error_status = kSiteCheckFailedMarkedUnread;
        config->setSiteUnread(change, true);
        config->db->execDML("UPDATE site SET unread=1;");
    };
    reset();
    MsgData_MarkGroupAsRead data;
    data.groupPathLower = "g";
    data.markRead = false;
    std::vector<TrackedSite*> changed;
    ASSERT_TRUE(markGroup(*config, data, [&](TrackedSite* s) { changed.push_back(s); }));
    EXPECT_EQ(changed, std::vector<TrackedSite*>{errors});
    EXPECT_TRUE(errors->unread);
    EXPECT_EQ(errors->error_status, kSiteCheckFailed);
    EXPECT_EQ(scalar("SELECT error_status FROM site WHERE id=" + errors->id), "1");
    EXPECT_EQ(scalar("SELECT unread FROM site WHERE id=" + errors->id), "1");

    data.markRead = true;
    ASSERT_TRUE(markGroup(*config, data, nullptr));
    EXPECT_FALSE(errors->unread);
    EXPECT_EQ(errors->error_status, kSiteCheckFailed);

    reset();
    refuseUpdates();
    const int marksBefore = errors->read_marks;
    data.markRead = false;
    EXPECT_FALSE(markGroup(*config, data, nullptr));
    EXPECT_TRUE(errors->unread);
    EXPECT_EQ(errors->error_status, kSiteCheckFailedMarkedUnread) << "the error's mark became the user's unstored";
    EXPECT_EQ(errors->read_marks, marksBefore) << "the refused mark counts as the user's";
}

TEST_F(GroupCommandsTest, CheckGroupAndSubGroupsChoosesSitesAndTime)
{
    config->Pref.default_site_enabled = true;
    add("g", "G");
    add("gsub", "g\\Sub");
    add("gx", "GX");
    add("off", "G")->enabled = false;
    add("gone", "G")->deleted = true;
    config->Pref.update_scheduling_timestamps_on_manual_check = true;
    auto names = [&](const std::vector<SiteToQueue>& list) {
        std::set<std::string> out;
        for (const auto& s : list)
            for (auto& [n, p] : sites)
                if (p == s.site)
                    out.insert(n);
        return out;
    };
    MsgData_CheckGroupAndSubgroups group;
    group.groupPathLower = "g";
    const auto some = sitesToCheckInGroup(*config, group, 1234);
    EXPECT_EQ(names(some), (std::set<std::string>{"g", "gsub"}));
    for (const auto& s : some)
        EXPECT_EQ(s.scheduledTime, 0);
    MsgData_CheckGroupAndSubgroups whole;
    whole.wholeTree = true;
    const auto all = sitesToCheckInGroup(*config, whole, 1234);
    EXPECT_EQ(names(all), (std::set<std::string>{"g", "gsub", "gx"}));
    for (const auto& s : all)
        EXPECT_EQ(s.scheduledTime, 1234);
    config->Pref.update_scheduling_timestamps_on_manual_check = false;
    EXPECT_EQ(sitesToCheckInGroup(*config, whole, 1234).front().scheduledTime, 0);
}

TEST_F(GroupCommandsTest, MoveStoresTheNewGroupOrNothing)
{
    TrackedSite* a = add("a", "A");
    TrackedSite* b = add("b", "b");
    std::vector<TrackedSite*> moved;
    ASSERT_TRUE(moveSitesToGroup(*config, {a, b}, "B", &moved));
    EXPECT_EQ(moved, std::vector<TrackedSite*>{a}); // b is already in the group
    EXPECT_EQ(a->site_group, "B");
    EXPECT_EQ(b->site_group, "b");
    EXPECT_EQ(storedGroup("a"), "B");

    refuseUpdates();
    EXPECT_FALSE(moveSitesToGroup(*config, {a, b}, "C", &moved));
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(a->site_group, "B");
    EXPECT_EQ(b->site_group, "b");
    ASSERT_FALSE(sink.boxes().empty());
    EXPECT_EQ(sink.boxes().back().text, "Error storing the sites' new group - no site was moved");
}

TEST_F(GroupCommandsTest, FollowUpIsStoredOrPutBack)
{
    TrackedSite* a = add("a", "A");
    ASSERT_TRUE(storeFollowUp(*config, a, true));
    EXPECT_TRUE(a->followup);
    EXPECT_EQ(scalar("SELECT followup FROM site WHERE id=" + a->id), "1");
    refuseUpdates();
    EXPECT_FALSE(storeFollowUp(*config, a, false));
    EXPECT_TRUE(a->followup);
    EXPECT_EQ(scalar("SELECT followup FROM site WHERE id=" + a->id), "1");
    EXPECT_FALSE(sink.boxes().empty());
}

} // namespace

// After a delete, the groups that no site is left in leave the group list, as a start would build
// it from the sites; a group that keeps a site, in any letter case, stays.
TEST_F(GroupCommandsTest, GroupsEmptiedByADeleteLeaveTheGroupList)
{
    struct Case {
        const char* name;
        std::vector<std::string> deleted;
        GroupList groupsAfter;
    } cases[] = {
        {"the only site of a group", {"f"}, {"\\", "A\\", "A\\B\\", "A\\B\\C\\", "D\\E\\"}},
        {"a group's own sites, its sub-group keeps one", {"ab1", "ab2"}, {"\\", "A\\", "A\\B\\C\\", "D\\E\\", "F\\"}},
        {"one of two sites", {"ab1"}, {"\\", "A\\", "A\\B\\", "A\\B\\C\\", "D\\E\\", "F\\"}},
        {"a site whose group another keeps in another case", {"e1"}, {"\\", "A\\", "A\\B\\", "A\\B\\C\\", "D\\E\\", "F\\"}},
        {"sites of several groups and the root group", {"abc", "e1", "e2", "root"}, {"A\\", "A\\B\\", "F\\"}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (TrackedSite* s = config->siteList; s; s = s->next)
            s->deleted = true; // the sites of the case before are no longer there
        ++round;
        const std::pair<const char*, const char*> named[] = {{"a", "A"},        {"ab1", "A\\B"}, {"ab2", "A\\B"},
                                                             {"abc", "A\\B\\C"}, {"e1", "D\\E"},  {"e2", "d\\e"},
                                                             {"f", "F"},        {"root", ""}};
        for (const auto& [name, group] : named)
            sites[name] = addSite("http://" + std::string(name) + "-" + std::to_string(round) + "/", group);
        config->groupList = {"\\", "A\\", "A\\B\\", "A\\B\\C\\", "D\\E\\", "F\\"};
        std::vector<std::string> formerGroups;
        for (const std::string& name : c.deleted) {
            sites[name]->deleted = true;
            formerGroups.push_back(sites[name]->site_group);
        }
        GroupList before = config->groupList;
        const std::vector<std::string> dropped = dropEmptiedGroups(*config, formerGroups);
        EXPECT_EQ(config->groupList, c.groupsAfter);
        for (const std::string& path : c.groupsAfter)
            before.erase(path);
        EXPECT_EQ(GroupList(dropped.begin(), dropped.end()), before);
    }
}
