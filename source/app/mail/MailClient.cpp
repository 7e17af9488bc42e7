/*
 * Drives one libcurl easy handle through a mail login, sends and the closing QUIT, and rebuilds
 * the protocol dialogue as text. open() chooses the TLS mode and calls perform(), which sets the
 * options and runs one command to prove the login; send() works on the same handle, whose options
 * persist between transfers and must be undone where they differ. During a transfer libcurl calls
 * back into the object for logging, cancelling and upload data. onDebug() cuts the traffic into
 * lines, recordLine() masks credentials and follows the authentication state, and flushResponse()
 * writes a collected reply to the transcript.
 */
#include "app/mail/MailClient.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <curl/curl.h>
#include <poll.h>
#include <sys/socket.h>

#include "app/util/DebugLog.h"

namespace {

std::string trimmed(std::string_view s)
{
    size_t b = 0, e = s.size();
    // The cast is needed because isspace() is undefined for negative char values, which bytes
    // above 127 can be.
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return std::string(s.substr(b, e - b));
}

// Ignores letter case and wants a whole word: "auth plain" matches "AUTH", "AUTHX" does not.
bool startsWithWord(const std::string& line, const char* word)
{
    size_t n = std::strlen(word);
    if (line.size() < n || strncasecmp(line.c_str(), word, n) != 0)
        return false;
    return line.size() == n || line[n] == ' ';
}

// "AUTH PLAIN <initial response>" -> "AUTH PLAIN ***"; "AUTH LOGIN" stays.
std::string maskAuthCommand(const std::string& line)
{
    // Keeps the first two words, so "APOP joe 1234" becomes "APOP joe ***"; a line with fewer than
    // two spaces has nothing to hide here.
    size_t first = line.find(' ');
    size_t second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
    if (second == std::string::npos)
        return line;
    return line.substr(0, second) + " ***";
}

int debugCallback(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    static_cast<MailClient*>(user)->onDebug(type, data, size);
    return 0;
}

// A result other than 0 makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, which failureText()
// words as a cancellation.
int progressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<MailClient*>(user)->onProgress() ? 1 : 0;
}

size_t readCallback(char* buffer, size_t size, size_t count, void* user)
{
    return static_cast<MailClient*>(user)->readUpload(buffer, size * count);
}

// Claims all bytes as consumed, since libcurl treats a smaller count as a write error; without a
// write callback it would print them to standard output.
size_t discardCallback(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// A host name or IP literal for the URL; anything that could change the URL's meaning is refused.
bool hostForUrl(const std::string& server, std::string& host)
{
    if (server.empty() || server.size() > 253)
        return false;
    bool colon = false;
    // Characters such as "/", "@", "?" and "#" would end or shift the host part of the URL. The
    // unsigned type keeps isalnum() defined and lets the bytes of non-ASCII names pass the 0x80
    // test.
    for (unsigned char c : server) {
        if (c == ':')
            colon = true;
        else if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '[' || c == ']' || c >= 0x80))
            return false;
    }
    // An IPv6 address needs brackets, or its colons would be taken for the port separator: "::1"
    // becomes "[::1]", while "[::1]" stays.
    host = colon && server.front() != '[' ? "[" + server + "]" : server;
    return true;
}

} // namespace

void MailClient::CurlDeleter::operator()(CURL* handle) const
{
    curl_easy_cleanup(handle);
}

MailClient::MailClient(Protocol protocol, std::string& transcript, std::function<bool()> cancelled)
    : m_protocol(protocol), m_transcript(transcript), m_cancelled(std::move(cancelled))
{
}

bool MailClient::onProgress()
{
    // An exception must not travel through libcurl's C code, so it is caught here.
    try {
        return m_cancelled && m_cancelled();
    } catch (...) {
        return true; // a callback that cannot answer ends the transfer rather than hang it
    }
}

MailClient::~MailClient()
{
    // The handle must go while all members are alive: m_handle is declared before the line buffers
    // and would otherwise be destroyed after them, when its cleanup could still call onDebug().
    close();
}

