// The fuzz build links only the tokenizer's own files; its debug log lines go nowhere.
#include "app/util/DebugLog.h"

void debugLog(uint32_t, const char*, ...)
{
}
