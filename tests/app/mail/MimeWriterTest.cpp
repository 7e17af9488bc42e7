/*
 * Checks the mime functions that build a mail: header text, addresses, display names, body
 * encodings, dates, message ids and the whole message. The helpers in the unnamed namespace decode
 * quoted-printable, base64 and encoded words on their own, so most encoding tests compare decoded
 * text with the input and leave the writer free in where it breaks lines. The helpers also hold
 * EXPECT checks on line length and allowed characters, so a test that merely decodes a text checks
 * its form too. The later tests write complete messages and look for header lines, cut out the
 * body, or expect a refusal.
 */
#include "app/mail/MimeWriter.h"

#include <regex>

#include <gtest/gtest.h>

namespace {

// Takes capital hex digits only: "=C3" decodes, while "=c3" gives -1 and fails the check in the
// decoder.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A strict decoder: fails the test on anything RFC 2045 does not allow.
std::string decodeQuotedPrintable(const std::string& text)
{
    std::string out;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t end = text.find("\r\n", lineStart);
        // Without a final break the last line runs to the end of the text. lineStart then becomes
        // size + 2, which ends the loop.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(lineStart, end - lineStart);
        EXPECT_LE(line.size(), 76u) << line;
        EXPECT_TRUE(line.empty() || (line.back() != ' ' && line.back() != '\t')) << "trailing blank: " << line;
        // A "=" at the very end of a line is a soft break: it is dropped and no line break is
        // output. An encoded equals sign cannot be mistaken for it, since "=3D" ends in "D".
        bool soft = !line.empty() && line.back() == '=';
        if (soft)
            line.pop_back();
        for (size_t i = 0; i < line.size(); ++i) {
            unsigned char c = line[i];
            EXPECT_TRUE(c == '\t' || (c >= 32 && c <= 126)) << int(c);
            if (c == '=') {
                // A sequence cut off by the end of the line gives -1 here instead of a read past
                // the string, and the check below reports it.
                int hi = i + 1 < line.size() ? hexValue(line[i + 1]) : -1;
                int lo = i + 2 < line.size() ? hexValue(line[i + 2]) : -1;
                EXPECT_TRUE(hi >= 0 && lo >= 0) << line;
                // For "=3D" hi is 3 and lo is 13, so 3 * 16 + 13 = 61, the equals sign. The loop's
                // own ++i steps over the "=", the line below over the two digits.
                out += char(hi * 16 + lo);
                i += 2;
            } else {
                out += char(c);
            }
        }
        // A hard break is output only where the text really has one, so "a" and "a\r\n" stay
        // different. The body tests depend on this.
        if (!soft && end < text.size())
            out += "\r\n";
        lineStart = end + 2;
    }
    return out;
}

std::string decodeBase64(const std::string& text)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Collects six bits per character and gives off a byte as soon as eight are there. For "YWI="
    // the values are 24, 22 and 8: after two of them the buffer is 1558 with 12 bits, and 1558 >>
    // 4 is 97, "a". The third makes it 99720 with 10 bits, whose next byte is 98, "b"; the two
    // bits left over are dropped. Old bits simply shift out at the top of the unsigned buffer.
    uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=' || c == '\r' || c == '\n')
            continue;
        size_t v = alphabet.find(c);
        EXPECT_NE(v, std::string::npos) << c;
        buffer = (buffer << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

// Decodes "=?utf-8?B?...?=" words separated by folding; checks each word on its own.
std::string decodeEncodedWords(const std::string& value)
{
    std::string out;
    std::regex word(R"(=\?utf-8\?B\?([A-Za-z0-9+/=]*)\?=)");
    // Only the matches are decoded. Text between two words is left out of the result, so stray
    // characters there show up only if the caller compares the result with the full text.
    for (auto it = std::sregex_iterator(value.begin(), value.end(), word); it != std::sregex_iterator(); ++it) {
        EXPECT_LE(it->str().size(), 75u);
        std::string bytes = decodeBase64((*it)[1].str());
        // No UTF-8 sequence is split between two words.
        EXPECT_FALSE(!bytes.empty() && (uint8_t(bytes.front()) & 0xC0) == 0x80) << it->str();
        out += bytes;
    }
    return out;
}

// Reads the length of each sequence from its first byte and steps over the rest: 0xC3 >> 5 is 6,
// so two bytes; 0xE2 >> 4 is 14, so three. A continuation byte in first place gives 0 and fails,
// as does a sequence that runs past the end.
bool isUtf8Complete(const std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        uint8_t c = s[i];
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        i += n;
    }
    return true;
}

} // namespace

