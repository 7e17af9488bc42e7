/*
 * Tracks progress through three key sequences with one counter each, the counter being the index
 * of the next expected key. Each key-down finds the sequence that owns the key, clears the other
 * counters, then advances or clears the owner's.
 */
#include "app/control/HiddenKeySequences.h"

#include <algorithm>

namespace {

const std::vector<int> debugKeys = {'L', 'O', 'G'};
const std::vector<int> crashKeys = {'C', 'R', 'A', 'S', 'H'};
const std::vector<int> diagnosticsKeys = {'D', 'U', 'M', 'P'};
const std::vector<int> noKeys;

bool contains(const std::vector<int>& keys, int key)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

int upperLetter(int key)
{
    return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
}

} // namespace

const std::vector<int>& HiddenKeySequences::sequence(Action action)
{
    switch (action) {
    case Action::DebugOptions:
        return debugKeys;
    case Action::TestCrash:
        return crashKeys;
    case Action::Diagnostics:
        return diagnosticsKeys;
    case Action::None:
        break;
    }
    return noKeys;
}

void HiddenKeySequences::reset()
{
    debugSequenceStep = 0;
    crashSequenceStep = 0;
    diagnosticsSequenceStep = 0;
}

HiddenKeySequences::Action HiddenKeySequences::keyDown(int key)
{
    key = upperLetter(key);
    struct Slot {
        Action action;
        int32_t* step;
    };
    const Slot slots[] = {{Action::DebugOptions, &debugSequenceStep},
                          {Action::TestCrash, &crashSequenceStep},
                          {Action::Diagnostics, &diagnosticsSequenceStep}};
    const Slot* owner = nullptr;
    for (const Slot& slot : slots) {
        // Sequences share no key, so at most one slot matches; a shared key would go to the last
        // match and clear the other sequence's progress.
        if (contains(sequence(slot.action), key))
            owner = &slot;
    }
    for (const Slot& slot : slots) {
        if (&slot != owner)
            *slot.step = 0;
    }
    if (!owner)
        return Action::None;
    const std::vector<int>& keys = sequence(owner->action);
    int32_t& step = *owner->step;
    // After L and O the counter is 2 and G is expected. Another L clears it to 0, not 1, so L must
    // be typed again before O counts.
    if (step >= 0 && step < static_cast<int32_t>(keys.size()) && keys[static_cast<size_t>(step)] == key)
        ++step;
    else
        step = 0;
    if (step == static_cast<int32_t>(keys.size())) {
        step = 0;
        return owner->action;
    }
    return Action::None;
}
