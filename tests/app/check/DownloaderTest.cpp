// Downloader against the real fixture server: statuses, bodies, charsets, redirects, gzip,
// headers, cookies and Basic authentication.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DownloaderFixture.h"
#include "Utf16Body.h"
#include "common/TestEnv.h"

using hwtest::DownloaderFixture;
using hwtest::Fetch;
using hwtest::fetchWith;
using namespace std::string_literals;

// The empty subclass gives these tests their own suite name, while server() and fetch() come from
// the fixture.
class DownloaderTest : public DownloaderFixture {};

TEST_F(DownloaderTest, PlainPageGivesItsLinesCharsetAndNoRedirect)
{
    Fetch f = fetch(server().url("/page"));
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(f.statusCode, 200);
    EXPECT_EQ(f.body, "<html><head><title>Test page</title></head>\r\n<body>Hello</body></html>\r\n");
    EXPECT_EQ(f.charset, "utf-8");
    // A success is compared with the Fetch::untouched marker, a failure further down with its full
    // message.
    EXPECT_EQ(f.error, Fetch::untouched);
    EXPECT_EQ(f.redirectURL, "");
    EXPECT_FALSE(f.temporaryRedirect);
    EXPECT_FALSE(f.socketError);
}

TEST_F(DownloaderTest, StatusOtherThan200FailsWithItsNumber)
{
    // Success means exactly 200. 201 and 204 are successes in HTTP too, yet they are expected to
    // fail here, with the number in the message.
    struct Case {
        int status;
        bool ok;
        const char* error;
    } cases[] = {
        {200, true, Fetch::untouched},
        {201, false, "Error 201 downloading page"},
        {204, false, "Error 204 downloading page"},
        {401, false, "Error 401 downloading page"},
        {403, false, "Error 403 downloading page"},
        {404, false, "Error 404 downloading page"},
        {500, false, "Error 500 downloading page"},
        {503, false, "Error 503 downloading page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Fetch f = fetch(server().url("/status?code=" + std::to_string(c.status)));
        EXPECT_EQ(f.ok, c.ok);
        EXPECT_EQ(f.statusCode, c.status);
        EXPECT_EQ(f.error, c.error);
        EXPECT_FALSE(f.socketError);
        // The server's own page comes with the status, as the check may show it.
        if (c.status != 204) {
            // HTTP gives a 204 response no body, so that row is left out. For 404 the text is
            // "status 404" and a CRLF, although the fetch itself failed.
            EXPECT_EQ(f.body, "status " + std::to_string(c.status) + "\r\n");
        }
    }
}

TEST_F(DownloaderTest, BodyLinesAreJoinedWithCrLfAndCutAtNul)
{
    // "a\rb\nc\r\nd" NUL "e\n"
    Fetch f = fetch(server().url("/body?hex=610d620a630d0a6400650a&type=application/octet-stream"));
    EXPECT_TRUE(f.ok);
    // A lone CR, a lone LF and a CRLF pair count as one line break apiece, so a, b and c end
    // alike. The zero byte drops "e", and the unfinished line "d" still gets its CRLF.
    EXPECT_EQ(f.body, "a\r\nb\r\nc\r\nd\r\n");
    // An empty body has no line to end, so no CRLF is added, and the fetch still counts as a
    // success.
    Fetch empty = fetch(server().url("/body?hex="));
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.body, "");
}

TEST_F(DownloaderTest, CharsetComesFromTheContentTypeHeader)
{
    // The expected names are in lower case however the header spells them. A header without a
    // charset gives an empty string, not a default, and a parameter after the charset, such as
    // foo=bar, must not become part of the name.
    struct Case {
        const char* contentType;
        const char* charset;
    } cases[] = {
        {"text/html; charset=UTF-8", "utf-8"},
        {"text/html", ""},
        {"text/html; charset=ISO-8859-1; foo=bar", "iso-8859-1"},
        {"text/html; charset = utf-8", "utf-8"},   // blanks around "=" passed over
        {"text/html; charset=\"utf-8\"", "utf-8"}, // a quoted string is its value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentType);
        // The header values hold blanks, semicolons, quotes and equals signs, so they are escaped
        // to reach the server as one query value.
        Fetch f = fetch(server().url("/ctype?v=" + hwtest::queryEscape(c.contentType)));
        EXPECT_TRUE(f.ok);
        EXPECT_EQ(f.charset, c.charset);
    }
}

