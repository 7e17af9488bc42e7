#pragma once
// The page nodes that PageParser builds while the tokenizer reports a page: one node per tag,
// text run or data block, kept in document order in PageParser::parsed. The text list handed to
// the differ, the write-back of its result and every page writer read these nodes.
//
// Nodes are plain records owned by the parser that made them; they are read and changed only
// on that parser's thread. A tag keeps its attributes in arrays (in document order) rather
// than a linked chain, so that a tag with many attributes costs neither recursion nor one
// allocation per link.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <new>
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

// The text of a text node: a view of bytes its parser keeps, either of the page itself (a text
// that reads as the page wrote it, in a page the parser was told stays unchanged) or of a copy of
// its own. Valid as long as the node.
class TQNTextRef {
public:
    TQNTextRef() = default;
    explicit TQNTextRef(std::string_view text) : m_data(text.data()), m_size(static_cast<uint32_t>(text.size())) {}

    std::string_view view() const { return {m_data, m_size}; }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }
    const char* data() const { return m_data; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    bool operator==(std::string_view other) const { return view() == other; }

private:
    const char* m_data = "";
    uint32_t m_size = 0;
};

class TQNText : public TQNCommon {
public:
    TQNText() : TQNCommon(TQNKind::Text) {}

    bool isAllWhite = false;
    bool changed = false;  // set by updateText when the differ changed the line
    bool diffable = true;  // set by getTextPage for every text it hands out
    TQNTextRef text;       // HTML text: numeric references decoded, "<", ">" and a bare "&" escaped
};

// The name of a tag or an attribute: a view of bytes kept by the parser that made the node
// (PageParser's name store, where a name seen just before is shared), so that a page of millions
// of tags or attributes holds no string in each. Valid as long as the node.
// A name of at most 7 bytes (most tag and attribute names) is kept in the 8 bytes themselves:
// the first holds its length times two plus one, the bytes follow. A longer one is a pointer (at
// an even address, so its first byte on this little-endian machine is even) to the name in the
// store: its length (4 bytes, native order) followed by its bytes.
class TQNName {
public:
    static constexpr size_t kInline = 7;

    TQNName() = default;
    // `stored` points at the length of a name in the store, at an even address.
    static TQNName fromStore(const char* stored)
    {
        TQNName name;
        std::memcpy(name.m_bytes, &stored, sizeof stored);
        return name;
    }
    static TQNName inlined(std::string_view text)
    {
        TQNName name;
        name.m_bytes[0] = static_cast<char>(text.size() * 2 + 1);
        std::memcpy(name.m_bytes + 1, text.data(), text.size());
        return name;
    }

    // The view lives as long as this object (for a short name, it points into it).
    std::string_view view() const
    {
        if (m_bytes[0] & 1)
            return {m_bytes + 1, static_cast<size_t>(static_cast<unsigned char>(m_bytes[0]) >> 1)};
        const char* stored;
        std::memcpy(&stored, m_bytes, sizeof stored);
        if (!stored)
            return {};
        uint32_t size;
        std::memcpy(&size, stored, sizeof size);
        return {stored + sizeof size, size};
    }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }
    const char* data() const { return view().data(); }
    size_t size() const { return view().size(); }
    bool empty() const { return view().empty(); }
    bool operator==(std::string_view other) const { return view() == other; }

private:
    char m_bytes[8] = {};
};
static_assert(std::endian::native == std::endian::little && sizeof(const char*) == 8);

class TQNAttribute : public TQNCommon {
public:
    TQNAttribute() : TQNCommon(TQNKind::Attribute) {}

    bool isBoolean = false;
    bool isEvent = false;  // the name begins with "on"
    bool isQuoted = false;
    TQNName name;
    std::string value;     // as written, quotes stripped, references not decoded
};

// The attributes of a tag, in document order. Most tags (every end tag) hold none, so the list
// is one pointer until its first attribute arrives: a page of millions of bare tags does not pay
// for an empty vector in each. A short list is one array; a list that outgrows kChunk attributes
// goes on in arrays of kChunk that never move, so that a tag of millions of attributes is built
// in place, never copied while it grows. Copies are deep.
class TQNAttributeList {
public:
    static constexpr size_t kChunk = 256;

