/*
 * Holds a text as a shared pointer to a constant string, with null standing for empty. The
 * constructors go through the assignments, which replace the buffer and never write into it, so
 * other holders keep their text.
 */
#include "app/store/SharedText.h"

#include <cstring>
#include <utility>

namespace {
// A static object, so str() can return a reference that outlives the call even without a buffer.
const std::string& emptyText()
{
    static const std::string empty;
    return empty;
}
} // namespace

SharedText::SharedText(std::string text)
{
    *this = std::move(text);
}

SharedText::SharedText(const char* text)
{
    *this = text;
}

SharedText& SharedText::operator=(std::string text)
{
    if (text.empty())
        m_text.reset();
    else
        m_text = std::make_shared<const std::string>(std::move(text));
    return *this;
}

SharedText& SharedText::operator=(const char* text)
{
    return *this = std::string(text ? text : "");
}

const std::string& SharedText::str() const
{
    return m_text ? *m_text : emptyText();
}

bool SharedText::sharesBufferWith(const SharedText& other) const
{
    // Two empty texts have no buffer, so this is false for them although they compare equal.
    return m_text && m_text == other.m_text;
}

bool operator==(const SharedText& a, const SharedText& b)
{
    return a.str() == b.str();
}

bool operator==(const SharedText& a, const std::string& b)
{
    return a.str() == b;
}

bool operator==(const SharedText& a, const char* b)
{
    return a.str() == (b ? b : "");
}
