#pragma once
// The group tree's layout without a display: the nodes that the window's tree shows, built from
// the configuration's group list, the path of a node, the list of groups handed to the site
// editor, the limits of a group path and which group commands a selection allows.
//
// A group path is a list of group names joined by "\"; the group list and every path computed
// here end with "\", a site's site_group has none. An empty name (left by an older data file or
// an import; nothing typed makes one now) shows as a node captioned "\".
// Pure functions; any thread.

#include <string>
#include <vector>

#include "app/store/Configuration.h"

extern const char* const UNREAD_SITES_CAPTION;  // "Unread sites"
extern const char* const FOLLOW_UP_CAPTION;     // "Follow-up"
extern const char* const TRACKED_SITES_CAPTION; // "Tracked sites": the root

// Bounds of a group path; a longer one is refused when a group is added or renamed, and a stored
// one beyond them is left out of the tree.
constexpr int MAX_GROUP_LEVELS = 255;
constexpr size_t MAX_GROUP_NAME = 255;
constexpr size_t MAX_GROUP_PATH = 8191;

struct GroupTreeNode {
    std::string caption;
    int level = 0;         // 0 for the three top-level nodes
    int image = 0;
    int selectedImage = 1; // 2 for the root
};

// The nodes in tree order (depth first): "Unread sites", "Follow-up", "Tracked sites", then one
// node per group name. Paths that share a beginning (compared exactly) share their nodes; paths
// beyond the limits are skipped.
std::vector<GroupTreeNode> buildGroupTree(const GroupList& groups);

// Index of the parent of node `index`; -1 for a top-level node or an index out of range.
int groupTreeParent(const std::vector<GroupTreeNode>& nodes, int index);

// The path of a node from the captions of it and its ancestors, top first: empty for a top-level
// node, otherwise each caption followed by "\" ("\" alone for a node captioned "\"), without the
// leading "Tracked sites\".
std::string groupPathFromCaptions(const std::vector<std::string>& captionsFromTop);

// getGroupPath over the flat node list; empty for an index out of range.
std::string getGroupPath(const std::vector<GroupTreeNode>& nodes, int index);

// The path of every node from index 3 on, in tree order, without its trailing "\".
std::vector<std::string> GroupTreeToStringList(const std::vector<GroupTreeNode>& nodes);

// Index of the first node from 3 on whose path equals `path` (trailing "\" optional on either);
// -1 when there is none.
int findGroupNode(const std::vector<GroupTreeNode>& nodes, const std::string& path);

// Whether a path (with or without its trailing "\") keeps within the limits; when not, *why
// holds the warning to show.
bool groupPathWithinLimits(const std::string& path, std::string* why);

// What is selected in the tree.
enum class GroupSelection { None, UnreadSites, FollowUp, TrackedSites, Group };

// The selection of node `index` (-1: none) by its index among the top-level nodes.
GroupSelection groupSelectionOf(const std::vector<GroupTreeNode>& nodes, int index);

struct GroupCommandStates {
    bool add = false;
    bool rename = false;        // also delete group and check group with sub-groups
    bool checkGroup = false;
};

GroupCommandStates updateGroupCommands(GroupSelection selection);

// The path of a group created under `parentPath` (a node's path, trailing "\" optional; empty
// for a top-level node) with `name`, with its trailing "\".
std::string newGroupPath(const std::string& parentPath, const std::string& name);

// The path without its empty names (nothing, or blanks only, between two "\"), so without
// leading, trailing or doubled "\"; the names kept are left as they are. No trailing "\".
std::string withoutEmptyNames(const std::string& path);

// The group a typed group text files a site under (the group box of the site editor, of Setup and
// of the import wizard): the text without the blanks and control characters around it, and
// without empty names, so without leading, trailing or doubled "\"; a name of blanks only counts
// as empty. Empty when no name is left. The other names are kept as typed: A\B stays a sub-group
// B under A.
std::string cleanGroupPath(const std::string& typed);

// A group box that must name a group (the site editor's, the import wizard's): the group it files
// sites under, its text cleaned (cleanGroupPath). When no name is left the box is refused: the
// result is empty, *warning receives "Please select a group or enter the name of a new group" and
// `boxText` the group proposed instead, "Miscellaneous". Otherwise `boxText` is left as it is.
std::string requiredGroup(std::string& boxText, std::string* warning);

// The site_group that a node's path stands for: the path without its own trailing "\". A node
// captioned "\" keeps the "\" before it, so its path never names its parent group, nor (at the
// top) every group. Empty for a top-level node.
std::string groupOfNodePath(const std::string& path);
