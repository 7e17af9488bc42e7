/*
 * Builds the address of the quick start guide and the HTML welcome page that links to it. Both
 * address functions fall back to the bundled guide when there is no home prefix, and differ in
 * whether installation details go into the query. The welcome page is a fixed template whose two
 * markers are replaced by a sentence on scheduled checks and by the escaped address. Nothing here
 * keeps state between calls.
 */
#include "app/control/QuickStart.h"

namespace {

// The markers @WHEN@ and @UU@ must match the ones welcomePage replaces. The second sits inside a
// double-quoted href, which is why its value is escaped.
const char WELCOME_PAGE[] =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
    "<title>Harrowick Quick Start Guide</title>\n"
    "<style>body{font-family:sans-serif;margin:2em;color:#222}h1{color:#556b2f}"
    "a{color:#1a5fb4}</style></head>\n<body>\n<h1>Welcome to Harrowick</h1>\n"
    "<p>Harrowick watches the web pages you choose and tells you when they change. Add a page with "
    "the Sites menu, or drop a link on the site list.</p>\n"
    "<p>Changed pages get a green dot in the site list and are listed under \"Unread sites\"; open one "
    "to see its changes marked.</p>\n"
    "<p>@WHEN@ (see Setup &rsaquo; Scheduling). Press <b>F9</b> to check all sites now.</p>\n"
    "<p><a href=\"@UU@\">Click here to view the Harrowick Quick Start Guide</a></p>\n"
    "</body></html>\n";

// When scheduled checks run with these settings, as one sentence without its full stop.
std::string whenChecksRun(bool onlyWhenMinimized, int delayMinutes)
{
    std::string text = onlyWhenMinimized
                           ? "Scheduled checks run while the Harrowick window is minimised or hidden in the tray"
                           : "Scheduled checks run whether or not the Harrowick window is shown";
    // Zero or a negative delay takes the other branch. With 1 the text ends "1 minute after
    // Harrowick starts", with 5 "5 minutes".
    if (delayMinutes > 0)
        text += ", and the first ones come " + std::to_string(delayMinutes) + (delayMinutes == 1 ? " minute" : " minutes")
                + " after Harrowick starts";
    else
        text += ", from the moment Harrowick starts";
    return text;
}

void replaceAll(std::string& text, const std::string& marker, const std::string& by)
{
    // The search resumes behind the inserted text, so a replacement that contains the marker is
    // not expanded again and the loop ends. The marker must not be empty, as an empty one matches
    // at every position.
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + by.size()))
        text.replace(at, marker.size(), by);
}

// Works one character at a time into a new string, so the ampersands it adds are not escaped
// again: a&b becomes a&amp;b.
std::string escapeAttribute(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

std::string quickStartURL(const std::string& homePrefix, int installationNumber, int siteCount,
                          const std::string& affiliate, const std::string& bundledGuide)
{
    if (homePrefix.empty())
        return bundledGuide;
    std::string url = homePrefix + "/quick-start.html?i=" + std::to_string(installationNumber) +
                      "&n=" + std::to_string(siteCount) + "&v=" + std::to_string(PROGRAM_VERSION_NUMBER);
    // The affiliate text is appended as it stands, so it must already be in query form. It follows
    // "&" here because the query has begun; quickStartOnlineURL has no earlier parameters and uses
    // "?".
    if (!affiliate.empty())
        url += "&" + affiliate;
    return url;
}

std::string quickStartOnlineURL(const std::string& homePrefix, const std::string& affiliate,
                                const std::string& bundledGuide)
{
    if (homePrefix.empty())
        return bundledGuide;
    std::string url = homePrefix + "/quick-start.html";
    if (!affiliate.empty())
        url += "?" + affiliate;
    return url;
}

std::string welcomePage(const std::string& quickStartUrl, bool onlyWhenMinimized, int delayMinutes)
{
    std::string page = WELCOME_PAGE;
    // Filled in before the address, so an address that happened to contain @WHEN@ would be left as
    // it is.
    replaceAll(page, "@WHEN@", whenChecksRun(onlyWhenMinimized, delayMinutes));
    replaceAll(page, "@UU@", escapeAttribute(quickStartUrl));
    return page;
}
