#pragma once
// The shared-schedule editor ("Schedule"): one named timetable that any number of sites can
// follow. It edits a Schedule the caller owns, and only after the user accepted; it touches no
// database, no lock and no list. One instance is reused for every call. User-interface thread.

#include <QDialog>

#include "app/control/ScheduleEditorState.h"

class DialogKeyFilter;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TFormSchedules : public QDialog {
    Q_OBJECT
public:
    explicit TFormSchedules(QWidget* parent = nullptr);

    // A new schedule: the cleared form (the record's values are not shown). True when accepted;
    // the record is then filled, otherwise untouched.
    bool addSchedule(Schedule* schedule);
    // The record's values for editing. True when accepted (record updated).
    bool editSchedule(Schedule* schedule);

    bool cancelled = false;
    bool keyHandled = false;

    // The program's end: an open run ends as cancelled and no run starts any more.
    void endCancelled();

    scheduleeditor::ScheduleFormState readForm() const;
    void showForm(const scheduleeditor::ScheduleFormState& state);

signals:
    void helpRequested(int context);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    bool run(Schedule* schedule, bool showRecord);
    void ButtonOKClick();

    QLineEdit* EditName;
    QRadioButton* RadioMinutes;
    QLineEdit* EditMinutes;
    QRadioButton* RadioHourly;
    QLineEdit* EditHourly;
    QRadioButton* RadioDaily;
    QLineEdit* EditDailyTime;
    QRadioButton* RadioWeekly;
    QLineEdit* EditWeeklyTime;
    QComboBox* ComboWeeklyDay;
    QRadioButton* RadioMonthly;
    QLineEdit* EditMonthlyTime;
    QComboBox* ComboMonthlyDay;
    QCheckBox* CheckIncludeInChecks;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;
    QPushButton* ButtonHelp;
    DialogKeyFilter* m_keys;
    bool m_closing = false;
    bool m_ended = false;
};
