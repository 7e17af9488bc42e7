#pragma once
// Where the program's plain message boxes go. The program installs a Qt sink (QMessageBox,
// marshalled to the GUI thread); tests install a RecordingMessageSink. With no sink installed a
// box is written to standard error and a question is answered "No".

#include <mutex>
#include <string>
#include <vector>

namespace platform {

enum class MessageKind { Debug, Notice, Warning, Error, Question };

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // Shows one box and returns when it is closed. For a question, true means "Yes"; for the
    // other kinds the result is ignored. May be called from any thread.
    virtual bool show(MessageKind kind, const std::string& caption, const std::string& text) = 0;
};

// Installs the sink used by every box from now on (nullptr: the standard-error fallback).
// The sink must outlive its installation.
void setMessageSink(MessageSink* sink);
MessageSink* messageSink();

// Records every box; answers questions with `answer`. Thread-safe.
class RecordingMessageSink : public MessageSink {
public:
    struct Box {
        MessageKind kind;
        std::string caption;
        std::string text;
    };

    bool show(MessageKind kind, const std::string& caption, const std::string& text) override;

    std::vector<Box> boxes() const;
    void clear();
    void setAnswer(bool yes);

private:
    mutable std::mutex m_mutex;
    std::vector<Box> m_boxes;
    bool m_answer = false;
};

// Installs a sink for the lifetime of the object and restores the previous one afterwards.
class ScopedMessageSink {
public:
    explicit ScopedMessageSink(MessageSink* sink) : m_previous(messageSink()) { setMessageSink(sink); }
    ~ScopedMessageSink() { setMessageSink(m_previous); }
    ScopedMessageSink(const ScopedMessageSink&) = delete;
    ScopedMessageSink& operator=(const ScopedMessageSink&) = delete;

private:
    MessageSink* m_previous;
};

} // namespace platform
