// Replays the hostile corpus through every settings variant: no crash, no hang, no event outside
// the text, no split character.
#include <gtest/gtest.h>

#include "HostileCorpus.h"

namespace {

TEST(TokenizerHostileTest, CorpusPassesEveryVariant)
{
    const std::vector<hostile::Input> inputs = hostile::corpus();
    size_t big = 0;
    for (const hostile::Input& in : inputs) {
        // The large inputs go through every variant; random buffers through two each, in turn.
        const bool large = in.bytes.size() > 4096;
        big += large;
        for (unsigned v = 0; v < 5; ++v) {
            if (!large && v != (in.bytes.size() % 5) && v != 0)
                continue;
            for (bool viaPointer : {false, true}) {
                std::string problem = hostile::parseAndCheck(in.bytes, v, viaPointer);
                EXPECT_EQ(problem, "") << in.name << " variant " << v << (viaPointer ? " pointer" : "");
            }
        }
    }
    EXPECT_GE(big, 15u);
}

} // namespace
