#include "app/control/DialogRules.h"

namespace dialogrules {

KeyOutcome keyDown(Key key, bool ctrl)
{
    KeyOutcome out;
    if (key == Key::Escape) {
        out.escape = true;
        return out;
    }
    if (ctrl && (key == Key::A || key == Key::C)) {
        out.selectAll = key == Key::A;
        out.keyHandled = key == Key::A;
        return out;
    }
    switch (key) {
    case Key::Control:
    case Key::Shift:
    case Key::Alt:
    case Key::Meta:
    case Key::Home:
    case Key::End:
    case Key::Insert:
    case Key::Tab:
        break;
    default:
        out.setChanged = true;
    }
    return out;
}

bool leave(Way way, Flags& flags, const std::function<bool()>& askSave, const std::function<bool()>& validate)
{
    if (way == Way::Ok) {
        flags.cancelled = false;
        if (!validate())
            return false;
        flags.accepted = true;
        return true;
    }
    if (way == Way::CloseBox && (flags.cancelled || flags.accepted))
        return true;
    if (flags.changed && askSave()) {
        if (!validate())
            return false;
        flags.accepted = true;
        flags.cancelled = false;
        return true;
    }
    flags.cancelled = true;
    return true;
}

} // namespace dialogrules
