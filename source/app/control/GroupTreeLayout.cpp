/*
 * Turns the sorted group list into a flat, depth-first node list and back into paths, and holds
 * the rules for editing a group path. Nodes carry no parent pointers: a parent is found by walking
 * back to a lower level, so the order of the list is part of the data. The first three nodes sit
 * at fixed indices, which the selection and listing code relies on. The remaining functions clean,
 * join and check path text without touching the nodes.
 */
#include "app/control/GroupTreeLayout.h"

#include <algorithm>

#include "app/util/DebugLog.h"
#include "app/util/TextUtils.h"

const char* const UNREAD_SITES_CAPTION = "Unread sites";
const char* const FOLLOW_UP_CAPTION = "Follow-up";
const char* const TRACKED_SITES_CAPTION = "Tracked sites";

namespace {

// The names of a path, split at every "\"; the part after the last "\" is not a name.
std::vector<std::string> groupNames(const std::string& path)
{
    std::vector<std::string> names;
    size_t start = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '\\') {
            names.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return names;
}

std::string withoutTrailingBackslash(std::string path)
{
    stripTrailingBackslash(path);
    return path;
}

} // namespace

std::vector<GroupTreeNode> buildGroupTree(const GroupList& groups)
{
    std::vector<GroupTreeNode> nodes;
    nodes.reserve(groups.size() + 3);
    debugLog(DBG_BASIC, "TFormMain::displayGroupTree(): Add 'Unread sites'");
    // The order of these three pushes fixes indices 0, 1 and 2; groupSelectionOf and the loops
    // that start at 3 depend on it.
    nodes.push_back({UNREAD_SITES_CAPTION, 0, 0, 1});
    debugLog(DBG_BASIC, "TFormMain::displayGroupTree(): Add 'Follow-up'");
    nodes.push_back({FOLLOW_UP_CAPTION, 0, 0, 1});
    debugLog(DBG_BASIC, "TFormMain::displayGroupTree(): Add 'All sites'");
    nodes.push_back({TRACKED_SITES_CAPTION, 0, 0, 2});
    debugLog(DBG_BASIC, "TFormMain::displayGroupTree(): %d paths", static_cast<int>(groups.size()));

    // slot[j]: index of the node last made at level j (slot 0 is the root); -1 when empty.
    std::vector<int> slot(MAX_GROUP_LEVELS + 1, -1);
    slot[0] = 2;
    for (const std::string& path : groups) {
        if (path.empty() || path == "\\")
            continue; // "\" alone is the root group, which the root node stands for
        // Must come before the slots are used: slot has MAX_GROUP_LEVELS + 1 entries, so a path
        // with more names would index past its end.
        if (!groupPathWithinLimits(path, nullptr)) {
            debugLog(DBG_BASIC, "TFormMain::displayGroupTree(): path beyond the limits skipped (%d bytes)",
                     static_cast<int>(path.size()));
            continue;
        }
        const std::vector<std::string> names = groupNames(path);
        for (size_t j = 1; j <= names.size(); ++j) {
            // An empty name gets "\" as its caption, the form that groupPathFromCaptions turns
            // back into an empty name.
            const std::string name = names[j - 1].empty() ? "\\" : names[j - 1];
            if (slot[j] >= 0 && nodes[slot[j]].caption == name)
                continue;
            nodes.push_back({name, static_cast<int>(j), 0, 1});
            // Insert in tree order: the new node goes after the last node of its parent's subtree,
            // which is the end of the list because the list is walked in sorted order.
            slot[j] = static_cast<int>(nodes.size()) - 1;
            // Deeper slots belong to the previous branch. With "A\B\" followed by "C\B\", making C
            // clears slot 2, so the second B gets its own node under C instead of being taken for
            // the one under A.
            std::fill(slot.begin() + static_cast<long>(j) + 1, slot.end(), -1);
        }
    }
    return nodes;
}

// Walks back to the nearest node of a lower level, which in depth-first order is the parent. With
// levels 0, 0, 0, 1, 2, 1, index 5 passes 4 and 3 and stops at 2. Nothing is lower than level 0,
// so a top-level node yields -1.
int groupTreeParent(const std::vector<GroupTreeNode>& nodes, int index)
{
    if (index < 0 || index >= static_cast<int>(nodes.size()))
        return -1;
    const int level = nodes[index].level;
    for (int i = index - 1; i >= 0; --i) {
        if (nodes[i].level < level)
            return i;
    }
    return -1;
}

std::string groupPathFromCaptions(const std::vector<std::string>& captionsFromTop)
{
    if (captionsFromTop.size() < 2)
        return {};
    std::string path;
    for (const std::string& caption : captionsFromTop) {
        path += caption;
        // A "\" caption already is its own separator: "Tracked sites", "A", "\" gives "Tracked
        // sites\A\\", and "A\\" once the root is cut off.
        if (caption != "\\")
            path += '\\';
    }
    const std::string root = std::string(TRACKED_SITES_CAPTION) + "\\";
    // Only the first match is cut, so a group that is itself named "Tracked sites" keeps its name
    // in the path.
    const size_t at = path.find(root);
    if (at != std::string::npos)
        path.erase(0, at + root.size());
    return path;
}

