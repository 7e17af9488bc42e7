#pragma once
// The layout of the data file's tables other than `preferences`: the 72 columns of `site` in
// the order in which the site reader and writers name them, the fifteen upgrade groups of
// `site`, and the CREATE statements of `site`, `schedule`, `site_pages` and `email_queue`.
// Constant; any thread.

#include <string>

constexpr int SITE_COLUMN_COUNT = 72;
// Reader order; index 0 is `id`.
extern const char* const SITE_COLUMN_NAMES[SITE_COLUMN_COUNT];

struct SiteUpgradeColumn {
    int group; // 1 to 15; the first column of a group is its probe
    const char* name;
    const char* type;
};
constexpr int SITE_UPGRADE_COLUMN_COUNT = 39;
extern const SiteUpgradeColumn SITE_UPGRADE_COLUMNS[SITE_UPGRADE_COLUMN_COUNT];

// A current `site` table: the 72 columns plus the four page-text columns of older files, so
// that no upgrade group finds anything missing.
std::string siteCreateSql();
std::string scheduleCreateSql();
std::string sitePagesCreateSql();
std::string emailQueueCreateSql();
