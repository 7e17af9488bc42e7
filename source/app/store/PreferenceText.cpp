/*
 * Turns the texts of the preferences row into integers and back, and compares texts loosely. The
 * two readers differ in strictness: parsePreferenceInteger takes the whole text or refuses it,
 * while scanIntegerList keeps the values it got before the first misfit and clamps large ones.
 * Both build the magnitude in 64 bits, so a 32-bit overflow is seen before the value is narrowed.
 * joinIntegerList writes the form that scanIntegerList reads.
 */
#include "app/store/PreferenceText.h"

#include <climits>
#include <cstdint>

#include "app/util/TextUtils.h"

bool parsePreferenceInteger(const std::string& text, int* value)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i >= text.size())
        return false;
    if (hex) {
        uint32_t pattern = 0;
        int significant = 0;
        for (; i < text.size(); ++i) {
            char c = text[i];
            int digit = (c >= '0' && c <= '9')   ? c - '0'
                        : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                        : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                 : -1;
            if (digit < 0)
                return false;
            // Leading zeros do not count, so "$0000000001" is accepted as 1, while a ninth digit
            // after the first nonzero one would push bits out of the pattern.
            if (pattern != 0 || digit != 0)
                ++significant;
            if (significant > 8)
                return false;
            pattern = pattern * 16 + uint32_t(digit);
        }
        // Unsigned negation wraps, so "-$1" becomes the pattern FFFFFFFF and is stored as -1.
        if (negative)
            pattern = 0u - pattern;
        *value = static_cast<int32_t>(pattern);
        return true;
    }
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9')
            return false;
        magnitude = magnitude * 10 + (c - '0');
        // One above INT_MAX is let through because the sign is applied later: "-2147483648" is
        // valid, and the check below refuses "2147483648" without a minus. Stopping here also
        // keeps a long digit run from overflowing 64 bits.
        if (magnitude > int64_t(INT_MAX) + 1)
            return false;
    }
    int64_t result = negative ? -magnitude : magnitude;
    if (result > INT_MAX || result < INT_MIN)
        return false;
    *value = int(result);
    return true;
}

namespace {

bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

int scanIntegerList(const std::string& text, int* values, int count)
{
    size_t i = 0;
    int stored = 0;
    while (stored < count) {
        // The comma must touch the digits before it: "1 ,2" stores just the 1, whereas "1, 2"
        // stores both.
        if (stored > 0) {
            if (i >= text.size() || text[i] != ',')
                break;
            ++i;
        }
        while (i < text.size() && isSpace(text[i]))
            ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negative = text[i++] == '-';
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            break;
        int64_t magnitude = 0;
        // Digits past the limit are still consumed but no longer added, so the scan ends at the
        // comma and the next value can be read.
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            if (magnitude <= int64_t(INT_MAX) + 1)
                magnitude = magnitude * 10 + (text[i] - '0');
        int64_t v = negative ? -magnitude : magnitude;
        values[stored++] = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
    }
    return stored;
}

std::string joinIntegerList(const int* values, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ',';
        out += std::to_string(values[i]);
    }
    return out;
}

bool equalTrimmedIgnoringCase(const std::string& a, const std::string& b)
{
    return toLowerAscii(trimWhite(a)) == toLowerAscii(trimWhite(b));
}
