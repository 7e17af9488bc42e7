// The Setup dialog and the shared-schedule editor, offscreen, every widget found by its object name.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "EditSiteTestSupport.h"
#include "GuiTestApp.h"
#include "TypeIntoBox.h"
#include "app/messages/MainWindowLocks.h"
#include "app/forms/FormPreferencesSrc.h"
#include "app/forms/FormSchedulesSrc.h"
#include "app/forms/SoundPlayer.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/PreferenceColumns.h"
#include "app/store/PreferencesCompare.h"
#include "app/store/SiteSchema.h"
#include "common/TestEnv.h"
#include "platform/MessageSink.h"

namespace {

// Plays nothing and notes each file it is handed, so a test can tell a click that reached the
// player from one the dialog stopped earlier with a warning. Setting `works` to false makes the
// next plays report failure.
class FakeSoundPlayer : public SoundPlayer {
public:
    bool play(const QString& file) override
    {
        // Noted before the result is returned, so a play that fails is counted as well.
        played.push_back(file);
        return works;
    }
    bool works = true;
    std::vector<QString> played;
};

// Answers at once in place of a modal file dialog, which would otherwise block the test. It keeps
// the start folder and the proposed name of each file request, so a test can check where a second
// dialog would have opened.
class RecordingPicker : public FilePicker {
public:
    // Folder requests are answered as cancelled and are not recorded.
    bool pickFolder(QWidget*, const QString&, const QString&, QString*) override { return false; }
    bool pickOpenFile(QWidget*, const QString&, const QString& startFolder, const QString& proposedName,
                      const QString&, QString* path) override
    {
        // Recorded ahead of the answer, so cancelled requests count in the sizes the tests
        // compare.
        starts.push_back(startFolder);
        names.push_back(proposedName);
        // An empty string inside `answers` means cancelled and does not fall through to `file`;
        // `file` is used only once the list has run out. With {"a.wav", ""} the first call picks
        // a.wav, the second is cancelled, and the third returns `file`.
        const QString answer = answers.isEmpty() ? file : answers.takeFirst();
        if (answer.isEmpty())
            return false;
        *path = answer;
        return true;
    }
    QString file;
    QStringList answers; // the dialog's answers in turn (empty: cancelled), then `file`
    std::vector<QString> starts, names;
};

// Each test gets its own temporary folder, configuration, recorded messages and dialog. C++ builds
// the members in the order they are declared and destroys them in reverse, and several take an
// earlier one in their constructor, so the order of the declarations below is part of the setup.
class FormPreferencesTest : public testing::Test {
protected:
    // `dir` is declared above `config`, so its path already exists when the store folders are put
    // together; `locks` in turn needs a finished `config`.
    FormPreferencesTest() : config(StoreFolders{dir.path() + "/", dir.path() + "/program/"}), locks(config)
    {
        config.setStartupPreferences();
        config.dataFilePath = dir.file("hrwick.dat");
        EXPECT_TRUE(config.DB_Open(false));
        // The schedule test counts the rows of this table at its end, so the table has to exist by
        // then.
        config.db->execDML((scheduleCreateSql() + ";").c_str());
        // Publishes the startup values, so that the tests start from a known snapshot and can tell
        // whether the dialog has published another.
        config.publishPreferences();
        // The dialog receives plain pointers to the two fakes. Both are declared before it and
        // therefore outlive it.
        dialog.setSoundPlayer(&sound);
        dialog.setFilePicker(&picker);
    }

