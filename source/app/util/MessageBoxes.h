#pragma once
// The five plain message boxes of the program, all printf-style. Captions are the product name
// "Harrowick" followed by " DEBUG", " Notice", " Warning" or " Error"; askYesNo takes the caller's
// caption. Texts are cut at 8192 bytes (1024 for askYesNo). The boxes go through the installed
// platform::MessageSink and may be called from any thread.

#include <string>
#include <vector>

#include "app/util/Printf.h"

extern const char* const PRODUCT_NAME; // "Harrowick"

void showDebugMessage(const char* format, ...) HW_PRINTF(1, 2);
int showNotice(const char* format, ...) HW_PRINTF(1, 2);
int showWarning(const char* format, ...) HW_PRINTF(1, 2);
int showError(const char* format, ...) HW_PRINTF(1, 2);
bool askYesNo(const char* caption, const char* format, ...) HW_PRINTF(2, 3);

// Holds back the boxes (not the questions, which need their answer at once) that this thread
// shows while a hold lives, and shows them in their order when the outermost hold on the thread
// ends. A box runs a nested event loop, so code that keeps a transaction open holds them: work
// that the loop runs meanwhile (a check result, say) would otherwise write into the transaction
// and be rolled back with it.
//
// The engine's locks (the list locks, dbUpdateLock, the download queue's lock, a worker's record)
// take the same hold through holdMessageBoxes()/releaseMessageBoxes() for as long as the thread
// holds them: a box's loop could otherwise run the queue's timer or another handler that needs
// a lock this thread holds, or that finds its work half done.
void holdMessageBoxes();
void releaseMessageBoxes();
class HeldMessageBoxes {
public:
    HeldMessageBoxes();
    ~HeldMessageBoxes();
    HeldMessageBoxes(const HeldMessageBoxes&) = delete;
    HeldMessageBoxes& operator=(const HeldMessageBoxes&) = delete;
};

// While an object of this class lives, every box this thread raises, questions included, is
// written to the debug log (DBG_BASIC) and to standard error instead of being shown, and a
// question is answered "No". For an end that nobody watches (a termination signal, the end of
// the desktop session): a box there would wait for an answer that never comes. Nests; the boxes
// of other threads are not affected, and held boxes that come out meanwhile are written too.
class MessageBoxesToLog {
public:
    MessageBoxesToLog();
    ~MessageBoxesToLog();
    MessageBoxesToLog(const MessageBoxesToLog&) = delete;
    MessageBoxesToLog& operator=(const MessageBoxesToLog&) = delete;
};

// The application-wide hourglass; no count is kept, one end restores the default cursor.
void beginWaitCursor();
void endWaitCursor();
