#pragma once
// The about box's three hidden key sequences: typed while the box has the focus they open the
// debug options, show the diagnostics, or raise the test crash. Keys are compared one at a time
// as they are typed (never stored as one text), without regard to Shift, Ctrl or Alt. Key codes
// are those of the letter keys ('A' to 'Z'), which the window system and the old virtual keys share.
//
// One object per about box, used on the user-interface thread only.

#include <array>
#include <cstdint>
#include <vector>

class HiddenKeySequences {
public:
    enum class Action { None, DebugOptions, TestCrash, Diagnostics };

    // The sequences: "LOG" debug options, "CRASH" test crash, "DUMP" diagnostics. No key belongs
    // to two sequences, and no sequence repeats a key.
    static const std::vector<int>& sequence(Action action);

    // Every counter back to 0 (each showing of the box).
    void reset();

    // One key-down. A key of no sequence resets all counters. A key of one sequence resets the
    // other two; it advances its own counter when it is the next key, and otherwise resets it
    // (a misplaced first key does not start the sequence anew). Returns the action of a sequence
    // the key completes, whose counter then starts again; None otherwise.
    Action keyDown(int key);

    // Counters in the order debugSequenceStep, crashSequenceStep, diagnosticsSequenceStep.
    int32_t debugSequenceStep = 0;
    int32_t crashSequenceStep = 0;
    int32_t diagnosticsSequenceStep = 0;
};
