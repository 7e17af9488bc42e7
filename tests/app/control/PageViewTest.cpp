/*
 * Checks the decisions behind the page view without opening a window: which bytes to show for a
 * site, what the combo, pop-ups, links and wheel do, and how the Next and Previous change buttons
 * walk through a page. The content tests pass a TrackedSite to choosePageContent and compare the
 * chosen kind, the bytes and the follow-up flags. The ChangeNavigation tests depend on call order,
 * since one object carries the change positions, the current index and the button states from step
 * to step. The last group runs markSiteRead against a test database and compares the site object,
 * the stored row and the hooks that were called.
 */
#include "app/control/PageView.h"

#include <gtest/gtest.h>

#include "StoreFixture.h"
#include "app/messages/MainWindowLocks.h"
#include "app/page/PageComparison.h"
#include "app/store/TrackedSite.h"

using namespace pageview;

namespace {

// The error message carries markup on purpose, so that an error page that forgets to escape it
// fails the comparison of bytes.
TrackedSite siteWith(const char* previousViewed, int errorStatus, const char* lastDiff)
{
    TrackedSite site;
    site.name = "News";
    site.url = "http://127.0.0.1/news";
    site.previous_viewed = previousViewed;
    site.error_status = errorStatus;
    site.error_message = "Timed out <b>&</b>";
    site.last_diff = lastDiff;
    return site;
}

} // namespace

// The rows fix the order of precedence: a request for the previous revision wins over everything,
// then a failed check, then the online view, then the stored difference. So a site with an error
// shows the error page even when the online view was asked for. The two flags differ only for
// Online, which starts the mark-as-read delay but leaves the awaiting view in place.
TEST(PageViewContent, TableOfCases)
{
    const std::string noPrevious = "<HTML><BODY>\n<H1>View previous revision</H1>\n"
                                   "<P>Harrowick does not have a previous revision of this site.</P>\n</BODY></HTML>\n";
    const std::string error = "<HTML><BODY>\n<H1>Error</H1>\n<P>Timed out &lt;b&gt;&amp;&lt;/b&gt;</P>\n</BODY></HTML>\n";
    const std::string online = "<HTML>\n<META http-equiv=\"Refresh\" content=\"0;url=http://127.0.0.1/news\">\n</HTML>\n";
    struct Case {
        const char* previousViewed;
        int errorStatus;
        const char* lastDiff;
        bool previous;
        bool online;
        ContentKind kind;
        std::string bytes;
        bool clearsAwaiting;
        bool startsDelay;
    } cases[] = {
        {"", 0, "diff", true, false, ContentKind::NoPrevious, noPrevious, false, false},
        {"", 1, "diff", true, true, ContentKind::NoPrevious, noPrevious, false, false},
        {"old", 1, "diff", true, false, ContentKind::Previous, "old", false, false},
        {"old", 1, "diff", false, true, ContentKind::Error, error, true, true},
        {"old", 1, "", false, false, ContentKind::Error, error, true, true},
        {"old", 0, "diff", false, true, ContentKind::Online, online, false, true},
        {"old", 0, "diff", false, false, ContentKind::Difference, "diff", true, true},
        {"", 0, "", false, false, ContentKind::Nothing, "", false, false},
        {"old", kSiteCheckFailedMarkedUnread, "", false, false, ContentKind::Error, error, true, true},
    };
    int row = 0;
    for (const Case& c : cases) {
        // The rows have no names, so a failure is traced by its row number, counted from 0.
        SCOPED_TRACE(row++);
        TrackedSite site = siteWith(c.previousViewed, c.errorStatus, c.lastDiff);
        PageContent content = choosePageContent(site, c.previous, c.online, "P", "H");
        EXPECT_EQ(content.kind, c.kind);
        EXPECT_EQ(content.bytes, c.bytes);
        EXPECT_EQ(content.clearsAwaitingView, c.clearsAwaiting);
        EXPECT_EQ(content.startsMarkAsRead, c.startsDelay);
    }
}

