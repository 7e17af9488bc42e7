#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "app/control/SchedulerRhythm.h"

namespace {

constexpr int64_t kMinute = 60 * 1000;

enum class Step {
    Pass,     // a pass runs (or the timer is armed for a whole interval)
    Restore,  // the window is shown: the timer rests
    Minimise, // the window goes out of sight: the timer starts with the delay expected
};

struct Event {
    Step step;
    int64_t at;
    int64_t delay = -1; // Minimise only
};

} // namespace

TEST(SchedulerRhythmTest, StartWaitsForTheRestOfTheIntervalOrComesAtOnce)
{
    struct Row {
        const char* name;
        std::vector<Event> events;
    } rows[] = {
        {"never begun: a whole interval from the start",
         {{Step::Minimise, 1000, kMinute}}},
        {"started shown: the rhythm counts from the window's start",
         {{Step::Restore, 1000}, {Step::Minimise, 46000, 15000}}},
        {"started shown and minimised after the first pass was due",
         {{Step::Restore, 1000}, {Step::Minimise, 61000, 0}}},
        {"phase point not yet reached",
         {{Step::Pass, 0}, {Step::Restore, 10000}, {Step::Minimise, 30000, 30000}}},
        {"phase point reached exactly",
         {{Step::Pass, 0}, {Step::Restore, 10000}, {Step::Minimise, 60000, 0}}},
        {"one pass fell due while shown",
         {{Step::Pass, 0}, {Step::Restore, 10000}, {Step::Minimise, 75000, 0}}},
        {"several passes fell due while shown: one pass at once, then the minute",
         {{Step::Pass, 0}, {Step::Restore, 10000}, {Step::Minimise, 200000, 0},
          {Step::Pass, 200000}, {Step::Restore, 210000}, {Step::Minimise, 215000, 45000}}},
        {"a pass that ran while shown and was not re-armed keeps its minute",
         {{Step::Pass, 0}, {Step::Restore, 0}, {Step::Minimise, 59000, 1000}}},
        {"restore and minimise many times within one minute",
         {{Step::Pass, 0},
          {Step::Restore, 5000}, {Step::Minimise, 6000, 54000},
          {Step::Restore, 7000}, {Step::Minimise, 20000, 40000},
          {Step::Restore, 20500}, {Step::Minimise, 20600, 39400},
          {Step::Restore, 50000}, {Step::Minimise, 59999, 1}}},
        {"a prompt start not yet run when the window is shown again stays due",
         {{Step::Pass, 0}, {Step::Restore, 1000}, {Step::Minimise, 70000, 0},
          {Step::Restore, 70000}, {Step::Minimise, 80000, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SchedulerRhythm rhythm;
        for (const Event& e : row.events) {
            SCOPED_TRACE(testing::Message() << "at " << e.at);
            switch (e.step) {
            case Step::Pass:
                rhythm.armed(e.at);
                break;
            case Step::Restore:
                rhythm.rests(e.at);
                break;
            case Step::Minimise:
                EXPECT_EQ(rhythm.startDelay(e.at), e.delay);
                break;
            }
        }
    }
}

TEST(SchedulerRhythmTest, ANewIntervalCountsFromItsSetting)
{
    SchedulerRhythm rhythm;
    rhythm.armed(0);
    rhythm.setInterval(2000, 100);
    EXPECT_EQ(rhythm.interval(), 2000);
    ASSERT_TRUE(rhythm.nextPass().has_value());
    EXPECT_EQ(*rhythm.nextPass(), 2100);
    rhythm.rests(600);
    EXPECT_EQ(rhythm.startDelay(600), 1500);
}

namespace {

// Plays a window that is shown and minimised in turn (`shown`: the times it is restored, each followed
// by a minimise `shownFor` ms later) against a timer driven by the rhythm, and returns when the passes
// ran. The window starts shown at 0, checks only while minimised, and ends at `end`.
struct Played {
    std::vector<int64_t> passes;
    std::vector<int64_t> minimisedWhileDue; // minimises that found a pass due
};

Played play(const std::vector<std::pair<int64_t, int64_t>>& shownSpans, int64_t end)
{
    SchedulerRhythm rhythm;
    Played out;
    std::optional<int64_t> deadline; // the timer, when it runs
    int64_t now = 0;
    auto runUntil = [&](int64_t t) {
        while (deadline && *deadline <= t) {
            now = *deadline;
            out.passes.push_back(now);
            rhythm.armed(now);
            deadline = now + rhythm.interval(); // out of sight: the pass re-arms
        }
        now = t;
    };
    for (const auto& [from, to] : shownSpans) {
        runUntil(from);
        rhythm.rests(from);
        deadline.reset();
        runUntil(to);
        if (rhythm.nextPass() && *rhythm.nextPass() <= to)
            out.minimisedWhileDue.push_back(to);
        deadline = to + rhythm.startDelay(to);
    }
    runUntil(end);
    return out;
}

} // namespace

TEST(SchedulerRhythmTest, MinimisedMostOfTheTimeTheMinuteKeepsItsBeat)
{
    // Shown 5 s, minimised 45 s, in turn, for ten minutes: a pass every minute on the minute.
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (int64_t t = 0; t < 10 * kMinute; t += 50000)
        spans.push_back({t, t + 5000});
    const Played played = play(spans, 10 * kMinute + 1);
    std::vector<int64_t> expected;
    for (int64_t t = kMinute; t <= 10 * kMinute; t += kMinute)
        expected.push_back(t);
    EXPECT_EQ(played.passes, expected);
}

TEST(SchedulerRhythmTest, PassesAreNeverCloserThanTheIntervalAndDueOnesComeAtMinimise)
{
    std::mt19937 random(47);
    std::uniform_int_distribution<int64_t> span(1, 3 * kMinute);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::pair<int64_t, int64_t>> spans;
        int64_t t = 0;
        for (int i = 0; i < 40; ++i) {
            const int64_t shownFrom = t;
            t += span(random) / (i % 3 + 1);
            spans.push_back({shownFrom, t});
            t += span(random) / (i % 4 + 1);
        }
        const Played played = play(spans, t);
        ASSERT_FALSE(played.passes.empty());
        for (size_t i = 1; i < played.passes.size(); ++i)
            EXPECT_GE(played.passes[i] - played.passes[i - 1], kMinute) << "pass " << i;
        for (int64_t minimised : played.minimisedWhileDue)
            EXPECT_NE(std::find(played.passes.begin(), played.passes.end(), minimised), played.passes.end())
                << "no pass at the minimise at " << minimised;
    }
}
