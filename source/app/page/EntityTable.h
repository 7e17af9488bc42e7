#pragma once
// The table of named character references that the tag tokenizer resolves when entity
// translation is on: "lt", "gt", "amp", "quot" and the 96 HTML 4.01 names of the Latin-1 codes
// 160..255 ("nbsp" resolves to a plain space). Records are sorted by the ELF hash of their name,
// so a lookup is one hash and a binary search. Codes are code points; texts built from them are
// UTF-8. The table is constant; everything here may be called from any thread.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct EntityRecord {
    std::string_view name;
    uint32_t hash; // HashStringELF(name); HashStringELFExact(name) for names with capitals
    uint8_t code;
};

inline constexpr int ENTITY_COUNT = 100;
extern const std::array<EntityRecord, ENTITY_COUNT> EntityTable;

// The HTML 4.01 name of each code 160..255, in code order.
extern const std::array<std::string_view, 96> CharToEntity;

// Index of a record with this hash, or -1 (binary search; -1 outside the table's hash range).
int GetEntityIndexFromHash(uint32_t hash);

// Index of the record named `name`, or -1. Names are matched exactly first, so "Auml" finds its
// own record (196); a name in other capitals falls back to the case-folded match ("AMP" -> "amp").
int GetIndexFromEntity(std::string_view name);

// Appends the UTF-8 form of a code point (the caller passes only valid scalar values).
void appendUtf8(std::string& out, char32_t code);

// Conversions between characters and references over the same tables. Characters are code
// points; results are UTF-8.
class TEntityObject {
public:
    // The record's hash, 0 when the name is not in the table.
    uint32_t GetHashFromEntity(std::string_view name) const;
    bool IsCharEntity(std::string_view name) const;
    // True for two or three decimal digits, after dropping a trailing ";" and a leading "&" or "&#".
    bool IsNumericEntity(std::string_view text) const;
    // '"', "&", "<", ">" as "&quot;", "&amp;", "&lt;", "&gt;"; 160..255 as "&name;"; any other
    // code as its UTF-8 character.
    std::string ConvertCharToEntity(char32_t c) const;
    // Decimal digits (a leading "0" dropped) as the UTF-8 character of that code; empty when the
    // text is not a number or not a valid character.
    std::string ConvertNumericToChar(std::string_view text) const;
    // "&%d;"
    std::string ConvertCharToNumeric(char32_t c) const;
};
