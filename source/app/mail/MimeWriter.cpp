/*
 * Builds the text of an e-mail, headers and body, as one string with CR LF line ends. writeMessage
 * is the entry: it checks the addresses and the input size, then writes the headers, the body as
 * quoted-printable and the attachments as base64. Free text in headers passes through
 * cleanHeaderText, so a value cannot begin a header line of its own. The only state kept between
 * calls is a random engine per thread, used for message IDs and boundaries. When writeMessage
 * returns false, `out` is empty.
 */
#include "app/mail/MimeWriter.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>

namespace mime {

namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kHex[] = "0123456789ABCDEF";

// RFC 5322 §2.1.1: lines SHOULD stay within 78 characters and MUST within 998.
constexpr size_t kFoldWidth = 78;
constexpr size_t kMaxLine = 998;
// Bytes of UTF-8 per encoded word: "=?utf-8?B?" + 52 base64 characters + "?=" is 64, which
// leaves room for "Subject: " on the first line (RFC 2047 §2 allows 75 per word).
constexpr size_t kBytesPerWord = 39;

// Bytes from 0x80 up do not count, so UTF-8 text passes cleanHeaderText unchanged.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool isPrintableAscii(std::string_view s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

// RFC 5322 atext plus the blank, i.e. what a display name may hold without quotes.
bool isPhraseChar(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ')
        return true;
    static const std::string_view specials = "!#$%&'*+-/=?^_`{|}~";
    return specials.find(static_cast<char>(c)) != std::string_view::npos;
}

// Each 64-bit draw gives up to 16 digits, lowest four bits first, so 24 digits take two draws.
// With one engine per thread, callers need no lock.
std::string randomHex(size_t digits)
{
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::string out;
    while (out.size() < digits) {
        uint64_t v = engine();
        for (int i = 0; i < 16 && out.size() < digits; ++i, v >>= 4)
            out += kHex[v & 0xF];
    }
    return out;
}

std::string base64(std::string_view data)
{
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        uint32_t n = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
        out += kBase64[(n >> 18) & 63];
        out += kBase64[(n >> 12) & 63];
        out += kBase64[(n >> 6) & 63];
        out += kBase64[n & 63];
    }
    // One or two bytes are left. "M" (0x4D) gives the digits 19 and 16 and two pads, "TQ=="; in
    // "Ma" the second byte makes the third digit real, "TWE=".
    if (i < data.size()) {
        uint32_t n = uint8_t(data[i]) << 16;
        if (i + 1 < data.size())
            n |= uint8_t(data[i + 1]) << 8;
        out += kBase64[(n >> 18) & 63];
        out += kBase64[(n >> 12) & 63];
        out += i + 1 < data.size() ? kBase64[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// RFC 2047 encoded words, one per folded line; no UTF-8 sequence is split between two words,
// since each word must decode on its own (§5).
std::string encodedWords(std::string_view text)
{
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t n = std::min(kBytesPerWord, text.size() - pos);
        // Backs up while the next word would begin with a continuation byte. With 38 ASCII letters
        // and then a two-byte letter, n drops from 39 to 38 and the letter opens the next word. `n
        // > 1` keeps the loop advancing on malformed text.
        while (n > 1 && pos + n < text.size() && (uint8_t(text[pos + n]) & 0xC0) == 0x80)
            --n;
        if (!out.empty())
            out += "\r\n ";
        out += "=?utf-8?B?" + base64(text.substr(pos, n)) + "?=";
        pos += n;
    }
    return out;
}

// Folds printable ASCII before blanks so that lines stay near kFoldWidth. Returns false when a
// single word would make a line longer than kMaxLine.
bool foldAscii(std::string_view text, size_t used, std::string& out)
{
    size_t lineLen = used;
    size_t pos = 0;
    while (pos < text.size()) {
        // Searching from pos + 1 keeps a blank at the head of its word, so a break put before it
        // leaves the blank to mark the continuation line. With 9 columns used and a first word of
        // 60, a next piece of 12 would reach 81, so it starts a new line.
        size_t next = text.find(' ', pos + 1);
        if (next == std::string_view::npos)
            next = text.size();
        std::string_view word = text.substr(pos, next - pos); // starts with its blank, if any
        if (lineLen + word.size() > kFoldWidth && lineLen > 0 && word[0] == ' ') {
            out += "\r\n";
            lineLen = 0;
        }
        // `out` may hold part of the text by now; encodeUnstructured drops it and uses encoded
        // words instead.
        if (lineLen + word.size() > kMaxLine)
            return false;
        out += word;
        lineLen += word.size();
        pos = next;
    }
    return true;
}

// Replaces what could end or escape the quoted name in the headers, and blanks too: "my page.html"
// becomes "my_page.html". It works per byte, so a two-byte letter gives two underscores.
std::string safeFileName(std::string_view name)
{
    std::string out;
    for (char c : name)
        out += (isPhraseChar(uint8_t(c)) && c != ' ' && c != '"') || c == '.' ? c : '_';
    return out.empty() ? "attachment" : out;
}

} // namespace

std::string cleanHeaderText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = text[i];
        // CR LF gives one blank, not two: "a\r\nb" becomes "a b".
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        out += isControl(c) ? ' ' : char(c);
    }
    return out;
}

