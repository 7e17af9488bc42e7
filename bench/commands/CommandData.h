#pragma once
// The data file of the commands benchmark and what it holds after a command. The sites are spread
// over 50 groups: "Shop\Big A" holds 30 % of them and "Shop\Big B" 20 %; the other half is spread
// evenly over 48 groups "Topic NN", "Topic NN\Section 1" and "Topic NN\Section 1\Detail" (16 of each),
// so the tree is nested two levels below its top groups. Every site has been checked before and
// points at a page of 127.0.0.1 on the given port. One shared schedule, "Every 3 hours", exists.

#include <string>

class Configuration;
struct StoreFolders;

struct SiteMarks {
    enum Unread { NoneUnread, SomeUnread, AllUnread } unread = SomeUnread; // some: every 7th site
    bool followUp = false;
};

// The group of site number i.
std::string benchGroupOf(int i);
// Writes the data file of `sites` sites into the folders' data folder; false when that fails.
bool generateBenchData(const StoreFolders& folders, int sites, int port, SiteMarks marks);
// The rows of table `site` for which the text of `column` equals `value` (a text or a number),
// read under the data file's lock; -1 when the query fails.
int storedCount(Configuration& config, const char* column, const std::string& value);
int storedCount(Configuration& config, const char* column, int value);
