#include "app/control/GroupTreeLayout.h"

#include <gtest/gtest.h>

namespace {

// "caption/level" of every node from index 3 on.
std::vector<std::string> shape(const std::vector<GroupTreeNode>& nodes)
{
    std::vector<std::string> out;
    for (size_t i = 3; i < nodes.size(); ++i)
        out.push_back(nodes[i].caption + "/" + std::to_string(nodes[i].level));
    return out;
}

GroupList groups(std::initializer_list<const char*> paths)
{
    GroupList list;
    for (const char* p : paths)
        list.insert(p);
    return list;
}

} // namespace

TEST(GroupTreeLayoutTest, TopLevelNodesComeFirstWithTheirImages)
{
    const auto nodes = buildGroupTree({});
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].caption, "Unread sites");
    EXPECT_EQ(nodes[1].caption, "Follow-up");
    EXPECT_EQ(nodes[2].caption, "Tracked sites");
    EXPECT_EQ(nodes[2].selectedImage, 2);
    EXPECT_EQ(nodes[0].selectedImage, 1);
    for (const auto& n : nodes)
        EXPECT_EQ(n.level, 0);
}

TEST(GroupTreeLayoutTest, LayoutOfGroupLists)
{
    struct Case {
        GroupList list;
        std::vector<std::string> shape;
        std::vector<std::string> stringList;
    };
    const Case cases[] = {
        {groups({"A\\", "A\\B\\", "A\\B\\C\\", "D\\"}),
         {"A/1", "B/2", "C/3", "D/1"},
         {"A", "A\\B", "A\\B\\C", "D"}},
        {groups({"A\\\\C\\"}), {"A/1", "\\/2", "C/3"}, {"A", "A", "A\\\\C"}},
        {groups({"A\\B\\", "a\\C\\"}), {"A/1", "B/2", "a/1", "C/2"}, {"A", "A\\B", "a", "a\\C"}},
        // The root group's entry adds no node.
        {groups({"\\", "B\\"}), {"B/1"}, {"B"}},
        // A deeper path alone makes its missing ancestors.
        {groups({"X\\Y\\Z\\"}), {"X/1", "Y/2", "Z/3"}, {"X", "X\\Y", "X\\Y\\Z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.list.begin());
        const auto nodes = buildGroupTree(c.list);
        EXPECT_EQ(shape(nodes), c.shape);
        EXPECT_EQ(GroupTreeToStringList(nodes), c.stringList);
    }
}

TEST(GroupTreeLayoutTest, GroupPathOfNodes)
{
    const auto nodes = buildGroupTree(groups({"A\\", "A\\B\\", "A\\B\\C\\", "A\\\\C\\"}));
    // Tree order: 0 Unread, 1 Follow-up, 2 root, then A, "\", C, B, C (sorted: A\\C\ before A\B\).
    std::vector<std::string> paths;
    for (int i = 0; i < static_cast<int>(nodes.size()); ++i)
        paths.push_back(getGroupPath(nodes, i));
    const std::vector<std::string> expected = {"", "", "", "A\\", "A\\\\", "A\\\\C\\", "A\\B\\", "A\\B\\C\\"};
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(getGroupPath(nodes, -1), "");
    EXPECT_EQ(getGroupPath(nodes, 99), "");
    EXPECT_EQ(findGroupNode(nodes, "A\\B"), 6);
    EXPECT_EQ(findGroupNode(nodes, "A\\B\\C\\"), 7);
    EXPECT_EQ(findGroupNode(nodes, "A\\X"), -1);
}

TEST(GroupTreeLayoutTest, AGroupNamedLikeTheRootKeepsItsPath)
{
    const auto nodes = buildGroupTree(groups({"Tracked sites\\"}));
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(getGroupPath(nodes, 3), "Tracked sites\\");
}

TEST(GroupTreeLayoutTest, PathsBeyondTheLimitsAreLeftOutAndRefused)
{
    std::string deep;
    for (int i = 0; i < 256; ++i)
        deep += "g\\";
    const std::string longName = std::string(256, 'n') + "\\";
    std::string longPath;
    while (longPath.size() <= MAX_GROUP_PATH)
        longPath += std::string(200, 'p') + "\\";
    struct Case {
        std::string path;
        bool ok;
    };
    const Case cases[] = {
        {"A\\B\\", true},
        {deep, false},
        {deep.substr(2), true}, // exactly 255 levels
        {longName, false},
        {std::string(255, 'n') + "\\", true},
        {longPath, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.size());
        std::string why;
        EXPECT_EQ(groupPathWithinLimits(c.path, &why), c.ok);
        EXPECT_EQ(why.empty(), c.ok);
        const auto nodes = buildGroupTree(groups({c.path.c_str(), "Z\\"}));
        EXPECT_EQ(findGroupNode(nodes, "Z\\"), static_cast<int>(nodes.size()) - 1);
        EXPECT_EQ(nodes.size() > 4u, c.ok);
    }
}

TEST(GroupTreeLayoutTest, CommandStatesBySelection)
{
    const auto nodes = buildGroupTree(groups({"A\\"}));
    struct Case {
        int index;
        GroupSelection selection;
        GroupCommandStates states;
    };
    const Case cases[] = {
        {-1, GroupSelection::None, {true, false, false}},
        {0, GroupSelection::UnreadSites, {false, false, false}},
        {1, GroupSelection::FollowUp, {true, true, true}},
        {2, GroupSelection::TrackedSites, {true, false, true}},
        {3, GroupSelection::Group, {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(groupSelectionOf(nodes, c.index), c.selection);
        const GroupCommandStates s = updateGroupCommands(c.selection);
        EXPECT_EQ(s.add, c.states.add);
        EXPECT_EQ(s.rename, c.states.rename);
        EXPECT_EQ(s.checkGroup, c.states.checkGroup);
    }
}

TEST(GroupTreeLayoutTest, NewGroupPathUnderItsParent)
{
    EXPECT_EQ(newGroupPath("A\\", "X"), "A\\X\\");
    EXPECT_EQ(newGroupPath("", "X"), "X\\");
    EXPECT_EQ(newGroupPath("A\\\\", "X"), "A\\\\X\\");
    EXPECT_EQ(newGroupPath("A\\", "X\\Y"), "A\\X\\Y\\");
}

// A group typed in the site editor or in Setup never has an empty name: the blanks around it and
// every leading, trailing or doubled "\" go; the names themselves stay as typed.
TEST(GroupTreeLayoutTest, ATypedGroupLosesItsEmptyNames)
{
    struct Case {
        const char* typed;
        const char* group;
    };
    const Case cases[] = {
        {"Lead", "Lead"},
        {"\\Lead", "Lead"},
        {"Trail\\", "Trail"},
        {"A\\\\B", "A\\B"},
        {"\\\\A\\\\\\B\\\\", "A\\B"},
        {"A\\B", "A\\B"},
        {"News\\Local\\Town", "News\\Local\\Town"},
        {"\\", ""},
        {"\\\\\\", ""},
        {"", ""},
        {"  ", ""},
        {" \t A\\B \r\n", "A\\B"},
        {"A\\  \\B", "A\\B"},
        {"\\ \\Lead", "Lead"},
        {"New York\\Two Words", "New York\\Two Words"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(cleanGroupPath(c.typed), c.group);
    }
}

// A group box that must name a group (the site editor's, the import wizard's) files its sites
// under the text cleaned; a text that names no group is refused with the warning, and the box
// then proposes "Miscellaneous".
TEST(GroupTreeLayoutTest, AGroupBoxThatNamesNoGroupIsRefused)
{
    const std::string refused = "Please select a group or enter the name of a new group";
    struct Case {
        const char* typed;
        const char* group;   // empty: refused
        const char* boxText; // the box afterwards
    };
    const Case cases[] = {
        {"\\Imported\\\\Text\\", "Imported\\Text", "\\Imported\\\\Text\\"},
        {"A\\B", "A\\B", "A\\B"},
        {"Imported Sites", "Imported Sites", "Imported Sites"},
        {" News\\ ", "News", " News\\ "},
        {"", "", "Miscellaneous"},
        {"   ", "", "Miscellaneous"},
        {"\\", "", "Miscellaneous"},
        {"\\ \\\\", "", "Miscellaneous"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string box = c.typed;
        std::string warning = "(untouched)";
        EXPECT_EQ(requiredGroup(box, &warning), c.group);
        EXPECT_EQ(warning, *c.group ? "(untouched)" : refused);
        EXPECT_EQ(box, c.boxText);
    }
}

// A node's path names exactly its own group, also for a node captioned "\" that a stored path
// with an empty name makes: the top one names no group, and none names its parent.
TEST(GroupTreeLayoutTest, TheGroupOfANodePath)
{
    struct Case {
        const char* path;
        const char* group;
    };
    const Case cases[] = {
        {"", ""},
        {"A\\", "A"},
        {"A\\B\\", "A\\B"},
        {"A", "A"},
        {"\\", ""},
        {"\\Lead\\", "\\Lead"},
        {"Trail\\\\", "Trail\\"},
        {"A\\\\", "A\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(groupOfNodePath(c.path), c.group);
    }
    // Every node of a tree with empty names: its group is its path without its own "\".
    const auto nodes = buildGroupTree(groups({"\\Lead\\", "Trail\\\\", "Trail\\"}));
    for (int i = 3; i < static_cast<int>(nodes.size()); ++i) {
        const std::string path = getGroupPath(nodes, i);
        EXPECT_EQ(groupOfNodePath(path) + "\\", path);
    }
}
