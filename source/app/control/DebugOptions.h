#pragma once
// The debug-options dialog's check boxes as data: object name, caption, group label and the bit
// of the debug mask (`debug_log`) each stands for. Category 0x8000 (the URL-list lock) has no box.

#include <cstddef>
#include <cstdint>

struct DebugOptionBox {
    const char* objectName;
    const char* caption;
    const char* group;
    uint32_t bit;
};

constexpr size_t DEBUG_OPTION_BOX_COUNT = 15;
extern const DebugOptionBox DEBUG_OPTION_BOXES[DEBUG_OPTION_BOX_COUNT];

// The mask that OK stores: 0, then the bit of every ticked box (`ticked` in table order).
uint32_t debugMaskFromTicks(const bool (&ticked)[DEBUG_OPTION_BOX_COUNT]);
