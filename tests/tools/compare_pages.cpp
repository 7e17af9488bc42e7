// compare_pages: runs one whole comparison of two page revisions from files and writes the
// highlighted page to standard output, the figures to standard error.
//
//   compare_pages [options] URL NEW_FILE [OLD_FILE]
//     --show-removed          mark removed text as well
//     --remove-all-scripts    remove every script
//     --no-keyword-scripts    keep inline scripts that hold a keyword
//     --keywords=K1,K2        script keywords
//     --must-match=RE         (repeatable) a change must match one of these
//     --must-not-match=RE     (repeatable) a change must match none of these
//     --min-words=N           minimum changed words per change
//     --follow=MODE           collect followed links (1..4) and print them
//     --encoding=CHARSET      charset of both files (else taken from the pages)

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "app/page/PageComparison.h"

namespace {

// Read straight into the string at its final size: a page of many megabytes is not held twice.
bool readWholeFile(const std::string& path, std::string& data)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff size = in.tellg();
    if (size < 0)
        return false;
    data.resize(static_cast<size_t>(size));
    in.seekg(0);
    return static_cast<bool>(in.read(data.data(), size)) || size == 0;
}

bool takeValue(const std::string& arg, const std::string& name, std::string& value)
{
    if (arg.compare(0, name.size(), name) != 0)
        return false;
    value = arg.substr(name.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    PageAnalysisOptions options;
    std::string encoding;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string value;
        if (arg == "--show-removed") {
            options.showRemovedText = true;
        } else if (arg == "--remove-all-scripts") {
            options.removeJavascriptAll = true;
        } else if (arg == "--no-keyword-scripts") {
            options.removeJavascriptByKeyword = false;
        } else if (takeValue(arg, "--keywords=", value)) {
            for (char& c : value)
                c = (c == ',') ? '\n' : c;
            options.javascriptKeywords = value;
        } else if (takeValue(arg, "--must-match=", value)) {
            options.mustMatch.push_back(value);
        } else if (takeValue(arg, "--must-not-match=", value)) {
            options.mustNotMatch.push_back(value);
        } else if (takeValue(arg, "--min-words=", value)) {
            options.ignoreIndividualChangesWordcount = std::stoi(value);
        } else if (takeValue(arg, "--follow=", value)) {
            options.followLinks = std::stoi(value);
            options.followLinksMaxDepth = 1;
        } else if (takeValue(arg, "--encoding=", value)) {
            encoding = value;
        } else if (!arg.empty() && arg[0] == '-') {
            std::cerr << "compare_pages: unknown option " << arg << "\n";
            return 2;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() < 2 || positional.size() > 3) {
        std::cerr << "usage: compare_pages [options] URL NEW_FILE [OLD_FILE]\n";
        return 2;
    }
    PageRevision newRevision;
    PageRevision oldRevision;
    newRevision.encoding = oldRevision.encoding = encoding;
    if (!readWholeFile(positional[1], newRevision.content)
        || (positional.size() == 3 && !readWholeFile(positional[2], oldRevision.content))) {
        std::cerr << "compare_pages: cannot read the input files\n";
        return 2;
    }
    PageComparisonResult result;
    std::string error;
    // The revisions are handed over: the tool has no further use for them.
    if (!comparePageRevisions(positional[0], std::move(newRevision), std::move(oldRevision), options, result,
                              &error)) {
        std::cerr << "compare_pages: " << error << "\n";
        return 1;
    }
    std::cout << result.page;
    std::cerr << "title: " << result.title << "\ncharset: " << result.charset << " (read as " << result.sourceCharset
              << ")\nchanges: " << result.changesFound << "\nremoved: " << result.removedFound
              << "\nchanged words: " << result.changedWords << "\nmarked: " << result.changeCount << "\n";
    for (const std::string& link : result.links)
        std::cerr << "link: " << link << "\n";
    return 0;
}
