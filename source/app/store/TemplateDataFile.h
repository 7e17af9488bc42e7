#pragma once
// The template data file hrwick.def: all five tables in their current form and the preferences
// row 1 with the start-up values, so that a first start changes nothing. The build writes it with
// hw_make_template; tests may write their own.

#include <string>

// The page size of the data files made from the template. A page text of tens of kilobytes takes
// a few pages of 16 KiB rather than a dozen of 4 KiB, and a check round that stores a hundred
// megabytes of texts hands the file system a quarter of the writes: the first check of a thousand
// pages is about a fifth faster. A data file made before keeps the page size it has.
inline constexpr int kDataFilePageSize = 16384;

// Writes a new template at `path` (replacing a file there). On failure returns false and puts the
// reason into *error.
bool writeTemplateDataFile(const std::string& path, std::string* error);
