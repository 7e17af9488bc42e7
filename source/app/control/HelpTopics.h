#pragma once
// Which help page answers a dialog's help context number (F1 and the Help buttons), and the
// address under which the page view shows the bundled help pages.

#include <string>

// The context numbers of the dialogs that have a Help button.
constexpr int HELP_PREFERENCES = 10000;
constexpr int HELP_SCHEDULES = 11000;
constexpr int HELP_MATCH_STRINGS = 12000;
constexpr int HELP_SITE_EDITOR = 13000;

// The page under the help folder, with the anchor of its section when the page has several
// ("index.html#site-editor"); "index.html" for a number without a topic of its own.
std::string helpTopicPage(int context);

// The page view reaches the help folder through an address scheme of the program's own,
// "hrwick://help/<page>", which serves the files of that folder and nothing else.
constexpr const char* HELP_SCHEME = "hrwick";
constexpr const char* HELP_HOST = "help";

// The page view's address of `page` of the help folder ("faq.html", "index.html#proxy").
std::string helpPageAddress(const std::string& page);
