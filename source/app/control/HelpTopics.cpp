/*
 * Looks a context number up in a small fixed table, with the start page as fallback, and builds
 * page addresses from the help scheme and host.
 */
#include "app/control/HelpTopics.h"

namespace {

struct Topic {
    int context;
    const char* page;
};

constexpr Topic topics[] = {
    {10000, "index.html#preferences"}, {10001, "index.html#proxy"},     {11000, "index.html#schedules"},
    {12000, "index.html#match-strings"}, {13000, "index.html#site-editor"}, {61000, "faq.html"},
    {71000, "license.html"},           {79000, "index.html#about"},     {99200, "index.html#error-report"},
};

} // namespace

std::string helpTopicPage(int context)
{
    for (const Topic& topic : topics) {
        if (topic.context == context)
            return topic.page;
    }
    return "index.html";
}

std::string helpPageAddress(const std::string& page)
{
    // The page is appended unescaped, so the "#" in "index.html#proxy" still starts the anchor.
    return std::string(HELP_SCHEME) + "://" + HELP_HOST + "/" + page;
}
