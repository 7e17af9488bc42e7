#pragma once
// A page written out as UTF-16 bytes, as a server that sends UTF-16 does: the compiler encodes the
// u"" literal, this only lays its code units out in the chosen byte order.

#include <string>
#include <string_view>

namespace hwtest {

inline std::string utf16Bytes(std::u16string_view text, bool bigEndian, bool withMark)
{
    std::string bytes;
    auto put = [&](char16_t unit) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    };
    if (withMark)
        put(u'\uFEFF');
    for (char16_t unit : text)
        put(unit);
    return bytes;
}

} // namespace hwtest
