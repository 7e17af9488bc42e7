// A tag's attribute list holds nothing until its first attribute and copies deeply.

#include "app/page/TQNCommon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> names(const TQNAttributeList& list)
{
    std::vector<std::string> out;
    for (const TQNAttribute& attr : list)
        out.push_back(attr.name);
    return out;
}

TEST(TQNAttributeListTest, HoldsAttributesInOrderAndCopiesDeeply)
{
    const std::vector<std::vector<std::string>> cases = {{}, {"href"}, {"a", "b", "c"}, {"x", "x", "y"}};
    for (const std::vector<std::string>& wanted : cases) {
        SCOPED_TRACE(testing::PrintToString(wanted));
        TQNAttributeList list;
        list.reserve(wanted.size());
        for (const std::string& name : wanted)
            list.emplace_back().name = name;
        EXPECT_EQ(list.empty(), wanted.empty());
        EXPECT_EQ(list.size(), wanted.size());
        EXPECT_EQ(names(list), wanted);

        TQNAttributeList copy(list);
        TQNAttributeList assigned;
        assigned.emplace_back().name = "replaced";
        assigned = list;
        for (size_t i = 0; i < list.size(); ++i)
            list[i].name += "-changed";
        EXPECT_EQ(names(copy), wanted);
        EXPECT_EQ(names(assigned), wanted);

        TQNAttributeList moved(std::move(copy));
        EXPECT_EQ(names(moved), wanted);
    }
}

} // namespace
