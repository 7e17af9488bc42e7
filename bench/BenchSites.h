#pragma once
// The site list the export and import benchmarks work on: shared schedules and sites with notes,
// groups, match lists and follow-link lists, as a user's large data file holds them.

class Configuration;

// Puts 10 shared schedules (ids 1 to 10) and `siteCount` sites (ids "1" upward, each in one of
// 20 groups, most on a shared schedule, each the child of the one before) into `config`'s lists,
// which own them. `mixedLinks`: the follow-link kind cycles through all four and every tenth site
// starts a new family; otherwise every site follows links of the first kind.
void addBenchSites(Configuration& config, int siteCount, bool mixedLinks);
