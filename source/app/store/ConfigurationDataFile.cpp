// The data-file search: the per-user file, the migration of the older product's file, a file in
// the program folder, or a fresh copy of the template. Every call searches anew.

#include "app/store/Configuration.h"

#include <cstdio>

#include "app/store/HomeSite.h"
#include "app/store/StoreFiles.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"
#include "app/util/TextUtils.h"

namespace {

// Finds the data file or creates it, and returns its path. getDatabaseFile runs the steps in a
// fixed order and stops at the first one that yields a file; the helpers in the unnamed namespaces
// serve those steps, and oldGetDatabaseFile looks only for the older product's file. Paths are
// built from the two folders in m_folders, which are joined to names without a separator and so
// must end in "/". Apart from that search, readHomeLink reads a link file in the program folder
// into homeURL and affiliateID.
const char* const DATA_FILE = "hrwick.dat";
const char* const TEMPLATE_FILE = "hrwick.def";
const char* const OLD_DATA_FILE = "lintwell.dat";

// Keeps the final "/", because callers append a file name directly. For a path without "/", rfind
// gives npos and npos + 1 wraps to 0, so the result is empty.
std::string folderOf(const std::string& path)
{
    return path.substr(0, path.rfind('/') + 1);
}

std::string withoutSlash(std::string path)
{
    // The size check keeps a lone "/" as it is; otherwise the root folder would become an empty
    // path.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

// Looks in the per-user folder first, then in the program folder, and returns an empty string when
// neither has the file. It only looks and changes nothing, so getDatabaseFile can call it twice.
// Each place has its own try block, so an exception in the first does not keep the second from
// being searched.
std::string Configuration::oldGetDatabaseFile()
{
    debugLog(DBG_BASIC, "Configuration::oldGetDatabaseFile: BEGIN");
    try {
        if (!m_folders.appDataFolder.empty()) {
            debugLog(DBG_BASIC, "Configuration::oldGetDatabaseFile: Personal folder found: %s",
                     m_folders.appDataFolder.c_str());
            std::string path = m_folders.appDataFolder + "Lintwell/" + OLD_DATA_FILE;
            debugLog(DBG_BASIC, "Configuration::oldGetDatabaseFile: Look for personal data file: %s", path.c_str());
            if (fileExists(path)) {
                debugLog(DBG_BASIC, "Configuration::oldGetDatabaseFile: END. OK, found it.");
                return path;
            }
        }
    } catch (...) {
        debugLog(DBG_BASIC, "Configuration::oldGetDatabaseFile: Caught exception");
    }
    try {
        std::string path = m_folders.programFolder + OLD_DATA_FILE;
        debugLog(DBG_BASIC, "Configuration::oldGetDatabaseFile: Check for .dat file in install dir: %s", path.c_str());
        if (fileExists(path)) {
            debugLog(DBG_BASIC, "Configuration::oldGetDatabaseFile: END. OK, found it.");
            return path;
        }
    } catch (...) {
        debugLog(DBG_BASIC, "Configuration::oldGetDatabaseFile: Caught exception");
    }
    debugLog(DBG_BASIC, "Configuration::oldGetDatabaseFile: END. Not found");
    return std::string();
}

namespace {

// Step 2 (and the end of step 3): the per-user data file, when it exists.
std::string personalFile(const StoreFolders& folders)
{
    // An empty result stands both for "no per-user folder" and for "no file in it"; the caller
    // goes on with its next step in either case.
    if (folders.appDataFolder.empty())
        return std::string();
    debugLog(DBG_BASIC, "Configuration::getDatabaseFile: Personal folder found: %s", folders.appDataFolder.c_str());
    std::string path = personalDataFolder(folders) + "/" + DATA_FILE;
    debugLog(DBG_BASIC, "Configuration::getDatabaseFile: Look for personal data file: %s", path.c_str());
    if (!fileExists(path))
        return std::string();
    debugLog(DBG_BASIC, "Configuration::getDatabaseFile: END. OK, found it.");
    return path;
}

void warnRename(const std::string& from, const std::string& to)
{
    showWarning("Could not rename %s\nto\n%s\n\nPlease re-install Harrowick", from.c_str(), to.c_str());
}

// Step 3: renames the older product's folder and then its file, never replacing anything.
// False (after the warning) when a rename fails.
bool takeOverOlderFile(const std::string& oldPath)
{
    // For "/data/Lintwell/lintwell.dat" the old folder is "/data/Lintwell/" and the new one
    // "/data/Harrowick/". The folder is renamed first, then the file in it becomes
    // "/data/Harrowick/hrwick.dat".
    std::string oldFolder = folderOf(oldPath);
    std::string newFolder = replaceAll(oldFolder, "Lintwell", "Harrowick");
    // The older file may lie in the program folder, whose name need not change.
    if (newFolder != oldFolder) {
        if (!renameNoReplace(withoutSlash(oldFolder), withoutSlash(newFolder))) {
            warnRename(oldFolder, newFolder);
            return false;
        }
        // The taken-over folder is the per-user folder now, private like a new one.
        if (!makePrivateFolder(withoutSlash(newFolder)))
            debugLog(DBG_BASIC, "Configuration::getDatabaseFile: Could not make %s private", newFolder.c_str());
    }
    // By now the file lies in the new folder but still has its old name, so the source path is
    // built from newFolder; oldPath is out of date once the folder has been renamed. If the folder
    // kept its name, the two are the same.
    std::string from = newFolder + OLD_DATA_FILE;
    std::string to = newFolder + DATA_FILE;
    if (!renameNoReplace(from, to)) {
        warnRename(from, to);
        return false;
    }
    makePrivateFile(to);
    return true;
}

void warnMissingTemplate(const std::string& source, bool fullStop)
{
    debugLog(DBG_BASIC, "Configuration::getDatabaseFile: END. ERROR. Default database does not exist!");
    showWarning("Error opening database. Default database '%s' does not exist. Please re-install Harrowick%s",
                source.c_str(), fullStop ? "." : "");
}

bool copyTemplate(const std::string& source, const std::string& destination)
{
    debugLog(DBG_BASIC, "Configuration::getDatabaseFile: Source file exists");
    debugLog(DBG_BASIC, "Configuration::getDatabaseFile: Destination datafile: %s", destination.c_str());
    debugLog(DBG_BASIC, "Configuration::getDatabaseFile: Copying!");
    if (!copyFileNoReplace(source, destination))
        return false;
    debugLog(DBG_BASIC, "Configuration::getDatabaseFile: Success, file copied");
    return true;
}

// NotCopied lets the search go on to the program folder, while TemplateMissing ends it, since step
// 6 copies from the same template.
enum class CopyResult { Copied, NotCopied, TemplateMissing };

// Step 5: the template copied into the per-user folder, which is made when missing.
CopyResult copyTemplateToPersonalFolder(const StoreFolders& folders, const std::string& source,
                                        std::string* destination)
{
    debugLog(DBG_BASIC, "Configuration::getDatabaseFile: Datafile not found, copying default database");
    std::string folder = personalDataFolder(folders);
    if (!folderExists(folder)) {
        debugLog(DBG_BASIC, "Configuration::getDatabaseFile: Creating personal Harrowick folder: %s", folder.c_str());
        createPrivateFolder(folder);
    }
    // The folder is looked for again instead of relying on the result of the creation, so what
    // counts is whether it is there now.
    if (!folderExists(folder))
        return CopyResult::NotCopied;
    debugLog(DBG_BASIC, "Configuration::getDatabaseFile: Personal Harrowick folder found: %s", folder.c_str());
    debugLog(DBG_BASIC, "Configuration::getDatabaseFile: Source datafile: %s", source.c_str());
    if (!fileExists(source))
        return CopyResult::TemplateMissing;
    *destination = folder + "/" + DATA_FILE;
    // The destination is filled in before the copy is tried, so the caller may use it only when
    // the result is Copied.
    return copyTemplate(source, *destination) ? CopyResult::Copied : CopyResult::NotCopied;
}

} // namespace

// Returns the path of an existing file, or an empty string after a warning has been shown, so a
// caller need not report that failure again. Exceptions in steps 2 to 4 are logged and count as
// "nothing found here".
std::string Configuration::getDatabaseFile()
{
    debugLog(DBG_BASIC, "Configuration::getDatabaseFile: BEGIN");
    // Step 1: the older product's file.
    bool oldFound = !oldGetDatabaseFile().empty();

    // Step 2: the per-user file.
    try {
        // This comes before the takeover, so when both products have a file, the per-user one is
        // used and the older one stays untouched.
        std::string path = personalFile(m_folders);
        if (!path.empty())
            return path;
    } catch (...) {
        debugLog(DBG_BASIC, "Configuration::getDatabaseFile: Caught exception");
    }

    // Step 3: the older product's folder and file taken over.
    if (oldFound) {
        try {
            std::string oldPath = oldGetDatabaseFile();
            if (!oldPath.empty()) {
                // A failed takeover ends the search. Going on could reach the template copy and
                // hand out a fresh file while the user's older data is still on disk.
                if (!takeOverOlderFile(oldPath))
                    return std::string();
                // If the older file lay in a program folder that kept its name, it is now
                // "hrwick.dat" in that same folder. This lookup then finds nothing and step 4
                // picks the file up.
                std::string path = personalFile(m_folders);
                if (!path.empty())
                    return path;
            }
        } catch (...) {
            debugLog(DBG_BASIC, "Configuration::getDatabaseFile: Caught exception");
        }
    }

    // Step 4: a data file in the program folder.
    try {
        std::string path = m_folders.programFolder + DATA_FILE;
        debugLog(DBG_BASIC, "Configuration::getDatabaseFile: Check for .dat file in install dir: %s", path.c_str());
        if (fileExists(path)) {
            debugLog(DBG_BASIC, "Configuration::getDatabaseFile: END. OK, found it.");
            return path;
        }
    } catch (...) {
        debugLog(DBG_BASIC, "Configuration::getDatabaseFile: Caught exception");
    }

    // Step 5: a copy of the template in the per-user folder.
    const std::string source = m_folders.programFolder + TEMPLATE_FILE;
    if (!m_folders.appDataFolder.empty()) {
        CopyResult result = CopyResult::NotCopied;
        std::string destination;
        try {
            result = copyTemplateToPersonalFolder(m_folders, source, &destination);
        } catch (...) {
            debugLog(DBG_BASIC, "Configuration::getDatabaseFile: Caught exception");
            // An exception does not tell why the copy failed, so the template is checked here to
            // choose between ending the search and trying the program folder.
            if (!fileExists(source))
                result = CopyResult::TemplateMissing;
        }
        if (result == CopyResult::Copied)
            return destination;
        if (result == CopyResult::TemplateMissing) {
            warnMissingTemplate(source, false);
            return std::string();
        }
    }

    // Step 6: a copy of the template in the program folder.
    std::string destination = m_folders.programFolder + DATA_FILE;
    debugLog(DBG_BASIC, "Configuration::getDatabaseFile: Source datafile: %s", source.c_str());
    debugLog(DBG_BASIC, "Configuration::getDatabaseFile: Destination datafile: %s", destination.c_str());
    // Step 5 may have been skipped, or may have given up on the folder before it looked at the
    // template, so the check is needed here too.
    if (!fileExists(source)) {
        warnMissingTemplate(source, true);
        return std::string();
    }
    if (copyTemplate(source, destination))
        return destination;
    debugLog(DBG_BASIC, "Configuration::getDatabaseFile: Copy FAILED.");
    showWarning("Error opening database. Could not copy default database to personal folder. Please make sure that "
                "you have 5 MB free disk space on the drive where your personal data folder is located.");
    return std::string();
}

std::string Configuration::getHomeLinkFile() const
{
    return m_folders.programFolder + "hrwick-home.url";
}

// Takes the address from the first line that contains "url=" in any letter case and ignores the
// rest of the file. A line "URL=home?aid=42" gives homeURL "home?aid=42" and affiliateID "aid=42".
// Without "?aid=" the affiliateID keeps its earlier value.
std::string Configuration::readHomeLink()
{
    // The default is set first, so it stays in force when the file cannot be opened or has no
    // matching line.
    homeURL = homeSitePrefix();
    FILE* file = fopen(getHomeLinkFile().c_str(), "r");
    if (!file)
        return homeURL;
    char piece[255];
    while (fgets(piece, sizeof piece, file)) {
        std::string line(piece);
        std::string lower = toLowerAscii(line);
        size_t url = lower.find("url=");
        if (url == std::string::npos)
            continue;
        // fgets leaves the line end in the buffer, and it would otherwise become part of the
        // address. The position in `url` stays valid, as only characters behind the match are cut
        // off.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        lower = toLowerAscii(line);
        homeURL = line.substr(url + 4);
        // The search runs on the lower-case copy but the values are cut from `line`, so they keep
        // their own letter case. Adding 1 skips only the "?".
        size_t aid = lower.find("?aid=");
        if (aid != std::string::npos)
            affiliateID = line.substr(aid + 1);
        break;
    }
    fclose(file);
    return homeURL;
}
