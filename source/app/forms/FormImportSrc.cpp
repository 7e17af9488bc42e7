/*
 * Runs the import wizard as one dialog with stacked pages: the source, for a text file its column
 * layout, the settings, and last the progress page. The step functions check their page, keep its
 * choices in page members and preferences, and hand the shared Back, Next and Close buttons to the
 * page that follows. The importer later asks this dialog for its inputs, and they are read from
 * the widgets and page members, not from the preferences, so the pages must keep their state until
 * the run has ended.
 */
#include "app/forms/FormImportSrc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

#include <sys/stat.h>

#include "app/control/GroupTreeLayout.h"
#include "app/forms/DialogPages.h"
#include "app/forms/FilePicker.h"
#include "app/forms/OpenDialogs.h"
#include "app/forms/PositionOnActiveMonitor.h"
#include "app/forms/TypedTextBox.h"
#include "app/import/ImportTextFormat.h"
#include "app/import/ListImporters.h"
#include "app/store/Configuration.h"
#include "app/util/FileSearch.h"
#include "app/util/MessageBoxes.h"
#include "app/util/ShellFolders.h"
#include "app/util/TextUtils.h"

using dialogpages::named;
using dialogpages::q;

namespace {

QLabel* boldLabel(const char* name, const char* text, QWidget* parent)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(name);
    // The label hands out its font read-only, so a copy is made bold and set again.
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// A link that leads to a folder counts too, since stat follows links. An empty path or a failed
// stat counts as no folder.
bool isFolder(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string homeFolder()
{
    // HOME may be unset, and a std::string must not be built from a null pointer. The empty string
    // given instead makes findBookmarksStartFolder return an empty result.
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

} // namespace

// Tries the plain, the snap and the flatpak place of the Firefox profiles in this order and
// returns the folder, with its trailing slash, of the first bookmarks.html found near the top of
// one. The result is empty when nothing fits, and pickFile then uses its general start folder.
std::string findBookmarksStartFolder(const std::string& home)
{
    if (home.empty())
        return std::string();
    for (const char* root : {"/.mozilla/firefox", "/snap/firefox/common/.mozilla/firefox",
                             "/.var/app/org.mozilla.firefox/.mozilla/firefox"}) {
        std::string base = home + root;
        if (!isFolder(base))
            continue;
        std::vector<std::string> found;
        findFilesRecursive(base, "bookmarks.html", found); // sorted, no link followed
        for (const std::string& path : found) {
            // The path below the base, without a leading slash, tells how deep the file lies.
            // "ab.default/bookmarks.html" has one slash and is taken;
            // "ab.default/x/y/bookmarks.html" has three and is passed over.
            const std::string relative = path.substr(base.size() + 1);
            if (std::count(relative.begin(), relative.end(), '/') <= 2)
                return path.substr(0, path.rfind('/') + 1);
        }
    }
    return std::string();
}

TFormImportSelectSource::TFormImportSelectSource(QWidget* parent) : QWidget(parent)
{
    setObjectName("FormImportSelectSource");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(named(new QLabel("Select the data source you wish to import sites from:", this), "Label1"));
    RadioSourceHWExport = named(new QRadioButton("Harrowick export file", this), "RadioSourceHWExport");
    RadioSourceIEFavorites = named(new QRadioButton("Internet shortcut files (*.url)", this), "RadioSourceIEFavorites");
    RadioSourceFFBookmarks = named(new QRadioButton("Firefox bookmark file", this), "RadioSourceFFBookmarks");
    RadioSourceCSVFile = named(new QRadioButton("Text file", this), "RadioSourceCSVFile");
    for (QRadioButton* radio : {RadioSourceHWExport, RadioSourceIEFavorites, RadioSourceFFBookmarks, RadioSourceCSVFile})
        layout->addWidget(radio);
    // Radio buttons with the same parent exclude each other, so with one ticked from the start
    // source() finds a choice.
    RadioSourceHWExport->setChecked(true);
    layout->addStretch(1);
}

TFormImportCSVFile::TFormImportCSVFile(QWidget* parent) : QWidget(parent)
{
    setObjectName("FormImportCSVFile");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(boldLabel("Label1", "File format", this));
    auto* top = new QFormLayout;
    // Starts as a number because csvNext refuses a text that is not one, an empty box included.
    EditSkipLines = named(new QLineEdit("0", this), "EditSkipLines");
    ComboDelimiter = named(new QComboBox(this), "ComboDelimiter");
    // The position in this list is what delimiterOfIndex and the column guess work with, so the
    // order here must stay in step with them.
    ComboDelimiter->addItems({"No delimiter", "|", ";", ",", "TAB"});
    top->addRow("Skip lines at start of file: ", EditSkipLines);
    top->addRow("Field delimiter:", ComboDelimiter);
    layout->addLayout(top);
    layout->addWidget(boldLabel("Label2", "Field positions in line", this));
    auto* positions = new QFormLayout;
    // The three pickers have no items until fillColumnPickers has read the chosen file.
    ComboURLPosition = named(new QComboBox(this), "ComboURLPosition");
    ComboNamePosition = named(new QComboBox(this), "ComboNamePosition");
    ComboNotesPosition = named(new QComboBox(this), "ComboNotesPosition");
    positions->addRow("URL:", ComboURLPosition);
    positions->addRow("Name:", ComboNamePosition);
    positions->addRow("Notes:", ComboNotesPosition);
    layout->addLayout(positions);
    layout->addStretch(1);
}

TFormImportSettings::TFormImportSettings(QWidget* parent) : QWidget(parent)
{
    setObjectName("FormImportSettings");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(boldLabel("Label1", "Standard settings", this));
    auto* form = new QFormLayout;
    ComboGroup = makeTypedTextBox(named(new QComboBox(this), "ComboGroup"));
    // A starting text that does not last: fillLists clears the box and showSettingsPage puts the
    // saved group in it.
    ComboGroup->setEditText("Imported Sites");
    ComboSchedule = named(new QComboBox(this), "ComboSchedule");
    form->addRow("Group:", ComboGroup);
    form->addRow("Schedule:", ComboSchedule);
    layout->addLayout(form);
    layout->addWidget(boldLabel("Label2", "Duplicate URLs", this));
    CheckUpdateGroup = named(new QCheckBox("Update group", this), "CheckUpdateGroup");
    CheckUpdateSchedule = named(new QCheckBox("Update schedule", this), "CheckUpdateSchedule");
    CheckUpdateNotes = named(new QCheckBox("Update notes", this), "CheckUpdateNotes");
    CheckUpdateChangeSettings =
        named(new QCheckBox("Update 'Change detection' settings", this), "CheckUpdateChangeSettings");
    CheckUpdateMatchStrings = named(new QCheckBox("Update match strings", this), "CheckUpdateMatchStrings");
    CheckUpdateAdvancedSettings =
        named(new QCheckBox("Update advanced settings", this), "CheckUpdateAdvancedSettings");
    for (QCheckBox* box : {CheckUpdateGroup, CheckUpdateSchedule, CheckUpdateNotes, CheckUpdateChangeSettings,
                           CheckUpdateMatchStrings, CheckUpdateAdvancedSettings})
        layout->addWidget(box);
    layout->addStretch(1);
}

// The locks and the group tree are not kept here but passed on to the progress page. That page,
// like this dialog, holds references, so the objects given must outlive the dialog.
TFormImport::TFormImport(Configuration& config, FilePicker& picker, ImportLocks& locks, GroupTreeSink& groupTree,
                         QWidget* parent)
    : QDialog(parent), m_config(config), m_picker(picker)
{
    setObjectName("FormImport");
    setWindowTitle("Import sites");
    setMinimumSize(500, 333);
    auto* layout = new QVBoxLayout(this);
    auto* caption = named(new QFrame(this), "PanelCaption");
    // Without this a plain child widget does not paint its background, and the white set below
    // would not show.
    caption->setAutoFillBackground(true);
    QPalette palette = caption->palette();
    palette.setColor(QPalette::Window, Qt::white);
    caption->setPalette(palette);
    auto* captionLayout = new QVBoxLayout(caption);
    captionLayout->addWidget(boldLabel("LabelCaption", "Import sites", caption));
    captionLayout->addWidget(named(new QLabel("Bulk import sites using 3 easy steps: 1) Select your data source. "
                                              "2) Specify in which group the imported",
                                              caption),
                                   "LabelStep1"));
    captionLayout->addWidget(named(new QLabel("sites are stored and how duplicates are handled. 3) Wait for "
                                              "Harrowick to import your sites.",
                                              caption),
                                   "LabelStep2"));
    layout->addWidget(caption);
    auto* bevel = named(new QFrame(this), "Bevel1");
    bevel->setFrameShape(QFrame::HLine);
    layout->addWidget(bevel);

    m_stack = named(new QStackedWidget(this), "PanelWorkArea");
    m_source = new TFormImportSelectSource(m_stack);
    m_csv = new TFormImportCSVFile(m_stack);
    m_settings = new TFormImportSettings(m_stack);
    m_progressArea = named(new QWidget(m_stack), "ProgressArea");
    // The casts give the braced list a single element type, without which the loop does not
    // compile.
    for (QWidget* page : {static_cast<QWidget*>(m_source), static_cast<QWidget*>(m_csv),
                          static_cast<QWidget*>(m_settings), m_progressArea})
        m_stack->addWidget(page);
    layout->addWidget(m_stack, 1);

    auto* buttons = new QHBoxLayout;
    auto* help = named(new QPushButton("&Help", this), "ButtonHelp");
    help->setEnabled(false); // no help topics in this program
    buttons->addWidget(help);
    buttons->addStretch(1);
    m_back = named(new QPushButton("< &Back", this), "ButtonBack");
    m_next = named(new QPushButton("&Next >", this), "ButtonNext");
    m_next->setDefault(true);
    m_close = named(new QPushButton("&Close", this), "ButtonClose");
    buttons->addWidget(m_back);
    buttons->addWidget(m_next);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);
    // Holds until the first bind, which drops the button's connections and makes this one again.
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);

