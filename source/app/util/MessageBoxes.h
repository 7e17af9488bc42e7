#pragma once
// The five plain message boxes of the program, all printf-style. Captions are the product name
// "Harrowick" followed by " DEBUG", " Notice", " Warning" or " Error"; askYesNo takes the caller's
// caption. Texts are cut at 8192 bytes (1024 for askYesNo). The boxes go through the installed
// platform::MessageSink and may be called from any thread.

#include "app/util/Printf.h"

extern const char* const PRODUCT_NAME; // "Harrowick"

void showDebugMessage(const char* format, ...) HW_PRINTF(1, 2);
int showNotice(const char* format, ...) HW_PRINTF(1, 2);
int showWarning(const char* format, ...) HW_PRINTF(1, 2);
int showError(const char* format, ...) HW_PRINTF(1, 2);
bool askYesNo(const char* caption, const char* format, ...) HW_PRINTF(2, 3);

// The application-wide hourglass; no count is kept, one end restores the default cursor.
void beginWaitCursor();
void endWaitCursor();