MailClient::TlsStart MailClient::tlsStartFor(Protocol protocol, int port)
{
    if (protocol == Protocol::Smtp) {
        if (port == 465)
            return TlsStart::Implicit;
        if (port == 25 || port == 587 || port == 2525)
            return TlsStart::Upgrade;
    } else {
        if (port == 995)
            return TlsStart::Implicit;
        if (port == 110)
            return TlsStart::Upgrade;
    }
    return TlsStart::Probe;
}

bool MailClient::open(const Endpoint& endpoint, std::string* error)
{
    // Ends an earlier session first and then clears its results, so that an early return below
    // does not leave the state of the previous open().
    close();
    m_messageCount = -1;
    m_loggedIn = false;
    m_loginRefused = false;
    std::string host;
    if (!hostForUrl(endpoint.server, host)) {
        if (error)
            *error = "Invalid server name [" + endpoint.server + "]";
        return false;
    }
    if (endpoint.port <= 0 || endpoint.port > 65535) {
        if (error)
            *error = "Invalid port " + std::to_string(endpoint.port);
        return false;
    }
    const bool smtp = m_protocol == Protocol::Smtp;
    // Without TLS, Upgrade merely keeps implicitTls false; setCommonOptions() looks at
    // endpoint.tls again before it asks for STARTTLS. With TLS on SMTP port 2465 the result is
    // Probe, so implicit TLS is tried first.
    TlsStart start = endpoint.tls ? tlsStartFor(m_protocol, endpoint.port) : TlsStart::Upgrade;
    bool implicitTls = endpoint.tls && start != TlsStart::Upgrade;
    // Runs at most twice, because a retry needs implicitTls to be true and sets it to false.
    for (;;) {
        const char* scheme = smtp ? (implicitTls ? "smtps" : "smtp") : (implicitTls ? "pop3s" : "pop3");
        m_url = std::string(scheme) + "://" + host + ":" + std::to_string(endpoint.port) + "/";
        // An unchanged size after a failure shows that no protocol line was recorded in this
        // attempt.
        size_t transcriptSize = m_transcript.size();
        std::string why;
        if (perform(endpoint, implicitTls, &why)) {
            // A POP3 connection is not kept, as perform() forbids its reuse, so isConnected() is
            // false after a successful POP3 open.
            m_open = m_protocol == Protocol::Smtp;
            return true;
        }
        close();
        // A plain-text server answers a TLS hello with its greeting, which fails the handshake at
        // once; nothing was exchanged yet, so try again with STARTTLS.
        if (implicitTls && start == TlsStart::Probe && m_transcript.size() == transcriptSize &&
            why.rfind("#35:", 0) == 0) {
            debugLog(DBG_MAILER, "MailClient::open: no TLS greeting from %s:%d, trying STARTTLS", host.c_str(),
                     endpoint.port);
            implicitTls = false;
            continue;
        }
        // Removes the code that perform() puts in front: "#7:Connection refused" becomes
        // "Connection refused".
        if (error)
            *error = why.substr(why.find(':') + 1);
        return false;
    }
}

