/*
 * Covers two ways of getting an int out of text. readLeadingNumber takes the number a text starts
 * with and gives 0 when there is none, while readWholeInteger accepts a text only if all of it is
 * one number that fits.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "app/control/LeadingNumber.h"

TEST(LeadingNumberTest, ReadsTheLeadingInteger)
{
    struct Case {
        std::string text;
        int expected;
    };
    // Values beyond int stop at the nearer limit, so "2147483648" gives INT_MAX. A sign must touch
    // its digits: "- 5" gives 0.
    const std::vector<Case> cases = {
        {"", 0},          {"abc", 0},      {"12", 12},          {"  12", 12},      {"\t7x", 7},
        {"1a", 1},        {"-5", -5},      {"+5", 5},           {"- 5", 0},        {"12 34", 12},
        {"007", 7},       {"2147483647", INT_MAX},              {"2147483648", INT_MAX},
        {"99999999999999999999", INT_MAX}, {"-2147483648", INT_MIN}, {"-99999999999999", INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readLeadingNumber(c.text), c.expected);
    }
}

TEST(LeadingNumberTest, WholeIntegerRefusesAnythingElse)
{
    struct Case {
        std::string text;
        bool ok;
        int value;
    };
    const std::vector<Case> cases = {
        {"1", true, 1},     {"99", true, 99},  {"-3", true, -3},   {"2147483647", true, INT_MAX},
        {"", false, 0},     {" 1", false, 0},  {"1 ", false, 0},   {"1a", false, 0},
        {"+", false, 0},    {"2147483648", false, 0},              {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No case expects -777, so finding it afterwards shows that a refused text left the output
        // alone.
        int value = -777;
        EXPECT_EQ(readWholeInteger(c.text, &value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : -777);
    }
}