// Only the placeholder the feed or XML writer put at the top of the body gets the style text;
// one that a page carries itself (a tag of its own, a script) stays as it is.
TEST(PageViewContent, OnlyTheWrittenPlaceholderIsFilled)
{
    // The two placeholders take different style texts: the first becomes "{page}", the second
    // argument of fillStylePlaceholders, and the XML one becomes "{hl}", the third.
    const std::string css = "<HRWICK_CSS_PLACEHOLDER>", xml = "<HRWICK_XML_CSS_PLACEHOLDER>";
    // These pieces build the exact opening that is recognised. Bare line feeds in place of CR LF
    // still count, but an extra style element inside the head makes it another page, and its
    // placeholder is left alone.
    const std::string doctype = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">";
    const std::string head = "<HEAD><meta http-equiv=Content-Type content=\"text/html; charset=utf-8\">"
                             "<BASE HREF=\"http://feeds.test/news/\">";
    const std::string feedTop = doctype + "\r\n<HTML>\r\n" + head + "\r\n</HEAD>\r\n<BODY>\r\n";
    const std::string xmlTop = doctype + "<HTML>" + head + "</HEAD><BODY>";
    const std::string rawTop = "<html><head><BASE HREF=\"http://x.test/\"><style>a{}</style></head><body>";
    struct Case {
        const char* name;
        std::string text, filled;
    } cases[] = {
        {"feed", feedTop + css + "\r\n<div id=\"main\">\r\n<p>x</p>",
         feedTop + "{page}\r\n<div id=\"main\">\r\n<p>x</p>"},
        {"feed carrying more", feedTop + css + "\r\n<div>" + css + "<script>x='" + xml + "'</script></div>",
         feedTop + "{page}\r\n<div>" + css + "<script>x='" + xml + "'</script></div>"},
        {"xml listing", xmlTop + xml + "<div id=\"main\">&lt;a&gt;" + xml + css,
         xmlTop + "{hl}<div id=\"main\">&lt;a&gt;" + xml + css},
        {"feed stored with bare line feeds", doctype + "\n<HTML>\n" + head + "\n</HEAD>\n<BODY>\n" + css,
         doctype + "\n<HTML>\n" + head + "\n</HEAD>\n<BODY>\n{page}"},
        {"html page with a tag of its own", rawTop + css + "<p>a</p>" + xml, rawTop + css + "<p>a</p>" + xml},
        {"html page imitating the top", doctype + "\r\n<HTML>\r\n<HEAD><style>b{}</style>" + head +
                                            "\r\n</HEAD>\r\n<BODY>\r\n" + css,
         doctype + "\r\n<HTML>\r\n<HEAD><style>b{}</style>" + head + "\r\n</HEAD>\r\n<BODY>\r\n" + css},
        {"nothing to fill", "no placeholder <HRWICK>", "no placeholder <HRWICK>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fillStylePlaceholders(c.text, "{page}", "{hl}"), c.filled);
        // The same text is stored as previous revision and as difference, so the two calls below
        // show that both views have their placeholder filled and not just one of them.
        TrackedSite site = siteWith(c.text.c_str(), 0, c.text.c_str());
        EXPECT_EQ(choosePageContent(site, false, false, "{page}", "{hl}").bytes, c.filled);
        EXPECT_EQ(choosePageContent(site, true, false, "{page}", "{hl}").bytes, c.filled);
    }
    // A style text that holds a placeholder itself is not expanded again.
    EXPECT_EQ(fillStylePlaceholders(feedTop + css, "x" + css, ""), feedTop + "x" + css);
}

// The pages the feed and XML writers really store are recognised.
TEST(PageViewContent, WrittenFeedAndXmlPagesGetTheirStyle)
{
    // Feeds must end up with the page style and other XML with the highlighting style, so each row
    // names the marker that has to appear in the filled page.
    struct Case {
        const char* name;
        std::string source;
        std::string filledWith;
    } cases[] = {
        {"rss", "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss><channel><title>News</title><item>"
                "<title>One</title><description>a &lt;b&gt;b&lt;/b&gt;</description></item></channel></rss>",
         "{page}"},
        {"atom", "<?xml version=\"1.0\"?><feed><title>F</title><entry><title>E</title>"
                 "<content>x</content></entry></feed>",
         "{page}"},
        {"xml", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><stock><item>3</item></stock>", "{hl}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageComparisonResult result;
        std::string error;
        // There is no older revision here, so the result is the page as written at a first
        // download. The charset is left empty in each row.
        ASSERT_TRUE(comparePageRevisions("http://feeds.test/a/b.xml", PageRevision{c.source, ""}, nullptr,
                                         PageAnalysisOptions{}, result, &error))
            << error;
        const std::string filled = fillStylePlaceholders(result.page, "{page}", "{hl}");
        EXPECT_NE(filled.find(c.filledWith), std::string::npos) << filled;
        // Looks for the common ending of both placeholder names, so a placeholder of the wrong
        // sort left in the page is caught too.
        EXPECT_EQ(filled.find("PLACEHOLDER>"), std::string::npos) << filled;
    }
}

// The scheme is compared without regard to case but written back as given. Quotes and angle
// brackets are escaped because the address sits inside a quoted attribute, while "&" stays as it
// is. Other schemes, an address without a host, and one with a blank or line break in it give no
// page at all.
TEST(PageViewContent, RedirectPagesTakeOnlyHttpAddressesEscaped)
{
    struct Case {
        const char* url;
        const char* page; // nullptr: refused
    } cases[] = {
        {"https://h/a?b=1&c=\"x\"", "<HTML>\n<META http-equiv=\"Refresh\" content=\"0;url=https://h/a?b=1&c=&quot;x&quot;\">\n</HTML>\n"},
        {"HTTP://h/<p>", "<HTML>\n<META http-equiv=\"Refresh\" content=\"0;url=HTTP://h/&lt;p&gt;\">\n</HTML>\n"},
        {"javascript:alert(1)", nullptr},
        {"file:///etc/passwd", nullptr},
        {"http://", nullptr},
        {"http:///x", nullptr},
        {"http://h/a\nb", nullptr},
        {"http://h/a b", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto page = redirectPage(c.url);
        if (c.page) {
            ASSERT_TRUE(page.has_value());
            EXPECT_EQ(*page, c.page);
        } else {
            EXPECT_FALSE(page.has_value());
        }
    }
    // A refused address does not change the kind: the content is still Online, but its bytes are
    // an error page without a Refresh, so the browser is not sent to the address.
    TrackedSite site = siteWith("", 0, "diff");
    site.url = "javascript:alert(1)";
    PageContent content = choosePageContent(site, false, true, "", "");
    EXPECT_EQ(content.kind, ContentKind::Online);
    EXPECT_EQ(content.bytes.find("Refresh"), std::string::npos);
    EXPECT_NE(content.bytes.find("<H1>Error</H1>"), std::string::npos);
}

// The number beside each text names the view and not the row: "(online)" keeps 2 even when it is
// the second item because there is no previous revision.
TEST(PageViewCombo, ItemsAndEnterKey)
{
    TrackedSite site = siteWith("", 0, "diff");
    using Items = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(comboItems(site), (Items{{"News (current revision)", 0}, {"News (online)", 2}}));
    site.previous_viewed = "old";
    EXPECT_EQ(comboItems(site),
              (Items{{"News (current revision)", 0}, {"News (previous read revision)", 1}, {"News (online)", 2}}));

    // Enter acts on the text in the box. An address is opened and the two revision texts are
    // recognised, but the "(online)" text and free words are refused.
    struct Case {
        const char* text;
        ComboEnter action;
    } cases[] = {
        {"http://127.0.0.1/x", ComboEnter::NavigateTo},
        {"News (current revision)", ComboEnter::Current},
        {"News (previous read revision)", ComboEnter::Previous},
        {"News (online)", ComboEnter::Invalid},
        {"two words", ComboEnter::Invalid},
    };
    for (const Case& c : cases)
        EXPECT_EQ(comboEnterAction(c.text), c.action) << c.text;
}

// The string passed in is the only memory between calls. A call with another id stores it and
// returns true, a call with the same id clears it and returns false, so for one site the answers
// alternate: true, false, true.
TEST(PageViewQueue, NeverDownloadedSiteQueuedOncePerTwoViews)
{
    std::string awaiting;
    EXPECT_TRUE(nothingToShow(awaiting, "7"));
    EXPECT_EQ(awaiting, "7");
    EXPECT_FALSE(nothingToShow(awaiting, "7"));
    EXPECT_EQ(awaiting, "");
    EXPECT_TRUE(nothingToShow(awaiting, "7"));
    // Another site in between takes the place.
    EXPECT_TRUE(nothingToShow(awaiting, "8"));
    // The call for "8" overwrote the "7", so "7" counts as new again and is queued at once.
    EXPECT_TRUE(nothingToShow(awaiting, "7"));
}

// The temporary permission overrides the stored setting, even 2, which otherwise blocks. A value
// outside 0 to 2, such as 5, falls back to the default decision, and so does having no site.
TEST(PageViewPopups, DecisionTable)
{
    struct Case {
        int allowed;
        bool temporarily;
        PopupDecision decision;
    } cases[] = {
        {0, false, PopupDecision::BlockAndShowBar}, {1, false, PopupDecision::Allow},
        {2, false, PopupDecision::Block},           {0, true, PopupDecision::Allow},
        {2, true, PopupDecision::Allow},            {5, false, PopupDecision::Default},
    };
    for (const Case& c : cases) {
        TrackedSite site;
        site.popups_allowed = c.allowed;
        site.popups_allowed_temporarily = c.temporarily;
        EXPECT_EQ(decidePopup(&site), c.decision) << c.allowed << " " << c.temporarily;
    }
    EXPECT_EQ(decidePopup(nullptr), PopupDecision::Default);
}

// "%20" is decoded to a blank and "&" stays single. Blank text and about:blank addresses give no
// status text at all, which is told apart from an empty string by nullopt.
TEST(PageViewStatus, LinkTextDecodedWithoutDoubledAmpersands)
{
    EXPECT_EQ(linkStatusText("a%20b&c"), "a b&c");
    EXPECT_EQ(linkStatusText("  "), std::nullopt);
    EXPECT_EQ(linkStatusText(""), std::nullopt);
    EXPECT_EQ(linkStatusText("about:blank#x"), std::nullopt);
}

// Only the sign of the wheel delta counts: -480 scrolls 80 pixels just as -120 does, and a small
// 15 already gives the full -80.
TEST(PageViewWheel, EightyPixelsPerNotchDirection)
{
    EXPECT_EQ(wheelScrollPixels(-120), 80);
    EXPECT_EQ(wheelScrollPixels(-480), 80);
    EXPECT_EQ(wheelScrollPixels(120), -80);
    EXPECT_EQ(wheelScrollPixels(15), -80);
    EXPECT_EQ(wheelScrollPixels(0), 0);
}

// A distance of exactly 12 is kept and 11 is dropped, so {100, 112} stays whole while {100, 111,
// 300} loses 111. The input need not be sorted.
TEST(ChangeNavigationTest, MergesSortsAndDropsNeighboursCloserThan12)
{
    EXPECT_EQ(mergeChangePositions({500, 100, 300}), (std::vector<int>{100, 300, 500}));
    EXPECT_EQ(mergeChangePositions({100, 111, 300}), (std::vector<int>{100, 300}));
    EXPECT_EQ(mergeChangePositions({100, 112}), (std::vector<int>{100, 112}));
    // Each later one is compared with the kept one, not with the dropped one.
    EXPECT_EQ(mergeChangePositions({100, 106, 111, 113}), (std::vector<int>{100, 113}));
    EXPECT_EQ(mergeChangePositions({}), (std::vector<int>{}));
}

TEST(ChangeNavigationTest, NextAndPrevWalkWithoutWrapping)
{
    ChangeNavigation nav;
    nav.reset();
    // Sorted, these are 100, 300, 311 and 500. 311 lies 11 after 300 and is dropped, which leaves
    // three stops with indexes 0 to 2. Without scrolling to the first change the index is -1.
    EXPECT_EQ(nav.pageLoaded({500, 100, 300, 311}, false), std::nullopt);
    EXPECT_TRUE(nav.nextEnabled());
    EXPECT_FALSE(nav.prevEnabled());
    EXPECT_EQ(nav.currentChange(), -1);

    EXPECT_EQ(nav.next(), 100);
    EXPECT_TRUE(nav.prevEnabled());
    EXPECT_TRUE(nav.nextEnabled());
    EXPECT_EQ(nav.next(), 300);
    EXPECT_EQ(nav.next(), 500);
    EXPECT_FALSE(nav.nextEnabled());
    // A press past the last stop returns nothing and leaves the index at 2, so the next Prev goes
    // to 300 and not to 500.
    EXPECT_EQ(nav.next(), std::nullopt);
    EXPECT_EQ(nav.currentChange(), 2);

    EXPECT_EQ(nav.prev(), 300);
    EXPECT_TRUE(nav.nextEnabled());
    EXPECT_TRUE(nav.prevEnabled());
    EXPECT_EQ(nav.prev(), 100);
    EXPECT_FALSE(nav.prevEnabled());
    EXPECT_EQ(nav.prev(), std::nullopt);
    EXPECT_EQ(nav.currentChange(), 0);
}

// With no changes both buttons stay off and presses in either direction return nothing, even when
// scrolling to the first change was asked for.
TEST(ChangeNavigationTest, EmptyPageAndScrollToFirst)
{
    ChangeNavigation nav;
    nav.reset();
    EXPECT_EQ(nav.pageLoaded({}, true), std::nullopt);
    EXPECT_FALSE(nav.nextEnabled());
    EXPECT_EQ(nav.next(), std::nullopt);
    EXPECT_FALSE(nav.nextEnabled());
    EXPECT_FALSE(nav.prevEnabled());
    EXPECT_EQ(nav.prev(), std::nullopt);

    nav.reset();
    // Scrolling to the first change counts as a visit: the index becomes 0 at once, so the first
    // press of Next goes on to 900 instead of repeating 40.
    EXPECT_EQ(nav.pageLoaded({40, 900}, true), 40);
    EXPECT_EQ(nav.currentChange(), 0);
    EXPECT_EQ(nav.next(), 900);
}

// A rebuild replaces the positions but keeps the index, so the index can point past the end of a
// shorter list. This test pins what each button does then.
TEST(ChangeNavigationTest, RebuildAfterResizeAndShorterList)
{
    ChangeNavigation nav;
    nav.reset();
    nav.pageLoaded({100, 300, 500}, false);
    // Three presses bring the index to 2, the last of the three positions.
    nav.next();
    nav.next();
    nav.next();
    nav.setMarkersDirty();
    EXPECT_TRUE(nav.needsRebuildForPrev());
    nav.rebuild({150});
    EXPECT_FALSE(nav.markersDirty());
    // The index (2) lies past the end: Next does nothing, Prev goes to the last change.
    EXPECT_EQ(nav.next(), std::nullopt);
    EXPECT_EQ(nav.prev(), 150);
    EXPECT_EQ(nav.currentChange(), 0);
    EXPECT_FALSE(nav.prevEnabled());
    EXPECT_TRUE(nav.nextEnabled());

    // A rebuild to nothing: Prev returns to the state before the first press.
    nav.setMarkersDirty();
    nav.rebuild({});
    EXPECT_EQ(nav.prev(), std::nullopt);
    EXPECT_EQ(nav.currentChange(), -1);
    EXPECT_EQ(nav.next(), std::nullopt);
    EXPECT_FALSE(nav.nextEnabled());
}

// Leaving the page turns the buttons off without losing the place, and showing the page file again
// works them out from the kept index.
TEST(ChangeNavigationTest, NavigationEventsSetTheButtons)
{
    ChangeNavigation nav;
    nav.reset();
    nav.pageLoaded({100, 300}, false);
    nav.navigatedAway();
    EXPECT_FALSE(nav.nextEnabled());
    nav.pageFileShown();
    EXPECT_TRUE(nav.nextEnabled());
    EXPECT_FALSE(nav.prevEnabled());
    nav.next();
    nav.navigatedAway();
    nav.pageFileShown();
    // The index is 0 here and Prev is on, as it is right after the first Next. A Prev press that
    // lands on 0 turns it off instead, so the index alone does not tell the button's state.
    EXPECT_TRUE(nav.prevEnabled());
}

namespace sitestoretest {

class MarkReadTest : public StoreTest {};

// Follows one site through two reads. The flag, the icon and the view count start at values other
// than their expected results, so a reset or a count that was left out shows up.
TEST_F(MarkReadTest, ReadStateStoredAndViewCountedForAReadSiteToo)
{
    MainWindowLocks locks(*config);
    TrackedSite* site = addSite("http://a/");
    site->last_downloaded = "latest page";
    site->last_viewed = "older";
    ASSERT_TRUE(config->DB_updateSiteLastDownloaded(site));
    config->setSiteUnread(site, true);
    site->text_removed_not_tracked = true;
    site->grid_icon = 7;
    site->num_views = 2;

    std::vector<std::string> repainted;
    std::vector<bool> tray;
    // The expectation inside the hook fixes an order: the icon must already be reset to -1 when
    // the repaint is asked for, or the grid would draw the old one.
    MarkReadHooks hooks{[&](TrackedSite* s) {
                            EXPECT_EQ(s->grid_icon, -1);
                            repainted.push_back(s->id);
                        },
                        [&](bool anyUnread) { tray.push_back(anyUnread); }};
    ASSERT_TRUE(markSiteRead(*config, locks, site, 1700000500, hooks));
    EXPECT_FALSE(site->unread);
    EXPECT_TRUE(config->unreadSiteIds.empty());
    EXPECT_FALSE(site->text_removed_not_tracked);
    EXPECT_EQ(repainted, std::vector<std::string>{site->id});
    EXPECT_EQ(tray, std::vector<bool>{false});
    // The first two columns are joined without a slash, so "00" means unread 0 and
    // text_removed_not_tracked 0. Then come the third view and the time passed in.
    EXPECT_EQ(scalar("SELECT unread || text_removed_not_tracked || '/' || num_views || '/' || time_last_viewed_local "
                     "FROM site WHERE id=" + site->id + ";"),
              "00/3/1700000500");
    EXPECT_EQ(scalar("SELECT last_viewed FROM site_pages WHERE id=" + site->id + ";"), "latest page");
    // Both locks must be free again once the call returns.
    EXPECT_EQ(locks.sitesHolder(), "No-one");
    EXPECT_EQ(locks.gridHolder(), "No-one");

    // Read already: still a view, and last_viewed follows a newer download again.
    config->db->execDML(("UPDATE site_pages SET last_downloaded='newer' WHERE id=" + site->id + ";").c_str());
    // Only the database row was changed to 'newer', not the site object, so last_viewed can get
    // that text only if the copy is made from the stored column. Empty hooks are accepted, and a
    // null site returns false.
    ASSERT_TRUE(markSiteRead(*config, locks, site, 1700000600, {}));
    EXPECT_EQ(site->num_views, 4);
    EXPECT_EQ(scalar("SELECT num_views FROM site WHERE id=" + site->id + ";"), "4");
    EXPECT_EQ(scalar("SELECT last_viewed FROM site_pages WHERE id=" + site->id + ";"), "newer");
    EXPECT_FALSE(markSiteRead(*config, locks, nullptr, 1, {}));
}

// The error page shows nothing of the page: its read takes away only the error's own mark; a change
// not yet read or the user's mark stays, with the removed-text flag and the row as they were. The
// revision the next check compares with stays the one read (last_viewed), whatever the mark: a site
// read by Mark as read without its page shown has not had its last download read. Every view counts.
TEST_F(MarkReadTest, TheErrorPageReadsOnlyTheErrorsOwnMark)
{
    struct Row {
        const char* name;
        bool unread;
        int errorStatus;
        bool readAfter;
        int errorStatusAfter;
    };
    const Row rows[] = {
        {"unread by a change, failed check", true, kSiteCheckFailed, false, kSiteCheckFailed},
        {"unread by the error's alert", true, kSiteCheckFailedMarkedUnread, true, kSiteCheckFailed},
        {"read, failed check", false, kSiteCheckFailed, true, kSiteCheckFailed},
        {"unread, the check went well meanwhile", true, kSiteNoError, false, kSiteNoError},
    };
    MainWindowLocks locks(*config);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row adds a site with an address of its own, because the sites of earlier rows are
        // still in the store.
        TrackedSite* site = addSite(std::string("http://error/") + row.name);
        site->last_downloaded = "latest page";
        site->last_viewed = "the page read";
        ASSERT_TRUE(config->DB_updateSiteLastDownloaded(site));
        config->setSiteUnread(site, row.unread);
        site->error_status = row.errorStatus;
        site->text_removed_not_tracked = true;
        site->grid_icon = 5;
        // Stores the row's state first, so that the SELECT below shows what the read changed and
        // what it left alone.
        ASSERT_TRUE(config->DB_updateSite(site, false));
        int repaints = 0;
        // The tray hook is null here, which must be accepted just like a set one.
        MarkReadHooks hooks{[&](TrackedSite*) { ++repaints; }, nullptr};

        // The last argument, false, says that the page itself was not shown. Without it the read
        // would clear the mark whatever its cause and move last_viewed to the latest download.
        ASSERT_TRUE(markSiteRead(*config, locks, site, 1700000700, hooks, false));
        EXPECT_EQ(site->unread, !row.readAfter);
        EXPECT_EQ(config->unreadSiteIds.count(site->id), row.readAfter ? 0u : 1u);
        EXPECT_EQ(site->error_status, row.errorStatusAfter);
        EXPECT_EQ(site->text_removed_not_tracked, !row.readAfter);
        EXPECT_EQ(site->grid_icon, row.readAfter ? -1 : 5);
        EXPECT_EQ(repaints, row.readAfter ? 1 : 0);
        // The view count and the time are written in every row, even where the mark stays. For the
        // first row this reads unread 1, the failed status, flag 1, one view and the time.
        EXPECT_EQ(scalar("SELECT unread || '/' || error_status || '/' || text_removed_not_tracked || '/' || num_views "
                         "|| '/' || time_last_viewed_local FROM site WHERE id=" + site->id + ";"),
                  std::string(row.readAfter ? "0" : "1") + "/" + std::to_string(row.errorStatusAfter) + "/"
                      + (row.readAfter ? "0" : "1") + "/1/1700000700");
        EXPECT_EQ(scalar("SELECT last_viewed FROM site_pages WHERE id=" + site->id + ";"), "the page read");
    }
}

// The tray is told whether any site is still unread, not whether this one was. The variable starts
// as false, so a hook that is not called fails the test.
TEST_F(MarkReadTest, OtherUnreadSitesKeepTheTrayUnread)
{
    MainWindowLocks locks(*config);
    TrackedSite* a = addSite("http://a/");
    TrackedSite* b = addSite("http://b/");
    config->setSiteUnread(a, true);
    config->setSiteUnread(b, true);
    bool anyUnread = false;
    markSiteRead(*config, locks, a, 1700000000, {nullptr, [&](bool any) { anyUnread = any; }});
    EXPECT_TRUE(anyUnread);
    EXPECT_TRUE(b->unread);
    EXPECT_EQ(config->unreadSiteIds.count(b->id), 1u);
}

} // namespace sitestoretest
