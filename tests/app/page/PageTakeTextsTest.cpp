// The texts of an old revision are moved out of its nodes rather than copied; they must be the
// texts the text page holds, in the same order, for text-only and full parses alike.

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

} // namespace