TEST(MimeWriterTest, HeaderTextLosesEveryControlCharacter)
{
    // A CR LF pair becomes one space, but a lone CR or LF, a NUL, a tab and a DEL become one space
    // each. The third string needs its length of 6, because a plain literal would end at the NUL.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"a\r\nBcc: x", "a Bcc: x"},
        {"a\nb\rc", "a b c"},
        {std::string("a\0b\tc\x7f", 6), "a b c "},
        {"Grüße", "Grüße"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(mime::cleanHeaderText(c.in), c.out);
    }
}

TEST(MimeWriterTest, UnstructuredHeaderIsPlainOrEncoded)
{
    // An empty decoded field means that the cleaned input is expected. The two runs of 60 letters
    // stay plain because the space between them allows a fold; 1200 letters without a space offer
    // none and must be encoded. Text that itself contains "=?" is encoded too, or a mail reader
    // might take it for an encoded word.
    struct Case {
        std::string in;
        bool encoded;
        std::string decoded;
    } cases[] = {
        {"Page changed", false, "Page changed"},
        {"Änderung\r\nBcc: evil@example.test", true, "Änderung Bcc: evil@example.test"},
        {"looks =?like?= a word", true, "looks =?like?= a word"},
        {std::string(60, 'x') + " " + std::string(60, 'y'), false, ""},
        {std::string(1200, 'z'), true, std::string(1200, 'z')},
        {std::string(40, 'a') + "€€€€€€€€€€€€€€€€€€€€日本語のタイトル" + std::string(50, 'b'), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.substr(0, 40));
        // The 9 is the room already taken on the first line, as long as "Subject: "; the length
        // check below adds it back for that line only.
        std::string value = mime::encodeUnstructured(c.in, 9);
        // Only folding may break a line, and no line is longer than 998 characters.
        size_t pos = 0;
        // Each CR must begin a fold, a CR LF followed by a space. Moving pos on by one keeps find
        // from returning the same CR forever.
        while ((pos = value.find('\r', pos)) != std::string::npos) {
            EXPECT_EQ(value.substr(pos, 3), "\r\n ");
            ++pos;
        }
        EXPECT_EQ(value.find("=?utf-8?B?") == 0, c.encoded) << value;
        std::string expected = c.decoded.empty() ? mime::cleanHeaderText(c.in) : c.decoded;
        if (c.encoded) {
            std::string decoded = decodeEncodedWords(value);
            EXPECT_EQ(decoded, expected);
            EXPECT_TRUE(isUtf8Complete(decoded));
        } else {
            std::string unfolded = value;
            // Unfolding takes out the CR LF but keeps the space after it, which is the blank of
            // the original text.
            for (size_t p; (p = unfolded.find("\r\n")) != std::string::npos;)
                unfolded.erase(p, 2);
            EXPECT_EQ(unfolded, expected);
            for (size_t start = 0, end; start < value.size(); start = end + 2) {
                end = value.find("\r\n", start);
                if (end == std::string::npos)
                    end = value.size();
                EXPECT_LE(end - start + (start == 0 ? 9 : 0), 78u);
            }
        }
    }
}

TEST(MimeWriterTest, AddressesWithHeaderOrEnvelopeSyntaxAreRefused)
{
    const char* good[] = {"user@example.test", "first.last+tag@sub.example.test", "root", "ü@example.test"};
    for (const char* a : good) {
        SCOPED_TRACE(a);
        EXPECT_TRUE(mime::checkAddress(a, nullptr));
    }
    // A line break in an address could start a further SMTP command or header line, and an angle
    // bracket or a blank could end the address early. The reason given for the refusal must itself
    // stay on one line.
    const char* bad[] = {"", "a@example.test\r\nRCPT TO:b@example.test", "a@example.test\n", "<a@example.test>",
                         "a@example.test>", "a b@example.test", "a\t@example.test"};
    for (const char* a : bad) {
        SCOPED_TRACE(a);
        std::string why;
        EXPECT_FALSE(mime::checkAddress(a, &why));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(why.find('\n'), std::string::npos);
    }
}

