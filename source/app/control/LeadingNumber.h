#pragma once
// How the dialogs read numbers typed into edit boxes. No state; any thread.

#include <string_view>

// The leading decimal integer of `text`: leading blanks (bytes 1 to 32) skipped, one optional
// "+" or "-", then the digits up to the first other character; 0 when there are no digits.
// Values past the 32-bit range saturate at INT_MAX or INT_MIN, so a long run of digits can never
// wrap round into a small or negative number that passes a range check.
int readLeadingNumber(std::string_view text);

// True when the whole of `text` is one decimal integer in the 32-bit range (an optional sign and
// at least one digit, nothing else, no blanks); the value goes to *value.
bool readWholeInteger(std::string_view text, int* value);

// True when readLeadingNumber gives the leading number of `text` exactly: it lies in the 32-bit
// range, or there are no digits (read as 0). False when the value would saturate.
bool leadingNumberFits(std::string_view text);
