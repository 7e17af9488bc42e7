#pragma once
// Whether the page view keeps script errors of shown pages silent. An in-process switch, set at
// start-up and after the Preferences dialog when `ignore_javascript_errors` is on; nothing is
// stored. Any thread.

void setIgnoreScriptErrors(bool on);
bool ignoreScriptErrors();
