#include "app/control/HiddenKeySequences.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using Action = HiddenKeySequences::Action;

// Types the keys in order and returns the action of the last one.
Action type(HiddenKeySequences& keys, const std::string& text)
{
    Action last = Action::None;
    for (char c : text)
        last = keys.keyDown(c);
    return last;
}

TEST(HiddenKeySequencesTest, SequenceTable)
{
    const struct {
        const char* typed;
        Action action;
    } cases[] = {
        {"LOG", Action::DebugOptions},
        {"log", Action::DebugOptions},
        {"CRASH", Action::TestCrash},
        {"DUMP", Action::Diagnostics},
        {"XXDUMP", Action::Diagnostics},
        {"DUXMP", Action::None},     // a foreign key in the middle
        {"CRLOG", Action::DebugOptions},
        {"CRLASH", Action::None},    // a key of another sequence resets this one
        {"CRCASH", Action::None},    // first key repeated after the second
        {"CRCRASH", Action::None},   // R right after the reset does nothing...
        {"CRCCRASH", Action::TestCrash}, // ...until the sequence is started again
        {"LOGLOG", Action::DebugOptions},
        {"LOOG", Action::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        HiddenKeySequences keys;
        EXPECT_EQ(type(keys, c.typed), c.action);
    }
}

TEST(HiddenKeySequencesTest, ForeignKeyThenFullSequenceCompletes)
{
    HiddenKeySequences keys;
    EXPECT_EQ(type(keys, "DUXMP"), Action::None);
    EXPECT_EQ(type(keys, "DUMP"), Action::Diagnostics);
}

TEST(HiddenKeySequencesTest, ResetForgetsProgress)
{
    HiddenKeySequences keys;
    type(keys, "CRAS");
    EXPECT_EQ(keys.crashSequenceStep, 4);
    keys.reset(); // the box was closed and opened again
    EXPECT_EQ(keys.crashSequenceStep, 0);
    EXPECT_EQ(keys.keyDown('H'), Action::None);
    EXPECT_EQ(type(keys, "CRASH"), Action::TestCrash);
    EXPECT_EQ(keys.crashSequenceStep, 0);
}

TEST(HiddenKeySequencesTest, NoKeyBelongsToTwoSequences)
{
    const Action all[] = {Action::DebugOptions, Action::TestCrash, Action::Diagnostics};
    for (Action a : all) {
        for (Action b : all) {
            if (a == b)
                continue;
            for (int key : HiddenKeySequences::sequence(a)) {
                for (int other : HiddenKeySequences::sequence(b))
                    EXPECT_NE(key, other);
            }
        }
    }
}

} // namespace