    template <class W>
    W* w(const char* name)
    {
        // The search matches object name and widget type together, so a control that changes from
        // one class to another fails here too. The check is an EXPECT because gtest's fatal ASSERT
        // cannot be used in a function that returns a value.
        W* widget = dialog.findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Runs editPreferences while `step` works on the open dialog.
    bool run(std::function<void()> step)
    {
        // The result is that of editPreferences: the tests expect true after an accepted OK and
        // false after Cancel or Escape. The last callback is the way to close the dialog from
        // outside, as a rejection.
        return whileOpen(dialog, std::move(step), [&] { return dialog.editPreferences(config); },
                         [&] { dialog.done(QDialog::Rejected); });
    }

    // Leaves out questions such as "Save changes?", so a test can compare the complete list of
    // warnings without caring whether closing the dialog asked something.
    std::vector<std::string> warnings() const
    {
        std::vector<std::string> texts;
        for (const auto& box : sink.boxes())
            if (box.kind == platform::MessageKind::Warning)
                texts.push_back(box.text);
        return texts;
    }

    QApplication* app = guiTestApp(); // before the first widget
    hwtest::TempDir dir;
    platform::RecordingMessageSink sink;
    // Needs the address of `sink`, so it stays below it; standing above the configuration and the
    // widgets, it is in place before they are built.
    platform::ScopedMessageSink scopedSink{&sink};
    Configuration config;
    MainWindowLocks locks;
    TFormSchedules scheduleEditor;
    FakeSoundPlayer sound;
    RecordingPicker picker;
    // Declared last, so it is destroyed first, while the editor, the locks and the fakes it was
    // given still exist.
    TFormPreferences dialog{scheduleEditor, locks};
};

} // namespace

// The dialog is never opened here, so all of this has to be in place once it is constructed.
TEST_F(FormPreferencesTest, ControlsCarryTheirCaptions)
{
    struct Row {
        const char* name;
        const char* caption;
    };
    // text() returns the caption with its ampersand, which marks the Alt shortcut letter. Moving
    // the ampersand therefore fails the test even when the visible words stay the same.
    const Row checks[] = {
        {"CheckAutostart", "&Start automatically at log-in"},
        {"CheckNotifySound", "&Play sound"},
        {"CheckSMTPEHLO", "Use EHLO instead of HELO"},
        {"CheckPOPBeforeSMTP", "This server requires POP before SMTP"},
        {"CheckIgnoreJavascriptErrors", "Silently ignore javascript errors"},
        {"CheckSaveMarkSiteAsReadAfterSave", "Mark as read when page has been saved to disk"},
    };
    for (const Row& r : checks)
        EXPECT_EQ(w<QCheckBox>(r.name)->text().toStdString(), r.caption);
    const Row buttons[] = {{"ButtonOK", "&OK"}, {"ButtonCancel", "&Cancel"}, {"ButtonHelp", "&Help"},
                           {"ButtonSendTestEmail", "Send test mail"}, {"ButtonScheduleAdd", "&Add"},
                           {"ButtonAdd", "&Add ->"}, {"ButtonRemove", "<- &Remove"},
                           {"ButtonTestCustomSound", "Test"}, {"ButtonClearScriptKeywords", "C&lear"}};
    for (const Row& r : buttons)
        EXPECT_EQ(w<QPushButton>(r.name)->text().toStdString(), r.caption);
    EXPECT_EQ(dialog.windowTitle(), "Setup");
    // The network page names where the default proxy really comes from.
    EXPECT_EQ(w<QLabel>("LabelSystemProxy")->text().toStdString(),
              "Harrowick uses the system's proxy settings\n(http_proxy, https_proxy, no_proxy) as default.");
    auto* pages = w<QTabWidget>("PageControl");
    QStringList captions;
    for (int i = 0; i < pages->count(); ++i)
        captions << pages->tabText(i);
    // The lists are compared in sequence, so the order of the pages is fixed along with their
    // names.
    EXPECT_EQ(captions, (QStringList{"General", "Scheduling", "Network", "Email", "Misc.", "Site defaults", "Scripts",
                                     "Blog layout"}));
    EXPECT_EQ(w<QLineEdit>("EditSMTPPassword")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w<QLineEdit>("EditPOP3Password")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w<QLineEdit>("EditProxyPassword")->echoMode(), QLineEdit::Password);
    // isVisible() would be false for every child of a dialog that is not open. isVisibleTo() asks
    // whether the button would appear if the dialog were shown, which is the real question here.
    EXPECT_FALSE(w<QPushButton>("ButtonSendTestEmail")->isVisibleTo(&dialog));
}

TEST_F(FormPreferencesTest, CancelWithoutChangesTouchesNothing)
{
    const auto snapshot = config.preferencesSnapshot();
    const Preferences before = config.Pref;
    // Escape goes to a check box on purpose: a check box has no use for the key and lets it travel
    // up to the dialog, as it would for a user.
    for (const char* way : {"cancel", "escape"}) {
        EXPECT_FALSE(run([&] {
            if (std::string(way) == "cancel")
                w<QPushButton>("ButtonCancel")->click();
            else
                QTest::keyClick(w<QCheckBox>("CheckAutostart"), Qt::Key_Escape);
        })) << way;
        EXPECT_EQ(config.preferencesSnapshot(), snapshot);
        // The published snapshot and the live preferences are checked separately, since a stray
        // write to `Pref` would not show in a snapshot that was never republished.
        EXPECT_TRUE(differingPreferenceColumns(before, config.Pref).empty());
    }
    EXPECT_TRUE(sink.boxes().empty()); // no "Save changes?"
}

// Text put into a field by any means (a middle-button paste inserts it without a key press) is a
// change: Escape then asks before dropping it. Every editable text field of the dialog is tried.
TEST_F(FormPreferencesTest, AnyEditOfAnyFieldIsAChangeThatEscapeAsksAbout)
{
    std::vector<QString> fields;
    // The line edit inside an editable combo box has no object name of its own, so the name of its
    // parent is stored instead. The loop below turns that name back into the inner line edit.
    for (QLineEdit* e : dialog.findChildren<QLineEdit*>())
        if (!e->isReadOnly())
            fields.push_back(e->objectName().isEmpty() ? e->parentWidget()->objectName() : e->objectName());
    for (QPlainTextEdit* e : dialog.findChildren<QPlainTextEdit*>())
        if (!e->isReadOnly())
            fields.push_back(e->objectName());
    // With no field found the loop would run zero times and the test would pass without trying
    // anything.
    ASSERT_FALSE(fields.empty());
    const Preferences before = config.Pref;
    for (const QString& name : fields) {
        SCOPED_TRACE(name.toStdString());
        // Boxes of the previous field would otherwise add to the count checked below.
        sink.clear();
        sink.setAnswer(false); // "Save changes?" No
        EXPECT_FALSE(run([&] {
            QWidget* field = dialog.findChild<QWidget*>(name);
            // ASSERT leaves only this lambda, not the whole test, so the expectations after run()
            // are still evaluated.
            ASSERT_NE(field, nullptr);
            auto* line = qobject_cast<QLineEdit*>(field);
            if (auto* combo = qobject_cast<QComboBox*>(field))
                line = combo->lineEdit();
            // The new text has to differ from the old, or there is no change to ask about: a box
            // holding "15" gets "7", and a box already holding "7" gets "8".
            if (line) {
                // Replaces the text, so that a field full to its length still changes.
                const QString pasted = line->text() == QStringLiteral("7") ? QStringLiteral("8") : QStringLiteral("7");
                line->selectAll();
                line->insert(pasted);
                // insert() respects the field's validator and length limit and may drop the text.
                // This shows that the field really took it, so a lacking question cannot be blamed
                // on a refused edit.
                EXPECT_EQ(line->text(), pasted);
            } else if (auto* memo = qobject_cast<QPlainTextEdit*>(field))
                memo->insertPlainText(QStringLiteral("7"));
            QTest::keyClick(w<QCheckBox>("CheckAutostart"), Qt::Key_Escape);
        }));
        // One box exactly: the question is asked, and answering No closes the dialog without
        // asking again.
        EXPECT_EQ(sink.boxes().size(), 1u);
        // The count above is a non-fatal check, so an empty list must not be indexed.
        if (!sink.boxes().empty()) {
            EXPECT_EQ(sink.boxes()[0].kind, platform::MessageKind::Question);
            EXPECT_EQ(sink.boxes()[0].text, "Save changes?");
        }
        // `before` was taken ahead of the loop, so a value that leaked in from any earlier field
        // would still show up here.
        EXPECT_TRUE(differingPreferenceColumns(before, config.Pref).empty());
    }
}

// The test mail is requested while a column change is still pending in the dialog. If that button
// wrote the dialog's state into the live preferences, the comparison after Cancel would reveal it.
TEST_F(FormPreferencesTest, ColumnChangeAndTestMailThenCancelKeepTheLiveOrder)
{
    const Preferences before = config.Pref;
    const auto snapshot = config.preferencesSnapshot();
    sink.setAnswer(false); // "Save changes?" No
    EXPECT_FALSE(run([&] {
        auto* inUse = w<QListWidget>("ListInUse");
        inUse->item(0)->setSelected(true);
        w<QPushButton>("ButtonRemove")->click();
        w<QPushButton>("ButtonSendTestEmail")->click();
        w<QPushButton>("ButtonCancel")->click();
    }));
    // The "Save changes?" question is no warning, so only the message about the mail queue is in
    // this list.
    EXPECT_EQ(warnings(), std::vector<std::string>{"Mail queue not activated, cannot queue test mail."});
    EXPECT_EQ(config.preferencesSnapshot(), snapshot);
    EXPECT_TRUE(differingPreferenceColumns(before, config.Pref).empty());
}

// One field takes an ordinary value and another is emptied. The emptied list of page types comes
// back as the default list instead of staying empty.
TEST_F(FormPreferencesTest, OkAppliesAndPublishesInOneStep)
{
    const auto snapshot = config.preferencesSnapshot();
    EXPECT_TRUE(run([&] {
        w<QLineEdit>("EditMaxDownloads")->setText("7");
        w<QLineEdit>("EditFollowLinksPageTypes")->setText("");
        w<QPushButton>("ButtonOK")->click();
    }));
    EXPECT_EQ(config.Pref.dl_max_concurrent, 7);
    EXPECT_EQ(config.Pref.follow_links_page_types, DEFAULT_FOLLOW_LINKS_PAGE_TYPES);
    // A different snapshot shows that OK published, and the next check that it carries the new
    // value; the live `Pref` alone would not prove either.
    EXPECT_NE(config.preferencesSnapshot(), snapshot);
    EXPECT_EQ(config.preferencesSnapshot()->dl_max_concurrent, 7);
}

// The default group is kept as typed, keys as a user types them, while a longer group that starts
// with it, or one that differs in letter case only, exists: that one is only offered in the list.
TEST_F(FormPreferencesTest, TheDefaultGroupIsKeptAsTyped)
{
    // One backslash after escaping, so the list holds the group Shopping\. "Shop" is the start of
    // it and "shopping" differs from it only in case, the two inputs a completing combo box could
    // replace with the listed group.
    config.groupList.insert("Shopping\\");
    struct Row {
        const char* typed;
        bool enter; // Enter ends the typing (and presses OK)
    };
    for (const Row& row : {Row{"Shop", false}, Row{"shopping", true}}) {
        SCOPED_TRACE(row.typed);
        EXPECT_TRUE(run([&] {
            typeIntoBox(w<QComboBox>("ComboDefaultGroup"), row.typed, row.enter);
            // In the row with Enter the key may already have pressed OK and closed the dialog, so
            // the button is clicked only while the dialog is still open.
            if (dialog.isVisible())
                w<QPushButton>("ButtonOK")->click();
        }));
        EXPECT_EQ(config.Pref.default_site_group, row.typed);
        EXPECT_EQ(config.preferencesSnapshot()->default_site_group, row.typed);
        // The single row is the Shopping group. The count is still 1 in the second round, so
        // "Shop", stored in the first, was not added to the list either.
        EXPECT_EQ(w<QComboBox>("ComboDefaultGroup")->count(), 1) << "the typed text is no new row";
    }
    EXPECT_TRUE(warnings().empty());
}

// A default group typed with leading, trailing or doubled backslashes is kept without them, as the
// site editor stores a group; A\B stays a sub-group B under A.
TEST_F(FormPreferencesTest, TheDefaultGroupLosesItsEmptyNames)
{
    struct Row {
        const char* typed;
        const char* kept;
    };
    for (const Row& row : {Row{"\\Lead", "Lead"}, Row{"Trail\\", "Trail"}, Row{"Mid\\\\dle", "Mid\\dle"},
                           Row{"A\\B", "A\\B"}}) {
        SCOPED_TRACE(row.typed);
        EXPECT_TRUE(run([&] {
            typeIntoBox(w<QComboBox>("ComboDefaultGroup"), row.typed);
            w<QPushButton>("ButtonOK")->click();
        }));
        EXPECT_EQ(config.Pref.default_site_group, row.kept);
        EXPECT_EQ(config.preferencesSnapshot()->default_site_group, row.kept);
    }
    EXPECT_TRUE(warnings().empty());
}

// Tab leaves every memo of Setup, so that the keyboard reaches the controls after it and OK.
TEST_F(FormPreferencesTest, TabMovesOnFromEachMemo)
{
    // Only the movement of the keyboard focus is tested, so the result of the dialog is not looked
    // at.
    run([&] {
        for (const char* memo : {"MemoEmailCustomBody", "MemoIgnoreJavascriptKeywords", "MemoBlogCSS"}) {
            SCOPED_TRACE(memo);
            expectTabLeavesMemo(w<QPlainTextEdit>(memo), "typed");
        }
        w<QPushButton>("ButtonCancel")->click();
    });
}

// The value 60 is one above the allowed range of 05-59, so OK has to refuse it, bring the network
// page with the faulty field to the front and leave the dialog open.
TEST_F(FormPreferencesTest, RefusedOkShowsThePageAndStaysOpen)
{
    // The refused edit is still pending when Cancel is clicked, so the question about saving is
    // answered with No.
    sink.setAnswer(false);
    EXPECT_FALSE(run([&] {
        w<QLineEdit>("EditReadTimeout")->setText("60");
        w<QPushButton>("ButtonOK")->click();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(w<QTabWidget>("PageControl")->currentWidget()->objectName(), "TabNetwork");
        w<QPushButton>("ButtonCancel")->click();
    }));
    // Fatal, because the next check reads the first element.
    ASSERT_FALSE(warnings().empty());
    EXPECT_EQ(warnings()[0],
              "Please enter the maximum number of seconds to wait for a page to start downloading (05-59)");
    EXPECT_NE(config.Pref.dl_read_timeout, 60);
}

// Four clicks on Test give three warnings and two plays: an empty box and an absent file are
// stopped before the player, then one play fails and one succeeds.
TEST_F(FormPreferencesTest, SoundTestWithTheFakePlayer)
{
    const std::string wav = dir.file("ding.wav");
    // The temporary stream is closed at the end of the statement, so the file is on disk before
    // the dialog looks for it. Its content does not matter, as the fake player never reads it.
    std::ofstream(wav) << "RIFF";
    picker.file = QString::fromStdString(wav);
    EXPECT_FALSE(run([&] {
        auto* edit = w<QLineEdit>("EditCustomSound");
        auto* test = w<QPushButton>("ButtonTestCustomSound");
        edit->setText("");
        EXPECT_FALSE(test->isEnabled());
        // The Test button follows this check box and not the text: it becomes enabled while the
        // file box is still empty, which is how the first warning can be reached.
        w<QCheckBox>("CheckNotifySound")->click();
        EXPECT_TRUE(test->isEnabled());
        test->click();
        edit->setText(QString::fromStdString(dir.file("missing.wav")));
        test->click();
        w<QPushButton>("ButtonSelectCustomSound")->click();
        EXPECT_EQ(edit->text().toStdString(), wav);
        sound.works = false;
        test->click();
        sound.works = true;
        test->click();
        // A second pick, made only to see which folder it starts in now that the box holds a
        // chosen file.
        w<QPushButton>("ButtonSelectCustomSound")->click();
        // Clears the mark for pending changes, so Cancel closes the dialog without asking about
        // them.
        dialog.changed = false;
        w<QPushButton>("ButtonCancel")->click();
    }));
    EXPECT_EQ(warnings(), (std::vector<std::string>{"No sound file specified", "The specified sound file does not exist",
                                                    "Error playing the specified sound file"}));
    // Fatal, because the following line reads the second entry, the successful play.
    ASSERT_EQ(sound.played.size(), 2u);
    EXPECT_EQ(sound.played[1].toStdString(), wav);
    ASSERT_EQ(picker.starts.size(), 2u);
    EXPECT_EQ(picker.starts[1].toStdString(), dir.path()); // the folder of the chosen file
}

// "Choose a sound file" takes only an existing file, as Qt's own dialog does (the desktop's does
// not): a name that is not there, or a folder, brings the warning and the dialog again, in the
// folder chosen and with the name chosen; cancelled then, the file box keeps what it held and OK
// stores that. An existing file, or a link to one, chosen then is the one taken and stored.
TEST_F(FormPreferencesTest, TheSoundDialogTakesOnlyAnExistingFile)
{
    const std::string wav = dir.file("ding.wav");
    std::ofstream(wav) << "RIFF";
    const std::string link = dir.file("link.wav");
    ASSERT_EQ(::symlink(wav.c_str(), link.c_str()), 0);
    const std::string folder = dir.file("folder.wav");
    // The folder carries a .wav ending, so only a check of what the path really is can reject it,
    // not a check of its name.
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // This path is never created on disk; OK is expected to store it all the same when the box is
    // left as it was.
    const std::string kept = dir.file("kept.wav");
    // Two wrong choices combined with two right ones make four rounds, each with a cancelled half
    // and a successful half.
    for (const std::string& missing : {dir.file("typed-but-missing.wav"), folder}) {
        for (const std::string& existing : {wav, link}) {
            SCOPED_TRACE(missing + " then " + existing);
            // The bare name after the last slash, for example folder.wav, which the second dialog
            // should propose.
            const std::string name = missing.substr(missing.rfind('/') + 1);
            // Set again for each round, since the second half of the round before stored the
            // existing file here.
            config.Pref.notify_custom_sound_file = kept;

            // Cancelled after the warning: the box keeps its file, and OK stores that.
            sink.clear();
            // Index 1 below must mean the second dialog of this very step, so the records start
            // empty.
            picker.starts.clear();
            picker.names.clear();
            picker.answers = {QString::fromStdString(missing), QString()};
            EXPECT_TRUE(run([&] {
                w<QPushButton>("ButtonSelectCustomSound")->click();
                EXPECT_EQ(w<QLineEdit>("EditCustomSound")->text().toStdString(), kept);
                w<QPushButton>("ButtonOK")->click();
            }));
            // Two requests: the one that was refused and the one after the warning. Further
            // requests would be cancelled by the picker, but they would raise this count.
            ASSERT_EQ(picker.starts.size(), 2u);
            // The repeated dialog is given the folder with its trailing slash, unlike the start
            // folder taken from the file box in the test before, which has none.
            EXPECT_EQ(picker.starts[1].toStdString(), dir.path() + "/");
            EXPECT_EQ(picker.names[1].toStdString(), name);
            EXPECT_EQ(warnings(), std::vector<std::string>{"The specified sound file does not exist"});
            EXPECT_EQ(config.Pref.notify_custom_sound_file, kept);

            // An existing file on the second try is the one taken.
            sink.clear();
            picker.starts.clear();
            // The box starts from kept.wav again, because the first half ended with that path
            // stored in the preferences.
            picker.answers = {QString::fromStdString(missing), QString::fromStdString(existing)};
            EXPECT_TRUE(run([&] {
                w<QPushButton>("ButtonSelectCustomSound")->click();
                w<QPushButton>("ButtonOK")->click();
            }));
            EXPECT_EQ(picker.starts.size(), 2u);
            EXPECT_EQ(warnings(), std::vector<std::string>{"The specified sound file does not exist"});
            // With link.wav the stored path is that of the link itself, not of the ding.wav it
            // points to.
            EXPECT_EQ(config.Pref.notify_custom_sound_file, existing);
        }
    }
}

// The test mail button is visible on the Email page and on the email page inside the site
// defaults, and is hidden again as soon as the inner tab changes to Save.
TEST_F(FormPreferencesTest, EmailPagesEnablingAndTheTestMailButton)
{
    EXPECT_FALSE(run([&] {
        auto* send = w<QPushButton>("ButtonSendTestEmail");
        auto* pages = w<QTabWidget>("PageControl");
        EXPECT_FALSE(send->isVisible());
        pages->setCurrentWidget(w<QWidget>("TabEmail"));
        EXPECT_TRUE(send->isVisible());
        pages->setCurrentWidget(w<QWidget>("TabSiteDefaults"));
        w<QTabWidget>("PageControlSiteDefaults")->setCurrentWidget(w<QWidget>("TabSiteDefaultsEmail"));
        EXPECT_TRUE(send->isVisible());
        w<QTabWidget>("PageControlSiteDefaults")->setCurrentWidget(w<QWidget>("TabSiteDefaultsSave"));
        EXPECT_FALSE(send->isVisible());
        pages->setCurrentWidget(w<QWidget>("TabEmail"));

        auto* ehlo = w<QCheckBox>("CheckSMTPEHLO");
        auto* auth = w<QCheckBox>("CheckSMTPAuthentication");
        // The starting state comes from the preferences, so both boxes are first brought to
        // checked. EHLO goes first, because authentication is disabled without it and click() does
        // nothing on a disabled button.
        if (!ehlo->isChecked())
            ehlo->click();
        if (!auth->isChecked())
            auth->click();
        EXPECT_TRUE(auth->isEnabled());
        EXPECT_TRUE(w<QWidget>("GroupBoxSMTPLogin")->isEnabled());
        ehlo->click(); // off: authentication and the login group go
        EXPECT_FALSE(auth->isEnabled());
        EXPECT_FALSE(w<QWidget>("GroupBoxSMTPLogin")->isEnabled());
        auto* pop = w<QCheckBox>("CheckPOPBeforeSMTP");
        const bool wasPop = pop->isChecked();
        pop->click();
        // The starting state of the box is not assumed: if it was off, one click turns it on and
        // the group must be enabled, and the other way round.
        EXPECT_EQ(w<QWidget>("GroupBoxPOP3Server")->isEnabled(), !wasPop);
        dialog.changed = false;
        w<QPushButton>("ButtonCancel")->click();
    }));
}

// Adds, renames and deletes one schedule, then cancels Setup, to show that schedule edits are not
// undone by that Cancel.
TEST_F(FormPreferencesTest, AddEditDeleteSchedulesThroughTheEditor)
{
    EXPECT_FALSE(run([&] {
        // Has to be set up before the click: the button opens the editor modally, and click()
        // returns only once the editor is closed again.
        nextModal([&] {
            scheduleEditor.findChild<QLineEdit*>("EditName")->setText("Night");
            scheduleEditor.findChild<QLineEdit*>("EditDailyTime")->setText("23:30");
            scheduleEditor.findChild<QPushButton*>("ButtonOK")->click();
        });
        w<QPushButton>("ButtonScheduleAdd")->click();
        auto* list = w<QTreeWidget>("ListSchedules");
        // Fatal within the lambda, since the next line uses the first row.
        ASSERT_EQ(list->topLevelItemCount(), 1);
        EXPECT_EQ(list->topLevelItem(0)->text(0), "Night");
        // The new schedule is offered as a default schedule straight away, without Setup having
        // been accepted.
        EXPECT_EQ(w<QComboBox>("ComboDefaultSchedule")->count(), 1);

        list->setCurrentItem(list->topLevelItem(0));
        nextModal([&] {
            // The editor is one shared object, so this also checks that it is filled with the time
            // entered when the schedule was added.
            EXPECT_EQ(scheduleEditor.findChild<QLineEdit*>("EditDailyTime")->text(), "23:30");
            scheduleEditor.findChild<QLineEdit*>("EditName")->setText("Late");
            scheduleEditor.findChild<QPushButton*>("ButtonOK")->click();
        });
        w<QPushButton>("ButtonScheduleEdit")->click();
        EXPECT_EQ(list->topLevelItem(0)->text(0), "Late");

        // Yes, in case Delete asks for confirmation.
        sink.setAnswer(true);
        list->setCurrentItem(list->topLevelItem(0));
        w<QPushButton>("ButtonScheduleDelete")->click();
        EXPECT_EQ(list->topLevelItemCount(), 0);
        dialog.changed = false;
        w<QPushButton>("ButtonCancel")->click();
    }));
    // The record stays in the list after Cancel, with its new name and a `deleted` mark. Deleting
    // takes it out of the visible list but does not unlink it from `scheduleList`, so code walking
    // that list has to look at the mark.
    ASSERT_NE(config.scheduleList, nullptr);
    EXPECT_EQ(config.scheduleList->name, "Late");
    EXPECT_TRUE(config.scheduleList->deleted);
    // Read from the database itself, so the mark in memory and the empty table are checked
    // independently.
    EXPECT_EQ(config.db->execScalar("SELECT count(*) FROM schedule;"), 0);
}

// Needs no configuration or database, so it uses the editor alone and creates the application and
// the message sink itself.
TEST(FormSchedulesTest, CancelLeavesTheRecordAlone)
{
    guiTestApp();
    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink scoped(&sink);
    TFormSchedules editor;
    Schedule schedule;
    schedule.name = "Keep";
    // Type 0 goes with the minutes radio button, which the first check in the open editor
    // confirms.
    schedule.type = 0;
    schedule.minutes = 15;
    const bool accepted = whileOpen(
        editor,
        [&] {
            EXPECT_TRUE(editor.findChild<QRadioButton*>("RadioMinutes")->isChecked());
            EXPECT_EQ(editor.findChild<QLineEdit*>("EditMinutes")->text(), "15");
            EXPECT_EQ(editor.findChild<QLineEdit*>("EditHourly")->text(), "1");
            editor.findChild<QLineEdit*>("EditName")->setText("Typed");
            // Zero is just below the minimum of 1, so OK must refuse. The name typed before it is
            // valid, yet it must not reach the record either: nothing is written until the whole
            // form passes.
            editor.findChild<QLineEdit*>("EditMinutes")->setText("0");
            editor.findChild<QPushButton*>("ButtonOK")->click(); // refused: minimum 1
            EXPECT_TRUE(editor.isVisible());
            editor.findChild<QPushButton*>("ButtonCancel")->click();
        },
        [&] { return editor.editSchedule(&schedule); }, [&] { editor.done(QDialog::Rejected); });
    EXPECT_FALSE(accepted);
    EXPECT_EQ(schedule.name, "Keep");
    EXPECT_EQ(schedule.minutes, 15);
    // The refused OK accounts for the only box. Cancel in this editor drops the typed text without
    // a question, unlike Cancel in Setup.
    ASSERT_EQ(sink.boxes().size(), 1u);
    EXPECT_EQ(sink.boxes()[0].text, "Please enter the number of minutes between site checks (minimum 1)");
}
