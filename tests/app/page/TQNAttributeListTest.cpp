// A tag's attribute list holds nothing until its first attribute, keeps its attributes in order
// however many there are (one array, or arrays of kChunk that never move), and copies deeply.

#include "app/page/TQNCommon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> values(const TQNAttributeList& list)
{
    std::vector<std::string> out;
    for (const TQNAttribute& attr : list)
        out.push_back(attr.value);
    return out;
}

std::vector<std::string> numbered(size_t count)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i)
        out.push_back("value " + std::to_string(i));
    return out;
}

TEST(TQNAttributeListTest, HoldsAttributesInOrderAndCopiesDeeply)
{
    const size_t chunk = TQNAttributeList::kChunk;
    std::vector<std::vector<std::string>> cases = {{}, {"href"}, {"a", "b", "c"}, {"x", "x", "y"}};
    for (size_t count : {size_t(8), size_t(9), chunk - 1, chunk, chunk + 1, 3 * chunk + 7, size_t(20000)})
        cases.push_back(numbered(count));
    for (const std::vector<std::string>& wanted : cases) {
        for (bool reserved : {false, true}) {
            SCOPED_TRACE(std::to_string(wanted.size()) + (reserved ? " reserved" : ""));
            TQNAttributeList list;
            if (reserved)
                list.reserve(wanted.size());
            for (const std::string& value : wanted)
                list.emplace_back().value = value;
            EXPECT_EQ(list.empty(), wanted.empty());
            EXPECT_EQ(list.size(), wanted.size());
            EXPECT_EQ(values(list), wanted);
            // An attribute stays where it is while the list grows past it.
            const TQNAttribute* first = list.empty() ? nullptr : &list[0];
            const TQNAttribute* atChunk = list.size() > chunk ? &list[chunk] : nullptr;

            TQNAttributeList copy(list);
            TQNAttributeList assigned;
            assigned.emplace_back().value = "replaced";
            assigned = list;
            for (size_t i = 0; i < list.size(); ++i)
                list[i].value += "-changed";
            EXPECT_EQ(values(copy), wanted);
            EXPECT_EQ(values(assigned), wanted);

            TQNAttributeList moved(std::move(copy));
            EXPECT_EQ(values(moved), wanted);

            if (wanted.size() > chunk) {
                for (int i = 0; i < 300; ++i)
                    list.emplace_back();
                EXPECT_EQ(&list[0], first);
                EXPECT_EQ(&list[chunk], atChunk);
            }
        }
    }
}

// The last attribute can be dropped, and a list of one array keeps only the room it uses; its
// attributes are the same after both.
TEST(TQNAttributeListTest, DropsTheLastAndShrinks)
{
    for (size_t count : {size_t(0), size_t(1), size_t(5), size_t(8), size_t(100), TQNAttributeList::kChunk,
                         TQNAttributeList::kChunk + 3}) {
        SCOPED_TRACE(count);
        TQNAttributeList list;
        const std::vector<std::string> wanted = numbered(count);
        for (const std::string& value : wanted)
            list.emplace_back().value = value;
        list.emplace_back().value = "dropped";
        list.pop_back();
        EXPECT_EQ(values(list), wanted);
        list.shrinkToFit();
        EXPECT_EQ(values(list), wanted);
        EXPECT_EQ(list.empty(), count == 0);
        list.emplace_back().value = "after";
        EXPECT_EQ(list.size(), count + 1);
        EXPECT_EQ(list[count].value, "after");
    }
}

} // namespace
