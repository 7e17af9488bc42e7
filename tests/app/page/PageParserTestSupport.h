#pragma once
// Helpers for the page parser's tests: parsing a text, writing the page, and the checks that
// every highlighted page must pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/page/PageParser.h"
#include "app/util/TextUtils.h"

namespace pagetest {

inline std::string joined(const std::vector<std::string>& list, const char* separator = "")
{
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i)
            out += separator;
        out += list[i];
    }
    return out;
}

inline std::string rawPage(PageParser& parser)
{
    std::vector<std::string> list;
    EXPECT_TRUE(parser.getRawPage(list));
    return joined(list);
}

inline std::vector<std::string> textPage(PageParser& parser)
{
    std::vector<std::string> list;
    EXPECT_TRUE(parser.getTextPage(list));
    return list;
}

inline size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size()))
        ++count;
    return count;
}

// The page as a browser builds elements from it: comments, bogus comments ("<!x>", "<?x>")
// and the raw text of style elements (up to their end tag, or the end of the page) hold none.
inline std::string withoutInertText(const std::string& page)
{
    const std::string lowered = toLowerAscii(page);
    std::string out;
    size_t pos = 0;
    while (pos < page.size()) {
        const size_t lt = lowered.find('<', pos);
        if (lt == std::string::npos) {
            out.append(page, pos, std::string::npos);
            break;
        }
        out.append(page, pos, lt - pos);
        auto skipTo = [&](const char* end, size_t from) {
            const size_t at = lowered.find(end, from);
            return at == std::string::npos ? page.size() : at + std::string_view(end).size();
        };
        if (lowered.compare(lt, 4, "<!--") == 0) {
            pos = std::min(skipTo("-->", lt + 2), skipTo("--!>", lt + 2));
        } else if (lowered.compare(lt, 2, "<!") == 0 || lowered.compare(lt, 2, "<?") == 0) {
            pos = skipTo(">", lt);
        } else if (lowered.compare(lt, 6, "<style") == 0) {
            const size_t open = skipTo(">", lt);
            out.append(page, lt, open - lt);
            // A browser ends the raw text at "</style" followed by white space, "/" or ">".
            size_t end = lowered.find("</style", open);
            while (end != std::string::npos && end + 7 < lowered.size()
                   && std::string_view(" \t\n\r\f/>").find(lowered[end + 7]) == std::string_view::npos)
                end = lowered.find("</style", end + 7);
            pos = end == std::string::npos ? page.size() : end;
        } else {
            out += '<';
            pos = lt + 1;
        }
    }
    return out;
}

// A browser can show the page: every HRWICK marker opened is closed, in order, never nested;
// the change divs pair with their closings; with script removal on, no script element is left.
inline void expectWellFormed(const std::string& writtenPage, bool scriptsRemoved)
{
    const std::string page = withoutInertText(writtenPage);
    int depth = 0;
    size_t pos = 0;
    for (;;) {
        const size_t open = page.find("<HRWICK>", pos);
        const size_t close = page.find("</HRWICK>", pos);
        if (open == std::string::npos && close == std::string::npos)
            break;
        if (open != std::string::npos && (close == std::string::npos || open < close)) {
            ++depth;
            EXPECT_EQ(depth, 1) << "nested marker at " << open;
            pos = open + 8;
        } else {
            --depth;
            EXPECT_EQ(depth, 0) << "closing without opening at " << close;
            pos = close + 9;
        }
    }
    EXPECT_EQ(depth, 0) << "unclosed marker";
    const size_t openings = countOf(page, "<div class=\"hrwick_c\"><HRWICK>") + countOf(page, "<div class=\"hrwick_r\"><HRWICK>");
    EXPECT_EQ(openings, countOf(page, "</HRWICK></div>"));
    if (scriptsRemoved) {
        // A script element: "<script" followed by what ends a tag name.
        const std::string lowered = toLowerAscii(page);
        for (size_t pos = lowered.find("<script"); pos != std::string::npos; pos = lowered.find("<script", pos + 1)) {
            const char next = pos + 7 < lowered.size() ? lowered[pos + 7] : '>';
            EXPECT_EQ(std::string_view(" \t\n\r\f/>").find(next), std::string_view::npos)
                << "a script survived at " << pos;
        }
    }
}

} // namespace pagetest
