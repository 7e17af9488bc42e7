#pragma once
// Small requests to the X server that the end-to-end tests make over the program's own connection
// or one of their own.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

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

} // namespace hwtest
