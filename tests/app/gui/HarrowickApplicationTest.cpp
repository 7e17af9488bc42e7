#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include <QEvent>
#include <QTest>

#include <sys/stat.h>

#include "GuiTestApp.h"
#include "app/control/CrashReport.h"
#include "common/TestEnv.h"
#include "platform/MessageSink.h"

namespace {

// An object whose event handler throws what the test asks for.
class ThrowingObject : public QObject {
public:
    std::function<void()> thrower;
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            thrower();
        return QObject::event(e);
    }
};

class HarrowickApplicationTest : public testing::Test {
protected:
    void SetUp() override
    {
        app = dynamic_cast<HarrowickApplication*>(guiTestApp());
        ASSERT_NE(app, nullptr);
        app->setExceptionReport(crash, [this] { ++reportsShown; });
    }
    void TearDown() override { app->setExceptionReport("", nullptr); }
    void deliver(std::function<void()> thrower)
    {
        ThrowingObject object;
        object.thrower = std::move(thrower);
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&object, &event);
    }

    HarrowickApplication* app = nullptr;
    hwtest::TempDir dir;
    std::string crash = dir.file("hrwick.elf");
    int reportsShown = 0;
    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink installed{&sink};
};

TEST_F(HarrowickApplicationTest, ExceptionIsReportedAndDialogQueued)
{
    deliver([] { throw std::runtime_error("grid row vanished"); });
    EXPECT_EQ(reportsShown, 0); // queued, not shown inside the event
    (void)QTest::qWaitFor([&] { return reportsShown == 1; }, EVENT_WAIT_MS);
    EXPECT_EQ(reportsShown, 1);
    struct stat st{};
    ASSERT_EQ(stat(crash.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = hwtest::readFile(crash);
    EXPECT_EQ(text.rfind("Caught exception: std::runtime_error\nwhat(): grid row vanished\nVersion: 320\n", 0), 0u)
        << text;
    EXPECT_TRUE(sink.boxes().empty());
}

TEST_F(HarrowickApplicationTest, OutOfMemoryOnlyWarns)
{
    deliver([] { throw std::bad_alloc(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(reportsShown, 0);
    struct stat st{};
    EXPECT_NE(stat(crash.c_str(), &st), 0);
    ASSERT_EQ(sink.boxes().size(), 1u);
    EXPECT_EQ(sink.boxes()[0].kind, platform::MessageKind::Warning);
    EXPECT_EQ(sink.boxes()[0].text, "Out of memory. Please close some applications and try again.");
}

TEST_F(HarrowickApplicationTest, ProgramGoesOnAfterwards)
{
    deliver([] { throw 42; });
    (void)QTest::qWaitFor([&] { return reportsShown == 1; }, EVENT_WAIT_MS);
    EXPECT_EQ(reportsShown, 1);
    EXPECT_NE(hwtest::readFile(crash).find("Caught exception: int\n"), std::string::npos);
    bool ran = false;
    deliver([&] { ran = true; });
    EXPECT_TRUE(ran);
}

} // namespace
