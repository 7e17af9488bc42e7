/*
 * Pins the name hashes, the entity tables and their lookups, the UTF-8 encoder and the case-blind
 * comparison to fixed expected values. Two families of hash appear: one for tag and attribute
 * names, and an ELF one that keys the entity table. The entity tests build on the second,
 * recomputing each record's hash from its name and then looking records up by name and by hash.
 * Case folding is held to the ASCII letters throughout.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <set>
#include <string>

#include "app/page/EntityTable.h"
#include "app/page/StringHash.h"

namespace {

TEST(StringHashTest, KnownNameHashes)
{
    struct Row { const char* name; uint32_t hash; };
    // The numbers follow from multiplying by 31 and adding the next byte, starting at 0. For "id"
    // that is 105 * 31 + 100 = 3355, and an empty name stays at 0.
    const Row rows[] = {
        {"script", 0xC9E5D0CBu}, {"style", 0x068B1DB1u}, {"a", 97u}, {"pre", 111267u},
        {"title", 0x06942258u}, {"id", 3355u}, {"class", 0x05A5A978u}, {"", 0u},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(HashStringCI(r.name), r.hash);
        EXPECT_EQ(HashString(r.name), r.hash); // the lower-case spelling hashes the same both ways
    }
    EXPECT_EQ(HASH_SCRIPT, 0xC9E5D0CBu);
    EXPECT_EQ(HASH_PRE, 0x1B2A3u);
}

TEST(StringHashTest, CaseFoldingIsAsciiOnly)
{
    EXPECT_EQ(HashStringCI("SCRIPT"), 0xC9E5D0CBu);
    EXPECT_EQ(HashStringCI("Script"), 0xC9E5D0CBu);
    EXPECT_NE(HashString("SCRIPT"), 0xC9E5D0CBu);
    EXPECT_NE(HashString("Script"), 0xC9E5D0CBu);
    // Bytes of UTF-8 characters are never folded: "É" (C3 89) and "é" (C3 A9) stay apart.
    EXPECT_NE(HashStringCI("\xC3\x89"), HashStringCI("\xC3\xA9"));
    EXPECT_EQ(HashStringCI("\xC3\x89"), HashString("\xC3\x89"));
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        uint8_t expected = (c >= 'A' && c <= 'Z') ? uint8_t(c + 32) : uint8_t(c);
        EXPECT_EQ(ACITable[size_t(c)], expected);
        EXPECT_EQ(ATable[size_t(c)], uint8_t(c));
    }
}

TEST(StringHashTest, HashesIgnoreTheLocale)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The text behind setlocale's result may be overwritten by the next call, so it is copied
    // before the locale changes.
    std::string saved = old ? old : "C";
    // A Turkish locale folds "I" to a dotless i in locale-aware code; ours must not care.
    // Where that locale is not installed the check runs under the locale in effect.
    std::setlocale(LC_ALL, "tr_TR.UTF-8");
    // These are EXPECT checks, so a failure still reaches the line that restores the locale for
    // later tests.
    EXPECT_EQ(HashStringCI("TITLE"), HASH_TITLE);
    EXPECT_EQ(HashStringCI("ID"), HASH_ID);
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(StringHashTest, ElfHash)
{
    // An empty name returns the starting value, all bits set. For "lt", shifting left by 4 and
    // adding each byte in 32 bits gives 0x5C after "l", then 0x5C0 + 0x74 = 0x634.
    EXPECT_EQ(HashStringELF(""), 0xFFFFFFFFu);
    EXPECT_EQ(HashStringELF("lt"), 0x634u);
    EXPECT_EQ(HashStringELF("LT"), 0x634u);
    EXPECT_EQ(HashStringELFExact("lt"), 0x634u);
    EXPECT_NE(HashStringELFExact("LT"), 0x634u);
    // Long names keep the top nibble clear.
    EXPECT_EQ(HashStringELF("abcdefghijklmnopqrstuvwxyz") & 0xF0000000u, 0u);
}

TEST(EntityTableTest, HoldsOneHundredSortedUniqueRecords)
{
    std::set<std::string_view> names;
    for (size_t k = 0; k < EntityTable.size(); ++k) {
        const EntityRecord& r = EntityTable[k];
        names.insert(r.name);
        if (k > 0) {
            EXPECT_LE(EntityTable[k - 1].hash, r.hash);
        }
        bool capital = false;
        for (char c : r.name)
            capital |= (c >= 'A' && c <= 'Z');
        // Names with a capital are hashed as spelled, which keeps pairs such as "Auml" and "auml"
        // apart. The others use the folding hash, so that "AMP" can still find "amp".
        EXPECT_EQ(r.hash, capital ? HashStringELFExact(r.name) : HashStringELF(r.name)) << r.name;
    }
    EXPECT_EQ(names.size(), 100u);
    EXPECT_EQ(CharToEntity.front(), "nbsp");
    // CharToEntity is indexed by character code less 160, so 233 is found at 73.
    EXPECT_EQ(CharToEntity[233 - 160], "eacute");
    EXPECT_EQ(CharToEntity.back(), "yuml");
}

TEST(EntityTableTest, Lookups)
{
    struct Row { const char* name; int code; };
    const Row rows[] = {
        {"nbsp", 32}, {"eacute", 233}, {"lt", 60}, {"gt", 62}, {"amp", 38}, {"quot", 34},
        {"yuml", 255}, {"iexcl", 161}, {"Auml", 196}, {"auml", 228}, {"THORN", 222}, {"thorn", 254},
        {"AMP", 38}, {"bogus", -1}, {"", -1}, {"eacut", -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        int index = GetIndexFromEntity(r.name);
        if (r.code < 0) {
            EXPECT_EQ(index, -1);
            continue;
        }
        // Stops the test here, since a negative index cast to size_t would read far outside the
        // table.
        ASSERT_GE(index, 0);
        EXPECT_EQ(EntityTable[size_t(index)].code, r.code);
    }
    EXPECT_EQ(GetEntityIndexFromHash(0), -1);
    EXPECT_EQ(GetEntityIndexFromHash(0xFFFFFFFFu), -1);
    int lt = GetEntityIndexFromHash(0x634u);
    ASSERT_GE(lt, 0);
    EXPECT_EQ(EntityTable[size_t(lt)].name, "lt");
}

TEST(EntityTableTest, EntityObjectConversions)
{
    TEntityObject e;
    EXPECT_TRUE(e.IsCharEntity("copy"));
    EXPECT_FALSE(e.IsCharEntity("euro"));
    EXPECT_EQ(e.GetHashFromEntity("lt"), 0x634u);
    EXPECT_EQ(e.GetHashFromEntity("nothing"), 0u);
    EXPECT_TRUE(e.IsNumericEntity("&#65;"));
    EXPECT_TRUE(e.IsNumericEntity("233"));
    EXPECT_FALSE(e.IsNumericEntity("&#8364;"));
    EXPECT_FALSE(e.IsNumericEntity("a1"));
    EXPECT_EQ(e.ConvertCharToEntity('<'), "&lt;");
    EXPECT_EQ(e.ConvertCharToEntity('"'), "&quot;");
    EXPECT_EQ(e.ConvertCharToEntity(233), "&eacute;");
    EXPECT_EQ(e.ConvertCharToEntity('x'), "x");
    EXPECT_EQ(e.ConvertCharToEntity(0x20AC), "\xE2\x82\xAC");
    // Digits are read as decimal despite the leading zero: 65 is "A", whereas octal 065 would be
    // 53, the digit "5".
    EXPECT_EQ(e.ConvertNumericToChar("065"), "A");
    EXPECT_EQ(e.ConvertNumericToChar("233"), "\xC3\xA9");
    EXPECT_EQ(e.ConvertNumericToChar("x1"), "");
    EXPECT_EQ(e.ConvertCharToNumeric(233), "&233;");
}

TEST(EntityTableTest, Utf8Encoding)
{
    struct Row { char32_t code; const char* utf8; };
    // The codes sit on both sides of each change in length: 0x7F takes one byte and 0x80 two,
    // 0x7FF two and 0x800 three, 0xFFFF three and 0x10000 four. 0x10FFFF is the last Unicode code
    // point.
    const Row rows[] = {
        {0x41, "A"}, {0x7F, "\x7F"}, {0x80, "\xC2\x80"}, {0x7FF, "\xDF\xBF"}, {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"}, {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(uint32_t(r.code));
        std::string out;
        appendUtf8(out, r.code);
        EXPECT_EQ(out, r.utf8);
    }
}

} // namespace

TEST(EqualFolded, FoldsOnlyAsciiLettersOnBothSides)
{
    // The unequal pairs "@" and "`", "[" and "{", and the two UTF-8 characters differ just by
    // 0x20, as a letter's two cases do, so a fold that ignored that bit everywhere would fail
    // here.
    struct Case {
        std::string a, b;
        bool equal;
    } cases[] = {
        {"", "", true},
        {"CLASS", "class", true},
        {"nBsP", "NbSp", true},
        {"id", "ids", false},
        {"@", "`", false},                 // the bytes just outside "A".."Z" and "a".."z"
        {"[", "{", false},
        {"\xC3\x89", "\xC3\xA9", false}, // no folding beyond ASCII
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(equalFolded(c.a, c.b), c.equal);
        EXPECT_EQ(equalFolded(c.b, c.a), c.equal);
    }
}
