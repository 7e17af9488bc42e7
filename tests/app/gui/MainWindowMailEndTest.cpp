// The window's end with a mail that only memory holds: a mail queued while the disk is full is
// kept by the mail queue; an end that cannot store it either says so on standard error and ends
// with a non-zero status, an end after the disk has room again stores it for the next start.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include "FaultVfs.h"
#include "MainWindowTestSupport.h"
#include "app/forms/FormMainSrc.h"
#include "app/mail/MailQueue.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/Email.h"

using MainWindowMailEndTest = MainWindowFixture;

TEST_F(MainWindowMailEndTest, AnEndWithAMailKeptInMemorySaysSoOnStandardError)
{
    struct Case {
        const char* name;
        bool spaceBeforeTheEnd;
    } cases[] = {{"the disk is still full", false}, {"the disk has room again", true}};
    m_catchSignals = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshHome();
        std::optional<faultvfs::Scope> faults;
        faults.emplace(faultvfs::Mode::Count);
        ProgramStart* program = start();
        program->configuration()->Pref.minimize_on_close = true;
        program->configuration()->Pref.email_send_delay_after_startup = 60; // nothing is sent
        program->configuration()->publishPreferences();
        spin();
        TFormMain& w = *program->window();
        Configuration& config = *program->configuration();
        ASSERT_NE(w.mailQueue, nullptr);

        {
            DbLockGuard lock(config, __FILE__, __LINE__);
            faultvfs::install(faultvfs::Mode::FailWritesFrom, 1);
        }
        Email mail;
        mail.to_email = "reader@example.test";
        mail.from_email = "watcher@example.test";
        mail.subject = "kept";
        mail.body = "<html><body>kept</body></html>";
        ASSERT_TRUE(w.mailQueue->addMail(&mail)) << "a mail that cannot be stored is kept";
        if (c.spaceBeforeTheEnd) {
            DbLockGuard lock(config, __FILE__, __LINE__);
            faultvfs::install(faultvfs::Mode::Count);
        }

        QSignalSpy ended(program, &ProgramStart::finished);
        testing::internal::CaptureStderr();
        ASSERT_EQ(raise(SIGTERM), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 1; }, 30000));
        const std::string err = testing::internal::GetCapturedStderr();

        const std::string line = "Harrowick: The mail queue could not be saved.\n";
        if (c.spaceBeforeTheEnd) {
            EXPECT_EQ(err.find(line), std::string::npos) << err;
            EXPECT_EQ(ended.at(0).at(0).toInt(), 0);
            DbLockGuard lock(config, __FILE__, __LINE__);
            EXPECT_EQ(config.db->execScalar("SELECT count(*) FROM email_queue WHERE subject='kept';"), 1);
        } else {
            EXPECT_NE(err.find(line), std::string::npos) << err;
            EXPECT_EQ(ended.at(0).at(0).toInt(), 1);
        }
        stop();
        faults.reset();
    }
}
