// The comparison's fuzz build links no message boxes: the one warning the page writers can raise
// (an unknown page form) is a programming error that the target never provokes.
#include "app/util/MessageBoxes.h"

int showWarning(const char*, ...)
{
    return 0;
}
