#pragma once
// Pure text helpers of the downloader, kept apart so they can be tested without a server.

#include <string>
#include <string_view>

// The page text as the check reads it: the raw body is cut at its first NUL byte, split into lines
// at CR, LF or CR LF, and joined again with CR LF after every line, the last one included. An
// empty body (or one that starts with NUL) gives an empty text.
std::string joinResponseLines(std::string_view raw);

// The UTF-16 form a response body is in, as iconv names it ("UTF-16LE" or "UTF-16BE"), or empty
// when it is not UTF-16. A byte-order mark (FF FE, FE FF) decides first. Without one, `declared`
// (the site's forced encoding, else the charset of the Content-Type header) decides: "utf-16le"
// and "utf-16be" name their order; plain "utf-16" takes it from where the zero bytes fall (the
// high byte of every ASCII character is zero), little-endian when they do not tell.
std::string utf16FormOf(std::string_view raw, std::string_view declared);

// The page text of a response body. A UTF-16 body (utf16FormOf) is converted to UTF-8 whole
// first, so that neither the cut at NUL nor the line breaks split its characters, and
// `convertedFromUtf16` becomes true; any other body is what joinResponseLines gives, and the
// flag false. `raw` is taken over and left empty.
std::string responseText(std::string&& raw, std::string_view declared, bool& convertedFromUtf16);

// Reads the character set from one response header line (without its line break). When the line,
// lower-cased, begins with "content-type" and has a "charset" parameter, sets `charset` to its
// lower-cased value as RFC 9110 reads it (a quoted string unquoted and unescaped; blanks around
// "=" passed over) and returns true. Otherwise returns false and leaves `charset` alone.
bool charsetFromHeaderLine(std::string_view line, std::string& charset);

// True when the URL begins, without regard to case, with "http://" or "https://".
bool isHttpUrl(std::string_view url);
