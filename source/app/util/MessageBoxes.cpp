/*
 * Formats printf-style texts and routes every box through showBox, which decides whether it is
 * logged, held, shown or printed. Two counters and a list of held boxes, all kept per thread,
 * steer that choice, so no lock is needed and one thread's hold never delays another's boxes.
 * Holds and log scopes nest by counting. Ending the outermost hold sends its boxes through showBox
 * again, where the rules in force at that moment apply.
 */
#include "app/util/MessageBoxes.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/util/DebugLog.h"
#include "app/util/TextUtils.h"
#include "platform/CheckedMutex.h"
#include "platform/MessageSink.h"
#include "platform/WaitCursor.h"

const char* const PRODUCT_NAME = "Harrowick";

namespace {

std::string formatCut(size_t limit, const char* format, va_list args)
{
    // One byte beyond the limit lets cutUtf8 see whether the cut falls inside a character.
    std::string text(limit + 2, '\0');
    // vsnprintf returns the full length the text would need, not what it stored. With a limit of
    // 8192 the buffer has 8194 bytes; a text of 10000 bytes leaves 8193 of them, which cutUtf8
    // then brings down to the limit. A formatting error gives an empty text.
    int n = std::vsnprintf(text.data(), text.size(), format, args);
    if (n < 0)
        n = 0;
    text.resize(static_cast<size_t>(n) <= limit ? static_cast<size_t>(n) : limit + 1);
    cutUtf8(text, limit);
    return text;
}

struct HeldBox {
    platform::MessageKind kind;
    std::string caption;
    std::string text;
};

struct BoxHold {
    int depth = 0;
    std::vector<HeldBox> boxes;
};

thread_local BoxHold t_hold;
thread_local int t_boxesToLog = 0;

// One line each in the log and on standard error: the log's lines are single lines.
bool writeInsteadOfShowing(platform::MessageKind kind, const std::string& caption, const std::string& text)
{
    std::string flat = text;
    for (char& c : flat)
        if (c == '\n' || c == '\r')
            c = ' ';
    const char* answer = kind == platform::MessageKind::Question ? " (answered No)" : "";
    debugLog(DBG_BASIC, "MessageBoxesToLog: [%s] %s%s", caption.c_str(), flat.c_str(), answer);
    std::fprintf(stderr, "%s: %s%s\n", caption.c_str(), flat.c_str(), answer);
    return false;
}

bool showBox(platform::MessageKind kind, const std::string& caption, const std::string& text)
{
    // The order of these tests matters: logging comes before holding, so a thread in log mode
    // queues nothing and its questions are answered at once. A question passes the hold and
    // reaches the lock check below.
    if (t_boxesToLog > 0)
        return writeInsteadOfShowing(kind, caption, text);
    if (t_hold.depth > 0 && kind != platform::MessageKind::Question) {
        t_hold.boxes.push_back({kind, caption, text});
        return false;
    }
    // A box runs an event loop, which runs the queue's timer and the other handlers.
    platform::expectNoCheckedLock("A box shown", __FILE__, __LINE__);
    if (platform::MessageSink* sink = platform::messageSink())
        return sink->show(kind, caption, text);
    // With no sink installed the text goes to standard error, and a question counts as answered
    // No.
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return false;
}

std::string caption(const char* suffix) { return std::string(PRODUCT_NAME) + suffix; }

} // namespace

// A macro because va_start must run inside the variadic function itself. It expands to several
// statements and expects the enclosing function's last named parameter to be called `format`.
#define HW_BOX_BODY(kind, suffix)                               \
    va_list args;                                               \
    va_start(args, format);                                     \
    std::string text = formatCut(8192, format, args);           \
    va_end(args);                                               \
    showBox(kind, caption(suffix), text)

void showDebugMessage(const char* format, ...) { HW_BOX_BODY(platform::MessageKind::Debug, " DEBUG"); }
int showNotice(const char* format, ...) { HW_BOX_BODY(platform::MessageKind::Notice, " Notice"); return 0; }
int showWarning(const char* format, ...) { HW_BOX_BODY(platform::MessageKind::Warning, " Warning"); return 0; }
int showError(const char* format, ...) { HW_BOX_BODY(platform::MessageKind::Error, " Error"); return 0; }

bool askYesNo(const char* captionText, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = formatCut(1024, format, args);
    va_end(args);
    // A null caption becomes an empty one, since a std::string cannot be built from a null
    // pointer.
    return showBox(platform::MessageKind::Question, captionText ? captionText : "", text);
}

void holdMessageBoxes()
{
    ++t_hold.depth;
}

void releaseMessageBoxes()
{
    // An unmatched release does nothing, and an inner one only lowers the depth. The depth is
    // already 0 when the boxes are shown, so showBox does not queue them again.
    if (t_hold.depth == 0 || --t_hold.depth > 0)
        return;
    // Taken out of the shared list first: the event loop of a shown box can start a new hold on
    // this thread and add to t_hold.boxes during the loop below.
    std::vector<HeldBox> boxes = std::move(t_hold.boxes);
    t_hold.boxes.clear();
    for (const HeldBox& box : boxes)
        showBox(box.kind, box.caption, box.text);
}

HeldMessageBoxes::HeldMessageBoxes() { holdMessageBoxes(); }
HeldMessageBoxes::~HeldMessageBoxes() { releaseMessageBoxes(); }

MessageBoxesToLog::MessageBoxesToLog()
{
    ++t_boxesToLog;
}

MessageBoxesToLog::~MessageBoxesToLog()
{
    --t_boxesToLog;
}

void beginWaitCursor() { platform::setWaitCursor(true); }
void endWaitCursor() { platform::setWaitCursor(false); }
