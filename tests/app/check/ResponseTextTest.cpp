// The downloader's text helpers: body lines, the Content-Type charset, the server part of a URL,
// the URL as logged, and the system proxy read from the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/check/Downloader.h"
#include "app/check/DownloaderSettings.h"
#include "common/ScopedEnv.h"
#include "app/check/ResponseText.h"

using namespace std::string_literals;

TEST(JoinResponseLinesTest, SplitsAtEveryBreakAndEndsEachLineWithCrLf)
{
    struct Case {
        std::string raw;
        std::string expected;
    } cases[] = {
        {""s, ""s},
        {"abc"s, "abc\r\n"s},                      // last line without a break gets one
        {"abc\n"s, "abc\r\n"s},
        {"a\nb"s, "a\r\nb\r\n"s},                  // bare LF
        {"a\rb"s, "a\r\nb\r\n"s},                  // bare CR
        {"a\r\nb\r\n"s, "a\r\nb\r\n"s},            // CR LF is one break
        {"a\n\rb"s, "a\r\n\r\nb\r\n"s},            // LF then CR is two
        {"a\r\r\nb"s, "a\r\n\r\nb\r\n"s},          // CR then CR LF is two
        {"a\n\n"s, "a\r\n\r\n"s},                  // empty line kept
        {"\r\n"s, "\r\n"s},
        {"abc\0def\nghi"s, "abc\r\n"s},            // cut at the first NUL
        {"abc\n\0def"s, "abc\r\n"s},
        {"\0abc"s, ""s},
        {"caf\xc3\xa9\n"s, "caf\xc3\xa9\r\n"s},   // bytes other than CR, LF, NUL pass unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.raw));
        EXPECT_EQ(joinResponseLines(c.raw), c.expected);
    }
}

