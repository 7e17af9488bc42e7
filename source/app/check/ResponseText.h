#pragma once
// Pure text helpers of the downloader, kept apart so they can be tested without a server.

#include <string>
#include <string_view>

// The page text as the check reads it: the raw body is cut at its first NUL byte, split into lines
// at CR, LF or CR LF, and joined again with CR LF after every line, the last one included. An
// empty body (or one that starts with NUL) gives an empty text.
std::string joinResponseLines(std::string_view raw);

// Reads the character set from one response header line (without its line break). When the line,
// lower-cased, begins with "content-type" and has a "charset" parameter, sets `charset` to its
// lower-cased value as RFC 9110 reads it (a quoted string unquoted and unescaped; blanks around
// "=" passed over) and returns true. Otherwise returns false and leaves `charset` alone.
bool charsetFromHeaderLine(std::string_view line, std::string& charset);

// True when the URL begins, without regard to case, with "http://" or "https://".
bool isHttpUrl(std::string_view url);
