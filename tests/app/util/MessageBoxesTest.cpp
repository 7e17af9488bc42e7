#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"
#include "common/TestEnv.h"
#include "platform/CheckedMutex.h"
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

// A box runs an event loop; a question asked while a plain engine lock is held would let the
// loop's handlers meet that lock. The checks stop it where it is asked.
TEST(MessageBoxesDeathTest, AQuestionAskedWhileAPlainLockIsHeldStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            platform::setLockChecks(true);
            platform::RecordingMessageSink sink;
            platform::ScopedMessageSink installed(&sink);
            platform::CheckedMutex record;
            record.lock("Intake.cpp", 77);
            askYesNo("Delete site", "Are you sure?");
        },
        "A box shown while a plain lock is held: .*lock taken at Intake.cpp:77");
}

TEST(MessageBoxesTest, WaitCursorKeepsNoCount)
{
    beginWaitCursor();
    beginWaitCursor();
    EXPECT_TRUE(platform::waitCursorShown());
    endWaitCursor();
    EXPECT_FALSE(platform::waitCursorShown());
}

namespace {

// The boxes of one thread written to the log and standard error while a MessageBoxesToLog lives.
class MessageBoxesToLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setDebugLogFiles(m_dir.file("hrwick.txt"), m_dir.file("hrwick.1.txt"), m_dir.file("hrwick.2.txt"));
        setDebugLogMask(DBG_BASIC);
        m_sink.setAnswer(true); // a question that reached the sink would be answered "Yes"
    }
    void TearDown() override
    {
        setDebugLogMask(0);
        setDebugLogFiles("", "", "");
    }
    std::string logText() const { return hwtest::readFile(m_dir.file("hrwick.txt")); }

    hwtest::TempDir m_dir;
    platform::RecordingMessageSink m_sink;
    platform::ScopedMessageSink m_scoped{&m_sink};
};

} // namespace

TEST_F(MessageBoxesToLogTest, BoxesAndQuestionsAreWrittenNotShownAndQuestionsAnswerNo)
{
    testing::internal::CaptureStderr();
    bool answer = true;
    {
        MessageBoxesToLog toLog;
        showWarning("Preferences could not be saved.\n\nError: %d - %s", 13, "database or disk is full");
        showError("Site could not be updated");
        answer = askYesNo("Delete site", "Delete %s?", "News");
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(answer);
    EXPECT_TRUE(m_sink.boxes().empty());
    const std::string log = logText();
    const std::vector<std::string> lines{
        "[Harrowick Warning] Preferences could not be saved.  Error: 13 - database or disk is full",
        "[Harrowick Error] Site could not be updated",
        "[Delete site] Delete News? (answered No)",
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        EXPECT_NE(log.find("MessageBoxesToLog: " + line + "\n"), std::string::npos) << log;
    }
    EXPECT_NE(err.find("Harrowick Warning: Preferences could not be saved.  Error: 13 - database or disk is full\n"),
              std::string::npos) << err;
    EXPECT_NE(err.find("Delete site: Delete News? (answered No)\n"), std::string::npos) << err;

    // Once the last one has ended, boxes are shown again.
    showNotice("shown");
    ASSERT_EQ(m_sink.boxes().size(), 1u);
    EXPECT_EQ(m_sink.boxes()[0].text, "shown");
}

TEST_F(MessageBoxesToLogTest, NestsCoversHeldBoxesAndLeavesOtherThreadsAlone)
{
    testing::internal::CaptureStderr();
    std::optional<MessageBoxesToLog> outer;
    {
        HeldMessageBoxes hold;
        showWarning("held before");
        outer.emplace();
        {
            MessageBoxesToLog inner;
        }
        showWarning("after the inner one ended");
        std::thread other([] { showNotice("from another thread"); });
        other.join();
        // The hold ends while the boxes go to the log: the held box is written too.
    }
    outer.reset();
    const std::string err = testing::internal::GetCapturedStderr();
    const auto boxes = m_sink.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "from another thread");
    EXPECT_NE(err.find("Harrowick Warning: after the inner one ended\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Harrowick Warning: held before\n"), std::string::npos) << err;
}
