#include "app/util/UrlUtils.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* in;
    const char* out;
};

void expectEach(const char* name, std::string (*fn)(const std::string&), std::initializer_list<Case> cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name) + "(" + c.in + ")");
        EXPECT_EQ(fn(c.in), c.out);
    }
}

void expectEachInPlace(const char* name, void (*fn)(std::string&), std::initializer_list<Case> cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name) + "(" + c.in + ")");
        std::string s = c.in;
        fn(s);
        EXPECT_EQ(s, c.out);
    }
}

TEST(GetDocumentFolderTest, Table)
{
    expectEach("getDocumentFolder", getDocumentFolder, {
        {"http://host/dir/page.html?x=1", "http://host/dir"},
        {"http://host/dir/", "http://host/dir"},
        {"http://host", "http://host"},
        {"http://host/dir/?q=1", "http://host"},
        {"http://host/page?a=b/c", "http://host/page"},
        {"", ""},
        {"https://host/a/b/c.html", "https://host/a/b"},
        {"C:\\dir\\file.htm", "C:\\dir"},
    });
}

TEST(GetServerRootTest, Table)
{
    expectEach("getServerRoot", getServerRoot, {
        {"http://host/dir/page", "http://host/"},
        {"http://host", "http://host"},
        {"HTTP://host/x", "HTTP:/"},
        {"http://host\\dir\\p", "http://host\\"},
        {"https://h/a", "https://h/"},
    });
}

