#include "app/check/Downloader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string_view>

#include <curl/curl.h>

#include "app/check/ResponseText.h"
#include "app/util/DebugLog.h"
#include "app/util/UrlUtils.h"

// Every line of this class: "Downloader::<method>: [object (source line)] text".
#define DL_LOG(method, format, ...) \
    debugLog(DBG_DOWNLOADER, "Downloader::" method ": [%p (%4d)] " format, static_cast<const void*>(this), \
             __LINE__ __VA_OPT__(, ) __VA_ARGS__)

namespace {

constexpr long maxRedirects = 20;
const char* const outOfMemoryText = "Internal Harrowick error: OUT OF MEMORY! Free some resources and restart Harrowick!";

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libcurl's process-wide set-up, done once before the first handle, whichever thread gets there
// first. Its result is kept: without it no handle may be made.
bool initCurlOnce()
{
    static std::once_flag once;
    static CURLcode result = CURLE_FAILED_INIT;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result == CURLE_OK;
}

// The libcurl handle that the calling thread keeps from one download to the next. What it keeps
// is its cache: open connections, resolved names and TLS sessions, so that the next check of a
// page on the same server skips the connect and the handshake. libcurl reuses a connection only
// for a request with the same server, proxy and TLS settings. Every option, the login state and
// the cookies are wiped before and after each use (resetKeptHandle), so no request setting
// passes from one site's check to the next. Each check worker is one thread and so has one
// handle of its own; the handle is closed when its thread ends.
constexpr long kKeptConnections = 32;

CURL* keptHandle()
{
    thread_local std::unique_ptr<CURL, CurlDeleter> handle;
    if (!handle && initCurlOnce())
        handle.reset(curl_easy_init());
    return handle.get();
}

// Back to a handle with no options: curl_easy_reset clears every option (headers, login,
// proxy, callbacks and the pointers they were given) and the authentication state, but keeps
// the cookies it holds, which are dropped here too. It also forgets, without freeing, the list
// of cookie files that turned the cookie engine on for the request: emptied first.
void resetKeptHandle(CURL* handle)
{
    curl_easy_setopt(handle, CURLOPT_COOKIELIST, "ALL");
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
    curl_easy_reset(handle);
}

// libcurl's refusal of an over-long response header: out of memory up to 8.5, its own code later.
bool headerRejected(int curlCode)
{
#if LIBCURL_VERSION_NUM >= 0x080600
    if (curlCode == CURLE_TOO_LARGE)
        return true;
#endif
    return curlCode == CURLE_OUT_OF_MEMORY;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

std::string_view trimLineBreak(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    return line;
}

// A proxy's 407: it wants a login, or it did not take the one it was given. The code stays in
// the text, for whoever the user asks for help.
std::string proxyLoginRefused(bool loginSent)
{
    return loginSent ? "The proxy server refused the user name or password (error 407)"
                     : "The proxy server requires a user name and password (error 407)";
}

// A request header line as it may appear in the debug log: credentials are replaced.
std::string headerForLog(std::string_view line)
{
    for (std::string_view secret : {"authorization:", "proxy-authorization:"}) {
        if (startsWithNoCase(line, secret))
            return std::string(line.substr(0, secret.size())) + " ***";
    }
    return std::string(line);
}

// The thread's kept handle for the length of one request; it is wiped again when the request
// ends, so that nothing set for this request stays on it.
class Handle {
public:
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle()
    {
        if (m_handle)
            resetKeptHandle(m_handle);
    }
    // Takes the thread's handle, wiped; false when there is none and none can be made.
    bool take()
    {
        m_handle = keptHandle();
        if (m_handle)
            resetKeptHandle(m_handle);
        return m_handle != nullptr;
    }
    CURL* get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    CURL* m_handle = nullptr;
};

} // namespace

struct Downloader::Transfer {
    Downloader* owner = nullptr;
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    CURLcode setupError = CURLE_OK;
    char errorText[CURL_ERROR_SIZE] = {};
    std::string raw;               // the body as received (decoded when gzip)
    std::vector<int> responseCodes; // final status of every response, redirect hops included
    size_t hops = 0;                // how many of them were redirects that libcurl followed
    int64_t maxBodySize = 0;
    bool tooLarge = false;
    bool outOfMemory = false;
    bool cancelled = false;
    bool headerIncomplete = false; // a response began (or was awaited) and its blank line is still to come
    bool lowSpeedLimit = false;    // the read time-out is set on the handle
    bool viaProxy = false;         // the request goes through a proxy
    bool proxyLoginSent = false;   // ... with a login for it

