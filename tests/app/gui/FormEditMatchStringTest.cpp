/*
 * Works the match string dialog through its own controls. The fixture's add() opens the form by
 * way of whileOpen and hands over a step that types and clicks while the dialog is up; warnings
 * and test results land in the recording sink, where the tests read their kind and text. One form
 * serves a whole test, so the tables clear the sink before each row, and the last test checks what
 * the form keeps and what it forgets between openings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "EditSiteTestSupport.h"
#include "app/forms/FormEditMatchStringSrc.h"
#include "platform/MessageSink.h"

using platform::MessageKind;

class FormEditMatchStringTest : public testing::Test {
protected:

    // Records a missing control with its name but cannot stop the test, since a fatal assertion is
    // not allowed in a function that returns a value; the caller would then dereference null.
    template <typename T>
    T* child(const char* name)
    {
        T* widget = form.findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // step has to end the dialog itself, by OK, Cancel, Escape or the close box. match and
    // description are passed by reference and receive the entry after OK.
    bool add(std::string& match, std::string& description, std::function<void()> step)
    {
        return whileOpen(form, step, [&] { return form.addMatchString(match, description); },
                         [&] { child<QPushButton>("ButtonCancel")->click(); });
    }

    // The order matters: widgets need the application object first, and form comes last so that it
    // is destroyed before the sink that catches its messages.
    QApplication* app = guiTestApp();
    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink scoped{&sink};
    TFormEditMatchString form;
};

TEST_F(FormEditMatchStringTest, ControlsAndCaptions)
{
    struct Row {
        const char* name;
        const char* className;
        const char* text;
    };
    const std::vector<Row> rows = {
        {"Label1", "QLabel", "&Match string:"},
        {"Label3", "QLabel", "&Description:"},
        {"Label2", "QLabel", "Test te&xt:"},
        {"Label_Caption1", "QLabel", "Match or ignore specific content"},
        {"Label4", "QLabel", "powerful feature. An example: \"^[0123456789.,]{1,}$\" matches changes containing numbers"},
        {"ButtonTest", "QPushButton", "&Test"},
        {"ButtonHelp", "QPushButton", "&Help"},
        {"ButtonOK", "QPushButton", "&OK"},
        {"ButtonCancel", "QPushButton", "&Cancel"},
        {"EditMatchString", "QLineEdit", ""},
        {"EditDescription", "QLineEdit", ""},
        {"MemoTestText", "QPlainTextEdit", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget* w = form.findChild<QWidget*>(row.name);
        ASSERT_NE(w, nullptr);
        // className() names the exact class, so a subclass with its own meta object fails here.
        // The text column is compared for labels and buttons only; the empty strings of the edit
        // rows are not checked.
        EXPECT_STREQ(w->metaObject()->className(), row.className);
        if (auto* label = qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(label->text().toStdString(), row.text);
        }
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            EXPECT_EQ(button->text().toStdString(), row.text);
        }
    }
    EXPECT_EQ(form.windowTitle(), QString("Edit match string"));
    EXPECT_TRUE(child<QPushButton>("ButtonOK")->isDefault());
    EXPECT_EQ(child<QLabel>("Label1")->buddy(), child<QLineEdit>("EditMatchString"));
    EXPECT_EQ(child<QPlainTextEdit>("MemoTestText")->toPlainText(),
              QString("Enter some text here and click the Test button to see if your \n"
                      "match string works as expected."));
}

TEST_F(FormEditMatchStringTest, OkTable)
{
    struct Row {
        const char* name;
        QString match, description;
        bool result;
        std::vector<std::string> warnings;
        // The control that must hold the focus after a refusal; null where the first OK is
        // accepted. A refused row is then completed with ok in both fields, which is why result is
        // true in every row.
        const char* focus;
    };
    const std::vector<Row> rows = {
        {"both empty", "", "", true, {"Please enter a match string"}, "EditMatchString"},
        {"no description", "x", "", true, {"Please enter a short name or description"}, "EditDescription"},
        {"invalid expression", "(", "d", true, {"The match string is not a valid regular expression"},
         "EditMatchString"},
        {"valid", "^[0-9]+$", "numbers", true, {}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sink.clear();
        std::string match = "old";
        std::string description = "old";
        const bool result = add(match, description, [&] {
            EXPECT_EQ(child<QLineEdit>("EditMatchString")->text(), QString()) << "add starts empty";
            QTest::keyClicks(child<QLineEdit>("EditMatchString"), row.match);
            QTest::keyClicks(child<QLineEdit>("EditDescription"), row.description);
            child<QPushButton>("ButtonOK")->click();
            if (row.focus) {
                EXPECT_TRUE(form.isVisible());
                EXPECT_EQ(form.focusWidget(), form.findChild<QWidget*>(row.focus));
                // Make the entry valid so that the run can end with OK.
                child<QLineEdit>("EditMatchString")->setText("ok");
                child<QLineEdit>("EditDescription")->setText("ok");
                child<QPushButton>("ButtonOK")->click();
            }
        });
        EXPECT_EQ(result, row.result);
        std::vector<std::string> warnings;
        for (const auto& box : sink.boxes()) {
            EXPECT_EQ(box.kind, MessageKind::Warning);
            warnings.push_back(box.text);
        }
        EXPECT_EQ(warnings, row.warnings);
        // Refused rows end with the replacement entry, so the row's own text is compared only
        // where it went through.
        if (!row.focus) {
            EXPECT_EQ(match, row.match.toStdString());
            EXPECT_EQ(description, row.description.toStdString());
        }
    }
}

TEST_F(FormEditMatchStringTest, TestButtonTable)
{
    struct Row {
        const char* name;
        QString match, sample;
        MessageKind kind;
        std::string text;
    };
    const std::string error = "Error testing match string against entered text";
    // The line break counts as two characters: one..two has eight and matches "one", two break
    // characters and "two". The runaway pattern can split 40 letters into groups in 2^39 ways
    // before it fails at the exclamation mark, so the matcher has to give up and report an error.
    // An empty sample is refused, while a lone line break is a subject with one empty line, which
    // ^$ matches.
    const std::vector<Row> rows = {
        {"case-sensitive", "price", "PRICE", MessageKind::Notice, "No match."},
        {"match", "price", "the price", MessageKind::Notice, "Match!"},
        {"dot matches both bytes of the line break", "one..two", "one\ntwo", MessageKind::Notice, "Match!"},
        {"header example", "^[0123456789.,]{1,}$", "12,5", MessageKind::Notice, "Match!"},
        {"open bracket", "(", "x", MessageKind::Warning, "The match string is not a valid regular expression"},
        {"runaway pattern answers", "^(a+)+$", QString(40, 'a') + "!", MessageKind::Warning, error},
        {"empty sample", "x", "", MessageKind::Warning, "Please enter a test text to test your match string against"},
        {"one empty line is a subject", "^$", "\n", MessageKind::Notice, "Match!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sink.clear();
        std::string match = row.match.toStdString();
        std::string description = "d";
        const bool result = whileOpen(
            form,
            [&] {
                child<QPlainTextEdit>("MemoTestText")->setPlainText(row.sample);
                child<QPushButton>("ButtonTest")->click();
                EXPECT_TRUE(form.isVisible()) << "Test never closes the dialog";
                child<QPushButton>("ButtonCancel")->click();
            },
            [&] { return form.editMatchString(match, description); },
            [&] { child<QPushButton>("ButtonCancel")->click(); });
        // Left by Cancel, so the result is false and match keeps its value whatever the test said.
        EXPECT_FALSE(result);
        const auto boxes = sink.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, row.kind);
        EXPECT_EQ(boxes[0].text, row.text);
        EXPECT_EQ(match, row.match.toStdString()) << "the test changes no field";
    }
}

// Opens one form four times. The sample text survives from the first run to the second, but the
// accepted result must not: leaving by the close box or by Escape has to give false afterwards.
TEST_F(FormEditMatchStringTest, SampleStaysAndCloseBoxCancelsAfterAnEarlierOk)
{
    std::string match;
    std::string description;
    EXPECT_TRUE(add(match, description, [&] {
        child<QPlainTextEdit>("MemoTestText")->setPlainText("my sample");
        child<QLineEdit>("EditMatchString")->setText("a");
        child<QLineEdit>("EditDescription")->setText("b");
        child<QPushButton>("ButtonOK")->click();
    }));
    EXPECT_FALSE(add(match, description, [&] {
        EXPECT_EQ(child<QPlainTextEdit>("MemoTestText")->toPlainText(), QString("my sample"));
        form.close();
    }));
    EXPECT_FALSE(add(match, description, [&] {
        QTest::keyClick(child<QLineEdit>("EditDescription"), Qt::Key_Escape);
    }));
    EXPECT_TRUE(add(match, description, [&] {
        child<QLineEdit>("EditMatchString")->setText("abc");
        QTest::keyClick(child<QLineEdit>("EditMatchString"), Qt::Key_A, Qt::ControlModifier);
        // Ctrl+A selects the three letters; had it typed an a instead, the stored match would not
        // be abc.
        EXPECT_EQ(child<QLineEdit>("EditMatchString")->selectedText(), QString("abc"));
        EXPECT_TRUE(form.keyHandled);
        child<QLineEdit>("EditDescription")->setText("d");
        child<QPushButton>("ButtonOK")->click();
    }));
    EXPECT_EQ(match, "abc") << "Ctrl+A typed no character";
}
