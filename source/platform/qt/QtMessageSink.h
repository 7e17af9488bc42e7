#pragma once
// The program's message sink: plain QMessageBox boxes on the GUI thread.
//
// A box raised on the GUI thread is modal and returns when closed. A box raised by another thread
// is handed to the GUI thread and shown there; the raising thread does not wait for it (a worker
// must never block on the user), and a question from such a thread is answered "No".

#include <QObject>

#include "platform/MessageSink.h"

namespace platform {

class QtMessageSink : public QObject, public MessageSink {
    Q_OBJECT
public:
    explicit QtMessageSink(QObject* parent = nullptr);

    bool show(MessageKind kind, const std::string& caption, const std::string& text) override;

private:
    static bool showNow(MessageKind kind, const QString& caption, const QString& text);
};

// Closes every message box that is open on the GUI thread, a question as if answered "No": the
// code that raised it goes on once control is back in the box's event loop. For an end that
// nobody watches, which must not wait for a box that nobody answers. GUI thread.
void closeOpenMessageBoxes();

// Shows the Qt busy cursor while the wait cursor is on.
void installQtWaitCursor();

} // namespace platform
