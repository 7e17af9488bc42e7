// Build step: writes the template data file hrwick.def named on the command line.

#include <cstdio>
#include <string>

#include "app/store/TemplateDataFile.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!writeTemplateDataFile(argv[1], &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
