/*
 * Holds two differs to one set of expectations: the PageDiffer class and refdiff::QNDiff. Each
 * PageDifferTest case goes through diff(), which calls the runner passed in as the test parameter,
 * so every such case runs once per differ. A runner copies the new list into Result.list, because
 * the differ rewrites that list in place, and returns it with the counters and the error text.
 * Plain mode marks a line with a prefix and show-removed mode writes marks inside it, so many
 * cases check both. The last two tests call refdiff's helper functions directly.
 */
#include "app/page/PageDiffer.h"

#include <gtest/gtest.h>

#include "ReferenceDiffer.h"

namespace {

// Filled by position in the tests, as in {nullptr, nullptr, 1, true}, so a new field belongs at
// the end and the order must stay. The two lists are only pointed to: the caller's vectors have to
// live until the diff returns, and null means no list.
struct Settings {
    const std::vector<std::string>* mustMatch = nullptr;
    const std::vector<std::string>* mustNotMatch = nullptr;
    int minWords = 1;
    bool showRemoved = false;
};

struct Result {
    bool ok = false;
    std::vector<std::string> list;
    // Starting at -1 tells a counter the differ never wrote from a real zero. The tests that
    // expect 0 after a failed diff therefore also prove that the counters were set.
    int changes = -1, removed = -1, words = -1;
    std::string error;
};

using DiffFunction = Result (*)(const std::vector<std::string>&, const std::vector<std::string>&, const Settings&);

// A new PageDiffer is made for each call, so nothing can carry over from one diff to the next.
// r.list goes in as the new page and comes back with the marks; the caller's newList stays as it
// was and can serve as the expected value.
Result runProduction(const std::vector<std::string>& newList, const std::vector<std::string>& oldList,
                     const Settings& s)
{
    Result r;
    r.list = newList;
    PageDiffer differ;
    r.ok = differ.QNDiff("http://example.test/", r.list, oldList, r.changes, r.removed, s.mustMatch, s.mustNotMatch,
                         s.minWords, r.words, s.showRemoved, &r.error);
    return r;
}

// Passes the same arguments in the same order as runProduction, so a difference between two
// results comes from the differ and not from the call.
Result runReference(const std::vector<std::string>& newList, const std::vector<std::string>& oldList,
                    const Settings& s)
{
    Result r;
    r.list = newList;
    r.ok = refdiff::QNDiff("http://example.test/", r.list, oldList, r.changes, r.removed, s.mustMatch,
                           s.mustNotMatch, s.minWords, r.words, s.showRemoved, &r.error);
    return r;
}

// E closes both kinds of run: a replaced word reads A, new word, E, R, old word, E. Expected texts
// are built from these three, so they follow the constants if the marks change.
const std::string A(kDiffAddedStart), R(kDiffRemovedStart), E(kDiffMarkEnd);

// The parameter is a plain function pointer and the fixture holds no data, so a case depends only
// on the lists and settings it passes in.
class PageDifferTest : public ::testing::TestWithParam<DiffFunction> {
protected:
    // Without the third argument a case runs in plain mode, with no match lists and a minimum of
    // one word.
    Result diff(const std::vector<std::string>& newList, const std::vector<std::string>& oldList,
                const Settings& s = {})
    {
        return GetParam()(newList, oldList, s);
    }
};

// The tests copy this page and edit it by index, and their expected word counts rest on it: the
// lines have 3, 3, 4, 2 and 3 words. All five lines differ, so an unchanged line has just one
// possible partner.
const std::vector<std::string> kPage{"Weather for today", "Sunny and warm", "Wind from the west",
                                     "Tomorrow rain", "Updated at noon"};

TEST_P(PageDifferTest, IdenticalListsChangeNothing)
{
    for (bool show : {false, true}) {
        // Both modes must leave the list as it came, with every counter at zero rather than at its
        // starting -1.
        const Result r = diff(kPage, kPage, {nullptr, nullptr, 1, show});
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.list, kPage);
        EXPECT_EQ(r.changes, 0);
        EXPECT_EQ(r.removed, 0);
        EXPECT_EQ(r.words, 0);
    }
}

