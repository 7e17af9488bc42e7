// The texts of an old revision are taken out of its nodes; they must be the texts the text page
// holds, in the same order, for text-only and full parses alike. A parse of a text its caller
// keeps reads its texts in place and gives the same nodes and pages as one that copies them.

#include "app/page/PageParser.h"

#include <gtest/gtest.h>

#include <string>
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

TEST(PageTakeTextsTest, GivesTheTextPageInOrder)
{
    for (const TakeTextsCase& c : kCases) {
        for (bool textOnly : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (textOnly ? ", text only" : ", full"));
            PageParser reference;
            reference.setTextOnly(textOnly);
            ASSERT_TRUE(reference.parseText(c.page, "http://example.com/", "utf-8"));
            const std::vector<std::string> expected = pagetest::textPage(reference);
            ASSERT_FALSE(expected.empty());

            PageParser parser;
            parser.setTextOnly(textOnly);
            ASSERT_TRUE(parser.parseText(c.page, "http://example.com/", "utf-8"));
            std::vector<std::string> taken{"kept"};
            parser.takeTexts(taken);
            ASSERT_EQ(taken.size(), expected.size() + 1);
            EXPECT_EQ(taken.front(), "kept");
            EXPECT_EQ(std::vector<std::string>(taken.begin() + 1, taken.end()), expected);
        }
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
            std::vector<std::string> taken;
            alone.takeTexts(taken);
            EXPECT_EQ(taken, pagetest::textPage(whole));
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
        }
    }
}

} // namespace
