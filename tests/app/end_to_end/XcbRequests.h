#pragma once
// Small requests to the X server that the end-to-end tests make over the program's own connection
// or one of their own.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QApplication>
#include <QtGui/qguiapplication_platform.h>

namespace hwtest {

// The atom of `name`, made when the server has none yet; XCB_ATOM_NONE when the server did not answer.
inline xcb_atom_t internedAtom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// Has the X server take in every request that the program has sent so far: it answers one of the
// program's own after them.
inline void programRequestsTakenIn()
{
    if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
        xcb_connection_t* c = x11->connection();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
}

// The FakeInput request of the X server's test extension (XTEST, minor opcode 2): an input event
// the server makes as the mouse or the keyboard makes it.
struct FakeInput {
    uint8_t major;
    uint8_t minor;
    uint16_t length;
    uint8_t type;
    uint8_t detail;
    uint8_t pad0[2];
    uint32_t time;
    uint32_t root;
    uint8_t pad1[8];
    int16_t rootX;
    int16_t rootY;
    uint8_t pad2[7];
    uint8_t deviceid;
};
static_assert(sizeof(FakeInput) == 36);

// Sends one fake input event (`type`: a key or button press or release, or a motion to the root
// window's x, y) on `c`, through the test extension whose major opcode is `opcode`; the server
// makes it `later` ms after it takes the request in, and takes in no more of `c` meanwhile.
inline void fakeInput(xcb_connection_t* c, uint8_t opcode, uint8_t type, uint8_t detail, xcb_window_t root,
                      int16_t x = 0, int16_t y = 0, uint32_t later = 0)
{
    FakeInput request{};
    request.time = later;
    request.minor = 2;
    request.type = type;
    request.detail = detail;
    request.root = root;
    request.rootX = x;
    request.rootY = y;
    struct iovec parts[3];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    xcb_protocol_request_t protocol{1, nullptr, opcode, 1};
    xcb_send_request(c, 0, parts + 2, &protocol);
}

} // namespace hwtest
