// Writes the hostile corpus as fuzz inputs (a selector byte, then the page) into a folder:
// each large input three times (page settings through ParseString and ParsePointer, and one
// other variant), each random buffer once with a rotating selector.
#include <cstdio>
#include <fstream>
#include <string>

#include "HostileCorpus.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_hostile FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    int written = 0;
    int k = 0;
    for (const hostile::Input& in : hostile::corpus()) {
        const bool large = in.bytes.size() > 4096;
        std::string selectors;
        if (large)
            selectors = {char(0), char(5), char(1 + k % 4)};
        else
            selectors = {char(k % 10)};
        for (char sel : selectors) {
            std::ofstream out(dir + "/" + in.name + "-" + std::to_string(int(sel)), std::ios::binary);
            out << sel << in.bytes;
            if (!out) {
                std::fprintf(stderr, "cannot write into %s\n", dir.c_str());
                return 1;
            }
            ++written;
        }
        ++k;
    }
    std::printf("%d hostile inputs written\n", written);
    return 0;
}