// `used` is the width the header's name already takes, 9 for "Subject: ". Encoded words are
// labelled utf-8, so callers must pass UTF-8.
std::string encodeUnstructured(std::string_view text, size_t used)
{
    std::string clean = cleanHeaderText(text);
    std::string out;
    // "=?" in plain text could be taken for an encoded word by the reader, so encode it too.
    if (isPrintableAscii(clean) && clean.find("=?") == std::string::npos && foldAscii(clean, used, out))
        return out;
    return encodedWords(clean);
}

// Refuses characters that would break the address out of its header line or angle brackets. It
// does not ask for an '@', which lets makeMessageId check a bare domain with it.
bool checkAddress(std::string_view address, std::string* error)
{
    auto refuse = [&](const char* why) {
        // Cleaned for the message, since the address may hold the very line break it is refused
        // for.
        if (error)
            *error = std::string(why) + ": [" + cleanHeaderText(address) + "]";
        return false;
    };
    if (address.empty())
        return refuse("Empty e-mail address");
    for (unsigned char c : address) {
        if (c == '\r' || c == '\n')
            return refuse("Line break in e-mail address");
        if (c == '<' || c == '>')
            return refuse("Angle bracket in e-mail address");
        if (isControl(c) || c == ' ')
            return refuse("Blank or control character in e-mail address");
    }
    return true;
}

// The name decides the form: bare address, encoded words, plain words or a quoted string. "Doe,
// Jane" is quoted for its comma. The address is written as it is, so it must have passed
// checkAddress.
std::string formatMailbox(std::string_view displayName, std::string_view address)
{
    std::string name = cleanHeaderText(displayName);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    while (!name.empty() && name.front() == ' ')
        name.erase(0, 1);
    std::string addr(address);
    if (name.empty())
        return addr;
    if (!isPrintableAscii(name))
        return encodedWords(name) + " <" + addr + ">";
    // '=' and '?' are both phrase characters, so the pair needs a test of its own.
    bool plain = name.find("=?") == std::string::npos;
    for (unsigned char c : name)
        plain = plain && isPhraseChar(c);
    if (plain)
        return name + " <" + addr + ">";
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\" <" + addr + ">";
}

std::string encodeQuotedPrintable(std::string_view data)
{
    std::string out;
    out.reserve(data.size() + data.size() / 8);
    size_t lineLen = 0;
    // A piece is one character or a whole "=XX" escape, so a soft break cannot split an escape: at
    // column 73, "=C3" would reach 76 and moves to the next line.
    auto put = [&](const char* piece, size_t n) {
        if (lineLen + n > 75) { // leaves room for the soft break "=" within 76
            out += "=\r\n";
            lineLen = 0;
        }
        out.append(piece, n);
        lineLen += n;
    };
    for (size_t i = 0; i < data.size(); ++i) {
        unsigned char c = data[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n')
                ++i;
            out += "\r\n";
            lineLen = 0;
            continue;
        }
        // The end of the data counts as a line end, so "a " gives "a=20".
        bool atLineEnd = i + 1 == data.size() || data[i + 1] == '\r' || data[i + 1] == '\n';
        // RFC 2045 §6.7 rule 3: a blank at the end of a line would be lost in transport.
        bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !atLineEnd);
        if (literal) {
            char ch = char(c);
            put(&ch, 1);
        } else {
            char enc[3] = {'=', kHex[c >> 4], kHex[c & 0xF]};
            put(enc, 3);
        }
    }
    return out;
}

// A line of 76 characters holds 57 input bytes. Empty data gives an empty string, without a line
// end.
std::string encodeBase64Lines(std::string_view data)
{
    std::string all = base64(data);
    std::string out;
    out.reserve(all.size() + all.size() / 38 + 2);
    for (size_t pos = 0; pos < all.size(); pos += 76)
        out += all.substr(pos, 76) + "\r\n";
    return out;
}

std::string formatDate(int64_t t)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    if (!localtime_r(&tt, &tm))
        gmtime_r(&tt, &tm);
    // Offset from UTC in minutes; the sign is split off before the division. -12600 seconds give
    // -210, printed as '-', 210 / 60 = 3 and 210 % 60 = 30: "-0330".
    long offset = tm.tm_gmtoff / 60;
    char sign = offset < 0 ? '-' : '+';
    if (offset < 0)
        offset = -offset;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[tm.tm_wday % 7],
                  tm.tm_mday, months[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  sign, offset / 60, offset % 60);
    return buf;
}

