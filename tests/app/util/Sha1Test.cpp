#include "app/util/Sha1.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/TestEnv.h"

namespace {

std::string hashOf(const std::string& data)
{
    return CSHA1::hashHex(data.data(), data.size());
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The digests that the system's sha1sum gives for `messages`, upper-cased, in order; empty when
// it cannot be run. One sha1sum run checks every message.
std::vector<std::string> referenceDigests(const hwtest::TempDir& dir, const std::vector<std::string>& messages)
{
    std::string command = "sha1sum";
    for (size_t i = 0; i < messages.size(); ++i) {
        const std::string path = dir.file("m" + std::to_string(i) + ".bin");
        if (!hwtest::writeFile(path, messages[i]))
            return {};
        command += " '" + path + "'";
    }
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::vector<std::string> digests;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        if (std::strlen(line) >= 40)
            digests.push_back(upper(std::string(line, 40)));
    }
    pclose(pipe);
    return digests;
}

std::string message(size_t length)
{
    std::string data(length, '\0');
    for (size_t i = 0; i < length; ++i)
        data[i] = static_cast<char>((i * 131 + length * 7) & 0xFF);
    return data;
}

TEST(CSHA1Test, FipsVectors)
{
    const struct { std::string data; const char* digest; } cases[] = {
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.substr(0, 20));
        EXPECT_EQ(hashOf(c.data), c.digest);
    }
}

TEST(CSHA1Test, MatchesSha1sumForEveryLengthUpTo300)
{
    hwtest::TempDir dir;
    std::vector<std::string> messages;
    for (size_t length = 0; length <= 300; ++length)
        messages.push_back(message(length));
    const std::vector<std::string> expected = referenceDigests(dir, messages);
    ASSERT_EQ(expected.size(), messages.size()) << "sha1sum could not be run";
    for (size_t length = 0; length <= 300; ++length) {
        SCOPED_TRACE(length);
        EXPECT_EQ(hashOf(messages[length]), expected[length]);
    }
}

TEST(CSHA1Test, MatchesSha1sumForMillionA)
{
    hwtest::TempDir dir;
    const std::string data(1000000, 'a');
    const std::vector<std::string> expected = referenceDigests(dir, {data});
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(hashOf(data), expected[0]);
}

TEST(CSHA1Test, PiecesGiveTheSameDigest)
{
    const std::string data = message(1000);
    const std::string whole = hashOf(data);
    const size_t pieceSizes[] = {1, 3, 55, 56, 63, 64, 65, 127, 500};
    for (size_t piece : pieceSizes) {
        SCOPED_TRACE(piece);
        CSHA1 sha;
        for (size_t at = 0; at < data.size(); at += piece) {
            sha.Update(data.data() + at, std::min(piece, data.size() - at));
            sha.Update(nullptr, 0);
        }
        sha.Final();
        EXPECT_EQ(sha.hexDigest(), whole);
    }
}

TEST(CSHA1Test, ResetAfterFinalHashesAgain)
{
    CSHA1 sha;
    sha.Update("abc", 3);
    sha.Final();
    const std::string first = sha.hexDigest();
    sha.Reset();
    sha.Update("abc", 3);
    sha.Final();
    EXPECT_EQ(sha.hexDigest(), first);
}

TEST(CSHA1Test, ReportTypes)
{
    CSHA1 sha;
    sha.Update("abc", 3);
    sha.Final();

    char out[1024] = "";
    sha.ReportHash(out, 0);
    sha.ReportHash(out, 0);
    EXPECT_STREQ(out, "A9993E364706816ABA3E25717850C26C9CD0D89D"
                      "A9993E364706816ABA3E25717850C26C9CD0D89D");

    out[0] = '\0';
    sha.ReportHash(out, 1);
    EXPECT_STREQ(out, "169 153 62 54 71 6 129 106 186 62 37 113 120 80 194 108 156 208 216 157");

    std::strcpy(out, "previous text that is long");
    sha.ReportHash(out, 2);
    EXPECT_STREQ(out, "Error: Unknown report type!");

    sha.ReportHash(nullptr, 0);
}

TEST(CSHA1Test, HexReportHasOnlyUpperCaseDigits)
{
    for (size_t length : {0, 1, 17, 99}) {
        const std::string digest = hashOf(message(length));
        ASSERT_EQ(digest.size(), 40u);
        EXPECT_EQ(digest.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    }
}

} // namespace
