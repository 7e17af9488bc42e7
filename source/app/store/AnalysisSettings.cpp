#include "app/store/AnalysisSettings.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "app/store/PreferenceColumns.h"
#include "app/store/Preferences.h"
#include "app/store/TrackedSite.h"
#include "app/util/TextUtils.h"
#include "app/util/UrlUtils.h"

namespace {

template <typename Record, typename... Member>
bool anyDiffers(const Record& a, const Record& b, Member Record::*... members)
{
    return ((a.*members != b.*members) || ...);
}

// Only the expressions are matched against a change; a description is the user's label.
bool sameExpressions(const TrackedSiteMatchList& a, const TrackedSiteMatchList& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const TrackedSiteMatch& x, const TrackedSiteMatch& y) { return x.matchString == y.matchString; });
}

// The script keywords as a page's analysis uses them: one per line, in any letter case, a script
// going when it holds any of them. Line ends (the Setup dialog writes CR LF where the start-up
// list has LF), empty lines, order and repeats make no difference.
std::set<std::string> scriptKeywords(const std::string& lines)
{
    std::set<std::string> keywords;
    size_t from = 0;
    while (from < lines.size()) {
        size_t end = lines.find('\n', from);
        if (end == std::string::npos)
            end = lines.size();
        std::string keyword = toLowerAscii(std::string_view(lines).substr(from, end - from));
        if (!keyword.empty() && keyword.back() == '\r')
            keyword.pop_back();
        if (!keyword.empty())
            keywords.insert(std::move(keyword));
        from = end + 1;
    }
    return keywords;
}

// An empty list is the default one.
std::string pageTypes(const std::string& types)
{
    return types.empty() ? std::string(DEFAULT_FOLLOW_LINKS_PAGE_TYPES) : types;
}

} // namespace

bool analysisSettingsDiffer(const TrackedSiteFields& a, const TrackedSiteFields& b)
{
    using F = TrackedSiteFields;
    return !sameExpressions(a.must_match, b.must_match) || !sameExpressions(a.must_not_match, b.must_not_match)
        || anyDiffers(a, b, &F::ignore_individual_changes_wordcount, &F::ignore_entire_changes_wordcount,
                      &F::show_removed_text, &F::remove_javascript_all, &F::remove_javascript_by_keyword,
                      &F::forced_encoding)
        || anyDiffers(a, b, &F::follow_links, &F::follow_links_max_depth, &F::follow_links_curr_depth,
                      &F::follow_links_whitelist, &F::follow_links_blacklist);
}

void dropDigestWhenAnalysisChanged(const TrackedSiteFields& before, TrackedSiteFields& after)
{
    if (analysisSettingsDiffer(before, after))
        after.last_downloaded_hash.clear();
}

bool followedLinkSettingsDiffer(const TrackedSiteFields& a, const TrackedSiteFields& b)
{
    using F = TrackedSiteFields;
    return anyDiffers(a, b, &F::follow_links, &F::follow_links_max_depth, &F::follow_links_whitelist,
                      &F::follow_links_blacklist)
        || movedToAnotherDomain(a.url, b.url);
}

bool movedToAnotherDomain(const std::string& from, const std::string& to)
{
    return from != to && findRootDomain(from) != findRootDomain(to);
}

bool analysisSettingsDiffer(const Preferences& a, const Preferences& b)
{
    return scriptKeywords(a.ignore_javascript_keywords) != scriptKeywords(b.ignore_javascript_keywords)
        || pageTypes(a.follow_links_page_types) != pageTypes(b.follow_links_page_types);
}
