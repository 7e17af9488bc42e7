#pragma once
// Pure text helpers of the downloader, kept apart so they can be tested without a server.

#include <string>
#include <string_view>

// The page text as the check reads it: the raw body is cut at its first NUL byte, split into lines
// at CR, LF or CR LF, and joined again with CR LF after every line, the last one included. An
// empty body (or one that starts with NUL) gives an empty text.
std::string joinResponseLines(std::string_view raw);

// Whether a body of this media type (lower case, without parameters) is read as text: no type at
// all, text/*, XML (*/xml) and the XML types of feeds and pages (*/*+xml), JSON (*/json,
// */*+json) and JavaScript (application/javascript, application/ecmascript and their x- forms).
// Any other type is a file the user watches, such as an image or a PDF.
bool isTextMediaType(std::string_view mediaType);

// The page text of a response body, after joinResponseLines. `declared` is the site's forced
// encoding, else the charset of the Content-Type header; `mediaType` is the Content-Type's media
// type (isTextMediaType). The body is converted to UTF-8 whole first, and `convertedToUtf8` set,
// when it is UTF-16 or UTF-32 (unicodeFormOf: by its mark, a UTF-16 or UTF-32 label that its bytes
// allow, or markup or ASCII in UTF-16), when it carries a UTF-16 label that its bytes deny (it
// is read as if it had no label), and when a text holds a zero byte (which becomes U+FFFD rather than
// the end of the page). Any other body is taken as it is and cut at its first zero byte, and the
// flag is false. `raw` is taken over and left empty. `zeroCharacters`, when given, gets the number
// of U+FFFD characters that stand for zero bytes (or NUL characters) of a body of a text type when
// they are those of a text (PageCharsetConversion::zeroCharacters): odd characters of a text, which
// the test for a binary file passes over; 0 for a binary's and for any other body.
std::string responseText(std::string&& raw, std::string_view declared, std::string_view mediaType,
                         bool& convertedToUtf8, size_t* zeroCharacters = nullptr);

// Reads the media type from one response header line (without its line break). When the line,
// lower-cased, is a Content-Type header, sets `mediaType` to its value in lower case without
// parameters and blanks (empty for an empty value) and returns true. Otherwise returns false and
// leaves `mediaType` alone.
bool mediaTypeFromHeaderLine(std::string_view line, std::string& mediaType);

// Reads the character set from one response header line (without its line break). When the line,
// lower-cased, begins with "content-type" and has a "charset" parameter, sets `charset` to its
// lower-cased value as RFC 9110 reads it (a quoted string unquoted and unescaped; blanks around
// "=" passed over) and returns true. Otherwise returns false and leaves `charset` alone.
bool charsetFromHeaderLine(std::string_view line, std::string& charset);

// True when the URL begins, without regard to case, with "http://" or "https://".
bool isHttpUrl(std::string_view url);
