// Pictures of every dialog page, for review: opens the site editor, the settings, the import
// wizard and the small windows on a small data file of its own and writes one PNG per page.
//
//   dialog_screenshots [--out FOLDER] [--settle MS]   take the pictures (default docs/screenshots);
//                                                     needs a display (run under an X server)
//   dialog_screenshots --list                         print the picture names, one a line
//   dialog_screenshots --check FOLDER                 verify a folder: every picture there, none
//                                                     blank, nothing else
//
// scripts/make-screenshots.sh runs it under a private Xvfb. Exit status 0 when every picture was
// taken (or the check passed), 1 otherwise, 2 on a usage error.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include "FormShots.h"
#include "ShotFixture.h"
#include "ShotList.h"
#include "Shooter.h"
#include "app/HarrowickApplication.h"
#include "app/messages/MainWindowLocks.h"
#include "app/store/Configuration.h"
#include "platform/MessageSink.h"

namespace {

struct Options {
    enum class Mode { Take, List, Check } mode = Mode::Take;
    std::string folder = "docs/screenshots";
    int settle = 150;
};

int usage()
{
    std::fprintf(stderr, "usage: dialog_screenshots [--out FOLDER] [--settle MS] | --list | --check FOLDER\n");
    return 2;
}

bool parse(int argc, char** argv, Options* options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--list") {
            options->mode = Options::Mode::List;
        } else if (arg == "--check" && hasValue) {
            options->mode = Options::Mode::Check;
            options->folder = argv[++i];
        } else if (arg == "--out" && hasValue) {
            options->folder = argv[++i];
        } else if (arg == "--settle" && hasValue) {
            options->settle = std::atoi(argv[++i]);
            if (options->settle < 0 || options->settle > 5000)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

int check(const std::string& folder)
{
    std::vector<std::string> problems;
    if (checkShotFolder(folder, &problems)) {
        std::printf("dialog_screenshots: %zu pictures in %s, none blank\n", shotRows().size() + windowShotFiles().size(),
                    folder.c_str());
        return 0;
    }
    for (const std::string& problem : problems)
        std::fprintf(stderr, "dialog_screenshots: %s\n", problem.c_str());
    return 1;
}

int take(int argc, char** argv, const Options& options)
{
    HarrowickApplication app(argc, argv);
    if (QGuiApplication::platformName() != "xcb")
        std::fprintf(stderr, "dialog_screenshots: platform '%s', not xcb: pictures may not be what a screen shows\n",
                     qPrintable(QGuiApplication::platformName()));
    QApplication::setCursorFlashTime(0); // a steady text cursor: the same picture on every run
    // A window that never closes must not hang a build: give up after two minutes.
    QTimer::singleShot(120000, [] {
        std::fprintf(stderr, "dialog_screenshots: gave up after two minutes\n");
        std::_Exit(1);
    });

    // Boxes that a dialog raises (none is expected) are recorded and listed, never shown.
    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink scopedSink(&sink);

    QTemporaryDir dataFolder;
    if (!dataFolder.isValid()) {
        std::fprintf(stderr, "dialog_screenshots: no temporary folder\n");
        return 1;
    }
    ShotFixture fixture(dataFolder.path().toStdString());
    Configuration* config = fixture.configuration();
    if (!config) {
        std::fprintf(stderr, "dialog_screenshots: fixture: %s\n", fixture.error().c_str());
        return 1;
    }
    cfg = config; // the program-wide configuration that some dialog steps read
    MainWindowLocks locks(*config);
    Shooter shooter(QString::fromStdString(options.folder), options.settle);
    ShotContext context{*config, locks, fixture, shooter};
    shootEveryForm(context);
    cfg = nullptr;

    for (const auto& box : sink.boxes())
        std::fprintf(stderr, "dialog_screenshots: a dialog showed the box '%s: %s'\n", box.caption.c_str(),
                     box.text.c_str());
    const std::vector<std::string>& problems = shooter.finish();
    for (const std::string& problem : problems)
        std::fprintf(stderr, "dialog_screenshots: %s\n", problem.c_str());
    std::printf("dialog_screenshots: %d of %zu pictures written to %s\n", shooter.taken(), shotRows().size(),
                options.folder.c_str());
    return problems.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, &options))
        return usage();
    switch (options.mode) {
    case Options::Mode::List:
        for (const ShotRow& row : shotRows())
            std::printf("%s\n", row.file);
        return 0;
    case Options::Mode::Check: {
        QCoreApplication app(argc, argv); // image reading only: no display needed
        return check(options.folder);
    }
    case Options::Mode::Take:
        break;
    }
    return take(argc, argv, options);
}
