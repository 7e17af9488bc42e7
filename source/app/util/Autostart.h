#pragma once
// The program's autostart entry, kept as an XDG autostart file
// ($XDG_CONFIG_HOME/autostart/<value name in lower case>.desktop). Failures are swallowed: the
// result only tells the caller whether the entry was written.

#include <string>

// Writes the entry `valueName` that starts this program with `params`
// (Exec="<absolute program path>" <params>). Only the current user's autostart exists here: with
// `currentUser` false nothing is written and the result is false.
bool setAutostart(bool currentUser, const std::string& valueName, const std::string& params);

// Removes the entry `valueName`; a missing entry is no error.
void removeAutostart(const std::string& valueName);
