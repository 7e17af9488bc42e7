/*
 * Exercises the debug log in both of its modes: a file rotated over three names, and a memory
 * buffer that grows and can be dumped to that file. The log is process-wide state, so the fixture
 * resets it around each test and points it into a temporary folder. Tests set a category mask, log
 * some lines and compare the file or buffer text. The mask has to be set before initDebugLog,
 * because a zero mask leaves the existing files unrotated.
 */
#include "app/util/DebugLog.h"

#include <csignal>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/util/DebugLogTesting.h"
#include "common/TestEnv.h"
#include "platform/MessageSink.h"
#include "platform/ThreadId.h"

namespace {

class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetDebugLogForTesting();
        setDebugLogReallocatorForTesting(nullptr);
        setDebugLogToMemory(false);
        setDebugLogMask(0);
        setDebugLogFiles(m_dir.file("hrwick.txt"), m_dir.file("hrwick.1.txt"), m_dir.file("hrwick.2.txt"));
    }
    // Runs while m_dir still exists. Passing nullptr brings back the normal reallocator, so a
    // failing one cannot leak into the next test.
    void TearDown() override
    {
        setDebugLogMask(0);
        setDebugLogToMemory(false);
        setDebugLogReallocatorForTesting(nullptr);
        resetDebugLogForTesting();
    }

    std::string logText() const { return hwtest::readFile(m_dir.file("hrwick.txt")); }

    // getline drops the line feed, so these lines cannot show whether the last one was finished;
    // tests that care look at logText().back().
    std::vector<std::string> logLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(logText());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    hwtest::TempDir m_dir;
};

