#pragma once
// The page nodes that PageParser builds while the tokenizer reports a page: one node per tag,
// text run or data block, kept in document order in PageParser::parsed. The text list handed to
// the differ, the write-back of its result and every page writer read these nodes.
//
// Nodes are plain records owned by the parser that made them; they are read and changed only
// on that parser's thread. A tag keeps its attributes in one array (in document order) rather
// than a linked chain, so that a tag with many attributes costs neither recursion nor one
// allocation per link.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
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

    // No row and column: nothing reads them, and a page of millions of elements would pay for
    // them in every node (the tokenizer still reports them with each element).
    TQNKind kind;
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

// The attributes of a tag, in document order. Most tags (every end tag) hold none, so the list
// is one pointer until its first attribute arrives: a page of millions of bare tags does not pay
// for an empty vector in each. Copies are deep.
class TQNAttributeList {
public:
    TQNAttributeList() = default;
    TQNAttributeList(const TQNAttributeList& other)
        : m_items(other.m_items ? std::make_unique<std::vector<TQNAttribute>>(*other.m_items) : nullptr)
    {
    }
    TQNAttributeList& operator=(const TQNAttributeList& other)
    {
        if (this != &other)
            m_items = other.m_items ? std::make_unique<std::vector<TQNAttribute>>(*other.m_items) : nullptr;
        return *this;
    }
    TQNAttributeList(TQNAttributeList&&) noexcept = default;
    TQNAttributeList& operator=(TQNAttributeList&&) noexcept = default;

    bool empty() const { return !m_items || m_items->empty(); }
    size_t size() const { return m_items ? m_items->size() : 0; }
    TQNAttribute& operator[](size_t i) { return (*m_items)[i]; }
    const TQNAttribute& operator[](size_t i) const { return (*m_items)[i]; }
    TQNAttribute* begin() { return m_items ? m_items->data() : nullptr; }
    TQNAttribute* end() { return m_items ? m_items->data() + m_items->size() : nullptr; }
    const TQNAttribute* begin() const { return m_items ? m_items->data() : nullptr; }
    const TQNAttribute* end() const { return m_items ? m_items->data() + m_items->size() : nullptr; }
    void reserve(size_t count)
    {
        if (count > 0)
            items().reserve(count);
    }
    TQNAttribute& emplace_back() { return items().emplace_back(); }
    void push_back(const TQNAttribute& attribute) { items().push_back(attribute); }
    void clear() { m_items.reset(); }

private:
    std::vector<TQNAttribute>& items()
    {
        if (!m_items)
            m_items = std::make_unique<std::vector<TQNAttribute>>();
        return *m_items;
    }

    std::unique_ptr<std::vector<TQNAttribute>> m_items;
};

// The name of a tag: a view of bytes kept by the parser that made the node (PageParser's name
// store, where a name seen just before is shared), so that a page of millions of tags holds no
// string in each. Valid as long as the node.
// The store keeps each name as its length (4 bytes, native order) followed by its bytes, so that
// the node holds one pointer.
class TQNName {
public:
    TQNName() = default;
    // `stored` points at the length of a name in the store.
    explicit TQNName(const char* stored) : m_stored(stored) {}

    std::string_view view() const
    {
        if (!m_stored)
            return {};
        uint32_t size;
        std::memcpy(&size, m_stored, sizeof size);
        return {m_stored + sizeof size, size};
    }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }
    const char* data() const { return view().data(); }
    size_t size() const { return view().size(); }
    bool empty() const { return view().empty(); }
    bool operator==(std::string_view other) const { return view() == other; }

private:
    const char* m_stored = nullptr;
};

class TQNTag : public TQNCommon {
public:
    TQNTag() : TQNCommon(TQNKind::Tag) {}

    TElementType elementType = etText;
    TQNName tag;                 // the name as written; an end tag keeps its "/"
    TQNAttributeList attributes; // in document order
};

// The nodes of a parse in document order. A deque: it grows in blocks, without the spare half
// and the copy of a vector that doubles.
using TQNNodeList = std::deque<TQNCommon*>;

// What a node costs matters on hostile pages (millions of tags): keep the records this small.
static_assert(sizeof(TQNTag) <= 32 && sizeof(TQNText) <= 48 && sizeof(TQNAttribute) <= 80);

class TQNData : public TQNCommon {
public:
    TQNData() : TQNCommon(TQNKind::Data) {}

    TElementType elementType = etUndefined; // kind of block; etUndefined for the unfinished rest
    std::string text; // the whole data block, delimiters included
};

