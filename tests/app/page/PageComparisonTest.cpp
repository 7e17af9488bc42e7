// Whole comparisons of two revisions, checked against golden pages in tests/fixtures/page/expected.
// Run with HW_UPDATE_GOLDEN=1 to rewrite the golden pages after a deliberate change (and read
// the difference before committing it).

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "PageParserTestSupport.h"
#include "app/page/PageComparison.h"
#include "common/TestEnv.h"

namespace {

// The trailing slash lets a bare file name be appended, and the golden pages live in the expected
// folder below it.
const std::string kFixtures = std::string(HW_TEST_FIXTURES_DIR) + "/page/";

// An empty result marks the running test as failed but does not stop it. The function returns a
// string, and the ASSERT macros only work in functions returning void.
std::string fixture(const std::string& name)
{
    const std::string data = hwtest::readFile(kFixtures + name);
    EXPECT_FALSE(data.empty()) << "missing fixture " << name;
    return data;
}

struct GoldenCase {
    // Serves as the trace label and as the golden page's file name, so renaming a case means
    // renaming its page too.
    const char* name;
    const char* url;
    const char* newFile;
    const char* oldFile; // empty: first check
    // May be nullptr, which gives an empty function; expectGolden tests for that before calling
    // it.
    std::function<void(PageAnalysisOptions&)> configure;
    int changesFound;
    int removedFound;
    // Tells expectWellFormed whether to expect a page without scripts. The plain_text case sets it
    // although its options ask for no removal.
    bool scriptsRemoved;
};

// Compares one pair of revisions twice, first reading them and then taking them over, and holds
// the second result against the first. A failed ASSERT leaves only this function, so the remaining
// cases still run.
void expectGolden(const GoldenCase& c)
{
    PageAnalysisOptions options;
    // Two keywords, one per line. They are set before configure runs, so a case can still override
    // them.
    options.javascriptKeywords = "tracker\nstats.example.net";
    if (c.configure)
        c.configure(options);
    PageRevision newRevision{fixture(c.newFile), ""};
    // In a first check the old revision has empty content, yet a pointer to it is still passed.
    // Empty content must therefore work as "nothing to compare with", just as a null pointer does
    // in ResultsBesideThePage.
    PageRevision oldRevision{std::string(c.oldFile).empty() ? std::string() : fixture(c.oldFile), ""};
    PageComparisonResult result;
    std::string error;
    ASSERT_TRUE(comparePageRevisions(c.url, newRevision, &oldRevision, options, result, &error)) << error;
    EXPECT_EQ(result.changesFound, c.changesFound);
    EXPECT_EQ(result.removedFound, c.removedFound);
    // The charset of the produced page, whatever the source used: the latin1_refresh case expects
    // utf-8 here too, while sourceCharset reports WINDOWS-1252 for the same new file.
    EXPECT_EQ(result.charset, "utf-8");
    pagetest::expectWellFormed(result.page, c.scriptsRemoved);

    const std::string goldenPath = kFixtures + "expected/" + c.name + ".html";
    // Only the presence of the variable counts, so a value of 0 also rewrites the page. The return
    // skips the golden check and the taken-over comparison, so a rewriting run proves less than a
    // normal one. A mismatch in the counts above is reported but does not prevent the write.
    if (std::getenv("HW_UPDATE_GOLDEN")) {
        ASSERT_TRUE(hwtest::writeFile(goldenPath, result.page));
        return;
    }
    EXPECT_EQ(result.page, hwtest::readFile(goldenPath)) << "golden page " << goldenPath;

    // The revisions taken over instead of read: the same comparison, and both are left empty.
    PageRevision newTaken = newRevision;
    // Copies are moved from, because the call is expected to empty its arguments.
    PageRevision oldTaken = oldRevision;
    PageComparisonResult taken;
    ASSERT_TRUE(comparePageRevisions(c.url, std::move(newTaken), std::move(oldTaken), options, taken, &error)) << error;
    EXPECT_EQ(taken.page, result.page);
    EXPECT_EQ(taken.newContent, result.newContent);
    EXPECT_EQ(taken.compared, result.compared);
    EXPECT_EQ(taken.changesFound, result.changesFound);
    EXPECT_EQ(taken.removedFound, result.removedFound);
    EXPECT_EQ(taken.changedWords, result.changedWords);
    EXPECT_EQ(taken.changeCount, result.changeCount);
    EXPECT_EQ(taken.title, result.title);
    EXPECT_EQ(taken.sourceCharset, result.sourceCharset);
    // Reading the moved-from revisions is deliberate. The language promises only a valid,
    // unspecified state for a moved-from string; this interface is held to an empty one.
    EXPECT_TRUE(newTaken.content.empty());
    EXPECT_TRUE(oldTaken.content.empty());
}

} // namespace

