#pragma once
// Interning of words for the differ: each distinct byte string gets a small dense id. An
// open-addressing table, faster than a node-based map for the millions of short words of a
// large page. Each slot holds the upper half of its word's hash beside the id, so that most
// mismatches are told without reading further, and the table keeps its own copy of each
// distinct word in one block, small enough to stay in the cache while a page is read (the page
// texts need not outlive it). One thread at a time.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/page/DiffTokens.h"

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

    size_t size() const { return m_hashes.size(); }

    // The id of `word`, or kNone when it was never added.
    uint32_t find(std::string_view word) const
    {
        const uint64_t h = hash(word);
        for (size_t slot = h & m_mask;; slot = (slot + 1) & m_mask) {
            const uint64_t entry = m_slots[slot];
            if (entry == 0)
                return kNone;
            if (holds(entry, h, word))
                return static_cast<uint32_t>(entry) - 1;
        }
    }

    // The id of `word`, adding it when new.
    uint32_t add(std::string_view word)
    {
        const uint64_t h = hash(word);
        size_t slot = h & m_mask;
        for (;; slot = (slot + 1) & m_mask) {
            const uint64_t entry = m_slots[slot];
            if (entry == 0)
                break;
            if (holds(entry, h, word))
                return static_cast<uint32_t>(entry) - 1;
        }
        const uint32_t id = static_cast<uint32_t>(m_hashes.size());
        m_starts.push_back(m_bytes.size());
        m_bytes.append(word);
        m_hashes.push_back(h);
        m_slots[slot] = slotEntry(h, id);
        if (2 * m_hashes.size() > m_slots.size())
            grow();
        return id;
    }

    // Appends the id of each word of `text` (the tokens of forEachWord), adding new words.
    void addWords(std::string_view text, std::vector<uint32_t>& ids)
    {
        forEachWord(text, [this, &ids](std::string_view word) { ids.push_back(add(word)); });
    }

private:
    static uint64_t slotEntry(uint64_t h, uint32_t id)
    {
        return (h & 0xFFFFFFFF00000000ull) | (uint64_t{id} + 1);
    }

    std::string_view wordAt(uint32_t id) const
    {
        const size_t end = id + 1 < m_starts.size() ? m_starts[id + 1] : m_bytes.size();
        return std::string_view(m_bytes.data() + m_starts[id], end - m_starts[id]);
    }

    bool holds(uint64_t entry, uint64_t h, std::string_view text) const
    {
        return (entry >> 32) == (h >> 32) && sameBytes(wordAt(static_cast<uint32_t>(entry) - 1), text);
    }

    static uint64_t load64(const char* p)
    {
        uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    static uint32_t load32(const char* p)
    {
        uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    static uint64_t mix(uint64_t h)
    {
        h *= 0xbf58476d1ce4e5b9ull;
        h ^= h >> 31;
        h *= 0x94d049bb133111ebull;
        return h ^ (h >> 29);
    }

    // Words of up to 16 bytes compared by overlapping loads, longer ones by memcmp.
    static bool sameBytes(std::string_view a, std::string_view b)
    {
        const size_t n = a.size();
        if (n != b.size())
            return false;
        const char* p = a.data();
        const char* q = b.data();
        if (n > 16)
            return std::memcmp(p, q, n) == 0;
        if (n >= 8)
            return load64(p) == load64(q) && load64(p + n - 8) == load64(q + n - 8);
        if (n >= 4)
            return load32(p) == load32(q) && load32(p + n - 4) == load32(q + n - 4);
        for (size_t i = 0; i < n; ++i)
            if (p[i] != q[i])
                return false;
        return true;
    }

    // Eight bytes at a time (the last eight overlapping), shorter words by two overlapping
    // halves or three bytes, never reading outside the word; the length goes in as the seed.
    static uint64_t hash(std::string_view word)
    {
        const char* p = word.data();
        const size_t n = word.size();
        uint64_t h = n * 0x9e3779b97f4a7c15ull;
        if (n >= 8) {
            for (size_t i = 0; i + 8 < n; i += 8)
                h = mix(h ^ load64(p + i));
            return mix(h ^ load64(p + n - 8));
        }
        if (n >= 4)
            return mix(h ^ ((uint64_t(load32(p)) << 32) | load32(p + n - 4)));
        if (n > 0) {
            const auto byte = [p](size_t i) { return uint64_t(static_cast<unsigned char>(p[i])); };
            return mix(h ^ (byte(0) << 16) ^ (byte(n / 2) << 8) ^ byte(n - 1));
        }
        return mix(h);
    }

    void grow()
    {
        m_slots.assign(m_slots.size() * 2, 0);
        m_mask = m_slots.size() - 1;
        for (uint32_t id = 0; id < m_hashes.size(); ++id) {
            size_t slot = m_hashes[id] & m_mask;
            while (m_slots[slot] != 0)
                slot = (slot + 1) & m_mask;
            m_slots[slot] = slotEntry(m_hashes[id], id);
        }
    }

    std::vector<uint64_t> m_slots; // upper half of the hash, then id + 1; 0 for an empty slot
    std::string m_bytes;           // the distinct words one after another
    std::vector<size_t> m_starts;  // where each word starts in m_bytes
    std::vector<uint64_t> m_hashes;
    size_t m_mask = 0;
};

} // namespace diff
