#include <gtest/gtest.h>

#include <string>

#include "app/util/MessageBoxes.h"
#include "platform/MessageSink.h"
#include "platform/WaitCursor.h"

using platform::MessageKind;

TEST(MessageBoxesTest, CaptionsAndKinds)
{
    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink scoped(&sink);
    showDebugMessage("d %d", 1);
    showNotice("n");
    showWarning("w %s", "x");
    showError("e");
    auto boxes = sink.boxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].caption, "Harrowick DEBUG");
    EXPECT_EQ(boxes[0].text, "d 1");
    EXPECT_EQ(boxes[1].caption, "Harrowick Notice");
    EXPECT_EQ(boxes[2].caption, "Harrowick Warning");
    EXPECT_EQ(boxes[2].text, "w x");
    EXPECT_EQ(boxes[2].kind, MessageKind::Warning);
    EXPECT_EQ(boxes[3].caption, "Harrowick Error");
    EXPECT_EQ(boxes[3].kind, MessageKind::Error);
}

TEST(MessageBoxesTest, LongTextsAreCut)
{
    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink scoped(&sink);
    std::string longText(9000, 'a');
    showWarning("%s", longText.c_str());
    std::string question(2000, 'q');
    sink.setAnswer(true);
    EXPECT_TRUE(askYesNo("Delete site", "%s", question.c_str()));
    auto boxes = sink.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text.size(), 8192u);
    EXPECT_EQ(boxes[1].text.size(), 1024u);
    EXPECT_EQ(boxes[1].caption, "Delete site");
}

TEST(MessageBoxesTest, CutKeepsWholeUtf8Characters)
{
    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink scoped(&sink);
    const std::string text = std::string(8191, 'a') + "\xC3\xA9";
    showNotice("%s", text.c_str());
    auto boxes = sink.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.size(), 8191u);
}

TEST(MessageBoxesTest, WaitCursorKeepsNoCount)
{
    beginWaitCursor();
    beginWaitCursor();
    EXPECT_TRUE(platform::waitCursorShown());
    endWaitCursor();
    EXPECT_FALSE(platform::waitCursorShown());
}
