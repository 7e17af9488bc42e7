// The built program, started as a process of its own (offscreen, temporary HOME and TMPDIR).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QVariant>

#include "GuiTestApp.h"
#include "app/control/ShutdownJoin.h"
#include "common/ChildProcess.h"
#include "common/ScopedEnv.h"
#include "common/TestEnv.h"

namespace {

using namespace std::chrono_literals;

const std::string PROGRAM = std::string(HW_BINARY_DIR) + "/source/app/harrowick";

// How long a test waits for the program to end after it was asked to: a hang guard only, well
// beyond the program's own limit for an end that nobody watches, since a loaded machine (the
// other suites of ctest -j) can take seconds for an orderly end.
constexpr std::chrono::milliseconds END_WAIT = std::chrono::minutes(2);

class ProgramProcessTest : public ::testing::Test {
protected:
    void SetUp() override { guiTestApp(); }
    void TearDown() override
    {
        for (pid_t pid : m_started) {
            // Most were waited for by the test: their numbers may be other processes' by now.
            if (!hwtest::childRunning(pid))
                continue;
            kill(pid, SIGCONT); // a test that stopped it may have failed before resuming it
            hwtest::stopProcess(pid, 5000ms);
        }
    }

    // `ignoredSignals` are ignored from the program's start, as nohup (SIGHUP) or a shell's
    // background job (SIGINT) start it.
    pid_t startProgram(const std::vector<std::string>& arguments = {}, const std::string& program = PROGRAM,
                       const std::vector<int>& ignoredSignals = {})
    {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        pid_t pid = hwtest::spawnProcess(argv, ignoredSignals);
        if (pid > 0)
            m_started.push_back(pid);
        return pid;
    }
    std::string socketPath() const { return m_home.path() + "/lintwell-" + std::to_string(getuid()); }
    std::string dataFile() const { return m_home.path() + "/.local/share/Harrowick/hrwick.dat"; }

