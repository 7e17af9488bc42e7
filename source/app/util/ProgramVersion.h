#pragma once
// The program's version: the number that the quick-start address carries and the text that the
// About box and the default user agent show. The text is a macro so that fixed texts can be joined
// with it at compile time.

constexpr int PROGRAM_VERSION_NUMBER = 320;
#define HW_PROGRAM_VERSION_TEXT "3.2"