    // Whether a time-out came from the low-speed limit: libcurl says so in its error text, the
    // only place where the two time-outs differ.
    bool stalled() const { return lowSpeedLimit && std::string_view(errorText).find("too slow") != std::string_view::npos; }

    Handle handle; // the thread's kept handle, set up for this request; last, so wiped first

    template <typename T>
    void set(CURLoption option, T value)
    {
        CURLcode rc = curl_easy_setopt(handle.get(), option, value);
        if (rc != CURLE_OK && setupError == CURLE_OK)
            setupError = rc;
    }

    static size_t HTTPReceiveBody(char* data, size_t size, size_t count, void* self);
    static size_t HTTPReceiveResponse(char* data, size_t size, size_t count, void* self);
    static int HTTPSendRequest(CURL* handle, curl_infotype type, char* data, size_t size, void* self);
    static int HTTPProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
};

size_t Downloader::Transfer::HTTPReceiveBody(char* data, size_t size, size_t count, void* self)
{
    auto* t = static_cast<Transfer*>(self);
    size_t bytes = size * count;
    if (static_cast<int64_t>(t->raw.size() + bytes) > t->maxBodySize) {
        t->tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    try {
        t->raw.append(data, bytes);
    } catch (const std::bad_alloc&) {
        t->outOfMemory = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return bytes;
}

// One response header line. A status line starts a new response (a redirect hop, or the page).
size_t Downloader::Transfer::HTTPReceiveResponse(char* data, size_t size, size_t count, void* self)
{
    auto* t = static_cast<Transfer*>(self);
    Downloader* d = t->owner;
    size_t bytes = size * count;
    std::string_view line = trimLineBreak(std::string_view(data, bytes));
    try {
        if (line.empty()) {
            t->headerIncomplete = false;
            return bytes;
        }
        debugLog(DBG_DOWNLOADER, "Downloader::HTTPReceiveResponse: [%p (%4d)] %.*s", static_cast<const void*>(d),
                 __LINE__, static_cast<int>(line.size()), line.data());
        if (startsWithNoCase(line, "http/")) {
            t->headerIncomplete = true;
            d->charset.clear();
            d->contentType.clear();
            size_t blank = line.find(' ');
            int code = blank == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(blank + 1, 3)).c_str());
            if (code >= 200)
                t->responseCodes.push_back(code);
            return bytes;
        }
        charsetFromHeaderLine(line, d->charset);
        mediaTypeFromHeaderLine(line, d->contentType);
    } catch (const std::bad_alloc&) {
        t->outOfMemory = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return bytes;
}

// libcurl's trace: the request headers as sent, and its own notes. Only installed while the
// downloader's debug category is on. Credentials never reach the log.
int Downloader::Transfer::HTTPSendRequest(CURL*, curl_infotype type, char* data, size_t size, void* self)
{
    auto* t = static_cast<Transfer*>(self);
    const void* d = t->owner;
    if (type != CURLINFO_HEADER_OUT && type != CURLINFO_TEXT)
        return 0;
    try {
        std::string_view text(data, size);
        while (!text.empty()) {
            size_t end = text.find('\n');
            std::string_view line = trimLineBreak(text.substr(0, end));
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            if (line.empty())
                continue;
            if (type == CURLINFO_HEADER_OUT) {
                std::string shown = headerForLog(line);
                debugLog(DBG_DOWNLOADER, "Downloader::HTTPSendRequest: [%p (%4d)] %s", d, __LINE__, shown.c_str());
            } else {
                // libcurl's notes may quote a URL, with the login it carries.
                std::string shown = urlForLog(line);
                debugLog(DBG_DOWNLOADER, "Downloader::HTTPSendRequest: [%p (%4d)] curl: %s", d, __LINE__, shown.c_str());
            }
        }
    } catch (const std::bad_alloc&) {
    }
    return 0;
}

int Downloader::Transfer::HTTPProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(self);
    const auto& cancelled = t->owner->m_settings.cancelled;
    try {
        if (cancelled && cancelled())
            t->cancelled = true;
    } catch (...) {
        t->cancelled = true; // a callback that cannot answer stops the transfer rather than hang it
    }
    return t->cancelled ? 1 : 0;
}

Downloader::Downloader(DownloaderSettings settings) : m_settings(std::move(settings))
{
    DL_LOG("Downloader", "BEGIN");
    if (m_settings.dl_total_timeout <= 0)
        m_settings.dl_total_timeout = DownloaderSettings::defaultTimeout;
    if (m_settings.maxBodySize <= 0)
        m_settings.maxBodySize = DownloaderSettings::defaultMaxBodySize;
    DL_LOG("Downloader", "END");
}

Downloader::~Downloader() = default;

std::string Downloader::serverPartOfUrl(const std::string& url)
{
    return getServerRoot(url);
}

bool Downloader::init(const std::string& url, const std::string& username, const std::string& password)
{
    m_transfer.reset();
    body.clear();
    charset.clear();
    contentType.clear();
    convertedToUtf8 = false;
    zeroCharacters = 0;
    statusCode = 0;

    auto transfer = std::make_unique<Transfer>();
    transfer->owner = this;
    transfer->maxBodySize = m_settings.maxBodySize;
    transfer->headerIncomplete = true; // nothing of the answer has come yet
    if (!transfer->handle.take()) {
        DL_LOG("init", "CAUGHT EXCEPTION allocating HTTP");
        return false;
    }
    m_transfer = std::move(transfer);
    Transfer& t = *m_transfer;

    // Request: GET over HTTP/1.1, http and https only (also for redirects), every certificate and
    // host name verified, TLS 1.2 or later.
    t.set(CURLOPT_URL, url.c_str());
    t.set(CURLOPT_PROTOCOLS_STR, "http,https");
    t.set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    t.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    t.set(CURLOPT_FOLLOWLOCATION, 1L);
    t.set(CURLOPT_MAXREDIRS, maxRedirects);
    t.set(CURLOPT_UNRESTRICTED_AUTH, 0L);
    t.set(CURLOPT_SSL_VERIFYPEER, 1L);
    t.set(CURLOPT_SSL_VERIFYHOST, 2L);
    t.set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!m_settings.ca_file.empty()) {
        // CAINFO replaces the default bundle file; the system certificates stay trusted through
        // the default CA folder, which libcurl keeps.
        t.set(CURLOPT_CAINFO, m_settings.ca_file.c_str());
    }
    t.set(CURLOPT_NOSIGNAL, 1L);
    t.set(CURLOPT_TIMEOUT, static_cast<long>(m_settings.dl_total_timeout));
    if (m_settings.dl_read_timeout > 0) {
        // The read time-out: less than one byte a second for that many seconds ends the transfer.
        t.set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        t.set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_settings.dl_read_timeout));
        t.lowSpeedLimit = true;
    }
    t.set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_settings.maxBodySize));
    t.set(CURLOPT_ERRORBUFFER, t.errorText);
    // The kept handle's open connections: libcurl keeps five, fewer than the servers a worker
    // meets in a round before it comes back to the first (sites are handed out in list order).
    t.set(CURLOPT_MAXCONNECTS, kKeptConnections);

    // Headers: Accept */*, gzip accepted and decoded, referrer and user agent from the settings.
    curl_slist* list = curl_slist_append(nullptr, "Accept: */*");
    if (!list)
        t.setupError = CURLE_OUT_OF_MEMORY;
    t.headers.reset(list);
    t.set(CURLOPT_HTTPHEADER, t.headers.get());
    t.set(CURLOPT_ACCEPT_ENCODING, "gzip");
    if (!m_settings.downloader_referrer.empty())
        t.set(CURLOPT_REFERER, m_settings.downloader_referrer.c_str());
    if (!m_settings.downloader_user_agent.empty())
        t.set(CURLOPT_USERAGENT, m_settings.downloader_user_agent.c_str());
    // Cookies live in this handle only: kept across the redirect hops of this request.
    t.set(CURLOPT_COOKIEFILE, "");

    t.set(CURLOPT_WRITEFUNCTION, &Transfer::HTTPReceiveBody);
    t.set(CURLOPT_WRITEDATA, &t);
    t.set(CURLOPT_HEADERFUNCTION, &Transfer::HTTPReceiveResponse);
    t.set(CURLOPT_HEADERDATA, &t);
    t.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    t.set(CURLOPT_XFERINFOFUNCTION, &Transfer::HTTPProgress);
    t.set(CURLOPT_XFERINFODATA, &t);
    t.set(CURLOPT_NOPROGRESS, 0L);
    if (debugLogMask() & DBG_DOWNLOADER) {
        t.set(CURLOPT_DEBUGFUNCTION, &Transfer::HTTPSendRequest);
        t.set(CURLOPT_DEBUGDATA, &t);
        t.set(CURLOPT_VERBOSE, 1L);
    }

    if (!username.empty()) {
        DL_LOG("init", "HTTP (%p) setting authentication properties", static_cast<void*>(t.handle.get()));
        t.set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        t.set(CURLOPT_USERNAME, username.c_str());
        t.set(CURLOPT_PASSWORD, password.c_str());
    }
    setProxy(url);
    return true;
}

