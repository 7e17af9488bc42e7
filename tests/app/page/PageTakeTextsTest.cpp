// The texts of a revision are taken out of its nodes as lines; they must be the texts the text
// page holds, in the same order, for text-only and full parses alike, and stay valid after the
// parser is gone. A parse of a text its caller keeps reads its texts in place and gives the same
// nodes and pages as one that copies them.

#include "app/page/PageParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "PageParserTestSupport.h"

namespace {

struct TakeTextsCase {
    const char* name;
    const char* page;
};

const TakeTextsCase kCases[] = {
    {"plain paragraphs", "<html><body><p>one</p><p>two words</p></body></html>"},
    {"leading blanks and a long text",
     "   <html><body><p>a text well beyond the short-string size of the library, with more words</p></body></html>"},
    {"entities and white space", "<html><body>&#65;&amp;b <b> </b>\n<i>x &lt; y</i></body></html>"},
    {"script and style kept apart", "<html><head><style>p{}</style><script>var a;</script></head><body>t</body></html>"},
    {"plain text page", "first line\nsecond line\r\nthird"},
    {"feed", "<?xml version=\"1.0\"?><rss><channel><title>T</title><item><title>I</title></item></channel></rss>"},
    {"escaped ampersands and quotes", "<html><body><p>&amp;amp; &apos;q&apos; a &gt; b &amp; c</p></body></html>"},
    {"markup characters in text", "<html><body><p>a < b > c & d</p><p>plain</p></body></html>"},
    {"cdata", "<?xml version=\"1.0\"?><rss><channel><item><description><![CDATA[<b>x</b> y]]></description>"
              "</item></channel></rss>"},
};

std::vector<std::string> strings(const PageTextLines& taken)
{
    return std::vector<std::string>(taken.lines.begin(), taken.lines.end());
}

TEST(PageTakeTextsTest, GivesTheTextPageInOrder)
{
    for (const TakeTextsCase& c : kCases) {
        for (bool textOnly : {true, false}) {
            for (bool views : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (textOnly ? ", text only" : ", full")
                             + (views ? ", views of the page" : ", packed"));
                PageParser reference;
                reference.setTextOnly(textOnly);
                ASSERT_TRUE(reference.parseText(c.page, "http://example.com/", "utf-8"));
                const std::vector<std::string> expected = pagetest::textPage(reference);
                ASSERT_FALSE(expected.empty());

                const auto page = std::make_unique<std::string>(c.page);
                PageTextLines taken{{"stale"}, nullptr};
                {
                    PageParser parser;
                    parser.setTextOnly(textOnly);
                    ASSERT_TRUE(parser.parseKeptText(*page, "http://example.com/", "utf-8"));
                    parser.takeTextLines(taken, views);
                    // The nodes no longer hold them.
                    for (const TQNCommon* node : parser.nodes()) {
                        if (node->kind == TQNKind::Text) {
                            EXPECT_TRUE(static_cast<const TQNText&>(*node).text.empty());
                        }
                    }
                }
                // The lines outlive the parser, and packed ones the page too (the sanitizers
                // see a line read after its storage is gone).
                if (!views)
                    page->assign(page->size(), '#');
                const PageTextLines moved = std::move(taken);
                EXPECT_EQ(strings(moved), expected);
            }
        }
    }
}

// Texts read as the page holds them are views of it only when asked for and when the page was
// not prepared first; the others are copied into the lines' own block.
TEST(PageTakeTextsTest, ViewsOfThePageOnlyWhereItHoldsTheText)
{
    struct ViewCase {
        const char* page;
        bool prepared; // the parser reads a changed copy of the page
    };
    const ViewCase cases[] = {
        {"<html><body><p>one</p><p>two &amp; three</p></body></html>", false},
        {"<html><body><p>one</p><p>two &amp;amp; three</p></body></html>", true},
        {"<html><body><p>one</p><p>it&apos;s</p></body></html>", true},
        {"plain text, no markup", true},
    };
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.page);
        const std::string page = c.page;
        PageParser parser;
        ASSERT_TRUE(parser.parseKeptText(page, "http://example.com/", "utf-8"));
        const std::vector<std::string> expected = pagetest::textPage(parser);
        PageTextLines taken;
        parser.takeTextLines(taken, true);
        EXPECT_EQ(strings(taken), expected);
        size_t inPage = 0;
        for (std::string_view line : taken.lines) {
            if (!line.empty() && line.data() >= page.data() && line.data() < page.data() + page.size())
                ++inPage;
        }
        EXPECT_EQ(inPage, c.prepared ? 0u : expected.size());
    }
}