TEST_P(PageDifferTest, InsertedLineIsMarkedAdded)
{
    auto newPage = kPage;
    newPage.insert(newPage.begin() + 2, "Storm warning issued");
    Result r = diff(newPage, kPage);
    ASSERT_TRUE(r.ok);
    auto expected = newPage;
    // Only the inserted entry gets the prefix. The lines after it have moved down by one and must
    // still be paired with their old forms.
    expected[2] = "ADDED:Storm warning issued";
    EXPECT_EQ(r.list, expected);
    EXPECT_EQ(r.changes, 1);
    EXPECT_EQ(r.removed, 0);
    // An added line counts with all its words, here Storm, warning and issued.
    EXPECT_EQ(r.words, 3);

    // The same edit in show-removed mode: the marks enclose the whole line and the text prefix is
    // gone.
    r = diff(newPage, kPage, {nullptr, nullptr, 1, true});
    expected[2] = A + "Storm warning issued" + E;
    EXPECT_EQ(r.list, expected);
}

// Plain mode has no place for the text of a deleted line, so the list equals the new page. The
// loss appears in removed alone and adds nothing to changes or words.
TEST_P(PageDifferTest, DeletedLineCountsAsRemovedInPlainMode)
{
    auto newPage = kPage;
    newPage.erase(newPage.begin() + 1);
    const Result r = diff(newPage, kPage);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.list, newPage);
    EXPECT_EQ(r.removed, 1);
    EXPECT_EQ(r.changes, 0);
    EXPECT_EQ(r.words, 0);
}

TEST_P(PageDifferTest, DeletedLineIsShownBeforeTheNextLineInShowRemovedMode)
{
    auto newPage = kPage;
    newPage.erase(newPage.begin() + 1);
    const Result r = diff(newPage, kPage, {nullptr, nullptr, 1, true});
    ASSERT_TRUE(r.ok);
    auto expected = newPage;
    // The removed text is appended to the end of the entry of the line that followed it, here
    // "Wind from the west". The list therefore keeps one entry per new line, and callers can go on
    // using their indexes.
    expected[1] += R + "Sunny and warm" + E;
    EXPECT_EQ(r.list, expected);
    // In this mode a deletion is a visible change: it moves from removed to changes, and its three
    // words now count as well.
    EXPECT_EQ(r.changes, 1);
    EXPECT_EQ(r.removed, 0);
    EXPECT_EQ(r.words, 3);
}

TEST_P(PageDifferTest, ChangedLineIsMarkedWordByWord)
{
    auto newPage = kPage;
    newPage[1] = "Cloudy and warm";
    Result r = diff(newPage, kPage);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.list[1], "CHANGED:Cloudy and warm");
    EXPECT_EQ(r.changes, 1);
    // All three words of the new line count, although only the first one differs.
    EXPECT_EQ(r.words, 3);

    r = diff(newPage, kPage, {nullptr, nullptr, 1, true});
    // Only the replaced word is marked, new form first and old form after it. The space before
    // "and" is common to both lines and stays outside the marks.
    EXPECT_EQ(r.list[1], A + "Cloudy" + E + R + "Sunny" + E + " and warm");
}

// The change has three words against a minimum of five. It is refused, so the line comes back
// without a prefix and changes stays 0, but words still reports 3.
TEST_P(PageDifferTest, WordMinimumRefusesShortChangesButCountsTheirWords)
{
    auto newPage = kPage;
    newPage[1] = "Cloudy and warm";
    const Result r = diff(newPage, kPage, {nullptr, nullptr, 5, false});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.list, newPage);
    EXPECT_EQ(r.changes, 0);
    EXPECT_EQ(r.words, 3);
}

