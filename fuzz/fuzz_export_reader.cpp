// libFuzzer target for the export-file reader: the input is a whole import file (byte-order
// marks and declared encodings included). Every record the reader hands over must carry only
// well-formed UTF-8 texts without NUL bytes, a URL with a scheme (or none at all), the schedule fields within
// their ranges, and the numeric settings the site editor limits within its ranges (or, when the
// file has no such element, at the new-site value); any breach aborts the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/import/ExportFileReader.h"
#include "app/import/ImportText.h"
#include "app/page/PageCharset.h"
#include "app/page/TagTokenizer.h"
#include "app/store/Schedule.h"
#include "app/store/SiteFieldRanges.h"
#include "app/store/TrackedSite.h"
#include "app/util/TextUtils.h"

namespace {

[[noreturn]] void fault(const char* what, const std::string& text)
{
    std::fprintf(stderr, "export reader fault: %s [%s]\n", what, text.substr(0, 200).c_str());
    std::abort();
}

void checkText(const char* what, const std::string& text)
{
    if (!isWellFormedUtf8(text) || text.find('\0') != std::string::npos)
        fault(what, text);
}

class CheckingSink : public ExportSink {
public:
    void sharedSchedule(std::unique_ptr<Schedule> s) override
    {
        checkText("schedule name", s->name);
        if (s->type < 0 || s->type > 4 || s->minutes < 0 || s->minutes > 59 || s->hours < 0 || s->hours > 23 ||
            s->day_of_week < 0 || s->day_of_week > 6 || s->day_of_month < 0 || s->day_of_month > 30)
            fault("schedule range", s->name);
    }
    void site(ExportSiteRecord record) override
    {
        const TrackedSite& s = *record.site;
        for (const std::string* t : {&s.name, &s.url, &s.site_group, &s.notes, &s.auth_url, &s.auth_http_username,
                                     &s.auth_http_password, &s.auth_http_post_data, &s.forced_encoding,
                                     &s.error_message, &s.extra1, &s.url_post_data, &s.email_to_address,
                                     &s.email_to_name, &s.email_from_address, &s.email_from_name, &s.email_subject,
                                     &s.email_custom_body, &s.save_folder, &s.save_changes_filename,
                                     &s.save_errors_filename})
            checkText("site text", *t);
        for (const auto* list : {&s.must_match, &s.must_not_match})
            for (const TrackedSiteMatch& m : *list) {
                checkText("match", m.matchString);
                checkText("description", m.description);
            }
        for (const StringList* list : {&s.follow_links_blacklist, &s.follow_links_whitelist})
            if (*list)
                for (const std::string& line : **list)
                    checkText("link list", line);
        if (record.parentUrl)
            checkText("parent URL", *record.parentUrl);
        const std::string lower = toLowerAscii(s.url);
        // A site without a url element keeps the empty address of a new site.
        if (!s.url.empty() && lower.find("http://") == std::string::npos && lower.find("https://") == std::string::npos)
            fault("url scheme", s.url);
        if (s.schedule_type < 0 || s.schedule_type > 4 || s.schedule_hours < 0 || s.schedule_hours > 23 ||
            s.follow_links < 0 || s.follow_links > 4)
            fault("site range", s.url);
        static const TrackedSite untouched;
        const struct {
            int TrackedSite::*field;
            SiteFieldRange range;
        } ranged[] = {
            {&TrackedSite::popups_allowed, siteranges::POPUPS_ALLOWED},
            {&TrackedSite::email_content_type, siteranges::EMAIL_CONTENT_TYPE},
            {&TrackedSite::follow_links_max_depth, siteranges::FOLLOW_LINKS_DEPTH},
            {&TrackedSite::follow_links_curr_depth, siteranges::FOLLOW_LINKS_CURR_DEPTH},
            {&TrackedSite::ignore_individual_changes_wordcount, siteranges::WORD_COUNT},
            {&TrackedSite::ignore_entire_changes_wordcount, siteranges::WORD_COUNT},
            {&TrackedSite::num_checks, siteranges::COUNTER},
            {&TrackedSite::num_views, siteranges::COUNTER},
            {&TrackedSite::num_updates, siteranges::COUNTER},
        };
        for (const auto& r : ranged)
            if (!r.range.contains(s.*r.field) && s.*r.field != untouched.*r.field)
                fault("editor range", s.url);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    // The byte-order handling of readImportFile, without the file.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    else if (text.rfind("\xFF\xFE", 0) == 0 || text.rfind("\xFE\xFF", 0) == 0)
        text = convertPageToUtf8(text, "").text;
    TrackedSite newSite;
    Schedule newSchedule;
    CheckingSink sink;
    ExportFileReader reader(newSite, newSchedule, sink);
    try {
        reader.read(text);
    } catch (const EParseAbort&) {
        // the tokenizer gave up on the text: the run rolls back
    }
    return 0;
}
