#pragma once
// Conversion of downloaded pages to UTF-8, the one text form used inside the program. The charset
// is taken, in this order, from a byte-order mark, from the caller (the site's forced encoding
// or the charset of the response headers; a UTF-16 or UTF-32 label only where the bytes can be
// that, and a label iconv does not know not at all), from markup in UTF-16 at the start of a page
// without a label or from ASCII in UTF-16, from the page's own meta or XML declaration, and finally
// by looking at the bytes (UTF-8 when they are well-formed UTF-8, else Windows-1252).
// Labels are read as browsers read them ("iso-8859-1" and "us-ascii" mean Windows-1252).
//
// Conversion goes through iconv. Bytes the charset cannot decode, and NUL bytes, become U+FFFD,
// so the result is always well-formed UTF-8 without NUL; the page parser counts those
// replacement characters, less those of a text's zero bytes, when it decides whether a page is
// binary. In UTF-16 and UTF-32 a bad code unit (a lone surrogate, say) becomes one U+FFFD and the
// text goes on after that unit.
//
// All functions are pure and may run on any thread at the same time.

#include <cstddef>
#include <string>
#include <string_view>

struct PageCharsetConversion {
    std::string text;        // the page as UTF-8
    std::string charset;     // the charset it was read in (iconv's name, e.g. "WINDOWS-1252")
    size_t replacedBytes = 0; // undecodable and NUL bytes replaced by U+FFFD
    // Of those, the zero bytes (and NUL characters of UTF-16 or UTF-32) when they are those of a
    // text: runs that pad it, at its end or after a field, and a few stray ones. 0 when they are a
    // binary's: beside a control byte (0x01-0x08, 0x0E-0x1F), or scattered among the other bytes
    // (more than ten runs that each come fewer than four characters after the last).
    size_t zeroCharacters = 0;
};

// Converts `page` to UTF-8; `declared` may be empty. An unknown declared label is ignored in
// favour of the page's own declaration or the byte test.
PageCharsetConversion convertPageToUtf8(std::string_view page, std::string_view declared);
// The same, taking the page over: a page already in well-formed UTF-8 becomes the result's text
// without a copy. `page` is left empty either way.
PageCharsetConversion convertPageToUtf8(std::string&& page, std::string_view declared);

// The charset the page names in a meta element (either form) or its XML declaration, looked for
// in its first 8 KB; empty when it names none.
std::string sniffDeclaredCharset(std::string_view page);

// The iconv name for a charset label ("ISO-8859-1" -> "WINDOWS-1252", " utf8 " -> "UTF-8",
// "unicode" -> "UTF-16"); empty for an empty label.
std::string normalizeCharsetLabel(std::string_view label);

// The UTF-16 or UTF-32 form the page is in, as iconv names it ("UTF-16LE", "UTF-16BE",
// "UTF-32LE" or "UTF-32BE"), or empty when it is in neither. A byte-order mark decides first
// (FF FE 00 00 is UTF-32LE when what follows reads as UTF-32, else UTF-16LE beginning with U+0000).
// Without one, a UTF-16 label in `declared` names the form unless the page has no zero byte, or
// reads as a text of one byte a character (ASCII or well-formed UTF-8 without control bytes) apart
// from zero bytes that do not fall in step as those of ASCII in UTF-16 do (stray ones, a run of
// them). A page of ASCII whose units take few values on the side of its zero bytes, the commonest
// of them 0x09 to 0x0D, is a text in an Indic script (U+0900-U+0DFF) and keeps the label. Plain
// "UTF-16" then takes its byte order from the side whose bytes take fewer values, the high bytes
// of the characters. A UTF-32 label names the form when the page reads as UTF-32, plain
// "UTF-32" in the byte order its zero bytes give. Without a label (or with one iconv does not know),
// a page that begins with markup in UTF-16 (a "<" and the next character, each with a zero byte
// beside it), or one of ASCII characters in UTF-16 (one byte of every code unit zero, the other
// ASCII), is UTF-16 in that byte order.
std::string unicodeFormOf(std::string_view page, std::string_view declared);

// The bytes of a page that are no text: NUL bytes, bytes outside well-formed UTF-8 sequences,
// and U+FFFD characters (each standing for a byte a conversion could not decode).
size_t countUndecodableBytes(std::string_view text);
// The U+FFFD characters of the text.
size_t countReplacementCharacters(std::string_view text);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isWellFormedUtf8(std::string_view text);