    m_progress = new TFormImportProgress(*this, config, locks, groupTree, m_progressArea);
    // The progress page installs the export file's importer itself; the other three sources get
    // theirs here. A source without one ends as a failed run.
    m_progress->setImporter(ImportSourceKind::IEFavorites, [](const ImportServices& s, const ImportInputs& i) {
        return importFavorites(s, i);
    });
    m_progress->setImporter(ImportSourceKind::FirefoxBookmarks, [](const ImportServices& s, const ImportInputs& i) {
        return importFirefoxBookmarks(s, i);
    });
    m_progress->setImporter(ImportSourceKind::TextFile, [](const ImportServices& s, const ImportInputs& i) {
        return importTextFile(s, i);
    });
    // The activated signal comes from a choice by the user, not from setCurrentIndex, so
    // fillColumnPickers can set the delimiter box without calling itself again. False keeps the
    // user's delimiter instead of guessing one.
    connect(m_csv->ComboDelimiter, qOverload<int>(&QComboBox::activated), this, [this](int) {
        fillColumnPickers(false);
    });

    // The favourites folder is chosen through the program's folder browser.
    // It starts in the folder chosen last in this session, else the home folder.
    setFolderBrowser([this](std::string& out) {
        QString chosen;
        const std::string start = m_favoritesFolder.empty() ? homeFolder() : m_favoritesFolder;
        // On cancel the output stays untouched, and false makes sourceNext leave the source page
        // as it is.
        if (!m_picker.pickFolder(this, "Select root folder", q(start), &chosen))
            return false;
        out = chosen.toStdString();
        return true;
    });
}