    // Waits until the program listens, then asks it to come forward: its answer says that the
    // start-up is over and the event loop runs. Readiness only; the limit is generous. With
    // `pid`, false as soon as that process has ended (its wait status in *ended); `path`: the
    // socket of a program that runs as another user.
    bool waitUntilRunning(pid_t pid = -1, int* ended = nullptr, std::string path = {})
    {
        if (path.empty())
            path = socketPath();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (std::chrono::steady_clock::now() < deadline) {
            if (pid > 0 && hwtest::waitForExit(pid, 0ms, ended))
                return false;
            struct stat st;
            if (stat(path.c_str(), &st) == 0) {
                QLocalSocket socket;
                socket.connectToServer(QString::fromStdString(path));
                if (socket.waitForConnected(1000)) {
                    socket.write("activate\n");
                    socket.waitForBytesWritten(1000);
                    if (socket.waitForReadyRead(EVENT_WAIT_MS))
                        return socket.readAll().startsWith("ok");
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Waits until the socket file exists: the program has begun to listen, its start under way.
    bool waitUntilListening()
    {
        for (int i = 0; i < 60000; ++i) {
            struct stat st;
            if (stat(socketPath().c_str(), &st) == 0)
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // Whether `signalNumber` is in the mask `field` ("SigCgt:", caught; "SigIgn:", ignored) of
    // the process `pid`.
    static bool inSignalMask(pid_t pid, const std::string& field, int signalNumber)
    {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind(field, 0) == 0)
                return (std::stoull(line.substr(field.size()), nullptr, 16) & (1ULL << (signalNumber - 1))) != 0;
        }
        return false;
    }

    // Waits until the process `pid` has the file `path` open.
    static bool waitUntilOpened(pid_t pid, const std::string& path)
    {
        const QString wanted = QFileInfo(QString::fromStdString(path)).canonicalFilePath();
        const QString fds = QString("/proc/%1/fd").arg(pid);
        for (int i = 0; i < 60000; ++i) {
            for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
                if (!wanted.isEmpty() && fd.symLinkTarget() == wanted)
                    return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // Waits until the process `pid` has a socket open.
    static bool waitUntilHoldingASocket(pid_t pid)
    {
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
        for (int i = 0; i < 60000; ++i) {
            const QStringList entries =
                QDir(QString::fromStdString(fds)).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
            for (const QString& fd : entries) {
                char target[64] = {};
                const ssize_t length = readlink((fds + fd.toStdString()).c_str(), target, sizeof target - 1);
                if (length > 0 && std::string(target, static_cast<size_t>(length)).rfind("socket:", 0) == 0)
                    return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // Waits until the process `pid` has its own handler for `signalNumber` (its SigCgt mask).
    static bool waitUntilCatching(pid_t pid, int signalNumber)
    {
        for (int i = 0; i < 60000; ++i) {
            if (inSignalMask(pid, "SigCgt:", signalNumber))
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // Waits until the child `pid` has stopped itself (SIGSTOP); false when it ended instead, or
    // did not stop within the guard.
    static bool waitUntilStopped(pid_t pid)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            const pid_t seen = waitpid(pid, &status, WNOHANG | WUNTRACED);
            if (seen == pid)
                return WIFSTOPPED(status);
            if (seen < 0)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // The program, started with `ignoredSignals`, has its signal handling in place: SIGTERM is
    // caught whatever it was at the start, and the others started ignored are still ignored.
    // Each of these is then sent, as a closing terminal or Ctrl+C sends it; the kernel drops an
    // ignored signal when it is sent, and the program goes on.
    static void sendTheIgnored(pid_t pid, const std::vector<int>& ignoredSignals)
    {
        ASSERT_TRUE(waitUntilCatching(pid, SIGTERM));
        for (int signalNumber : ignoredSignals) {
            if (signalNumber == SIGTERM)
                continue;
            SCOPED_TRACE(signalNumber);
            EXPECT_TRUE(inSignalMask(pid, "SigIgn:", signalNumber)) << "no longer ignored";
            EXPECT_FALSE(inSignalMask(pid, "SigCgt:", signalNumber)) << "caught";
            ASSERT_EQ(kill(pid, signalNumber), 0);
        }
        int status = -1;
        EXPECT_FALSE(hwtest::waitForExit(pid, 0ms, &status)) << "ended with " << status;
    }

    // Whether `signalNumber` still waits to be delivered to the process `pid` (to the process as a
    // whole or to one of its threads).
    static bool signalPending(pid_t pid, int signalNumber)
    {
        const std::string proc = "/proc/" + std::to_string(pid);
        if (inSignalMask(pid, "ShdPnd:", signalNumber))
            return true;
        QDir tasks(QString::fromStdString(proc + "/task"));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            std::ifstream status(proc + "/task/" + task.toStdString() + "/status");
            std::string line;
            while (std::getline(status, line)) {
                if (line.rfind("SigPnd:", 0) == 0 &&
                    (std::stoull(line.substr(7), nullptr, 16) & (1ULL << (signalNumber - 1))) != 0)
                    return true;
            }
        }
        return false;
    }

    // The command lines of the page view engine's zygote processes, children of the program
    // `pid`, once they are there (readiness only); empty when none came. Their "--no-sandbox"
    // says that the engine runs without its sandbox.
    static std::vector<std::string> engineZygotes(pid_t pid)
    {
        std::vector<std::string> found;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (found.empty() && std::chrono::steady_clock::now() < deadline) {
            const QStringList processes = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QString& process : processes) {
                const std::string stat = hwtest::readFile("/proc/" + process.toStdString() + "/stat");
                // pid (name) state ppid ...: the name may hold spaces, so read after its ')'.
                const size_t close = stat.rfind(')');
                if (close == std::string::npos)
                    continue;
                int parent = 0;
                char state = 0;
                if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent != pid)
                    continue;
                std::string line = hwtest::readFile("/proc/" + process.toStdString() + "/cmdline");
                std::replace(line.begin(), line.end(), '\0', ' ');
                if (line.find("--type=zygote") != std::string::npos)
                    found.push_back(line);
            }
            if (found.empty())
                std::this_thread::sleep_for(20ms);
        }
        return found;
    }
    static bool anyWithoutSandbox(const std::vector<std::string>& lines)
    {
        return std::any_of(lines.begin(), lines.end(),
                           [](const std::string& line) { return line.find("--no-sandbox") != std::string::npos; });
    }

    // Makes the data file of an older version: the template without its e-mail queue table, which
    // the start's schema check adds under the "Upgrading database" notice.
    bool makeOlderDataFile()
    {
        QDir().mkpath(QString::fromStdString(m_home.path() + "/.local/share/Harrowick"));
        const std::string data = hwtest::readFile(std::string(HW_BINARY_DIR) + "/source/app/hrwick.def");
        if (data.empty() || !hwtest::writeFile(dataFile(), data))
            return false;
        sqlite3* db = nullptr;
        bool dropped = sqlite3_open_v2(dataFile().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                       sqlite3_exec(db, "DROP TABLE email_queue;", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return dropped;
    }

    hwtest::TempHome m_home;
    hwtest::ScopedEnv m_tmp{"TMPDIR", m_home.path().c_str()};
    hwtest::ScopedEnv m_platform{"QT_QPA_PLATFORM", "offscreen"};
    std::vector<pid_t> m_started;
};

std::string queryText(const std::string& file, const char* sql)
{
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            result = text ? reinterpret_cast<const char*>(text) : "";
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return result;
}

// A free TCP port on 127.0.0.1 at the moment of the call; 0 when none could be had.
quint16 freeLocalPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// The page view of a program started with QTWEBENGINE_REMOTE_DEBUGGING, through the web engine's
// own debugging protocol on 127.0.0.1: the list of its pages over HTTP, and a script run in a
// page over that page's WebSocket. Blocking calls, no event loop; each gives up after `limit`.
class DevToolsClient {
public:
    explicit DevToolsClient(quint16 port) : m_port(port) {}

    // The pages the engine shows ("url", "title", "webSocketDebuggerUrl"); empty when it does not
    // answer (yet).
    QJsonArray pages()
    {
        QTcpSocket http;
        http.connectToHost(QHostAddress::LocalHost, m_port);
        if (!http.waitForConnected(EVENT_WAIT_MS))
            return {};
        http.write("GET /json/list HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        // The server keeps the connection open: the body ends after its Content-Length.
        QByteArray response;
        qsizetype body = -1;
        qsizetype length = -1;
        while (length < 0 || response.size() < body + length) {
            if (!http.waitForReadyRead(EVENT_WAIT_MS))
                return {};
            response += http.readAll();
            body = response.indexOf("\r\n\r\n");
            if (body < 0)
                continue;
            body += 4;
            const QRegularExpressionMatch field =
                QRegularExpression("\r\nContent-Length: *(\\d+)", QRegularExpression::CaseInsensitiveOption)
                    .match(response.left(body));
            if (!field.hasMatch())
                return {};
            length = field.captured(1).toLongLong();
        }
        return QJsonDocument::fromJson(response.mid(body, length)).array();
    }

    // Opens the WebSocket of the page at `webSocketUrl` ("ws://127.0.0.1:port/devtools/page/ID").
    bool attach(const QString& webSocketUrl)
    {
        const QUrl url(webSocketUrl);
        m_socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (!m_socket.waitForConnected(EVENT_WAIT_MS))
            return false;
        m_socket.write("GET " + url.path().toUtf8() +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        while (!m_buffer.contains("\r\n\r\n")) {
            if (!m_socket.waitForReadyRead(EVENT_WAIT_MS))
                return false;
            m_buffer += m_socket.readAll();
        }
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        const bool upgraded = m_buffer.startsWith("HTTP/1.1 101");
        m_buffer.remove(0, end + 4);
        return upgraded;
    }

    // Runs `expression` in the page and gives its value as text; empty when no answer came.
    QString evaluate(const QString& expression)
    {
        const int id = ++m_lastId;
        QJsonObject params{{"expression", expression}, {"returnByValue", true}};
        sendText(QJsonDocument(QJsonObject{{"id", id}, {"method", "Runtime.evaluate"}, {"params", params}})
                     .toJson(QJsonDocument::Compact));
        for (;;) {
            const std::optional<QByteArray> message = receiveText();
            if (!message)
                return {};
            const QJsonObject answer = QJsonDocument::fromJson(*message).object();
            if (answer.value("id").toInt() == id)
                return answer.value("result").toObject().value("result").toObject().value("value").toVariant().toString();
        }
    }

private:
    // One masked text frame, as a client sends it (RFC 6455 section 5.2).
    void sendText(const QByteArray& payload)
    {
        QByteArray frame;
        frame.append(char(0x81));
        if (payload.size() < 126) {
            frame.append(char(0x80 | payload.size()));
        } else {
            frame.append(char(0x80 | 126));
            frame.append(char((payload.size() >> 8) & 0xff));
            frame.append(char(payload.size() & 0xff));
        }
        const char mask[4] = {0x12, 0x34, 0x56, 0x78};
        frame.append(mask, 4);
        for (qsizetype i = 0; i < payload.size(); ++i)
            frame.append(char(payload[i] ^ mask[i % 4]));
        m_socket.write(frame);
        m_socket.waitForBytesWritten(EVENT_WAIT_MS);
    }

    bool fill(qsizetype bytes)
    {
        while (m_buffer.size() < bytes) {
            if (!m_socket.waitForReadyRead(EVENT_WAIT_MS))
                return false;
            m_buffer += m_socket.readAll();
        }
        return true;
    }

    // The next whole message of the server (unmasked frames, continuations joined).
    std::optional<QByteArray> receiveText()
    {
        QByteArray message;
        for (;;) {
            if (!fill(2))
                return std::nullopt;
            const auto first = static_cast<unsigned char>(m_buffer[0]);
            quint64 length = static_cast<unsigned char>(m_buffer[1]) & 0x7f;
            qsizetype header = 2;
            if (length >= 126) {
                const int extra = length == 126 ? 2 : 8;
                if (!fill(2 + extra))
                    return std::nullopt;
                length = 0;
                for (int i = 0; i < extra; ++i)
                    length = (length << 8) | static_cast<unsigned char>(m_buffer[2 + i]);
                header += extra;
            }
            if (!fill(header + static_cast<qsizetype>(length)))
                return std::nullopt;
            message += m_buffer.mid(header, static_cast<qsizetype>(length));
            m_buffer.remove(0, header + static_cast<qsizetype>(length));
            if (first & 0x80)
                return message;
        }
    }

    quint16 m_port;
    QTcpSocket m_socket;
    QByteArray m_buffer;
    int m_lastId = 0;
};

} // namespace

TEST_F(ProgramProcessTest, SecondStartHandsOverAndEndsWithZero)
{
    pid_t first = startProgram();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(waitUntilRunning());
    pid_t second = startProgram({"minimized"});
    ASSERT_GT(second, 0);
    int status = -1;
    // Readiness only: a start under load (ctest -j with the other suites) takes seconds.
    ASSERT_TRUE(hwtest::waitForExit(second, 60000ms, &status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The first is still there.
    EXPECT_EQ(kill(first, 0), 0);
}

// The first instance cannot answer for a while (held with SIGSTOP, as a loaded machine or a long
// schema upgrade would hold it): the second start waits for it instead of warning, and hands over
// once it answers. Held once its start is over, and once right after it began to listen.
TEST_F(ProgramProcessTest, SecondStartWaitsForABusyFirstAndHandsOver)
{
    for (bool started : {true, false}) {
        SCOPED_TRACE(started ? "held once running" : "held while starting");
        pid_t first = startProgram();
        ASSERT_GT(first, 0);
        ASSERT_TRUE(started ? waitUntilRunning() : waitUntilListening());
        ASSERT_EQ(kill(first, SIGSTOP), 0);
        pid_t second = startProgram({"minimized"});
        ASSERT_GT(second, 0);
        // Longer than a second start used to wait for the answer.
        std::this_thread::sleep_for(4s);
        int status = -1;
        EXPECT_FALSE(hwtest::waitForExit(second, 0ms, &status)) << "ended with " << status << " while the first was held";
        ASSERT_EQ(kill(first, SIGCONT), 0);
        ASSERT_TRUE(hwtest::waitForExit(second, 60000ms, &status));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(kill(first, 0), 0);
        ASSERT_TRUE(waitUntilRunning());
        ASSERT_EQ(kill(first, SIGTERM), 0);
        ASSERT_TRUE(hwtest::waitForExit(first, END_WAIT, &status));
        std::remove(socketPath().c_str());
    }
}

// The first instance dies while a second start waits for its answer: the second becomes the
// instance and answers the next start.
TEST_F(ProgramProcessTest, SecondStartTakesOverWhenTheFirstDiesWhileItWaits)
{
    pid_t first = startProgram();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(waitUntilRunning());
    ASSERT_EQ(kill(first, SIGSTOP), 0);
    pid_t second = startProgram();
    ASSERT_GT(second, 0);
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(kill(first, SIGKILL), 0);
    int status = -1;
    ASSERT_TRUE(hwtest::waitForExit(first, 30000ms, &status));
    EXPECT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(waitUntilRunning());
    EXPECT_FALSE(hwtest::waitForExit(second, 0ms, &status)) << "ended with " << status;
}

// A second start that waits for the answer of an instance that cannot give it (held with
// SIGSTOP) ends on SIGTERM, or SIGHUP (its terminal closed), as the program does, instead of
// waiting on and then showing a box. Started under nohup, or as a background job, the signals it
// was started with ignored do not end its wait; SIGTERM still does.
TEST_F(ProgramProcessTest, SecondStartsWaitEndsOnATerminationSignal)
{
    const struct {
        int signalNumber;
        std::vector<int> ignoredAtStart;
    } table[] = {
        {SIGTERM, {}},
        {SIGHUP, {}},
        {SIGTERM, {SIGHUP, SIGINT}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(testing::Message() << "signal " << row.signalNumber << ", ignored at the start "
                                        << testing::PrintToString(row.ignoredAtStart));
        pid_t first = startProgram();
        ASSERT_GT(first, 0);
        ASSERT_TRUE(waitUntilRunning());
        ASSERT_EQ(kill(first, SIGSTOP), 0);
        pid_t second = startProgram({}, PROGRAM, row.ignoredAtStart);
        ASSERT_GT(second, 0);
        // It takes SIGTERM from the first step of its start on; once it holds a socket (its
        // connection to the held instance), it has begun to wait for the answer (or is about to).
        ASSERT_TRUE(waitUntilHoldingASocket(second));
        ASSERT_NO_FATAL_FAILURE(sendTheIgnored(second, row.ignoredAtStart));
        ASSERT_EQ(kill(second, row.signalNumber), 0);
        int status = -1;
        ASSERT_TRUE(hwtest::waitForExit(second, END_WAIT, &status)) << "still waiting after the signal";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        ASSERT_EQ(kill(first, SIGCONT), 0);
        EXPECT_EQ(kill(first, 0), 0);
        // The first ends for the next row; its socket goes with it.
        ASSERT_EQ(kill(first, SIGTERM), 0);
        ASSERT_TRUE(hwtest::waitForExit(first, END_WAIT, &status));
        std::remove(socketPath().c_str());
    }
}

// SIGTERM, SIGINT and SIGHUP (the terminal that started the program closed) take the orderly end.
// A signal that the program was started with ignored stays ignored: under nohup (SIGHUP) it
// outlives its terminal, as a background job (SIGINT) it outlives Ctrl+C; the program still
// answers a later start after it. SIGTERM ends the program in order even when started ignored.
TEST_F(ProgramProcessTest, TerminationSignalsEndInOrderAndSave)
{
    const struct {
        int signalNumber;
        std::vector<int> ignoredAtStart;
    } table[] = {
        {SIGTERM, {}},
        {SIGINT, {}},
        {SIGHUP, {}},
        {SIGTERM, {SIGHUP}},
        {SIGHUP, {SIGINT}},
        {SIGTERM, {SIGTERM, SIGINT, SIGHUP}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(testing::Message() << "signal " << row.signalNumber << ", ignored at the start "
                                        << testing::PrintToString(row.ignoredAtStart));
        pid_t pid = startProgram({}, PROGRAM, row.ignoredAtStart);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(waitUntilRunning());
        ASSERT_NO_FATAL_FAILURE(sendTheIgnored(pid, row.ignoredAtStart));
        if (!row.ignoredAtStart.empty()) {
            // The program answers after those signals came, and is still there.
            ASSERT_TRUE(waitUntilRunning());
            int status = -1;
            ASSERT_FALSE(hwtest::waitForExit(pid, 0ms, &status)) << "ended with " << status;
        }
        ASSERT_EQ(kill(pid, row.signalNumber), 0);
        int status = -1;
        // Readiness only: an end that ran out of its own limit would end with status 1 (see the
        // test below), so the status 0 says that the orderly end finished in time.
        ASSERT_TRUE(hwtest::waitForExit(pid, END_WAIT, &status));
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(queryText(dataFile(), "PRAGMA integrity_check;"), "ok");
        // The window was shown: the saved place is no longer the never-saved -1.
        std::string place = queryText(dataFile(), "SELECT pos_main_form FROM preferences;");
        EXPECT_FALSE(place.empty());
        EXPECT_NE(place.rfind("-1,", 0), 0u) << place;
        // The socket went with the program; the next start claims it anew.
        std::remove(socketPath().c_str());
    }
}

// A termination signal that comes while the start is held up (another process keeps the older data
// file locked) is not lost when the "Upgrading database" notice, shown once the lock is gone, runs
// the event loop: the program ends in order at once, the upgrade done, with status 0. A signal the
// program was started with ignored stays ignored: that start goes on, and SIGTERM ends it later.
TEST_F(ProgramProcessTest, ATerminationSignalDuringTheStartEndsTheProgram)
{
    const struct {
        int signalNumber;
        std::vector<int> ignoredAtStart;
    } table[] = {
        {SIGTERM, {}},
        {SIGINT, {}},
        {SIGHUP, {}},
        {SIGHUP, {SIGHUP}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(testing::Message() << "signal " << row.signalNumber << ", ignored at the start "
                                        << testing::PrintToString(row.ignoredAtStart));
        ASSERT_TRUE(makeOlderDataFile());
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open_v2(dataFile().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(other);
        pid_t pid = startProgram({}, PROGRAM, row.ignoredAtStart);
        ASSERT_GT(pid, 0);
        // The program takes the end signals from the first step of its start on; once it has
        // opened the data file it cannot pass the schema check while the lock is held.
        const bool catching = waitUntilCatching(pid, SIGTERM) && waitUntilOpened(pid, dataFile());
        const bool sent = catching && kill(pid, row.signalNumber) == 0;
        // Delivered (the handler has run) before the start can go on.
        for (int i = 0; sent && i < 60000 && signalPending(pid, row.signalNumber); ++i)
            std::this_thread::sleep_for(1ms);
        sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        ASSERT_TRUE(catching);
        ASSERT_TRUE(sent);
        const bool ignored = std::find(row.ignoredAtStart.begin(), row.ignoredAtStart.end(), row.signalNumber) !=
                             row.ignoredAtStart.end();
        int status = -1;
        if (ignored) {
            // The start goes on to the running window; then SIGTERM ends it.
            ASSERT_TRUE(waitUntilRunning());
            ASSERT_FALSE(hwtest::waitForExit(pid, 0ms, &status)) << "ended with " << status;
            ASSERT_EQ(kill(pid, SIGTERM), 0);
        }
        const bool ended = hwtest::waitForExit(pid, END_WAIT, &status);
        ASSERT_TRUE(ended) << "still running after the signal"
                           << (waitUntilRunning() ? ", its window up: the signal was lost" : "");
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(queryText(dataFile(), "PRAGMA integrity_check;"), "ok");
        EXPECT_EQ(queryText(dataFile(), "SELECT count(*) FROM sqlite_master WHERE name='email_queue';"), "1");
        std::remove(socketPath().c_str());
    }
}

// A termination signal that comes in the first moment of the start, before the application object
// exists (the program stops itself at that point when HARROWICK_STOP_BEFORE_APPLICATION asks it
// to, and the signal comes while it is stopped, as it would come on a loaded machine): the start
// ends at once with status 0, before it has opened anything, instead of the process ending by the
// signal. A signal the program was started with ignored stays ignored: that start goes on to its
// window, and SIGTERM ends it later.
TEST_F(ProgramProcessTest, ATerminationSignalBeforeTheApplicationExistsEndsTheStartWithZero)
{
    const struct {
        int signalNumber;
        std::vector<int> ignoredAtStart;
        bool goesOn; // the signal stays ignored
    } table[] = {
        {SIGTERM, {}, false},
        {SIGINT, {}, false},
        {SIGHUP, {}, false},
        {SIGTERM, {SIGTERM, SIGHUP}, false},
        {SIGHUP, {SIGHUP}, true}, // last: it leaves a data file
    };
    hwtest::ScopedEnv stopAtStart("HARROWICK_STOP_BEFORE_APPLICATION", "1");
    for (const auto& row : table) {
        SCOPED_TRACE(testing::Message() << "signal " << row.signalNumber << ", ignored at the start "
                                        << testing::PrintToString(row.ignoredAtStart));
        pid_t pid = startProgram({}, PROGRAM, row.ignoredAtStart);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(waitUntilStopped(pid));
        ASSERT_EQ(kill(pid, row.signalNumber), 0);
        ASSERT_EQ(kill(pid, SIGCONT), 0);
        int status = -1;
        if (row.goesOn) {
            ASSERT_TRUE(waitUntilRunning(pid, &status)) << "ended with " << status;
            ASSERT_EQ(kill(pid, SIGTERM), 0);
        }
        ASSERT_TRUE(hwtest::waitForExit(pid, END_WAIT, &status)) << "still running after the signal";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        struct stat st;
        if (row.goesOn)
            EXPECT_EQ(queryText(dataFile(), "PRAGMA integrity_check;"), "ok");
        else
            EXPECT_NE(stat(dataFile().c_str(), &st), 0) << "the start went on after the signal";
        std::remove(socketPath().c_str());
    }
}

// An end by SIGTERM whose save cannot finish (another process keeps the data file locked, and
// the store would wait a minute for it) is cut short: the program is gone within the half
// minute that a session or service manager gives it, with a non-zero status.
TEST_F(ProgramProcessTest, AnEndBySignalThatCannotFinishEndsWithinHalfAMinute)
{
    pid_t pid = startProgram();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntilRunning());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(dataFile().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(other, 30000);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(other);

    // The program's own limit keeps well inside the half minute; the test gives the machine room
    // beyond it, but less than the minute the store would wait for the lock, so that only that
    // limit can have ended the program.
    EXPECT_LE(UNATTENDED_END_LIMIT, 25s);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = -1;
    const bool ended = hwtest::waitForExit(pid, 50s, &status);
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_TRUE(ended) << "still running 50 s after SIGTERM";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_EQ(queryText(dataFile(), "PRAGMA integrity_check;"), "ok");
}

// The program started the way `bash scripts/run.sh` starts it, with the variable that turns off the
// page view's sandbox unset: the script itself runs, its install and build steps stand-ins that
// do nothing, and then starts the built program. As root the script turns the sandbox off, says
// so in one line, and the window comes up; as a normal user it leaves the sandbox alone and says
// nothing of it.
TEST_F(ProgramProcessTest, RunScriptStartsTheProgramAlsoAsRoot)
{
    const std::string tree = m_home.path() + "/tree";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(tree + "/scripts")));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(tree + "/build/source/app")));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(tree + "/bin")));
    const std::string script = hwtest::readFile(std::string(HW_SOURCE_DIR) + "/scripts/run.sh");
    ASSERT_FALSE(script.empty());
    ASSERT_TRUE(hwtest::writeFile(tree + "/scripts/run.sh", script));
    const std::string doNothing = "#!/bin/sh\nexit 0\n";
    ASSERT_TRUE(hwtest::writeFile(tree + "/scripts/install-deps.sh", doNothing));
    ASSERT_TRUE(hwtest::writeFile(tree + "/bin/cmake", doNothing));
    ASSERT_EQ(chmod((tree + "/scripts/install-deps.sh").c_str(), 0700), 0);
    ASSERT_EQ(chmod((tree + "/bin/cmake").c_str(), 0700), 0);
    ASSERT_EQ(symlink(PROGRAM.c_str(), (tree + "/build/source/app/harrowick").c_str()), 0);

    const std::string path = tree + "/bin:" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    hwtest::ScopedEnv searchPath("PATH", path.c_str());
    hwtest::ScopedEnv sandbox("QTWEBENGINE_DISABLE_SANDBOX", nullptr);
    const std::string output = m_home.path() + "/run-output.txt";
    pid_t pid = hwtest::spawnProcess({"/bin/bash", tree + "/scripts/run.sh"}, {}, output);
    ASSERT_GT(pid, 0);
    m_started.push_back(pid);
    int ended = -1;
    ASSERT_TRUE(waitUntilRunning(pid, &ended)) << "ended with " << ended << ":\n" << hwtest::readFile(output);
    // The script handed its process over to the program.
    const std::string environment = hwtest::readFile("/proc/" + std::to_string(pid) + "/environ");
    const bool sandboxOff = environment.find(std::string("QTWEBENGINE_DISABLE_SANDBOX=1") + '\0') != std::string::npos;
    const std::string said = hwtest::readFile(output);
    const std::string line = "runs as root";
    const std::vector<std::string> zygotes = engineZygotes(pid);
    EXPECT_FALSE(zygotes.empty()) << "the page view's engine did not start";
    if (getuid() == 0) {
        EXPECT_TRUE(sandboxOff);
        EXPECT_TRUE(anyWithoutSandbox(zygotes)) << testing::PrintToString(zygotes);
        EXPECT_NE(said.find(line), std::string::npos) << said;
        EXPECT_NE(said.find("without its sandbox"), std::string::npos) << said;
    } else {
        EXPECT_FALSE(sandboxOff);
        EXPECT_FALSE(anyWithoutSandbox(zygotes)) << testing::PrintToString(zygotes);
        EXPECT_EQ(said.find(line), std::string::npos) << said;
    }
    EXPECT_EQ(said.find("Running as root without"), std::string::npos) << said;
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = -1;
    ASSERT_TRUE(hwtest::waitForExit(pid, END_WAIT, &status));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The other side of the refusal as root: a normal user's start, with the variable unset, is not
// refused and its page view keeps the engine's sandbox. Run as root, the test starts the program
// as the user "nobody" in a folder of that user's own.
TEST_F(ProgramProcessTest, ANormalUsersStartKeepsTheSandbox)
{
    const bool asRoot = getuid() == 0;
    const uid_t user = asRoot ? 65534 : getuid();
    std::string folder = m_home.path();
    std::string ownFolder;
    if (asRoot) {
        ASSERT_EQ(access("/usr/bin/setpriv", X_OK), 0) << "setpriv is needed to start the program as another user";
        char name[] = "/tmp/hwtest-user-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        ownFolder = folder = name;
        ASSERT_EQ(chown(folder.c_str(), user, user), 0);
    }
    struct RemoveFolder {
        std::string path;
        ~RemoveFolder()
        {
            if (!path.empty())
                QDir(QString::fromStdString(path)).removeRecursively();
        }
    } removeFolder{ownFolder};
    hwtest::ScopedEnv home("HOME", folder.c_str());
    hwtest::ScopedEnv data("XDG_DATA_HOME", (folder + "/.local/share").c_str());
    hwtest::ScopedEnv config("XDG_CONFIG_HOME", (folder + "/.config").c_str());
    hwtest::ScopedEnv cache("XDG_CACHE_HOME", (folder + "/.cache").c_str());
    hwtest::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.c_str());
    hwtest::ScopedEnv tmp("TMPDIR", folder.c_str());
    hwtest::ScopedEnv sandbox("QTWEBENGINE_DISABLE_SANDBOX", nullptr);
    hwtest::ScopedEnv flags("QTWEBENGINE_CHROMIUM_FLAGS", nullptr);

    std::vector<std::string> argv{PROGRAM};
    if (asRoot) {
        argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(user), "--regid=" + std::to_string(user),
                "--clear-groups", "--", PROGRAM};
    }
    const std::string output = m_home.path() + "/user-output.txt";
    pid_t pid = hwtest::spawnProcess(argv, {}, output);
    ASSERT_GT(pid, 0);
    m_started.push_back(pid);
    int ended = -1;
    ASSERT_TRUE(waitUntilRunning(pid, &ended, folder + "/lintwell-" + std::to_string(user)))
        << "ended with " << ended << ":\n" << hwtest::readFile(output);
    const std::vector<std::string> zygotes = engineZygotes(pid);
    EXPECT_FALSE(zygotes.empty()) << "the page view's engine did not start";
    EXPECT_FALSE(anyWithoutSandbox(zygotes)) << testing::PrintToString(zygotes);
    const std::string said = hwtest::readFile(output);
    EXPECT_EQ(said.find("cannot start as root"), std::string::npos) << said;
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = -1;
    ASSERT_TRUE(hwtest::waitForExit(pid, END_WAIT, &status));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The sandbox turned off the ways the page view's engine itself reads them, with the sandbox
// variable unset: "--no-sandbox" in the engine's flags variable, or among the program's arguments
// after "--webEngineArgs". The program starts, as root too, and its engine runs without the
// sandbox. (A bare "--no-sandbox" does not reach the engine: as root that start is refused, see
// RootStart.)
TEST_F(ProgramProcessTest, TheEnginesOwnSwitchStartsTheProgramWithoutTheSandbox)
{
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const char* engineFlags;
    } table[] = {
        {"the engine's arguments", {"--webEngineArgs", "--no-sandbox"}, nullptr},
        {"the engine's flags variable", {}, "--no-sandbox"},
        // Split as the engine splits it: the quotes hold one word with its spaces.
        {"the engine's flags variable after a quoted value", {}, "--user-agent=\"a -- b\" --no-sandbox"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        hwtest::ScopedEnv sandbox("QTWEBENGINE_DISABLE_SANDBOX", nullptr);
        hwtest::ScopedEnv flags("QTWEBENGINE_CHROMIUM_FLAGS", row.engineFlags);
        std::vector<std::string> argv{PROGRAM};
        argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
        const std::string output = m_home.path() + "/switch-output.txt";
        pid_t pid = hwtest::spawnProcess(argv, {}, output);
        ASSERT_GT(pid, 0);
        m_started.push_back(pid);
        int ended = -1;
        ASSERT_TRUE(waitUntilRunning(pid, &ended)) << "ended with " << ended << ":\n" << hwtest::readFile(output);
        const std::vector<std::string> zygotes = engineZygotes(pid);
        EXPECT_FALSE(zygotes.empty()) << "the page view's engine did not start";
        EXPECT_TRUE(anyWithoutSandbox(zygotes)) << testing::PrintToString(zygotes);
        const std::string said = hwtest::readFile(output);
        EXPECT_EQ(said.find("cannot start as root"), std::string::npos) << said;
        EXPECT_EQ(said.find("Running as root without"), std::string::npos) << said;
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        int status = -1;
        ASSERT_TRUE(hwtest::waitForExit(pid, END_WAIT, &status));
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        std::remove(socketPath().c_str());
    }
}

// The program's own help pages in its page view: on a fresh start the welcome page's link,
// followed there, shows the bundled quick-start guide under the program's help address, with its
// title and its style sheet. The page view is reached through the web engine's debugging
// protocol (QTWEBENGINE_REMOTE_DEBUGGING on 127.0.0.1), as a developer's tools reach it.
TEST_F(ProgramProcessTest, TheWelcomePagesLinkShowsTheBundledGuide)
{
    const quint16 port = freeLocalPort();
    ASSERT_NE(port, 0);
    const std::string address = "127.0.0.1:" + std::to_string(port);
    hwtest::ScopedEnv debugging("QTWEBENGINE_REMOTE_DEBUGGING", address.c_str());
    const std::string output = m_home.path() + "/help-output.txt";
    pid_t pid = hwtest::spawnProcess({PROGRAM}, {}, output);
    ASSERT_GT(pid, 0);
    m_started.push_back(pid);
    int ended = -1;
    ASSERT_TRUE(waitUntilRunning(pid, &ended)) << "ended with " << ended << ":\n" << hwtest::readFile(output);

    // Readiness only: the page view is made once the window is on screen, then shows the welcome
    // page.
    DevToolsClient devTools(port);
    QString pageSocket;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (pageSocket.isEmpty() && std::chrono::steady_clock::now() < deadline) {
        for (const QJsonValue& page : devTools.pages()) {
            const QJsonObject target = page.toObject();
            if (target.value("type").toString() == "page" && target.value("url").toString().startsWith("file:"))
                pageSocket = target.value("webSocketDebuggerUrl").toString();
        }
        if (pageSocket.isEmpty())
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(pageSocket.isEmpty()) << "no welcome page in the page view:\n" << hwtest::readFile(output);
    ASSERT_TRUE(devTools.attach(pageSocket));
    // The link is clicked once the welcome page has loaded (readiness only).
    QString followed;
    while (followed.isEmpty() && std::chrono::steady_clock::now() < deadline) {
        followed = devTools.evaluate("(() => { const link = document.readyState === 'complete' &&"
                                     " document.querySelector('a[href^=\"hrwick:\"]');"
                                     " if (!link) return ''; link.click(); return link.href; })()");
        if (followed.isEmpty())
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(followed.toStdString(), "hrwick://help/quick-start.html");

    // Readiness only: the guide has loaded once the page says so.
    const QString loaded = "hrwick://help/quick-start.html complete|";
    QString seen;
    const auto loadDeadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!seen.startsWith(loaded) && std::chrono::steady_clock::now() < loadDeadline) {
        seen = devTools.evaluate("location.href + ' ' + document.readyState + '|' + document.title + '|' +"
                                 " (document.querySelector('h1') ?"
                                 "  getComputedStyle(document.querySelector('h1')).color : 'no heading')");
        if (!seen.startsWith(loaded))
            std::this_thread::sleep_for(50ms);
    }
    // The heading's colour comes from the guide's style sheet, served beside it.
    EXPECT_EQ(seen.toStdString(), loaded.toStdString() + "Harrowick Quick Start Guide|rgb(85, 107, 47)")
        << hwtest::readFile(output);

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = -1;
    ASSERT_TRUE(hwtest::waitForExit(pid, END_WAIT, &status));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ProgramProcessTest, InstalledProgramFindsItsFilesAndLauncher)
{
    const std::string prefix = m_home.path() + "/prefix";
    pid_t install = hwtest::spawnProcess({HW_CMAKE_COMMAND, "--install", HW_BINARY_DIR, "--prefix", prefix});
    ASSERT_GT(install, 0);
    int status = -1;
    ASSERT_TRUE(hwtest::waitForExit(install, 120000ms, &status));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const char* file : {"/bin/harrowick", "/share/harrowick/hrwick.def", "/share/harrowick/help/index.html",
                             "/share/harrowick/help/quick-start.html", "/share/applications/harrowick.desktop",
                             "/share/icons/hicolor/128x128/apps/harrowick.png",
                             "/share/icons/hicolor/48x48/apps/harrowick.png"}) {
        struct stat st;
        EXPECT_EQ(stat((prefix + file).c_str(), &st), 0) << file;
    }
    std::string launcher = hwtest::readFile(prefix + "/share/applications/harrowick.desktop");
    EXPECT_NE(launcher.find("\nExec=harrowick\n"), std::string::npos);
    EXPECT_NE(launcher.find("\nIcon=harrowick\n"), std::string::npos);

    // The installed program takes its template from <prefix>/share/harrowick.
    pid_t pid = startProgram({}, prefix + "/bin/harrowick");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntilRunning());
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_TRUE(hwtest::waitForExit(pid, END_WAIT, &status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(queryText(dataFile(), "PRAGMA integrity_check;"), "ok");
}