TEST_P(PageDifferTest, MatchListsDecideWhichChangesCount)
{
    auto newPage = kPage;
    newPage[1] = "Cloudy and warm";
    newPage[3] = "Tomorrow snow";
    // The entries are regular expressions: in "sno+w" the plus repeats the o, so it finds "snow"
    // though the texts differ.
    const std::vector<std::string> snow{"sno+w"}, absent{"hail"}, warm{"warm"}, emptyFirst{"", "snow"};
    struct Case {
        const char* name;
        const std::vector<std::string>* mustMatch;
        const std::vector<std::string>* mustNotMatch;
        bool line1, line3;
    };
    const Case cases[] = {
        {"must match hits one line", &snow, nullptr, false, true},
        {"must match hits none", &absent, nullptr, false, false},
        {"must not match ignored beside must match", &snow, &snow, false, true},
        {"must not match alone", nullptr, &warm, false, true},
        {"empty first entry tests nothing", &emptyFirst, nullptr, false, false},
        {"empty must not match list", nullptr, &emptyFirst, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = diff(newPage, kPage, {c.mustMatch, c.mustNotMatch, 1, false});
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.list[1], c.line1 ? "CHANGED:Cloudy and warm" : "Cloudy and warm");
        EXPECT_EQ(r.list[3], c.line3 ? "CHANGED:Tomorrow snow" : "Tomorrow snow");
        EXPECT_EQ(r.changes, int(c.line1) + int(c.line3));
        EXPECT_EQ(r.words, 5);
    }
}

// Page texts reach the differ as HTML text ("&amp;", "&lt;" ...). The match expressions and the
// word counts read them as the user does, while the line written back keeps its escaping.
TEST_P(PageDifferTest, MatchListsAndWordCountsReadTheTextAsShown)
{
    struct Case {
        const char* name;
        std::string line; // the added line, as the page nodes hold it
        std::vector<std::string> mustMatch, mustNotMatch;
        int minWords;
        bool accepted;
        int words;
    };
    // The counts follow from the decoded text. "Fish & Chips today" has 3 words, since a lone
    // ampersand is none, and "a < b > c" has 3 for the same reason. A reference that stays as
    // written adds its letters as a word: one, nbsp and two make 3. The doubly escaped case is
    // decoded a single time, which leaves the letters lt as a word between "write" and "here".
    const Case cases[] = {
        {"ampersand, must match", "Fish &amp; Chips today", {"Fish & Chips"}, {}, 1, true, 3},
        {"the escape itself no longer matches", "Fish &amp; Chips today", {"&amp;"}, {}, 1, false, 3},
        {"less-than, must match", "price &lt; 5 euro", {"price < 5"}, {}, 1, true, 3},
        {"greater-than, must not match", "size &gt; 3 metres", {}, {"size > 3"}, 1, false, 3},
        {"greater-than, must not match misses", "size &gt; 4 metres", {}, {"size > 3"}, 1, true, 3},
        {"double quote, must match", "the &quot;fresh&quot; menu", {"\"fresh\""}, {}, 1, true, 3},
        {"single quote, numeric and named", "&#39;daily&#39; and &apos;weekly&apos;", {"'daily' and 'weekly'"}, {},
         1, true, 3},
        {"decimal reference", "caf&#233; open", {"caf\xC3\xA9 open"}, {}, 1, true, 2},
        {"hexadecimal reference", "rock &#x26; roll", {}, {"rock & roll"}, 1, false, 2},
        {"decoded once only", "write &amp;lt; here", {"write &lt; here"}, {}, 1, true, 3},
        {"other named references stay as written", "one&nbsp;two", {"one&nbsp;two"}, {}, 1, true, 3},
        {"page text shaped like a mark stays text", "&lt;HRWICK&gt;x&lt;/HRWICK&gt;", {"^<HRWICK>x</HRWICK>$"}, {},
         1, true, 3},
        {"word minimum counts words as read", "Fish &amp; Chips", {}, {}, 3, false, 2},
        {"word minimum, markup characters are no words", "a &lt; b &gt; c", {}, {}, 4, false, 3},
        {"word minimum met", "a &lt; b &gt; c", {}, {}, 3, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto newPage = kPage;
        newPage.insert(newPage.begin() + 2, c.line);
        // An empty vector in the table means that the case has no such list, and it is passed on
        // as null.
        const Result r = diff(newPage, kPage,
                              {c.mustMatch.empty() ? nullptr : &c.mustMatch,
                               c.mustNotMatch.empty() ? nullptr : &c.mustNotMatch, c.minWords, false});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.list[2], c.accepted ? "ADDED:" + c.line : c.line);
        EXPECT_EQ(r.changes, c.accepted ? 1 : 0);
        EXPECT_EQ(r.words, c.words);
    }
}