// Prepares the handle for both protocols; perform() adds the command. With an upgrade,
// CURLUSESSL_ALL makes the transfer fail if the server does not offer TLS, instead of going on in
// plain text; with implicit TLS the URL scheme already encrypts the connection, so no upgrade is
// requested.
bool MailClient::setCommonOptions(const Endpoint& endpoint, bool implicitTls, std::string* error)
{
    if (!m_handle)
        m_handle.reset(curl_easy_init());
    CURL* h = m_handle.get();
    if (!h) {
        if (error)
            *error = "#0:Could not allocate a connection";
        return false;
    }
    const bool smtp = m_protocol == Protocol::Smtp;
    long timeout = endpoint.timeout > 0 ? endpoint.timeout : 60;
    bool ok = true;
    // Remembers a failure of any call, so the result is tested once at the end and not after each
    // option.
    auto set = [&](CURLcode rc) { ok = ok && rc == CURLE_OK; };
    set(curl_easy_setopt(h, CURLOPT_URL, m_url.c_str()));
    set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, smtp ? "smtp,smtps" : "pop3,pop3s"));
    set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_errorBuffer));
    set(curl_easy_setopt(h, CURLOPT_VERBOSE, 1L));
    set(curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, debugCallback));
    set(curl_easy_setopt(h, CURLOPT_DEBUGDATA, this));
    set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discardCallback));
    // libcurl does not call the progress function unless NOPROGRESS is switched off as well.
    if (m_cancelled) {
        set(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progressCallback));
        set(curl_easy_setopt(h, CURLOPT_XFERINFODATA, this));
        set(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
    }
    set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, timeout));
    set(curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout));
    set(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L));
    set(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, timeout));
    set(curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
    if (!endpoint.caFile.empty())
        set(curl_easy_setopt(h, CURLOPT_CAINFO, endpoint.caFile.c_str()));
    set(curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(endpoint.tls && !implicitTls ? CURLUSESSL_ALL
                                                                                             : CURLUSESSL_NONE)));
    // POP3 has no use without a login, so it ignores the authenticate flag; SMTP without it gets
    // no user name, and libcurl then sends no AUTH.
    if (!smtp || endpoint.authenticate) {
        set(curl_easy_setopt(h, CURLOPT_USERNAME, endpoint.user.c_str()));
        set(curl_easy_setopt(h, CURLOPT_PASSWORD, endpoint.password.c_str()));
        if (smtp)
            set(curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS,
                                 endpoint.spa ? "AUTH=CRAM-MD5;AUTH=NTLM;AUTH=LOGIN;AUTH=PLAIN"
                                              : "AUTH=CRAM-MD5;AUTH=LOGIN;AUTH=PLAIN"));
    }
    if (!ok && error)
        *error = "#0:Could not set up the connection";
    return ok;
}

// Failures are reported as "#code:text", for example "#67:Login denied", because open() needs the
// libcurl code to decide on a retry; code 0 stands for a failed setup.
bool MailClient::perform(const Endpoint& endpoint, bool implicitTls, std::string* error)
{
    if (!setCommonOptions(endpoint, implicitTls, error))
        return false;
    CURL* h = m_handle.get();
    const bool smtp = m_protocol == Protocol::Smtp;
    // SMTP: NOOP proves the login without starting a mail. POP3: STAT gives the message count.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, smtp ? "NOOP" : "STAT");
    // STAT is answered by a single line; without NOBODY libcurl would wait for a message body
    // after it.
    curl_easy_setopt(h, CURLOPT_NOBODY, smtp ? 0L : 1L);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
    // A POP3 login is only a door to SMTP: QUIT right after STAT.
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, smtp ? 0L : 1L);
    // Cleared before the transfer because failureText() prefers this buffer, and a text of an
    // earlier failure must not show up again.
    m_errorBuffer[0] = '\0';
    CURLcode rc = curl_easy_perform(h);
    // Records a reply that was cut off or whose end was not marked, such as the one-line answer to
    // STAT.
    flushResponse();
    // An exchange that broke off would otherwise leave the flag set and mask the commands of the
    // next transfer.
    m_inAuthExchange = false;
    m_loginRefused = rc == CURLE_LOGIN_DENIED;
    if (rc != CURLE_OK) {
        if (error)
            *error = "#" + std::to_string(int(rc)) + ":" + failureText(rc);
        return false;
    }
    return true;
}

bool MailClient::send(const std::string& from, const std::vector<std::string>& recipients, const std::string& data,
                      std::string* error)
{
    // The handle is tested, not m_open: libcurl can reconnect by itself as long as the handle with
    // its login options exists.
    CURL* h = m_handle.get();
    if (!h || m_protocol != Protocol::Smtp) {
        if (error)
            *error = "Not connected";
        return false;
    }
    curl_slist* list = nullptr;
    for (const std::string& r : recipients) {
        // On failure the append returns null and leaves the old list intact, so next is kept apart
        // until it is known to be good and the old list can be freed.
        curl_slist* next = curl_slist_append(list, ("<" + r + ">").c_str());
        if (!next) {
            curl_slist_free_all(list);
            if (error)
                *error = "Out of memory";
            return false;
        }
        list = next;
    }
    // libcurl keeps just a pointer to the recipient list, so it has to live until the transfer is
    // over and the option is cleared.
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> rcpt(list, curl_slist_free_all);
    const std::string mailFrom = "<" + from + ">";
    // Points at the caller's text without copying it; readUpload() takes it from there, starting
    // at position 0.
    m_upload = &data;
    m_uploadPos = 0;
    // Undoes the NOOP that perform() left on the handle.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, mailFrom.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, readCallback);
    curl_easy_setopt(h, CURLOPT_READDATA, this);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(data.size()));
    m_errorBuffer[0] = '\0';
    CURLcode rc = curl_easy_perform(h);
    flushResponse();
    m_inAuthExchange = false;
    m_loginRefused = rc == CURLE_LOGIN_DENIED;
    // Stays 0 when the open connection was reused; 1 or more means that this transfer had to
    // connect anew.
    long connects = 0;
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects);
    m_reconnected = connects > 0;
    // The options must not point at the list and the texts of this call any longer.
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, static_cast<const char*>(nullptr));
    curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
    m_upload = nullptr;
    if (rc != CURLE_OK) {
        if (error)
            *error = failureText(rc);
        return false;
    }
    return true;
}

