/*
 * Builds the debug options dialog from the table DEBUG_OPTION_BOXES and carries settings between
 * the preferences, the ticks and the running debug log. Opening it turns the stored mask into
 * ticks; OK turns the ticks back into a mask, stores it and applies it at once. Boxes, table rows
 * and the ticked array share one index, so their order must stay the same.
 */
#include "app/forms/FormDebugOptionsSrc.h"

#include <map>

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/control/DebugOptions.h"
#include "app/forms/OpenDialogs.h"
#include "app/store/Preferences.h"
#include "app/util/DebugLog.h"

TFormDebugOptions::TFormDebugOptions(Preferences& prefs, QWidget* parent)
    : QDialog(parent)
    , m_prefs(prefs)
{
    setObjectName("FormDebugOptions");
    setWindowTitle("Debug options");

    // Finds a group's layout by name or makes it on first use, so the columns stand in the order
    // in which the table first names them. The std::string key compares the text, not the
    // pointers.
    std::map<std::string, QVBoxLayout*> groups;
    auto* columns = new QHBoxLayout;
    auto groupLayout = [&](const char* name) {
        auto found = groups.find(name);
        if (found != groups.end())
            return found->second;
        auto* box = new QGroupBox(name, this);
        auto* inner = new QVBoxLayout(box);
        columns->addWidget(box);
        groups[name] = inner;
        return inner;
    };
    for (const DebugOptionBox& option : DEBUG_OPTION_BOXES) {
        auto* check = new QCheckBox(option.caption, this);
        check->setObjectName(option.objectName);
        groupLayout(option.group)->addWidget(check);
        m_categoryBoxes.push_back(check);
    }
    CheckLogToMemory = new QCheckBox("Log to memory", this);
    CheckLogToMemory->setObjectName("CheckLogToMemory");
    // Joins the table's group of this name if there is one, else opens a new column.
    groupLayout("Miscellaneous")->addWidget(CheckLogToMemory);
    // The stretch goes in after the last box, so short groups keep their boxes at the top.
    for (auto& [name, layout] : groups)
        layout->addStretch();

    ButtonOK = new QPushButton("&OK", this);
    ButtonOK->setObjectName("ButtonOK");
    ButtonOK->setDefault(true);
    Button1 = new QPushButton("Clear", this);
    Button1->setObjectName("Button1");
    connect(ButtonOK, &QPushButton::clicked, this, &TFormDebugOptions::ButtonOKClick);
    connect(Button1, &QPushButton::clicked, this, &TFormDebugOptions::Button1Click);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addLayout(buttons);
    resize(430, 265);
    setMinimumHeight(249);
}

void TFormDebugOptions::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The ticks are read from the settings when the dialog opens, not when it comes back.
    if (OpenDialogs::opensAnew(event))
        FormShow();
}

// Ticks a box when its bit is set in the mask: if three boxes had the bits 1, 2 and 4, a stored 5
// would tick the first and the third.
void TFormDebugOptions::FormShow()
{
    const uint32_t mask = static_cast<uint32_t>(m_prefs.debug_log);
    for (size_t i = 0; i < DEBUG_OPTION_BOX_COUNT; ++i)
        m_categoryBoxes[i]->setChecked((mask & DEBUG_OPTION_BOXES[i].bit) != 0);
    CheckLogToMemory->setChecked(m_prefs.log_to_memory);
}

// Changes ticks alone; the preferences and the running log keep their values until OK.
void TFormDebugOptions::Button1Click()
{
    for (QCheckBox* box : m_categoryBoxes)
        box->setChecked(false);
}

void TFormDebugOptions::ButtonOKClick()
{
    bool ticked[DEBUG_OPTION_BOX_COUNT] = {};
    for (size_t i = 0; i < DEBUG_OPTION_BOX_COUNT; ++i)
        ticked[i] = m_categoryBoxes[i]->isChecked();
    // The mask is built from the ticks alone, not merged with the old value.
    const uint32_t mask = debugMaskFromTicks(ticked);
    m_prefs.debug_log = static_cast<int>(mask);
    m_prefs.log_to_memory = CheckLogToMemory->isChecked();
    setDebugLogToMemory(m_prefs.log_to_memory);
    setDebugLogMask(mask);
    // Ends the exec() of the about box, which then saves the preferences written above.
    accept();
}
