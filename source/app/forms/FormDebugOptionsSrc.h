#pragma once
// The debug-log options: one box per category of the debug mask and "Log to memory". OK stores
// the ticked boxes in `debug_log` (boxless bits cleared) and the memory switch in `log_to_memory`
// and hands both to the debug log at once; "Clear" unticks the categories only; the close box
// changes nothing. Saving the preferences is the caller's work (the about box).

#include <vector>

#include <QDialog>

class QCheckBox;
class QPushButton;
class Preferences;

class TFormDebugOptions : public QDialog {
    Q_OBJECT
public:
    // `prefs` must outlive the form.
    explicit TFormDebugOptions(Preferences& prefs, QWidget* parent = nullptr);

    void FormShow();
    void Button1Click();
    void ButtonOKClick();

    QCheckBox* CheckLogToMemory;
    QPushButton* ButtonOK;
    QPushButton* Button1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    Preferences& m_prefs;
    std::vector<QCheckBox*> m_categoryBoxes; // in the order of DEBUG_OPTION_BOXES
};
