#pragma once
// A text that copies share cheaply. Page texts can hold whole pages and a site record is copied
// at every hand-over to a check worker, so copies point at one immutable buffer; a change puts a
// new buffer in place, so no copy ever sees another copy's later change.
//
// Copying and assigning from one thread while another reads a *different* SharedText that shares
// the buffer is safe (the count is atomic); one SharedText object itself is not guarded.

#include <cstddef>
#include <memory>
#include <string>

class SharedText {
public:
    SharedText() = default;
    SharedText(std::string text); // NOLINT: implicit on purpose, so plain texts assign
    SharedText(const char* text);

    SharedText& operator=(std::string text);
    SharedText& operator=(const char* text);

    // The text; an empty text when none was set.
    const std::string& str() const;
    operator const std::string&() const { return str(); } // NOLINT
    const char* c_str() const { return str().c_str(); }
    bool empty() const { return str().empty(); }
    std::size_t size() const { return str().size(); }
    void clear() { m_text.reset(); }

    // True when both hold the same buffer (no bytes were duplicated by a copy).
    bool sharesBufferWith(const SharedText& other) const;

private:
    std::shared_ptr<const std::string> m_text; // null: empty
};

bool operator==(const SharedText& a, const SharedText& b);
bool operator==(const SharedText& a, const std::string& b);
bool operator==(const SharedText& a, const char* b);
