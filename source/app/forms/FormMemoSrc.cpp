/*
 * Shows a text in an editable fixed-width window, either as a dialog made for one modal use whose
 * text is read back once it closes, or as a lasting window whose Encode button replaces the text
 * with its percent-encoded form.
 */
#include "app/forms/FormMemoSrc.h"

#include <QFont>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/util/TextUtils.h"
#include "app/util/UrlUtils.h"

TFormMemo::TFormMemo(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("FormMemo");
    setWindowTitle("Information");
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName("Memo");
    QFont courier("Courier New");
    // Where Courier New is not installed, the hint makes Qt pick another fixed-width font.
    courier.setStyleHint(QFont::Monospace);
    Memo->setFont(courier);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ButtonOK = new QPushButton("&OK", this);
    ButtonOK->setObjectName("ButtonOK");
    ButtonOK->setDefault(true);
    ButtonEncode = new QPushButton("Encode", this);
    ButtonEncode->setObjectName("ButtonEncode");
    connect(ButtonOK, &QPushButton::clicked, this, &TFormMemo::ButtonOKClick);
    connect(ButtonEncode, &QPushButton::clicked, this, &TFormMemo::ButtonEncodeClick);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonEncode);
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo);
    layout->addLayout(buttons);
    resize(500, 348);
}

QString TFormMemo::showText(QWidget* parent, const QString& caption, const QString& text)
{
    TFormMemo memo(parent);
    memo.setWindowTitle(caption);
    memo.Memo->setPlainText(text);
    memo.ButtonEncode->hide();
    memo.exec();
    // The result of exec is not looked at, so edits come back however the window was closed, by
    // Escape as well as by OK.
    return memo.Memo->toPlainText();
}

void TFormMemo::ButtonOKClick()
{
    close();
}

void TFormMemo::ButtonEncodeClick()
{
    // The editor keeps LF line breaks; the encoded text carries the CR LF of a text file.
    std::string text = replaceAll(Memo->toPlainText().toStdString(), "\n", "\r\n");
    // Two lines "a" and "b" turn into the single line "a%0D%0Ab".
    Memo->setPlainText(QString::fromStdString(urlEncode(text)));
}
