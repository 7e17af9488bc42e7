#include "app/store/ExportLeftovers.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <random>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/store/StoreFolders.h"
#include "platform/WriteAll.h"

namespace {

// The marker keeps the temporary name apart from the user's names: "sites.xml.backup" has six
// letters too. The note names the file exactly; the form is only checked as a sanity check.
const char kMarker[] = ".hrwick-export-";
constexpr size_t kRandom = 6;
const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int kAttempts = 100;

// The note in the per-user folder, and the file it is written to before it replaces the note.
// Its text: a first line "making" (the file is about to be made) or "made <device> <inode>",
// then the full path of the temporary file, to the end of the note.
const char kNoteName[] = "/export.pending";
const char kNoteWork[] = "/export.pending.new";
const char kMaking[] = "making";
const char kMade[] = "made ";

std::string randomTail()
{
    unsigned char bytes[kRandom];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        std::random_device device;
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(device());
    }
    std::string tail;
    for (unsigned char b : bytes)
        tail += kLetters[b % (sizeof kLetters - 1)];
    return tail;
}

bool isTemporaryName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t marker = sizeof kMarker - 1;
    if (path.size() < nameStart + 1 + marker + kRandom ||
        path.compare(path.size() - kRandom - marker, marker, kMarker) != 0)
        return false;
    for (size_t i = path.size() - kRandom; i < path.size(); ++i) {
        const char c = path[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// The note names the file by its full path, so that a start in another working folder finds it.
std::string absolute(const std::string& fileName)
{
    if (fileName.empty() || fileName[0] == '/')
        return fileName;
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + fileName : std::string();
}

bool parseNumber(const std::string& text, size_t* at, char end, unsigned long long* value)
{
    const char* first = text.data() + *at;
    const char* last = text.data() + text.size();
    const auto [stop, error] = std::from_chars(first, last, *value);
    if (error != std::errc() || stop == first || stop == last || *stop != end)
        return false;
    *at = static_cast<size_t>(stop - text.data()) + 1;
    return true;
}

// Removes the file that `note` names when it is still the export's own file.
void removeNotedFile(const std::string& note)
{
    size_t at = note.find('\n');
    if (at == std::string::npos)
        return;
    bool made = false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    if (note.compare(0, at, kMaking) == 0) {
        ++at;
    } else if (note.compare(0, sizeof kMade - 1, kMade) == 0) {
        made = true;
        at = sizeof kMade - 1;
        if (!parseNumber(note, &at, ' ', &device) || !parseNumber(note, &at, '\n', &inode))
            return;
    } else {
        return;
    }
    const std::string path = note.substr(at);
    if (path.empty() || path[0] != '/' || path.size() > PATH_MAX || path.find('\0') != std::string::npos ||
        !isTemporaryName(path))
        return;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
        return;
    // Noted before it was made, the file had nothing of the export's in it yet.
    if (made ? st.st_dev != device || st.st_ino != inode : st.st_size != 0)
        return;
    unlink(path.c_str());
}

void removeOwnFile(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        unlink(path.c_str());
}

} // namespace

std::string exportNotePath(const StoreFolders& folders)
{
    const std::string folder = personalDataFolder(folders);
    return folder.empty() ? std::string() : folder + kNoteName;
}

ExportNote::ExportNote(const StoreFolders& folders) : m_folder(personalDataFolder(folders))
{
}

ExportNote::~ExportNote()
{
    if (m_written)
        removeOwnFile(m_folder + kNoteName);
}

// The note changes in one step: written whole to a file of its own, then renamed over the note,
// so that a kill at any moment leaves the old note or the new one, never part of one.
bool ExportNote::write(const std::string& text)
{
    if (m_folder.empty())
        return false;
    const std::string work = m_folder + kNoteWork;
    const std::string note = m_folder + kNoteName;
    const int fd = open(work.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return false;
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool written = regular && platform::writeAll(fd, text.data(), text.size());
    if (close(fd) != 0 || !written) {
        if (regular)
            unlink(work.c_str());
        return false;
    }
    // Something other than a note in the note's place is left as it is, and this export goes on
    // without one.
    if ((lstat(note.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) || rename(work.c_str(), note.c_str()) != 0) {
        unlink(work.c_str());
        return false;
    }
    m_written = true;
    return true;
}

int ExportNote::createTemporary(const std::string& fileName, std::string* name)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string candidate = fileName + kMarker + randomTail();
        const std::string noted = absolute(candidate);
        if (!noted.empty())
            write(std::string(kMaking) + "\n" + noted);
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        struct stat st;
        if (!noted.empty() && fstat(fd, &st) == 0)
            write(kMade + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + "\n" + noted);
        *name = candidate;
        return fd;
    }
    errno = EEXIST;
    return -1;
}

void removeUnendedExportLeftovers(const StoreFolders& folders)
{
    const std::string folder = personalDataFolder(folders);
    if (folder.empty())
        return;
    removeOwnFile(folder + kNoteWork); // a note that was never put in place
    const std::string note = folder + kNoteName;
    // Non-blocking: a FIFO in the note's place must not hold the start or an export.
    const int fd = open(note.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return;
    }
    const size_t limit = PATH_MAX + 64;
    std::string text;
    char buffer[4096];
    ssize_t n;
    while (text.size() <= limit && ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)))
        if (n > 0)
            text.append(buffer, size_t(n));
    close(fd);
    if (text.size() <= limit)
        removeNotedFile(text);
    unlink(note.c_str());
}
