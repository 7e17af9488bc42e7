#pragma once
// The site-check engine's exception: one message text and nothing else. It is thrown and caught
// only inside the check of one site, which turns it into the site's error state; it never leaves
// a check worker.

#include <exception>
#include <string>
#include <utility>

class HWException : public std::exception {
public:
    explicit HWException(std::string message) : m_message(std::move(message)) {}

    const std::string& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};