// These three accessors lend the buttons to the progress page, which drops the connections made by
// bind and sets its own. The next bind takes the buttons back the same way.
QAbstractButton* TFormImport::backButton()
{
    return m_back;
}
QAbstractButton* TFormImport::nextButton()
{
    return m_next;
}
QAbstractButton* TFormImport::closeButton()
{
    return m_close;
}

int TFormImport::runModal()
{
    return exec();
}

// Closing, Escape and the window frame end here through QDialog, also while a run has the Close
// button disabled. The request only sets a flag: the importer is still on the call stack, inside
// betweenSteps, and ends once that returns false. So the dialog can be hidden before the run is
// over.
void TFormImport::done(int result)
{
    if (m_progress->running())
        m_progress->requestStop();
    QDialog::done(result);
}

void TFormImport::showEvent(QShowEvent* event)
{
    // Centred on the main window, on its first page, at every opening; back from minimised it is
    // as it was left (a running import's progress page with its buttons as they stood).
    const bool opening = OpenDialogs::opensAnew(event);
    if (opening)
        centreDialog(this, parentWidget());
    QDialog::showEvent(event);
    // Also takes the buttons back from the progress page, which may have kept them since the last
    // opening.
    if (opening)
        showSourcePage();
}

// Gives the three buttons to one page and brings that page to the front. An empty back function
// marks a page with nothing before it.
void TFormImport::bind(QWidget* page, std::function<void()> back, std::function<void()> next)
{
    // The earlier page's connections must go first, or one click would run the steps of both
    // pages. This drops the progress page's connections too.
    for (QPushButton* button : {m_back, m_next, m_close})
        button->disconnect();
    m_back->setEnabled(bool(back));
    m_next->setEnabled(true);
    m_close->setEnabled(true);
    // An empty std::function throws when called, so it is never connected.
    if (back)
        connect(m_back, &QPushButton::clicked, this, back);
    connect(m_next, &QPushButton::clicked, this, next);
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);
    m_stack->setCurrentWidget(page);
}

