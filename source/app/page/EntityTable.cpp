/*
 * Builds the table of named references and answers lookups and conversions over it. makeTable
 * hashes each name and sorts the records; the lookups search by hash and, where the name matters,
 * compare names afterwards, because two names can share a hash. TEntityObject holds no state and
 * sits on top of those lookups and appendUtf8. Its conversions are not exact inverses: the table
 * resolves "nbsp" to code 32, while ConvertCharToEntity writes code 160 as "&nbsp;".
 */
#include "app/page/EntityTable.h"

#include <algorithm>
#include <string>

#include "app/page/StringHash.h"

namespace {

// The position carries the code: index i stands for 160 + i, so "eacute" at index 73 is 233. An
// entry must not be moved, inserted or left out.
constexpr std::array<std::string_view, 96> kLatin1Names = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",
    "uml",    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",
    "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",  "para",   "middot",
    "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest",
    "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",
    "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",
    "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",
    "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

constexpr bool hasCapital(std::string_view s)
{
    for (char c : s)
        if (c >= 'A' && c <= 'Z')
            return true;
    return false;
}

// Names with capitals are hashed as written, which keeps "Auml" and "auml" apart for the two
// passes of GetIndexFromEntity.
constexpr EntityRecord makeRecord(std::string_view name, uint8_t code)
{
    return {name, hasCapital(name) ? HashStringELFExact(name) : HashStringELF(name), code};
}

constexpr std::array<EntityRecord, ENTITY_COUNT> makeTable()
{
    std::array<EntityRecord, ENTITY_COUNT> t{};
    t[0] = makeRecord("lt", 60);
    t[1] = makeRecord("gt", 62);
    t[2] = makeRecord("amp", 38);
    t[3] = makeRecord("quot", 34);
    // Four markup records and 96 names fill ENTITY_COUNT exactly; a longer name list needs a
    // larger constant, or t[4 + i] runs past the array.
    for (size_t i = 0; i < kLatin1Names.size(); ++i)
        t[4 + i] = makeRecord(kLatin1Names[i], i == 0 ? uint8_t(32) : uint8_t(160 + i));
    // std::sort leaves equal elements in no fixed order, so the name breaks ties. Records of equal
    // hash end up side by side, as findAmongEqualHashes needs.
    std::sort(t.begin(), t.end(), [](const EntityRecord& a, const EntityRecord& b) {
        return a.hash < b.hash || (a.hash == b.hash && a.name < b.name);
    });
    return t;
}

// Among the records sharing `hash`, the one whose name matches; -1 when none does.
template <typename Match>
int findAmongEqualHashes(uint32_t hash, Match match)
{
    // equal_range passes record and hash in either order, so the comparison looks at the type of
    // its first argument.
    auto range = std::equal_range(EntityTable.begin(), EntityTable.end(), hash,
        [](const auto& a, const auto& b) {
            if constexpr (std::is_same_v<std::decay_t<decltype(a)>, EntityRecord>)
                return a.hash < b;
            else
                return a < b.hash;
        });
    for (auto it = range.first; it != range.second; ++it)
        if (match(it->name))
            return int(it - EntityTable.begin());
    return -1;
}

} // namespace

const std::array<EntityRecord, ENTITY_COUNT> EntityTable = makeTable();
const std::array<std::string_view, 96> CharToEntity = kLatin1Names;

int GetEntityIndexFromHash(uint32_t hash)
{
    if (hash < EntityTable.front().hash || hash > EntityTable.back().hash)
        return -1;
    int lo = 0;
    int hi = ENTITY_COUNT - 1;
    while (lo <= hi) {
        // Rounding up still terminates, since lo or hi moves past mid each time. If several
        // records share the hash, the first one probed is returned.
        int mid = (lo + hi + 1) / 2;
        uint32_t h = EntityTable[size_t(mid)].hash;
        if (h == hash)
            return mid;
        if (h < hash)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

// "AUML" has no exact record, so the second pass finds "auml" (228).
int GetIndexFromEntity(std::string_view name)
{
    if (name.empty())
        return -1;
    int i = findAmongEqualHashes(HashStringELFExact(name), [&](std::string_view n) { return n == name; });
    if (i >= 0)
        return i;
    return findAmongEqualHashes(HashStringELF(name), [&](std::string_view n) { return equalFolded(n, name); });
}

// Each continuation byte carries six bits: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

uint32_t TEntityObject::GetHashFromEntity(std::string_view name) const
{
    int i = GetIndexFromEntity(name);
    return i < 0 ? 0 : EntityTable[size_t(i)].hash;
}

bool TEntityObject::IsCharEntity(std::string_view name) const
{
    return GetIndexFromEntity(name) >= 0;
}

// "&#39;" is cut down to "39" and passes; "&#8211;" fails on its four digits.
bool TEntityObject::IsNumericEntity(std::string_view text) const
{
    if (!text.empty() && text.back() == ';')
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '&')
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    if (text.size() < 2 || text.size() > 3)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string TEntityObject::ConvertCharToEntity(char32_t c) const
{
    switch (c) {
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: break;
    }
    if (c >= 160 && c <= 255)
        return "&" + std::string(CharToEntity[c - 160]) + ";";
    std::string out;
    // Surrogates and values beyond U+10FFFF have no UTF-8 form and give an empty string.
    if (c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF))
        appendUtf8(out, c);
    return out;
}

std::string TEntityObject::ConvertNumericToChar(std::string_view text) const
{
    if (!text.empty() && text.front() == '0')
        text.remove_prefix(1);
    // Seven digits are enough for the largest code point, 1114111, and cannot overflow 32 bits. A
    // lone "0" is already empty here.
    if (text.empty() || text.size() > 7)
        return {};
    char32_t code = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return {};
        code = code * 10 + char32_t(c - '0');
    }
    std::string out;
    if (code != 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF))
        appendUtf8(out, code);
    return out;
}

std::string TEntityObject::ConvertCharToNumeric(char32_t c) const
{
    return "&" + std::to_string(uint32_t(c)) + ";";
}
