#pragma once
// Mouse button events as the X server hands them to the application, for the tests of the filter
// that sees clicks on windows a modal dialog blocks. Fed to a native event filter as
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

using Event = std::array<char, 80>;

// A press (or release) of `button` at `time` on `window`: the core protocol's event, or the
// XInput 2 device event (type at byte 8, length in 4-byte units past the first 32 bytes at 4,
// reporting device at 10, time at 12, button at 16, root window at 20, event window at 24, the
// mouse as its source at 56, as xcb hands it) that Qt asks for where the server has it; told by
// `device`, the master pointer unless given.
inline Event buttonEvent(Protocol protocol, uint8_t button, uint32_t time, uint32_t window, bool press = true,
                         uint16_t device = kMasterPointer)
{
    Event bytes{};
    if (protocol == Protocol::Core) {
        xcb_button_press_event_t event{};
        event.response_type = press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE;
        event.detail = button;
        event.time = time;
        event.root = kRoot;
        event.event = window;
        event.same_screen = 1;
        std::memcpy(bytes.data(), &event, sizeof event);
        return bytes;
    }
    auto put = [&bytes](size_t at, auto value) { std::memcpy(bytes.data() + at, &value, sizeof value); };
    put(0, uint8_t{35});                                 // GenericEvent
    put(1, uint8_t{131});                                // the extension's opcode, as the server gave it
    put(4, uint32_t{(std::tuple_size_v<Event> - 36) / 4});
    put(8, uint16_t{press ? uint16_t{4} : uint16_t{5}}); // XI_ButtonPress, XI_ButtonRelease
    put(10, device);
    put(12, time);
    put(16, uint32_t{button});
    put(20, kRoot);
    put(24, window);
    put(56, kMouse); // xcb's full sequence number takes bytes 32 to 35
    return bytes;
}

} // namespace xbutton

#endif
