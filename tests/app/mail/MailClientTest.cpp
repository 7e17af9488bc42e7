/*
 * Drives a MailClient with scripted protocol lines instead of a server and compares the transcript
 * it writes. Most tests go through replay(), which passes each line to onDebug() as libcurl's
 * debug callback would and returns the collected text. The expected strings fix the entry format,
 * the masking of credentials and the joining of reply lines. The last two tests bypass replay():
 * one checks the choice of TLS start by protocol and port, the other that open() refuses
 * unsuitable server names.
 */
#include "app/mail/MailClient.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace {

struct Line {
    bool sent;
    const char* text;
};

std::string replay(MailClient::Protocol protocol, std::initializer_list<Line> lines)
{
    std::string transcript;
    {
        // The client writes into the caller's string, so the transcript is declared outside this
        // block and outlives it.
        MailClient client(protocol, transcript);
        for (const Line& l : lines) {
            // A copy gives onDebug() a writable buffer. The length passed leaves out the
            // terminating null, as libcurl's debug data is not null-terminated.
            std::string text = l.text;
            client.onDebug(l.sent ? CURLINFO_HEADER_OUT : CURLINFO_HEADER_IN, text.data(), text.size());
        }
        // Closing and destroying the client come before the return, so the compared text includes
        // whatever either step writes.
        client.close();
    }
    return transcript;
}

} // namespace

// Masking depends on the state of the exchange: after AUTH LOGIN each client line is replaced
// whole until the 535 reply ends the login, so NOOP is readable again. Server challenges stay
// visible.
TEST(MailClientTest, SmtpAuthenticationIsMaskedInTheTranscript)
{
    std::string t = replay(MailClient::Protocol::Smtp,
                           {{true, "AUTH PLAIN AGJvYgBzM2NyM3Q=\r\n"},
                            {false, "235 2.7.0 ok\r\n"},
                            {true, "AUTH LOGIN\r\n"},
                            {false, "334 VXNlcm5hbWU6\r\n"},
                            {true, "Ym9i\r\n"},
                            {false, "334 UGFzc3dvcmQ6\r\n"},
                            {true, "czNjcjN0\r\n"},
                            {false, "535 5.7.8 no\r\n"},
                            {true, "NOOP\r\n"},
                            {false, "250 OK\r\n"}});
    EXPECT_EQ(t, "\r\nSMTP: SEND [AUTH PLAIN ***]\r\nSMTP: RECV [235 2.7.0 ok]"
                 "\r\nSMTP: SEND [AUTH LOGIN]\r\nSMTP: RECV [334 VXNlcm5hbWU6]\r\nSMTP: SEND [***]"
                 "\r\nSMTP: RECV [334 UGFzc3dvcmQ6]\r\nSMTP: SEND [***]\r\nSMTP: RECV [535 5.7.8 no]"
                 "\r\nSMTP: SEND [NOOP]\r\nSMTP: RECV [250 OK]");
}

// The second chunk stops inside a line: "250-sec" and "ond" must join to "250-second". A hyphen
// after the code announces more lines, and the space in "250 last" ends the reply and its entry.
TEST(MailClientTest, MultiLineRepliesBecomeOneEntryEvenWhenSplit)
{
    std::string t = replay(MailClient::Protocol::Smtp,
                           {{true, "EHLO host\r\n"}, {false, "250-first\r\n250-sec"}, {false, "ond\r\n"},
                            {false, "250 last\r\n"}});
    EXPECT_EQ(t, "\r\nSMTP: SEND [EHLO host]\r\nSMTP: RECV [250-first\r\n250-second\r\n250 last]");
}

// APOP keeps the user name and hides only the digest. The answer to the "+ " challenge is hidden
// whole, and "+OK" ends that state, so STAT shows.
TEST(MailClientTest, Pop3SecretsAreMasked)
{
    std::string t = replay(MailClient::Protocol::Pop3,
                           {{false, "+OK ready <1.2@host>\r\n"},
                            {true, "APOP bob 0123456789abcdef0123456789abcdef\r\n"},
                            {false, "-ERR no\r\n"},
                            {true, "USER bob\r\n"},
                            {false, "+OK\r\n"},
                            {true, "PASS s3cr3t\r\n"},
                            {false, "-ERR no\r\n"},
                            {true, "AUTH CRAM-MD5\r\n"},
                            {false, "+ PDEyMzQ1Pg==\r\n"},
                            {true, "Ym9iIGRpZ2VzdA==\r\n"},
                            {false, "+OK in\r\n"},
                            {true, "STAT\r\n"},
                            {false, "+OK 4 100\r\n"}});
    EXPECT_EQ(t, "\r\nPOP3: RECV [+OK ready <1.2@host>]\r\nPOP3: SEND [APOP bob ***]\r\nPOP3: RECV [-ERR no]"
                 "\r\nPOP3: SEND [USER bob]\r\nPOP3: RECV [+OK]\r\nPOP3: SEND [PASS ***]\r\nPOP3: RECV [-ERR no]"
                 "\r\nPOP3: SEND [AUTH CRAM-MD5]\r\nPOP3: RECV [+ PDEyMzQ1Pg==]\r\nPOP3: SEND [***]"
                 "\r\nPOP3: RECV [+OK in]\r\nPOP3: SEND [STAT]\r\nPOP3: RECV [+OK 4 100]");
}

TEST(MailClientTest, TlsStartsByPort)
{
    using P = MailClient::Protocol;
    using T = MailClient::TlsStart;
    struct Case {
        P protocol;
        int port;
        T start;
    } cases[] = {
        {P::Smtp, 465, T::Implicit}, {P::Smtp, 25, T::Upgrade}, {P::Smtp, 587, T::Upgrade},
        {P::Smtp, 2465, T::Probe},   {P::Pop3, 995, T::Implicit}, {P::Pop3, 110, T::Upgrade},
        {P::Pop3, 465, T::Probe},
    };
    // The port counts only together with the protocol: 465 means Implicit for SMTP but Probe for
    // POP3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(MailClient::tlsStartFor(c.protocol, c.port), c.start);
    }
}

TEST(MailClientTest, ServerNamesThatWouldChangeTheUrlAreRefused)
{
    // In a URL "/", "?" and "#" end the host and "@" turns the text before it into user
    // information, so such a name could lead to another host or path.
    for (const char* server : {"", "host/path", "user@host", "host?x", "host#x", "ho st", "host\r\n"}) {
        SCOPED_TRACE(server);
        std::string transcript;
        MailClient client(MailClient::Protocol::Smtp, transcript);
        MailClient::Endpoint endpoint;
        endpoint.server = server;
        endpoint.port = 25;
        std::string error;
        EXPECT_FALSE(client.open(endpoint, &error));
        // rfind() from position 0 can match only at the start, so this checks the prefix and
        // leaves the rest of the message free.
        EXPECT_EQ(error.rfind("Invalid server name", 0), 0u) << error;
        // An empty transcript shows that the refusal comes before any connection attempt is
        // logged.
        EXPECT_EQ(transcript, "");
    }
}