// The system proxy (for https URLs its https entry), replaced by the custom proxy when one is
// set. libcurl's own reading of the proxy environment is always overridden, so the settings alone
// decide. The proxy login is Setup's; while Setup gives none, the system proxy's entry may bring
// its own (from the user:password of its variable). A custom proxy gets Setup's login only.
void Downloader::setProxy(const std::string& url)
{
    Transfer& t = *m_transfer;
    const SystemProxySettings& system = m_settings.systemProxy;
    std::string server;
    long port = 0;
    std::string bypass;
    bool credentials = false;
    const std::string* user = &m_settings.proxy_username;
    const std::string* password = &m_settings.proxy_password;

    DL_LOG("init", "Proxy is %s", system.enabled ? "enabled" : "disabled");
    if (system.enabled) {
        bool https = startsWithNoCase(url, "https://");
        const std::string& host = https ? system.httpsServer : system.httpServer;
        int hostPort = https ? system.httpsPort : system.httpPort;
        const char* kind = https ? "https" : "http";
        if (!host.empty()) {
            server = host;
            if (hostPort != 0)
                port = hostPort;
            else
                DL_LOG("init", "NO %s proxy port specified, NOT setting...", kind);
        } else {
            DL_LOG("init", "NO %s proxy server specified, NOT setting...", kind);
        }
        bypass = system.bypass;
        credentials = true;
        if (user->empty()) {
            const SystemProxyLogin& login = m_settings.systemProxyLogin;
            user = https ? &login.httpsUser : &login.httpUser;
            password = https ? &login.httpsPassword : &login.httpPassword;
        }
    }
    if (!m_settings.custom_proxy_host.empty()) {
        DL_LOG("init", "Overriding default proxy configuration:");
        server = m_settings.custom_proxy_host;
        port = m_settings.custom_proxy_port;
        bypass.clear();
        credentials = true;
        user = &m_settings.proxy_username;
        password = &m_settings.proxy_password;
    }
    if (!server.empty())
        DL_LOG("init", "Proxy server: %s, port %ld", urlForLog(server).c_str(), port);

    // An empty proxy text turns proxies off, an empty bypass list bypasses nothing.
    t.set(CURLOPT_PROXY, server.c_str());
    t.set(CURLOPT_PROXYPORT, port);
    t.set(CURLOPT_NOPROXY, bypass.c_str());
    t.viaProxy = !server.empty();
    if (credentials && !server.empty() && !user->empty()) {
        DL_LOG("init", "ProxyUsername: %s", user->c_str());
        DL_LOG("init", "ProxyPassword: ***");
        t.set(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        t.set(CURLOPT_PROXYUSERNAME, user->c_str());
        t.set(CURLOPT_PROXYPASSWORD, password->c_str());
        t.proxyLoginSent = true;
    }
}

// Reads what libcurl did about redirects: how many hops it followed, their status codes and the
// URL it finally fetched.
void Downloader::HTTPRedirect()
{
    CURL* h = m_transfer->handle.get();
    long count = 0;
    if (curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &count) != CURLE_OK || count <= 0)
        return;
    redirected = true;
    const std::vector<int>& codes = m_transfer->responseCodes;
    size_t hops = std::min(codes.size(), static_cast<size_t>(count));
    m_transfer->hops = hops;
    redirectCode = hops > 0 ? codes[hops - 1] : 0;
    const char* effective = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        redirectURL = effective;
}