size_t MailClient::readUpload(char* buffer, size_t size)
{
    if (!m_upload)
        return 0;
    // The position does not pass the size, so the subtraction cannot wrap. A 40000-byte mail read
    // through a 16384-byte buffer goes out as 16384, 16384 and 7232 bytes; the next call returns
    // 0, which tells libcurl that the data is complete.
    size_t n = std::min(size, m_upload->size() - m_uploadPos);
    std::memcpy(buffer, m_upload->data() + m_uploadPos, n);
    m_uploadPos += n;
    return n;
}

bool MailClient::isConnected()
{
    if (!m_open || !m_handle)
        return false;
    curl_socket_t sock = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(m_handle.get(), CURLINFO_ACTIVESOCKET, &sock) != CURLE_OK || sock == CURL_SOCKET_BAD) {
        m_open = false;
        return false;
    }
    // Between commands an SMTP server says nothing unless it is closing the connection (a 421
    // or end of file), so anything to read means the session is over.
    pollfd p{sock, POLLIN | POLLRDHUP, 0};
    // The time-out of 0 makes this a look without waiting. A poll() error (-1) also counts as a
    // closed connection.
    if (poll(&p, 1, 0) != 0) {
        debugLog(DBG_MAILER, "MailClient::isConnected: the server closed the %s connection", label());
        m_open = false;
        // Dropping the handle means that send() answers "Not connected" until open() is called
        // again. The flush comes after it, to record what the cleanup may still have delivered.
        m_handle.reset();
        flushResponse();
        return false;
    }
    return true;
}

void MailClient::close()
{
    // isConnected() may itself drop the handle, so it is asked last and the handle is fetched
    // inside the branch.
    if (m_open && m_handle && m_protocol == Protocol::Smtp && isConnected()) {
        // End the session with our own handle, so that QUIT shows in the transcript and its
        // answer is awaited no longer than our time-out: a last NOOP with reuse forbidden makes
        // libcurl send QUIT and close the connection at the end of the transfer.
        CURL* h = m_handle.get();
        curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "NOOP");
        curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(h, CURLOPT_MAIL_RCPT, static_cast<curl_slist*>(nullptr));
        m_errorBuffer[0] = '\0';
        // The result is ignored, as the session is given up whether or not the server answers.
        curl_easy_perform(h);
        flushResponse();
    }
    m_open = false;
    m_handle.reset();
    flushResponse();
    m_inAuthExchange = false;
}

std::string MailClient::failureText(int code) const
{
    if (code == CURLE_ABORTED_BY_CALLBACK)
        return "Transfer cancelled";
    // The buffer holds the detailed message when libcurl wrote one; the general text for the code
    // is the fallback.
    std::string text = m_errorBuffer[0] ? m_errorBuffer : curl_easy_strerror(static_cast<CURLcode>(code));
    return trimmed(text);
}

