/*
 * Holds the table of expected pictures and judges whether a folder matches it. The tables are
 * built once and handed out by reference, and shotRowsOf() filters them for one window.
 * checkShotFolder() joins the dialog rows with the main window's files, loads each picture, passes
 * it to blankReason() and finally looks for files that the tables do not name. Problems are
 * gathered as text, so one run reports them all.
 */
#include "ShotList.h"

#include <algorithm>
#include <set>

#include <QDir>
#include <QHash>
#include <QImage>

namespace {

// A picture counts as blank when it holds one colour only or when almost every pixel has the most
// frequent colour (a window that was mapped but never painted, or a grab of an empty screen).
constexpr double MIN_DETAIL_SHARE = 0.002;
constexpr int MIN_SIDE = 16;

} // namespace

// Counts how often each colour occurs and measures how many pixels differ from the most frequent
// one. For 1000 x 500 pixels the limit of 0.002 means that at least 1000 of the 500000 pixels must
// differ. The order of the tests matters, as the later ones rely on the size test.
std::string blankReason(const QImage& image)
{
    if (image.width() < MIN_SIDE || image.height() < MIN_SIDE)
        return "smaller than " + std::to_string(MIN_SIDE) + " pixels";
    // Gives every pixel 32 bits with a fixed alpha, so a line can be read as QRgb values whatever
    // the source format, and transparency alone does not make two colours out of one.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, qint64> counts;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            ++counts[line[x]];
    }
    if (counts.size() < 2)
        return "one colour only";
    qint64 most = 0;
    for (qint64 n : counts)
        most = std::max(most, n);
    // Widened before multiplying, so the product is not limited to int. It cannot be 0 here: the
    // size test leaves at least 16 x 16 = 256 pixels.
    const qint64 total = qint64(rgb.width()) * rgb.height();
    if (double(total - most) / double(total) < MIN_DETAIL_SHARE)
        return "almost all pixels have one colour";
    return std::string();
}

// Built on the first call and kept until the program ends, so references to it stay valid. A page
// name is unique only together with its form: "TabScheduling" occurs under both EditSite and
// Preferences.
const std::vector<ShotRow>& shotRows()
{
    static const std::vector<ShotRow> rows = {
        {"edit-site-site-info.png", ShotForm::EditSite, "TabSiteInfo"},
        {"edit-site-scheduling.png", ShotForm::EditSite, "TabScheduling"},
        {"edit-site-alerts-email.png", ShotForm::EditSite, "TabAlertsEmail"},
        {"edit-site-alerts-save.png", ShotForm::EditSite, "TabAlertsSave"},
        {"edit-site-login.png", ShotForm::EditSite, "TabLogin"},
        {"edit-site-matching-ignore.png", ShotForm::EditSite, "TabMatchingIgnore"},
        {"edit-site-matching-match-strings.png", ShotForm::EditSite, "TabMatchingMustMatch"},
        {"edit-site-advanced-follow-links.png", ShotForm::EditSite, "TabAdvancedFollowLinks"},
        {"edit-site-advanced-misc.png", ShotForm::EditSite, "TabAdvancedMisc"},
        {"edit-site-statistics.png", ShotForm::EditSite, "TabStats"},
        {"match-string-editor.png", ShotForm::MatchString, nullptr},
        {"preferences-general.png", ShotForm::Preferences, "TabGeneral"},
        {"preferences-scheduling.png", ShotForm::Preferences, "TabScheduling"},
        {"preferences-network.png", ShotForm::Preferences, "TabNetwork"},
        {"preferences-email-servers.png", ShotForm::Preferences, "TabEmailServer"},
        {"preferences-email-advanced.png", ShotForm::Preferences, "TabSendOptions"},
        {"preferences-misc.png", ShotForm::Preferences, "TabLayout"},
        {"preferences-site-defaults-options.png", ShotForm::Preferences, "TabSiteDefaultsOptions"},
        {"preferences-site-defaults-email.png", ShotForm::Preferences, "TabSiteDefaultsEmail"},
        {"preferences-site-defaults-save.png", ShotForm::Preferences, "TabSiteDefaultsSave"},
        {"preferences-scripts.png", ShotForm::Preferences, "TabScripts"},
        {"preferences-blog-layout.png", ShotForm::Preferences, "TabBlogLayout"},
        {"shared-schedule-editor.png", ShotForm::Schedules, nullptr},
        {"import-select-source.png", ShotForm::Import, "FormImportSelectSource"},
        {"import-text-file.png", ShotForm::Import, "FormImportCSVFile"},
        {"import-settings.png", ShotForm::Import, "FormImportSettings"},
        {"import-progress.png", ShotForm::Import, "ProgressArea"},
        {"about.png", ShotForm::About, nullptr},
        {"information-diagnostics.png", ShotForm::Memo, nullptr},
        {"debug-options.png", ShotForm::DebugOptions, nullptr},
        {"splash.png", ShotForm::Splash, nullptr},
        {"database-upgrade.png", ShotForm::DatabaseUpgrade, nullptr},
        {"drop-target.png", ShotForm::DropTarget, nullptr},
        {"error-report.png", ShotForm::ErrorReport, nullptr},
    };
    return rows;
}

// Kept apart from the rows because these pictures have no form or page; shotRowsOf() does not
// return them.
const std::vector<const char*>& windowShotFiles()
{
    static const std::vector<const char*> files = {"main-window.png", "group-tree.png", "site-list-menu.png"};
    return files;
}

// The rows are copies, but their text pointers refer to string literals and stay valid. A form
// without rows gives an empty list.
std::vector<ShotRow> shotRowsOf(ShotForm form)
{
    std::vector<ShotRow> rows;
    for (const ShotRow& row : shotRows())
        if (row.form == form)
            rows.push_back(row);
    return rows;
}

// Adds to the caller's list without clearing it, and the result depends on the whole list: an
// entry already there on entry makes the check return false.
bool checkShotFolder(const std::string& folder, std::vector<std::string>* problems)
{
    const QDir dir(QString::fromStdString(folder));
    std::vector<const char*> files;
    for (const ShotRow& row : shotRows())
        files.push_back(row.file);
    files.insert(files.end(), windowShotFiles().begin(), windowShotFiles().end());
    std::set<QString> expected;
    for (const char* file : files) {
        const QString name = QString::fromLatin1(file);
        // Entered before the file is loaded, so a damaged picture is reported once as unreadable
        // and not a second time as a stranger by the last loop.
        expected.insert(name);
        const QString path = dir.filePath(name);
        QImage image;
        if (!image.load(path, "PNG")) {
            problems->push_back(std::string(file) + ": missing or not a PNG");
            continue;
        }
        const std::string reason = blankReason(image);
        if (!reason.empty())
            problems->push_back(std::string(file) + ": blank (" + reason + ")");
    }
    // The opposite direction: a PNG left behind after its row was renamed or removed is found
    // here. Subfolders and files with other extensions are not looked at.
    for (const QString& name : dir.entryList({"*.png"}, QDir::Files))
        if (!expected.count(name))
            problems->push_back(name.toStdString() + ": not a picture of the list");
    return problems->empty();
}