TEST(UrlForLogTest, HidesThePasswordOnly)
{
    struct Case {
        const char* url;
        const char* expected;
    } cases[] = {
        {"http://user:secret@example.org/a", "http://user:***@example.org/a"},
        {"https://user:p@ss:word@example.org", "https://user:***@example.org"},
        {"http://user@example.org/a", "http://user@example.org/a"},
        {"http://example.org/a?x=u:p@q", "http://example.org/a?x=u:p@q"},
        {"http://example.org:8080/", "http://example.org:8080/"},
        {"127.0.0.1", "127.0.0.1"},
        {"Issue another request to this URL: 'http://u:pw@h/x'", "Issue another request to this URL: 'http://u:***@h/x'"},
        {"a http://u:p1@h b https://v:p2@k:1/", "a http://u:***@h b https://v:***@k:1/"},
        {"http://u:pw@h", "http://u:***@h"},
        {"://", "://"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(urlForLog(c.url), c.expected);
    }
}

TEST(FindRootDomainTest, Table)
{
    expectEach("findRootDomain", findRootDomain, {
        {"https://a.b.c.d/x", "c.d"},
        {"http://10.0.0.1/", "0.1"},
        {"http://host:8080/x", "host:8080"},
        {"http://www.example.com/page", "example.com"},
        {"http://example.com", "example.com"},
    });
}

TEST(GetUrlExtensionTest, Table)
{
    expectEach("getUrlExtension", getUrlExtension, {
        {"http://host/dir/page.html?x=1", ".html?x=1"},
        {"http://host/a.tar.gz", ".gz"},
        {"http://host/dir.d/page", ""},
        {"http://a.b.c", ""},
        {"", ""},
    });
}

TEST(UrlToFileNameTest, Table)
{
    expectEachInPlace("urlToFileName", urlToFileName, {
        {"http://Host/a/b.html?x=1&y=2", "host_a_b.html_x=1_y=2"},
        {"C:\\Groups\\News\\", "c__groups_news_"},
        {"a...b....c", "a_.b__c"},
        {"x*\"%= .y", "x*\"%= .y"},
        {"", ""},
        {"Caf\xC3\x89/Men\xC3\x9C", "caf\xC3\xA9_men\xC3\xBC"},
    });
}

TEST(EnsureHttpSchemeTest, Table)
{
    expectEachInPlace("ensureHttpScheme", ensureHttpScheme, {
        {"host/page", "http://host/page"},
        {"HTTPS://host", "HTTPS://host"},
        {"ftp://host/?u=http://x", "ftp://host/?u=http://x"},
        {"", "http://"},
        {"localhost:8080/x", "http://localhost:8080/x"},
        // In front of every address that begins with no scheme, whatever it holds further on.
        {"a.test/r?u=http://b.test/", "http://a.test/r?u=http://b.test/"},
        {"a.test/?u=HTTPS://b.test/", "http://a.test/?u=HTTPS://b.test/"},
        {"%20http://a.test", "http://%20http://a.test"},
        {"user:pw@host.test", "http://user:pw@host.test"},
        {"admin:secret@192.168.1.1/status.html", "http://admin:secret@192.168.1.1/status.html"},
        // Never in front of an address that begins with one.
        {"http://a.test/", "http://a.test/"},
        {"mailto:a@b.test", "mailto:a@b.test"},
    });
}

TEST(NonWebSchemeTest, Table)
{
    expectEach("nonWebScheme", [](const std::string& url) { return nonWebScheme(url); }, {
        {"http://host/", ""},
        {"HTTPS://host/", ""},
        {"host/page", ""},
        {"www.host.test", ""},
        {"localhost:8080/x", ""},
        {"localhost:8080", ""},
        {"host.test:81?q=1", ""},
        {"host.test:81#top", ""},
        {"127.0.0.1:8080/x", ""},
        {"[::1]:8080/x", ""},
        {"host/a:b", ""},
        {"file:///etc/hostname", "file:"},
        {"FILE:///etc/hostname", "FILE:"},
        {"javascript:alert(1)", "javascript:"},
        {"ftp://host/x", "ftp:"},
        {"mailto:someone@host.test", "mailto:"},
        {"svn+ssh://host/x", "svn+ssh:"},
        {"z39.50r://host.test:210/db", "z39.50r:"},
        {"http:/host", "http:"},
        {"localhost:", "localhost:"},
        {"host:8080x", "host:"},
    });
}

// A name, ":", anything and "@" before the first "/", "?" or "#" is a login in front of the host,
// not a scheme; the names of schemes whose addresses hold an "@" without "//" (mailto:, news:
// ...) stay schemes.
TEST(NonWebSchemeTest, ALoginBeforeTheHostIsNoScheme)
{
    expectEach("nonWebScheme", [](const std::string& url) { return nonWebScheme(url); }, {
        {"admin:secret@192.168.1.1/status.html", ""},
        {"user:pw@host.test:8080/x", ""},
        {"user:pw@host.test", ""},
        {"user:8080@host.test/x", ""},
        {"first.last:p:w@host.test?q=1", ""},
        {"user:@host.test", ""},
        {"mailto:a@b.test", "mailto:"},
        {"MailTo:a@b.test?subject=x", "MailTo:"},
        {"news:1234@host.test", "news:"},
        {"sip:alice@host.test", "sip:"},
        {"xmpp:alice@host.test", "xmpp:"},
        {"javascript:alert('a@b')", "javascript:"},
        {"data:,a@b", "data:"},
        {"http:pw@host.test", "http:"},
        {"user:pw/x@host.test", "user:"},
        {"user:pw?x@host.test", "user:"},
        {"user:pw#x@host.test", "user:"},
    });
}

TEST(FixURLParametersTest, Table)
{
    expectEachInPlace("FixURLParameters", FixURLParameters, {
        {"http://host?x=1", "http://host/?x=1"},
        {"host?x", "host/?x"},
        {"?x", "?x"},
        {"http://host/?x", "http://host/?x"},
        {"http://host/a?x", "http://host/a?x"},
        {"https://h?u=http://z/", "https://h/?u=http://z/"},
        {"http://host", "http://host"},
    });
}

TEST(UrlDecodeTest, Table)
{
    expectEach("urlDecode", urlDecode, {
        {"a+b%20c", "a b c"},
        {"a%2Bb", "a+b"},
        {"100%", "100"},
        {"%zz", "zz"},
        {"%4", "4"},
        {"a%%41", "aA"},
        {"a%00b", "a"},
        {"%e9", "\xE9"},
        {"", ""},
    });
}

TEST(UrlDecodeTest, StopsAtRawNul)
{
    EXPECT_EQ(urlDecode(std::string("ab\0cd", 5)), "ab");
}

TEST(UrlEncodeTest, Table)
{
    expectEach("urlEncode", urlEncode, {
        {"a-b.c_d~e", "a%2Db%2Ec_d%7Ee"},
        {"00", "00"},
        {"0", "0"},  // a note of "0" must survive a save
        {"", ""},
        {"\xE9", "%E9"},
        {"a b+c", "a%20b%2Bc"},
        {"@[\\]^_`{", "@[\\]^_`%7B"},
        {"\r\n", "%0D%0A"},
    });
}

TEST(UrlEncodeTest, DecodeGivesEveryByteBack)
{
    std::string all;
    for (int c = 1; c < 256; ++c)
        all.push_back(static_cast<char>(c));
    const std::string texts[] = {all, "0", "1", "a+b", "%41", "\xC3\xA9t\xC3\xA9 (summer)"};
    for (const std::string& text : texts) {
        const std::string encoded = urlEncode(text);
        EXPECT_EQ(encoded.find('+'), std::string::npos);
        EXPECT_EQ(urlDecode(encoded), text);
    }
}

// RFC 3986 section 5.4: the normal and the abnormal examples against "http://a/b/c/d;p?q".
TEST(ResolveUrlReferenceTest, Rfc3986Examples)
{
    const std::string base = "http://a/b/c/d;p?q";
    const std::pair<const char*, const char*> cases[] = {
        {"g:h", "g:h"}, {"g", "http://a/b/c/g"}, {"./g", "http://a/b/c/g"}, {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"}, {"//g", "http://g"}, {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"}, {"g#s", "http://a/b/c/g#s"}, {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"}, {"g;x", "http://a/b/c/g;x"}, {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"}, {".", "http://a/b/c/"}, {"./", "http://a/b/c/"}, {"..", "http://a/b/"},
        {"../", "http://a/b/"}, {"../g", "http://a/b/g"}, {"../..", "http://a/"}, {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // abnormal
        {"../../../g", "http://a/g"}, {"../../../../g", "http://a/g"}, {"/./g", "http://a/g"},
        {"/../g", "http://a/g"}, {"g.", "http://a/b/c/g."}, {".g", "http://a/b/c/.g"}, {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"}, {"./../g", "http://a/b/g"}, {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"}, {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"}, {"g?y/./x", "http://a/b/c/g?y/./x"}, {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"}, {"g#s/../x", "http://a/b/c/g#s/../x"}, {"http:g", "http:g"},
    };
    for (const auto& [reference, expected] : cases) {
        SCOPED_TRACE(reference);
        EXPECT_EQ(resolveUrlReference(base, reference), expected);
    }
}

TEST(ResolveUrlReferenceTest, PageLinks)
{
    const std::string page = "http://x.test/docs/page.html";
    const std::pair<const char*, const char*> cases[] = {
        {"#sec", "http://x.test/docs/page.html#sec"},
        {"?p=2", "http://x.test/docs/page.html?p=2"},
        {"//cdn.test/x.html", "http://cdn.test/x.html"},
        {"../up.html", "http://x.test/up.html"},
        {"next.html", "http://x.test/docs/next.html"},
        {"https://y.test/a/./b/../c", "https://y.test/a/c"},
    };
    for (const auto& [reference, expected] : cases) {
        SCOPED_TRACE(reference);
        EXPECT_EQ(resolveUrlReference(page, reference), expected);
    }
    EXPECT_EQ(resolveUrlReference("no scheme", "x.html"), "x.html");
    EXPECT_EQ(withoutFragment("http://x.test/a#b#c"), "http://x.test/a");
    EXPECT_EQ(withoutFragment("http://x.test/a"), "http://x.test/a");
}

} // namespace