void TFormImport::showSourcePage()
{
    bind(m_source, nullptr, [this] { sourceNext(); });
    fillLists(); // the settings lists are rebuilt whenever the source page shows
}

// Rebuilds both lists from the configuration, which may have changed since the last showing.
// Clearing the group box also removes its typed text; showSettingsPage puts the saved group back.
void TFormImport::fillLists()
{
    m_settings->ComboGroup->clear();
    for (const std::string& group : m_config.groupList)
        m_settings->ComboGroup->addItem(q(group));
    // Stays -1, which means no selection, unless fillScheduleCombo names an entry.
    int selected = -1;
    m_settings->ComboSchedule->clear();
    for (const auto& choice : m_config.fillScheduleCombo(&selected))
        m_settings->ComboSchedule->addItem(q(choice.name), choice.id);
    m_settings->ComboSchedule->setCurrentIndex(selected);
}

void TFormImport::savePreferences()
{
    // The guard lives to the end of the function, so the lock covers the whole write.
    DbLockGuard lock(m_config, __FILE__, __LINE__);
    m_config.DB_savePreferences();
}

// Lets the user pick an existing file. The dialog starts in the folder of the remembered file if
// that still exists, else in profileStart, else in the general start folder. False means that
// nothing was picked; path is then unchanged and the callers return before they touch the
// preferences.
bool TFormImport::pickFile(const QString& title, const std::string& remembered, const std::string& fallbackName,
                           const QString& filter, const std::string& profileStart, std::string* path)
{
    std::string folder;
    std::string name = fallbackName;
    // The remembered value is a whole file path. For "/home/u/lists/sites.xml" the last slash is
    // at 13, so the folder is the first 14 characters, "/home/u/lists/", and the name is
    // "sites.xml".
    const size_t slash = remembered.rfind('/');
    if (!remembered.empty() && slash != std::string::npos && isFolder(remembered.substr(0, slash + 1))) {
        folder = remembered.substr(0, slash + 1);
        if (!fallbackName.empty() || name.empty())
            name = remembered.substr(slash + 1);
    } else if (!profileStart.empty()) {
        folder = profileStart;
    } else {
        // As the export's: never the data folder, whose data file would be offered first.
        folder = fileDialogStartFolder();
    }
    // A name that is not there is refused at once, rather than by the import.
    QString chosen;
    if (!pickExistingFile(
            m_picker, this, title, q(folder), q(name), filter, [this] { return programEnding(); },
            [](const std::string& missing) { showWarning("Import file '%s' not found", missing.c_str()); }, &chosen))
        return false;
    *path = chosen.toStdString();
    return true;
}