TEST(ResponseTextTest, UnicodeOrTextWithNulIsConvertedWholeAndAFileIsCutAtNul)
{
    struct Case {
        const char* name;
        std::string raw;
        const char* declared;
        const char* mediaType;
        bool converted;
        std::string expected;
    } cases[] = {
        {"mark LE", "\xFF\xFE" "a\0\n\0b\0"s, "", "text/html", true, "a\r\nb\r\n"s},
        {"mark BE over a latin label", "\xFE\xFF\0a\0\r\0b"s, "iso-8859-1", "text/html", true, "a\r\nb\r\n"s},
        {"named LE", "a\0\xE9\0"s, "UTF-16LE", "text/html", true, "a\xC3\xA9\r\n"s},
        {"named BE, quoted and padded", "\0a\0\xE9"s, " \"utf-16be\" ", "text/html", true, "a\xC3\xA9\r\n"s},
        {"utf-16, zeros first: BE", "\0a\0b"s, "utf-16", "text/html", true, "ab\r\n"s},
        {"utf-16, zeros second: LE", "a\0b\0"s, "utf-16", "text/html", true, "ab\r\n"s},
        // Without a zero byte the bytes are not UTF-16: read as if the label were not there.
        {"utf-16, no zeros: not UTF-16", "\x3A\x4E"s, "utf-16", "text/html", true, ":N\r\n"s},
        {"utf-16le, no zeros, latin", "caf\xE9"s, "utf-16le", "text/html", true, "caf\xC3\xA9\r\n"s},
        // A line feed byte inside a character is no line break.
        {"LF inside a character", "\xFF\xFE\x0A\x4E"s, "", "text/html", true, "\xE4\xB8\x8A\r\n"s}, // U+4E0A
        // A NUL character becomes U+FFFD, an odd last byte too; nothing after them is lost.
        {"NUL character", "\xFF\xFE" "a\0\0\0b\0"s, "", "text/html", true, "a\xEF\xBF\xBD" "b\r\n"s},
        {"odd last byte", "\xFF\xFE" "a\0b"s, "", "text/html", true, "a\xEF\xBF\xBD\r\n"s},
        {"lone surrogate", "\xFF\xFE" "a\0\x00\xD8" "b\0c\0"s, "", "text/html", true, "a\xEF\xBF\xBD" "bc\r\n"s},
        {"markup without a label, LE", "<\0p\0>\0\xE9\0"s, "", "text/html", true, "<p>\xC3\xA9\r\n"s},
        {"markup without a label, BE", "\0\n\0<\0p\0>"s, "", "", true, "\r\n<p>\r\n"s},
        {"utf-32 mark", "\xFF\xFE\0\0" "a\0\0\0\0\xF6\x01\0"s, "utf-16", "text/html", true, "a\xF0\x9F\x98\x80\r\n"s},
        // A zero byte in a text is one bad character; in a file it ends the text.
        {"text with a NUL", "ab\0cd"s, "", "text/html", true, "ab\xEF\xBF\xBD" "cd\r\n"s},
        {"no type with a NUL", "ab\0cd"s, "", "", true, "ab\xEF\xBF\xBD" "cd\r\n"s},
        {"latin text with a NUL", "\xE9\0\xE8"s, "iso-8859-1", "text/plain", true, "\xC3\xA9\xEF\xBF\xBD\xC3\xA8\r\n"s},
        // JSON and JavaScript are text like the rest.
        {"json with a NUL", "{\"a\":\"b\0c\",\"d\":1}"s, "", "application/json", true,
         "{\"a\":\"b\xEF\xBF\xBD" "c\",\"d\":1}\r\n"s},
        {"+json with a NUL", "[\"b\0c\"]"s, "utf-8", "application/ld+json", true, "[\"b\xEF\xBF\xBD" "c\"]\r\n"s},
        {"javascript with a NUL", "var a='\0';\nvar b=2;"s, "", "application/javascript", true,
         "var a='\xEF\xBF\xBD';\r\nvar b=2;\r\n"s},
        // A UTF-16 label counts only where the zero bytes fall in step through the body.
        {"utf-16 label, one stray NUL", "<p>ab\0cd</p>"s, "utf-16", "text/html", true, "<p>ab\xEF\xBF\xBD" "cd</p>\r\n"s},
        {"utf-16le label, padded with zeros", "ab\ncd\n\0\0\0\0\0\0\0\0"s, "utf-16le", "text/plain", true,
         "ab\r\ncd\r\n\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\r\n"s},
        // FF FE 00 00 before UTF-16 markup: UTF-16LE whose first character is U+0000.
        {"utf-16le beginning with U+0000", "\xFF\xFE\0\0<\0p\0>\0\xE9\0"s, "", "text/html", true,
         "\xEF\xBF\xBD<p>\xC3\xA9\r\n"s},
        // A utf-32 label without a mark takes its byte order from the zero bytes.
        {"utf-32 label, LE", "a\0\0\0\n\0\0\0\xE9\0\0\0"s, "utf-32", "text/html", true, "a\r\n\xC3\xA9\r\n"s},
        {"utf-32 label, BE", "\0\0\0a\0\0\0\n\0\0\0\xE9"s, "UTF-32", "text/html", true, "a\r\n\xC3\xA9\r\n"s},
        // Fewer bytes than one UTF-32 unit are no UTF-32: taken as they are.
        {"utf-32 label over one byte", "a"s, "utf-32", "text/plain", false, "a\r\n"s},
        {"utf-32le label over three bytes", "abc"s, "utf-32le", "text/plain", false, "abc\r\n"s},
        {"UTF-8 label, a file", "ab\0cd"s, "utf-8", "application/octet-stream", false, "ab\r\n"s},
        {"a file", "ab\0cd"s, "", "image/png", false, "ab\r\n"s},
        {"UTF-32 label, a file", "ab\0cd"s, "utf-32", "application/pdf", false, "ab\r\n"s},
        {"text without a NUL", "caf\xE9\n"s, "iso-8859-1", "text/html", false, "caf\xE9\r\n"s},
        {"empty", ""s, "utf-16", "text/html", true, ""s},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool converted = !c.converted;
        EXPECT_EQ(responseText(std::move(c.raw), c.declared, c.mediaType, converted), c.expected);
        EXPECT_EQ(converted, c.converted);
        EXPECT_TRUE(c.raw.empty());
    }
}

