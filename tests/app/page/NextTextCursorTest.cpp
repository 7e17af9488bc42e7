// The next-text cursor the page writers ask, node by node, for the first text node after a node.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "app/page/PageMarkup.h"
#include "app/page/TQNCommon.h"

namespace {

// The first text node after `index`, found by looking at every node.
size_t firstTextAfter(const TQNNodeList& nodes, size_t index)
{
    for (size_t k = index + 1; k < nodes.size(); ++k)
        if (nodes[k] && nodes[k]->kind == TQNKind::Text)
            return k;
    return nodes.size();
}

TEST(NextTextCursorTest, FindsTheFirstTextAfterEachNodeAskedInOrder)
{
    // One letter per node: t a text, T a tag, D a data block.
    const std::vector<std::string> shapes = {"", "t", "T", "tt", "TT", "tTt", "TtT", "TTTt", "tTTT", "TDtDDT",
                                             "DtTTtTTTtD", "DDtDD", "TTTTTTTTTTTTTTTTtTTTTTTTTTTTTTTTTTTTTTTT"};
    // Every node asked, every second, every fifth, only the last few.
    const std::vector<size_t> steps = {1, 2, 5, 7};
    for (const std::string& shape : shapes) {
        std::deque<TQNText> texts;
        std::deque<TQNTag> tags;
        std::deque<TQNData> data;
        TQNNodeList nodes(texts, tags, data);
        for (char c : shape) {
            if (c == 't')
                nodes.push_back(&texts.emplace_back());
            else if (c == 'T')
                nodes.push_back(&tags.emplace_back());
            else
                nodes.push_back(&data.emplace_back());
        }
        // The list gives back each node in its place.
        ASSERT_EQ(nodes.size(), shape.size());
        for (size_t i = 0; i < shape.size(); ++i)
            EXPECT_EQ(nodes[i]->kind, shape[i] == 't' ? TQNKind::Text : shape[i] == 'T' ? TQNKind::Tag : TQNKind::Data);
        for (size_t step : steps) {
            for (size_t first = 0; first < std::max<size_t>(shape.size(), 1); ++first) {
                SCOPED_TRACE(shape + " step " + std::to_string(step) + " from " + std::to_string(first));
                pagemarkup::NextTextCursor cursor(nodes);
                for (size_t i = first; i < shape.size(); i += step) {
                    EXPECT_EQ(cursor.after(i), firstTextAfter(nodes, i)) << i;
                    // Asked twice for the same node, as a writer does.
                    EXPECT_EQ(cursor.after(i), firstTextAfter(nodes, i)) << i;
                }
            }
        }
    }
}

} // namespace