// Next on the source page: asks for the file or folder of the chosen source and moves on only when
// one was picked. A text file goes to the column page first, the other sources straight to the
// settings.
void TFormImport::sourceNext()
{
    Preferences& pref = m_config.Pref;
    std::string path;
    switch (source()) {
    case ImportSourceKind::ExportFile:
        if (!pickFile("Import sites from a Harrowick export file", pref.import_last_hw_export_folder,
                      "hrwick-sites.xml", "XML files (*.xml *.XML)", "", &path))
            return;
        // Despite the name of the field the full file path is kept, and pickFile splits it the
        // next time.
        pref.import_last_hw_export_folder = path;
        savePreferences();
        m_settings->fileName = path;
        showSettingsPage(true);
        return;
    case ImportSourceKind::IEFavorites: {
        std::string folder;
        if (!browseForFolder(folder))
            return; // cancelled: the page stays
        // Kept in the dialog and not in the preferences. For this source fileName() returns this
        // member, so the settings page's file name is cleared.
        m_favoritesFolder = folder;
        m_settings->fileName.clear();
        showSettingsPage(true);
        return;
    }
    case ImportSourceKind::FirefoxBookmarks: {
        std::string remembered = pref.import_last_bookmarks_folder;
        // Serves as the start folder when no file is remembered or its folder is gone. Otherwise
        // the remembered folder wins with the name replaced: "/home/u/old/marks.html" is proposed
        // as "/home/u/old/bookmarks.html".
        const std::string profile = findBookmarksStartFolder(homeFolder());
        // The proposed name is always the browser's own.
        if (!pickFile("Import sites from a Firefox bookmark file",
                      remembered.empty() ? remembered
                                         : remembered.substr(0, remembered.rfind('/') + 1) + "bookmarks.html",
                      "bookmarks.html", "HTML files (*.html *.HTML)", profile, &path))
            return;
        pref.import_last_bookmarks_folder = path;
        savePreferences();
        m_settings->fileName = path;
        showSettingsPage(true);
        return;
    }
    case ImportSourceKind::TextFile:
        if (!pickFile("Import sites from a text file", pref.import_last_csv_folder, "",
                      "Text files (*.txt *.csv *.TXT *.CSV)", "", &path))
            return;
        pref.import_last_csv_folder = path;
        savePreferences();
        m_csv->fileName = path;
        showCsvPage();
        return;
    case ImportSourceKind::None:
        return;
    }
}

// The buttons are bound before the pickers are filled, because bind enables Next and a missing
// file must be able to disable it afterwards.
void TFormImport::showCsvPage()
{
    bind(m_csv, [this] { showSourcePage(); }, [this] { csvNext(); });
    fillColumnPickers(true);
}

// Reads the file anew and fills the three column pickers from it. With guess the delimiter is
// worked out from the file, as on entering the page; without it the one selected in the box is
// used.
void TFormImport::fillColumnPickers(bool guess)
{
    TFormImportCSVFile& page = *m_csv;
    struct stat st;
    if (stat(page.fileName.c_str(), &st) != 0) {
        // Next stays disabled until bind runs again, for instance after Back and a new choice of
        // file.
        m_next->setEnabled(false);
        showWarning("Import file '%s' not found", page.fileName.c_str());
        return;
    }
    page.ComboURLPosition->clear();
    page.ComboNamePosition->clear();
    page.ComboNotesPosition->clear();
    std::string text;
    if (readImportTextFile(page.fileName, text) != TextFileRead::Read)
        return; // the pickers stay empty
    const std::vector<std::string_view> lines = importTextLines(text);
    std::string first = lines.empty() ? std::string() : std::string(lines.front());
    // The leading colons are needed: inside this class the plain name means the member function,
    // which would hide the free one. A file without lines is passed as a null pointer.
    const ColumnPickerFill fill =
        ::fillColumnPickers(lines.empty() ? nullptr : &first, guess, page.ComboDelimiter->currentIndex());
    // Without a usable line the pickers stay empty, and the delimiter box keeps its choice.
    if (!fill.lineRead)
        return;
    page.ComboDelimiter->setCurrentIndex(fill.delimiterIndex);
    page.format.delimiter = delimiterOfIndex(fill.delimiterIndex);
    page.EditSkipLines->setText(q(fill.skipLines));
    // The extra first item carries -1, the value for no column. It shifts the items of these two
    // pickers by one, so column 0 is item 1 here but item 0 in the URL picker.
    page.ComboNamePosition->addItem("<No name column>", -1);
    page.ComboNotesPosition->addItem("<No notes column>", -1);
    for (size_t i = 0; i < fill.fields.size(); ++i) {
        for (QComboBox* combo : {page.ComboURLPosition, page.ComboNamePosition, page.ComboNotesPosition})
            combo->addItem(q(fill.fields[i]), int(i));
    }
    // These are positions in the pickers, not column numbers; the extra first item is already
    // counted in the name and notes values.
    page.ComboURLPosition->setCurrentIndex(fill.urlItem);
    page.ComboNamePosition->setCurrentIndex(fill.nameItem);
    page.ComboNotesPosition->setCurrentIndex(fill.notesItem);
    page.ComboNamePosition->setEnabled(fill.nameAndNotesEnabled);
    page.ComboNotesPosition->setEnabled(fill.nameAndNotesEnabled);
}

