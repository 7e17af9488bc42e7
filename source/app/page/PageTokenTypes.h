#pragma once
// The element kinds of the tag tokenizer as the page nodes keep them.
#include "app/page/TagElements.h"
