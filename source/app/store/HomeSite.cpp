#include "app/store/HomeSite.h"

#include <mutex>

#ifndef HW_HOME_SITE_PREFIX
#define HW_HOME_SITE_PREFIX ""
#endif

const char* const OLDER_PRODUCT_HOME_SITE = "http://lintwell.invalid";

namespace {

std::mutex overrideMutex;
std::optional<std::string> overridePrefix; // guarded by overrideMutex

// The page addresses are compared with lower-cased URLs and built by appending "/page.html",
// so a prefix given in another case or with a trailing slash would never match.
std::string normalised(std::string prefix)
{
    for (char& c : prefix)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    while (!prefix.empty() && prefix.back() == '/')
        prefix.pop_back();
    return prefix;
}

} // namespace

std::string homeSitePrefix()
{
    static const std::string built = normalised(HW_HOME_SITE_PREFIX);
    std::lock_guard<std::mutex> lock(overrideMutex);
    return overridePrefix ? *overridePrefix : built;
}

void setHomeSitePrefixForTesting(std::optional<std::string> prefix)
{
    std::lock_guard<std::mutex> lock(overrideMutex);
    if (prefix)
        overridePrefix = normalised(*prefix);
    else
        overridePrefix.reset();
}