    TQNAttributeList() = default;
    TQNAttributeList(const TQNAttributeList& other) { copyFrom(other); }
    TQNAttributeList& operator=(const TQNAttributeList& other)
    {
        if (this != &other) {
            TQNAttributeList copy(other);
            m_items = std::move(copy.m_items);
        }
        return *this;
    }
    TQNAttributeList(TQNAttributeList&&) noexcept = default;
    TQNAttributeList& operator=(TQNAttributeList&&) noexcept = default;

    template <typename List, typename Item>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TQNAttribute;
        using difference_type = std::ptrdiff_t;
        using pointer = Item*;
        using reference = Item&;
        Iterator() = default;
        Iterator(List* list, size_t index) : m_list(list), m_index(index) {}
        Item& operator*() const { return (*m_list)[m_index]; }
        Item* operator->() const { return &(*m_list)[m_index]; }
        Iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++m_index;
            return before;
        }
        bool operator==(const Iterator& other) const { return m_index == other.m_index; }

    private:
        List* m_list = nullptr;
        size_t m_index = 0;
    };
    using iterator = Iterator<TQNAttributeList, TQNAttribute>;
    using const_iterator = Iterator<const TQNAttributeList, const TQNAttribute>;

    bool empty() const { return size() == 0; }
    size_t size() const { return m_items ? m_items->size : 0; }
    TQNAttribute& operator[](size_t i) { return m_items->at(i); }
    const TQNAttribute& operator[](size_t i) const { return m_items->at(i); }
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, size()}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    // Room for `count` attributes in one array, for a list that holds none yet.
    void reserve(size_t count)
    {
        if (count > 0 && empty())
            newFirstArray(std::min(count, kChunk));
    }
    TQNAttribute& emplace_back()
    {
        Items& items = this->items();
        if (!items.first) {
            newFirstArray(8);
        } else if (!items.more && items.size == items.firstCapacity && items.firstCapacity < kChunk) {
            const size_t capacity = std::min<size_t>(kChunk, items.firstCapacity * 2);
            auto array = std::make_unique<TQNAttribute[]>(capacity);
            std::move(items.first.get(), items.first.get() + items.size, array.get());
            items.first = std::move(array);
            items.firstCapacity = static_cast<uint32_t>(capacity);
        } else if (items.size == items.firstCapacity + items.moreCount() * kChunk) {
            if (items.size > kMaxSize - kChunk)
                throw std::bad_alloc();
            if (!items.more)
                items.more = std::make_unique<std::vector<std::unique_ptr<TQNAttribute[]>>>();
            items.more->push_back(std::make_unique<TQNAttribute[]>(kChunk));
        }
        return items.at(items.size++);
    }
    void push_back(const TQNAttribute& attribute) { emplace_back() = attribute; }
    // Drops the last attribute.
    void pop_back()
    {
        if (!empty())
            m_items->at(--m_items->size) = TQNAttribute();
    }
    // A list of one array keeps only the room it uses.
    void shrinkToFit()
    {
        if (!m_items || m_items->more || m_items->size == m_items->firstCapacity)
            return;
        if (m_items->size == 0) {
            m_items.reset();
            return;
        }
        auto array = std::make_unique<TQNAttribute[]>(m_items->size);
        std::move(m_items->first.get(), m_items->first.get() + m_items->size, array.get());
        m_items->first = std::move(array);
        m_items->firstCapacity = m_items->size;
    }
    void clear() { m_items.reset(); }

private:
    // Sizes are 32-bit: a tag's attributes come from a page of at most 1 GiB.
    static constexpr size_t kMaxSize = UINT32_MAX;
    struct Items {
        std::unique_ptr<TQNAttribute[]> first; // the first attributes
        // kChunk each, after a first of kChunk; none for a short list (most lists).
        std::unique_ptr<std::vector<std::unique_ptr<TQNAttribute[]>>> more;
        uint32_t size = 0;
        uint32_t firstCapacity = 0; // the room of `first`; kChunk once there are more arrays
        size_t moreCount() const { return more ? more->size() : 0; }
        TQNAttribute& at(size_t i) { return i < kChunk ? first[i] : (*more)[i / kChunk - 1][i % kChunk]; }
        const TQNAttribute& at(size_t i) const
        {
            return i < kChunk ? first[i] : (*more)[i / kChunk - 1][i % kChunk];
        }
    };

    Items& items()
    {
        if (!m_items)
            m_items = std::make_unique<Items>();
        return *m_items;
    }
    void newFirstArray(size_t capacity)
    {
        Items& items = this->items();
        items.first = std::make_unique<TQNAttribute[]>(capacity);
        items.firstCapacity = static_cast<uint32_t>(capacity);
    }
    void copyFrom(const TQNAttributeList& other)
    {
        reserve(other.size());
        for (const TQNAttribute& attribute : other)
            push_back(attribute);
    }

    std::unique_ptr<Items> m_items;
};

