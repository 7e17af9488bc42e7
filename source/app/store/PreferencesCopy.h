#pragma once
// Owned, private copies of the settings record for test mails. A test mail from the preferences
// dialog must go out with the dialog's unsaved settings, so Email and QueuedEmail each own a
// copy; no two records share one, and every hand-over makes a new copy.
//
// The records only point to Preferences, so this header keeps it a forward declaration.

#include <memory>

class Preferences;

struct PreferencesDeleter {
    void operator()(Preferences* prefs) const;
};

using PreferencesPtr = std::unique_ptr<Preferences, PreferencesDeleter>;

// A new copy of every setting of `prefs`, texts included; null when `prefs` is null.
// Throws std::bad_alloc when the copy cannot be made.
PreferencesPtr clonePreferences(const Preferences* prefs);