// In show-removed-text mode the removed and the changed lines go through the same reading, and
// the marks are written around the escaped text.
TEST_P(PageDifferTest, RemovedAndChangedLinesAreMatchedAsShown)
{
    const std::vector<std::string> oldPage{"Menu of the day", "Fish &amp; Chips with peas", "Served until noon"};
    const std::vector<std::string> newPage{"Menu of the day", "Fish &amp; Chips with beans", "Served until noon"};
    // Holds a bare ampersand while both pages hold the escaped one, so it can match only after
    // decoding.
    const std::vector<std::string> chips{"Fish & Chips"};
    Result r = diff(newPage, oldPage, {&chips, nullptr, 1, true});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.changes, 1);
    // The expression matches in the part of the line that did not change, yet the change is
    // accepted: a changed line is tested as a whole and not just by its changed words.
    EXPECT_EQ(r.list[1], "Fish &amp; Chips with " + A + "beans" + E + R + "peas" + E);

    const std::vector<std::string> shorter{"Menu of the day", "Served until noon"};
    // Here the removed line itself has to satisfy the expression. The line that carries its text,
    // "Served until noon", contains no match.
    r = diff(shorter, oldPage, {&chips, nullptr, 1, true});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.changes, 1);
    EXPECT_EQ(r.list[1], "Served until noon" + R + "Fish &amp; Chips with peas" + E);
}

// A one-word edit in a sentence: in show-removed-text mode only the word is marked, as long as the
// sentence is paired with its old form. Pairing needs 3 x common words >= L + L / 8 + 1, with L
// the larger of the new line's word count and that of the last old line the search examines in
// the gap; a long changed paragraph after the sentence in the same gap raises L so far that the
// sentence is shown as a whole line added and removed. In plain mode a changed line is always
// marked whole.
TEST_P(PageDifferTest, OneWordEditMarksTheWordWhileTheSentenceIsPaired)
{
    // Builds a paragraph of 40 numbered words, such as "old0 old1 ... old39". Two different stems
    // give paragraphs without a common word, so these cannot be paired with each other.
    auto words = [](const char* stem) {
        std::string line;
        for (int i = 0; i < 40; ++i)
            line += (i ? " " : "") + std::string(stem) + std::to_string(i);
        return line;
    };
    const std::string oldSentence = "The meeting starts at 1 pm in the main hall.";
    const std::string newSentence = "The meeting starts at 2 pm in the main hall.";
    const std::string marked = "The meeting starts at " + A + "2" + E + R + "1" + E + " pm in the main hall.";
    // Worked through with the rule above: the sentence has 10 words, 9 of them common, so the left
    // side is 27. Alone, or before the three-word date line, L is 10 and 10 + 1 + 1 = 12 is
    // enough. Before the 40-word paragraph L is 40, and 40 + 5 + 1 = 46 is out of reach.
    struct Case {
        const char* name;
        std::vector<std::string> oldPage, newPage;
        bool showRemoved;
        std::string expected;
    } cases[] = {
        {"alone in its gap", {"Top line", "Head stays", oldSentence, "Foot stays", "End line"},
         {"Top line", "Head stays", newSentence, "Foot stays", "End line"}, true, marked},
        {"beside a short changed line", {"Top line", "Head stays", oldSentence, "Date 4 May", "Foot stays", "End"},
         {"Top line", "Head stays", newSentence, "Date 5 May", "Foot stays", "End"}, true, marked},
        {"before a long replaced paragraph", {"Top line", "Head stays", oldSentence, words("old"), "Foot stays", "End"},
         {"Top line", "Head stays", newSentence, words("new"), "Foot stays", "End"}, true, A + newSentence + E},
        {"plain mode", {"Top line", "Head stays", oldSentence, "Foot stays", "End line"},
         {"Top line", "Head stays", newSentence, "Foot stays", "End line"}, false, "CHANGED:" + newSentence},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = diff(c.newPage, c.oldPage, {nullptr, nullptr, 1, c.showRemoved});
        ASSERT_TRUE(r.ok) << r.error;
        // Index 2 is the sentence in every case, because each page starts with two unchanged lines
        // that also close the gap from above.
        EXPECT_EQ(r.list[2], c.expected);
    }
}

