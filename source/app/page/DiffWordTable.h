#pragma once
// Interning of words for the differ: each distinct byte string gets a small dense id. An
// open-addressing table, faster than a node-based map for the millions of short words of a
// large page. Holds views: the texts must outlive the table. One thread at a time.

#include <cstdint>
#include <string_view>
#include <vector>

namespace diff {

class DiffWordTable {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    explicit DiffWordTable(size_t expected = 1024)
    {
        size_t slots = 1024;
        while (slots < 2 * expected)
            slots <<= 1;
        m_slots.assign(slots, 0);
        m_mask = slots - 1;
    }

    size_t size() const { return m_words.size(); }

    // The id of `word`, or kNone when it was never added.
    uint32_t find(std::string_view word) const
    {
        const uint64_t h = hash(word);
        for (size_t slot = h & m_mask;; slot = (slot + 1) & m_mask) {
            const uint32_t entry = m_slots[slot];
            if (entry == 0)
                return kNone;
            if (m_hashes[entry - 1] == h && m_words[entry - 1] == word)
                return entry - 1;
        }
    }

    // The id of `word`, adding it when new.
    uint32_t add(std::string_view word)
    {
        const uint64_t h = hash(word);
        size_t slot = h & m_mask;
        for (;; slot = (slot + 1) & m_mask) {
            const uint32_t entry = m_slots[slot];
            if (entry == 0)
                break;
            if (m_hashes[entry - 1] == h && m_words[entry - 1] == word)
                return entry - 1;
        }
        const uint32_t id = static_cast<uint32_t>(m_words.size());
        m_words.push_back(word);
        m_hashes.push_back(h);
        m_slots[slot] = id + 1;
        if (2 * m_words.size() > m_slots.size())
            grow();
        return id;
    }

private:
    static uint64_t hash(std::string_view word)
    {
        uint64_t h = 0xcbf29ce484222325ull; // FNV-1a, then a final mix for the low bits
        for (unsigned char c : word)
            h = (h ^ c) * 0x100000001b3ull;
        h ^= h >> 29;
        h *= 0xbf58476d1ce4e5b9ull;
        return h ^ (h >> 32);
    }

    void grow()
    {
        m_slots.assign(m_slots.size() * 2, 0);
        m_mask = m_slots.size() - 1;
        for (uint32_t id = 0; id < m_words.size(); ++id) {
            size_t slot = m_hashes[id] & m_mask;
            while (m_slots[slot] != 0)
                slot = (slot + 1) & m_mask;
            m_slots[slot] = id + 1;
        }
    }

    std::vector<uint32_t> m_slots; // id + 1, 0 for an empty slot
    std::vector<std::string_view> m_words;
    std::vector<uint64_t> m_hashes;
    size_t m_mask = 0;
};

} // namespace diff
