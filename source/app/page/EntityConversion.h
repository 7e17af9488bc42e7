#pragma once
// Character references in page texts. Numeric references ("&#233;", "&#xE9;", and the same with
// the ampersand escaped once more, "&amp;#233;", as feeds and XHTML pages write them) become the
// UTF-8 characters they stand for; the four markup references become "<", ">", '"' and "&".
// A reference that is unterminated, empty or names no valid character is left exactly as written:
// no conversion ever drops text, and no multi-byte character is split.
//
// All functions are pure (apart from writing their text argument), take time linear in the
// text, and may be called from any thread.

#include <cstddef>
#include <string>
#include <string_view>

// The UTF-8 text a numeric reference to `code` stands for; empty when the code is no valid
// character (0, a surrogate, beyond U+10FFFF, a C0 control other than TAB/LF/FF/CR, DEL, or one of
// the five holes of Windows-1252). Codes 128..159 are read as Windows-1252, as browsers do
// ("&#150;" is an en dash).
std::string charToEntity(long code);

// Decodes every reference of the form prefix + digits + ";" in one pass: hexadecimal digits when
// `hex` is set, decimal ones otherwise.
void decodeCharRefs(std::string& text, std::string_view prefix, bool hex);

// Decodes the numeric references ("&#", "&#x", "&#X", "&amp;#", "&amp;#x", "&amp;#X"), then
// collapses "&amp;nbsp;" to "&nbsp;" and a run "&amp;amp;...amp;" to "&amp;". A reference to "&"
// joins the text after it, so "&#38;#233;" decodes twice. Returns true.
bool XHtmlToHtml(std::string& text);

// Replaces "&lt;", "&gt;", "&quot;" by their characters, then "&amp;" (with every "amp;" that
// follows it directly) by "&". Other named references stay. Returns true.
bool translateEntities(std::string& text);

// Brings a page text whose numeric references XHtmlToHtml has decoded into the form the page
// nodes keep: HTML text that a writer can put out as it stands. "<" and ">" become "&lt;" and
// "&gt;", and an "&" that does not begin a valid, terminated reference becomes "&amp;"; the
// references themselves ("&amp;", "&lt;", "&nbsp;", ...) are kept as the page wrote them, so that
// the page shows what its author wrote and page text can never hold markup.
void escapeNodeText(std::string& text);

// Every valid, terminated character reference (numeric or named) replaced by its UTF-8 text;
// everything else as it stands. For texts shown as plain text (the page title).
std::string decodeCharacterReferences(std::string_view text);

// The page text as the user reads it, for the change filter of a check: "&amp;", "&lt;", "&gt;",
// "&quot;", "&apos;" and every valid numeric reference ("&#39;", "&#x26;") become their
// characters, each read once ("&amp;lt;" gives "&lt;"). Other named references ("&nbsp;",
// "&eacute;") stay as written, as they always did for the match strings.
std::string decodeMarkupEscapes(std::string_view text);

// Reads one character reference at s[0] == '&' within n bytes: "&#digits;", "&#xhex;" or
// "&name;" for a name of the entity table. On success appends its UTF-8 text to `out` and returns
// the bytes read (";" included); returns 0 and appends nothing when s does not begin a valid,
// terminated reference.
size_t readCharacterReference(const char* s, size_t n, std::string& out);
