// Random markup soup, compared in both modes: every written page stays well-formed and keeps no
// script when removal is on, whatever the input holds.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "PageParserTestSupport.h"
#include "app/page/PageComparison.h"

namespace {

// Draws pieces with a plain remainder and no standard distribution, whose results may differ
// between libraries; the generator's own sequence is fixed by the standard, so a seed gives the
// same pages everywhere.
std::string soup(std::mt19937& rng, int pieces)
{
    static const char* const kPieces[] = {
        "<html>", "<head>", "</head>", "<body>", "<p>", "</p>", "<b>", "</b>", "<a href=\"x.html\">", "</a>",
        "<script>", "</script>", "<SCRIPT src=\"t.js\">", "<script/>", "</script >", "<style>", "</style>",
        "<!-- c -->", "<![CDATA[ d ]]>", "&lt;script&gt;", "&lt;/HRWICK&gt;", "<div class=\"hrwick_c\"><HRWICK>",
        "</HRWICK></div>&nbsp;", "<HRWICK>", "word", "other words", " ", "\n", "&amp;", "&#60;", "<", ">", "\"",
        "'", "=", "<img src=x onerror=alert(1)>", "<input checked defer>", "<?xml version=\"1.0\"?>", "<rss>",
        "<item>", "<title>", "</title>", "<description>", "</description>", "</item>", "\xC3\xA9", "\xFF",
        "<feed>", "<entry>", "</entry>", "<content>", "</content>", "<summary>", "<rdf:RDF>", "<dc:date>",
        "<link href=\"javascript:x()\"/>", "<link>", "</link>", "<enclosure url=\"a\" length=\"1\"/>",
        "<slash:comments>", "<comments>", "&lt;script&gt;x&lt;/script&gt;", "<pre>", "</pre>", "<x/>",
    };
    std::string out;
    for (int i = 0; i < pieces; ++i)
        out += kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])];
    return out;
}

} // namespace

TEST(PageRobustnessTest, RandomMarkupGivesWellFormedPages)
{
    // The fixed seed makes every run go through the same rounds, so a failing one can be repeated.
    std::mt19937 rng(20261212);
    for (int round = 0; round < 3000; ++round) {
        const std::string oldPage = soup(rng, 40);
        std::string newPage = oldPage;
        // Drawn in a statement of its own: as arguments of one call, this draw and that of the
        // position would have no fixed order.
        const std::string insert = soup(rng, 5);
        // The added 1 lets the insertion fall at the very end too. It may also land inside a tag
        // or between the two bytes of a character.
        newPage.insert(rng() % (newPage.size() + 1), insert);
        PageAnalysisOptions options;
        options.showRemovedText = (round % 2) == 0;
        options.removeJavascriptAll = true;
        PageRevision newRevision{newPage, ""};
        PageRevision oldRevision{oldPage, ""};
        PageComparisonResult result;
        std::string error;
        if (!comparePageRevisions("http://example.com/a/b.html", newRevision, &oldRevision, options, result, &error))
            continue; // a binary soup
        SCOPED_TRACE(newPage);
        pagetest::expectWellFormed(result.page, true);
        // The checks are non-fatal, so without this return the loop would go on and bury the first
        // failing page under later ones.
        if (HasFailure())
            return;
    }
}
