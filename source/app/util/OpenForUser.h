#pragma once
// Opens an address or a local file with the desktop's default program and, when that fails (no
// opener, or the opener finds no program for it), tells the user in a warning box with the address
// or path, so that it can be opened by hand. Any thread; the box may come later, from the thread
// that waits for the opener.

#include <string>

// `what` names the target in the message ("help page", "data folder", "page", "address");
// `shown` is the address or path as the user should see it.
void openForUser(const std::string& target, const std::string& what, const std::string& shown);
