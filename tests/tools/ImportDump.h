#pragma once
// Text dumps of the site model, one from memory and one from the data file, built so that the two
// are equal exactly when memory holds what a fresh load of the file would give: the stored
// columns of every site and shared schedule, the group list, the unread set, the child index and
// the id and URL maps. The last scheduled check time is left out: the
// load shares it among the sites of one schedule key in memory only. Used by the import driver and the import tests.

#include <string>

class Configuration;
class CppSQLite3DB;

namespace importdump {

// The site model of `config` (sites not marked deleted, schedules not marked deleted).
std::string dumpMemory(const Configuration& config);
// The same from the rows of the data file.
std::string dumpDataFile(CppSQLite3DB& db);

} // namespace importdump