std::string getGroupPath(const std::vector<GroupTreeNode>& nodes, int index)
{
    if (index < 0 || index >= static_cast<int>(nodes.size()))
        return {};
    std::vector<std::string> captions;
    // Collects captions from the node up to its top-level ancestor, where groupTreeParent returns
    // -1 and ends the loop; they are then reversed into top-first order.
    for (int i = index; i >= 0; i = groupTreeParent(nodes, i))
        captions.push_back(nodes[i].caption);
    std::reverse(captions.begin(), captions.end());
    return groupPathFromCaptions(captions);
}

std::vector<std::string> GroupTreeToStringList(const std::vector<GroupTreeNode>& nodes)
{
    debugLog(DBG_BASIC, "TFormMain::GroupTreeToStringList begin");
    debugLog(DBG_BASIC, "TFormMain::GroupTreeToStringList: Items: %d", static_cast<int>(nodes.size()));
    std::vector<std::string> list;
    for (int i = 3; i < static_cast<int>(nodes.size()); ++i)
        list.push_back(withoutTrailingBackslash(getGroupPath(nodes, i)));
    debugLog(DBG_BASIC, "TFormMain::GroupTreeToStringList end");
    return list;
}

// Rebuilds the path of each node until one matches, so the cost grows with the size of the tree.
// The comparison is exact, including upper and lower case.
int findGroupNode(const std::vector<GroupTreeNode>& nodes, const std::string& path)
{
    std::string wanted = path;
    if (wanted.empty() || wanted.back() != '\\')
        wanted += '\\';
    for (int i = 3; i < static_cast<int>(nodes.size()); ++i) {
        if (getGroupPath(nodes, i) == wanted)
            return i;
    }
    return -1;
}

// The length is measured with the closing "\" included, whether or not the caller passed one. The
// first limit broken decides the text. A null `why` is allowed; otherwise it is overwritten even
// on success, then with an empty string.
bool groupPathWithinLimits(const std::string& path, std::string* why)
{
    std::string full = path;
    if (!full.empty() && full.back() != '\\')
        full += '\\';
    const std::vector<std::string> names = groupNames(full);
    std::string text;
    if (full.size() > MAX_GROUP_PATH)
        text = "A group path cannot be longer than 8191 characters";
    else if (names.size() > static_cast<size_t>(MAX_GROUP_LEVELS))
        text = "Groups cannot be nested more than 255 levels deep";
    else if (std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.size() > MAX_GROUP_NAME; }))
        text = "A group name cannot be longer than 255 characters";
    if (why)
        *why = text;
    return text.empty();
}

GroupSelection groupSelectionOf(const std::vector<GroupTreeNode>& nodes, int index)
{
    if (index < 0 || index >= static_cast<int>(nodes.size()))
        return GroupSelection::None;
    switch (index) {
    case 0: return GroupSelection::UnreadSites;
    case 1: return GroupSelection::FollowUp;
    case 2: return GroupSelection::TrackedSites;
    default: return GroupSelection::Group;
    }
}

GroupCommandStates updateGroupCommands(GroupSelection selection)
{
    switch (selection) {
    case GroupSelection::None: return {true, false, false};
    case GroupSelection::UnreadSites: return {false, false, false};
    case GroupSelection::TrackedSites: return {true, false, true};
    // Follow-up allows the same commands as an ordinary group.
    case GroupSelection::FollowUp:
    case GroupSelection::Group: return {true, true, true};
    }
    return {};
}

// Parent "A\" or "A" with name "B" gives "A\B\"; an empty parent gives "B\". The name is joined as
// it stands, without cleaning or a check of the limits.
std::string newGroupPath(const std::string& parentPath, const std::string& name)
{
    std::string parent = parentPath;
    if (!parent.empty() && parent.back() == '\\')
        parent.pop_back();
    std::string path = parent.empty() ? name : parent + "\\" + name;
    path += '\\';
    return path;
}

std::string withoutEmptyNames(const std::string& path)
{
    std::string kept;
    size_t start = 0;
    for (size_t cut = 0; cut <= path.size(); ++cut) {
        if (cut < path.size() && path[cut] != '\\')
            continue;
        const std::string name = path.substr(start, cut - start);
        start = cut + 1;
        // Trimming serves only this test; a name that is kept goes in with its own blanks.
        if (trimWhite(name).empty())
            continue;
        if (!kept.empty())
            kept += '\\';
        kept += name;
    }
    return kept;
}

std::string cleanGroupPath(const std::string& typed)
{
    return withoutEmptyNames(std::string(trimWhite(typed)));
}

// `warning` is written only on refusal and is not cleared otherwise, so a caller should test the
// result, not the text.
std::string requiredGroup(std::string& boxText, std::string* warning)
{
    std::string group = cleanGroupPath(boxText);
    if (group.empty()) {
        *warning = "Please select a group or enter the name of a new group";
        boxText = "Miscellaneous";
    }
    return group;
}

// Takes off a single "\": "A\" gives "A", while "A\\", the path of an empty name under A, gives
// "A\".
std::string groupOfNodePath(const std::string& path)
{
    if (!path.empty() && path.back() == '\\')
        return path.substr(0, path.size() - 1);
    return path;
}
