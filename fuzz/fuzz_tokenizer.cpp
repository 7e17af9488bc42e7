// libFuzzer target for the tag tokenizer. The first input byte picks the settings variant and
// the entry point (ParseString or ParsePointer); the rest is the page. Any fault the checker
// finds (an event outside the text, a split UTF-8 character, lost text) aborts the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "HostileCorpus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const unsigned selector = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string problem = hostile::parseAndCheck(bytes, selector % 5, (selector / 5) % 2 == 1);
    if (!problem.empty()) {
        std::fprintf(stderr, "tokenizer fault: %s (variant %u)\n", problem.c_str(), selector % 10);
        std::abort();
    }
    return 0;
}
