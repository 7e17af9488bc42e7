// libFuzzer target for the whole comparison of two revisions: both are converted, parsed,
// compared and written (HTML pages, feeds and XML alike). The first input byte holds the option
// bits; the rest is the old revision, a 0xFF byte, and the new revision (without one, the same
// text twice). Every input must give valid UTF-8, balanced change marks (and none in the text of a
// kept script), no change and no mark when a page is compared with itself, and with "remove all
// scripts" on nothing that can run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/page/PageCharset.h"
#include "app/page/PageComparison.h"
#include "app/page/PageMarkup.h"
#include "app/page/PageParser.h"
#include "app/page/TQNCommon.h"
#include "app/util/TextUtils.h"

namespace {

[[noreturn]] void fault(const char* what, const std::string& page)
{
    std::fprintf(stderr, "comparison fault: %s\n--- written page ---\n%s\n", what, page.c_str());
    std::abort();
}

// The marker elements of the page as a reader of it finds them (comments, scripts and style
// contents hold none), opening and closing in order, never nested; how many were opened. A kept
// script must not hold the text of one either: whatever counts the marks in the page text would
// take it for one.
int checkMarks(const std::string& page)
{
    PageParser reader;
    reader.parseMarkupFragment(page);
    int depth = 0;
    int opened = 0;
    bool inScript = false;
    for (const TQNCommon* node : reader.nodes()) {
        if (!node)
            continue;
        if (node->kind == TQNKind::Data && inScript) {
            const std::string data = toLowerAscii(static_cast<const TQNData&>(*node).text);
            if (data.find("<hrwick") != std::string::npos || data.find("</hrwick") != std::string::npos)
                fault("a script holds a change mark", page);
        }
        if (node->kind != TQNKind::Tag)
            continue;
        const std::string name = toLowerAscii(static_cast<const TQNTag&>(*node).tag);
        if (name == "script" || name == "/script")
            inScript = name == "script";
        if (name == "hrwick") {
            ++opened;
            if (++depth != 1)
                fault("nested change mark", page);
        } else if (name == "/hrwick") {
            if (--depth != 0)
                fault("change mark closed without an opening", page);
        }
    }
    if (depth != 0)
        fault("change mark left open", page);
    return opened;
}

void checkNothingRuns(const std::string& page)
{
    PageParser reader;
    reader.parseMarkupFragment(page);
    bool inStyle = false;
    for (const TQNCommon* node : reader.nodes()) {
        if (!node)
            continue;
        if (node->kind == TQNKind::Data) {
            const auto& data = static_cast<const TQNData&>(*node);
            if (inStyle && data.elementType == etStyle && data.text.find('<') != std::string::npos)
                fault("a style element holds '<'", page);
            continue;
        }
        if (node->kind != TQNKind::Tag)
            continue;
        const auto& tag = static_cast<const TQNTag&>(*node);
        const std::string name = toLowerAscii(tag.tag);
        if (name == "style" || name == "/style")
            inStyle = name == "style";
        if (name == "script")
            fault("a script element survived", page);
        for (const TQNAttribute& attr : tag.attributes) {
            if (pagemarkup::isLiveScriptAttribute(attr))
                fault("an attribute that runs script survived", page);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const unsigned bits = data[0];
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t split = rest.find('\xFF');
    const std::string oldText = split == std::string::npos ? rest : rest.substr(0, split);
    const std::string newText = split == std::string::npos ? rest : rest.substr(split + 1);

    PageAnalysisOptions options;
    options.showRemovedText = bits & 1;
    options.removeJavascriptAll = bits & 2;
    options.removeJavascriptByKeyword = bits & 4;
    options.javascriptKeywords = "alert\ntrack";
    options.ignoreIndividualChangesWordcount = (bits & 8) ? 3 : 1;
    options.followLinks = (bits >> 4) & 3;
    options.followLinksMaxDepth = 2;
    const std::string url = (bits & 64) ? "https://x.test/docs/page.html" : "http://x.test/";
    const std::string encoding = (bits & 128) ? "" : "utf-8";

    const PageRevision oldRevision{oldText, encoding};
    PageComparisonResult result;
    std::string error;
    if (comparePageRevisions(url, PageRevision{newText, encoding}, &oldRevision, options, result, &error)) {
        if (!isWellFormedUtf8(result.page))
            fault("the written page is not valid UTF-8", result.page);
        checkMarks(result.page);
        if (options.removeJavascriptAll)
            checkNothingRuns(result.page);
    }

    PageComparisonResult self;
    const PageRevision sameRevision{newText, encoding};
    if (comparePageRevisions(url, sameRevision, &sameRevision, options, self, &error)) {
        if (self.changesFound != 0 || self.removedFound != 0)
            fault("a page compared with itself has a change", self.page);
        if (checkMarks(self.page) != 0)
            fault("a page compared with itself has a mark", self.page);
        if (!isWellFormedUtf8(self.page))
            fault("the written page is not valid UTF-8", self.page);
        if (options.removeJavascriptAll)
            checkNothingRuns(self.page);
    }
    return 0;
}
