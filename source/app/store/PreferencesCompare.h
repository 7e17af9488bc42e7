#pragma once
// Compares two settings records column by column over PREFERENCE_COLUMNS: the names of the
// columns whose values differ, in load order (empty when the records agree on every column).
// Members without a column are not compared. Any thread.

#include <string>
#include <vector>

class Preferences;

std::vector<std::string> differingPreferenceColumns(const Preferences& a, const Preferences& b);
