/*
 * Builds the schedule dialog once and runs it modally for each call. addSchedule and editSchedule
 * both go through run, which puts a form state into the widgets, blocks in exec and copies the
 * widgets back to the caller's record only after an accepted end. The OK handler validates first
 * and keeps the dialog open on a refusal, while Cancel, Escape and closing the window end the run
 * as cancelled. The flags cancelled, m_closing and m_ended are shared by these paths and must be
 * set before done is called.
 */
#include "app/forms/FormSchedulesSrc.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/forms/DialogKeyFilter.h"
#include "app/forms/DialogPages.h"
#include "app/forms/OpenDialogs.h"

using namespace scheduleeditor;

using dialogpages::named;
using dialogpages::q;
using dialogpages::s;

TFormSchedules::TFormSchedules(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormSchedules"));
    setWindowTitle(QStringLiteral("Schedule"));
    setModal(true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    EditName = named(new QLineEdit(this), "EditName");
    RadioMinutes = named(new QRadioButton(QStringLiteral("&Every"), this), "RadioMinutes");
    EditMinutes = named(new QLineEdit(this), "EditMinutes");
    // Limits the length only: letters can still be typed, and a longer text set by showForm is
    // cut, so "12345" would show as "1234".
    EditMinutes->setMaxLength(4);
    RadioHourly = named(new QRadioButton(QStringLiteral("&Hourly, "), this), "RadioHourly");
    EditHourly = named(new QLineEdit(this), "EditHourly");
    EditHourly->setMaxLength(2);
    RadioDaily = named(new QRadioButton(QStringLiteral("&Daily at"), this), "RadioDaily");
    EditDailyTime = named(new QLineEdit(this), "EditDailyTime");
    RadioWeekly = named(new QRadioButton(QStringLiteral("&Weekly at "), this), "RadioWeekly");
    EditWeeklyTime = named(new QLineEdit(this), "EditWeeklyTime");
    ComboWeeklyDay = named(new QComboBox(this), "ComboWeeklyDay");
    // The row position is the value: readForm and showForm exchange the current index, not the row
    // text, so reordering the rows would change the meaning of the state.
    ComboWeeklyDay->addItems(dialogpages::weekdayRows());
    RadioMonthly = named(new QRadioButton(QStringLiteral("&Monthly at"), this), "RadioMonthly");
    EditMonthlyTime = named(new QLineEdit(this), "EditMonthlyTime");
    ComboMonthlyDay = named(new QComboBox(this), "ComboMonthlyDay");
    ComboMonthlyDay->addItems(dialogpages::monthDayRows());
    // Eight characters hold a time such as "23:59:59" or "11:30 PM"; a longer text would lose its
    // end.
    for (QLineEdit* time : {EditDailyTime, EditWeeklyTime, EditMonthlyTime})
        time->setMaxLength(8);
    CheckIncludeInChecks = named(new QCheckBox(QStringLiteral("&Schedule is enabled"), this), "CheckIncludeInChecks");
    ButtonOK = named(new QPushButton(QStringLiteral("&OK"), this), "ButtonOK");
    ButtonOK->setDefault(true);
    ButtonCancel = named(new QPushButton(QStringLiteral("&Cancel"), this), "ButtonCancel");
    ButtonHelp = named(new QPushButton(QStringLiteral("Hel&p"), this), "ButtonHelp");

    auto* nameLabel = new QLabel(QStringLiteral("&Name:"), this);
    nameLabel->setBuddy(EditName);
    auto* heading = new QLabel(QStringLiteral("<b>Schedule settings</b>"), this);
    auto* grid = new QGridLayout;
    grid->addWidget(RadioMinutes, 0, 0);
    grid->addWidget(EditMinutes, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("minute(s)."), this), 0, 2, 1, 3);
    grid->addWidget(RadioHourly, 1, 0);
    grid->addWidget(EditHourly, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("minute(s) past the hour"), this), 1, 2, 1, 3);
    grid->addWidget(RadioDaily, 2, 0);
    grid->addWidget(EditDailyTime, 2, 1);
    grid->addWidget(RadioWeekly, 3, 0);
    grid->addWidget(EditWeeklyTime, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("every"), this), 3, 2);
    grid->addWidget(ComboWeeklyDay, 3, 3, 1, 2);
    grid->addWidget(RadioMonthly, 4, 0);
    grid->addWidget(EditMonthlyTime, 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("of the"), this), 4, 2);
    grid->addWidget(ComboMonthlyDay, 4, 3);
    grid->addWidget(new QLabel(QStringLiteral("day of the month"), this), 4, 4);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonHelp);
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(EditName);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(nameRow);
    layout->addWidget(heading);
    layout->addLayout(grid);
    layout->addWidget(CheckIncludeInChecks);
    layout->addStretch();
    layout->addLayout(buttons);

    // The first callback ends the run just as the Cancel button does. The second copies the
    // outcome of a key into the public keyHandled, where the owner of the dialog can read it.
    m_keys = new DialogKeyFilter(
        this,
        [this] {
            cancelled = true;
            m_closing = true;
            done(QDialog::Rejected);
        },
        [this](QWidget*, const dialogrules::KeyOutcome& outcome) { keyHandled = outcome.keyHandled; });
    // Must come after all input widgets exist, because findChildren lists only the children
    // present now; a field created below this loop would not be watched. Widgets that cannot take
    // focus get no keys and are left out.
    for (QWidget* w : findChildren<QWidget*>())
        if (w->focusPolicy() != Qt::NoFocus && !qobject_cast<QLabel*>(w))
            m_keys->watch(w);

    connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] {
        cancelled = true;
        m_closing = true;
        done(QDialog::Rejected);
    });
    connect(ButtonHelp, &QPushButton::clicked, this, [this] { emit helpRequested(11000); });
}

