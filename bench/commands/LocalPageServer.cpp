/*
 * Answers HTTP requests on a loopback socket with a small generated page. The threads started by
 * answer() all run serve() and accept from the one descriptor that listen() opened, so listen()
 * has to succeed first. Each thread handles one connection from accept to close before taking the
 * next.
 */
#include "LocalPageServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

LocalPageServer::~LocalPageServer()
{
    // Set before the shutdown, so that a thread whose accept then fails sees the flag and returns
    // instead of retrying.
    m_stopping = true;
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR); // wakes the threads blocked in accept
    for (std::thread& thread : m_threads)
        thread.join();
    // Closed only after the joins: a thread still in accept could otherwise meet the same
    // descriptor number reused for something else.
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LocalPageServer::listen()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_fd, 128) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    m_port = ntohs(address.sin_port);
    return true;
}

void LocalPageServer::answer(int threads)
{
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { serve(); });
}

void LocalPageServer::serve()
{
    constexpr size_t kMaxRequest = 64 * 1024;
    while (!m_stopping) {
        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (m_stopping || errno == EBADF || errno == EINVAL)
                return;
            continue;
        }
        std::string request;
        char buffer[4096];
        // Searches the whole text gathered so far, so a blank line split between two reads is
        // still found.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequest) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, static_cast<size_t>(got));
        }
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, giving "/a"; with fewer than two spaces
        // the path stays "/".
        std::string path = "/";
        const size_t space = request.find(' ');
        if (space != std::string::npos) {
            const size_t end = request.find(' ', space + 1);
            if (end != std::string::npos)
                path = request.substr(space + 1, end - space - 1);
        }
        std::string body = "<html><head><title>Page " + path + "</title></head><body><h1>" + path + "</h1>";
        for (int i = 0; i < 12; ++i)
            body += "<p>Line " + std::to_string(i) + " of the page at " + path + ", served on the local port.</p>\n";
        body += "</body></html>\n";
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        size_t sent = 0;
        while (sent < answer.size()) {
            // May take only part of the answer, hence the loop; MSG_NOSIGNAL turns a client's
            // early close into an error instead of a SIGPIPE that would end the process.
            const ssize_t put = ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (put <= 0)
                break;
            sent += static_cast<size_t>(put);
        }
        ::close(client);
        ++m_answered;
    }
}
