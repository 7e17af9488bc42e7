#pragma once
// Mouse button and motion events as the X server hands them to the application, for the tests of
// the filter that sees clicks on windows a modal dialog blocks. Fed to a native event filter as
// "xcb_generic_event_t". Only where the X protocol library's headers are installed
// (HW_TEST_XCB is then defined).

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define HW_TEST_XCB 1

#include <array>
#include <tuple>
#include <cstdint>
#include <cstring>

namespace xbutton {

// The root window's id in the events: none of the tests' windows has it.
constexpr uint32_t kRoot = 0x7a1;
// XInput 2's devices: the master pointer, and the mouse that drives it.
constexpr uint16_t kMasterPointer = 2;
constexpr uint16_t kMouse = 6;

enum class Protocol { Core, XInput2 };

using Event = std::array<char, 96>;

// A press (or release) of `button`, or a motion (`button` 0), at `time` on `window`, with the
// pointer at `x`, `y` on the root window and the left button held (`leftHeld`) as the event comes:
// the core protocol's event, or the XInput 2 device event (type at byte 8, length in 4-byte units
// past the first 32 bytes at 4, reporting device at 10, time at 12, button at 16, root window at
// 20, event window at 24, the root position at 36 and 40 in 16.16 fixed point, the length of the
// buttons' mask in 4-byte units at 52, the mouse as its source at 56, the mask at 84, as xcb hands
// it) that Qt asks for where the server has it; told by `device`, the master pointer unless given.
inline Event pointerEvent(Protocol protocol, uint8_t type, uint8_t button, uint32_t time, uint32_t window,
                          int16_t x, int16_t y, bool leftHeld, uint16_t device = kMasterPointer)
{
    Event bytes{};
    if (protocol == Protocol::Core) {
        // A motion event has the button event's layout, its detail aside.
        xcb_button_press_event_t event{};
        event.response_type = type;
        event.detail = button;
        event.time = time;
        event.root = kRoot;
        event.event = window;
        event.root_x = x;
        event.root_y = y;
        event.state = leftHeld ? XCB_BUTTON_MASK_1 : 0;
        event.same_screen = 1;
        std::memcpy(bytes.data(), &event, sizeof event);
        return bytes;
    }
    auto put = [&bytes](size_t at, auto value) { std::memcpy(bytes.data() + at, &value, sizeof value); };
    put(0, uint8_t{35});  // GenericEvent
    put(1, uint8_t{131}); // the extension's opcode, as the server gave it
    put(4, uint32_t{(std::tuple_size_v<Event> - 36) / 4});
    const uint16_t xiType = type == XCB_BUTTON_PRESS ? 4 : type == XCB_BUTTON_RELEASE ? 5 : 6; // XI_ButtonPress, ...
    put(8, xiType);
    put(10, device);
    put(12, time);
    put(16, uint32_t{button});
    put(20, kRoot);
    put(24, window);
    put(36, int32_t{x} * 65536);
    put(40, int32_t{y} * 65536);
    put(52, uint16_t{1});
    put(56, kMouse); // xcb's full sequence number takes bytes 32 to 35
    put(84, uint8_t{leftHeld ? uint8_t{1u << 1} : uint8_t{0}});
    return bytes;
}

// A press (or release) of `button` at `time` on `window`.
inline Event buttonEvent(Protocol protocol, uint8_t button, uint32_t time, uint32_t window, bool press = true,
                         uint16_t device = kMasterPointer)
{
    return pointerEvent(protocol, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button, time, window, 0, 0,
                        !press && button == 1, device);
}

} // namespace xbutton

#endif