TEST(PageComparisonTest, GoldenPages)
{
    const char* article = "http://harbour.example.com/news/today.html";
    // The article cases show how options shift the counts. The plain comparison finds 3 changes
    // and 2 removals; with removed text shown the same pair gives 5 and 0, the sum moving into the
    // changes. The mustMatch pattern leaves 1 of the 3 changes and the mustNotMatch pattern leaves
    // 2, while both keep the 2 removals.
    const GoldenCase cases[] = {
        {"plain_change", article, "article_new.html", "article_old.html", nullptr, 3, 2, false},
        {"show_removed", article, "article_new.html", "article_old.html",
         [](PageAnalysisOptions& o) { o.showRemovedText = true; }, 5, 0, false},
        {"must_match", article, "article_new.html", "article_old.html",
         [](PageAnalysisOptions& o) { o.mustMatch = {"euros?"}; }, 1, 2, false},
        {"must_not_match", article, "article_new.html", "article_old.html",
         [](PageAnalysisOptions& o) { o.mustNotMatch = {"[Ss]unday"}; }, 2, 2, false},
        {"scripts_by_keyword", article, "article_new.html", "article_old.html", nullptr, 3, 2, false},
        {"scripts_all", article, "article_new.html", "article_old.html",
         [](PageAnalysisOptions& o) { o.removeJavascriptAll = true; }, 3, 2, true},
        {"first_check", article, "article_new.html", "", nullptr, 0, 0, false},
        {"latin1_refresh", "http://cafe.example.com/menu/today.html", "latin1_new.html", "latin1_old.html", nullptr, 1,
         0, false},
        {"rss_entry", "http://council.example.com/feed.xml", "rss_new.xml", "rss_old.xml",
         [](PageAnalysisOptions& o) { o.removeJavascriptAll = true; }, 1, 0, true},
        {"atom_entry", "http://example.org/feed.xml", "atom_new.xml", "atom_old.xml", nullptr, 1, 0, false},
        {"xml_listing", "http://shop.example.com/stock.xml", "listing_new.xml", "listing_old.xml", nullptr, 1, 1,
         false},
        {"plain_text", "http://example.com/notes.txt", "notes_new.txt", "notes_old.txt", nullptr, 1, 0, true},
        {"utf8_text", "http://example.ru/train.txt", "cyrillic_new.txt", "cyrillic_old.txt", nullptr, 1, 0, false},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectGolden(c);
    }
}

TEST(PageComparisonTest, ResultsBesideThePage)
{
    PageAnalysisOptions options;
    options.followLinks = 4;
    options.followLinksMaxDepth = 1;
    PageRevision newRevision{fixture("latin1_new.html"), ""};
    PageComparisonResult result;
    std::string error;
    ASSERT_TRUE(comparePageRevisions("http://cafe.example.com/menu/today.html", newRevision, nullptr, options, result,
                                     &error));
    EXPECT_FALSE(result.compared);
    // No charset is declared in the revision, so this one was found from the page itself. The
    // title and content below are already UTF-8, with é as the two bytes C3 A9.
    EXPECT_EQ(result.sourceCharset, "WINDOWS-1252");
    EXPECT_EQ(result.title, "Caf\xC3\xA9 menu");
    EXPECT_NE(result.newContent.find("cr\xC3\xAApe au sucre for 3 \xE2\x82\xAC."), std::string::npos);
    EXPECT_EQ(result.pageType, ptHTML);

    PageRevision article{fixture("article_new.html"), ""};
    ASSERT_TRUE(comparePageRevisions("http://harbour.example.com/news/today.html", article, nullptr, options, result,
                                     &error));
    // The whole list is compared, order included. Since result is reused from the call above,
    // links kept from the first page would also fail here.
    const std::vector<std::string> links{
        "http://harbour.example.com/news/timetable.html",
        "http://harbour.example.com/contact.html",
        "http://other.example.org/partners.php?id=4",
    };
    EXPECT_EQ(result.links, links);
}

TEST(PageComparisonTest, FailuresAreReported)
{
    PageAnalysisOptions options;
    PageComparisonResult result;
    std::string error;
    EXPECT_FALSE(comparePageRevisions("http://e.com/", PageRevision{"", ""}, nullptr, options, result, &error));
    EXPECT_EQ(error, "The page is empty");

    // Built with explicit lengths and counts, since a string made from a plain literal would end
    // at its first zero byte.
    const std::string binary = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(40, '\0') + "IHDR";
    EXPECT_FALSE(comparePageRevisions("http://e.com/x.png", PageRevision{binary, ""}, nullptr, options, result, &error));
    EXPECT_EQ(error, "The page is a binary file");

    // The same failures with the revisions taken over.
    EXPECT_FALSE(comparePageRevisions("http://e.com/", PageRevision{"", ""}, PageRevision{"<p>old</p>", ""}, options,
                                      result, &error));
    // The previous call left the binary-file message in error, so this passes only if the call
    // replaced it.
    EXPECT_EQ(error, "The page is empty");
    EXPECT_FALSE(comparePageRevisions("http://e.com/x.png", PageRevision{binary, ""}, PageRevision{binary, ""},
                                      options, result, &error));
    EXPECT_EQ(error, "The page is a binary file");

    // An unclosed group is no valid regular expression. The comparison must fail as a whole
    // instead of ignoring the pattern.
    options.mustMatch = {"(unclosed"};
    const PageRevision oldRevision{"<html><body><p>a b c</p></body></html>", ""};
    EXPECT_FALSE(comparePageRevisions("http://e.com/", PageRevision{"<html><body><p>a b d</p></body></html>", ""},
                                      &oldRevision, options, result, &error));
    EXPECT_FALSE(error.empty());
}