// A missing file gives 0, which fails a comparison with 0600 without a separate check.
mode_t modeOf(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST_F(DebugLogTest, LineFormatAndCategoryMask)
{
    setDebugLogMask(DBG_BASIC);
    debugLog(DBG_PARSER, "not written %d", 1);
    debugLog(DBG_BASIC, "written %d [%s]", 42, "x");
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    // HHMMSS-mmm TTTT: text
    const std::regex format(R"(^([01]\d|2[0-3])[0-5]\d[0-5]\d-\d{3} (\d{4,}): written 42 \[x\]$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, format)) << lines[0];
    // Group 1 is the hour, so the thread number is group 2. It has at least four digits, and
    // longer numbers are written in full.
    EXPECT_EQ(std::stoll(m[2].str()), platform::currentThreadId());
    EXPECT_EQ(logText().back(), '\n');
    EXPECT_EQ(modeOf(m_dir.file("hrwick.txt")), 0600u);
}

TEST_F(DebugLogTest, LongMessageIsCutAt8192Bytes)
{
    setDebugLogMask(DBG_BASIC);
    debugLog(DBG_BASIC, "%s", std::string(10000, 'm').c_str());
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    // Takes off the prefix and the two characters of the separator. With a four-digit thread
    // number the prefix has 15 characters, so the line is 8209 long: 8209 - 15 - 2 = 8192.
    EXPECT_EQ(lines[0].size() - lines[0].find(": ") - 2, 8192u);
}

TEST_F(DebugLogTest, CutNeverSplitsAUtf8Character)
{
    setDebugLogMask(DBG_BASIC);
    // The two-byte character occupies bytes 8192 and 8193. A plain cut at 8192 would keep its
    // first byte alone, so the whole character has to go and 8191 bytes remain.
    const std::string text = std::string(8191, 'a') + "\xC3\xA9" + "tail";
    debugLog(DBG_BASIC, "%s", text.c_str());
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string kept = lines[0].substr(lines[0].find(": ") + 2);
    EXPECT_EQ(kept.size(), 8191u);
    EXPECT_EQ(kept.find_first_not_of('a'), std::string::npos);
}

TEST_F(DebugLogTest, MissingFolderLosesLinesSilently)
{
    setDebugLogFiles(m_dir.file("none/hrwick.txt"), "", "");
    setDebugLogMask(DBG_BASIC);
    // The folder is never created, so the file cannot be opened; the call must still return
    // normally.
    debugLog(DBG_BASIC, "lost");
    EXPECT_EQ(hwtest::readFile(m_dir.file("none/hrwick.txt")), "");
}

struct RotationCase {
    const char* name;
    uint32_t mask;
    bool main, one, two;      // files present before
    const char* expectMain;   // contents afterwards; nullptr: absent
    const char* expectOne;
    const char* expectTwo;
};

// A log file that runs out of room (here the process's file size limit, which refuses a write
// as a full disk does: part of it first, then nothing) loses the lines that do not fit, never
// half of one, says how many it lost, and takes lines again once there is room.
TEST_F(DebugLogTest, AFullLogFileLosesWholeLinesAndLogsAgainWhenThereIsRoom)
{
    setDebugLogMask(DBG_BASIC);
    debugLog(DBG_BASIC, "before");
    struct rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // A line of 100 characters needs about 118 bytes with its prefix and line feed. The first 40
    // are accepted and the rest refused, which forces the log to take back a partial line.
    small.rlim_cur = logText().size() + 40; // room for the start of the next line only
    // The default action of SIGXFSZ ends the process. When it is ignored, the write fails with an
    // error that the log can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    debugLog(DBG_BASIC, "%s", std::string(100, 'f').c_str());
    debugLog(DBG_BASIC, "%s", std::string(100, 'g').c_str());
    // The limit applies to every file the process writes, so it is lifted before anything else is
    // done.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    debugLog(DBG_BASIC, "after");
    const auto lines = logLines();
    const std::regex format(R"(^\d{6}-\d{3} \d{4,}: (.*)$)");
    std::vector<std::string> texts;
    for (const std::string& line : lines) {
        std::smatch m;
        // A leftover half line would either fail this pattern or run into the next line.
        ASSERT_TRUE(std::regex_match(line, m, format)) << line;
        texts.push_back(m[1].str());
    }
    // The notice stands where the two lines were lost, ahead of the first line that fits again.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "before", "*** 2 lines could not be written to the log file ***", "after"}));
    EXPECT_EQ(logText().back(), '\n');
}

TEST_F(DebugLogTest, RotationOfTheThreeFiles)
{
    // With all three present, each file moves up one name, the oldest content is lost and a new
    // empty main log appears. In "main and two" the old second file goes although nothing takes
    // its place. Without a main log the older files stay where they are, and a zero mask changes
    // nothing. An expected "" is an existing empty file.
    const RotationCase cases[] = {
        {"all three", DBG_BASIC, true, true, true, "", "main", "one"},
        {"main only", DBG_BASIC, true, false, false, "", "main", nullptr},
        {"main and two", DBG_BASIC, true, false, true, "", "main", nullptr},
        {"no main", DBG_BASIC, false, true, true, "", "one", "two"},
        {"mask zero", 0, true, true, true, "main", "one", "two"},
    };
    for (const RotationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // initDebugLog works only once until it is reset. The reset keeps the file names from
        // SetUp, so they need not be set again.
        resetDebugLogForTesting();
        // Clears what the previous case left; a failure for a file that is already absent does not
        // matter.
        for (const char* f : {"hrwick.txt", "hrwick.1.txt", "hrwick.2.txt"})
            std::remove(m_dir.file(f).c_str());
        if (c.main)
            hwtest::writeFile(m_dir.file("hrwick.txt"), "main");
        if (c.one)
            hwtest::writeFile(m_dir.file("hrwick.1.txt"), "one");
        if (c.two)
            hwtest::writeFile(m_dir.file("hrwick.2.txt"), "two");
        setDebugLogMask(c.mask);
        initDebugLog();
        const std::pair<const char*, const char*> expected[] = {
            {"hrwick.txt", c.expectMain}, {"hrwick.1.txt", c.expectOne}, {"hrwick.2.txt", c.expectTwo}};
        for (const auto& [file, content] : expected) {
            SCOPED_TRACE(file);
            struct stat st{};
            // Existence is checked apart from the content, so an absent file cannot pass for an
            // empty one.
            const bool exists = stat(m_dir.file(file).c_str(), &st) == 0;
            EXPECT_EQ(exists, content != nullptr);
            if (content != nullptr) {
                EXPECT_EQ(hwtest::readFile(m_dir.file(file)), content);
            }
        }
        // With a zero mask the file is still the one this test wrote, so its mode says nothing
        // about the log.
        if (c.mask != 0) {
            EXPECT_EQ(modeOf(m_dir.file("hrwick.txt")), 0600u);
        }
    }
}

TEST_F(DebugLogTest, SecondInitDoesNothing)
{
    setDebugLogMask(DBG_BASIC);
    initDebugLog();
    debugLog(DBG_BASIC, "first");
    initDebugLog();
    // A second rotation would have moved "first" to hrwick.1.txt and left this file empty.
    EXPECT_EQ(logLines().size(), 1u);
    struct stat st{};
    EXPECT_NE(stat(m_dir.file("hrwick.1.txt").c_str(), &st), 0);
}

TEST_F(DebugLogTest, EightThreadsWriteWholeLines)
{
    setDebugLogMask(DBG_BASIC);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 1000; ++i)
                debugLog(DBG_BASIC, "thread %d line %d %s", t, i, "payload-payload-payload");
        });
    }
    for (std::thread& t : threads)
        t.join();
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 8000u);
    const std::regex format(R"(^\d{6}-\d{3} \d{4,}: thread (\d) line (\d+) payload-payload-payload$)");
    // Holds the line number expected next from each thread. Threads may mix in any order, but the
    // numbers of one thread must rise without gaps.
    std::vector<int> next(8, 0);
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, format)) << line;
        const int t = std::stoi(m[1].str());
        EXPECT_EQ(std::stoi(m[2].str()), next[t]++); // each thread's lines in its own order
    }
}

