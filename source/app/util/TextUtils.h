#pragma once
// Small text helpers used everywhere: replacing substrings, wildcard patterns, counting words,
// line breaks, trailing separators. Texts are UTF-8 byte strings; comparisons are byte for byte
// and case-sensitive. No function here keeps state, so all of them may run on any thread at the
// same time. None of them fails; bool results are their only signals.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Returns `text` with every occurrence of `from` replaced by `to`; an empty `from` returns the
// text unchanged. When `to` is shorter than `from`, the search starts again at the earliest place
// a new occurrence could have been formed, so runs collapse completely ("/././" -> "/" for "/./"
// -> "/", "&amp;amp;" -> "&amp;"). Otherwise the text is replaced in one left-to-right pass and the
// inserted `to` is not searched again, so the call ends even when `to` contains `from`. Time
// grows linearly with the text for given `from` and `to` (a 1 MB text with 20,000 matches takes
// milliseconds).
std::string replaceAll(const std::string& text, const std::string& from, const std::string& to);

// True when the whole `text` matches `pattern`: "*" matches any run of bytes, "?" exactly one
// byte, "\" makes the next pattern byte literal (a "\" at the very end of the pattern is itself
// literal). The patterns "*" and "*.*" match every text, the empty one included. A "*" that is not
// the last pattern byte needs at least one text byte after it ("a**" does not match "a"). Case
// matters: callers lower-case both sides for a case-blind match. Time is bounded by
// O(pattern length * text length). Null arguments count as empty texts.
bool wildcardMatch(const char* pattern, const char* text);
bool wildcardMatch(const std::string& pattern, const std::string& text);

// The number of words: runs of word characters. ASCII word characters are "'", "-", digits,
// letters and "`"; a multi-byte UTF-8 letter (Latin-1 letters, every letter from U+0100 up, and
// combining marks) is one word character; "×" and "÷" separate. A byte that is not valid UTF-8
// is classified as the Windows-1252 letter it would have been. A "\" separates but does not end a
// word, so word characters right after it never start a new word ("one\two" is one word).
int countWords(const std::string& text);

// Inserts a CR before every LF that does not directly follow one.
void normalizeLineBreaks(std::string& text);

// Texts are already UTF-8 on this system: returns `text` unchanged.
std::string ansiToUtf8(const std::string& text);

// Replaces every byte `from` of the NUL-terminated `s` by `to`. A null `s` is ignored.
void replaceChar(char* s, char from, char to);

// Remove every trailing "\" (or "/"); a text made only of them becomes empty.
void stripTrailingBackslash(std::string& text);
void stripTrailingSlash(std::string& text);
// Append "\" (or "/") unless the text already ends with one; an empty text becomes "\" (or "/").
void addTrailingBackslash(std::string& text);
void addTrailingSlash(std::string& text);
// Splits a path at its last "/": `folder` becomes what stands up to and with it, `name` what
// follows. A path without "/" leaves `folder` as it was and becomes `name` whole.
void splitFolderAndName(const std::string& path, std::string& folder, std::string& name);


// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence: a sequence that would
// be cut is dropped whole. A text of `limit` bytes or fewer is left as it is, so a caller that
// truncated already keeps at least one byte beyond the limit.
void cutUtf8(std::string& text, size_t limit);

// The text without its leading and trailing bytes 0 to 32 (blanks and control characters).
std::string_view trimWhite(std::string_view text);

// Decodes the well-formed UTF-8 sequence of two to four bytes at text[i] into `cp` and returns its
// length; returns 0 when the bytes there are no such sequence (an ASCII byte, a cut or overlong
// sequence, a surrogate, a value past U+10FFFF).
size_t decodeUtf8(std::string_view text, size_t i, uint32_t& cp);

// Whether every byte of `text` belongs to ASCII or to a well-formed UTF-8 sequence.
bool isValidUtf8(std::string_view text);

// Lower-cases the ASCII letters "A".."Z" only; every other byte is kept as it is.
std::string toLowerAscii(std::string_view text);

// Lower-cases every letter of a UTF-8 text (ASCII and beyond: "ÉTÉ" -> "été"). Bytes that are
// not valid UTF-8 are kept as they are.
std::string toLowerUtf8(const std::string& text);
