#pragma once
// Helpers that take URLs apart, repair them, turn them into text for file names, and the
// percent-encoding in which free texts are stored. They keep no state and may run on any thread
// at the same time; findRootDomain and FixURLParameters write debug lines (DBG_BASIC). None of
// them reports an error.
//
// getDocumentFolder, getServerRoot and FixURLParameters protect lower-case "http://" and
// "https://" while they look for "/", so that the scheme's slashes never count as separators.

#include <string>
#include <string_view>

// The URL of the folder that holds the page, without a trailing "/":
// "http://host/dir/page.html?x=1" -> "http://host/dir". A "/" or "\" directly followed by "?" is
// passed over; then the text is cut at its first "?".
std::string getDocumentFolder(const std::string& url);

// Scheme, host and the first "/" after the host ("http://host/dir/page" -> "http://host/"); the
// first "\" when there is no "/"; the whole URL when there is neither.
std::string getServerRoot(const std::string& url);

// The text (a URL, or a message that quotes URLs) with the password of every URL's
// "user:password@" part replaced by "***", for the debug log. Every log line that names a URL
// a user typed goes through it.
std::string urlForLog(std::string_view text);

// The last two dot-separated labels of the host ("https://a.b.c.d/x" -> "c.d"); a port stays
// attached. Callers compare two results exactly.
std::string findRootDomain(const std::string& url);

// The extension of the last path segment, from its last "." to the end of the URL, a query
// included ("http://host/dir/page.html?x=1" -> ".html?x=1"); empty when that segment has no dot
// or the URL holds no "/" or "\" after its scheme.
std::string getUrlExtension(const std::string& url);

// Lower-cases `text`, removes "http://" and "https://" and replaces |, >, <, ~, &, ?, :, ;, "..",
// "/" and "\" by "_", for use in file and folder names.
void urlToFileName(std::string& text);

// The scheme of an address that names one other than "http://" and "https://", as written, with
// its ":" ("file:", "FTP:", "javascript:", "mailto:"); empty for a web address and for one that
// names no scheme. A scheme is a letter followed by letters, digits, "+", "-" or "." up to a ":"
// ("z39.50r:"). Two forms of it name none, as they are a host:
// - a name followed by ":" and a port ("localhost:8080/x", "host:81?q");
// - a name, ":", anything and an "@" before the first "/", "?" or "#": a login in front of the
//   host ("admin:secret@192.168.1.1/status.html", "user:pw@host.test"). The names of schemes whose
//   addresses hold such an "@" stay schemes: about, data, file, javascript, mailto, news, nntp,
//   place, sip, sips and xmpp ("mailto:a@b.test"), and http and https ("http:pw@host.test").
std::string nonWebScheme(std::string_view url);

// Puts "http://" in front of an address that begins with no scheme (as nonWebScheme reads one: a
// host with its port or a login in front of it begins with none), whatever it holds further on
// ("a.test/r?u=http://b.test/"); an empty text becomes "http://". An address that begins with a
// scheme stays as it is. Every place that completes a typed, dropped or imported address calls
// it, after refusing another scheme than http and https.
void ensureHttpScheme(std::string& url);

// Inserts "/" before the first "?" when the URL has a query (a "?" after its first byte) but no
// "/" after the scheme before it: "http://host?x=1" -> "http://host/?x=1".
void FixURLParameters(std::string& url);

// Percent-decoding: "+" is a blank, "%" and two hexadecimal digits give that byte, a "%" without
// two digits is dropped. The result ends at the first NUL byte (raw or decoded).
std::string urlDecode(const std::string& text);

// Percent-encoding of a stored text: "0".."9" and "@".."z" stand for themselves, every other byte
// is "%" and two upper-case hexadecimal digits. Never writes "+". urlDecode(urlEncode(t)) == t for
// every text without NUL bytes.
std::string urlEncode(const std::string& text);

// A URL reference resolved against the absolute URL `base` as RFC 3986 section 5.2 does it
// (strict parser): "#sec", "?p=2", "//host/x", "../up.html" and absolute references alike, with
// the dot segments removed. The fragment of the reference is kept (see withoutFragment). A base
// without a scheme gives the reference as it stands.
std::string resolveUrlReference(const std::string& base, const std::string& reference);

// The URL up to its first "#".
std::string withoutFragment(const std::string& url);