TEST_F(DebugLogTest, MemoryBufferGrowsInMegabyteSteps)
{
    setDebugLogMask(DBG_BASIC);
    setDebugLogToMemory(true);
    EXPECT_EQ(debugLogMemoryCapacity(), 0u);
    debugLog(DBG_BASIC, "first");
    EXPECT_EQ(debugLogMemoryCapacity(), 1048576u);
    EXPECT_EQ(logText(), ""); // memory mode touches no file

    // Fill until the next line's reported length no longer leaves the 4096-byte reserve.
    const std::string chunk(8000, 'c');
    // With a capacity of 1048576 the loop ends once the size passes 1048576 - 8000 - 4096 =
    // 1036480. The capacity is unchanged at that point, and one more line must add exactly one
    // megabyte.
    while (debugLogMemoryCapacity() >= debugLogMemorySize() + chunk.size() + 4096)
        debugLog(DBG_BASIC, "%s", chunk.c_str());
    EXPECT_EQ(debugLogMemoryCapacity(), 1048576u);
    debugLog(DBG_BASIC, "%s", chunk.c_str());
    EXPECT_EQ(debugLogMemoryCapacity(), 2u * 1048576u);
    // The size counts text only, without a terminator.
    EXPECT_EQ(debugLogMemorySize(), debugLogMemoryText().size());
}

TEST_F(DebugLogTest, LongMessageCountsWithItsFullLengthForGrowth)
{
    setDebugLogMask(DBG_BASIC);
    setDebugLogToMemory(true);
    debugLog(DBG_BASIC, "x");
    const std::string huge(1048576, 'h'); // reported length alone exceeds the free room
    debugLog(DBG_BASIC, "%s", huge.c_str());
    // Growth is decided by the uncut length. The 8192 bytes that are really stored would have
    // fitted into the first megabyte.
    EXPECT_EQ(debugLogMemoryCapacity(), 2u * 1048576u);
    const std::string text = debugLogMemoryText();
    // The search starts at the first line feed to pass over the separator of the "x" line. The 3
    // covers the separator and the final line feed.
    EXPECT_EQ(text.size() - text.find(": ", text.find('\n')) - 3, 8192u); // cut, then "\n"
}

// As with a failed realloc, the old block is neither freed nor moved, so the buffer has to stay
// usable.
void* failingRealloc(void*, size_t) { return nullptr; }

TEST_F(DebugLogTest, OutOfMemoryEndsBufferAndSwitchesLoggingOff)
{
    setDebugLogMask(DBG_BASIC | DBG_PARSER);
    setDebugLogToMemory(true);
    debugLog(DBG_BASIC, "kept");
    // Stops when fewer than 13096 bytes are free. An 8000-byte line needs only 12096, so filling
    // never triggers growth, while the 9000-byte line below must.
    while (debugLogMemoryCapacity() == 1048576u && debugLogMemoryCapacity() - debugLogMemorySize() >= 9000 + 4096)
        debugLog(DBG_BASIC, "%s", std::string(8000, 'f').c_str());
    setDebugLogReallocatorForTesting(failingRealloc);
    debugLog(DBG_BASIC, "%s", std::string(9000, 'z').c_str());
    const std::string text = debugLogMemoryText();
    EXPECT_EQ(text.find('z'), std::string::npos); // the line itself is not written
    // The notice is 23 bytes with its line feed. It goes into the space already allocated, as the
    // capacity below is unchanged.
    EXPECT_EQ(text.substr(text.size() - 23), "*** OUT OF MEMORY! ***\n");
    EXPECT_NE(text.find("kept"), std::string::npos);
    // Both categories are switched off, not just the one whose line failed.
    EXPECT_EQ(debugLogMask(), 0u);
    EXPECT_EQ(debugLogMemoryCapacity(), 1048576u);

    const size_t size = debugLogMemorySize();
    debugLog(DBG_BASIC, "after");
    EXPECT_EQ(debugLogMemorySize(), size);
}