// Next on the column page: turns the page's boxes into the format that textFormat() later gives to
// the importer. A refused entry leaves the page open with the format unchanged.
void TFormImport::csvNext()
{
    TFormImportCSVFile& page = *m_csv;
    bool ok = false;
    // The conversion fails for an empty box, for letters and for a number too large for an int.
    const int skip = page.EditSkipLines->text().trimmed().toInt(&ok);
    if (!ok) {
        showWarning("Please enter a number of lines to skip at the beginning of the file");
        page.EditSkipLines->setFocus();
        return;
    }
    page.format.skipLines = skip;
    page.format.delimiter = delimiterOfIndex(page.ComboDelimiter->currentIndex());
    // Takes the column number from the item's data, not from its position: item 2 of the name
    // picker carries 1 and so means the second field. The first item, where it stands for none,
    // and a picker without a selection both give -1.
    const auto column = [](QComboBox* combo, bool firstIsNone) {
        const int index = combo->currentIndex();
        if (index < 0 || (firstIsNone && index == 0))
            return -1;
        return combo->itemData(index).toInt();
    };
    page.format.urlColumn = column(page.ComboURLPosition, false);
    page.format.nameColumn = column(page.ComboNamePosition, true);
    page.format.notesColumn = column(page.ComboNotesPosition, true);
    showSettingsPage(true);
}

// Shows the settings for the current source with the saved group and schedule. Its Back leads to
// the source page, also for a text file, and whatever was changed here without Next is replaced by
// the saved values at the next showing.
void TFormImport::showSettingsPage(bool restoreUpdateOptions)
{
    TFormImportSettings& page = *m_settings;
    bind(m_settings, [this] { showSourcePage(); }, [this] { settingsNext(); });
    const Preferences& pref = m_config.Pref;
    if (page.ComboGroup->count() == 0 || page.ComboSchedule->count() == 0)
        fillLists();
    page.ComboGroup->setEditText(q(pref.import_group));
    // A saved schedule that no longer exists gives -1, and the entry selected by fillLists then
    // stays.
    const int match = page.ComboSchedule->findData(pref.import_schedule_id);
    if (match >= 0)
        page.ComboSchedule->setCurrentIndex(match);
    // When false, the update boxes keep the ticks the user left in them.
    if (restoreUpdateOptions) {
        page.CheckUpdateGroup->setChecked(pref.import_update_group);
        page.CheckUpdateSchedule->setChecked(pref.import_update_schedule);
        page.CheckUpdateNotes->setChecked(pref.import_update_notes);
        page.CheckUpdateChangeSettings->setChecked(pref.import_update_change_settings);
        page.CheckUpdateMatchStrings->setChecked(pref.import_update_match_strings);
        page.CheckUpdateAdvancedSettings->setChecked(pref.import_update_advanced_settings);
    }
    const ImportSourceKind kind = source();
    const bool exportFile = kind == ImportSourceKind::ExportFile;
    // An export file brings its own groups and schedules, so neither box applies to it.
    page.ComboGroup->setEnabled(!exportFile);
    page.ComboSchedule->setEnabled(!exportFile);
    page.CheckUpdateGroup->setEnabled(true);
    page.CheckUpdateSchedule->setEnabled(true);
    page.CheckUpdateChangeSettings->setEnabled(true);
    // Boxes that make no sense for the source are disabled but keep their ticks. updateOptions()
    // counts a disabled box as off.
    page.CheckUpdateNotes->setEnabled(exportFile || kind == ImportSourceKind::TextFile);
    page.CheckUpdateMatchStrings->setEnabled(exportFile);
    page.CheckUpdateAdvancedSettings->setEnabled(exportFile);
}