// A comparison reads the new page's texts from a parse of its texts alone and writes the result
// back into a whole parse: the two must give the same texts, whatever the site's settings.
TEST(PageTakeTextsTest, TextsAloneAreTheTextsOfTheWholePage)
{
    for (const TakeTextsCase& c : kCases) {
        for (int settings = 0; settings < 8; ++settings) {
            SCOPED_TRACE(std::string(c.name) + " settings " + std::to_string(settings));
            auto configure = [settings](PageParser& parser) {
                parser.setShowRemovedText(settings & 1);
                parser.setRemoveJavascriptAll(settings & 2);
                parser.setRemoveJavascriptByKeyword(true);
                parser.setJavascriptKeywords("var\np{}");
                if (settings & 4) {
                    parser.setFollowLinksMaxDepth(1);
                    parser.setFollowLinks(4);
                }
            };
            PageParser whole;
            configure(whole);
            ASSERT_TRUE(whole.parseText(c.page, "http://example.com/a/", "utf-8"));
            PageParser alone;
            configure(alone);
            alone.setTextOnly(true);
            const std::string page = c.page;
            ASSERT_TRUE(alone.parseKeptText(page, "http://example.com/a/", "utf-8"));
            PageTextLines taken;
            alone.takeTextLines(taken, true);
            EXPECT_EQ(strings(taken), pagetest::textPage(whole));
            EXPECT_EQ(alone.getShowRemovedText(), whole.getShowRemovedText());
        }
    }
}

TEST(PageTakeTextsTest, KeptTextGivesTheSameNodesAndPages)
{
    std::vector<std::string> pages;
    for (const TakeTextsCase& c : kCases)
        pages.emplace_back(c.page);
    // A text run longer than the tokenizer's text buffer, with and without references in it.
    pages.push_back("<html><body><p>" + std::string(300000, 'w') + "</p><p>" + std::string(200000, 'v')
                    + "&lt;</p></body></html>");
    for (const std::string& page : pages) {
        for (bool showRemoved : {false, true}) {
            SCOPED_TRACE(page.substr(0, 60) + (showRemoved ? ", show removed" : ""));
            PageParser copied;
            PageParser kept;
            copied.setShowRemovedText(showRemoved);
            kept.setShowRemovedText(showRemoved);
            ASSERT_TRUE(copied.parseText(page, "http://example.com/", "utf-8"));
            ASSERT_TRUE(kept.parseKeptText(page, "http://example.com/", "utf-8"));
            const std::vector<std::string> texts = pagetest::textPage(copied);
            EXPECT_EQ(pagetest::textPage(kept), texts);
            // Texts that read as the page wrote them are views of it.
            size_t inPlace = 0;
            for (const TQNCommon* node : kept.nodes()) {
                if (node->kind != TQNKind::Text)
                    continue;
                const auto& text = static_cast<const TQNText&>(*node);
                if (text.text.data() >= page.data() && text.text.data() < page.data() + page.size())
                    ++inPlace;
            }
            if (page.find("<p>plain") != std::string::npos || page.find("one") != std::string::npos
                || page.size() > 100000) {
                EXPECT_GT(inPlace, 0u);
            }

            // Every second line changed by the differ, written back, then the page written.
            std::vector<std::string> lines = texts;
            for (size_t i = 0; i < lines.size(); i += 2)
                lines[i] = "CHANGED " + lines[i];
            std::vector<std::string> copiedLines = lines;
            ASSERT_TRUE(copied.updateText(copiedLines));
            ASSERT_TRUE(kept.updateText(lines));
            EXPECT_EQ(pagetest::textPage(kept), pagetest::textPage(copied));
            EXPECT_EQ(pagetest::rawPage(kept), pagetest::rawPage(copied));

            // The same lines handed over as edits of the changed ones alone give the same page.
            PageParser edited;
            edited.setShowRemovedText(showRemoved);
            ASSERT_TRUE(edited.parseKeptText(page, "http://example.com/", "utf-8"));
            PageParser::TextEdits edits;
            for (size_t i = 0; i < lines.size(); i += 2)
                edits.emplace_back(static_cast<int>(i), lines[i]);
            ASSERT_TRUE(edited.updateText(std::move(edits)));
            EXPECT_EQ(pagetest::textPage(edited), pagetest::textPage(copied));
            EXPECT_EQ(pagetest::rawPage(edited), pagetest::rawPage(copied));
        }
    }
}

} // namespace