TEST(MimeWriterTest, DisplayNamesAreQuotedOrEncodedAsNeeded)
{
    // No name gives the bare address without angle brackets. A comma, dot, colon or at sign makes
    // the name a quoted string, in which quotes and backslashes get a backslash. An encoded word
    // stands without quotes, because mail readers do not decode one inside a quoted string.
    struct Case {
        std::string name, expected;
    } cases[] = {
        {"", "a@example.test"},
        {"Ann Smith", "Ann Smith <a@example.test>"},
        {"Smith, Ann", "\"Smith, Ann\" <a@example.test>"},
        {"Ann \"The\" Smith\\", "\"Ann \\\"The\\\" Smith\\\\\" <a@example.test>"},
        {"A. Smith", "\"A. Smith\" <a@example.test>"},
        {"Evil\r\nBcc: x@example.test", "\"Evil Bcc: x@example.test\" <a@example.test>"},
        {"Jürgen", "=?utf-8?B?SsO8cmdlbg==?= <a@example.test>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mime::formatMailbox(c.name, "a@example.test"), c.expected);
    }
}

TEST(MimeWriterTest, QuotedPrintableRoundTripsInCanonicalForm)
{
    // Lone LF and lone CR both come back as CR LF; other bytes, even ones that are not valid
    // UTF-8, come back unchanged. In the last case the "=" follows 74 letters: its three
    // characters would end at column 77, over the limit of 76, so the soft break has to come
    // before it and must not split it.
    struct Case {
        std::string in, canonical;
    } cases[] = {
        {"", ""},
        {"a=b", "a=b"},
        {"trailing blank \r\nnext\t", "trailing blank \r\nnext\t"},
        {"lf\nonly\rcr", "lf\r\nonly\r\ncr"},
        {std::string(200, 'x') + "\r\n", std::string(200, 'x') + "\r\n"},
        {"Grüße €\x01\xff", "Grüße €\x01\xff"},
        {".\r\n.dot\r\nFrom me", ".\r\n.dot\r\nFrom me"},
        {std::string(74, 'a') + "=" + std::string(5, 'b'), std::string(74, 'a') + "=" + std::string(5, 'b')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.substr(0, 30));
        std::string encoded = mime::encodeQuotedPrintable(c.in);
        EXPECT_EQ(decodeQuotedPrintable(encoded), c.canonical);
    }
}

TEST(MimeWriterTest, Base64LinesAreShortAndExact)
{
    std::string data;
    // As 7 is odd, 256 steps in a row pass through every byte value once. The 1000 bytes make 1336
    // base64 characters, enough for many lines.
    for (int i = 0; i < 1000; ++i)
        data += char(i * 7);
    std::string encoded = mime::encodeBase64Lines(data);
    for (size_t start = 0, end; start < encoded.size(); start = end + 2) {
        end = encoded.find("\r\n", start);
        // Has to be an ASSERT: with npos, end + 2 would wrap round to 1 and the loop would not
        // end. It also means that the last line needs its CR LF.
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - start, 76u);
    }
    EXPECT_EQ(decodeBase64(encoded), data);
    EXPECT_EQ(mime::encodeBase64Lines("ab"), "YWI=\r\n");
}

TEST(MimeWriterTest, DateIsRfc5322WithEnglishNames)
{
    // Second 0 is Thursday, 1 January 1970 in UTC but still Wednesday, 31 December 1969 west of
    // it, so the pattern takes both and the test passes in any time zone.
    std::string date = mime::formatDate(0);
    EXPECT_TRUE(std::regex_match(date, std::regex(R"((Wed|Thu), \d\d (Dec|Jan) 19(69|70) \d\d:\d\d:\d\d [+-]\d{4})")))
        << date;
}

TEST(MimeWriterTest, MessageIdIsUniqueAndUsesTheSenderDomain)
{
    // Both ids are made right after each other from the same address, so the time alone may not
    // tell them apart.
    std::string a = mime::makeMessageId("watcher@example.test");
    std::string b = mime::makeMessageId("watcher@example.test");
    EXPECT_NE(a, b);
    EXPECT_TRUE(std::regex_match(a, std::regex(R"(<[0-9A-F]+\.\d+@example\.test>)"))) << a;
    EXPECT_TRUE(mime::makeMessageId("no-domain").find("@localhost>") != std::string::npos);
}

TEST(MimeWriterTest, CharsetParameterCannotBreakTheHeader)
{
    EXPECT_EQ(mime::safeCharset(""), "utf-8");
    EXPECT_EQ(mime::safeCharset("ISO-8859-1"), "ISO-8859-1");
    // A name with a quote or a line break is replaced as a whole, not cleaned, since the value
    // stands between quotes in the Content-Type header.
    EXPECT_EQ(mime::safeCharset("utf-8\"\r\nBcc: x"), "utf-8");
}

