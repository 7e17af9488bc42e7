#include "app/control/QuickStart.h"

namespace {

const char WELCOME_PAGE[] =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
    "<title>Harrowick Quick Start Guide</title>\n"
    "<style>body{font-family:sans-serif;margin:2em;color:#222}h1{color:#556b2f}"
    "a{color:#1a5fb4}</style></head>\n<body>\n<h1>Welcome to Harrowick</h1>\n"
    "<p>Harrowick watches the web pages you choose and tells you when they change. Add a page with "
    "the Sites menu, or drop a link on the site list.</p>\n"
    "<p>Changed pages get a green dot in the site list and are listed under \"Unread sites\"; open one "
    "to see its changes marked.</p>\n"
    "<p>Scheduled checks run while the Harrowick window is minimised or hidden in the tray (the default; "
    "see Setup &rsaquo; Scheduling), and only after the start-up delay (5 minutes unless you change it). "
    "Press <b>F9</b> to check all sites now.</p>\n"
    "<p><a href=\"@UU@\">Click here to view the Harrowick Quick Start Guide</a></p>\n"
    "</body></html>\n";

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
                          const std::string& affiliate, const std::string& bundledPage)
{
    if (homePrefix.empty())
        return "file://" + bundledPage;
    std::string url = homePrefix + "/quick-start.html?i=" + std::to_string(installationNumber) +
                      "&n=" + std::to_string(siteCount) + "&v=" + std::to_string(PROGRAM_VERSION_NUMBER);
    if (!affiliate.empty())
        url += "&" + affiliate;
    return url;
}

std::string quickStartOnlineURL(const std::string& homePrefix, const std::string& affiliate,
                                const std::string& bundledPage)
{
    if (homePrefix.empty())
        return "file://" + bundledPage;
    std::string url = homePrefix + "/quick-start.html";
    if (!affiliate.empty())
        url += "?" + affiliate;
    return url;
}

std::string welcomePage(const std::string& quickStartUrl)
{
    std::string page = WELCOME_PAGE;
    const std::string marker = "@UU@";
    const std::string link = escapeAttribute(quickStartUrl);
    for (size_t at = page.find(marker); at != std::string::npos; at = page.find(marker, at + link.size()))
        page.replace(at, marker.size(), link);
    return page;
}
