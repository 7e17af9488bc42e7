#pragma once
// Reading and writing the `preferences` row through the column table. Both throw
// CppSQLite3Exception on database errors; neither takes a lock (the caller holds dbUpdateLock).

#include <string>

class CppSQLite3DB;
class CppSQLite3Statement;
class Preferences;

// Binds parameters 1 to 113 of preferencesUpdateSql() from `prefs`, with the two placement
// texts given by the caller.
void bindPreferenceRow(CppSQLite3Statement& statement, const Preferences& prefs, const std::string& posMainForm,
                       const std::string& posDropTargetForm);

// Writes row 1 from `prefs` as it stands (placements from its own members), inserting the row
// first when the table has none. Returns the rows changed by the update (1).
int writePreferenceRow(CppSQLite3DB& db, const Preferences& prefs);