// Next on the settings page: checks the group, saves the choices and starts the run. The check
// comes first, so a refused group changes no preference.
void TFormImport::settingsNext()
{
    TFormImportSettings& page = *m_settings;
    Preferences& pref = m_config.Pref;
    std::string box = page.ComboGroup->currentText().toStdString();
    std::string group = box;
    // A group typed for the sites is kept as the site editor keeps one: without empty names, and
    // refused when it names none. An export file carries its own groups; the box is not used then.
    if (source() != ImportSourceKind::ExportFile) {
        std::string warning;
        group = requiredGroup(box, &warning);
        if (group.empty()) {
            page.ComboGroup->setEditText(QString::fromStdString(box));
            showWarning("%s", warning.c_str());
            page.ComboGroup->setFocus();
            return;
        }
    }
    const int index = page.ComboSchedule->currentIndex();
    // Without a selection -1 is saved, whereas scheduleId() reports 0 to the importer in that
    // case.
    pref.import_schedule_id = index >= 0 ? page.ComboSchedule->itemData(index).toInt() : -1;
    pref.import_group = group;
    // The ticks are saved even for disabled boxes, so they survive a source that cannot use them.
    // With "Update match strings" ticked, a favourites import saves true here while
    // updateOptions() gives it false.
    pref.import_update_group = page.CheckUpdateGroup->isChecked();
    pref.import_update_schedule = page.CheckUpdateSchedule->isChecked();
    pref.import_update_notes = page.CheckUpdateNotes->isChecked();
    pref.import_update_change_settings = page.CheckUpdateChangeSettings->isChecked();
    pref.import_update_match_strings = page.CheckUpdateMatchStrings->isChecked();
    pref.import_update_advanced_settings = page.CheckUpdateAdvancedSettings->isChecked();
    savePreferences();
    if (source() == ImportSourceKind::None)
        return;
    // No bind here: showPage disables the three buttons and connects them to the progress page
    // itself. The importer does not run inside this call; the page posts its start to the event
    // loop once it is visible.
    m_stack->setCurrentWidget(m_progressArea);
    m_progress->showPage();
}

ImportSourceKind TFormImport::source() const
{
    if (m_source->RadioSourceHWExport->isChecked())
        return ImportSourceKind::ExportFile;
    if (m_source->RadioSourceIEFavorites->isChecked())
        return ImportSourceKind::IEFavorites;
    if (m_source->RadioSourceFFBookmarks->isChecked())
        return ImportSourceKind::FirefoxBookmarks;
    if (m_source->RadioSourceCSVFile->isChecked())
        return ImportSourceKind::TextFile;
    return ImportSourceKind::None;
}

// The folder or file the importer reads, kept in a different place for each kind of source. Export
// and bookmark files share the settings page's member, which holds whichever was picked last.
std::string TFormImport::fileName() const
{
    switch (source()) {
    case ImportSourceKind::IEFavorites: return m_favoritesFolder;
    case ImportSourceKind::TextFile: return m_csv->fileName;
    default: return m_settings->fileName;
    }
}

// Reads the box itself and cleans the text again, because settingsNext saves the cleaned group in
// the preferences without writing it back to the box.
std::string TFormImport::group() const
{
    // As Next took it: without empty names.
    return cleanGroupPath(m_settings->ComboGroup->currentText().toStdString());
}

// The id travels as the item's data, so the order of the list does not matter.
int TFormImport::scheduleId() const
{
    const int index = m_settings->ComboSchedule->currentIndex();
    return index >= 0 ? m_settings->ComboSchedule->itemData(index).toInt() : 0;
}

ImportUpdateOptions TFormImport::updateOptions() const
{
    // Both conditions are needed, since showSettingsPage disables boxes without clearing their
    // ticks.
    const auto on = [](const QCheckBox* box) { return box->isEnabled() && box->isChecked(); };
    const TFormImportSettings& p = *m_settings;
    return ImportUpdateOptions{on(p.CheckUpdateGroup),        on(p.CheckUpdateSchedule),
                               on(p.CheckUpdateNotes),        on(p.CheckUpdateChangeSettings),
                               on(p.CheckUpdateMatchStrings), on(p.CheckUpdateAdvancedSettings)};
}

// Valid for a run once csvNext has filled it; before that fillColumnPickers has set at most the
// delimiter.
TextFileFormat TFormImport::textFormat() const
{
    return m_csv->format;
}
