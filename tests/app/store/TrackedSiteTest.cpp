/*
 * Checks what a TrackedSite carries along when it is copied, assigned or destroyed, and what a new
 * one holds. The copy tests start from makeFilledSite, whose values make a forgotten member
 * visible. One rule runs through them: the next pointer belongs to the list, so a copy starts
 * without one, an assignment keeps the destination's, and a destructor does not follow it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/store/TrackedSite.h"

namespace {

TrackedSite makeFilledSite()
{
    TrackedSite s;
    s.id = "42";
    s.url = "http://example.org/a";
    s.previous_url = "http://example.org/old";
    s.scheduled_time = 1700000000;
    s.force_parse = true;
    s.status_text = "Download queued";
    // Zero differs from the default of -1, so a lost grid_icon would be noticed.
    s.grid_icon = 0;
    s.check_icon = 7;
    s.deleted = true;
    s.popups_allowed_temporarily = true;
    // Several entries are needed to expose a copy that reverses the list.
    s.must_match = {{"A", "a"}, {"B", "b"}, {"C", "c"}};
    s.must_not_match = {{"x", ""}};
    // follow_links_whitelist stays unset, so the copy test can also check that an absent list
    // remains absent.
    s.follow_links_blacklist = std::vector<std::string>{"*.pdf", ""};
    s.links = std::vector<std::string>{"http://l1", "http://l2"};
    s.last_downloaded = std::string(100000, 'p');
    s.last_diff = "diff";
    s.parent_id = 3;
    s.ignore_entire_changes_wordcount = 9;
    return s;
}

} // namespace

TEST(TrackedSiteTest, NewRecordHasConstructorDefaults)
{
    TrackedSite s;
    EXPECT_EQ(s.schedule_type, 2);
    EXPECT_EQ(s.schedule_hours, 0);
    EXPECT_TRUE(s.remove_javascript_by_keyword);
    EXPECT_TRUE(s.enabled);
    EXPECT_TRUE(s.email_mark_site_as_read_after_email_sent);
    EXPECT_EQ(s.check_icon, -1);
    EXPECT_EQ(s.grid_icon, -1);
    EXPECT_EQ(s.ignore_individual_changes_wordcount, 1);
    EXPECT_EQ(s.ignore_entire_changes_wordcount, 1);
    // An absent list and an empty one are different states, hence has_value() and not a size
    // check.
    EXPECT_FALSE(s.follow_links_blacklist.has_value());
    EXPECT_FALSE(s.links.has_value());
    EXPECT_TRUE(s.must_match.empty());
    EXPECT_TRUE(s.last_downloaded.empty());
    EXPECT_EQ(s.next, nullptr);
}

TEST(TrackedSiteTest, CopyCarriesRuntimeMembersListsAndTexts)
{
    TrackedSite src = makeFilledSite();
    TrackedSite other;
    src.next = &other;
    TrackedSite copy(src);
    EXPECT_EQ(copy.next, nullptr);
    EXPECT_EQ(copy.previous_url, src.previous_url);
    EXPECT_EQ(copy.scheduled_time, 1700000000);
    EXPECT_TRUE(copy.force_parse);
    EXPECT_EQ(copy.status_text, "Download queued");
    EXPECT_EQ(copy.grid_icon, 0);
    EXPECT_EQ(copy.check_icon, 7);
    EXPECT_TRUE(copy.deleted);
    EXPECT_TRUE(copy.popups_allowed_temporarily);
    EXPECT_EQ(copy.must_match, src.must_match); // order kept, not reversed
    EXPECT_EQ(copy.must_not_match, src.must_not_match);
    EXPECT_EQ(copy.follow_links_blacklist, src.follow_links_blacklist);
    EXPECT_FALSE(copy.follow_links_whitelist.has_value());
    EXPECT_EQ(copy.links, src.links);
    EXPECT_EQ(copy.last_downloaded, src.last_downloaded);
    EXPECT_EQ(copy.parent_id, 3);
    EXPECT_EQ(copy.ignore_entire_changes_wordcount, 9);
}

TEST(TrackedSiteTest, AssignmentKeepsDestinationNextAndAbsentLists)
{
    TrackedSite src = makeFilledSite();
    src.links.reset();
    TrackedSite following;
    TrackedSite dest;
    dest.next = &following;
    // The source has no links, so assignment must remove this old list and not merely skip the
    // member.
    dest.links = std::vector<std::string>{"stale"};
    dest.must_match = {{"old", "old"}};
    dest = src;
    EXPECT_EQ(dest.next, &following);
    EXPECT_FALSE(dest.links.has_value());
    EXPECT_EQ(dest.must_match, src.must_match);
}

TEST(TrackedSiteTest, SelfAssignmentChangesNothing)
{
    TrackedSite s = makeFilledSite();
    TrackedSite following;
    s.next = &following;
    TrackedSite& alias = s;
    // An assignment that cleared its own lists before copying would lose all three entries here.
    s = alias;
    EXPECT_EQ(s.must_match.size(), 3u);
    EXPECT_EQ(s.must_match.front().matchString, "A");
    EXPECT_EQ(s.links->size(), 2u);
    EXPECT_EQ(s.next, &following);
}

TEST(TrackedSiteTest, PageTextsAreSharedButCopiesStayApart)
{
    TrackedSite a = makeFilledSite();
    TrackedSite b(a);
    // The 100000-byte text is shared until one side is assigned; after that each record has its
    // own value.
    EXPECT_TRUE(b.last_downloaded.sharesBufferWith(a.last_downloaded));
    b.last_downloaded = "changed";
    b.last_diff = std::string();
    EXPECT_EQ(a.last_downloaded.size(), 100000u);
    EXPECT_EQ(a.last_diff, "diff");
    // Now the original changes, which shows that the lists were copied and not shared.
    a.must_match.front().matchString = "Z";
    a.links->push_back("more");
    EXPECT_EQ(b.must_match.front().matchString, "A");
    EXPECT_EQ(b.links->size(), 2u);
}

TEST(TrackedSiteTest, DestroyingListHeadLeavesFollowingRecords)
{
    auto second = std::make_unique<TrackedSite>();
    second->name = "second";
    {
        auto head = std::make_unique<TrackedSite>();
        // second is owned by its unique_ptr, so a destructor that deleted next would free it
        // twice.
        head->next = second.get();
    }
    EXPECT_EQ(second->name, "second");
}
