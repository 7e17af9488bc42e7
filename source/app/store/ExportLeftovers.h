#pragma once
// The temporary file of the site export, and what an export that never ended leaves behind.
//
// An export writes its file under a temporary name next to it (exportTemporaryTemplate) and, for
// as long as it runs, keeps a note in the per-user data folder naming the file it writes. An
// export killed half-way (or a machine that went down) leaves both. The next export, whatever its
// file, and the next start read the note and remove that export's temporary files. Only regular
// files of this user whose names an export of that file makes are ever removed: never a link, a
// folder or a file of the user's.
//
// Failures (no data folder, a folder that cannot be read) are not reported: they leave a file
// behind, which a later export or start removes. Called by the export (user-interface thread)
// and the start-up, never at the same time.

#include <string>

struct StoreFolders;

// "<fileName>.hrwick-export-XXXXXX": the template that mkostemp fills in with six letters or digits.
std::string exportTemporaryTemplate(const std::string& fileName);

// Notes in the per-user folder of `folders` that an export of `fileName` begins, and takes the
// note away again at its end.
void noteExportBegins(const StoreFolders& folders, const std::string& fileName);
void noteExportEnded(const StoreFolders& folders);

// Removes the temporary files that exports of `fileName` left beside it.
void removeExportTemporaries(const std::string& fileName);

// When the note of an export that never ended is there: removes that export's temporary files,
// then the note.
void removeUnendedExportLeftovers(const StoreFolders& folders);
