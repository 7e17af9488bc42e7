/*
 * Starts a Python script as a child process and exchanges everything with it through files in one
 * temporary directory. The child reports its ports and the requests it saw there; the test side
 * leaves prepared answers and the proxy login there. Ports are read only during construction,
 * while the request file is parsed afresh on every query, so results follow the running server.
 * Clearing the records and reading POST bodies share a counter that turns the server's running
 * numbers into numbers since the last clearing.
 */
#include "HttpTestServer.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <strings.h>
#include <sys/wait.h>

#include "common/ChildProcess.h"

namespace hwtest {

namespace {

// A guard only: the interpreter's start and the certificates can take seconds on a busy machine.
constexpr auto startLimit = std::chrono::seconds(120);
constexpr auto stopLimit = std::chrono::seconds(5);
// With startLimit this bounds the constructor to about 12000 reads of the port file (120 s / 10
// ms).
constexpr auto pollStep = std::chrono::milliseconds(10);

// The length test comes first so that the index name.size() is inside the line. The colon must
// stand right there, so "Host" matches "host: a" but not "Hostname: a".
bool isHeader(const std::string& line, const std::string& name)
{
    return line.size() > name.size() && line[name.size()] == ':' &&
           strncasecmp(line.c_str(), name.c_str(), name.size()) == 0;
}

} // namespace

std::string RecordedRequest::header(const std::string& name) const
{
    for (const std::string& h : headers) {
        if (isHeader(h, name)) {
            // Starts just past the colon: for "Host:  a" that is index 5, and the loop moves on to
            // 7, giving "a". A header with nothing but blanks gives an empty string, so only
            // hasHeader() tells it from an absent one.
            size_t value = name.size() + 1;
            while (value < h.size() && h[value] == ' ')
                ++value;
            return h.substr(value);
        }
    }
    return "";
}

bool RecordedRequest::hasHeader(const std::string& name) const
{
    for (const std::string& h : headers) {
        if (isHeader(h, name))
            return true;
    }
    return false;
}

HttpTestServer::HttpTestServer()
{
    std::string script = std::string(HW_TEST_FIXTURES_DIR) + "/http_server.py";
    std::string portFile = m_dir.file("ports");
    std::string recordFile = m_dir.file("record");
    std::vector<std::string> args = {"/usr/bin/python3", script,          "--port-file", portFile,
                                     "--record",         recordFile,      "--tls-dir",   m_dir.path(),
                                     "--lifetime",       "900"};
    m_pid = spawnProcess(args);
    if (m_pid < 0)
        throw std::runtime_error("cannot start the HTTP test server");

    auto deadline = std::chrono::steady_clock::now() + startLimit;
    // The file holds blank-separated items of the form name=port. A port still at 0 means its
    // listener has not reported yet, so the loop ends only when all four are set.
    for (;;) {
        std::istringstream in(readFile(portFile));
        std::string item;
        while (in >> item) {
            size_t eq = item.find('=');
            if (eq == std::string::npos)
                continue;
            int port = std::stoi(item.substr(eq + 1));
            std::string name = item.substr(0, eq);
            if (name == "http")
                m_httpPort = port;
            else if (name == "https")
                m_httpsPort = port;
            else if (name == "proxy")
                m_proxyPort = port;
            else if (name == "authproxy")
                m_authProxyPort = port;
        }
        if (m_httpPort && m_httpsPort && m_proxyPort && m_authProxyPort)
            return;
        int status = 0;
        // WNOHANG makes this return 0 while the child still runs. When it returns the pid, the
        // child has been reaped, and m_pid must be forgotten because the system may give that
        // number to another process.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("the HTTP test server ended before it was ready");
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // A constructor that throws never gets its destructor run, so the child has to be
            // stopped here.
            stop();
            throw std::runtime_error("the HTTP test server did not start in time");
        }
        std::this_thread::sleep_for(pollStep);
    }
}

HttpTestServer::~HttpTestServer()
{
    stop();
}

void HttpTestServer::stop()
{
    stopProcess(m_pid, stopLimit);
    m_pid = -1;
}

std::string HttpTestServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_httpPort) + path;
}

std::string HttpTestServer::httpsUrl(const std::string& path, const std::string& host) const
{
    return "https://" + host + ":" + std::to_string(m_httpsPort) + path;
}

std::vector<RecordedRequest> HttpTestServer::records() const
{
    std::vector<RecordedRequest> out;
    std::istringstream lines(readFile(m_dir.file("record")));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, '\t'))
            fields.push_back(field);
        // A record is tab-separated: via, method, target, version, then one field per header.
        // Exactly four fields is a valid request without headers.
        if (fields.size() < 4)
            continue;
        RecordedRequest r{fields[0], fields[1], fields[2], fields[3], {}};
        r.headers.assign(fields.begin() + 4, fields.end());
        out.push_back(std::move(r));
    }
    return out;
}

bool HttpTestServer::requested(const std::string& target) const
{
    // Reads the file again, so a test can call this repeatedly until the request turns up. The
    // target must match exactly, query included.
    const std::vector<RecordedRequest> all = records();
    return std::any_of(all.begin(), all.end(), [&](const RecordedRequest& r) { return r.target == target; });
}

std::string HttpTestServer::postBody(int n) const
{
    // With m_postsBefore at 2, n = 1 reads the file ending in ".post3".
    return readFile(m_dir.file("record") + ".post" + std::to_string(m_postsBefore + n));
}

void HttpTestServer::clearRecords() const
{
    writeFile(m_dir.file("record"), "");
    // The server numbers POST bodies over its whole life: later ones count from here.
    while (std::filesystem::exists(m_dir.file("record") + ".post" + std::to_string(m_postsBefore + 1)))
        ++m_postsBefore;
}

} // namespace hwtest

namespace hwtest {

void HttpTestServer::setSwitch(const std::string& name, const std::string& body, int status,
                               const std::string& contentType, const std::string& location) const
{
    const std::string folder = m_dir.file("switch");
    std::filesystem::create_directories(folder);
    // The name becomes part of a file name, so it cannot contain a slash: only the switch folder
    // itself is created.
    const std::string base = folder + "/" + name;
    writeFile(base + ".status", std::to_string(status));
    writeFile(base + ".type", contentType);
    writeFile(base + ".location", location);
    // The body last, through a rename, so a request never sees half an answer.
    writeFile(base + ".tmp", body);
    std::filesystem::rename(base + ".tmp", base + ".body");
}

void HttpTestServer::setProxyLogin(const std::string& user, const std::string& password) const
{
    // Through a rename, so the proxy never reads half a login.
    writeFile(m_dir.file("proxylogin.tmp"), user + "\n" + password);
    // Both names lie in the same directory, so the rename replaces an earlier login in one step.
    std::filesystem::rename(m_dir.file("proxylogin.tmp"), m_dir.file("proxylogin"));
}

} // namespace hwtest