// The replacement characters that stand for zero bytes of a text are counted (the test for a
// binary file passes over them); those of any other body are not.
TEST(ResponseTextTest, ZeroBytesOfATextAreCounted)
{
    struct Case {
        const char* name;
        std::string raw;
        const char* declared;
        const char* mediaType;
        size_t zeros;
    } cases[] = {
        {"zero bytes of a text", "ab\0\0cd\0"s, "", "text/plain", 3},
        {"zero bytes of json", "{\"a\":\"\0\"}"s, "", "application/json", 1},
        {"a NUL character of UTF-16", "\xFF\xFE" "a\0\0\0b\0"s, "", "text/html", 1},
        {"an undecodable byte is no zero byte", "a\xFF\0b"s, "utf-8", "text/plain", 1},
        {"a text without any", "caf\xE9"s, "", "text/html", 0},
        {"a file", "ab\0\0cd"s, "", "image/png", 0},
        {"a file in UTF-16", "\xFF\xFE" "a\0\0\0b\0"s, "", "application/octet-stream", 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool converted = false;
        size_t zeros = 99;
        responseText(std::move(c.raw), c.declared, c.mediaType, converted, &zeros);
        EXPECT_EQ(zeros, c.zeros);
    }
}

TEST(ResponseTextTest, TextMediaTypes)
{
    for (const char* type : {"", "text/html", "text/plain", "text/xml", "application/xml", "application/rss+xml",
                             "application/atom+xml", "application/xhtml+xml", "application/rdf+xml"}) {
        SCOPED_TRACE(type);
        EXPECT_TRUE(isTextMediaType(type));
    }
    for (const char* type : {"application/json", "application/ld+json", "application/problem+json", "text/json",
                             "application/javascript", "application/x-javascript", "application/ecmascript",
                             "application/x-ecmascript", "text/javascript"}) {
        SCOPED_TRACE(type);
        EXPECT_TRUE(isTextMediaType(type));
    }
    for (const char* type : {"application/octet-stream", "image/png", "application/pdf", "application/zip", "xml",
                             "application/x+xmlx", "application/+xml", "application/+json", "application/jsonx",
                             "application/wasm"}) {
        SCOPED_TRACE(type);
        EXPECT_FALSE(isTextMediaType(type));
    }
}

TEST(MediaTypeFromHeaderLineTest, ReadsTheTypeWithoutItsParameters)
{
    struct Case {
        const char* line;
        bool found;
        const char* mediaType;
    } cases[] = {
        {"Content-Type: text/html; charset=UTF-8", true, "text/html"},
        {"content-type:Application/RSS+XML", true, "application/rss+xml"},
        {"Content-Type :  image/png  ", true, "image/png"},
        {"Content-Type: ", true, ""},
        {"Content-Type: ;charset=utf-8", true, ""},
        {"Content-Typo: text/html", false, "before"},
        {"Content-Type-Options: nosniff", false, "before"},
        {"X-Content-Type: text/html", false, "before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string mediaType = "before";
        EXPECT_EQ(mediaTypeFromHeaderLine(c.line, mediaType), c.found);
        EXPECT_EQ(mediaType, c.mediaType);
    }
}

TEST(CharsetFromHeaderLineTest, ReadsTheCharsetParameter)
{
    struct Case {
        const char* line;
        bool found;
        const char* charset;
    } cases[] = {
        {"Content-Type: text/html; charset=UTF-8", true, "utf-8"},
        {"content-type: text/plain;charset=Windows-1252", true, "windows-1252"},
        {"Content-Type: text/html; charset=iso-8859-1; format=flowed", true, "iso-8859-1"},
        {"Content-Type: text/html; charset = utf-8", true, "utf-8"},     // blanks around "=" skipped
        {"Content-Type: text/html; charset= utf-8 ", true, "utf-8"},
        {"Content-Type: text/html; charset=\"utf-8\"", true, "utf-8"},   // a quoted string
        {"Content-Type: text/html; charset=\"UTF-8\"; q=1", true, "utf-8"},
        {"Content-Type: text/html; charset=\"ut\\f-8\"", true, "utf-8"}, // a quoted pair
        {"Content-Type: text/html;  Charset=KOI8-R", true, "koi8-r"},
        {"Content-Type: text/html; name=\"a;charset=x\"; charset=utf-8", true, "utf-8"},
        {"Content-Type: text/html; xcharset=big5", false, "before"},
        {"Content-Type: text/html; charset=", true, ""},
        {"Content-Type: text/html", false, "before"},
        {"X-Content-Type: text/html; charset=utf-8", false, "before"},
        {"Content-Language: charset=utf-8", false, "before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string charset = "before";
        EXPECT_EQ(charsetFromHeaderLine(c.line, charset), c.found);
        EXPECT_EQ(charset, c.charset);
    }
}

TEST(ServerPartOfUrlTest, KeepsSchemeAndServerWithTheFirstSeparator)
{
    struct Case {
        const char* url;
        const char* expected;
    } cases[] = {
        {"http://example.org/dir/page.html", "http://example.org/"},
        {"https://example.org:8443/a?b=/c", "https://example.org:8443/"},
        {"http://example.org", "http://example.org"},
        {"https://example.org", "https://example.org"},
        {"http://example.org\\dir\\page", "http://example.org\\"},
        {"example.org/dir", "example.org/"},
        {"", ""},
        // The scheme is matched with its exact case, so an upper-case scheme's own slash is found.
        {"HTTP://example.org/dir", "HTTP:/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(Downloader::serverPartOfUrl(c.url), c.expected);
    }
}

TEST(IsHttpUrlTest, AcceptsHttpAndHttpsOnly)
{
    EXPECT_TRUE(isHttpUrl("http://a/"));
    EXPECT_TRUE(isHttpUrl("HTTPS://a/"));
    EXPECT_FALSE(isHttpUrl("file:///etc/passwd"));
    EXPECT_FALSE(isHttpUrl("ftp://a/"));
    EXPECT_FALSE(isHttpUrl("httpx://a/"));
    EXPECT_FALSE(isHttpUrl("/relative"));
}


TEST(SystemProxyFromEnvironmentTest, CarriesServersPortsAndBypass)
{
    struct Case {
        const char* http;
        const char* https;
        const char* noProxy;
        bool enabled;
        const char* httpServer;
        int httpPort;
        const char* httpsServer;
        int httpsPort;
    } cases[] = {
        {nullptr, nullptr, nullptr, false, "", 0, "", 0},
        {"http://proxy.lan:3128/", nullptr, "localhost,.lan", true, "proxy.lan", 3128, "", 0},
        {"proxy.lan:8080", "http://user:pw@secure.lan:3129", nullptr, true, "proxy.lan", 8080, "secure.lan", 3129},
        {nullptr, "[::1]:3130", nullptr, true, "", 0, "[::1]", 3130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.http ? c.http : "-") + " " + (c.https ? c.https : "-"));
        hwtest::ScopedEnv a("http_proxy", c.http), b("https_proxy", c.https), d("HTTP_PROXY", nullptr),
            e("HTTPS_PROXY", nullptr), f("no_proxy", c.noProxy), g("NO_PROXY", nullptr);
        SystemProxySettings p = systemProxyFromEnvironment();
        EXPECT_EQ(p.enabled, c.enabled);
        EXPECT_EQ(p.httpServer, c.httpServer);
        EXPECT_EQ(p.httpPort, c.httpPort);
        EXPECT_EQ(p.httpsServer, c.httpsServer);
        EXPECT_EQ(p.httpsPort, c.httpsPort);
        EXPECT_EQ(p.bypass, c.noProxy ? c.noProxy : "");
    }
}