void Downloader::failTransfer(int curlCode, std::string& error)
{
    Transfer& t = *m_transfer;
    CURL* h = t.handle.get();
    std::string detail = t.errorText[0] ? t.errorText : curl_easy_strerror(static_cast<CURLcode>(curlCode));

    if (curlCode == CURLE_OPERATION_TIMEDOUT && t.stalled()) {
        // libcurl's low-speed limit: the read time-out, not the total one.
        DL_LOG("get", "Nothing received for %d seconds: %s", m_settings.dl_read_timeout, detail.c_str());
        socketError = true;
        socketErrorCode = curlCode;
        error = "Error downloading page - nothing was received for " + std::to_string(m_settings.dl_read_timeout) +
                " seconds (read timeout)";
        return;
    }
    long connectCode = 0; // the proxy's answer to CONNECT, when the tunnel failed
    if (curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectCode) != CURLE_OK)
        connectCode = 0;
    if (t.viaProxy && connectCode == 407) {
        // The proxy answered: no network failure, its login is what the user has to mend.
        DL_LOG("get", "The proxy refused the tunnel, response code 407 (%s)", detail.c_str());
        statusCode = 407;
        error = proxyLoginRefused(t.proxyLoginSent);
        return;
    }
    if (!t.outOfMemory && t.headerIncomplete && headerRejected(curlCode)) {
        // libcurl keeps a response header line in a buffer of bounded size and reports a longer
        // one as out of memory: that is the server's fault, not ours.
        DL_LOG("get", "Response header too large: %d (%s)", curlCode, detail.c_str());
        error = "Error downloading page - the server's response header is too large";
        return;
    }
    if (curlCode == CURLE_UNSUPPORTED_PROTOCOL || curlCode == CURLE_WEIRD_SERVER_REPLY) {
        // A refused redirect leaves the refused address as the effective URL; while that is still
        // http or https, what came back was simply not an HTTP answer (no status line, or a status
        // line of some other protocol).
        const char* effective = nullptr;
        if (curlCode == CURLE_WEIRD_SERVER_REPLY ||
            (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective &&
             isHttpUrl(effective))) {
            DL_LOG("get", "Not an HTTP answer: %s", detail.c_str());
            error = "Error downloading page - the server's answer is not an HTTP response";
            return;
        }
    }
    if (t.outOfMemory || curlCode == CURLE_OUT_OF_MEMORY) {
        DL_LOG("get", "OUT OF MEMORY receiving the page");
        statusCode = 599;
        error = outOfMemoryText;
        return;
    }
    if (t.tooLarge || curlCode == CURLE_FILESIZE_EXCEEDED) {
        DL_LOG("get", "Page larger than %lld bytes, download stopped", static_cast<long long>(m_settings.maxBodySize));
        error = "Error downloading page - the page is larger than " + std::to_string(m_settings.maxBodySize) + " bytes";
        return;
    }
    switch (curlCode) {
    case CURLE_ABORTED_BY_CALLBACK:
        DL_LOG("get", "Download cancelled");
        error = "Download cancelled";
        return;
    case CURLE_UNSUPPORTED_PROTOCOL:
        DL_LOG("get", "Refused address: %s", detail.c_str());
        error = "Error downloading page - only http and https addresses can be downloaded";
        return;
    case CURLE_TOO_MANY_REDIRECTS:
        DL_LOG("get", "Error downloading page, response code %d (%s)", statusCode, detail.c_str());
        error = "Error " + std::to_string(statusCode) + " downloading page";
        return;
    case CURLE_URL_MALFORMAT:
        DL_LOG("get", "Malformed address: %s", detail.c_str());
        error = "Error downloading page. Status code: " + std::to_string(statusCode) + ". " + detail;
        return;
    case CURLE_COULDNT_RESOLVE_HOST:
        DL_LOG("get", "CAUGHT EXCEPTION. Socket error: %d (%s)", curlCode, detail.c_str());
        socketError = true;
        socketErrorCode = curlCode;
        statusCode = -1;
        error = "Error downloading page - domain lookup failed";
        return;
    default:
        break;
    }
    DL_LOG("get", "CAUGHT EXCEPTION. Socket error: %d (%s)", curlCode, detail.c_str());
    if (curlCode == CURLE_PEER_FAILED_VERIFICATION) {
        long verify = 0; // OpenSSL's X509_V_ERR_* code
        if (curl_easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &verify) == CURLE_OK)
            DL_LOG("HTTPVerifyServer", "Server certificate refused, verify result %ld", verify);
    }
    socketError = true;
    socketErrorCode = curlCode;
    if (statusCode == 0)
        statusCode = static_cast<int>(connectCode);
    error = "Error downloading page. Status code: " + std::to_string(statusCode) + ". " + detail;
}