class TQNTag : public TQNCommon {
public:
    TQNTag() : TQNCommon(TQNKind::Tag) {}

    TElementType elementType = etText;
    TQNName tag;                 // the name as written; an end tag keeps its "/"
    TQNAttributeList attributes; // in document order
};

// What a node costs matters on hostile pages (millions of tags): keep the records this small.
static_assert(sizeof(TQNTag) <= 32 && sizeof(TQNText) <= 32 && sizeof(TQNAttribute) <= 56);

class TQNData : public TQNCommon {
public:
    TQNData() : TQNCommon(TQNKind::Data) {}

    TElementType elementType = etUndefined; // kind of block; etUndefined for the unfinished rest
    std::string text; // the whole data block, delimiters included
};

// The nodes of a parse in document order. The nodes themselves live in their parser's three
// lists by kind; an entry here is 4 bytes (the kind and the place in its list) rather than a
// pointer, in blocks that grow without the spare half and the copy of a vector that doubles.
class TQNNodeList {
public:
    TQNNodeList(std::deque<TQNText>& texts, std::deque<TQNTag>& tags, std::deque<TQNData>& data)
        : m_texts(texts), m_tags(tags), m_data(data)
    {
    }
    TQNNodeList(const TQNNodeList&) = delete;
    TQNNodeList& operator=(const TQNNodeList&) = delete;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TQNCommon*;
        using difference_type = std::ptrdiff_t;
        using pointer = TQNCommon* const*;
        using reference = TQNCommon*;
        const_iterator() = default;
        const_iterator(const TQNNodeList* list, size_t index) : m_list(list), m_index(index) {}
        TQNCommon* operator*() const { return (*m_list)[m_index]; }
        const_iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++m_index;
            return before;
        }
        bool operator==(const const_iterator& other) const { return m_index == other.m_index; }

    private:
        const TQNNodeList* m_list = nullptr;
        size_t m_index = 0;
    };

    size_t size() const { return m_refs.size(); }
    bool empty() const { return m_refs.empty(); }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    TQNCommon* back() const { return (*this)[size() - 1]; }
    TQNCommon* operator[](size_t i) const
    {
        const uint32_t ref = m_refs[i];
        const size_t at = ref & kIndexMask;
        switch (static_cast<TQNKind>(ref >> kKindShift)) {
        case TQNKind::Text: return &m_texts[at];
        case TQNKind::Tag: return &m_tags[at];
        default: return &m_data[at];
        }
    }
    // Appends `node`, the node its parser made last of its kind. Throws std::bad_alloc when the
    // list is full (more than a billion nodes of one kind, beyond any page the tokenizer reads).
    void push_back(const TQNCommon* node)
    {
        size_t count = 0;
        switch (node->kind) {
        case TQNKind::Text: count = m_texts.size(); break;
        case TQNKind::Tag: count = m_tags.size(); break;
        case TQNKind::Data: count = m_data.size(); break;
        case TQNKind::Attribute: return; // attributes belong to their tag, never to the list
        }
        if (count == 0 || count - 1 > kIndexMask)
            throw std::bad_alloc();
        m_refs.push_back(static_cast<uint32_t>(static_cast<uint32_t>(node->kind) << kKindShift | (count - 1)));
    }
    void clear() { m_refs.clear(); }

private:
    static constexpr unsigned kKindShift = 30;
    static constexpr uint32_t kIndexMask = (uint32_t(1) << kKindShift) - 1;

    std::deque<TQNText>& m_texts;
    std::deque<TQNTag>& m_tags;
    std::deque<TQNData>& m_data;
    std::deque<uint32_t> m_refs;
};
