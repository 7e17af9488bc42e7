// The Setup dialog's chooser of the site-list columns.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/control/PreferencesState.h"

using namespace prefsdialog;

namespace {

// Keeps list order and duplicates, so one comparison covers both. The selected marks drop out and
// have to be checked on the rows.
std::vector<std::string> captions(const std::vector<ColumnRow>& rows)
{
    std::vector<std::string> out;
    for (const ColumnRow& r : rows)
        out.push_back(r.caption);
    return out;
}

// Replaces the whole selection: a row not named is deselected. Rows that share a caption are all
// selected, and a name that matches no row is ignored.
void select(std::vector<ColumnRow>& rows, const std::vector<std::string>& names)
{
    for (ColumnRow& r : rows)
        r.selected = std::find(names.begin(), names.end(), r.caption) != names.end();
}

// Holds each id from 0 to 9 once, so the available list starts empty. Group (8) stands between URL
// (4) and Checked (5), so position and id differ from there on.
const int kDefaultOrder[10] = {0, 1, 2, 3, 4, 8, 5, 6, 7, 9};
const int kEmpty[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

} // namespace

TEST(ColumnChooserTest, ListsFromAnOrder)
{
    // Values outside 0 to 9 (-1, 42, -7) are skipped without ending the read, as the 9 after them
    // still counts. The repeated 3 puts Name in use twice. The ids not named become available in
    // ascending order: 0, 1, 2, 5, 6, 7, 8.
    const int order[10] = {3, -1, 4, 42, 3, -7, 9, -1, -1, -1};
    ColumnLists lists = columnListsFromOrder(order);
    EXPECT_EQ(captions(lists.inUse), (std::vector<std::string>{"Name", "URL", "Name", "Notes"}));
    EXPECT_EQ(captions(lists.available), (std::vector<std::string>{"State", "Follow-up", "Level", "Checked",
                                                                   "Updated", "Schedule", "Group"}));
}

TEST(ColumnChooserTest, EmptyOrderShowsAllAvailableAndStoresTenEmptySlots)
{
    ColumnLists lists = columnListsFromOrder(kEmpty);
    EXPECT_TRUE(lists.inUse.empty());
    EXPECT_EQ(captions(lists.available).size(), 10u);
    EXPECT_EQ(lists.available.front().caption, "State");
    int order[22];
    // 77 is neither a column id nor the -1 of an empty slot, so it shows which slots were not
    // written.
    std::fill(order, order + 22, 77);
    columnOrderFromLists(lists, order);
    EXPECT_EQ(std::vector<int>(order, order + 10), std::vector<int>(10, -1));
    EXPECT_EQ(order[10], 77); // the spare slots are not the dialog's
}

TEST(ColumnChooserTest, AddWorksInPasses)
{
    ColumnLists lists = columnListsFromOrder(kEmpty);
    select(lists.available, {"State", "Follow-up", "Level"});
    // The expected order fits a forward walk that misses the row sliding into a removed row's
    // place: the first pass takes State, misses Follow-up and takes Level, and the next pass takes
    // Follow-up.
    addColumns(lists);
    EXPECT_EQ(captions(lists.inUse), (std::vector<std::string>{"State", "Level", "Follow-up"}));
    EXPECT_EQ(lists.available.front().caption, "Name");
    EXPECT_EQ(lists.available.size(), 7u);
}

TEST(ColumnChooserTest, RemoveWalksBottomUp)
{
    ColumnLists lists = columnListsFromOrder(kDefaultOrder);
    select(lists.inUse, {"Name", "URL"});
    // URL stands below Name, so it moves first and ends up ahead of it in the available list.
    removeColumns(lists);
    EXPECT_EQ(captions(lists.available), (std::vector<std::string>{"URL", "Name"}));
    EXPECT_EQ(captions(lists.inUse),
              (std::vector<std::string>{"State", "Follow-up", "Level", "Group", "Checked", "Updated", "Schedule",
                                        "Notes"}));
}

TEST(ColumnChooserTest, NotesUpNineTimes)
{
    ColumnLists lists = columnListsFromOrder(kDefaultOrder);
    select(lists.inUse, {"Notes"});
    for (int i = 0; i < 9; ++i)
        moveColumnsUp(lists);
    moveColumnsUp(lists); // a tenth press at the top changes nothing
    int order[22] = {};
    columnOrderFromLists(lists, order);
    EXPECT_EQ(std::vector<int>(order, order + 10), (std::vector<int>{9, 0, 1, 2, 3, 4, 8, 5, 6, 7}));
    EXPECT_TRUE(lists.inUse[0].selected);
    // The selection travels with the row, so these two presses act on Notes again and take it from
    // index 0 to 2.
    moveColumnsDown(lists);
    moveColumnsDown(lists);
    EXPECT_EQ(lists.inUse[2].caption, "Notes");
    EXPECT_TRUE(lists.inUse[2].selected);
    EXPECT_FALSE(lists.inUse[0].selected);
}

// Walking up from the bottom, the last row stays, the selected row above it swaps with it.
TEST(ColumnChooserTest, DownSwapsWithTheLastRow)
{
    ColumnLists lists = columnListsFromOrder(kDefaultOrder);
    select(lists.inUse, {"Schedule", "Notes"});
    moveColumnsDown(lists);
    EXPECT_EQ(captions(lists.inUse).back(), "Schedule");
    EXPECT_EQ(captions(lists.inUse)[8], "Notes");
    EXPECT_EQ(captions(lists.inUse)[7], "Updated");
}

TEST(ColumnChooserTest, ButtonsFollowTheSelections)
{
    ColumnLists lists = columnListsFromOrder(kDefaultOrder);
    ColumnButtons b = columnButtons(lists);
    EXPECT_FALSE(b.add || b.remove || b.up || b.down);

    lists.inUse[0].selected = true;
    clickInUse(lists);
    b = columnButtons(lists);
    EXPECT_FALSE(b.add);
    // Up is on although the selected row is already the first: its position does not turn the
    // button off.
    EXPECT_TRUE(b.remove && b.up && b.down);

    // Moves State to the available list, which was empty until now, so that available[0] exists
    // below.
    removeColumns(lists);
    lists.available[0].selected = true;
    lists.inUse[0].selected = true; // left over from before a click in the available list
    clickAvailable(lists);
    b = columnButtons(lists);
    EXPECT_TRUE(b.add);
    EXPECT_FALSE(b.remove || b.up || b.down);

    // A click in the in-use list deselects the available rows, so Add stays off.
    lists.inUse[1].selected = true;
    clickInUse(lists);
    b = columnButtons(lists);
    EXPECT_FALSE(b.add);
    EXPECT_FALSE(lists.available[0].selected);
}