TEST_F(DownloaderTest, CharsetIsTakenFromTheLastResponseOnly)
{
    // The redirect hop names iso-8859-1, the target names none: the result names none.
    Fetch f = fetch(server().url("/redirect?codes=302&to=" + hwtest::queryEscape("/ctype?v=text/html")));
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(f.charset, "");
}

// One page, with letters outside ASCII and one outside the Basic Multilingual Plane, as UTF-8 and
// (through the u"" prefix) as UTF-16 code units.
#define CAFE_PAGE                                                                                                \
    "<html><head><title>Caf\u00e9 \u2013 na\u00efve</title></head>\n<body><p>Caf\u00e9 \u2013 na\u00efve "          \
    "\U0001F600</p>\r\n<p>second line</p></body></html>\n"

TEST_F(DownloaderTest, Utf16PageComesWholeAsUtf8)
{
    // An unprefixed literal joined to a prefixed one takes over the prefix, so the empty u"" turns
    // the whole macro into UTF-16. U+1F600 becomes the pair D83D DE00, which has to come back as
    // one character.
    const std::u16string page = u"" CAFE_PAGE;
    // The page mixes LF and CRLF line ends, while the expected text has CRLF throughout. A CRLF
    // already there must not be doubled.
    const std::string expected = "<html><head><title>Caf\u00e9 \u2013 na\u00efve</title></head>\r\n<body><p>Caf\u00e9 "
                                 "\u2013 na\u00efve \U0001F600</p>\r\n<p>second line</p></body></html>\r\n";
    // The rows combine both byte orders with the ways of announcing them: a byte order mark, a
    // charset name that includes the order, or the bare name utf-16, which leaves the order open.
    struct Case {
        const char* name;
        bool bigEndian;
        bool withMark;
        const char* contentType;
    } cases[] = {
        {"le-mark", false, true, "text/html"},
        {"be-mark", true, true, "text/html"},
        {"le-named", false, false, "text/html; charset=utf-16le"},
        {"be-named", true, false, "text/html; charset=UTF-16BE"},
        {"le-zeros", false, false, "text/html; charset=utf-16"},   // the zero bytes give the order
        {"be-zeros", true, false, "text/html; charset=\"UTF-16\""},
        {"mark-over-name", false, true, "text/html; charset=utf-16be"}, // the mark wins
        {"mark-over-latin", true, true, "text/html; charset=iso-8859-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The page is stored under the name of the case first, because the fetch below asks the
        // server for that same name.
        server().setSwitch(c.name, hwtest::utf16Bytes(page, c.bigEndian, c.withMark), 200, c.contentType);
        Fetch f = fetch(server().switchUrl(c.name));
        EXPECT_TRUE(f.ok) << f.error;
        EXPECT_EQ(f.body, expected);
        EXPECT_EQ(f.charset, "utf-8"); // what the body is in now
    }
}

// Pages that name their encoding wrongly, only in their own markup or not at all, and pages with
// one bad unit or byte: the page comes whole as UTF-8 text, the bad spot one U+FFFD.
TEST_F(DownloaderTest, EveryTextPageComesWholeAsUtf8)
{
    // The same text is spelled in three encodings, so one UTF-8 string can state the result for
    // all of them. page8 is also served as a body itself in several rows, under right and wrong
    // labels.
    const std::string page8 = HW_ODD_SPOT_PAGE("", "The sentence after it.");
    const std::u16string page16 = u"" HW_ODD_SPOT_PAGE("", "The sentence after it.");
    const std::u32string page32 = U"" HW_ODD_SPOT_PAGE("", "The sentence after it.");
    // The meta variants carry an encoding name inside the markup. The expected text keeps that
    // markup as it is, although the body has been turned into UTF-8 by then.
    const std::string meta8 = HW_ODD_SPOT_PAGE(HW_UTF16_META, "The sentence after it.");
    const std::u16string meta16 = u"" HW_ODD_SPOT_PAGE(HW_UTF16_META, "The sentence after it.");
    using hwtest::utf16Bytes;
    using hwtest::withUnit;
    struct Case {
        const char* name;
        // The body needs a stored length because many rows contain zero bytes, where a const char*
        // would end. That is why literals carry the s suffix, and why the Latin-1 row passes 18:
        // seven bytes up to the accented letter, the zero byte, five more letters, four for the
        // closing tag and one line feed.
        std::string body;
        const char* contentType;
        // One row begins with FF FE 00 00, which is also the UTF-32 little-endian mark. It must
        // still be read as UTF-16 whose first character is U+0000, so the result is U+FFFD
        // followed by the page. Changes to the detection of UTF-32 have to keep these two apart.
        std::string expected;
    } cases[] = {
        {"lone high surrogate, LE", utf16Bytes(withUnit(page16, 0xD800), false, true), "text/html", page8},
        {"lone low surrogate, LE", utf16Bytes(withUnit(page16, 0xDC00), false, false),
         "text/html; charset=utf-16le", page8},
        {"lone high surrogate, BE", utf16Bytes(withUnit(page16, 0xDBFF), true, false), "text/html; charset=utf-16",
         page8},
        {"lone low surrogate, BE", utf16Bytes(withUnit(page16, 0xDFFF), true, true), "text/html", page8},
        // Markup in UTF-16 would give zero bytes: a body without any is not UTF-16, whatever its label.
        {"utf-16 label over utf-8", page8, "text/html; charset=utf-16", page8},
        {"utf-16le label over utf-8", page8, "text/html; charset=UTF-16LE", page8},
        {"utf-16 label over latin-1", "<p>Caf\xE9</p>\n", "text/html; charset=utf-16", "<p>Caf\u00e9</p>\n"},
        {"named by its meta only, LE", utf16Bytes(meta16, false, false), "text/html", meta8},
        {"named by its meta only, BE", utf16Bytes(meta16, true, false), "text/html", meta8},
        {"named by nothing, LE", utf16Bytes(page16, false, false), "", page8},
        {"named by nothing, BE", utf16Bytes(page16, true, false), "text/html", page8},
        {"label unicode", utf16Bytes(page16, false, false), "text/html; charset=unicode", page8},
        {"label ucs-2", utf16Bytes(page16, false, false), "text/html; charset=ucs-2", page8},
        {"label csunicode", utf16Bytes(page16, true, false), "text/html; charset=csUnicode", page8},
        {"label unicodefffe", utf16Bytes(page16, true, false), "text/html; charset=unicodeFFFE", page8},
        {"utf-32 LE with its mark", hwtest::utf32Bytes(page32, false, true), "text/html", page8},
        {"utf-32 BE with its mark", hwtest::utf32Bytes(page32, true, true), "text/html; charset=utf-8", page8},
        // A stray zero byte in a text is one bad character, as in UTF-16, not the end of the page.
        {"utf-8 with a NUL", hwtest::withNul(page8), "text/html; charset=utf-8", page8},
        {"utf-8 with a NUL, no charset", hwtest::withNul(page8), "text/html", page8},
        {"utf-8 with a NUL, plain text", hwtest::withNul(page8), "text/plain", page8},
        {"utf-8 with a NUL, a feed", hwtest::withNul(page8), "application/rss+xml", page8},
        {"utf-8 with a NUL, xml", hwtest::withNul(page8), "application/xml; charset=utf-8", page8},
        {"utf-8 with a NUL, no type", hwtest::withNul(page8), "", page8},
        {"latin-1 with a NUL", std::string("<p>Caf\xE9\0cr\xE8me</p>\n", 18), "text/html; charset=iso-8859-1",
         "<p>Caf\u00e9\uFFFDcr\u00e8me</p>\n"},
        // The declared charset still decodes the characters around the zero byte.
        {"windows-1251 with a NUL", "<p>\xCF\xF0\xE8\xE2\xE5\xF2\0\xEC\xE8\xF0</p>\n"s,
         "text/html; charset=windows-1251", "<p>\u041f\u0440\u0438\u0432\u0435\u0442\uFFFD\u043c\u0438\u0440</p>\n"},
        {"shift_jis with a NUL", "<p>\x93\xFA\x96\x7B\x8C\xEA\0\x83\x65\x83\x4C\x83\x58\x83\x67</p>\n"s,
         "text/html; charset=Shift_JIS", "<p>\u65e5\u672c\u8a9e\uFFFD\u30c6\u30ad\u30b9\u30c8</p>\n"},
        // JSON and JavaScript are text like the rest.
        {"json with a NUL", "{\"odd\": \"a\0b\",\n\"next\": \"The sentence after it.\"}\n"s, "application/json",
         "{\"odd\": \"a\uFFFDb\",\n\"next\": \"The sentence after it.\"}\n"},
        {"+json with a NUL", "{\"odd\": \"a\0b\"}\n"s, "application/vnd.api+json; charset=utf-8", "{\"odd\": \"a\uFFFDb\"}\n"},
        {"javascript with a NUL", "var odd = 'a\0b';\nvar next = 'The sentence after it.';\n"s,
         "application/javascript", "var odd = 'a\uFFFDb';\nvar next = 'The sentence after it.';\n"},
        {"x-javascript with a NUL", "var odd = '\0';\n"s, "application/x-javascript", "var odd = '\uFFFD';\n"},
        // Labels that lie about UTF-16 and UTF-32.
        {"utf-16 label, one stray NUL", hwtest::withNul(page8), "text/html; charset=utf-16", page8},
        {"utf-16le beginning with U+0000", "\xFF\xFE"s + std::string(2, '\0') + utf16Bytes(page16, false, false),
         "text/html", "\uFFFD" + page8},
        {"utf-32 label, LE", hwtest::utf32Bytes(page32, false, false), "text/html; charset=utf-32", page8},
        {"utf-32 label, BE", hwtest::utf32Bytes(page32, true, false), "text/html; charset=UTF-32", page8},
        // A label the converter does not know counts as none.
        {"unknown label over UTF-16", utf16Bytes(page16, false, false), "text/html; charset=x-no-such-charset", page8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share the name "odd", so the page has to be set again in each round before it
        // is fetched.
        server().setSwitch("odd", c.body, 200, c.contentType);
        Fetch f = fetch(server().switchUrl("odd"));
        EXPECT_TRUE(f.ok) << f.error;
        // The rows are written with the line ends of their source. Converting them here lets page8
        // serve both as a body to send and as an expected result.
        EXPECT_EQ(f.body, hwtest::withCrLf(c.expected));
        EXPECT_EQ(f.charset, "utf-8"); // what the body is in now
    }
}

// A body that is no text (a watched file) ends at its first zero byte, as it always did.
TEST_F(DownloaderTest, OtherBodiesWithAZeroByteAreStillCutThere)
{
    for (const char* contentType : {"application/octet-stream", "image/png", "application/pdf"}) {
        SCOPED_TRACE(contentType);
        // The length 9 is needed: without it the string would end at the zero byte on this side,
        // and the test would pass without the downloader cutting anything.
        server().setSwitch("zero", std::string("ab\ncd\0ef\n", 9), 200, contentType);
        Fetch f = fetch(server().switchUrl("zero"));
        EXPECT_TRUE(f.ok) << f.error;
        // The cut falls in the line "cd", which is kept and gets its CRLF like a finished line.
        // "ef" is lost.
        EXPECT_EQ(f.body, "ab\r\ncd\r\n");
    }
}

TEST_F(DownloaderTest, RedirectIsPermanentOnlyWhenEveryHopIs301Or308)
{
    // The codes are one status per hop, in order. A single hop other than 301 or 308 makes the
    // whole chain temporary wherever it stands, so "301,302" and "302,301" give the same answer.
    struct Case {
        const char* codes;
        bool temporary;
    } cases[] = {
        {"301", false},     {"308", false},     {"302", true},      {"303", true},
        {"307", true},      {"301,308", false}, {"301,302", true},  {"302,301", true},
        {"308,307", true},  {"301,301,303", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes);
        Fetch f = fetch(server().url(std::string("/redirect?codes=") + c.codes + "&to=/page"));
        EXPECT_TRUE(f.ok);
        EXPECT_EQ(f.statusCode, 200);
        // The address reported is the end of the chain, however many hops led there.
        EXPECT_EQ(f.redirectURL, server().url("/page"));
        EXPECT_EQ(f.temporaryRedirect, c.temporary);
        // Comparing with a direct fetch shows that no text of the redirect responses is mixed into
        // the page.
        EXPECT_EQ(f.body, fetch(server().url("/page")).body);
    }
}

TEST_F(DownloaderTest, RedirectUrlIsTheAbsoluteUrlThatWasFetched)
{
    // Each row gives the path that redirects, the target as the server sends it, and the address
    // to report. From /d/sub/redirect the folder is /d/sub/, so "page" gives /d/sub/page and
    // "../page" goes up one level to /d/page.
    struct Case {
        std::string from;
        std::string target;
        std::string expected;
    } cases[] = {
        {"/redirect", server().url("/page"), server().url("/page")},
        {"/redirect", "/page", server().url("/page")},
        {"/redirect", "page", server().url("/page")},
        // Relative targets resolve against the redirecting page's folder.
        {"/d/sub/redirect", "page", server().url("/d/sub/page")},
        {"/d/sub/redirect", "../page", server().url("/d/page")},
        {"/d/sub/redirect", "/page?x=1", server().url("/page?x=1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.target);
        // Escaping keeps a target such as /page?x=1 whole, so its own query stays part of the "to"
        // value.
        Fetch f = fetch(server().url(c.from + "?codes=301&to=" + hwtest::queryEscape(c.target)));
        EXPECT_TRUE(f.ok);
        EXPECT_EQ(f.redirectURL, c.expected);
        EXPECT_FALSE(f.temporaryRedirect);
    }
}

TEST_F(DownloaderTest, RedirectToAFailingPageReportsBoth)
{
    Fetch f = fetch(server().url("/redirect?codes=301&to=" + hwtest::queryEscape("/status?code=404")));
    EXPECT_FALSE(f.ok);
    // Status and message belong to the last response, not to the 301 before it.
    EXPECT_EQ(f.statusCode, 404);
    EXPECT_EQ(f.error, "Error 404 downloading page");
    // The redirect is reported even though its target failed, so a caller can tell both that the
    // page moved and that the new address does not work.
    EXPECT_EQ(f.redirectURL, server().url("/status?code=404"));
    EXPECT_FALSE(f.temporaryRedirect);
}

TEST_F(DownloaderTest, MoreThanTwentyRedirectsFail)
{
    std::string twenty = "302";
    // The string starts with one code and the loop adds nineteen, which makes twenty hops, the
    // highest number that must still succeed.
    for (int i = 1; i < 20; ++i)
        twenty += ",302";
    Fetch ok = fetch(server().url("/redirect?codes=" + twenty + "&to=/page"));
    EXPECT_TRUE(ok.ok) << ok.error;

    // One more code makes twenty-one. The redirect over the limit is not followed, so its own 302
    // is the last response, and it supplies both the status and the message.
    Fetch f = fetch(server().url("/redirect?codes=" + twenty + ",302&to=/page"));
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.statusCode, 302);
    EXPECT_EQ(f.error, "Error 302 downloading page");
    EXPECT_TRUE(f.temporaryRedirect);
    // Just the presence of an address is checked here, as the chain stopped before reaching /page.
    EXPECT_FALSE(f.redirectURL.empty());
}

TEST_F(DownloaderTest, OnlyHttpAndHttpsAreFetched)
{
    // One message serves both a refused start address and a refused redirect target. In the
    // redirect row it stands in place of an "Error 302" text.
    const char* refused = "Error downloading page - only http and https addresses can be downloaded";
    struct Case {
        // The row "/page" has no scheme at all: it must be refused as well, not completed with
        // some default host.
        std::string url;
    } cases[] = {
        {"file:///etc/hostname"},
        {"ftp://127.0.0.1/"},
        {"dict://127.0.0.1/"},
        {"/page"},
        // A redirect to another scheme is refused as well, and nothing of the file is read.
        {server().url("/redirect?codes=302&to=" + hwtest::queryEscape("file:///etc/hostname"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Fetch f = fetch(c.url);
        EXPECT_FALSE(f.ok);
        EXPECT_EQ(f.error, refused);
        EXPECT_EQ(f.body, "");
        // A refused address is not a network failure, so the socket flag has to stay false.
        EXPECT_FALSE(f.socketError);
    }
}

TEST_F(DownloaderTest, GzipIsAskedForAndDecoded)
{
    Fetch f = fetch(server().url("/gzip"));
    EXPECT_TRUE(f.ok) << f.error;
    // Compressed bytes passed through as they are would fail this comparison. The Accept-Encoding
    // header is compared in the next test.
    EXPECT_EQ(f.body, "Decoded gzip body\r\nsecond line\r\n");
}

TEST_F(DownloaderTest, SendsAcceptRefererAndUserAgentOverHttp11)
{
    DownloaderSettings s;
    s.downloader_user_agent = "Harrowick-Test/1.0";
    s.downloader_referrer = "http://referrer.example/";
    // The server keeps a record of the requests it gets. Clearing it right before the fetch makes
    // the count and the first record below belong to this request.
    server().clearRecords();
    Fetch f = fetch(server().url("/page"), s);
    ASSERT_TRUE(f.ok);
    auto records = server().records();
    // This is an ASSERT because the next line reads records[0], which would be out of range in an
    // empty list.
    ASSERT_EQ(records.size(), 1u);
    const auto& r = records[0];
    EXPECT_EQ(r.version, "HTTP/1.1");
    EXPECT_EQ(r.header("Accept"), "*/*");
    EXPECT_EQ(r.header("Accept-Encoding"), "gzip");
    EXPECT_EQ(r.header("User-Agent"), "Harrowick-Test/1.0");
    EXPECT_EQ(r.header("Referer"), "http://referrer.example/");
    // No user name was given and no cookie was set, so both headers must be absent.
    EXPECT_FALSE(r.hasHeader("Authorization"));
    EXPECT_FALSE(r.hasHeader("Cookie"));
}

TEST_F(DownloaderTest, EmptyUserAgentAndReferrerAreNotSent)
{
    DownloaderSettings s;
    server().clearRecords();
    ASSERT_TRUE(fetch(server().url("/page"), s).ok);
    auto records = server().records();
    ASSERT_EQ(records.size(), 1u);
    // The header has to be missing altogether; one sent with an empty value would fail here.
    EXPECT_FALSE(records[0].hasHeader("User-Agent"));
    EXPECT_FALSE(records[0].hasHeader("Referer"));
}

TEST_F(DownloaderTest, CookiesLiveForTheRedirectHopsOfOneRequestOnly)
{
    // Both requests must go through this one Downloader. With a new one for the second request, a
    // cookie wrongly kept between requests would go unnoticed.
    Downloader d(DownloaderSettings{});
    Fetch first = fetchWith(d, server().url("/setcookie?to=headers"));
    ASSERT_TRUE(first.ok);
    // The target page answers with the request headers it received, so the cookie set by the first
    // hop is visible in the body after the redirect.
    EXPECT_NE(first.body.find("Cookie: hw=1\r\n"), std::string::npos) << first.body;

    Fetch second = fetchWith(d, server().url("/headers"));
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(second.body.find("Cookie"), std::string::npos) << second.body;
}

TEST_F(DownloaderTest, BasicAuthenticationIsSentOnlyWithAUserName)
{
    // The expected value is the Base64 form of user, colon and password: "u:p" gives dTpw. A
    // password without a user name sends nothing, so the protected page answers 401.
    struct Case {
        const char* user;
        const char* password;
        const char* sent; // nullptr: no Authorization header at all
        bool ok;
        int status;
    } cases[] = {
        {"u", "p", "Basic dTpw", true, 200},
        {"u", "wrong", "Basic dTp3cm9uZw==", false, 401},
        {"", "p", nullptr, false, 401},
        {"", "", nullptr, false, 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password);
        server().clearRecords();
        Fetch f = fetch(server().url("/auth?user=u&pass=p"), DownloaderSettings{}, c.user, c.password);
        EXPECT_EQ(f.ok, c.ok);
        EXPECT_EQ(f.statusCode, c.status);
        if (!c.ok) {
            EXPECT_EQ(f.error, "Error 401 downloading page");
        }
        auto records = server().records();
        // Exactly one request also shows that the credentials go out at once, without waiting for
        // a 401 challenge, and that a 401 is not followed by another try.
        ASSERT_EQ(records.size(), 1u);
        if (c.sent) {
            EXPECT_EQ(records[0].header("Authorization"), c.sent);
        } else {
            EXPECT_FALSE(records[0].hasHeader("Authorization"));
        }
    }
}

TEST_F(DownloaderTest, CredentialsAreNotSentOnToAnotherHost)
{
    // The second target keeps the port and names the host localhost. A different host name alone
    // is enough to hold the credentials back.
    struct Case {
        std::string target;
        bool authorizationExpected;
    } cases[] = {
        {server().url("/headers"), true},  // same host and port: kept
        {"http://localhost:" + std::to_string(server().httpPort()) + "/headers", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        server().clearRecords();
        Fetch f = fetch(server().url("/redirect?codes=302&to=" + hwtest::queryEscape(c.target)), DownloaderSettings{},
                        "u", "p");
        ASSERT_TRUE(f.ok) << f.error;
        EXPECT_EQ(f.redirectURL, c.target);
        auto records = server().records();
        // Record 0 is the redirecting page and record 1 its target, so both must exist before they
        // are read.
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].header("Authorization"), "Basic dTpw");
        EXPECT_EQ(records[1].hasHeader("Authorization"), c.authorizationExpected);
        // The target repeats its request headers in the body, which confirms the record from the
        // other side.
        EXPECT_EQ(f.body.find("Authorization") != std::string::npos, c.authorizationExpected);
    }
}

TEST_F(DownloaderTest, WorkersDownloadSideBySide)
{
    // Each worker owns its Downloader; nothing of one download shows in another's results.
    constexpr int workers = 6;
    // The vector has its full size before any thread starts. Each worker writes just its own
    // element and nothing is reallocated, so no lock is needed.
    std::vector<Fetch> results(workers);
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i) {
        // The index is captured by value because the loop goes on changing it. The lambda does not
        // capture this, so server() and fetch() have to stay callable without an object.
        threads.emplace_back([&results, i] {
            // Odd workers follow a redirect to a good page, while workers 0, 2 and 4 ask for
            // statuses 400, 402 and 404. Any mixing of results would therefore show.
            std::string path = i % 2 ? "/redirect?codes=302&to=/page" : "/status?code=" + std::to_string(400 + i);
            results[i] = fetch(server().url(path));
        });
    }
    // All threads must be joined before the results are read, or the reads would race with the
    // writes. Destroying a thread that is still joinable would also end the program.
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < workers; ++i) {
        SCOPED_TRACE(i);
        // This parity test has to match the one in the worker, which decides the path that was
        // fetched.
        if (i % 2) {
            EXPECT_TRUE(results[i].ok);
            EXPECT_TRUE(results[i].temporaryRedirect);
            EXPECT_EQ(results[i].charset, "utf-8");
        } else {
            EXPECT_FALSE(results[i].ok);
            EXPECT_EQ(results[i].statusCode, 400 + i);
            EXPECT_EQ(results[i].body, "status " + std::to_string(400 + i) + "\r\n");
        }
    }
}
