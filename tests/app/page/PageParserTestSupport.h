#pragma once
// Helpers for the page parser's tests: parsing a text, writing the page, and the checks that
// every highlighted page must pass.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/page/PageParser.h"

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

inline std::string lower(std::string text)
{
    for (char& c : text)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

inline size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size()))
        ++count;
    return count;
}

// A browser can show the page: every HRWICK marker opened is closed, in order, never nested;
// the change divs pair with their closings; with script removal on, no script element is left.
inline void expectWellFormed(const std::string& page, bool scriptsRemoved)
{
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
        EXPECT_EQ(lower(page).find("<script"), std::string::npos) << "a script survived";
    }
}

} // namespace pagetest
