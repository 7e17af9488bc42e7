/*
 * Keeps the process-wide sink in an atomic pointer that it does not own, and implements a sink
 * that stores boxes under a mutex. Replacing the pointer does not wait for a show() still running
 * on the old sink.
 */
#include "platform/MessageSink.h"

#include <atomic>
#include <cstdio>

namespace platform {

namespace {
std::atomic<MessageSink*> g_sink{nullptr};
}

void setMessageSink(MessageSink* sink) { g_sink.store(sink); }
MessageSink* messageSink() { return g_sink.load(); }

bool RecordingMessageSink::show(MessageKind kind, const std::string& caption, const std::string& text)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_boxes.push_back({kind, caption, text});
    return kind == MessageKind::Question ? m_answer : true;
}

std::vector<RecordingMessageSink::Box> RecordingMessageSink::boxes() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Returns a copy, so the caller can read it while other threads add boxes.
    return m_boxes;
}

void RecordingMessageSink::clear()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_boxes.clear();
}

void RecordingMessageSink::setAnswer(bool yes)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_answer = yes;
}

} // namespace platform
