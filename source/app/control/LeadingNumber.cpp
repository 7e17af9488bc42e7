#include "app/control/LeadingNumber.h"

#include <climits>
#include <cstdint>

namespace {

// Past this the value is out of the 32-bit range anyway; stopping here keeps int64_t from wrapping.
constexpr int64_t kCap = int64_t(10000000000);

// Reads an optional sign and digits from text[i]; *end is the first byte after them. The value is
// exact up to kCap in size, and at least kCap beyond.
int64_t readSignedDigits(std::string_view text, size_t i, size_t* end, bool* anyDigit)
{
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    *anyDigit = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        *anyDigit = true;
        if (value < kCap)
            value = value * 10 + (text[i] - '0');
    }
    *end = i;
    return negative ? -value : value;
}

int saturate(int64_t value)
{
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

// The signed number after any leading blanks and control characters, as read so far.
int64_t readAfterBlanks(std::string_view text, bool* anyDigit)
{
    size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32 && text[i] != 0)
        ++i;
    size_t end = 0;
    return readSignedDigits(text, i, &end, anyDigit);
}

} // namespace

int readLeadingNumber(std::string_view text)
{
    bool anyDigit = false;
    const int64_t value = readAfterBlanks(text, &anyDigit);
    return anyDigit ? saturate(value) : 0;
}

bool readWholeInteger(std::string_view text, int* value)
{
    size_t end = 0;
    bool anyDigit = false;
    const int64_t read = readSignedDigits(text, 0, &end, &anyDigit);
    if (!anyDigit || end != text.size() || read > INT_MAX || read < INT_MIN)
        return false;
    *value = static_cast<int>(read);
    return true;
}

bool leadingNumberFits(std::string_view text)
{
    bool anyDigit = false;
    const int64_t value = readAfterBlanks(text, &anyDigit);
    return !anyDigit || (value <= INT_MAX && value >= INT_MIN);
}