// A text whose replacement characters stand for zero bytes (a device's status page padded with
// them) is read and compared as text, both revisions alike, taken over or not; the same text whose
// replacement characters stand for bytes no charset decodes is a binary file.
TEST(PageComparisonTest, ZeroBytesOfATextLeaveItText)
{
    // Builds the page as it looks after conversion: each of the 16 padding characters is a U+FFFD
    // of three bytes, no longer a zero byte.
    auto status = [](const char* temperature) {
        std::string page = std::string("Unit 4 status\r\nTemperature: ") + temperature + "\r\n";
        for (int i = 0; i < 16; ++i)
            page += "\xEF\xBF\xBD";
        return page + "\r\n";
    };
    PageAnalysisOptions options;
    PageComparisonResult result;
    std::string error;
    // The third value says how many replacement characters stand for zero bytes, and has to agree
    // with the 16 that status writes.
    const PageRevision first{status("21 C"), "utf-8", 16};
    ASSERT_TRUE(comparePageRevisions("http://e.com/status", first, nullptr, options, result, &error)) << error;
    EXPECT_EQ(result.newContent, first.content);

    // The stored revision comes back as "utf-8" without a count: it was taken as text already.
    const PageRevision stored{result.newContent, "utf-8"};
    const PageRevision second{status("23 C"), "utf-8", 16};
    ASSERT_TRUE(comparePageRevisions("http://e.com/status", second, &stored, options, result, &error)) << error;
    EXPECT_TRUE(result.compared);
    EXPECT_EQ(result.changesFound, 1);
    // Only the temperature line differs, so the mark must enclose exactly that line; the next
    // check makes sure the unchanged first line is not marked.
    EXPECT_NE(result.page.find("<HRWICK>Temperature: 23 C</HRWICK>"), std::string::npos) << result.page;
    EXPECT_EQ(result.page.find("<HRWICK>Unit 4"), std::string::npos) << result.page;

    PageRevision secondTaken = second;
    // The stored revision is const, so a temporary copy of it is handed over.
    ASSERT_TRUE(comparePageRevisions("http://e.com/status", std::move(secondTaken), PageRevision{stored}, options,
                                     result, &error))
        << error;
    EXPECT_EQ(result.changesFound, 1);

    // The same text as second, with the count left out: nothing now accounts for the 16
    // replacement characters. The stored revision above also lacks a count but is accepted,
    // because it is the old side.
    const PageRevision undecodable{status("23 C"), "utf-8"};
    EXPECT_FALSE(comparePageRevisions("http://e.com/status", undecodable, nullptr, options, result, &error));
    EXPECT_EQ(error, "The page is a binary file");
}

// Feeds report new and changed entries only: an entry that left the feed is no change, is not
// shown struck out, and cannot count as removed text, with or without removed text shown.
TEST(PageComparisonTest, FeedEntriesThatLeftAreNotReported)
{
    // Each entry's text depends on its title alone, so entries present in both feeds are identical
    // and the missing one is the only difference.
    auto rss = [](const std::vector<std::string>& items) {
        std::string feed = "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss><channel><title>Council</title>";
        for (const std::string& item : items)
            feed += "<item><title>" + item + "</title><description>About " + item +
                    " in the harbour</description></item>";
        return feed + "</channel></rss>";
    };
    const PageRevision oldRevision{rss({"Ferry times", "Market day", "Road works"}), ""};
    const PageRevision newRevision{rss({"Ferry times", "Road works"}), ""};
    for (bool showRemoved : {false, true}) {
        SCOPED_TRACE(showRemoved ? "show removed" : "plain");
        PageAnalysisOptions options;
        options.showRemovedText = showRemoved;
        PageComparisonResult result;
        std::string error;
        ASSERT_TRUE(comparePageRevisions("http://council.test/feed.xml", newRevision, &oldRevision, options, result,
                                         &error))
            << error;
        EXPECT_EQ(result.pageType, ptRSS);
        // Stays false even when the options ask for removed text, so a feed overrides that option.
        EXPECT_FALSE(result.canShowRemovedText);
        EXPECT_EQ(result.changesFound, 0);
        EXPECT_EQ(result.page.find("Market day"), std::string::npos) << result.page;
        // Without the opening bracket the search finds both the opening and the closing mark.
        EXPECT_EQ(result.page.find("HRWICK>"), std::string::npos) << result.page;
        EXPECT_EQ(result.page.find("hrwick_r"), std::string::npos) << result.page;
    }
}
