#pragma once
// The page nodes that PageParser builds while the tokenizer reports a page: one node per tag,
// text run or data block, kept in document order in PageParser::parsed. The text list handed to
// the differ, the write-back of its result and every page writer read these nodes.
//
// Nodes are plain records owned by the parser that made them; they are read and changed only
// on that parser's thread. A tag keeps its attributes in a vector (in document order) rather
// than a linked chain, so that a tag with many attributes costs neither recursion nor one
// allocation per link.

#include <cstdint>
#include <string>
#include <vector>

#include "app/page/TagElements.h"

enum class TQNKind : uint8_t { Text, Tag, Data, Attribute };

// Nodes are told apart by `kind`, not by virtual calls, and are destroyed only as their own
// class (the parser keeps them by kind): the base has no virtual table, which a page of millions
// of elements would pay for in every node.
class TQNCommon {
public:
    explicit TQNCommon(TQNKind nodeKind) : kind(nodeKind) {}
    TQNCommon(const TQNCommon&) = default;
    TQNCommon& operator=(const TQNCommon&) = default;

    TQNKind kind;
    int column = 0;
    int row = 0;
    int start = 0;  // 0-based byte offset in the parsed text; -1 for the unfinished rest
    int length = 0; // bytes

protected:
    ~TQNCommon() = default;
};

class TQNText : public TQNCommon {
public:
    TQNText() : TQNCommon(TQNKind::Text) {}

    bool isAllWhite = false;
    bool changed = false;  // set by updateText when the differ changed the line
    bool diffable = true;  // set by getTextPage for every text it hands out
    std::string text;      // HTML text: numeric references decoded, "<", ">" and a bare "&" escaped
};

class TQNAttribute : public TQNCommon {
public:
    TQNAttribute() : TQNCommon(TQNKind::Attribute) {}

    bool isBoolean = false;
    bool isEvent = false;  // the name begins with "on"
    bool isQuoted = false;
    std::string name;
    std::string value;     // as written, quotes stripped, references not decoded
};

class TQNTag : public TQNCommon {
public:
    TQNTag() : TQNCommon(TQNKind::Tag) {}

    TElementType elementType = etText;
    std::string tag;                      // the name as written; an end tag keeps its "/"
    std::vector<TQNAttribute> attributes; // in document order
};

class TQNData : public TQNCommon {
public:
    TQNData() : TQNCommon(TQNKind::Data) {}

    TElementType elementType = etUndefined; // kind of block; etUndefined for the unfinished rest
    std::string text; // the whole data block, delimiters included
};