// The random part keeps IDs apart for mails made in the same second. An address without a domain,
// such as "user" or "user@", gets "localhost".
std::string makeMessageId(std::string_view fromAddress)
{
    size_t at = fromAddress.rfind('@');
    std::string domain = at == std::string_view::npos ? "" : std::string(fromAddress.substr(at + 1));
    if (domain.empty() || !checkAddress(domain, nullptr))
        domain = "localhost";
    return "<" + randomHex(24) + "." + std::to_string(static_cast<long long>(std::time(nullptr))) + "@" +
           domain + ">";
}

// The name goes between quotes in Content-Type, so a quote or line break must not get through; one
// bad character drops the whole name. It is a label alone: the body's bytes are not converted.
std::string safeCharset(std::string_view charset)
{
    if (charset.empty() || charset.size() > 40)
        return "utf-8";
    for (unsigned char c : charset) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_' || c == '.' || c == ':' || c == '+';
        if (!ok)
            return "utf-8";
    }
    return std::string(charset);
}

bool writeMessage(const Message& message, std::string& out, std::string* error)
{
    out.clear();
    if (!checkAddress(message.fromAddress, error))
        return false;
    if (message.toAddresses.empty()) {
        if (error)
            *error = "No recipient";
        return false;
    }
    // One bad recipient refuses the whole mail, before any header is written.
    for (const std::string& to : message.toAddresses)
        if (!checkAddress(to, error))
            return false;
    size_t inputSize = message.body.size();
    for (const Attachment& a : message.attachments)
        inputSize += a.content.size();
    // Base64 grows by 4/3 plus line ends, so the input alone tells an oversized message early.
    if (inputSize > kMaxMessageBytes / 4 * 3) {
        if (error)
            *error = "Message too large";
        return false;
    }

    const std::string charset = safeCharset(message.charset);
    const std::string textType = message.html ? "text/html" : "text/plain";

    out += "Date: " + formatDate(message.date) + "\r\n";
    out += "From: " + formatMailbox(message.fromName, message.fromAddress) + "\r\n";
    out += "To: ";
    for (size_t i = 0; i < message.toAddresses.size(); ++i) {
        if (i > 0)
            out += ",\r\n ";
        out += formatMailbox(message.toName, message.toAddresses[i]);
    }
    out += "\r\n";
    out += "Subject: " + encodeUnstructured(message.subject, 9) + "\r\n";
    out += "Message-ID: " + makeMessageId(message.fromAddress) + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    if (!message.mailer.empty()) {
        std::string mailer = encodeUnstructured(message.mailer, 10);
        out += "X-Mailer: " + mailer + "\r\n";
        out += "X-MimeOLE: " + mailer + "\r\n";
    }

    // Ends with the blank line that closes the headers, so the body text must follow directly. It
    // completes the main headers of a single-part mail or opens the first part of a multipart one.
    const std::string bodyHead = "Content-Type: " + textType + "; charset=\"" + charset +
                                 "\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
    if (message.attachments.empty()) {
        out += bodyHead;
        std::string body = encodeQuotedPrintable(message.body);
        // The CR LF that must end the SMTP data would otherwise become part of the body: a soft
        // line break (RFC 2045 section 6.7, rule 5) ends the text without adding a break to it.
        if (!body.empty() && body.back() != '\n')
            body += "=\r\n";
        out += body;
    } else {
        // "=_" never occurs in quoted-printable or base64 text, so the boundary cannot either.
        const std::string boundary = "----=_Part_" + randomHex(24);
        out += "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + "\"\r\n\r\n";
        out += "This is a multi-part message in MIME format.\r\n";
        out += "\r\n--" + boundary + "\r\n" + bodyHead;
        // No soft break is needed at the end here: the CR LF before the next "--" belongs to the
        // delimiter, not to the part.
        out += encodeQuotedPrintable(message.body);
        for (const Attachment& a : message.attachments) {
            const std::string name = safeFileName(a.fileName);
            out += "\r\n--" + boundary + "\r\n";
            out += "Content-Type: text/html; charset=\"" + charset + "\"; name=\"" + name + "\"\r\n";
            out += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n";
            out += "Content-Transfer-Encoding: base64\r\n\r\n";
            out += encodeBase64Lines(a.content);
        }
        out += "\r\n--" + boundary + "--\r\n";
    }
    if (out.empty() || out.back() != '\n')
        out += "\r\n";
    // The early test saw input sizes only. Quoted-printable can triple a body, so the finished
    // text is measured too.
    if (out.size() > kMaxMessageBytes) {
        out.clear();
        if (error)
            *error = "Message too large";
        return false;
    }
    return true;
}

} // namespace mime