void MailClient::onDebug(int type, const char* data, size_t size)
{
    if (type == CURLINFO_TEXT) {
        debugLog(DBG_MAILER, "MailClient (%s): %s", label(), trimmed(std::string_view(data, size)).c_str());
        return;
    }
    // Mail content and raw TLS data arrive under other types and are dropped here, so they do not
    // reach the transcript.
    if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT)
        return;
    const bool sent = type == CURLINFO_HEADER_OUT;
    // A call may bring part of a line or several lines, so each direction collects its own rest:
    // "EHLO ho" followed by "st\r\n" is recorded as one line, "EHLO host".
    std::string& partial = sent ? m_outPartial : m_inPartial;
    partial.append(data, size);
    size_t nl;
    while ((nl = partial.find('\n')) != std::string::npos) {
        std::string line = partial.substr(0, nl);
        partial.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        recordLine(sent, std::move(line));
    }
}

void MailClient::recordLine(bool sent, std::string line)
{
    const bool smtp = m_protocol == Protocol::Smtp;
    if (sent) {
        // The reply to the previous command must be written before this one to keep the transcript
        // in order.
        flushResponse();
        std::string shown;
        // Tested first, because a client line in the middle of an exchange is an encoded
        // credential and not a command. After "AUTH LOGIN" and a 334 reply, the user name and the
        // password both appear as "***".
        if (m_inAuthExchange) {
            shown = "***";
        } else if (startsWithWord(line, "AUTH")) {
            m_inAuthExchange = true;
            shown = maskAuthCommand(line);
        } else if (!smtp && startsWithWord(line, "PASS")) {
            shown = "PASS ***";
        } else if (!smtp && startsWithWord(line, "APOP")) {
            shown = maskAuthCommand(line);
        } else {
            shown = line;
        }
        // Looks at the original line, not the masked one. STAT follows a completed login, so its
        // being sent is the proof that m_loggedIn records.
        m_lastCommandWasStat = !smtp && startsWithWord(line, "STAT");
        m_loggedIn = m_loggedIn || m_lastCommandWasStat;
        shown = trimmed(shown);
        m_transcript += std::string("\r\n") + label() + ": SEND [" + shown + "]";
        debugLog(DBG_MAILER, "Mailer::%sSendCommand: [%s]", smtp ? "SMTP" : "POP3", shown.c_str());
        return;
    }
    if (smtp) {
        m_response.push_back(line);
        // RFC 5321 §4.2.1: "250-" continues a reply, "250 " (or a bare code) ends it.
        if (line.size() < 4 || line[3] != '-') {
            // 334 asks for the next client line, so masking goes on; another final code, such as
            // 235 or 535, ends the exchange and later commands are shown again.
            if (m_inAuthExchange && line.rfind("334", 0) != 0)
                m_inAuthExchange = false;
            flushResponse();
        }
        return;
    }
    // POP3: a status line starts a response; other lines belong to a multi-line one (CAPA),
    // which ends with a line holding a single ".".
    bool status = line.rfind("+OK", 0) == 0 || line.rfind("-ERR", 0) == 0 || line.rfind("+", 0) == 0;
    if (status && (line.rfind("+OK", 0) == 0 || line.rfind("-ERR", 0) == 0)) {
        flushResponse();
        m_inAuthExchange = false;
        int count = -1;
        // "+OK 2 320": the message count follows the status.
        if (m_lastCommandWasStat && std::sscanf(line.c_str(), "+OK %d", &count) == 1)
            m_messageCount = count;
    } else if (status) {
        // A "+" without "OK" is a challenge within the login: m_inAuthExchange stays set, so the
        // client's answer is masked.
        flushResponse();
    }
    m_response.push_back(line);
    // A one-line POP3 reply has no end mark and waits in m_response until the next command, the
    // next status line or the end of the transfer flushes it.
    if (line == ".")
        flushResponse();
}

void MailClient::flushResponse()
{
    // Callers flush without checking first, so an empty response must add nothing to the
    // transcript.
    if (m_response.empty())
        return;
    std::string joined;
    for (size_t i = 0; i < m_response.size(); ++i) {
        if (i > 0)
            joined += "\r\n";
        joined += m_response[i];
    }
    m_response.clear();
    joined = trimmed(joined);
    m_transcript += std::string("\r\n") + label() + ": RECV [" + joined + "]";
    debugLog(DBG_MAILER, "Mailer::%sReceiveResponse: [%s]", m_protocol == Protocol::Smtp ? "SMTP" : "POP3",
             joined.c_str());
}
