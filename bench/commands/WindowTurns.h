#pragma once
// The application of the commands benchmark: it notes, for the window's thread, when it last
// handled an event and how long the longest event handled straight from the event loop took
// (the longest time the loop did not turn), and when it first took up an event after a given
// moment. Events of the objects it is told to ignore (the benchmark's own watch timer, the tray
// icon's animation, which runs while unread sites exist) are left out. With HW_TRACE_EVENTS set
// in the environment, every such event from the last restart() on is printed on standard error
// (what, when and for how long). Window thread only.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include <QApplication>
#include <QEvent>
#include <QThread>

class WindowTurns : public QApplication {
public:
    using Clock = std::chrono::steady_clock;
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_ignored.count(receiver) != 0 || QThread::currentThread() != thread() || ignoredTimer(receiver, event))
            return QApplication::notify(receiver, event);
        const Clock::time_point start = Clock::now();
        if (m_depth == 0 && !m_turnSeen && start >= m_turnMark) {
            m_turnAt = start;
            m_turnSeen = true;
        }
        // Named before the event: the receiver may be deleted by it.
        const bool trace = m_trace && m_depth == 0;
        const QString name = trace ? describe(receiver) : QString();
        ++m_depth;
        const bool result = QApplication::notify(receiver, event);
        --m_depth;
        const Clock::time_point end = Clock::now();
        m_lastActivity = end;
        if (trace)
            std::fprintf(stderr, "event at %.1f ms for %.2f ms: %s\n",
                         std::chrono::duration<double, std::milli>(start - m_since).count(),
                         std::chrono::duration<double, std::milli>(end - start).count(), qPrintable(name));
        if (m_depth == 0)
            m_longestEvent = std::max(m_longestEvent, end - std::max(start, m_since));
        return result;
    }

    // Starts a new account as of `from`: no event handled since, and an event still running
    // counts only its time from then.
    void restart(Clock::time_point from)
    {
        m_since = from;
        m_trace = std::getenv("HW_TRACE_EVENTS") != nullptr;
        m_lastActivity = from;
        m_longestEvent = Clock::duration::zero();
    }
    // Watches for the first event the loop takes up at `mark` or later (a turn of the loop).
    void markTurn(Clock::time_point mark)
    {
        m_turnMark = mark;
        m_turnSeen = false;
    }
    bool turned() const { return m_turnSeen; }
    Clock::time_point turnedAt() const { return m_turnAt; }
    void ignore(const QObject* object) { m_ignored.insert(object); }
    // Leaves out the timer events of every child of an object of this class.
    void ignoreTimersOf(const char* className) { m_ignoredTimerOwner = className; }
    Clock::time_point lastActivity() const { return m_lastActivity; }
    Clock::duration longestEvent() const { return m_longestEvent; }

private:
    static QString describe(const QObject* object)
    {
        QString text = QString(object->metaObject()->className()) + " " + object->objectName();
        if (const QObject* parent = object->parent())
            text += QString(" in ") + parent->metaObject()->className() + " " + parent->objectName();
        return text;
    }

    bool ignoredTimer(const QObject* receiver, const QEvent* event) const
    {
        return m_ignoredTimerOwner && event->type() == QEvent::Timer && receiver->parent() &&
               receiver->parent()->inherits(m_ignoredTimerOwner);
    }

    const char* m_ignoredTimerOwner = nullptr;
    std::unordered_set<const QObject*> m_ignored;
    int m_depth = 0;
    bool m_trace = false;
    Clock::time_point m_since = Clock::now();
    Clock::time_point m_turnMark = Clock::time_point::max();
    Clock::time_point m_turnAt;
    bool m_turnSeen = false;
    Clock::time_point m_lastActivity = Clock::now();
    Clock::duration m_longestEvent = Clock::duration::zero();
};
