#pragma once
// What the two schedule forms share (the site editor's Scheduling page and the shared-schedule
// editor): the time text shown for a stored schedule and the check of the field that belongs to
// the chosen kind of schedule. No state; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace siteeditor {
struct Refusal;
}

namespace schedulefields {

// A stored time of day as the forms show it, "HH:MM".
std::string timeText(int hours, int minutes);

// The texts of the schedule fields as typed.
struct FieldTexts {
    std::string_view minutes, hourly, dailyTime, weeklyTime, monthlyTime;
};

// The field texts of a form state (either form's: both name them alike); they view its strings.
template <class FormState>
FieldTexts textsOf(const FormState& state)
{
    return {state.minutes, state.hourly, state.dailyTime, state.weeklyTime, state.monthlyTime};
}

// Checks the field of schedule kind `kind` (the stored type: 0 every N minutes, 1 hourly,
// 2 daily, 3 weekly, 4 monthly; any other value has no field to check): minutes at least 1,
// minutes past the hour 0 to 59, times "HH:MM". A refusal names the field's control to focus
// and brings `pages` forward.
siteeditor::Refusal checkField(int kind, const FieldTexts& texts, const std::vector<std::string>& pages);

} // namespace schedulefields