// Takes the widgets as they are, without checking. The radio buttons share one parent and so
// exclude each other, which means the order of the tests does not matter; Radio::None results when
// no button is checked. The fields of the timetables that are not chosen are read too.
ScheduleFormState TFormSchedules::readForm() const
{
    ScheduleFormState st;
    st.name = s(EditName->text());
    st.radio = RadioMinutes->isChecked() ? Radio::Minutes
               : RadioHourly->isChecked() ? Radio::Hourly
               : RadioDaily->isChecked()  ? Radio::Daily
               : RadioWeekly->isChecked() ? Radio::Weekly
               : RadioMonthly->isChecked() ? Radio::Monthly
                                            : Radio::None;
    st.minutes = s(EditMinutes->text());
    st.hourly = s(EditHourly->text());
    st.dailyTime = s(EditDailyTime->text());
    st.weeklyTime = s(EditWeeklyTime->text());
    st.monthlyTime = s(EditMonthlyTime->text());
    st.weeklyDay = ComboWeeklyDay->currentIndex();
    st.monthlyDay = ComboMonthlyDay->currentIndex();
    st.enabled = CheckIncludeInChecks->isChecked();
    return st;
}

void TFormSchedules::showForm(const ScheduleFormState& st)
{
    EditName->setText(q(st.name));
    EditMinutes->setText(q(st.minutes));
    EditHourly->setText(q(st.hourly));
    EditDailyTime->setText(q(st.dailyTime));
    EditWeeklyTime->setText(q(st.weeklyTime));
    EditMonthlyTime->setText(q(st.monthlyTime));
    ComboWeeklyDay->setCurrentIndex(st.weeklyDay);
    ComboMonthlyDay->setCurrentIndex(st.monthlyDay);
    CheckIncludeInChecks->setChecked(st.enabled);
    QRadioButton* radio = nullptr;
    switch (st.radio) {
    case Radio::Minutes: radio = RadioMinutes; break;
    case Radio::Hourly: radio = RadioHourly; break;
    case Radio::Daily: radio = RadioDaily; break;
    case Radio::Weekly: radio = RadioWeekly; break;
    case Radio::Monthly: radio = RadioMonthly; break;
    case Radio::None: break;
    }
    if (radio)
        radio->setChecked(true);
}

bool TFormSchedules::addSchedule(Schedule* schedule)
{
    return run(schedule, false);
}

bool TFormSchedules::editSchedule(Schedule* schedule)
{
    return run(schedule, true);
}

// Returns true only when the record was written. The record is read before the dialog opens and
// written after it has closed, so the caller must keep it alive for the whole call.
bool TFormSchedules::run(Schedule* schedule, bool showRecord)
{
    if (m_ended)
        return false;
    // The previous run leaves both flags as it ended, m_closing usually true, so they are reset
    // before the dialog opens.
    cancelled = false;
    m_closing = false;
    ScheduleFormState st;
    // Clearing comes first so that nothing from an earlier run enters the state; for an edit the
    // record's values are then laid over it.
    clearScheduleForm(st);
    if (showRecord)
        displaySchedule(st, *schedule);
    showForm(st);
    // Only OK ends the run with Accepted; a loop ended from outside (the program's end) counts
    // as Cancel.
    if (exec() != QDialog::Accepted)
        cancelled = true;
    // The hidden widgets keep their contents after exec, so this reads the same values that
    // ButtonOKClick has just validated.
    if (!cancelled)
        formToSchedule(readForm(), *schedule);
    return !cancelled;
}

void TFormSchedules::endCancelled()
{
    // Set before the visibility test, so that later runs are refused even when no dialog is open
    // now. Nothing here sets it back to false.
    m_ended = true;
    cancelled = true;
    if (!isVisible())
        return;
    m_closing = true;
    // Makes the exec in run return Rejected, so the waiting caller gets false and its record stays
    // as it was.
    done(QDialog::Rejected);
}

void TFormSchedules::ButtonOKClick()
{
    // A click that arrives after endCancelled must not turn the cancelled run into an accepted
    // one.
    if (m_ended)
        return;
    cancelled = false;
    const siteeditor::Refusal refusal = validateScheduleForm(readForm());
    if (!refusal.ok) {
        dialogpages::showRefusal(this, refusal);
        // Returning without done keeps exec running, with the user's input still in the fields for
        // correction.
        return;
    }
    m_closing = true;
    done(QDialog::Accepted);
}

void TFormSchedules::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!OpenDialogs::opensAnew(event))
        return; // back from minimised, with its focus where it was
    // The instance is reused, so the last key outcome and the old focus would otherwise carry over
    // into the new run.
    keyHandled = false;
    EditName->setFocus();
}

void TFormSchedules::closeEvent(QCloseEvent* event)
{
    // With m_closing still false, the close came from the window itself and not from a button, and
    // counts as Cancel. When a button has already decided the end, cancelled is left alone here.
    if (!m_closing)
        cancelled = true;
    m_closing = true;
    event->accept();
    QDialog::closeEvent(event);
}

// Records the cancel before the base class hides the dialog and ends exec with Rejected.
void TFormSchedules::reject()
{
    cancelled = true;
    m_closing = true;
    QDialog::reject();
}

void TFormSchedules::keyPressEvent(QKeyEvent* event)
{
    // Escape takes the override above, so the flags are set. Other keys go to QDialog, where Enter
    // presses the default button, OK.
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}
