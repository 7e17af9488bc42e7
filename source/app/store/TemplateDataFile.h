#pragma once
// The template data file hrwick.def: all five tables in their current form and the preferences
// row 1 with the start-up values, so that a first start changes nothing. The build writes it with
// hw_make_template; tests may write their own.

#include <string>

// Writes a new template at `path` (replacing a file there). On failure returns false and puts the
// reason into *error.
bool writeTemplateDataFile(const std::string& path, std::string* error);
