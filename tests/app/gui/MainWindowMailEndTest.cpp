// The window's end with a mail that only memory holds: a mail queued while the disk is full is
// kept by the mail queue; an end that cannot store it either says so on standard error and ends
// with a non-zero status, an end after the disk has room again stores it for the next start.
// Rows that emptying the queue could not delete are told to the user and at the end likewise.

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>

#include <QAction>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include "FaultVfs.h"
#include "MainWindowTestSupport.h"
#include "app/forms/FormMainSrc.h"
#include "app/mail/MailQueue.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/Email.h"

class MainWindowMailEndTest : public MainWindowFixture {
protected:
    // Starts the program, with SIGTERM ending the window, and holds every mail back by the
    // start-up delay.
    TFormMain& startHoldingMails()
    {
        m_catchSignals = true;
        ProgramStart* program = start();
        program->configuration()->Pref.minimize_on_close = true;
        program->configuration()->Pref.email_send_delay_after_startup = 60; // nothing is sent
        program->configuration()->publishPreferences();
        spin();
        return *program->window();
    }
    Configuration& config() { return *m_program->configuration(); }

    // Queues a mail; false when the queue refused it.
    static bool queueMail(TFormMain& w, const std::string& subject)
    {
        Email mail;
        mail.to_email = "reader@example.test";
        mail.from_email = "watcher@example.test";
        mail.subject = subject;
        mail.body = "<html><body>" + subject + "</body></html>";
        return w.mailQueue->addMail(&mail);
    }

    // The fault layer is installed: every write that needs new space fails from now on, or none.
    void setDiskFull(bool full)
    {
        DbLockGuard lock(config(), __FILE__, __LINE__);
        faultvfs::install(full ? faultvfs::Mode::FailWritesFrom : faultvfs::Mode::Count, full ? 1 : 0);
    }

    // Ends the program by SIGTERM; its status, and what it wrote on standard error meanwhile.
    struct End {
        int status = -1;
        std::string err;
    };
    End endBySignal()
    {
        QSignalSpy ended(m_program.get(), &ProgramStart::finished);
        testing::internal::CaptureStderr();
        EXPECT_EQ(raise(SIGTERM), 0);
        const bool done = QTest::qWaitFor([&] { return ended.count() == 1; }, EVENT_WAIT_MS);
        End end;
        end.err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(done) << "no end within the guard";
        if (done)
            end.status = ended.at(0).at(0).toInt();
        return end;
    }

    int rows(const char* where = "1")
    {
        DbLockGuard lock(config(), __FILE__, __LINE__);
        return config().db->execScalar((std::string("SELECT count(*) FROM email_queue WHERE ") + where + ";").c_str());
    }
};

TEST_F(MainWindowMailEndTest, AnEndWithAMailKeptInMemorySaysSoOnStandardError)
{
    struct Case {
        const char* name;
        bool spaceBeforeTheEnd;
    } cases[] = {{"the disk is still full", false}, {"the disk has room again", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshHome();
        std::optional<faultvfs::Scope> faults;
        faults.emplace(faultvfs::Mode::Count);
        TFormMain& w = startHoldingMails();
        ASSERT_NE(w.mailQueue, nullptr);

        setDiskFull(true);
        ASSERT_TRUE(queueMail(w, "kept")) << "a mail that cannot be stored is kept";
        if (c.spaceBeforeTheEnd)
            setDiskFull(false);

        const End end = endBySignal();
        const std::string line = "Harrowick: The mail queue could not be saved.\n";
        if (c.spaceBeforeTheEnd) {
            EXPECT_EQ(end.err.find(line), std::string::npos) << end.err;
            EXPECT_EQ(end.status, 0);
            EXPECT_EQ(rows("subject='kept'"), 1);
        } else {
            EXPECT_NE(end.err.find(line), std::string::npos) << end.err;
            EXPECT_EQ(end.status, 1);
        }
        stop();
        faults.reset();
    }
}

// The user empties the mail queue while the disk is full: the box says that the mails could not
// be deleted (it is no success), and an end before the disk has room says what it could not
// delete, with a non-zero status.
TEST_F(MainWindowMailEndTest, EmptyingTheMailQueueOnAFullDiskIsToldAndTheEndSaysWhatItCouldNotDelete)
{
    std::optional<faultvfs::Scope> faults;
    faults.emplace(faultvfs::Mode::Count);
    TFormMain& w = startHoldingMails();
    ASSERT_NE(w.mailQueue, nullptr);
    ASSERT_TRUE(queueMail(w, "first"));
    ASSERT_TRUE(queueMail(w, "second"));
    setDiskFull(true);

    m_sink.clear();
    m_sink.setAnswer(true);
    w.findChild<QAction*>("MenuFileEmptyMailQueue")->trigger();
    const auto boxes = m_sink.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Delete all mails from mail queue?");
    EXPECT_EQ(boxes[1].kind, platform::MessageKind::Warning);
    EXPECT_EQ(boxes[1].text.rfind("Could not delete all mails from the mail queue", 0), 0u) << boxes[1].text;

    const End end = endBySignal();
    EXPECT_NE(end.err.find("Harrowick: The deletion of 2 mails from the mail queue could not be saved.\n"),
              std::string::npos)
        << end.err;
    EXPECT_EQ(end.err.find("The mail queue could not be saved"), std::string::npos) << end.err;
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(rows(), 2);
    stop();
    faults.reset();
}