// The two lines share one word of two. That only just meets the pairing rule given above the
// previous test: 3 x 1 >= 2 + 0 + 1. With a third word on the new line and still one in common,
// the right side would be 4 and the line would count as added.
TEST_P(PageDifferTest, ShortSimilarLineIsPairedByTheLastFilter)
{
    const std::vector<std::string> oldPage{"alpha one", "first block", "alpha beta", "last block", "omega two"};
    const std::vector<std::string> newPage{"alpha one", "first block", "alpha gamma", "last block", "omega two"};
    const Result r = diff(newPage, oldPage);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.list[2], "CHANGED:alpha gamma");
    EXPECT_EQ(r.removed, 0);
    EXPECT_EQ(r.changes, 1);
}

// The line of spaces and a tab has no counterpart on the old page, yet it is neither marked nor
// counted and comes back with its white space intact.
TEST_P(PageDifferTest, BlankLinesAreNoChange)
{
    const std::vector<std::string> oldPage{"head line", "tail line"};
    const std::vector<std::string> newPage{"head line", "  \t", "tail line"};
    const Result r = diff(newPage, oldPage, {nullptr, nullptr, 1, true});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.list, newPage);
    EXPECT_EQ(r.changes, 0);
    EXPECT_EQ(r.words, 0);
}

TEST_P(PageDifferTest, WordChangesWriteEachRunOnce)
{
    struct Case { const char* oldLine; const char* newLine; std::string expected; };
    // A word that is dropped without a replacement takes its following space into the marks, so
    // the remaining text closes up. A replaced word leaves the space outside. Two replaced
    // neighbours, as in "sleepy cat", get separate marks with the common space between them. The
    // last case puts changes on the first and the last word of a line.
    const Case cases[] = {
        {"keep this word here", "keep this here", "keep this " + R + "word " + E + "here"},
        {"the quick brown fox jumps over the lazy dog", "the quick red fox jumps over the sleepy cat",
         "the quick " + A + "red" + E + R + "brown" + E + " fox jumps over the " + A + "sleepy" + E + R + "lazy" +
             E + " " + A + "cat" + E + R + "dog" + E},
        {"a b c d e", "x b c d y", A + "x" + E + R + "a" + E + " b c d " + A + "y" + E + R + "e" + E},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newLine);
        // The unchanged lines on both sides leave one old and one new line between them, so the
        // pair under test has no competitor.
        const std::vector<std::string> oldPage{"top line of page", c.oldLine, "bottom line of page"};
        const std::vector<std::string> newPage{"top line of page", c.newLine, "bottom line of page"};
        const Result r = diff(newPage, oldPage, {nullptr, nullptr, 1, true});
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.list[1], c.expected);
    }
}

// Two blocks that swap places: one block stays paired, the other is moved (removed + added).
// Pairing both would cross, reporting all four old lines removed although none is gone.
TEST_P(PageDifferTest, SwappedBlocksDoNotCross)
{
    const std::vector<std::string> oldPage{"alpha one", "alpha two", "beta one", "beta two"};
    const std::vector<std::string> newPage{"beta one", "beta two", "alpha one", "alpha two"};
    const Result r = diff(newPage, oldPage);
    ASSERT_TRUE(r.ok);
    // The block that comes first on the new page is the one that stays paired.
    EXPECT_EQ(r.list, (std::vector<std::string>{"beta one", "beta two", "ADDED:alpha one", "ADDED:alpha two"}));
    EXPECT_EQ(r.removed, 2);
    EXPECT_EQ(r.changes, 2);
}

