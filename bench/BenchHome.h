#pragma once
// A fresh home for a benchmark that works on a data file of its own: a new folder under a base
// folder, made this process's HOME and XDG_DATA_HOME, with a data folder and a program folder
// that holds the template data file. The caller removes the folder when done.

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/store/StoreFolders.h"

struct BenchHome {
    std::filesystem::path dir;
    StoreFolders folders;
};

// The home in a new folder "<base>/<prefix>-XXXXXX"; none when it could not be made.
inline std::optional<BenchHome> makeBenchHome(const std::filesystem::path& base, const std::string& prefix,
                                              const std::filesystem::path& templateFile)
{
    namespace fs = std::filesystem;
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        return std::nullopt;
    const fs::path dir = pattern;
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    std::error_code error;
    fs::create_directories(dir / "program", error);
    fs::create_directories(dir / "data", error);
    if (!fs::copy_file(templateFile, dir / "program" / "hrwick.def", error))
        return std::nullopt;
    return BenchHome{dir, StoreFolders{(dir / "data").string() + "/", (dir / "program").string() + "/"}};
}
