/*
 * Runs the real program inside the test process, with a temporary home and recording doubles
 * around it. SetUp prepares the environment and message sink, start() builds a ProgramStart wired
 * to the fixture's doubles, and the show helpers then drive its window. They dereference
 * m_program, so start() has to come first. addStoredSite needs no fixture, only a Configuration.
 */
#include "MainWindowTestSupport.h"

#include <QCoreApplication>

#include "app/forms/FormMainSrc.h"
#include "app/forms/GroupTreeView.h"
#include "app/forms/SiteListPanel.h"
#include "app/store/Configuration.h"
#include "app/store/TrackedSite.h"
#include "platform/Folders.h"

void MainWindowFixture::SetUp()
{
    guiTestApp();
    m_home = std::make_unique<hwtest::TempHome>();
    m_tmp = std::make_unique<hwtest::ScopedEnv>("TMPDIR", m_home->path().c_str());
    platform::setProgramFolder(HW_DATA_DIR);
    m_scopedSink = std::make_unique<platform::ScopedMessageSink>(&m_sink);
}

void MainWindowFixture::TearDown()
{
    // The program ends first, while its sink, folders and home still exist. Events it left posted
    // are delivered before the sink goes.
    m_program.reset();
    QCoreApplication::sendPostedEvents();
    m_scopedSink.reset();
    platform::setProgramFolder("");
    m_tmp.reset();
    m_home.reset();
}

ProgramStart* MainWindowFixture::start(const QStringList& arguments)
{
    // Ends the old program before building the next; assigning alone would construct the new one
    // while the old was still alive.
    m_program.reset();
    m_program = std::make_unique<ProgramStart>();
    StartOptions options;
    options.arguments = arguments;
    options.tray = &m_tray;
    options.online = &m_online;
    options.detailsViewer = m_programDetailsViewer ? nullptr : &m_viewer;
    options.instanceName = m_instanceName;
    options.catchSignals = m_catchSignals;
    // The ended program stays in the test's process until the next start: no limit ends it.
    options.unattendedEndLimit = std::chrono::milliseconds(0);
    options.checkBody = m_checkBody;
    options.importFilePicker = m_importPicker;
    std::optional<int> status = m_program->start(options);
    // A status means the start ended early. EXPECT does not return, so the caller still gets the
    // pointer.
    EXPECT_FALSE(status.has_value()) << "start ended with " << status.value_or(-1);
    return m_program.get();
}

void MainWindowFixture::freshHome()
{
    stop();
    m_tmp.reset();
    m_home.reset(); // first: it puts back the environment it found
    m_home = std::make_unique<hwtest::TempHome>();
    m_tmp = std::make_unique<hwtest::ScopedEnv>("TMPDIR", m_home->path().c_str());
    m_sink.clear();
}

void MainWindowFixture::spin()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void MainWindowFixture::showTopNode(int row)
{
    SiteListPanel* list = m_program->window()->siteList();
    list->displayGroupTree(false);
    // The node is looked up after displayGroupTree, since the rebuild can replace earlier nodes.
    list->groupTree()->setCurrentIndex(list->groupTree()->topLevelNode(row));
    spin();
}

void MainWindowFixture::showGroup(const std::string& path)
{
    SiteListPanel* list = m_program->window()->siteList();
    list->displayGroupTree(false);
    // On an unknown path this leaves only the helper; the calling test runs on.
    ASSERT_TRUE(list->groupTree()->selectPath(path));
    spin();
}

TrackedSite* addStoredSite(Configuration& cfg, const std::string& url, const std::string& group,
                           const std::string& name)
{
    auto* site = new TrackedSite;
    // Defaults go in first so that the values assigned below win.
    cfg.setNewSiteDefaults(site);
    site->url = url;
    site->name = name;
    site->site_group = group;
    site->enabled = true;
    {
        DbLockGuard db(cfg, __FILE__, __LINE__);
        EXPECT_TRUE(cfg.DB_insertSite(site));
    }
    // Links at the head: a list A, B becomes site, A, B, even when the insert failed.
    site->next = cfg.siteList;
    cfg.siteList = site;
    return site;
}
