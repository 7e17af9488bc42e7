#include "common/TestEnv.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace hwtest {

TempDir::TempDir()
{
    std::string base = std::filesystem::temp_directory_path().string() + "/hwtest-XXXXXX";
    if (!mkdtemp(base.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = base;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::file(const std::string& name) const
{
    return m_path + "/" + name;
}

TempHome::TempHome()
{
    const char* names[5] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"};
    for (int i = 0; i < 5; ++i) {
        const char* v = std::getenv(names[i]);
        m_saved[i] = {names[i], v ? v : "", v != nullptr};
    }
    setenv("HOME", m_dir.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (m_dir.path() + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_dir.path() + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (m_dir.path() + "/.cache").c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
}

TempHome::~TempHome()
{
    for (const Saved& s : m_saved) {
        if (s.set)
            setenv(s.name.c_str(), s.value.c_str(), 1);
        else
            unsetenv(s.name.c_str());
    }
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool writeFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    out.close();
    return static_cast<bool>(out);
}

std::string withCrLf(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

sockaddr_in loopbackAddress(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

int closedPort()
{
    // The socket stays bound, without listening, until the test program ends: a client is
    // refused there, and the system gives the port to no server that a test beside this one
    // starts meanwhile (nor to a client of its own as its local port). Closed again, the port
    // could be any new server's, and a mail or page meant for nobody would reach it.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopbackAddress(0);
    socklen_t len = sizeof a;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        return ntohs(a.sin_port);
    if (fd >= 0)
        close(fd);
    return 0;
}

} // namespace hwtest