// Interleaved unique pairs of lines, shuffled: every old line is either paired with one new
// line or counted removed, never both and never twice.
TEST_P(PageDifferTest, EveryOldLineIsPairedOrRemovedOnce)
{
    std::vector<std::string> oldPage, newPage;
    for (int i = 0; i < 12; ++i) {
        oldPage.push_back("block " + std::to_string(i) + " first");
        oldPage.push_back("block " + std::to_string(i) + " second");
    }
    // A permutation of 0 to 11, so both pages hold the same 24 lines. The two lines of a block
    // stay together while the blocks change places.
    const int order[12] = {7, 2, 11, 0, 5, 9, 1, 10, 3, 8, 4, 6};
    for (int i : order) {
        newPage.push_back(oldPage[2 * i]);
        newPage.push_back(oldPage[2 * i + 1]);
    }
    const Result r = diff(newPage, oldPage);
    ASSERT_TRUE(r.ok);
    int added = 0;
    for (const auto& line : r.list)
        added += line.rfind("ADDED:", 0) == 0 ? 1 : 0;
    // A line without the prefix is taken as paired. Old lines must then add up as removed plus
    // paired: if 18 were added, 6 would be paired and 18 removed. Since both pages have 24 lines,
    // removed and added must also be equal.
    EXPECT_EQ(r.removed + (static_cast<int>(newPage.size()) - added), static_cast<int>(oldPage.size()));
    EXPECT_EQ(r.removed, added);
}

// Removed lines after the last new line are shown after it rather than dropped.
TEST_P(PageDifferTest, RemovedLinesAtTheEndAreShown)
{
    const std::vector<std::string> oldPage{"first line here", "second line here", "closing words now"};
    const std::vector<std::string> newPage{"first line here", "second line here"};
    const Result r = diff(newPage, oldPage, {nullptr, nullptr, 1, true});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.list[1], "second line here" + R + "closing words now" + E);
    EXPECT_EQ(r.changes, 1);
}

// A removed line shown before a changed line stays behind the changed line's new marks.
TEST_P(PageDifferTest, RemovedMarksSurviveANewLineThatIsItselfAChange)
{
    const std::vector<std::string> oldPage{"same start line", "old words gone", "cloudy and warm today",
                                           "same end line"};
    const std::vector<std::string> newPage{"same start line", "sunny and warm today", "same end line"};
    const Result r = diff(newPage, oldPage, {nullptr, nullptr, 1, true});
    ASSERT_TRUE(r.ok);
    // The new line shares three of its four words with "cloudy and warm today" and is paired with
    // it, which leaves "old words gone" without a partner. The word marks of the changed line come
    // first and the removed line follows at its end. Rewriting the changed line must not lose that
    // appended text.
    EXPECT_EQ(r.list[1], A + "sunny" + E + R + "cloudy" + E + " and warm today" + R + "old words gone" + E);
    EXPECT_EQ(r.list[2], "same end line");
    // One for the changed line and one for the removed line shown with it.
    EXPECT_EQ(r.changes, 2);
}

TEST_P(PageDifferTest, InvalidMatchExpressionFailsWithoutTouchingTheList)
{
    auto newPage = kPage;
    newPage[1] = "Cloudy and warm";
    // The broken expression stands behind one that matches the changed line. The diff has to fail
    // all the same, so an early match must not hide an invalid entry further on.
    const std::vector<std::string> bad{"warm", "(unclosed"}, good{"warm"};
    struct Case {
        const char* name;
        const std::vector<std::string>* mustMatch;
        const std::vector<std::string>* mustNotMatch;
    };
    const Case cases[] = {{"must match", &bad, nullptr}, {"must not match", nullptr, &bad}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = diff(newPage, kPage, {c.mustMatch, c.mustNotMatch, 1, true});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.list, newPage);
        EXPECT_EQ(r.changes, 0);
        EXPECT_EQ(r.words, 0);
        // The error text has to quote the faulty expression, so that a user with a long list can
        // find it.
        EXPECT_NE(r.error.find("(unclosed"), std::string::npos) << r.error;
    }
    // Not consulted beside a must-match list, so no failure.
    const Result r = diff(newPage, kPage, {&good, &bad, 1, false});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.list[1], "CHANGED:Cloudy and warm");
}

TEST_P(PageDifferTest, NewLineHoldingTheSeparatorIsRefused)
{
    std::vector<std::string> newPage = kPage;
    newPage[2] = std::string("Wind\x01\x01from", 10);
    const Result r = diff(newPage, kPage);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.list, newPage);
    EXPECT_EQ(r.changes, 0);
}

