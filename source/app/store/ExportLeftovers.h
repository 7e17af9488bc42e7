#pragma once
// The temporary file of the site export, and what an export that never ended leaves behind.
//
// An export writes its file under a temporary name next to it ("<fileName>.hrwick-export-"
// and six letters or digits) and, for as long as it runs, keeps a note in the per-user data
// folder that names that very file: the note is written before the file is made, and once the
// file exists it also carries the file's identity (device and inode). An export killed half-way
// (or a machine that went down) leaves both. The next export, whatever its file, and the next
// start read the note and remove the one file it names, and only when it is still that file: a
// regular file of this user with the noted identity (or, noted before it was made, one still
// empty). No name is ever matched against a pattern, so a file of the user whose name merely
// looks like a temporary file is never touched.
//
// Only a regular file of this user is read as a note; anything else in its place (a link, a
// FIFO, a folder) is left alone and never opened in a way that could wait. An export that
// cannot keep its note (no data folder, the note's name taken) goes on without one.
//
// Failures are not reported: at worst they leave a temporary file behind. Called by the export
// (user-interface thread) and the start-up, never at the same time.

#include <string>

struct StoreFolders;

// The note of a running export in the per-user folder of `folders`; empty without that folder.
std::string exportNotePath(const StoreFolders& folders);

// The note of one export, kept from the creation of its temporary file to the export's end; the
// destructor takes it away, however the export ends.
class ExportNote {
public:
    explicit ExportNote(const StoreFolders& folders);
    ~ExportNote();
    ExportNote(const ExportNote&) = delete;
    ExportNote& operator=(const ExportNote&) = delete;

    // Makes the temporary file of an export to `fileName` next to it: a new file of mode 0600
    // under a name of its own, noted before it exists. Returns its descriptor (close-on-exec) and
    // puts its name in *name; -1 with errno when it cannot be made.
    int createTemporary(const std::string& fileName, std::string* name);

private:
    bool write(const std::string& text);

    std::string m_folder; // the per-user folder; empty: no note
    bool m_written = false;
};

// When the note of an export that never ended is there: removes the temporary file it names,
// when that is still the file the export made, then the note.
void removeUnendedExportLeftovers(const StoreFolders& folders);
