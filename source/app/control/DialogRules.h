#pragma once
// The rules that every editing dialog shares (site editor, preferences): how a key-down counts
// towards `changed`, and how the four ways out end the dialog, "Save changes?" included. Plain
// functions over the dialog's flags, so the rules are tested without a display; each form's key
// filter and close handler call them. No state; user-interface thread (the callbacks may show
// boxes).

#include <functional>

namespace dialogrules {

// The keys the rules tell apart; every other key is Other (letters, digits, arrows, Delete,
// Backspace...).
enum class Key { Other, Escape, Control, Shift, Alt, Meta, Home, End, Insert, Tab, A, C, V, X };

struct KeyOutcome {
    bool escape = false;     // run the dialog's Escape way out; nothing else happens
    bool setChanged = false; // the key alters the contents
    bool selectAll = false;  // select all the text of the focused edit, memo or combo
    bool keyHandled = false; // the key was used as a shortcut: drop its character
};

// Escape ends the dialog. Ctrl+A selects all and Ctrl+C copies: neither alters anything, so both
// leave `changed` as it was. Ctrl+V and Ctrl+X alter the text. Modifier keys alone, Home, End,
// Insert and Tab (focus moves) do not count; every other key does.
KeyOutcome keyDown(Key key, bool ctrl);

// The four ways out of a dialog.
enum class Way { Ok, Cancel, Escape, CloseBox };

struct Flags {
    bool cancelled = false;
    bool accepted = false;
    bool changed = false;
};

// Decides one attempt to leave: updates the flags and returns true when the dialog closes.
// `askSave` asks "Save changes?" (caption "Cancel"); `validate` runs the dialog's checks (which
// show their own warning). OK validates; Cancel, Escape and the close box ask first when `changed`
// is set: Yes validates (staying open when that fails), No cancels; unchanged they cancel at once.
// A close box after an earlier decision (cancelled or accepted already set) goes through untouched.
bool leave(Way way, Flags& flags, const std::function<bool()>& askSave, const std::function<bool()>& validate);

} // namespace dialogrules