TEST(MimeWriterTest, MessageLayout)
{
    // One message is changed step by step: a single HTML part, then plain text with an attachment,
    // then two refusals. The html flag is not set here, so the first check also covers its
    // default.
    mime::Message m;
    m.fromAddress = "from@example.test";
    m.toAddresses = {"to@example.test"};
    m.subject = "s";
    m.body = "<p>body</p>";
    std::string out, error;
    ASSERT_TRUE(mime::writeMessage(m, out, &error)) << error;
    EXPECT_NE(out.find("Content-Type: text/html; charset=\"utf-8\"\r\n"), std::string::npos);
    EXPECT_NE(out.find("\r\nMIME-Version: 1.0\r\n"), std::string::npos);
    EXPECT_EQ(out.find("multipart"), std::string::npos);
    // Every line ends with CRLF.
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\n') {
            ASSERT_TRUE(i > 0 && out[i - 1] == '\r') << i;
        }
    }

    m.html = false;
    // The attachment's data begins with two hyphens, as a boundary line does, and the message must
    // still be written.
    m.attachments = {{"old.html", "--" + std::string("----=_Part_")}};
    ASSERT_TRUE(mime::writeMessage(m, out, &error));
    EXPECT_NE(out.find("Content-Type: multipart/mixed;"), std::string::npos);
    EXPECT_NE(out.find("Content-Type: text/plain; charset=\"utf-8\""), std::string::npos);
    EXPECT_NE(out.find("Content-Disposition: attachment; filename=\"old.html\""), std::string::npos);

    m.toAddresses.clear();
    EXPECT_FALSE(mime::writeMessage(m, out, &error));
    EXPECT_EQ(error, "No recipient");
    m.toAddresses = {"to@example.test"};
    m.fromAddress = "from@example.test\r\nBcc: x@example.test";
    EXPECT_FALSE(mime::writeMessage(m, out, &error));
    // A refusal leaves no partial message behind, although the successful call above had filled
    // out.
    EXPECT_TRUE(out.empty());
}

TEST(MimeWriterTest, BodyDecodesToExactlyTheText)
{
    // The end of the SMTP data is a CR LF of its own; it must not become part of the body.
    struct Case {
        // The runs of 75 and 150 letters lie at the line limit, where 75 characters and a soft
        // break fill exactly 76 columns. The trailing blank and the final "=" must be kept
        // although neither may stand bare at the end of a line.
        std::string body, canonical;
    } cases[] = {
        {"<p>no break at the end</p>", "<p>no break at the end</p>"},
        {"ends with a break\r\n", "ends with a break\r\n"},
        {"lf\nlast line", "lf\r\nlast line"},
        {"trailing blank ", "trailing blank "},
        {std::string(75, 'a'), std::string(75, 'a')},
        {std::string(150, 'b'), std::string(150, 'b')},
        {"x=", "x="},
        {"", ""},
    };
    for (bool multipart : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE((multipart ? "multipart: " : "single: ") + c.body.substr(0, 30));
            mime::Message m;
            m.fromAddress = "from@example.test";
            m.toAddresses = {"to@example.test"};
            m.body = c.body;
            if (multipart)
                m.attachments = {{"old.html", "old"}};
            std::string out, error;
            ASSERT_TRUE(mime::writeMessage(m, out, &error)) << error;
            const std::string head = "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
            // Finds the first quoted-printable part, so in a multi-part message the body has to
            // come before any attachment encoded in this way.
            size_t start = out.find(head);
            ASSERT_NE(start, std::string::npos);
            start += head.size();
            // A multi-part body ends where the CR LF of the next boundary line begins (RFC 2046
            // section 5.1.1); a single-part body runs to the end of the message.
            size_t end = multipart ? out.find("\r\n--", start) : out.size();
            ASSERT_NE(end, std::string::npos);
            EXPECT_EQ(decodeQuotedPrintable(out.substr(start, end - start)), c.canonical);
            // The message ends with CR LF even where the body has no break of its own. Both hold
            // if the last line ends in a soft break: "x=3D=" and CR LF decode to "x=".
            EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
        }
    }
}

TEST(MimeWriterTest, OversizedMessageIsRefused)
{
    mime::Message m;
    m.fromAddress = "from@example.test";
    m.toAddresses = {"to@example.test"};
    // Base64 makes four characters of three bytes. The data is under the limit as it stands, but
    // its one byte beyond kMaxMessageBytes / 4 full groups needs another group, which takes the
    // encoded form over it. So it is the encoded size that counts.
    m.attachments = {{"new.html", std::string(mime::kMaxMessageBytes / 4 * 3 + 1, 'x')}};
    std::string out, error;
    EXPECT_FALSE(mime::writeMessage(m, out, &error));
    EXPECT_EQ(error, "Message too large");
}
