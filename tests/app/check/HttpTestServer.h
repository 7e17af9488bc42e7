#pragma once
// Runs tests/fixtures/http_server.py (HTTP, HTTPS with a certificate made for the run, a
// recording forward proxy and the same proxy behind a Basic login) on 127.0.0.1 for the lifetime
// of the object. The constructor waits (bounded) until every listener is up and throws
// std::runtime_error when the server cannot be started; the destructor stops it and reaps the
// process. The server also ends by itself when this process goes away.

#include <string>
#include <sys/types.h>
#include <vector>

#include "common/TestEnv.h"

namespace hwtest {

// One request as a listener or the proxy saw it.
struct RecordedRequest {
    std::string via;     // "http", "https", "proxy" or "authproxy"
    std::string method;  // GET, CONNECT
    std::string target;  // the request target: a path, an absolute URL (proxy) or host:port
    std::string version; // HTTP/1.1
    std::vector<std::string> headers; // "Name: value"

    // The value of the first header of that name (any case); empty when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

class HttpTestServer {
public:
    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int httpPort() const { return m_httpPort; }
    int httpsPort() const { return m_httpsPort; }
    int proxyPort() const { return m_proxyPort; }
    // The proxy that passes on only requests with the login of setProxyLogin() and answers 407
    // to every other one.
    int authProxyPort() const { return m_authProxyPort; }
    // The user name and password that the login proxy accepts from now on.
    void setProxyLogin(const std::string& user, const std::string& password) const;

    // "http://127.0.0.1:<port>" + path
    std::string url(const std::string& path) const;
    // "https://<host>:<port>" + path; the certificate names "localhost" only.
    std::string httpsUrl(const std::string& path, const std::string& host = "localhost") const;
    // The test CA that signed the server certificate (PEM).
    std::string caFile() const { return m_dir.file("ca.pem"); }

    // What the route "switch?name=<name>" answers from now on: `status`, the body, its
    // Content-Type (no such header when it is empty) and, when not empty, a Location header.
    // Written whole before the next request.
    void setSwitch(const std::string& name, const std::string& body, int status = 200,
                   const std::string& contentType = "text/html; charset=utf-8",
                   const std::string& location = "") const;
    // "http://127.0.0.1:<port>/switch?name=<name>"
    std::string switchUrl(const std::string& name) const { return url("/switch?name=" + name); }
    // "http://127.0.0.1:<port>/held?name=<name>": the same answer, but a request that comes
    // before setSwitch(name) waits for it. A page that loads it is held back until the test lets
    // it go.
    std::string heldUrl(const std::string& name) const { return url("/held?name=" + name); }

    // Every request recorded since the start or the last clearRecords().
    std::vector<RecordedRequest> records() const;
    // Whether a request for `target` (as sent, "/held?name=a") is among them.
    bool requested(const std::string& target) const;
    void clearRecords() const;
    // The body of the n-th POST request (from 1) since the start or the last clearRecords();
    // empty when there was none.
    std::string postBody(int n) const;

private:
    TempDir m_dir;
    pid_t m_pid = -1;
    int m_httpPort = 0;
    int m_httpsPort = 0;
    int m_proxyPort = 0;
    int m_authProxyPort = 0;
    mutable int m_postsBefore = 0; // POST bodies kept from before the last clearRecords()

    void stop();
};

} // namespace hwtest
