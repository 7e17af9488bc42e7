#pragma once
// Fetches one web page with an HTTP GET over libcurl and hands back its text, status, character
// set, redirect target and an error text.
//
// One Downloader belongs to one check on one worker thread; it is not shared between threads.
// Each get() sets up the libcurl handle that the calling thread keeps from one download to the
// next, and wipes it again afterwards: its open connections, resolved names and TLS sessions
// survive, so the next page on the same server is fetched over the same connection, but no
// cookie, login, header or proxy setting passes from one download to the next. The result
// members are valid from the end of get() until the next get() or the destruction.
//
// Safety: only http and https URLs are fetched, for the request and every redirect; the server's
// certificate and host name are verified (TLS 1.2 or later); a page larger than the size cap, a
// transfer longer than the time-out, or the cancel callback ends the download; credentials are
// never sent on to another host and never written to the debug log.

#include <cstdint>
#include <memory>
#include <string>

#include "app/check/DownloaderSettings.h"

class Downloader {
public:
    explicit Downloader(DownloaderSettings settings);
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // Downloads `url`, with Basic authentication when `username` is not empty. Returns true when
    // the request completed with status 200. `redirectURL` gets the absolute URL that was finally
    // fetched when the request was redirected (else empty); `temporaryRedirect` is true when any
    // hop was not 301 or 308. On failure `error` gets the text to show the user; on success it is
    // left as it was. Never throws.
    bool get(const std::string& url, const std::string& username, const std::string& password,
             std::string& redirectURL, bool& temporaryRedirect, std::string& error);

    // The settings in force: a time-out or size cap of 0 or less is replaced by its default.
    const DownloaderSettings& settings() const { return m_settings; }

    // The scheme and server part of a URL: the text up to and including the first "/" after the
    // scheme ("\" when there is no "/"), or the whole text when it has neither.
    static std::string serverPartOfUrl(const std::string& url);

    // Results of the last get().
    int statusCode = 0;        // HTTP status; -1 when the host name could not be resolved;
                               // 599 when the client could not be created
    std::string body;          // the page text (see responseText); empty on a transport failure
    std::string charset;       // from the last response's Content-Type, lower case; may be empty;
                               // "utf-8" when the body was converted to UTF-8
    std::string contentType;   // the last response's media type, lower case, without parameters;
                               // empty when it sent none
    bool convertedToUtf8 = false; // `body` holds the page converted to UTF-8 (see responseText):
                                  // it came in UTF-16 or UTF-32, under a UTF-16 label its bytes
                                  // deny, or as a text with a zero byte
    size_t zeroCharacters = 0; // U+FFFD characters in `body` that stand for zero bytes of a text
    bool socketError = false;  // the transfer failed below HTTP (connect, TLS, time-out, DNS ...)
    int socketErrorCode = 0;   // libcurl's code for that failure; logged only
    bool redirected = false;
    int redirectCode = 0;      // the status of the last redirect hop
    std::string redirectURL;

private:
    // One request on the thread's libcurl handle, with its buffers and callbacks
    // (HTTPSendRequest, HTTPReceiveResponse, ...); defined in the .cpp so that no libcurl type
    // shows here.
    struct Transfer;

    bool init(const std::string& url, const std::string& username, const std::string& password);
    void setProxy(const std::string& url);
    bool perform(std::string& error);
    void HTTPRedirect();
    void failTransfer(int curlCode, std::string& error);

    DownloaderSettings m_settings;
    std::unique_ptr<Transfer> m_transfer;
};