TEST_F(DebugLogTest, OutOfMemoryOnFirstLineLeavesNoBuffer)
{
    setDebugLogMask(DBG_BASIC);
    setDebugLogToMemory(true);
    setDebugLogReallocatorForTesting(failingRealloc);
    debugLog(DBG_BASIC, "first");
    // Without a first block there is nowhere to put the out-of-memory notice.
    EXPECT_EQ(debugLogMemorySize(), 0u);
    EXPECT_EQ(debugLogMemoryCapacity(), 0u);
    EXPECT_EQ(debugLogMask(), 0u);
}

TEST_F(DebugLogTest, DumpWritesWholeBufferEachTime)
{
    platform::RecordingMessageSink sink;
    // Declared after the sink, so it is destroyed first and the sink outlives its use.
    platform::ScopedMessageSink scoped(&sink);
    setDebugLogMask(DBG_BASIC);
    setDebugLogToMemory(true);

    dumpDebugLog(); // before any memory line
    EXPECT_EQ(logText(), "");
    debugLog(DBG_BASIC, "one");
    debugLog(DBG_BASIC, "two");
    dumpDebugLog();
    dumpDebugLog();
    const std::string memory = debugLogMemoryText();
    // After two dumps the file equals the buffer once: a dump replaces the file and leaves the
    // buffer filled.
    EXPECT_EQ(logText(), memory);
    EXPECT_EQ(modeOf(m_dir.file("hrwick.txt")), 0600u);

    const auto boxes = sink.boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].kind, platform::MessageKind::Debug);
    EXPECT_EQ(boxes[0].text, "Wrote 0 bytes to [" + m_dir.file("hrwick.txt") + "]");
    EXPECT_EQ(boxes[2].text, "Wrote " + std::to_string(memory.size()) + " bytes to [" + m_dir.file("hrwick.txt") + "]");
}

TEST_F(DebugLogTest, DumpToUnwritablePathWarns)
{
    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink scoped(&sink);
    setDebugLogFiles(m_dir.file("none/hrwick.txt"), "", "");
    // No memory line is needed, since the file is opened even for an empty buffer.
    dumpDebugLog();
    const auto boxes = sink.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, platform::MessageKind::Warning);
    EXPECT_EQ(boxes[0].text, "Could not dump memory to file [" + m_dir.file("none/hrwick.txt") + "]");
}

} // namespace

namespace {

// A log left readable by others (an older version, a copy by hand) becomes private once the
// program replaces it: at start-up and at a dump.
TEST_F(DebugLogTest, ReplacedLogBecomesPrivate)
{
    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink scoped(&sink);
    for (bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "start-up" : "dump");
        resetDebugLogForTesting();
        std::remove(m_dir.file("hrwick.1.txt").c_str());
        hwtest::writeFile(m_dir.file("hrwick.txt"), "old");
        // The mode is set explicitly because the umask may have narrowed it when the file was
        // created.
        ASSERT_EQ(chmod(m_dir.file("hrwick.txt").c_str(), 0644), 0);
        // A non-zero mask makes initDebugLog rotate the old file away. A zero mask leaves it in
        // place, so the dump is what replaces it.
        setDebugLogMask(atStart ? uint32_t{DBG_BASIC} : 0u);
        initDebugLog();
        if (atStart) {
            // The rotated file keeps its mode; the new log is created private.
            EXPECT_EQ(modeOf(m_dir.file("hrwick.1.txt")), 0644u);
        } else {
            dumpDebugLog();
        }
        EXPECT_EQ(modeOf(m_dir.file("hrwick.txt")), 0600u);
    }
}

} // namespace
