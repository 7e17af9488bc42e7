#pragma once
// Writes the node list of a parsed HTML page back as one page: change runs marked, scripts
// removed as the parser's settings ask, and the base element, the charset declaration and the
// two style blocks placed where the page's head is (or where one is missing).
//
// A RawPageWriter works on one PageParser for the length of one write(), on that parser's
// thread. It reads the parser's nodes and settings, empties removed script contents in the node
// list, and counts the change runs it opens in the parser's change count.

#include <string>
#include <string_view>
#include <vector>

class PageParser;
class TQNData;
class TQNTag;
class TQNText;

// Replaces the base markers (PageMarkup.h) that begin at `positions` (increasing, not
// overlapping) in `text` by `insert`, in place: a page of many megabytes is not copied to place
// its head insert.
void replaceBaseMarkers(std::string& text, const std::vector<size_t>& positions, std::string_view insert);

class RawPageWriter {
public:
    explicit RawPageWriter(PageParser& parser);

    // The whole page; empty for a parse without nodes. Throws std::bad_alloc when memory runs out.
    std::string write();

private:
    void onTag(TQNTag& tag);
    // Script start and end tags; false when the tag itself is not to be written.
    bool onScriptTag(TQNTag& tag, const std::string& name, const std::string& tagText);
    void onText(const TQNText& text);
    void onData(TQNData& data);
    void closeRun();
    void putMarker();
    void insertFakeHead();
    std::string finish();

    PageParser& m_parser;
    const std::string m_base;        // the base element
    const std::string m_charsetDecl; // the charset declaration, empty without a charset
    std::string m_out;
    std::vector<size_t> m_markers;   // where this writer put base markers into m_out
    std::string m_scriptText;        // a kept script, written at its end tag
    std::string m_keptText;          // the output as it was when a head script moved the marker
    bool m_handlingChange = false;
    bool m_inScript = false;
    bool m_removeScript = false;
    bool m_htmlFound = false;
    bool m_xmlFound = false;
    bool m_headOpen = false;
    bool m_baseInserted = false;
    bool m_charsetWritten = false;
    bool m_inStyle = false;
    bool m_inTextOnly = false;       // after the start tag of an element whose content is text only
};
