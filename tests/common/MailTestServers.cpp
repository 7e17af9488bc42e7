/*
 * Runs Python fixture scripts as child processes and exchanges state with them through files in a
 * store folder. A server's constructor starts the script and polls for its port number, so the
 * port is known, or left at 0, when construction ends. After that, tests steer a peer by writing
 * small control files or sending signals, and learn what it did by reading its logs, where one
 * line stands for one event. Received mail goes to a separate one-shot script, whose output files
 * are read back into an InspectedMail.
 */
#include "common/MailTestServers.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include <sys/wait.h>

#include "common/ChildProcess.h"

namespace mailtest {

namespace {

const char* const kPython = "/usr/bin/python3";

std::string fixture(const std::string& name)
{
    return std::string(HW_TEST_FIXTURES_DIR) + "/" + name;
}

} // namespace

// Returns with m_port at 0 when the spawn fails, the script ends early or the deadline passes.
// After a timeout m_pid is kept, so stop() still ends the slow child.
FixtureServer::FixtureServer(const std::string& script, const std::vector<std::string>& args,
                             const std::string& storeDir)
    : m_store(storeDir)
{
    const std::string portFile = storeDir + "/port";
    std::vector<std::string> argv = {kPython, fixture(script), "--port-file", portFile, "--store", storeDir};
    argv.insert(argv.end(), args.begin(), args.end());
    m_pid = hwtest::spawnProcess(argv);
    if (m_pid < 0)
        return;
    // A guard only: the interpreter's start can take seconds on a busy machine.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string text = hwtest::readFile(portFile);
        if (!text.empty()) {
            m_port = std::atoi(text.c_str());
            return;
        }
        int status = 0;
        // This waitpid reaps a script that ended before giving a port. The pid is then no longer
        // ours, so it is cleared to keep stop() and signal() off it.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

FixtureServer::~FixtureServer()
{
    stop();
}

void FixtureServer::stop()
{
    // With m_pid at -1 stopProcess does nothing, so an explicit stop() followed by the destructor
    // is fine.
    hwtest::stopProcess(m_pid, std::chrono::seconds(5));
    m_pid = -1;
}

bool FixtureServer::signal(int signal) const
{
    // The check on m_pid matters: kill() with -1 would signal every process this user may signal.
    return m_pid > 0 && kill(m_pid, signal) == 0;
}

int runCommand(const std::vector<std::string>& argv)
{
    pid_t pid = hwtest::spawnProcess(argv);
    if (pid < 0)
        return -1;
    int status = 0;
    // A command still running after 60 s is killed and reaped here, so no zombie stays behind.
    if (!hwtest::waitForExit(pid, std::chrono::seconds(60), &status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    // A command ended by a signal has no exit status and gives -1 too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const hwtest::TempDir& testCerts()
{
    static hwtest::TempDir dir;
    // A function-local static is initialised once, so later calls reuse the files. It comes after
    // `dir` because the script needs the folder's path.
    static const int made = runCommand({kPython, fixture("make_test_certs.py"), dir.path()});
    (void)made;
    return dir;
}

// `dir` is declared before `server`, so the folder exists when the script starts and is removed
// only after the script has been stopped.
SmtpPeer::SmtpPeer(const std::string& mode, const std::string& user, const std::string& mechs,
                   const std::string& certName)
    : server("smtp_server.py",
             [&] {
                 std::vector<std::string> a = {"--mode", mode, "--mechs", mechs};
                 // Plain mode gets no certificate options, so testCerts() isn't called for it.
                 if (mode != "plain") {
                     a.insert(a.end(), {"--cert", testCerts().file(certName + ".pem"), "--key",
                                        testCerts().file(certName + ".key")});
                 }
                 if (!user.empty())
                     a.insert(a.end(), {"--user", user});
                 return a;
             }(),
             dir.path())
{
}

int SmtpPeer::connections() const
{
    return countLines(hwtest::readFile(dir.file("connections.log")));
}

std::string SmtpPeer::authLog() const
{
    return hwtest::readFile(dir.file("auth.log"));
}

std::string SmtpPeer::message(int n) const
{
    return hwtest::readFile(dir.file("msg-" + std::to_string(n) + ".eml"));
}

std::string SmtpPeer::envelope(int n) const
{
    return hwtest::readFile(dir.file("msg-" + std::to_string(n) + ".json"));
}

void SmtpPeer::answerData(int code, double sleepSeconds, const std::string& match)
{
    std::string quoted;
    for (char c : match) {
        // Quotes and backslashes would end or alter the JSON string: a"b is written as a\"b.
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    std::ostringstream json;
    json << "{\"code\": " << code << ", \"sleep\": " << sleepSeconds << ", \"match\": \"" << quoted << "\"}";
    // Written whole, then renamed: the peer never reads half a file.
    const std::string tmp = dir.file("answer.json.tmp");
    hwtest::writeFile(tmp, json.str());
    std::filesystem::rename(tmp, dir.file("answer.json"));
}

void SmtpPeer::answerNormally()
{
    // Removing a file that isn't there is no error, so this may be called without an earlier
    // answerData().
    std::filesystem::remove(dir.file("answer.json"));
}

int SmtpPeer::refused() const
{
    return countLines(hwtest::readFile(dir.file("refused.log")));
}

int SmtpPeer::dataReceived() const
{
    return countLines(hwtest::readFile(dir.file("data.log")));
}

void SmtpPeer::setPassword(const std::string& password)
{
    // Written whole, then renamed: the peer never reads half a file.
    const std::string tmp = dir.file("password.tmp");
    hwtest::writeFile(tmp, password);
    std::filesystem::rename(tmp, dir.file("password"));
}

namespace {

// Sends `signal` to the peer and waits (at most 20 s) until `file` of its store has more lines.
bool signalAndWaitForALine(const SmtpPeer& peer, int signal, const std::string& file)
{
    // Counted before the signal goes out; otherwise a quick peer's line could already be in the
    // count and the wait would run to its deadline.
    const int before = countLines(hwtest::readFile(peer.dir.file(file)));
    if (!peer.server.signal(signal))
        return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (countLines(hwtest::readFile(peer.dir.file(file))) == before) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace

bool SmtpPeer::closeSessions()
{
    return signalAndWaitForALine(*this, SIGUSR1, "closed.log");
}

bool SmtpPeer::sendUrgentByte()
{
    return signalAndWaitForALine(*this, SIGUSR2, "urgent.log");
}

Pop3Peer::Pop3Peer(const std::string& user, int messages, bool tls)
    : server("pop3_server.py",
             [&] {
                 std::vector<std::string> a = {"--user", user, "--messages", std::to_string(messages)};
                 if (tls)
                     a.insert(a.end(), {"--cert", testCerts().file("server.pem"), "--key", testCerts().file("server.key")});
                 return a;
             }(),
             dir.path())
{
}

std::string Pop3Peer::log() const
{
    return hwtest::readFile(dir.file("pop3.log"));
}

std::vector<std::string> InspectedMail::all(const std::string& key) const
{
    std::vector<std::string> out;
    // Equal keys of a multimap keep their insertion order, so the values come out in the order of
    // the summary's lines.
    auto range = facts.equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
        out.push_back(it->second);
    return out;
}

std::string InspectedMail::one(const std::string& key) const
{
    auto it = facts.find(key);
    // The marker tells an absent key from one with an empty value.
    return it == facts.end() ? std::string("<missing>") : it->second;
}

// When the script fails, the result has no facts and no parts.
InspectedMail inspectMail(const std::string& rawMessage)
{
    InspectedMail result;
    hwtest::TempDir dir;
    hwtest::writeFile(dir.file("mail.eml"), rawMessage);
    if (runCommand({kPython, fixture("read_mail.py"), dir.file("mail.eml"), dir.path()}) != 0)
        return result;
    std::istringstream in(hwtest::readFile(dir.file("summary.txt")));
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first '=' only: "a=b=c" gives key "a" and value "b=c". Lines without one
        // are skipped.
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            result.facts.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    // Parts are numbered from 0, and the first missing number ends the list.
    for (int i = 0; std::filesystem::exists(dir.file("part-" + std::to_string(i) + ".bin")); ++i)
        result.parts.push_back(hwtest::readFile(dir.file("part-" + std::to_string(i) + ".bin")));
    return result;
}

int countLines(const std::string& text)
{
    int n = 0;
    // Counts newlines, so a last line still being written doesn't count yet: "a\nb" gives 1.
    for (char c : text)
        n += c == '\n';
    return n;
}

} // namespace mailtest
