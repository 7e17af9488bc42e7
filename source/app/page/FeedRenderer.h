#pragma once
// Writes the node list of a parsed Atom, RSS, RDF or plain XML document as an HTML page: feeds
// as a blog-like page with the feed title and one block per entry (title and body marked when
// their text changed), other XML as an indented listing with its tags shown as text and its
// changed text marked like an HTML page.
//
// A FeedRenderer works on one PageParser for the length of one call, on that parser's thread.
// It reads the parser's nodes and settings and sets the parser's title and change count; the
// XML listing may empty removed script contents in the node list. Entry texts are written so
// that they cannot become markup of the page (titles, authors, dates and links are escaped, and
// script elements inside entry bodies are shown as text).

#include <string>
#include <vector>

class PageParser;

class FeedRenderer {
public:
    using StringList = std::vector<std::string>;

    explicit FeedRenderer(PageParser& parser) : m_parser(parser) {}

    // Each appends to `list` and returns true; after an out-of-memory failure the list holds
    // one error line and the result is false.
    bool atomToHtml(StringList& list);
    bool rssToHtml(StringList& list);
    bool rdfToHtml(StringList& list);
    bool xmlToHtml(StringList& list);

private:
    struct Entry;
    void writeSkeleton(StringList& list, const char* writer) const;
    void writeTitleLine(StringList& list, const std::string& feedTitle);
    // At the first item of an RSS or RDF feed: writes the channel's title line and forgets the
    // channel's title, link and description, which the item's own fields replace.
    void writeChannelTitle(StringList& list, Entry& entry, std::string& description);
    void writeEntry(StringList& list, const Entry& entry, const std::string& body);

    PageParser& m_parser;
};
