#pragma once
// Writes an outgoing notification mail as an RFC 5322 / MIME message: CRLF line ends, a Date and
// a Message-ID, header values cleaned of control characters and RFC 2047-encoded where they hold
// non-ASCII text, a quoted-printable body and base64 attachments. The result is the exact byte
// sequence handed to the SMTP client (which adds the dot-stuffing and the final ".").
//
// Every function here is pure and may be called from any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mime {

struct Attachment {
    std::string fileName;  // a plain ASCII name such as "old.html"
    std::string content;   // any bytes
};

struct Message {
    std::string fromName;
    std::string fromAddress;
    std::string toName;                   // the one display name every recipient gets
    std::vector<std::string> toAddresses; // bare addresses, already split and trimmed
    std::string subject;
    std::string charset;                  // of the body and the attachments; "utf-8" when empty
    bool html = true;                     // text/html, else text/plain
    std::string body;
    std::vector<Attachment> attachments;  // non-empty: multipart/mixed
    std::string mailer;                   // X-Mailer and X-MimeOLE; left out when empty
    int64_t date = 0;                     // seconds since 1970, written in local time
};

// Largest message writeMessage() builds; a bigger one is refused rather than cut.
constexpr size_t kMaxMessageBytes = 64u * 1024u * 1024u;

// Builds the message into `out`. The body decodes to exactly `body` (line breaks as CR LF): a
// single-part body that does not end in a line break ends with a soft line break. False, with a
// reason in `*error`, when an address is refused
// (see checkAddress), there is no recipient, or the message would pass kMaxMessageBytes.
bool writeMessage(const Message& message, std::string& out, std::string* error);

// True when `address` may stand in a header and in the SMTP envelope: not empty, and without
// CR, LF, "<", ">", blanks or other control characters. Otherwise false with a reason.
bool checkAddress(std::string_view address, std::string* error);

// `text` with every control character (CR, LF, TAB, NUL, DEL, ...) replaced by one blank; a CR LF
// pair becomes one blank.
std::string cleanHeaderText(std::string_view text);

// A header value for unstructured text (a subject): cleaned, then left as it is when it is
// printable ASCII, otherwise written as RFC 2047 "B" encoded words in UTF-8. Long values are
// folded with CRLF + blank. `used` is the length of "Name: " on the first line.
std::string encodeUnstructured(std::string_view text, size_t used);

// "display name <address>", with the name quoted or RFC 2047-encoded as it needs; the bare
// address when the name is empty. The address must have passed checkAddress().
std::string formatMailbox(std::string_view displayName, std::string_view address);

// RFC 2045 quoted-printable. Every line break (CR LF, lone CR, lone LF) becomes a hard CR LF;
// lines are at most 76 characters, with soft breaks.
std::string encodeQuotedPrintable(std::string_view data);

// Base64 in lines of 76 characters, each ended by CR LF.
std::string encodeBase64Lines(std::string_view data);

// "Sat, 12 Dec 2026 15:21:54 +0100" for the local time of `t` (English names whatever the
// locale).
std::string formatDate(int64_t t);

// "<unique@domain>" where domain is the part of `fromAddress` after its "@" ("localhost" when
// there is none).
std::string makeMessageId(std::string_view fromAddress);

// A charset name that may stand in a header parameter: `charset` when it is made only of
// letters, digits and "-_.:+", else "utf-8". An empty one gives "utf-8".
std::string safeCharset(std::string_view charset);

} // namespace mime
