#pragma once
// Test peers for the mail tests: the fixture scripts run with /usr/bin/python3 on 127.0.0.1,
// each in its own process that is stopped when its object goes. Certificates are made once per
// test process with the openssl command.

#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

#include "common/TestEnv.h"

namespace mailtest {

// Runs /usr/bin/python3 with the fixture `script` and `args`, and waits (at most 20 s) for the
// port number it writes to a file. port() is 0 when it did not start. Stopped by stop() or the
// destructor: SIGTERM, then SIGKILL if it has not ended after 5 s.
class FixtureServer {
public:
    FixtureServer(const std::string& script, const std::vector<std::string>& args, const std::string& storeDir);
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    int port() const { return m_port; }
    const std::string& store() const { return m_store; }
    void stop();
    // Sends `signal` to the running peer; false when it is not running.
    bool signal(int signal) const;

private:
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_store;
};

// Runs a command (no shell) and returns its exit status; -1 when it could not run.
int runCommand(const std::vector<std::string>& argv);

// The test CA and server certificates, made on first use: ca.pem, server.pem/.key (127.0.0.1,
// localhost), wrongname.pem/.key (mail.example.invalid only).
const hwtest::TempDir& testCerts();

// An SMTP peer in one of the modes of smtp_server.py, with its own store folder.
struct SmtpPeer {
    explicit SmtpPeer(const std::string& mode, const std::string& user = "", const std::string& mechs = "PLAIN,LOGIN",
                      const std::string& certName = "server");
    hwtest::TempDir dir;
    FixtureServer server;
    int port() const { return server.port(); }
    // Lines of connections.log / auth.log (0 when the file does not exist).
    int connections() const;
    std::string authLog() const;
    // The stored message number n (from 1), its envelope JSON; empty when not there.
    std::string message(int n) const;
    std::string envelope(int n) const;
    // From the next DATA on, a message that contains `match` (every message when it is empty)
    // waits `sleepSeconds` and is then refused with `code` (451, 550), or stored when `code` is 0.
    void answerData(int code, double sleepSeconds = 0, const std::string& match = "");
    // Every message stored at once again.
    void answerNormally();
    // Messages refused so far (lines of refused.log) and DATA commands received (data.log).
    int refused() const;
    int dataReceived() const;
    // From the next login on, the password of the peer's user is `password`.
    void setPassword(const std::string& password);
    // Closes every open session from the server's side, and waits (at most 20 s) until the socket
    // of one more session is closed (all of them, with one session open); false when none was.
    bool closeSessions();
    // Sends one urgent (out-of-band) byte on every open session, which stays open, and waits (at
    // most 20 s) until the client's system has acknowledged it: the mailer's look for a closed
    // session does not see it, while libcurl takes such a session for gone and opens a new one at
    // its next transfer.
    bool sendUrgentByte();
};

// The POP3 peer with one mailbox.
struct Pop3Peer {
    // With `tls` it speaks TLS from the first byte, with the test server certificate.
    Pop3Peer(const std::string& user, int messages, bool tls = false);
    hwtest::TempDir dir;
    FixtureServer server;
    int port() const { return server.port(); }
    std::string log() const; // pop3.log
};

// Parses a stored message with read_mail.py: the summary lines as key -> values (in order),
// and the decoded leaf parts.
struct InspectedMail {
    std::multimap<std::string, std::string> facts;
    std::vector<std::string> parts;
    std::vector<std::string> all(const std::string& key) const;
    std::string one(const std::string& key) const;
};
InspectedMail inspectMail(const std::string& rawMessage);

// Number of lines in a text.
int countLines(const std::string& text);

} // namespace mailtest
