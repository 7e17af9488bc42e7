/*
 * Checks two decisions of an editing dialog against tables of cases: what a key press does, and
 * what happens when the user tries to leave. No window is needed: keyDown takes a key and the Ctrl
 * state and returns an outcome, while leave works on a set of flags and gets the question and the
 * validation as callbacks. Each loop puts the case's name in the trace, so a failure shows its
 * row.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/control/DialogRules.h"

using dialogrules::Key;

// In this table only Ctrl+A selects all and counts as handled. Ctrl+V and Ctrl+X mark a change as
// a typed letter does, but Ctrl+C does not, so the same key can give different outcomes with and
// without Ctrl.
TEST(DialogRulesTest, KeyTable)
{
    struct Case {
        const char* name;
        Key key;
        bool ctrl;
        bool escape, setChanged, selectAll, keyHandled;
    };
    const std::vector<Case> cases = {
        {"Escape", Key::Escape, false, true, false, false, false},
        {"letter", Key::Other, false, false, true, false, false},
        {"Ctrl alone", Key::Control, true, false, false, false, false},
        {"Shift alone", Key::Shift, false, false, false, false, false},
        {"Home", Key::Home, false, false, false, false, false},
        {"End", Key::End, false, false, false, false, false},
        {"Insert", Key::Insert, false, false, false, false, false},
        {"Tab", Key::Tab, false, false, false, false, false},
        {"Ctrl+A", Key::A, true, false, false, true, true},
        {"Ctrl+C", Key::C, true, false, false, false, false},
        {"Ctrl+V", Key::V, true, false, true, false, false},
        {"Ctrl+X", Key::X, true, false, true, false, false},
        {"plain a", Key::A, false, false, true, false, false},
        {"plain c", Key::C, false, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const dialogrules::KeyOutcome out = dialogrules::keyDown(c.key, c.ctrl);
        EXPECT_EQ(out.escape, c.escape);
        EXPECT_EQ(out.setChanged, c.setChanged);
        EXPECT_EQ(out.selectAll, c.selectAll);
        EXPECT_EQ(out.keyHandled, c.keyHandled);
    }
}

TEST(DialogRulesTest, LeavingTable)
{
    using dialogrules::Way;
    struct Case {
        const char* name;
        Way way;
        bool changed, cancelledBefore, answer, valid;
        // Expected results: closes is what leave returns, asked and validated tell whether each
        // callback ran, and the last two are the flags afterwards.
        bool closes, asked, validated, cancelled, accepted;
    };
    // OK validates without asking. The other ways ask only if something changed and no cancel came
    // before; No discards, and Yes validates as OK does. So "Cancel changed, Yes, invalid" asks,
    // validates, returns false and leaves both flags false, and the dialog stays open.
    const std::vector<Case> cases = {
        {"OK valid", Way::Ok, false, true, false, true, true, false, true, false, true},
        {"OK invalid", Way::Ok, true, false, false, false, false, false, true, false, false},
        {"Cancel unchanged", Way::Cancel, false, false, true, true, true, false, false, true, false},
        {"Cancel changed, No", Way::Cancel, true, false, false, true, true, true, false, true, false},
        {"Cancel changed, Yes, valid", Way::Cancel, true, false, true, true, true, true, true, false, true},
        {"Cancel changed, Yes, invalid", Way::Cancel, true, false, true, false, false, true, true, false, false},
        {"Escape unchanged", Way::Escape, false, false, true, true, true, false, false, true, false},
        {"Escape changed, Yes, valid", Way::Escape, true, false, true, true, true, true, true, false, true},
        {"close box unchanged", Way::CloseBox, false, false, true, true, true, false, false, true, false},
        {"close box changed, Yes, invalid", Way::CloseBox, true, false, true, false, false, true, true, false, false},
        {"close box after a decision", Way::CloseBox, true, true, true, true, true, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogrules::Flags flags;
        flags.changed = c.changed;
        flags.cancelled = c.cancelledBefore;
        bool asked = false;
        bool validated = false;
        // Each callback notes that it ran before giving the table's reply, so a needless question
        // or validation fails the case too.
        const bool closes = dialogrules::leave(
            c.way, flags, [&] { asked = true; return c.answer; }, [&] { validated = true; return c.valid; });
        EXPECT_EQ(closes, c.closes);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(validated, c.validated);
        EXPECT_EQ(flags.cancelled, c.cancelled);
        EXPECT_EQ(flags.accepted, c.accepted);
    }
}
