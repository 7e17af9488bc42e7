/*
 * Builds two constant 256-entry byte tables with one loop, the folding one through asciiLower, so
 * both always agree.
 */
#include "app/page/StringHash.h"

namespace {
constexpr std::array<uint8_t, 256> makeTable(bool fold)
{
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[size_t(i)] = fold ? asciiLower(uint8_t(i)) : uint8_t(i);
    return t;
}
} // namespace

const std::array<uint8_t, 256> ATable = makeTable(false);
const std::array<uint8_t, 256> ACITable = makeTable(true);