bool Downloader::get(const std::string& url, const std::string& username, const std::string& password,
                     std::string& redirectURLOut, bool& temporaryRedirect, std::string& error)
{
    redirectURLOut.clear();
    temporaryRedirect = false;
    redirected = false;
    redirectCode = 0;
    redirectURL.clear();
    socketError = false;
    socketErrorCode = 0;
    bool result = false;
    try {
        DL_LOG("get", "BEGIN %s", urlForLog(url).c_str());
        if (!init(url, username, password)) {
            statusCode = 599;
            error = std::string(outOfMemoryText) + " Could not allocate HTTP client";
        } else if (!isHttpUrl(url)) {
            DL_LOG("get", "Refused address, not http or https");
            error = "Error downloading page - only http and https addresses can be downloaded";
        } else if (m_transfer->setupError != CURLE_OK) {
            const char* why = curl_easy_strerror(m_transfer->setupError);
            DL_LOG("get", "Could not set up the HTTP client: %s", why);
            statusCode = 599;
            error = std::string("Internal Harrowick error: could not set up the HTTP client: ") + why;
        } else {
            result = perform(error);
            if (redirected) {
                DL_LOG("get", "Redirected to [%s], code %d", urlForLog(redirectURL).c_str(), redirectCode);
                // Permanent only when every hop said so: one temporary hop makes the target temporary.
                for (size_t i = 0; i < m_transfer->hops; ++i) {
                    int code = m_transfer->responseCodes[i];
                    if (code != 301 && code != 308)
                        temporaryRedirect = true;
                }
                // libcurl resolved every relative Location against the page that sent it; the
                // same resolution as followed links (RFC 3986) leaves the URL of the page finally
                // fetched in the form the site list compares, without a fragment.
                redirectURL = withoutFragment(resolveUrlReference(url, redirectURL));
                redirectURLOut = redirectURL;
            } else {
                DL_LOG("get", "Redirected flag not set");
            }
        }
    } catch (const std::bad_alloc&) {
        DL_LOG("get", "OUT OF MEMORY");
        statusCode = 599;
        error = outOfMemoryText;
        result = false;
    } catch (...) {
        DL_LOG("get", "CAUGHT UNKNOWN EXCEPTION");
        error = "Unknown error downloading page";
        result = false;
    }
    m_transfer.reset(); // wipes the handle: only its connection and session cache outlive the request
    DL_LOG("get", "END %s, status %d", result ? "OK" : "FAILED", statusCode);
    return result;
}

// Runs the configured request and reads its results. True for a page with status 200.
bool Downloader::perform(std::string& error)
{
    Transfer& t = *m_transfer;
    CURLcode rc = curl_easy_perform(t.handle.get());
    long code = 0;
    if (curl_easy_getinfo(t.handle.get(), CURLINFO_RESPONSE_CODE, &code) == CURLE_OK)
        statusCode = static_cast<int>(code);
    HTTPRedirect();
    if (rc != CURLE_OK) {
        failTransfer(rc, error);
        return false;
    }
    const std::string& declared = m_settings.forced_encoding.empty() ? charset : m_settings.forced_encoding;
    body = responseText(std::move(t.raw), declared, contentType, convertedToUtf8, &zeroCharacters);
    if (convertedToUtf8) {
        DL_LOG("get", "Page converted to UTF-8 (charset [%s], type [%s])", declared.c_str(), contentType.c_str());
        charset = "utf-8";
    }
    if (statusCode != 200) {
        DL_LOG("get", "Error downloading page, response code %d", statusCode);
        if (statusCode == 407 && t.viaProxy)
            error = proxyLoginRefused(t.proxyLoginSent);
        else
            error = "Error " + std::to_string(statusCode) + " downloading page";
        return false;
    }
    return true;
}
