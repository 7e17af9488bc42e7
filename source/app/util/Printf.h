#pragma once
// printf format checking for our variadic functions.
#define HW_PRINTF(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))
