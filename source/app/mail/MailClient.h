#pragma once
// One SMTP or POP3 connection through a libcurl easy handle. The handle is kept between
// transfers so that libcurl reuses its open connection: an SMTP session stays logged in from one
// mail to the next until close() or the destructor ends it (with QUIT).
//
// Every command sent and every response received is appended to the caller's transcript as
// "\r\nSMTP: SEND [...]" / "\r\nSMTP: RECV [...]" (or "POP3: "). Secrets never reach it: "AUTH
// <mechanism> ***" for an initial response, "***" for every client line of an authentication
// exchange, "PASS ***" and "APOP <user> ***".
//
// TLS is always verified (peer and host name, TLS 1.2 or later), against the system store plus
// an optional extra CA file. Every wait is bounded by the time-out of the endpoint.
//
// A transfer in progress (connecting, a command, the mail data) ends early when the optional
// cancel callback says so; libcurl asks it at least about once a second.
//
// A MailClient belongs to one thread at a time; the transcript must outlive it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef void CURL;

class MailClient {
public:
    enum class Protocol { Smtp, Pop3 };

    struct Endpoint {
        std::string server;
        int port = 0;
        bool tls = false;           // SSL/TLS: implicit or STARTTLS/STLS, see tlsIsImplicit()
        bool authenticate = true;   // SMTP: log in with user and password
        std::string user;
        std::string password;
        bool spa = false;           // also allow NTLM ("secure password authentication")
        int timeout = 60;           // seconds for connecting and for each response
        std::string caFile;         // extra trusted certificates (PEM); empty for none
    };

    // `cancelled` is asked, on the thread using the client, while a transfer runs; true ends the
    // transfer, which then fails with "Transfer cancelled". Empty: never cancelled.
    MailClient(Protocol protocol, std::string& transcript, std::function<bool()> cancelled = {});
    ~MailClient();
    MailClient(const MailClient&) = delete;
    MailClient& operator=(const MailClient&) = delete;

    // Connects and logs in. SMTP: greeting, EHLO, STARTTLS, AUTH, then NOOP. POP3: greeting,
    // CAPA, STLS, login, then STAT, whose message count messageCount() gives. False with a
    // reason in *error; the connection is then closed.
    bool open(const Endpoint& endpoint, std::string* error);

    // SMTP: sends one message over the open connection (libcurl opens a new one, logged in the
    // same way, when the old one has died; reconnected() then tells). `data` is the message with
    // CRLF line ends, not dot-stuffed. False with a reason in *error.
    bool send(const std::string& from, const std::vector<std::string>& recipients, const std::string& data,
              std::string* error);

    // True while a connection is open and the server has not closed it.
    bool isConnected();
    // Ends the session (QUIT) and forgets the connection. Does nothing when none is open.
    void close();

    // POP3: the message count of the last STAT; -1 when unknown.
    int messageCount() const { return m_messageCount; }
    // True when the last transfer had to open a new connection.
    bool reconnected() const { return m_reconnected; }
    // True when the last failed POP3 open had already logged in (STAT was sent).
    bool loggedIn() const { return m_loggedIn; }
    // True when the last open or send failed because the server refused the user name or
    // password (it answered, so the connection itself worked).
    bool loginRefused() const { return m_loginRefused; }

    // True when TLS on `port` starts at once (465 for SMTP, 995 for POP3); false for the plain
    // ports, which upgrade with STARTTLS/STLS. For any other port open() tries implicit TLS first
    // and falls back to STARTTLS when the server answers in plain text.
    enum class TlsStart { Implicit, Upgrade, Probe };
    static TlsStart tlsStartFor(Protocol protocol, int port);

    // Hook for libcurl's progress callback: true when the transfer must end; not for other callers.
    bool onProgress();
    // Hook for libcurl's debug callback; not for other callers.
    void onDebug(int type, const char* data, size_t size);
    // The read callback of an upload; not for other callers.
    size_t readUpload(char* buffer, size_t size);

private:
    struct CurlDeleter {
        void operator()(CURL* handle) const;
    };

    bool perform(const Endpoint& endpoint, bool implicitTls, std::string* error);
    bool setCommonOptions(const Endpoint& endpoint, bool implicitTls, std::string* error);
    std::string failureText(int code) const;
    void recordLine(bool sent, std::string line);
    void flushResponse();
    const char* label() const { return m_protocol == Protocol::Smtp ? "SMTP" : "POP3"; }

    Protocol m_protocol;
    std::string& m_transcript;
    std::function<bool()> m_cancelled;
    std::unique_ptr<CURL, CurlDeleter> m_handle;
    bool m_open = false;
    bool m_reconnected = false;
    bool m_loggedIn = false;
    bool m_loginRefused = false;
    int m_messageCount = -1;
    char m_errorBuffer[256] = {};
    std::string m_url;

    // Protocol lines as libcurl hands them over, split into lines.
    std::string m_inPartial;
    std::string m_outPartial;
    std::vector<std::string> m_response; // lines of the response being received
    bool m_inAuthExchange = false;
    bool m_lastCommandWasStat = false;

    // Upload state of send().
    const std::string* m_upload = nullptr;
    size_t m_uploadPos = 0;
};
