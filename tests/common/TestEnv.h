#pragma once
// Helpers shared by the test suites.

#include <string>
#include <string_view>

#include <netinet/in.h>

namespace hwtest {

// A temporary folder removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string m_path;
};

// Points HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME into a fresh temporary folder
// and unsets XDG_DOCUMENTS_DIR for the lifetime of the object, and restores the previous values
// afterwards. TMPDIR stays: a test that needs its own sets it with a ScopedEnv.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& path() const { return m_dir.path(); }

private:
    TempDir m_dir;
    struct Saved { std::string name; std::string value; bool set; };
    Saved m_saved[5];
};

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string& path);
// Writes a whole file, replacing it; false on failure.
bool writeFile(const std::string& path, const std::string& data);
// The text with every LF made CR LF, as the downloader hands a page on and the page styles
// are written.
std::string withCrLf(std::string_view text);
// The address of `port` on 127.0.0.1 (0: any free port, as for bind()).
sockaddr_in loopbackAddress(int port);
// A port on 127.0.0.1 that nothing listens on and that no other server can take while the test
// program runs (it stays bound); 0 when none was had.
int closedPort();

} // namespace hwtest
