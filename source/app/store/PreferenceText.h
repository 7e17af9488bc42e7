#pragma once
// The text conversions of the preferences row: the integer converter of the load, the
// comma-separated integer lists, and the trimming and case rules. Pure functions; any thread.

#include <string>

// A whole 32-bit integer: leading blanks (spaces only), one optional sign, then decimal digits,
// or a hexadecimal prefix ("$", "x", "X", "0x", "0X") and 1 to 8 significant hex digits giving
// the 32-bit pattern; nothing may follow. False (value unchanged) for anything else.
bool parsePreferenceInteger(const std::string& text, int* value);

// Scans up to `count` integers "%d,%d,..." into values[0..]; each value is white space, an
// optional sign and digits, and each but the last must be followed at once by ",". Stops at the
// first misfit and returns how many values were stored; values past that keep their content.
// A value beyond 32 bits is clamped.
int scanIntegerList(const std::string& text, int* values, int count);

// values[0..count-1] in decimal joined by "," without blanks.
std::string joinIntegerList(const int* values, int count);

// Equal after trimming bytes 0 to 32 from both ends of both, with ASCII letters compared without regard to case.
bool equalTrimmedIgnoringCase(const std::string& a, const std::string& b);
