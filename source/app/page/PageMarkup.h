#pragma once
// The fixed texts of the highlighted page and the small text helpers that the page writers
// share: tag text, escaping of written text and attribute values, lower-casing, keyword search.
// The fixed texts are the interface to the page view, the change navigation and the mails,
// which look for them verbatim. All functions are pure and may be called from any thread.

#include <string>
#include <string_view>
#include <vector>

#include "app/page/TQNCommon.h"

namespace pagemarkup {

inline constexpr std::string_view kRunOpening = "<div class=\"hrwick_c\"><HRWICK>";
inline constexpr std::string_view kRemovedOpening = "<div class=\"hrwick_r\"><HRWICK>";
inline constexpr std::string_view kRunClosing = "</HRWICK></div>&nbsp;";
inline constexpr std::string_view kBaseMarker = "<!--LWBASEHREF-->";
inline constexpr std::string_view kScriptRemoved = "<!-- Script removed by Harrowick -->";
inline constexpr std::string_view kChangedStyle =
    "<style type=\"text/css\">div.hrwick_c{background-color:#FFFF00;color:#800000;display:inline;}</style>";
inline constexpr std::string_view kRemovedStyle =
    "<style type=\"text/css\">div.hrwick_r{background-color:#FFFF00;color:#FF0000;"
    "text-decoration:line-through;display:inline;}</style>";
inline constexpr std::string_view kCssPlaceholder = "<HRWICK_CSS_PLACEHOLDER>";
inline constexpr std::string_view kXmlCssPlaceholder = "<HRWICK_XML_CSS_PLACEHOLDER>";
inline constexpr std::string_view kDoctype =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">";

// How a quoted attribute value is enclosed: as the page writer does (a single quote when the
// value holds a double quote) or, in the feed writers, always in double quotes.
enum class QuoteRule { AsPage, AlwaysDouble };

// The tags a change run stays open across (`lowerName` lower-cased and trimmed): a, b and i,
// start or end.
bool isRunTag(std::string_view lowerName);
// The index of the first text node after a node (or the node count), for a writer that asks
// for its nodes in increasing order: no table as long as the node list is kept.
class NextTextCursor {
public:
    explicit NextTextCursor(const TQNNodeList& nodes) : m_nodes(nodes) {}
    size_t after(size_t index);

private:
    const TQNNodeList& m_nodes;
    size_t m_next = 0; // the first text node after the last index asked for
    bool m_started = false;
};

bool containsText(std::string_view text, std::string_view part);
// True when `lowerText` contains any non-empty entry of `keywords` (lower-cased already).
bool containsKeyword(std::string_view lowerText, const std::vector<std::string>& keywords);

// Empties the value of every src attribute of `tag` whose percent-decoded, lower-cased value holds
// one of `keywords`; true when at least one did.
bool clearScriptSourcesByKeyword(TQNTag& tag, const std::vector<std::string>& keywords);

// Appends entity-converted page text so that it stays text: "<" and ">" become references.
// Named references that the text still holds ("&nbsp;", "&eacute;") are kept as they are.
void appendEscapedText(std::string& out, std::string_view text);
// As appendEscapedText, but the change marks that the differ wrote into the text (the two
// openings and the closing) stay markup, as long as they pair up: an opening inside an open
// mark or a closing without one is escaped like any text, and a mark still open at the end of
// the text is closed, so a node never leaves a marker unclosed.
void appendEscapedMarkedText(std::string& out, std::string_view text);
// The text without the differ's change marks: added runs keep their words, removed runs are
// left out. For elements whose content is text only (title, textarea, option).
void appendTextWithoutMarks(std::string& out, std::string_view text);
// Appends a data block (comment, declaration, server block, style contents) of the page. It is
// written as it stands only where a browser reads it as the same one block: a comment closed by
// its own end, a declaration whose first ">" ends it. Anything else is shown as text, so that it
// cannot open or close elements. Style contents keep no "<" (each becomes the CSS escape "\3c "),
// and no block passes on a marker element ("<HRWICK>", "</HRWICK>") of the page.
void appendDataBlock(std::string& out, std::string_view data, bool styleContents);
// Appends a kept script element (its start tag and contents) as the page has it, except that
// the "<" of a marker element ("<HRWICK>", "</HRWICK>", and so the style placeholders) becomes
// "&lt;", as in comments: a script's text is no markup to a browser, but whatever counts the
// marks of the written page would take it for one.
void appendScriptElement(std::string& out, std::string_view script);
// Text for inside a double-quoted attribute value: "<", ">" and '"' become references.
std::string escapeAttribute(std::string_view value);
// Plain text made safe to be wrapped as HTML: "&", "<" and ">" become references.
std::string escapePlainText(std::string_view text);

// Where the style placeholder of a feed or XML page rendered as HTML is: the offset of
// `placeholder` (kCssPlaceholder or kXmlCssPlaceholder) right after the fixed top that those
// writers put before any text of the page (kDoctype, "<HTML>", "<HEAD>" with the charset
// declaration and the base element, "</HEAD>", "<BODY>", with or without line breaks between
// them, as stored); npos when the page does not begin that way. Only that one is the writer's:
// the same text anywhere else came from the page.
size_t writtenPlaceholderAt(std::string_view page, std::string_view placeholder);

// "<meta http-equiv=Content-Type content=\"text/html; charset=" + charset + "\">"
std::string charsetDeclaration(std::string_view charset);
// "<BASE HREF=\"" + documentRoot + "/\">", the slash only when the root does not end with one.
std::string baseElement(std::string_view documentRoot);

// The attributes of a tag as written back: " name=value" per attribute. Boolean attributes are
// written bare; an empty value is written as a pair of quotes; values that need quotes get
// them; attributes whose names could break the tag are left out. With `removeScripts` (the
// "remove all scripts" setting) every attribute that can run script is left out as well (see
// isLiveScriptAttribute).
void appendAttributes(std::string& out, const TQNTag& tag, QuoteRule rule, bool removeScripts);
// "<" + name + attributes + ">", followed at once by "</name>" for an XHTML empty-element tag
// other than br.
void appendTagText(std::string& out, const TQNTag& tag, QuoteRule rule, bool removeScripts);

// Event handlers ("on..."), "srcdoc", and URL attributes (href, src, action, formaction,
// xlink:href, data, background, poster) whose value is a script URL.
bool isLiveScriptAttribute(const TQNAttribute& attr);
// A javascript:, vbscript: or livescript: URL, or a data: URL other than a plain image (so
// data:text/html and SVG documents), read as a browser reads an attribute value.
bool isScriptUrl(std::string_view value);

// True for links a written page may make clickable: http, https, ftp, mailto, and links
// without a scheme (relative ones). False for javascript:, data:, vbscript: and the like.
bool isSafeLinkTarget(std::string_view link);

// At most `maxChars` UTF-8 characters from the start of the text, never splitting one.
std::string utf8Prefix(std::string_view text, size_t maxChars);

} // namespace pagemarkup
