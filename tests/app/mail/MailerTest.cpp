// The mailer against real peers on 127.0.0.1: aiosmtpd sinks (plain, STARTTLS with AUTH,
// implicit TLS) and a small POP3 server.

#include "app/mail/Mailer.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/MailTestServers.h"
#include "common/TestEnv.h"
#include "app/store/Email.h"
#include "app/store/Preferences.h"
#include "app/util/DebugLog.h"

using mailtest::Pop3Peer;
using mailtest::SmtpPeer;

namespace {

// Both peers are given these credentials as the ones to accept. The password also serves as the
// search text in expectNoPassword, so it has to be a string that would not turn up in a transcript
// or log by chance.
const char* const kUser = "bob";
const char* const kPassword = "s3cr3t-Pa55";

// The configuration the mailer reads, the clock it sees and the sleeps it asked for.
struct FakeWorld {
    // The mailer gets this through a callback and not once at construction, so a test may still
    // change a field after the mailer exists.
    MailerSettings settings;
    int64_t now = 1'700'000'000;
    std::vector<int> sleeps;

    // The callbacks capture this, so the FakeWorld must outlive the mailer and must not be moved
    // or copied in between. The tests declare the world first and the mailer after it, which gives
    // the right order of destruction.
    Mailer::Environment environment()
    {
        // Sleeps are recorded and return at once, so a reconnect delay of several seconds costs
        // the test no time. The last member stays empty here; the two cancel tests fill in
        // cancelled on their own copy before they build the mailer.
        return {[this] { return settings; }, [this] { return now; }, [this](int ms) { sleeps.push_back(ms); }, {}};
    }
};

// A base that each test adjusts. The limits of 600 seconds and 10 mails are wide enough that a
// test sending a few mails keeps its session, and the zero reconnect delay means no wait is asked
// for. Tests that are about a limit, a delay, TLS or a login set those fields themselves.
MailerSettings smtpTo(int port)
{
    MailerSettings s;
    s.smtp_server = "127.0.0.1";
    s.smtp_port = port;
    s.smtp_timeout = 10;
    s.pop3_timeout = 10;
    s.smtp_max_session_time = 600;
    s.max_emails_before_logging_off = 10;
    s.smtp_reconnect_delay = 0;
    return s;
}

Email simpleMail(const std::string& subject = "Page changed")
{
    Email mail;
    mail.to_email = "reader@example.test";
    mail.to_name = "Reader";
    mail.from_email = "watcher@example.test";
    mail.from_name = "Harrowick";
    mail.subject = subject;
    mail.body = "<html><body>Changed</body></html>\r\n";
    mail.content_type = 0;
    return mail;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Base64 as the AUTH exchange would carry it.
std::string base64(const std::string& data)
{
    static const char t[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Three bytes become four characters of six bits each. "bob" is 0x626F62, which splits into
    // 24, 38, 61 and 34 and gives "Ym9i". In a short last group the absent bytes count as zero and
    // their characters become "=", so the 11 bytes of kPassword give 16 characters, the last one
    // "=".
    for (size_t i = 0; i < data.size(); i += 3) {
        // The cast to uint8_t comes before the shift, because a char above 0x7F may be negative
        // and would set the high bits of n.
        uint32_t n = uint8_t(data[i]) << 16;
        if (i + 1 < data.size())
            n |= uint8_t(data[i + 1]) << 8;
        if (i + 2 < data.size())
            n |= uint8_t(data[i + 2]);
        out += t[(n >> 18) & 63];
        out += t[(n >> 12) & 63];
        out += i + 1 < data.size() ? t[(n >> 6) & 63] : '=';
        out += i + 2 < data.size() ? t[n & 63] : '=';
    }
    return out;
}

// Nothing that would reveal the password: in clear, or as PLAIN or LOGIN carry it.
void expectNoPassword(const std::string& text)
{
    // The PLAIN form is NUL, user, NUL, password. The length argument is needed: from "\0" alone
    // std::string would stop at the NUL and come out empty.
    const std::string plain = std::string("\0", 1) + kUser + std::string("\0", 1) + kPassword;
    EXPECT_FALSE(contains(text, kPassword));
    EXPECT_FALSE(contains(text, base64(kPassword)));
    // A search of its own is needed for this form. The password starts after five bytes here,
    // which is not a multiple of three, so its bits fall differently into the base64 characters
    // and base64(kPassword) does not occur inside the longer string.
    EXPECT_FALSE(contains(text, base64(plain)));
}

} // namespace

// Sends one mail with a body and three attachments and checks it from three sides: the mailer's
// transcript, the SMTP envelope the server saw, and the message as a MIME parser reads it back.
TEST(MailerTest, DeliversMultipartMailToThreeRecipients)
{
    SmtpPeer peer("plain");
    ASSERT_NE(peer.port(), 0);
    FakeWorld world;
    world.settings = smtpTo(peer.port());
    // The Date header is later compared with this value, so it must come from the injected clock
    // and not from the system's.
    world.now = 1'765'000'000;
    Mailer mailer(world.environment());

    Email mail;
    // The blanks around the second semicolon must be trimmed. The envelope check looks for each
    // address with its quotes directly around it, so a blank left over would make it fail.
    mail.to_email = "ann@example.test;bert@example.test ; cleo@example.test";
    // An unquoted comma in a display name would split the header into two addresses. The parsed
    // "to" entries below show the whole name once with each recipient.
    mail.to_name = "Watch List, Team";
    mail.from_email = "watcher@example.test";
    mail.from_name = "Harrowick Monitor";
    mail.subject = "3 sites changed";
    // Quoted-printable must survive "=", long lines, trailing blanks, a lone "." line and 8-bit text.
    mail.body = "<html><body>\r\n<p class=\"x\">Grüße &amp; a=b</p>   \r\n.\r\n" + std::string(300, 'w') +
                "\r\nFrom here\r\n</body></html>\r\n";
    mail.charset = "";
    mail.content_type = 0;
    mail.attach_old_version = "<html>old\r\n.\r\nline</html>";
    // The explicit length is what carries the text past the embedded NUL, where a plain C string
    // would end. Together with the byte 0xFF, which is not valid UTF-8, it shows that attachments
    // travel as bytes.
    mail.attach_new_version = std::string("<html>new \xE2\x82\xAC\x00\xFF</html>", 21);
    // The line ends here are bare LF while the body uses CRLF, and both must come back as they
    // were given.
    mail.attach_new_version_with_changes = "<html>\n<div class=hrwick_c>changed</div>\n</html>\n";

    ASSERT_TRUE(mailer.sendMail(mail)) << mailer.transcript();
    // Transcript entries begin with CRLF, so a pattern that starts with "\r\n" matches only at the
    // start of an entry and not in the middle of one.
    EXPECT_TRUE(contains(mailer.transcript(), "\r\nEmail delivery OK"));
    // With position 0, rfind looks only at the start of the text, so this checks that the
    // transcript begins with these words.
    EXPECT_EQ(mailer.transcript().rfind("Sending email:", 0), 0u);

    const std::string envelope = peer.envelope(1);
    for (const char* rcpt : {"\"ann@example.test\"", "\"bert@example.test\"", "\"cleo@example.test\""})
        EXPECT_TRUE(contains(envelope, rcpt)) << envelope;
    EXPECT_TRUE(contains(envelope, "\"mail_from\": \"watcher@example.test\"")) << envelope;

    mailtest::InspectedMail parsed = mailtest::inspectMail(peer.message(1));
    EXPECT_EQ(parsed.one("defects"), "0");
    EXPECT_EQ(parsed.one("content_type"), "multipart/mixed");
    EXPECT_EQ(parsed.all("to"), (std::vector<std::string>{"Watch List, Team|ann@example.test",
                                                          "Watch List, Team|bert@example.test",
                                                          "Watch List, Team|cleo@example.test"}));
    EXPECT_EQ(parsed.one("from"), "Harrowick Monitor|watcher@example.test");
    EXPECT_EQ(parsed.one("date"), std::to_string(world.now));
    EXPECT_EQ(parsed.one("count.Message-ID"), "1");
    // Each entry reads index, type, file name, charset and disposition, with "-" for an absent
    // one. The body comes first, without a name or disposition. The empty charset of the mail has
    // become utf-8.
    EXPECT_EQ(parsed.all("part"), (std::vector<std::string>{"0|text/html|-|utf-8|-",
                                                            "1|text/html|old.html|utf-8|attachment",
                                                            "2|text/html|new.html|utf-8|attachment",
                                                            "3|text/html|changes.html|utf-8|attachment"}));
    // This has to be an ASSERT, since the lines after it index parts 0 to 3.
    ASSERT_EQ(parsed.parts.size(), 4u);
    EXPECT_EQ(parsed.parts[0], mail.body);
    EXPECT_EQ(parsed.parts[1], mail.attach_old_version);
    EXPECT_EQ(parsed.parts[2], mail.attach_new_version);
    EXPECT_EQ(parsed.parts[3], mail.attach_new_version_with_changes);
}

// The four mails go through one mailer to one peer, so the message number counts up with the
// cases. The type of the whole message and that of its first part are checked separately, because
// an attachment turns the former into multipart/mixed and leaves the latter alone.
TEST(MailerTest, ContentTypeAndCharsetFollowTheMail)
{
    SmtpPeer peer("plain");
    ASSERT_NE(peer.port(), 0);
    FakeWorld world;
    world.settings = smtpTo(peer.port());
    Mailer mailer(world.environment());
    // Content type 0 gives text/html, while 1 and 2 both give text/plain. The charset in the last
    // row holds a quote and a semicolon that would add a parameter of its own to the Content-Type
    // header; the expected result is utf-8 in its place.
    struct Case {
        int contentType;
        const char* charset;
        bool attachment;
        const char* expectedType;
        const char* expectedFirstPart;
    } cases[] = {
        {0, "", false, "text/html", "0|text/html|-|utf-8|-"},
        {1, "iso-8859-1", false, "text/plain", "0|text/plain|-|iso-8859-1|-"},
        {2, "", true, "multipart/mixed", "0|text/plain|-|utf-8|-"},
        {0, "windows-1252\"; x=\"y", false, "text/html", "0|text/html|-|utf-8|-"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedFirstPart);
        Email mail = simpleMail();
        mail.content_type = c.contentType;
        mail.charset = c.charset;
        if (c.attachment)
            mail.attach_new_version = "<p>new</p>";
        ASSERT_TRUE(mailer.sendMail(mail)) << mailer.transcript();
        mailtest::InspectedMail parsed = mailtest::inspectMail(peer.message(++n));
        EXPECT_EQ(parsed.one("content_type"), c.expectedType);
        ASSERT_FALSE(parsed.all("part").empty());
        EXPECT_EQ(parsed.all("part")[0], c.expectedFirstPart);
    }
}

TEST(MailerTest, RecipientListIsSplitAtSemicolons)
{
    SmtpPeer peer("plain");
    ASSERT_NE(peer.port(), 0);
    FakeWorld world;
    world.settings = smtpTo(peer.port());
    Mailer mailer(world.environment());

    Email one = simpleMail();
    // The trailing semicolon leaves an empty last entry, which is skipped and not taken as a
    // recipient.
    one.to_email = "only@example.test;";
    ASSERT_TRUE(mailer.sendMail(one)) << mailer.transcript();
    EXPECT_EQ(mailtest::inspectMail(peer.message(1)).all("to"),
              std::vector<std::string>{"Reader|only@example.test"});

    // In the first row no address is left once the empty entries are gone. In the other two a
    // valid address comes first, and the bad one after it still refuses the whole mail. The line
    // break would otherwise put a second RCPT command into the SMTP dialogue.
    struct Refused {
        const char* to;
        const char* reason;
    } refused[] = {
        {";;", "No recipient"},
        {"a@example.test;evil@example.test\r\nRCPT TO:x@example.test", "Line break in e-mail address"},
        {"a@example.test;<b@example.test>", "Angle bracket in e-mail address"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.to);
        Email mail = simpleMail();
        mail.to_email = r.to;
        EXPECT_FALSE(mailer.sendMail(mail));
        EXPECT_TRUE(contains(mailer.transcript(), r.reason)) << mailer.transcript();
        // This relies on the transcript starting afresh with each sendMail, since a mail was
        // already delivered over the same mailer. The refusal comes before any sending starts.
        EXPECT_FALSE(contains(mailer.transcript(), "SMTP: Sending email"));
    }
    // Message 1 is the accepted mail, so an empty second one shows that none of the refused mails
    // reached the server.
    EXPECT_EQ(peer.message(2), "");
}

TEST(MailerTest, SubjectWithLineBreaksArrivesAsOneEncodedHeader)
{
    SmtpPeer peer("plain");
    ASSERT_NE(peer.port(), 0);
    FakeWorld world;
    world.settings = smtpTo(peer.port());
    Mailer mailer(world.environment());

    // The subject holds both a CRLF and a bare LF, and the sender's name another CRLF. Copied as
    // they are, each would end its header and start one that adds a recipient or a field.
    Email mail = simpleMail("Änderung: \"Preise\" – Seite\r\nBcc: evil@example.test\nX-Evil: 1");
    mail.from_name = "Wächter\r\nCc: evil@example.test";
    ASSERT_TRUE(mailer.sendMail(mail)) << mailer.transcript();

    const std::string raw = peer.message(1);
    // The newline in the pattern restricts the match to the start of a header line. The same words
    // are still allowed inside the subject, where the decoded value below shows them.
    EXPECT_FALSE(contains(raw, "\nBcc:"));
    EXPECT_FALSE(contains(raw, "\nX-Evil:"));
    EXPECT_FALSE(contains(raw, "\nCc:"));
    mailtest::InspectedMail parsed = mailtest::inspectMail(raw);
    EXPECT_EQ(parsed.one("count.Subject"), "1");
    EXPECT_EQ(parsed.one("count.Bcc"), "0");
    EXPECT_EQ(parsed.one("count.Cc"), "0");
    // Each line break, CRLF or LF, has become one blank: "Seite\r\nBcc" reads "Seite Bcc", and
    // "test\nX-Evil" reads "test X-Evil".
    EXPECT_EQ(parsed.one("subject"), "Änderung: \"Preise\" – Seite Bcc: evil@example.test X-Evil: 1");
    EXPECT_EQ(parsed.one("from"), "Wächter Cc: evil@example.test|watcher@example.test");
    // The brackets make this the complete recipient list, so the address in the subject and in the
    // sender's name was not taken up as a recipient.
    EXPECT_TRUE(contains(peer.envelope(1), "[\"reader@example.test\"]")) << peer.envelope(1);
}

// Runs a login per case over STARTTLS and looks for the password in two places: the transcript
// after each case, and the debug log of all cases together at the end.
TEST(MailerTest, AuthenticationSucceedsAndFailsWithoutShowingThePassword)
{
    hwtest::TempDir logDir;
    const std::string logFile = logDir.file("hrwick.txt");
    setDebugLogFiles(logFile, logFile + ".1", logFile + ".2");
    // All log bits are on, so the check for the password covers as much log output as the mailer
    // can produce. The mask is global to the process and is set back to 0 before the temporary
    // directory goes away.
    setDebugLogMask(0xFFFFFFFF);
    // The server accepts kPassword in each case; password is what the mailer is told to use. The
    // last row offers both mechanisms, and the transcript check below expects PLAIN to be the one
    // chosen.
    struct Case {
        const char* mechs;
        const char* password;
        bool ok;
        const char* authLine;
    } cases[] = {
        {"PLAIN", kPassword, true, "ok PLAIN bob"},
        {"LOGIN", kPassword, true, "ok LOGIN bob"},
        {"PLAIN,LOGIN", "wrong-password", false, "fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mechs);
        SmtpPeer peer("starttls", std::string(kUser) + ":" + kPassword, c.mechs);
        ASSERT_NE(peer.port(), 0);
        FakeWorld world;
        world.settings = smtpTo(peer.port());
        world.settings.smtp_ssl = true;
        // The peer's certificate comes from the test CA, so without this file the TLS handshake
        // would fail before any login.
        world.settings.ca_file = mailtest::testCerts().file("ca.pem");
        world.settings.smtp_authentication = true;
        world.settings.smtp_username = kUser;
        world.settings.smtp_password = c.password;
        Mailer mailer(world.environment());
        EXPECT_EQ(mailer.sendMail(simpleMail()), c.ok) << mailer.transcript();
        const std::string& t = mailer.transcript();
        EXPECT_TRUE(contains(peer.authLog(), c.authLine)) << peer.authLog();
        EXPECT_TRUE(contains(t, "\r\nSMTP: Use secure SSL/TLS connection"));
        EXPECT_TRUE(contains(t, "\r\nSMTP: Use SMTP authentication"));
        EXPECT_TRUE(contains(t, "SMTP: SEND [STARTTLS]")) << t;
        // LOGIN sends the user name and the password as lines of their own after the server's 334
        // prompts, so they show up as masked lines. With PLAIN the credentials can follow on the
        // command line itself, hence the pattern without a closing bracket.
        if (std::string(c.mechs) == "LOGIN")
            EXPECT_TRUE(contains(t, "SMTP: SEND [AUTH LOGIN]\r\nSMTP: RECV [334") && contains(t, "SEND [***]")) << t;
        else
            EXPECT_TRUE(contains(t, "SMTP: SEND [AUTH PLAIN")) << t;
        if (c.ok) {
            EXPECT_TRUE(contains(t, "\r\nSMTP: Connected and ready to send email\r\nSMTP: Sending email"));
            EXPECT_TRUE(contains(t, "\r\nEmail delivery OK"));
        } else {
            EXPECT_TRUE(contains(t, "SMTP: RECV [535")) << t;
            // The server answered and refused the login: the user reads that, not a bare
            // "Login denied".
            EXPECT_TRUE(contains(t, "\r\nThe SMTP server 127.0.0.1 refused the user name or password")) << t;
            EXPECT_FALSE(contains(t, "Connected and ready")) << t;
            EXPECT_EQ(peer.message(1), "");
        }
        expectNoPassword(t);
        // In the third case this is the password the mailer really sends, which expectNoPassword
        // does not look for.
        EXPECT_FALSE(contains(t, "wrong-password"));
    }
    const std::string log = hwtest::readFile(logFile);
    setDebugLogMask(0);
    // The log shows the user name in clear and masks only the password. The output on failure is
    // cut to 2000 characters.
    EXPECT_TRUE(contains(log, "Mailer::sendMail:   Password: [***]")) << log.substr(0, 2000);
    EXPECT_TRUE(contains(log, "Mailer::sendMail:   Username: [bob]"));
    expectNoPassword(log);
    EXPECT_FALSE(contains(log, "wrong-password"));
}

// All cases set smtp_ssl and differ in their settings only by port and CA file. So nothing in the
// settings says whether the server speaks TLS from the start or after STARTTLS, and the mailer
// must cope with both.
TEST(MailerTest, TlsIsVerified)
{
    // The failure texts are libcurl's own, so another version or TLS library may word them
    // differently. The "wrongname" row has a trusted CA and fails on the host name alone. In the
    // last row the server offers no TLS, and the mail must fail rather than go out in clear.
    struct Case {
        const char* name;
        const char* mode;
        const char* cert;
        bool withCa;
        const char* failure; // nullptr: delivered
    } cases[] = {
        {"STARTTLS with the test CA", "starttls", "server", true, nullptr},
        {"STARTTLS without the test CA", "starttls", "server", false, "SSL certificate problem"},
        {"implicit TLS with the test CA", "implicit", "server", true, nullptr},
        {"implicit TLS without the test CA", "implicit", "server", false, "SSL certificate problem"},
        {"certificate for another host", "starttls", "wrongname", true, "SSL: no alternative certificate subject name"},
        {"server without STARTTLS", "plain", "server", true, "STARTTLS not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpPeer peer(c.mode, "", "PLAIN,LOGIN", c.cert);
        ASSERT_NE(peer.port(), 0);
        FakeWorld world;
        world.settings = smtpTo(peer.port());
        world.settings.smtp_ssl = true;
        if (c.withCa)
            world.settings.ca_file = mailtest::testCerts().file("ca.pem");
        Mailer mailer(world.environment());
        const bool ok = c.failure == nullptr;
        EXPECT_EQ(mailer.sendMail(simpleMail()), ok) << mailer.transcript();
        EXPECT_EQ(peer.message(1).empty(), !ok);
        if (!ok) {
            EXPECT_TRUE(contains(mailer.transcript(), std::string("\r\nSMTP: ") + c.failure)) << mailer.transcript();
            // The send must stop before the envelope, so neither the addresses nor the text have
            // gone to a server that failed the check.
            EXPECT_FALSE(contains(mailer.transcript(), "SEND [MAIL FROM")) << mailer.transcript();
        }
    }
}

TEST(MailerTest, Pop3OverTlsIsVerified)
{
    for (bool withCa : {true, false}) {
        SCOPED_TRACE(withCa);
        SmtpPeer smtp("plain");
        // The arguments are the accepted login, one waiting message, and TLS on. The SMTP peer is
        // plain and smtp_ssl is not set, so the outcome depends on the POP3 certificate alone.
        Pop3Peer pop3(std::string(kUser) + ":" + kPassword, 1, true);
        ASSERT_NE(smtp.port(), 0);
        ASSERT_NE(pop3.port(), 0);
        FakeWorld world;
        world.settings = smtpTo(smtp.port());
        world.settings.pop_before_smtp = true;
        world.settings.pop3_server = "127.0.0.1";
        world.settings.pop3_port = pop3.port();
        world.settings.pop3_ssl = true;
        world.settings.pop3_username = kUser;
        world.settings.pop3_password = kPassword;
        if (withCa)
            world.settings.ca_file = mailtest::testCerts().file("ca.pem");
        Mailer mailer(world.environment());
        EXPECT_EQ(mailer.sendMail(simpleMail()), withCa) << mailer.transcript();
        EXPECT_TRUE(contains(mailer.transcript(), "\r\nPOP3: Use secure SSL/TLS connection"));
        // An empty log without the CA means the handshake failed before the login, so the user
        // name and password were not sent.
        EXPECT_EQ(pop3.log(), withCa ? "ok bob\n" : "");
        EXPECT_EQ(contains(mailer.transcript(), "POP3: SSL certificate problem"), !withCa) << mailer.transcript();
    }
}

TEST(MailerTest, PopBeforeSmtp)
{
    struct Case {
        const char* password;
        bool ok;
    } cases[] = {{kPassword, true}, {"wrong-password", false}};
    hwtest::TempDir logDir;
    setDebugLogFiles(logDir.file("hrwick.txt"), logDir.file("hrwick.1.txt"), logDir.file("hrwick.2.txt"));
    setDebugLogMask(0xFFFFFFFF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        SmtpPeer smtp("plain");
        // The count of 3 is what the successful case expects to read back as "POP3: 3 messages".
        Pop3Peer pop3(std::string(kUser) + ":" + kPassword, 3);
        ASSERT_NE(smtp.port(), 0);
        ASSERT_NE(pop3.port(), 0);
        FakeWorld world;
        world.settings = smtpTo(smtp.port());
        world.settings.pop_before_smtp = true;
        world.settings.pop3_server = "127.0.0.1";
        world.settings.pop3_port = pop3.port();
        world.settings.pop3_username = kUser;
        world.settings.pop3_password = c.password;
        Mailer mailer(world.environment());
        EXPECT_EQ(mailer.sendMail(simpleMail()), c.ok) << mailer.transcript();
        const std::string& t = mailer.transcript();
        EXPECT_TRUE(contains(t, "\r\nSMTP: Must authenticate on POP3 server before sending mail"));
        EXPECT_TRUE(contains(t, "POP3: SEND [PASS ***]")) << t;
        expectNoPassword(t);
        EXPECT_FALSE(contains(t, "wrong-password"));
        if (c.ok) {
            EXPECT_EQ(pop3.log(), "ok bob\n");
            // One unbroken string, because the order matters: the POP3 session must be finished
            // and closed before the SMTP connection begins.
            EXPECT_TRUE(contains(t, "\r\nPOP3: Logged in successfully\r\nPOP3: 3 messages\r\nPOP3: Disconnected\r\n"
                                    "SMTP: About to connect to 127.0.0.1 port " +
                                        std::to_string(smtp.port())))
                << t;
            EXPECT_EQ(smtp.connections(), 1);
        } else {
            EXPECT_EQ(pop3.log(), "fail bob\n");
            // The server answered and refused the login: that is what the user reads, not a
            // failed connection.
            EXPECT_TRUE(contains(t, "\r\nPOP3: RECV [-ERR invalid user name or password]")) << t;
            EXPECT_TRUE(contains(t, "\r\nThe POP3 server 127.0.0.1 refused the user name or password")) << t;
            EXPECT_FALSE(contains(t, "Could not connect to POP3 server")) << t;
            EXPECT_FALSE(contains(t, "SMTP: About to connect"));
            // A refused POP3 login ends the send; the SMTP server is not even contacted.
            EXPECT_EQ(smtp.connections(), 0);
        }
    }
    setDebugLogMask(0);
    // The file holds the output of both cases, so it is searched once for the right password and
    // once for the wrong one.
    const std::string log = hwtest::readFile(logDir.file("hrwick.txt"));
    EXPECT_TRUE(contains(log, "Mailer::POP3SendCommand: [PASS ***]")) << log.substr(0, 3000);
    expectNoPassword(log);
    EXPECT_FALSE(contains(log, "wrong-password"));
}

// A POP3 server that cannot be reached is a failed connection, not a refused login.
TEST(MailerTest, AnUnreachablePop3ServerIsAFailedConnection)
{
    const int port = hwtest::closedPort();
    ASSERT_GT(port, 0);
    FakeWorld world;
    // SMTP gets the same closed port. Whether the mailer went on to it after the POP3 failure is
    // read from the transcript, in the last check.
    world.settings = smtpTo(port);
    world.settings.pop_before_smtp = true;
    world.settings.pop3_server = "127.0.0.1";
    world.settings.pop3_port = port;
    world.settings.pop3_username = kUser;
    world.settings.pop3_password = kPassword;
    Mailer mailer(world.environment());
    EXPECT_FALSE(mailer.sendMail(simpleMail()));
    const std::string& t = mailer.transcript();
    EXPECT_TRUE(contains(t, "\r\nCould not connect to POP3 server 127.0.0.1 port " + std::to_string(port))) << t;
    EXPECT_FALSE(contains(t, "refused the user name or password")) << t;
    EXPECT_FALSE(contains(t, "SMTP: About to connect")) << t;
}

TEST(MailerTest, SessionIsReusedWithinItsLimits)
{
    SmtpPeer peer("plain");
    ASSERT_NE(peer.port(), 0);
    FakeWorld world;
    world.settings = smtpTo(peer.port());
    Mailer mailer(world.environment());
    ASSERT_TRUE(mailer.sendMail(simpleMail("one"))) << mailer.transcript();
    EXPECT_EQ(mailer.connectTime, world.now);
    // Ten seconds and one mail are well inside the limits of 600 seconds and 10 mails, so idle has
    // no reason to close the session and returns true.
    world.now += 10;
    EXPECT_TRUE(mailer.idle());
    EXPECT_TRUE(contains(mailer.transcript(), "\r\nSMTP: Still connected"));
    ASSERT_TRUE(mailer.sendMail(simpleMail("two"))) << mailer.transcript();
    // The second mail found the session still open. The single connection counted by the server
    // confirms this from the other side.
    EXPECT_FALSE(contains(mailer.transcript(), "SMTP: Not connected")) << mailer.transcript();
    EXPECT_EQ(mailer.mailsInSession, 2);
    EXPECT_EQ(peer.connections(), 1);
    EXPECT_FALSE(peer.message(2).empty());
}

TEST(MailerTest, MaxMailsPerSessionClosesAndWaitsBeforeTheNextLogin)
{
    SmtpPeer smtp("plain");
    Pop3Peer pop3(std::string(kUser) + ":" + kPassword, 0);
    ASSERT_NE(smtp.port(), 0);
    ASSERT_NE(pop3.port(), 0);
    FakeWorld world;
    world.settings = smtpTo(smtp.port());
    // With a limit of one mail the session has reached its limit after the first send. It is still
    // open then: the following idle call is what closes it.
    world.settings.max_emails_before_logging_off = 1;
    world.settings.smtp_reconnect_delay = 3;
    world.settings.pop_before_smtp = true;
    world.settings.pop3_server = "127.0.0.1";
    world.settings.pop3_port = pop3.port();
    world.settings.pop3_username = kUser;
    world.settings.pop3_password = kPassword;
    Mailer mailer(world.environment());

    ASSERT_TRUE(mailer.sendMail(simpleMail("one"))) << mailer.transcript();
    EXPECT_TRUE(world.sleeps.empty()); // the first connection waits nothing
    mailer.idle();
    EXPECT_TRUE(contains(mailer.transcript(), "\r\nSMTP: Still connected\r\nSMTP: Max. emails per session exceeded, "
                                              "disconnecting"))
        << mailer.transcript();
    EXPECT_TRUE(contains(mailer.transcript(), "SEND [QUIT]")) << mailer.transcript();
    EXPECT_TRUE(contains(mailer.transcript(), "\r\nSMTP: Disconnected"));
    // Closing sets the state for the next login: the reconnect delay is noted in waitBeforeLogin,
    // and the connect time and mail count go back to 0. A connectTime of 0 means that there is no
    // session.
    EXPECT_EQ(mailer.waitBeforeLogin, 3);
    EXPECT_EQ(mailer.connectTime, 0);
    EXPECT_EQ(mailer.mailsInSession, 0);

    ASSERT_TRUE(mailer.sendMail(simpleMail("two"))) << mailer.transcript();
    // The delay of 3 is slept in steps of one second, not in a single call of 3000 ms.
    EXPECT_EQ(world.sleeps, (std::vector<int>{1000, 1000, 1000}));
    // Each new SMTP connection is preceded by a POP3 login of its own, so two connections give two
    // entries.
    EXPECT_EQ(pop3.log(), "ok bob\nok bob\n");
    EXPECT_EQ(smtp.connections(), 2);
}

TEST(MailerTest, MaxSessionTimeClosesTheSession)
{
    SmtpPeer peer("plain");
    ASSERT_NE(peer.port(), 0);
    FakeWorld world;
    world.settings = smtpTo(peer.port());
    world.settings.smtp_max_session_time = 120;
    world.settings.smtp_reconnect_delay = 2;
    Mailer mailer(world.environment());
    ASSERT_TRUE(mailer.sendMail(simpleMail())) << mailer.transcript();
    // The session is 119 seconds old at the first idle and 120 at the second. With a limit of 120
    // only the second closes it, so the limit counts as exceeded once it is reached.
    world.now += 119;
    mailer.idle();
    EXPECT_FALSE(contains(mailer.transcript(), "Max. session time exceeded"));
    world.now += 1;
    mailer.idle();
    EXPECT_TRUE(contains(mailer.transcript(), "\r\nSMTP: Max. session time exceeded, disconnecting"));
    EXPECT_EQ(mailer.waitBeforeLogin, 2);
    EXPECT_EQ(mailer.connectTime, 0);
}

TEST(MailerTest, SessionClosedByTheServerIsNoticed)
{
    auto peer = std::make_unique<SmtpPeer>("plain");
    ASSERT_NE(peer->port(), 0);
    FakeWorld world;
    world.settings = smtpTo(peer->port());
    world.settings.smtp_reconnect_delay = 5;
    Mailer mailer(world.environment());
    ASSERT_TRUE(mailer.sendMail(simpleMail())) << mailer.transcript();
    peer->server.stop();
    // The idle calls append to the transcript of the last mail, so the final check looks only at
    // what was added from here on.
    const size_t before = mailer.transcript().size();
    // The closed socket shows at once on this host; a few idle turns allow for scheduling.
    for (int i = 0; i < 50 && mailer.connectTime != 0; ++i) {
        mailer.idle();
        if (mailer.connectTime != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(mailer.connectTime, 0);
    // The reconnect delay also applies when it was the server that ended the session.
    EXPECT_EQ(mailer.waitBeforeLogin, 5);
    EXPECT_EQ(mailer.mailsInSession, 0);
    // Neither of the two limits is named, so the session ended because the close was noticed.
    EXPECT_FALSE(contains(mailer.transcript().substr(before), "Max.")) << mailer.transcript();
}

// A kept session that the server has ended is followed by a new login at the next mail: the
// mailer's own look finds it closed and opens a connection of its own, or the session seemed open
// to that look and libcurl, finding it gone as the send begins, logs in again within the send.
// The second is a close that comes between the two looks; the server's urgent byte, which only
// libcurl's look counts, puts the test there every time. When the server then refuses the login
// (its password was changed meanwhile), the transcript says so either way, as for a first login.
TEST(MailerTest, ALoginRefusedAfterTheKeptSessionEndedIsToldAsSuch)
{
    struct Case {
        const char* what;
        bool withinTheSend;
    } cases[] = {
        {"the mailer finds the session closed", false},
        {"libcurl finds the session gone within the send", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmtpPeer peer("plain", std::string(kUser) + ":" + kPassword);
        ASSERT_NE(peer.port(), 0);
        FakeWorld world;
        world.settings = smtpTo(peer.port());
        world.settings.smtp_authentication = true;
        world.settings.smtp_username = kUser;
        world.settings.smtp_password = kPassword;
        Mailer mailer(world.environment());
        ASSERT_TRUE(mailer.sendMail(simpleMail("one"))) << mailer.transcript();
        ASSERT_NE(mailer.connectTime, 0);
        // The first login has already succeeded with kPassword, so from here on only a new login
        // can fail.
        peer.setPassword("changed-on-the-server");
        if (c.withinTheSend) {
            ASSERT_TRUE(peer.sendUrgentByte());
        } else {
            ASSERT_TRUE(peer.closeSessions());
            // The sender thread's idle steps notice the close.
            for (int i = 0; i < 1000 && mailer.connectTime != 0; ++i) {
                mailer.idle();
                if (mailer.connectTime != 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ASSERT_EQ(mailer.connectTime, 0) << mailer.transcript();
        }

        EXPECT_FALSE(mailer.sendMail(simpleMail("two")));
        const std::string& t = mailer.transcript();
        // These two entries tell the cases apart and prove that each took its intended path. When
        // libcurl finds the session gone, the mailer has already reported itself connected.
        EXPECT_EQ(contains(t, "SMTP: Not connected"), !c.withinTheSend) << t;
        EXPECT_EQ(contains(t, "SMTP: Connected and ready to send email"), c.withinTheSend) << t;
        // Both paths must end in the same place: a second connection whose login the server
        // refuses.
        EXPECT_EQ(peer.connections(), 2);
        EXPECT_EQ(peer.authLog(), "ok PLAIN bob\nfail PLAIN bob\n");
        EXPECT_TRUE(contains(t, "SMTP: RECV [535")) << t;
        EXPECT_TRUE(contains(t, "\r\nThe SMTP server 127.0.0.1 refused the user name or password")) << t;
        EXPECT_FALSE(contains(t, "Email delivery OK")) << t;
        EXPECT_EQ(peer.message(2), "");
        expectNoPassword(t);
        EXPECT_FALSE(contains(t, "changed-on-the-server"));
    }
}

TEST(MailerTest, TestMailOpensAConnectionOfItsOwn)
{
    SmtpPeer oldServer("plain");
    SmtpPeer newServer("plain");
    ASSERT_NE(oldServer.port(), 0);
    ASSERT_NE(newServer.port(), 0);
    FakeWorld world;
    // The world's settings name the old server throughout. The test mail reaches the new one only
    // through the preferences it carries itself.
    world.settings = smtpTo(oldServer.port());
    Mailer mailer(world.environment());
    ASSERT_TRUE(mailer.sendMail(simpleMail("before"))) << mailer.transcript();

    Preferences dialog;
    dialog.smtp_server = "127.0.0.1";
    dialog.smtp_port = newServer.port();
    dialog.smtp_timeout = 0; // the default time-out
    Email test = simpleMail("test");
    test.is_test = true;
    test.prefs = clonePreferences(&dialog);
    ASSERT_TRUE(mailer.sendMail(test)) << mailer.transcript();
    EXPECT_TRUE(contains(mailer.transcript(), "SMTP: About to connect to 127.0.0.1 port " +
                                                  std::to_string(newServer.port())));
    EXPECT_TRUE(contains(mailer.transcript(), "\r\nEmail delivery OK"));
    // The connection for a test mail is closed as soon as the mail is sent and is not kept for the
    // next one.
    EXPECT_TRUE(contains(mailer.transcript(), "SEND [QUIT]"));
    EXPECT_FALSE(newServer.message(1).empty());
    EXPECT_EQ(oldServer.message(2), "");

    // The session to the old server goes on untouched.
    ASSERT_TRUE(mailer.sendMail(simpleMail("after"))) << mailer.transcript();
    EXPECT_FALSE(oldServer.message(2).empty());
    EXPECT_EQ(oldServer.connections(), 1);
    // The mails "before" and "after" make two; the test mail went over its own connection and does
    // not count.
    EXPECT_EQ(mailer.mailsInSession, 2);
}

TEST(MailerTest, StuckServerFailsWithinTheTimeout)
{
    // A listening socket that never answers: connect succeeds, no greeting ever comes.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // The port stays 0, so the system picks a free one, and getsockname reads it back after the
    // bind. The kernel completes incoming connections for a listening socket by itself, so connect
    // succeeds although accept is not called.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    FakeWorld world;
    world.settings = smtpTo(ntohs(addr.sin_port));
    // No greeting comes and no cancel callback is set, so this time-out is what ends the send.
    world.settings.smtp_timeout = 1;
    Mailer mailer(world.environment());
    EXPECT_FALSE(mailer.sendMail(simpleMail()));
    EXPECT_TRUE(contains(mailer.transcript(), "\r\nSMTP: About to connect to 127.0.0.1")) << mailer.transcript();
    EXPECT_FALSE(contains(mailer.transcript(), "Connected and ready"));
    close(fd);
}

TEST(MailerTest, CancelEndsATransferInProgress)
{
    SmtpPeer peer("plain");
    ASSERT_NE(peer.port(), 0);
    // The three times are chosen to fit together: the server answers after 30 seconds, the
    // time-out is 60, and the test allows 20. A send that ends within 20 seconds can owe this
    // neither to the answer nor to the time-out.
    peer.answerData(0, 30.0); // takes the data, then says nothing for 30 s
    FakeWorld world;
    world.settings = smtpTo(peer.port());
    world.settings.smtp_timeout = 60;
    // Written by the canceller thread and read by the sending one, so it has to be atomic.
    std::atomic<bool> cancel{false};
    Mailer::Environment env = world.environment();
    env.cancelled = [&cancel] { return cancel.load(); };
    Mailer mailer(env);
    // Waits until the server has received data before it cancels, so that the cancellation falls
    // into a running transfer and not before it.
    std::thread canceller([&] {
        while (peer.dataReceived() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        cancel = true;
    });
    auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(mailer.sendMail(simpleMail()));
    auto took = std::chrono::steady_clock::now() - before;
    // The thread holds references to peer and cancel, so it must have ended before they go out of
    // scope.
    canceller.join();
    EXPECT_LT(took, std::chrono::seconds(20)) << "the send waited for the server";
    EXPECT_TRUE(contains(mailer.transcript(), "\r\nSMTP: Transfer cancelled")) << mailer.transcript();
    EXPECT_FALSE(contains(mailer.transcript(), "Email delivery OK"));
}

TEST(MailerTest, CancelEndsTheWaitBeforeTheNextLogin)
{
    SmtpPeer peer("plain");
    ASSERT_NE(peer.port(), 0);
    FakeWorld world;
    world.settings = smtpTo(peer.port());
    Mailer::Environment env = world.environment();
    env.cancelled = [] { return true; };
    Mailer mailer(env);
    // Set by hand to the state that a closed session leaves behind, so the next send begins with a
    // wait of five seconds.
    mailer.waitBeforeLogin = 5;
    EXPECT_FALSE(mailer.sendMail(simpleMail()));
    // The cancellation is checked before the first one-second step, so not even one sleep is asked
    // for, and no connection is made.
    EXPECT_TRUE(world.sleeps.empty());
    EXPECT_TRUE(contains(mailer.transcript(), "\r\nSMTP: Transfer cancelled")) << mailer.transcript();
    EXPECT_EQ(peer.connections(), 0);
}

TEST(MailerSettingsTest, ZeroTimeoutMeansTheDefault)
{
    MailerSettings s;
    EXPECT_EQ(s.smtpTimeout(), 60);
    EXPECT_EQ(s.pop3Timeout(), 60);
    s.smtp_timeout = 5;
    // A negative time-out falls back to 60 in the same way as one that was not set.
    s.pop3_timeout = -1;
    EXPECT_EQ(s.smtpTimeout(), 5);
    EXPECT_EQ(s.pop3Timeout(), 60);
}

TEST(MailerSettingsTest, FilledFromPreferences)
{
    // The two ports, the servers and the three limits all have different values, so a field filled
    // from the wrong preference would show up.
    Preferences p;
    p.smtp_server = "mail.example.test";
    p.smtp_port = 587;
    p.smtp_ssl = true;
    p.smtp_authentication = true;
    p.smtp_username = "u";
    p.smtp_password = "p";
    p.pop_before_smtp = true;
    p.pop3_server = "pop.example.test";
    p.pop3_port = 995;
    p.pop3_ssl = true;
    p.smtp_max_session_time = 300;
    p.max_emails_before_logging_off = 7;
    p.smtp_reconnect_delay = 9;
    p.ca_file = "/etc/harrowick-test-ca.pem";
    MailerSettings s = mailerSettingsFrom(p);
    EXPECT_EQ(s.smtp_server, "mail.example.test");
    EXPECT_EQ(s.smtp_port, 587);
    EXPECT_TRUE(s.smtp_ssl && s.smtp_authentication && s.pop_before_smtp && s.pop3_ssl);
    // Joining the two also checks that they are not swapped, which would give "pu".
    EXPECT_EQ(s.smtp_username + s.smtp_password, "up");
    EXPECT_EQ(s.pop3_server, "pop.example.test");
    EXPECT_EQ(s.pop3_port, 995);
    EXPECT_EQ(s.smtp_max_session_time, 300);
    EXPECT_EQ(s.max_emails_before_logging_off, 7);
    EXPECT_EQ(s.smtp_reconnect_delay, 9);
    EXPECT_EQ(s.ca_file, "/etc/harrowick-test-ca.pem");
}