// An old line holding the separator is read as the two lines it splits into.
TEST_P(PageDifferTest, OldLineHoldingTheSeparatorIsSplit)
{
    // The length is given by hand and must follow any change of the text: 9 characters, 2
    // separator bytes and 10 characters make 21. After the split the old page has four lines,
    // equal to the four of the new page.
    const std::vector<std::string> oldPage{"head line", std::string("left part\x01\x01right part", 21), "tail line"};
    const std::vector<std::string> newPage{"head line", "left part", "right part", "tail line"};
    const Result r = diff(newPage, oldPage);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.list, newPage);
    EXPECT_EQ(r.changes + r.removed, 0);
}

TEST_P(PageDifferTest, EmptyListsOnEitherSide)
{
    // With no new line left, the five old lines can only be counted. The opposite call below marks
    // all five new lines as added.
    Result r = diff({}, kPage);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.removed, 5);
    r = diff(kPage, {});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.changes, 5);
    EXPECT_EQ(r.list[0], "ADDED:Weather for today");
    r = diff({}, {});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.changes + r.removed + r.words, 0);
}

// The names depend on the order of the values: index 0 is the production runner. A third runner
// needs a name of its own here, because everything after index 0 is called "Reference" and
// GoogleTest demands unique names.
INSTANTIATE_TEST_SUITE_P(Implementations, PageDifferTest, ::testing::Values(&runProduction, &runReference),
                         [](const auto& info) { return info.index == 0 ? "Production" : "Reference"; });

TEST(ReferenceRangeSearchTest, FindsTheLongestRunAndTreatsTiesByContent)
{
    using V = std::vector<std::string>;
    struct Case {
        const char* name;
        V newItems, oldItems;
        int minFits;
        int result;
        std::vector<uint32_t> match;
    };
    // A match entry is the old index plus 10, so old index 0 gives 10 and 0 remains free for "no
    // partner". In the first case A, B and C sit at old indexes 1 to 3, hence 11, 12, 13. The
    // result is the number of runs kept. In the repeated block the second A, B finds its old lines
    // already taken; in the crossing case keeping C, D as well would cross the first run.
    const Case cases[] = {
        {"longest run", {"A", "B", "C"}, {"X", "A", "B", "C"}, 2, 1, {11, 12, 13}},
        {"single item never with minFits 2", {"A", "Q"}, {"A", "Z"}, 2, 0, {0, 0}},
        {"two different runs, both kept", {"A", "B", "x", "C", "D"}, {"A", "B", "y", "C", "D"}, 2, 2,
         {10, 11, 0, 13, 14}},
        {"repeated block: first found only", {"A", "B", "A", "B"}, {"A", "B"}, 2, 1, {10, 11, 0, 0}},
        {"crossing tie: first kept", {"A", "B", "C", "D"}, {"C", "D", "A", "B"}, 2, 1, {12, 13, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One zeroed slot for each new item; the search fills in the slots of the items it pairs.
        std::vector<uint32_t> match(c.newItems.size(), 0);
        EXPECT_EQ(refdiff::findLargestRange(c.newItems, 0, int(c.newItems.size()), c.oldItems, 0,
                                            int(c.oldItems.size()), nullptr, nullptr, match, c.minFits),
                  c.result);
        EXPECT_EQ(match, c.match);
    }
}

TEST(ReferenceSimilarLineTest, CountsCommonWordsInOrder)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(refdiff::commonWords(V{"a", "b", "c"}, V{"a", "b", "c"}), 3);
    // All three words occur on both sides, but in reverse order only one can be matched without
    // crossing another.
    EXPECT_EQ(refdiff::commonWords(V{"a", "b", "c"}, V{"c", "b", "a"}), 1);
    // Skipping one new word is cheaper than skipping three old words.
    EXPECT_EQ(refdiff::commonWords(V{"x", "y", "z"}, V{"p", "y", "q", "r", "x", "z"}), 2);
    EXPECT_EQ(refdiff::commonWords(V{"a"}, V{"b"}), 0);
}

} // namespace
