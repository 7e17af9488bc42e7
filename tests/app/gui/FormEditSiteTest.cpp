/*
 * Works the site editor through its real controls and checks what it stores in a TrackedSite.
 * add() and edit() open the form with AddNewSite or EditSite by way of whileOpen, and a step types
 * and clicks while the dialog is up; the outcome is read from the returned bool, the record and
 * the messages in the recording sink. Configuration supplies the preferences, shared schedules and
 * site list, so a test sets these before it opens the dialog. The match editor, memo window and
 * folder picker are handed in, the last two as scripted doubles whose answers are set beforehand.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "EditSiteTestSupport.h"
#include "StoreTestSupport.h"
#include "TypeIntoBox.h"
#include "app/forms/FormEditMatchStringSrc.h"
#include "app/messages/MainWindowLocks.h"
#include "app/forms/FormEditSiteSrc.h"
#include "app/store/Configuration.h"
#include "app/store/Schedule.h"
#include "app/store/TrackedSite.h"
#include "platform/MessageSink.h"

using platform::MessageKind;

// The members are public because the row lambdas of EditResetsOnlyWhatChanged call child() through
// a FormEditSiteTest reference, and a TEST_F body, being in a derived class, may not reach
// protected members through a base reference.
class FormEditSiteTest : public testing::Test {
public:
    // The form is given pointers to these three. They are members declared before it, so they are
    // still alive when it is destroyed.
    FormEditSiteTest()
    {
        form.setMemoEditor(&memo);
        form.setFilePicker(&picker);
        form.setLocks(&locks);
    }

    template <typename T>
    T* child(const char* name)
    {
        T* widget = form.findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Runs AddNewSite (empty name and URL unless given) while `step` works on the open dialog.
    bool add(TrackedSite* site, std::function<void()> step, const std::string& url = "", const std::string& name = "",
             const std::string& lastGroup = "")
    {
        return whileOpen(form, step, [&] { return form.AddNewSite(groups, lastGroup, site, name, url); },
                         [&] { form.closeEditor(); });
    }

    // OK writes into site itself; the group argument is the one the record holds, so the box opens
    // on it.
    bool edit(TrackedSite* site, std::function<void()> step)
    {
        return whileOpen(form, step, [&] { return form.EditSite(groups, site->site_group, site); },
                         [&] { form.closeEditor(); });
    }

    // Puts a new record at the head of config.siteList, so the one stored last comes first and
    // earlier ones stay in the list for later rows. The name is made from the id, as in Stored 1,
    // which is how the duplicate warning tells which record it found.
    TrackedSite* storedSite(const std::string& id, const std::string& url)
    {
        auto* site = new TrackedSite;
        site->id = id;
        site->url = url;
        site->name = "Stored " + id;
        site->site_group = "Beta";
        site->next = config.siteList;
        config.siteList = site;
        return site;
    }

    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& box : sink.boxes())
            out.push_back(box.text);
        return out;
    }

    // Declaration order is construction order: the application comes before any widget, config
    // before locks, and config and matchEditor before form, which is built from them. Destruction
    // runs the other way, so form goes first.
    QApplication* app = guiTestApp();
    std::vector<std::string> groups{"Alpha", "Beta"}; // the group box's rows
    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink scoped{&sink};
    Configuration config;
    MainWindowLocks locks{config};
    ScriptedMemoEditor memo;
    ScriptedFilePicker picker;
    TFormEditMatchString matchEditor;
    TFormEditSite form{config, matchEditor};
};

TEST_F(FormEditSiteTest, EveryControlExistsWithClassAndCaption)
{
    struct Row {
        const char* name;
        const char* className;
        const char* text; // button, check box, radio, label or group title; nullptr: not compared
    };
    const std::vector<Row> rows = {
        {"PageControl", "QTabWidget", nullptr}, {"PageControlAlerts", "QTabWidget", nullptr},
        {"PageControlMatching", "QTabWidget", nullptr}, {"PageControlAdvanced", "QTabWidget", nullptr},
        {"TabSiteInfo", "QWidget", nullptr}, {"TabScheduling", "QWidget", nullptr}, {"TabAlerts", "QWidget", nullptr},
        {"TabMatching", "QWidget", nullptr}, {"TabMatchingIgnore", "QWidget", nullptr},
        {"TabAdvanced", "QWidget", nullptr}, {"TabAdvancedFollowLinks", "QWidget", nullptr},
        {"TabStats", "QWidget", nullptr},
        {"EditURL", "QLineEdit", nullptr}, {"LabelURL", "QLabel", "&Address:"},
        {"EditName", "QLineEdit", nullptr}, {"LabelName", "QLabel", "&Name:"},
        {"ComboGroup", "QComboBox", nullptr}, {"LabelGroup", "QLabel", "&Group:"},
        {"MemoNotes", "QPlainTextEdit", nullptr}, {"LabelNotes", "QLabel", "No&tes:"},
        {"CheckNotifyOnError", "QCheckBox", "Notify on &error"},
        {"CheckNotifyOnRemovedTextOnly", "QCheckBox", "Notify on removed text only"},
        {"CheckShowRemovedText", "QCheckBox", "Show &removed text"},
        {"LabelShowRemovedTextHelp", "QLabel", nullptr},
        {"CheckIncludeInChecks", "QCheckBox", "&Include site in scheduled and batch checks"},
        {"RadioSharedSchedule", "QRadioButton", "&Schedule:"}, {"ComboSchedule", "QComboBox", nullptr},
        {"RadioMinutes", "QRadioButton", "&Every"}, {"EditMinutes", "QLineEdit", nullptr},
        {"RadioHourly", "QRadioButton", "&Hourly, "}, {"EditHourly", "QLineEdit", nullptr},
        {"RadioDaily", "QRadioButton", "&Daily at"}, {"EditDailyTime", "QLineEdit", nullptr},
        {"RadioWeekly", "QRadioButton", "&Weekly at "}, {"EditWeeklyTime", "QLineEdit", nullptr},
        {"ComboWeeklyDay", "QComboBox", nullptr},
        {"RadioMonthly", "QRadioButton", "&Monthly at"}, {"EditMonthlyTime", "QLineEdit", nullptr},
        {"ComboMonthlyDay", "QComboBox", nullptr},
        {"CheckSendEmail", "QCheckBox", "Send notification by email"},
        {"GroupEmailOptions", "QGroupBox", " Email options "},
        {"CheckEmailCustomOptions", "QCheckBox", "Override default email options"},
        {"LabelEmailToAddress", "QLabel", "To email address:"}, {"EditEmailToAddress", "QLineEdit", nullptr},
        {"LabelEmailToName", "QLabel", "To name:"}, {"EditEmailToName", "QLineEdit", nullptr},
        {"LabelEmailFromAddress", "QLabel", "From email address:"}, {"EditEmailFromAddress", "QLineEdit", nullptr},
        {"LabelEmailFromName", "QLabel", "From name:"}, {"EditEmailFromName", "QLineEdit", nullptr},
        {"LabelEmailSubject", "QLabel", "Subject:"}, {"EditEmailSubject", "QLineEdit", nullptr},
        {"LabelMessageOptions", "QLabel", "Message options"},
        {"LabelEmailContentType", "QLabel", "Content email type:"}, {"ComboEmailContentType", "QComboBox", nullptr},
        {"CheckEmailAttachOldVersion", "QCheckBox", "Attach old web page version"},
        {"CheckEmailAttachNewVersion", "QCheckBox", "Attach new web page version"},
        {"CheckEmailAttachNewVersionWithChanges", "QCheckBox", "Attach new web page version with changes highlighted"},
        {"CheckEmailMarkSiteAsReadAfterEmailSent", "QCheckBox", "Mark site as read when email has been sent"},
        {"ButtonEmailEditCustomBody", "QPushButton", "Edit custom email text"},
        {"CheckSavePage", "QCheckBox", "Save page to disk"}, {"GroupSaveOptions", "QGroupBox", " Save options "},
        {"CheckSaveCustomOptions", "QCheckBox", "Override default save options"},
        {"LabelSaveInFolder", "QLabel", "Save in folder:"}, {"EditSaveInFolder", "QLineEdit", nullptr},
        {"ButtonSaveSelectFolder", "QPushButton", "..."},
        {"LabelSaveChangesFilename", "QLabel", "Changes filename:"}, {"EditSaveChangesFilename", "QLineEdit", nullptr},
        {"LabelSaveErrorsFilename", "QLabel", "Errors filename:"}, {"EditSaveErrorsFilename", "QLineEdit", nullptr},
        {"CheckSaveMarkSiteAsReadAfterSave", "QCheckBox", "Mark site as read when page has been saved to disk"},
        {"LabelHTTPAuthUsername", "QLabel", "&Username:"}, {"EditHTTPAuthUsername", "QLineEdit", nullptr},
        {"LabelHTTPAuthPassword", "QLabel", "&Password:"}, {"EditHTTPAuthPassword", "QLineEdit", nullptr},
        {"ListIgnore", "QTreeWidget", nullptr}, {"ListMustMatch", "QTreeWidget", nullptr},
        {"ButtonIgnoreAdd", "QPushButton", "&Add"}, {"ButtonIgnoreDelete", "QPushButton", "D&elete"},
        {"ButtonHelpRegExp", "QPushButton", "Help"}, {"ButtonMustMatchAdd", "QPushButton", "A&dd"},
        {"ButtonMustAddDelete", "QPushButton", "De&lete"}, {"ButtonHelpRegExp2", "QPushButton", "Help"},
        {"EditIgnoreIndividualChangesWordcount", "QLineEdit", nullptr},
        {"EditIgnoreEntireChangesWordcount", "QLineEdit", nullptr},
        {"LabelFollowLinksChild", "QLabel", ""}, {"CheckFollowLinks", "QCheckBox", "Follow Links"},
        {"GroupFollowLinks", "QGroupBox", " Follow Links (check entire site) options "},
        {"LabelFollowLinksWhich", "QLabel", "Links to follow:"}, {"ComboLinksToFollow", "QComboBox", nullptr},
        {"LabelFollowLinksDepth", "QLabel", "Link depth:"}, {"EditFollowLinksDepth", "QLineEdit", nullptr},
        {"LabelFollowLinksWhitelist", "QLabel", "Only follow links matching these patterns:"},
        {"MemoFollowLinksWhitelist", "QPlainTextEdit", nullptr},
        {"LabelFollowLinksBlacklist", "QLabel", "Never follow links matching these patterns:"},
        {"MemoFollowLinksBlacklist", "QPlainTextEdit", nullptr},
        {"ComboForcedEncoding", "QComboBox", nullptr}, {"ComboPopUps", "QComboBox", nullptr},
        {"CheckRemoveJavascriptAll", "QCheckBox", "Remove a&ll Javascript from page"},
        {"CheckRemoveJavascriptByKeyword", "QCheckBox", "Remove Javascript by &keyword"},
        {"EditDateAdded", "QLineEdit", nullptr}, {"EditDateLastView", "QLineEdit", nullptr},
        {"EditDateLastCheck", "QLineEdit", nullptr}, {"EditDateLastUpdate", "QLineEdit", nullptr},
        {"EditNumberOfViews", "QLineEdit", nullptr}, {"EditNumberOfChecks", "QLineEdit", nullptr},
        {"EditNumberOfUpdates", "QLineEdit", nullptr},
        {"ButtonOK", "QPushButton", "&OK"}, {"ButtonCancel", "QPushButton", "&Cancel"},
        {"ButtonHelp", "QPushButton", "Hel&p"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget* w = form.findChild<QWidget*>(row.name);
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), row.className);
        // A null text skips the comparison, an empty one does not: LabelFollowLinksChild has to
        // show nothing while no sub page is open.
        if (!row.text)
            continue;
        QString text;
        // Push buttons, check boxes and radio buttons share QAbstractButton, so one cast covers
        // the three. Captions are compared with their ampersands, which fixes the keyboard
        // shortcuts as well.
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            text = b->text();
        else if (auto* l = qobject_cast<QLabel*>(w))
            text = l->text();
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            text = g->title();
        EXPECT_EQ(text.toStdString(), row.text);
    }
    struct Length {
        const char* name;
        int maxLength;
    };
    const std::vector<Length> lengths = {
        {"EditMinutes", 4}, {"EditHourly", 2}, {"EditDailyTime", 8}, {"EditWeeklyTime", 8}, {"EditMonthlyTime", 8},
        {"EditEmailToAddress", 256}, {"EditEmailToName", 64}, {"EditEmailFromAddress", 64},
        {"EditEmailFromName", 64}, {"EditEmailSubject", 256}, {"EditSaveInFolder", 256},
        {"EditSaveChangesFilename", 64}, {"EditSaveErrorsFilename", 64},
        {"EditIgnoreIndividualChangesWordcount", 3}, {"EditIgnoreEntireChangesWordcount", 3},
        {"EditFollowLinksDepth", 2},
    };
    for (const Length& l : lengths) {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(child<QLineEdit>(l.name)->maxLength(), l.maxLength);
    }
    EXPECT_EQ(child<QLineEdit>("EditHTTPAuthPassword")->echoMode(), QLineEdit::Password);
    // Rows count from 0: row 21 is the 22nd, and row 6 is the seventh day, Sunday.
    EXPECT_EQ(child<QComboBox>("ComboMonthlyDay")->count(), 31);
    EXPECT_EQ(child<QComboBox>("ComboMonthlyDay")->itemText(21), QString("22nd"));
    EXPECT_EQ(child<QComboBox>("ComboWeeklyDay")->itemText(6), QString("Sunday"));
    EXPECT_EQ(child<QComboBox>("ComboPopUps")->itemText(2), QString("Never allow popups on this site"));
    EXPECT_EQ(child<QComboBox>("ComboLinksToFollow")->count(), 4);
    EXPECT_TRUE(child<QComboBox>("ComboGroup")->isEditable());
    EXPECT_TRUE(child<QComboBox>("ComboForcedEncoding")->isEditable());
    EXPECT_TRUE(child<QPushButton>("ButtonOK")->isDefault());
    EXPECT_EQ(child<QTreeWidget>("ListIgnore")->headerItem()->text(0), QString("Match string"));
    EXPECT_EQ(child<QTabWidget>("PageControlAdvanced")->currentWidget(),
              form.findChild<QWidget*>("TabAdvancedFollowLinks"));
}

TEST_F(FormEditSiteTest, AddStoresAndStampsTheNewSite)
{
    TrackedSite site;
    // Values as if left over from earlier use of the record, set so that the zeros and false
    // expected below can only come from the form.
    site.time_last_checked_local = 99;
    site.num_checks = 4;
    site.unread = true;
    // Clock readings in whole seconds on both sides of the dialog. A site created within the same
    // second as a reading is stamped with an equal time, so the bounds are inclusive.
    const int64_t before = std::time(nullptr);
    const bool ok = add(&site, [&] {
        EXPECT_EQ(form.windowTitle(), QString("Track new site"));
        // No name was passed, so the box takes the address. Miscellaneous is shown as text
        // although the two rows are Alpha and Beta: the count stays 2, and the group comes into
        // being by being stored with the site.
        EXPECT_EQ(child<QLineEdit>("EditName")->text(), QString("http://a.org/x"));
        EXPECT_EQ(child<QComboBox>("ComboGroup")->currentText(), QString("Miscellaneous"));
        EXPECT_EQ(child<QComboBox>("ComboGroup")->count(), 2);
        child<QPushButton>("ButtonOK")->click();
    }, "http://a.org/x");
    const int64_t after = std::time(nullptr);
    EXPECT_TRUE(ok);
    EXPECT_EQ(site.url, "http://a.org/x");
    EXPECT_EQ(site.name, "http://a.org/x");
    EXPECT_EQ(site.site_group, "Miscellaneous");
    EXPECT_GE(site.time_created, before);
    EXPECT_LE(site.time_created, after);
    EXPECT_EQ(site.time_last_checked_local, 0);
    EXPECT_EQ(site.num_checks, 0);
    EXPECT_FALSE(site.unread);
    EXPECT_EQ(site.default_schedule_id, 0) << "no shared schedule row to take";
    // Type 2 is the daily schedule: in EditResetsOnlyWhatChanged a record with type 2 and hour 10
    // shows 10:00 in the daily field.
    EXPECT_EQ(site.schedule_type, 2) << "the record's own schedule is kept";
    EXPECT_TRUE(sink.boxes().empty());
    EXPECT_EQ(locks.sitesHolder(), "No-one");
}

// The editable boxes store the text typed into them, keys as a user types them: a longer row that
// starts with it, or differs from it in letter case only, is offered in the list and never put in
// its place.
TEST_F(FormEditSiteTest, WhatIsTypedIntoAnEditableBoxIsStored)
{
    // The rows are chosen to tempt completion: Shop begins Shopping, News begins News & Weather,
    // and shopping differs from a row only in its capital. groups has to change before add(),
    // which passes it to the form.
    groups = {"Shopping", "News & Weather"};
    struct Row {
        const char* box;
        const char* typed;
        bool enter; // Enter ends the typing (and presses OK)
        std::string TrackedSite::*field;
    };
    const Row rows[] = {
        {"ComboGroup", "Shop", false, &TrackedSite::site_group},
        {"ComboGroup", "News", true, &TrackedSite::site_group},
        {"ComboGroup", "shopping", true, &TrackedSite::site_group},
        {"ComboForcedEncoding", "utf", false, &TrackedSite::forced_encoding},
        {"ComboForcedEncoding", "ISO-8859-1", true, &TrackedSite::forced_encoding},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.box) + " " + row.typed);
        TrackedSite site;
        EXPECT_TRUE(add(&site, [&] {
            typeIntoBox(child<QComboBox>(row.box), row.typed, row.enter);
            // Where Enter ended the typing it has already closed the dialog through the default
            // button, so OK is pressed only if the form is still up.
            if (form.isVisible())
                child<QPushButton>("ButtonOK")->click();
        }, "http://a.org/"));
        EXPECT_EQ(site.*row.field, row.typed);
        EXPECT_EQ(child<QComboBox>("ComboGroup")->count(), 2) << "the typed text is no new row";
    }
    EXPECT_TRUE(sink.boxes().empty());
}

// Tab leaves every memo of the editor, so that the keyboard reaches the controls after it and OK.
TEST_F(FormEditSiteTest, TabMovesOnFromEachMemo)
{
    TrackedSite site;
    add(&site, [&] {
        bringIntoSight(child<QCheckBox>("CheckFollowLinks"));
        child<QCheckBox>("CheckFollowLinks")->click(); // the link lists take text with it on
        for (const char* memo : {"MemoNotes", "MemoFollowLinksWhitelist", "MemoFollowLinksBlacklist"}) {
            SCOPED_TRACE(memo);
            expectTabLeavesMemo(child<QPlainTextEdit>(memo), "typed");
        }
        child<QPushButton>("ButtonCancel")->click();
    }, "http://a.org/");
}

// A new site needs a group: OK with the group box emptied is refused and fills in the default
// group, and a second OK stores the site in it.
TEST_F(FormEditSiteTest, ANewSiteWithItsGroupClearedIsRefused)
{
    TrackedSite site; // a new record, outside every group
    EXPECT_TRUE(add(&site, [&] {
        QComboBox* group = child<QComboBox>("ComboGroup");
        typeIntoBox(group, "");
        child<QPushButton>("ButtonOK")->click();
        EXPECT_TRUE(form.isVisible());
        // An editable combo box and its inner line edit share the focus between them, so either
        // one counts.
        EXPECT_TRUE(form.focusWidget() == group || form.focusWidget() == group->lineEdit());
        EXPECT_EQ(group->currentText(), QString("Miscellaneous"));
        // The refusal has already filled in the default group, so the same button now succeeds
        // without more typing.
        child<QPushButton>("ButtonOK")->click();
    }, "http://a.org/"));
    EXPECT_EQ(texts(), std::vector<std::string>{"Please select a group or enter the name of a new group"});
    EXPECT_EQ(site.site_group, "Miscellaneous");
}

// OK on an edit that leaves the group box as it opened keeps the stored group, also one with an
// empty name (left by an older data file or an import), and refuses nothing. A group the user
// changes is stored cleaned; one the user empties is refused, and a second OK takes the default.
TEST_F(FormEditSiteTest, AnUntouchedGroupIsKeptAsStored)
{
    const std::string refused = "Please select a group or enter the name of a new group";
    struct Row {
        const char* stored;
        const char* typed; // null: the box is left as it opened
        std::vector<std::string> warnings;
        const char* after;
    };
    // Each backslash is written twice in the source. Cleaning strips them at the ends: Lead
    // between two backslashes becomes Lead, a leading one before News goes too, and a group made
    // of two backslashes cleans to nothing, so it is refused like an empty box. The first four
    // rows show that no cleaning is done on a box left alone.
    const Row rows[] = {
        {"\\Lead", nullptr, {}, "\\Lead"},
        {"A\\\\B", nullptr, {}, "A\\\\B"},
        {"Trail\\", nullptr, {}, "Trail\\"},
        {"\\", nullptr, {}, "\\"},
        {"\\Lead", "\\Lead\\", {}, "Lead"},
        {"\\", "\\News", {}, "News"},
        {"\\", "", {refused}, "Miscellaneous"},
        {"\\Lead", "\\\\", {refused}, "Miscellaneous"},
    };
    // Records of earlier rows stay in config.siteList, so each row gets an id and address of its
    // own, 10 to 17, to keep the duplicate check out of the result.
    int n = 10;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.stored) + " typed " + (row.typed ? row.typed : "(nothing)"));
        sink.clear();
        TrackedSite* site = storedSite(std::to_string(n), "http://a.org/" + std::to_string(n));
        ++n;
        site->site_group = row.stored;
        EXPECT_TRUE(edit(site, [&] {
            QComboBox* group = child<QComboBox>("ComboGroup");
            EXPECT_EQ(group->currentText().toStdString(), row.stored);
            if (row.typed)
                typeIntoBox(group, row.typed);
            child<QPushButton>("ButtonOK")->click();
            if (form.isVisible()) {
                EXPECT_EQ(group->currentText(), QString("Miscellaneous"));
                child<QPushButton>("ButtonOK")->click();
            }
        }));
        EXPECT_EQ(texts(), row.warnings);
        EXPECT_EQ(site->site_group, row.after);
    }
}

TEST_F(FormEditSiteTest, ClipboardFillsAnEmptyUrl)
{
    struct Row {
        QString clipboard, url;
    };
    const std::vector<Row> rows = {
        {"HTTP://Upper.ORG/", "HTTP://Upper.ORG/"},
        {"www.host.org", "http://www.host.org"},
        {"http://a.org/\n", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.clipboard.toStdString());
        // The clipboard has to be filled before the dialog opens, since that is when an empty
        // address is filled from it.
        QGuiApplication::clipboard()->setText(row.clipboard);
        TrackedSite site;
        EXPECT_FALSE(add(&site, [&] {
            EXPECT_EQ(child<QLineEdit>("EditURL")->text(), row.url);
            EXPECT_EQ(child<QLineEdit>("EditName")->text(), row.url);
            child<QPushButton>("ButtonCancel")->click();
        }));
    }
    TrackedSite site;
    EXPECT_FALSE(add(&site, [&] {
        EXPECT_EQ(child<QLineEdit>("EditURL")->text(), QString("http://dropped.org/")) << "the clipboard is not read";
        EXPECT_EQ(child<QLineEdit>("EditName")->text(), QString("Title"));
        child<QPushButton>("ButtonCancel")->click();
    }, "http://dropped.org/", "Title"));
    // The clipboard belongs to the whole application, so text left there could turn up in the
    // address box of later tests that open the dialog without a URL.
    QGuiApplication::clipboard()->clear();
}

TEST_F(FormEditSiteTest, SharedScheduleOfThePreferencesIsSelected)
{
    auto* schedule = new Schedule;
    schedule->id = 12;
    schedule->name = "Nightly";
    config.scheduleList = schedule;
    // The preference names the schedule by id, not by position. OK then stores 12 as
    // default_schedule_id and 0 as the type, where AddStoresAndStampsTheNewSite, with no shared
    // schedule, ends with type 2.
    config.Pref.default_schedule_id = 12;
    TrackedSite site;
    EXPECT_TRUE(add(&site, [&] {
        EXPECT_TRUE(child<QRadioButton>("RadioSharedSchedule")->isChecked());
        EXPECT_EQ(child<QComboBox>("ComboSchedule")->currentText(), QString("Nightly"));
        child<QPushButton>("ButtonOK")->click();
    }, "http://a.org/"));
    EXPECT_EQ(site.default_schedule_id, 12);
    EXPECT_EQ(site.schedule_type, 0);
}

// A fresh profile's data file has no shared schedule. "Track new site" then shows the schedule
// the site is stored with, and "Edit tracked site" shows that site just as Add showed it.
TEST(FormEditSiteFreshProfileTest, AddShowsTheScheduleThatEditShowsAfterOk)
{
    guiTestApp();
    // env is declared first and so is destroyed after the configuration it started.
    storetest::StoreEnv env;
    std::unique_ptr<Configuration> config = env.start();
    ASSERT_TRUE(config);
    // The load has to succeed before the null list means anything: a list not yet read would be
    // null as well.
    ASSERT_TRUE(config->DB_loadAllSchedules());
    ASSERT_EQ(config->scheduleList, nullptr) << "the template holds no shared schedule";
    TFormEditMatchString matchEditor;
    TFormEditSite form(*config, matchEditor);
    // The Scheduling page as the user sees it: each radio, field and row.
    auto schedulingPage = [&form] {
        // Turns to the page first, then returns 14 strings, one for each of 6 radios, 5 fields and
        // 3 combo boxes. Names go into the strings so that a failed comparison of the two
        // snapshots says which control differs.
        form.findChild<QTabWidget*>("PageControl")->setCurrentWidget(form.findChild<QWidget*>("TabScheduling"));
        std::vector<std::string> shown;
        for (const char* name :
             {"RadioSharedSchedule", "RadioMinutes", "RadioHourly", "RadioDaily", "RadioWeekly", "RadioMonthly"})
            shown.push_back(std::string(name) + (form.findChild<QRadioButton*>(name)->isChecked() ? " on" : " off"));
        for (const char* name : {"EditMinutes", "EditHourly", "EditDailyTime", "EditWeeklyTime", "EditMonthlyTime"})
            shown.push_back(std::string(name) + " " + form.findChild<QLineEdit*>(name)->text().toStdString());
        for (const char* name : {"ComboSchedule", "ComboWeeklyDay", "ComboMonthlyDay"}) {
            const QComboBox* combo = form.findChild<QComboBox*>(name);
            // The row count is part of the text, so an added or missing row is noticed even if the
            // same text is selected.
            shown.push_back(std::string(name) + " " + std::to_string(combo->count()) + " rows, " +
                            combo->currentText().toStdString());
        }
        return shown;
    };
    TrackedSite site;
    // These defaults give an hourly schedule at minute 0, stored as type 1, as the checks in and
    // after the dialog show; a bare TrackedSite in the fixture tests ends with type 2.
    config->setNewSiteDefaults(&site);
    std::vector<std::string> shownByAdd;
    EXPECT_TRUE(whileOpen(
        form,
        [&] {
            shownByAdd = schedulingPage();
            EXPECT_FALSE(form.findChild<QRadioButton*>("RadioSharedSchedule")->isChecked());
            EXPECT_TRUE(form.findChild<QRadioButton*>("RadioHourly")->isChecked());
            EXPECT_EQ(form.findChild<QLineEdit*>("EditHourly")->text(), QString("0"));
            form.findChild<QPushButton*>("ButtonOK")->click();
        },
        [&] { return form.AddNewSite({}, "", &site, "", "http://a.org/"); }, [&] { form.closeEditor(); }));
    EXPECT_EQ(site.default_schedule_id, 0);
    EXPECT_EQ(site.schedule_type, 1);
    EXPECT_EQ(site.schedule_minutes, 0);

    // EditSite is meant for a site already saved, so the record gets an id first. The same form is
    // opened again, which also shows that the first run leaves nothing behind that changes the
    // page.
    site.id = "1"; // stored
    std::vector<std::string> shownByEdit;
    EXPECT_FALSE(whileOpen(
        form,
        [&] {
            shownByEdit = schedulingPage();
            form.findChild<QPushButton*>("ButtonCancel")->click();
        },
        [&] { return form.EditSite({}, site.site_group, &site); }, [&] { form.closeEditor(); }));
    EXPECT_EQ(shownByEdit, shownByAdd);
}

TEST_F(FormEditSiteTest, EditResetsOnlyWhatChanged)
{
    // change works on the open form through the fixture it is given. scheduleReset and urlChanged
    // are separate because the two resets are independent: one clears the last scheduled check,
    // the other drops the page and remembers the old address.
    struct Row {
        const char* name;
        std::function<void(FormEditSiteTest&)> change;
        bool scheduleReset, urlChanged;
    };
    const std::vector<Row> rows = {
        {"notes only", [](FormEditSiteTest& t) { t.child<QPlainTextEdit>("MemoNotes")->setPlainText("new\nnotes"); },
         false, false},
        {"daily hour",
         [](FormEditSiteTest& t) {
             QLineEdit* time = t.child<QLineEdit>("EditDailyTime");
             // The field opens with 10:00; without the clear, the typed text would bring it to ten
             // characters in a field that holds eight.
             time->clear();
             QTest::keyClicks(time, "11:00");
         },
         true, false},
        {"one letter's case in the URL",
         [](FormEditSiteTest& t) { t.child<QLineEdit>("EditURL")->setText("http://A.org/"); }, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The same id and address are stored again for each row. The earlier records in the list
        // do not count as duplicates of the one edited, as OK goes through even in the row that
        // changes the address.
        TrackedSite* site = storedSite("5", "http://a.org/");
        site->schedule_type = 2;
        site->schedule_hours = 10;
        site->time_last_checked_schedule = 4321;
        site->last_downloaded = SharedText(std::string("page"));
        EXPECT_TRUE(edit(site, [&] {
            EXPECT_EQ(form.windowTitle(), QString("Edit tracked site"));
            EXPECT_EQ(child<QLineEdit>("EditDailyTime")->text(), QString("10:00"));
            row.change(*this);
            child<QPushButton>("ButtonOK")->click();
        }));
        // When the hour goes from 10 to 11 the stored 4321 falls to 0; the other rows keep it. A
        // changed address, even by the case of one letter, moves the old one to previous_url and
        // empties last_downloaded, as the page held belongs to the old address.
        EXPECT_EQ(site->time_last_checked_schedule, row.scheduleReset ? 0 : 4321);
        EXPECT_EQ(site->previous_url, row.urlChanged ? "http://a.org/" : "");
        EXPECT_EQ(site->last_downloaded.empty(), row.urlChanged);
        if (std::string(row.name) == "notes only") {
            // The line break is stored escaped, as %0a, which keeps the notes in one line.
            EXPECT_EQ(site->notes, "new%0anotes");
        }
    }
}

TEST_F(FormEditSiteTest, CancelLeavesTheRecordUntouched)
{
    TrackedSite* site = storedSite("5", "http://a.org/");
    site->notes = "keep";
    const TrackedSite before = *site;
    // The question is answered with No. The keys typed into the name are enough to make the form
    // ask; the address is changed by setText, which sends no key event.
    sink.setAnswer(false);
    EXPECT_FALSE(edit(site, [&] {
        QTest::keyClicks(child<QLineEdit>("EditName"), "zz");
        child<QLineEdit>("EditURL")->setText("http://changed.org/");
        child<QPushButton>("ButtonCancel")->click();
    }));
    EXPECT_EQ(texts(), std::vector<std::string>{"Save changes?"});
    EXPECT_EQ(sink.boxes()[0].caption, "Cancel");
    EXPECT_EQ(site->name, before.name);
    EXPECT_EQ(site->url, before.url);
    EXPECT_EQ(site->notes, before.notes);
}

TEST_F(FormEditSiteTest, WaysOutWithAndWithoutChanges)
{
    struct Row {
        const char* name;
        bool type;   // type a character into the name first
        int way;     // 0 Escape, 1 Cancel button, 2 close box
        bool answer; // answer to "Save changes?"
        bool result;
        bool asked;
    };
    // The untouched rows are set to answer Yes, so a question asked by mistake would show up
    // twice: in asked and in a result of true.
    const std::vector<Row> rows = {
        {"Escape untouched", false, 0, true, false, false}, {"Cancel untouched", false, 1, true, false, false},
        {"close box untouched", false, 2, true, false, false}, {"Escape changed, No", true, 0, false, false, true},
        {"Cancel changed, No", true, 1, false, false, true},   {"close box changed, No", true, 2, false, false, true},
        {"Escape changed, Yes", true, 0, true, true, true},    {"Cancel changed, Yes", true, 1, true, true, true},
        {"close box changed, Yes", true, 2, true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sink.clear();
        sink.setAnswer(row.answer);
        TrackedSite site;
        const bool result = add(&site, [&] {
            if (row.type)
                QTest::keyClicks(child<QLineEdit>("EditName"), "x");
            if (row.way == 0)
                QTest::keyClick(child<QLineEdit>("EditName"), Qt::Key_Escape);
            else if (row.way == 1)
                child<QPushButton>("ButtonCancel")->click();
            else
                form.close();
        }, "http://a.org/");
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(!sink.boxes().empty(), row.asked);
        // Yes stores as OK would: the name opened as the address and now ends in the typed x.
        if (row.result) {
            EXPECT_EQ(site.name, "http://a.org/x");
        }
    }
}

TEST_F(FormEditSiteTest, YesWithAnEmptyUrlKeepsTheDialogOpen)
{
    sink.setAnswer(true);
    TrackedSite site;
    // No URL is passed, so the box would be filled from the clipboard; the test relies on no
    // address being there.
    EXPECT_FALSE(add(&site, [&] {
        // Leaves the first page so that the jump back to TabSiteInfo can be seen.
        child<QTabWidget>("PageControl")->setCurrentIndex(3);
        QTest::keyClicks(child<QLineEdit>("EditName"), "name");
        QTest::keyClick(child<QLineEdit>("EditName"), Qt::Key_Escape);
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(child<QTabWidget>("PageControl")->currentWidget(), form.findChild<QWidget*>("TabSiteInfo"));
        EXPECT_EQ(form.focusWidget(), form.findChild<QWidget*>("EditURL"));
        EXPECT_EQ(child<QLineEdit>("EditURL")->text(), QString());
        // Yes would try to store again and be refused for the same empty address, so the second
        // question gets No to let the dialog close.
        sink.setAnswer(false);
        child<QPushButton>("ButtonCancel")->click();
    }));
    EXPECT_EQ(texts(), (std::vector<std::string>{"Save changes?", "Please enter a URL (website address)",
                                                 "Save changes?"}));
}

TEST_F(FormEditSiteTest, KeyRules)
{
    TrackedSite site;
    EXPECT_FALSE(add(&site, [&] {
        QLineEdit* name = child<QLineEdit>("EditName");
        QTest::keyClick(name, Qt::Key_Home);
        QTest::keyClick(name, Qt::Key_End);
        QTest::keyClick(name, Qt::Key_Control);
        EXPECT_FALSE(form.changed) << "Home, End and Ctrl alone";
        QTest::keyClicks(name, "ab");
        EXPECT_TRUE(form.changed);
        QTest::keyClick(name, Qt::Key_C, Qt::ControlModifier);
        EXPECT_TRUE(form.changed) << "Ctrl+C leaves a real edit counted";
        QPlainTextEdit* notes = child<QPlainTextEdit>("MemoNotes");
        notes->setPlainText("line one\nline two");
        QTest::keyClick(notes, Qt::Key_A, Qt::ControlModifier);
        // Lengths are compared because selectedText() gives the line break as a paragraph
        // separator character, not as a newline; both texts are 17 characters long.
        EXPECT_EQ(notes->textCursor().selectedText().size(), QString("line one\nline two").size());
        EXPECT_TRUE(form.keyHandled);
        EXPECT_EQ(notes->toPlainText(), QString("line one\nline two")) << "Ctrl+A types nothing";

        QLineEdit* words = child<QLineEdit>("EditIgnoreIndividualChangesWordcount");
        words->clear();
        // The letter is refused, so the field reads 12 before Backspace and 1 after it. Had the x
        // been taken, 1x would be left.
        QTest::keyClicks(words, "1x2");
        QTest::keyClick(words, Qt::Key_Backspace);
        EXPECT_EQ(words->text(), QString("1"));

        EXPECT_FALSE(child<QRadioButton>("RadioWeekly")->isChecked());
        // A key typed in a schedule's field or list also selects that schedule's radio button, so
        // the user need not click it first. The check before it proves that the radio was off.
        QTest::keyClicks(child<QLineEdit>("EditWeeklyTime"), "1");
        EXPECT_TRUE(child<QRadioButton>("RadioWeekly")->isChecked());
        QTest::keyClick(child<QComboBox>("ComboMonthlyDay"), Qt::Key_Down);
        EXPECT_TRUE(child<QRadioButton>("RadioMonthly")->isChecked());

        // Escape on the encoding box does nothing.
        QTest::keyClick(child<QComboBox>("ComboForcedEncoding"), Qt::Key_Escape);
        EXPECT_TRUE(form.isVisible());
        // The name was changed above, so Escape asks; No is what lets the run end with false.
        sink.setAnswer(false);
        QTest::keyClick(name, Qt::Key_Escape);
    }, "http://a.org/"));
}

TEST_F(FormEditSiteTest, UntouchedCtrlCopyDoesNotAsk)
{
    TrackedSite site;
    EXPECT_FALSE(add(&site, [&] {
        QTest::keyClick(child<QLineEdit>("EditURL"), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(child<QLineEdit>("EditURL"), Qt::Key_C, Qt::ControlModifier);
        EXPECT_FALSE(form.changed);
        QTest::keyClick(child<QLineEdit>("EditURL"), Qt::Key_Escape);
    }, "http://a.org/"));
    EXPECT_TRUE(sink.boxes().empty());
}

TEST_F(FormEditSiteTest, CustomOptionsFillEmptyAndEnable)
{
    // On Add the site takes its email and save ticks from these two preferences, while the values
    // set after them are copied in only once custom options are ticked.
    config.Pref.default_site_send_email = true;
    config.Pref.default_site_save_to_disk = true;
    config.Pref.email_to_address = "to@example.org";
    config.Pref.email_content_type = 1;
    config.Pref.email_custom_body = "Body";
    config.Pref.save_folder = "/srv/pages";
    TrackedSite site;
    EXPECT_FALSE(add(&site, [&] {
        EXPECT_TRUE(child<QCheckBox>("CheckSendEmail")->isChecked());
        EXPECT_TRUE(child<QGroupBox>("GroupEmailOptions")->isEnabled());
        // The address field needs two conditions: its group follows the send tick, and the field
        // inside it the custom options tick.
        EXPECT_FALSE(child<QLineEdit>("EditEmailToAddress")->isEnabled());
        EXPECT_TRUE(child<QGroupBox>("GroupSaveOptions")->isEnabled());
        QCheckBox* custom = child<QCheckBox>("CheckEmailCustomOptions");
        // A real click also emits clicked(), which setChecked() would not.
        QTest::mouseClick(custom, Qt::LeftButton);
        EXPECT_EQ(child<QLineEdit>("EditEmailToAddress")->text(), QString("to@example.org"));
        EXPECT_TRUE(child<QLineEdit>("EditEmailToAddress")->isEnabled());
        EXPECT_TRUE(child<QPushButton>("ButtonEmailEditCustomBody")->isEnabled()) << "custom body content type";
        // Unticked with the copied values unchanged, the box takes them out again. Once the
        // subject has been edited, as below, unticking keeps the address as well, so an edited set
        // of options is not lost by a stray click.
        QTest::mouseClick(custom, Qt::LeftButton);
        EXPECT_EQ(child<QLineEdit>("EditEmailToAddress")->text(), QString());
        EXPECT_FALSE(child<QPushButton>("ButtonEmailEditCustomBody")->isEnabled());
        QTest::mouseClick(custom, Qt::LeftButton);
        child<QLineEdit>("EditEmailSubject")->setText("Mine");
        QTest::mouseClick(custom, Qt::LeftButton);
        EXPECT_EQ(child<QLineEdit>("EditEmailToAddress")->text(), QString("to@example.org")) << "edited: kept";

        // The save options follow the same pattern: ticking copies the preference folder into the
        // empty field and enables the picker button.
        QTest::mouseClick(child<QCheckBox>("CheckSaveCustomOptions"), Qt::LeftButton);
        EXPECT_EQ(child<QLineEdit>("EditSaveInFolder")->text(), QString("/srv/pages"));
        EXPECT_TRUE(child<QPushButton>("ButtonSaveSelectFolder")->isEnabled());
        // The scripted picker returns this folder when the button asks; a choice replaces what the
        // field held.
        picker.folder = "/srv/other";
        child<QPushButton>("ButtonSaveSelectFolder")->click();
        EXPECT_EQ(child<QLineEdit>("EditSaveInFolder")->text(), QString("/srv/other"));
        EXPECT_EQ(picker.lastTitle, QString("Select root folder"));

        QTest::mouseClick(child<QCheckBox>("CheckSendEmail"), Qt::LeftButton);
        EXPECT_FALSE(child<QGroupBox>("GroupEmailOptions")->isEnabled());
        EXPECT_FALSE(child<QPushButton>("ButtonEmailEditCustomBody")->isEnabled());
        sink.setAnswer(false);
        child<QPushButton>("ButtonCancel")->click();
    }, "http://a.org/"));
}

TEST_F(FormEditSiteTest, EmailSetupRefusalUnticksAndShowsAlerts)
{
    // Email is on by preference but no mail server is set up, so the first OK is refused. The form
    // then unticks the option itself, which counts as a change, and the second OK passes because
    // email is now off. That is why one message is expected and not two.
    config.Pref.default_site_send_email = true;
    TrackedSite site;
    EXPECT_TRUE(add(&site, [&] {
        child<QPushButton>("ButtonOK")->click();
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(child<QTabWidget>("PageControl")->currentWidget(), form.findChild<QWidget*>("TabAlerts"));
        EXPECT_FALSE(child<QCheckBox>("CheckSendEmail")->isChecked());
        EXPECT_FALSE(child<QGroupBox>("GroupEmailOptions")->isEnabled());
        EXPECT_TRUE(form.changed);
        child<QPushButton>("ButtonOK")->click();
    }, "http://a.org/"));
    ASSERT_EQ(sink.boxes().size(), 1u);
    EXPECT_NE(sink.boxes()[0].text.find("(SMTP) server in Setup"), std::string::npos);
    EXPECT_FALSE(site.notify_by_email);
}

TEST_F(FormEditSiteTest, DuplicateUrlIsRefusedButTheEditedSiteIsNot)
{
    TrackedSite* other = storedSite("1", "http://other.org/");
    TrackedSite* site = storedSite("2", "http://a.org/");
    TrackedSite copy = *site; // the main window edits a copy, holding the sites lock meanwhile
    // Asserted and not just expected, since the unlock below has to match a lock that was really
    // taken. The duplicate check has to work while the caller holds it.
    ASSERT_TRUE(locks.LockSites(__FILE__, __LINE__));
    EXPECT_TRUE(edit(&copy, [&] {
        // Addresses are compared without regard to case: this one is refused because of Stored 1.
        // The next differs from that of Stored 2 by case alone, yet passes, since the copy is that
        // same site with id 2, though a different object in memory.
        child<QLineEdit>("EditURL")->setText("HTTP://OTHER.org/");
        child<QPushButton>("ButtonOK")->click();
        EXPECT_TRUE(form.isVisible());
        child<QLineEdit>("EditURL")->setText("http://A.org/");
        child<QPushButton>("ButtonOK")->click();
    }));
    locks.UnlockSites(__FILE__, __LINE__);
    EXPECT_EQ(texts(), std::vector<std::string>{"You are already tracking this url.\n\nSite: Stored 1\nGroup: Beta"});
    EXPECT_EQ(copy.url, "http://A.org/");
    EXPECT_EQ(site->url, "http://a.org/") << "the list's record is the caller's to assign";
    (void)other;
}

TEST_F(FormEditSiteTest, MatchListsThroughTheMatchEditor)
{
    TrackedSite* site = storedSite("3", "http://a.org/");
    // The second entry has no description, which is why the delete question below quotes an empty
    // name.
    site->must_match = {{"first", "1st"}, {"second", ""}};
    sink.setAnswer(true);
    EXPECT_TRUE(edit(site, [&] {
        QTreeWidget* list = child<QTreeWidget>("ListMustMatch");
        ASSERT_EQ(list->topLevelItemCount(), 2);
        EXPECT_EQ(list->topLevelItem(0)->text(0), QString("first"));
        // Set up before the click, because the click opens the match editor and does not return
        // until that dialog has closed.
        nextModal([&] {
            matchEditor.findChild<QLineEdit*>("EditMatchString")->setText("third");
            matchEditor.findChild<QLineEdit*>("EditDescription")->setText("3rd");
            matchEditor.findChild<QPushButton*>("ButtonOK")->click();
        });
        child<QPushButton>("ButtonMustMatchAdd")->click();
        EXPECT_TRUE(form.changed);
        ASSERT_EQ(list->topLevelItemCount(), 3);
        // Row 1 is the entry second, between first and third, so the final list also shows that
        // the right row went and the order held.
        list->setCurrentItem(list->topLevelItem(1));
        child<QPushButton>("ButtonMustAddDelete")->click();
        ASSERT_EQ(list->topLevelItemCount(), 2);
        child<QPushButton>("ButtonOK")->click();
    }));
    EXPECT_EQ(texts(), std::vector<std::string>{"Are you sure you want to delete ''?"});
    EXPECT_EQ(sink.boxes()[0].caption, "Delete match string");
    EXPECT_EQ(site->must_match, (TrackedSiteMatchList{{"first", "1st"}, {"third", "3rd"}}));
}

TEST_F(FormEditSiteTest, DoubleClickEditCountsAsAChange)
{
    TrackedSite* site = storedSite("3", "http://a.org/");
    site->must_not_match = {{"old", "desc"}};
    sink.setAnswer(true);
    EXPECT_TRUE(edit(site, [&] {
        QTreeWidget* list = child<QTreeWidget>("ListIgnore");
        QTreeWidgetItem* item = list->topLevelItem(0);
        list->setCurrentItem(item);
        nextModal([&] {
            // Only the match string is replaced; the description stays as the editor opened with
            // it, so the entry ends as new with desc.
            matchEditor.findChild<QLineEdit*>("EditMatchString")->setText("new");
            matchEditor.findChild<QPushButton*>("ButtonOK")->click();
        });
        // Emitted directly in place of a mouse double click, so the item needs no position on
        // screen.
        emit list->itemDoubleClicked(item, 0);
        EXPECT_TRUE(form.changed);
        QTest::keyClick(child<QLineEdit>("EditURL"), Qt::Key_Escape); // asks; Yes stores
    }));
    EXPECT_EQ(site->must_not_match, (TrackedSiteMatchList{{"new", "desc"}}));
}

TEST_F(FormEditSiteTest, CustomBodyInTheMemoWindow)
{
    TrackedSite* site = storedSite("4", "http://a.org/");
    site->email_custom_body = "old body";
    // The site and the preferences carry a complete mail setup, because with email on OK checks
    // it; without a server the second run would be refused as in
    // EmailSetupRefusalUnticksAndShowsAlerts.
    site->notify_by_email = true;
    site->email_custom_options = true;
    site->email_content_type = 1;
    site->email_to_address = "to@example.org";
    site->email_from_address = "from@example.org";
    site->email_subject = "Subject";
    config.Pref.smtp_server = "127.0.0.1";
    config.Pref.smtp_port = 25;
    // The memo double hands back this text. As it equals the old body it must not count as a
    // change, and Escape then leaves with false.
    memo.result = "old body";
    EXPECT_FALSE(edit(site, [&] {
        child<QPushButton>("ButtonEmailEditCustomBody")->click();
        EXPECT_EQ(memo.seen, QString("old body"));
        EXPECT_EQ(memo.lastCaption, QString("Custom email body text"));
        EXPECT_FALSE(form.changed) << "closed without a change";
        QTest::keyClick(child<QLineEdit>("EditURL"), Qt::Key_Escape);
    }));
    memo.result = "new body";
    EXPECT_TRUE(edit(site, [&] {
        child<QPushButton>("ButtonEmailEditCustomBody")->click();
        EXPECT_TRUE(form.changed);
        child<QPushButton>("ButtonOK")->click();
    }));
    EXPECT_EQ(site->email_custom_body, "new body");
    EXPECT_EQ(memo.calls, 2);
}

TEST_F(FormEditSiteTest, SubPageAndSchedulingTab)
{
    TrackedSite* site = storedSite("6", "http://a.org/sub");
    // A parent id makes this a sub page: the link depth is shown in the label and the Follow Links
    // box is disabled, because the top level page's settings apply.
    site->parent_id = 2;
    site->follow_links_curr_depth = 2;
    site->schedule_type = 1;
    site->schedule_minutes = 15;
    EXPECT_FALSE(edit(site, [&] {
        EXPECT_EQ(child<QLabel>("LabelFollowLinksChild")->text(),
                  QString("Sub page with link depth 2. Using top level page settings."));
        EXPECT_FALSE(child<QCheckBox>("CheckFollowLinks")->isEnabled());
        EXPECT_TRUE(child<QRadioButton>("RadioHourly")->isChecked());
        EXPECT_EQ(child<QLineEdit>("EditHourly")->text(), QString("15"));
        // Showing the page sets schedulingTabShown and puts the focus in the field of the schedule
        // in use, here the hourly one.
        child<QTabWidget>("PageControl")->setCurrentWidget(form.findChild<QWidget*>("TabScheduling"));
        EXPECT_TRUE(form.schedulingTabShown);
        EXPECT_EQ(form.focusWidget(), form.findChild<QWidget*>("EditHourly"));
        // The test set neither time in this record, and they read differently: an unknown creation
        // date is N/A, a check that has not taken place is Never.
        EXPECT_EQ(child<QLineEdit>("EditDateAdded")->text(), QString("N/A"));
        EXPECT_EQ(child<QLineEdit>("EditDateLastCheck")->text(), QString("Never"));
        child<QPushButton>("ButtonCancel")->click();
    }));
}

TEST_F(FormEditSiteTest, WhichKeysCountAsChanges)
{
    struct Row {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool changes;
    };
    // The key decides and not its effect: Left changes no text but counts, while Insert, Shift,
    // Ctrl+A and Ctrl+C do not. Together with KeyRules, where Home and End do not count either,
    // this fixes which keys lead to the question on closing.
    const std::vector<Row> rows = {
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, false}, {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, false},
        {"Insert", Qt::Key_Insert, Qt::NoModifier, false},  {"Shift alone", Qt::Key_Shift, Qt::ShiftModifier, false},
        {"Ctrl+V", Qt::Key_V, Qt::ControlModifier, true},   {"Ctrl+X", Qt::Key_X, Qt::ControlModifier, true},
        {"Delete", Qt::Key_Delete, Qt::NoModifier, true},   {"Backspace", Qt::Key_Backspace, Qt::NoModifier, true},
        {"Left", Qt::Key_Left, Qt::NoModifier, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TrackedSite site;
        EXPECT_FALSE(add(&site, [&] {
            QTest::keyClick(child<QLineEdit>("EditName"), row.key, row.modifiers);
            EXPECT_EQ(form.changed, row.changes);
            form.closeEditor();
        }, "http://a.org/"));
    }
}

TEST_F(FormEditSiteTest, ChoosingASharedScheduleChecksItsRadio)
{
    auto* schedule = new Schedule;
    schedule->id = 3;
    schedule->name = "Hourly";
    config.scheduleList = schedule;
    TrackedSite* site = storedSite("8", "http://a.org/");
    // Type 0 without a shared schedule id means every so many minutes, so the page opens on
    // RadioMinutes.
    site->schedule_type = 0;
    site->schedule_minutes = 45;
    EXPECT_TRUE(edit(site, [&] {
        child<QTabWidget>("PageControl")->setCurrentWidget(form.findChild<QWidget*>("TabScheduling"));
        EXPECT_TRUE(child<QRadioButton>("RadioMinutes")->isChecked());
        QComboBox* combo = child<QComboBox>("ComboSchedule");
        // setCurrentIndex() alone does not emit activated(), which Qt sends for a user's choice,
        // so the test emits it itself.
        combo->setCurrentIndex(0);
        emit combo->activated(0);
        EXPECT_TRUE(child<QRadioButton>("RadioSharedSchedule")->isChecked());
        EXPECT_EQ(form.focusWidget(), combo);
        EXPECT_TRUE(form.changed);
        // Leaves the page and comes back: the choice made by hand must not be replaced by the
        // record's stored minutes schedule.
        child<QTabWidget>("PageControl")->setCurrentIndex(0);
        child<QTabWidget>("PageControl")->setCurrentWidget(form.findChild<QWidget*>("TabScheduling"));
        EXPECT_TRUE(child<QRadioButton>("RadioSharedSchedule")->isChecked()) << "a second visit changes nothing";
        child<QPushButton>("ButtonOK")->click();
    }));
    // The type is 0 before and after, so the id is what tells the two apart: 3 now points to the
    // shared schedule, where the record began with its own minutes.
    EXPECT_EQ(site->default_schedule_id, 3);
    EXPECT_EQ(site->schedule_type, 0);
    EXPECT_EQ(site->schedule_minutes, 45) << "the own fields stay";
}
