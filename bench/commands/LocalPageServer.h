#pragma once
// A listening socket on 127.0.0.1 for the sites of a benchmark to point at. Until answer() is
// called it takes no connection: the kernel completes a client's handshake and the request then
// waits unanswered (a check stays in flight without a result). answer() starts threads that
// serve every request with one small page of its own path, closing the connection after it.
// Nothing but 127.0.0.1 is ever bound.

#include <atomic>
#include <thread>
#include <vector>

class LocalPageServer {
public:
    LocalPageServer() = default;
    ~LocalPageServer(); // stops the answering threads
    LocalPageServer(const LocalPageServer&) = delete;
    LocalPageServer& operator=(const LocalPageServer&) = delete;

    // Binds a free port of 127.0.0.1 and listens; false when that fails.
    bool listen();
    int port() const { return m_port; }
    // Starts `threads` threads that answer each request (at most 64 KiB of request headers are
    // read) with a page of about 1 KB.
    void answer(int threads);
    // Requests answered so far; any thread may ask.
    long answered() const { return m_answered.load(); }

private:
    void serve();

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<long> m_answered{0};
    std::vector<std::thread> m_threads;
};
