// The engine's exception carries its message through a catch by the standard base class.
#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "app/check/HWException.h"

TEST(HWExceptionTest, CarriesItsMessage)
{
    const char* messages[] = {"Cancelled", "Could not download page, no network connection", ""};
    for (const char* text : messages) {
        SCOPED_TRACE(text);
        try {
            throw HWException(text);
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), text);
            const auto* hw = dynamic_cast<const HWException*>(&e);
            ASSERT_NE(hw, nullptr);
            EXPECT_EQ(hw->message(), text);
        }
    }
}
