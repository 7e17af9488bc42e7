/*
 * Checks the text of the one field that belongs to a schedule kind and formats stored times for
 * display. checkField picks the field by kind and passes its text to a range or a time test; a
 * failure becomes a refusal carrying the message, the pages and the control's name. The texts are
 * only viewed, so their strings must outlive the call.
 */
#include "app/control/ScheduleFields.h"

#include <cstdint>
#include <cstdio>

#include "app/control/LeadingNumber.h"
#include "app/control/SiteEditorState.h"
#include "app/util/TimeUtils.h"

namespace schedulefields {

namespace {

const char* const kTimeMessage =
    "Please enter the time as two digits for the hour and two digits for the minutes separated by a colon, "
    "e.g. 14:00, and make sure that it is a vaild time.";

bool inRange(std::string_view text, int low, int high)
{
    // A number the field cannot hold is refused, not taken as the largest one.
    if (text.empty() || !leadingNumberFits(text))
        return false;
    const int value = readLeadingNumber(text);
    // Both bounds are inclusive: for the hourly field 59 passes and 60 is refused.
    return value >= low && value <= high;
}

bool isTime(std::string_view text)
{
    int hour = 0;
    int minute = 0;
    return !text.empty() && parseTimeOfDay(std::string(text), hour, minute);
}

siteeditor::Refusal refuse(const char* message, const std::vector<std::string>& pages, const char* focus)
{
    siteeditor::Refusal r;
    r.ok = false;
    r.message = message;
    r.pages = pages;
    r.focus = focus;
    return r;
}

} // namespace

std::string timeText(int hours, int minutes)
{
    // Hours 9 and minutes 5 give "09:05". The width of two is a minimum, and even two 11-character
    // ints with the colon and the terminator need only 24 bytes.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d", hours, minutes);
    return buffer;
}

siteeditor::Refusal checkField(int kind, const FieldTexts& texts, const std::vector<std::string>& pages)
{
    switch (kind) {
    case 0:
        if (!inRange(texts.minutes, 1, INT32_MAX))
            return refuse("Please enter the number of minutes between site checks (minimum 1)", pages, "EditMinutes");
        break;
    case 1:
        if (!inRange(texts.hourly, 0, 59))
            return refuse("Please enter the number of minutes past the hour you want the site checked (00-59)",
                          pages, "EditHourly");
        break;
    case 2:
        if (!isTime(texts.dailyTime))
            return refuse(kTimeMessage, pages, "EditDailyTime");
        break;
    case 3:
        if (!isTime(texts.weeklyTime))
            return refuse(kTimeMessage, pages, "EditWeeklyTime");
        break;
    case 4:
        if (!isTime(texts.monthlyTime))
            return refuse(kTimeMessage, pages, "EditMonthlyTime");
        break;
    default:
        break;
    }
    // Reached when the field passed or the kind has none, such as -1 from a form with no radio
    // chosen.
    return {};
}

} // namespace schedulefields
