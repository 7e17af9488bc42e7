/*
 * Turns the tokenizer's stream of texts and tags into finished schedule and site records. read()
 * connects the parser to onText, which gathers the text since the last tag, and onTag, which takes
 * that text as the value of the element just ended. Both work on one State: a start tag opens a
 * record from its defaults, later end tags fill it, and its own end tag moves it to the sink.
 * read() replaces the State before each parse, so no open record carries over.
 */
#include "app/import/ExportFileReader.h"

#include <algorithm>

#include "app/page/TagTokenizer.h"
#include "app/store/Schedule.h"
#include "app/store/TrackedSite.h"
#include "app/util/DebugLog.h"
#include "app/util/TextUtils.h"
#include "app/util/UrlUtils.h"

// At most one of schedule and site is set, since opening either drops the other.
struct ExportFileReader::State {
    std::unique_ptr<Schedule> schedule;
    std::unique_ptr<TrackedSite> site;
    exportfile::SiteExtras extras;
    std::unique_ptr<TrackedSiteMatch> match;
    // The text run since the last tag; runs that follow each other directly in the file (a long
    // run the tokenizer hands over in pieces) are joined.
    std::string text;
    long textEnd = -1;
};

namespace {

bool isExportElement(const std::string& name)
{
    return name == "config" || name == "sharedschedules" || name == "sharedschedule" || name == "sites" ||
        name == "site";
}

} // namespace

ExportFileReader::ExportFileReader(const TrackedSite& newSite, const Schedule& newSchedule, ExportSink& sink)
    : m_newSite(newSite), m_newSchedule(newSchedule), m_sink(sink), m_state(std::make_unique<State>())
{
}

ExportFileReader::~ExportFileReader() = default;

void ExportFileReader::read(const std::string& text)
{
    *m_state = State();
    m_sawExportElement = false;
    if (text.empty())
        return;
    m_encoding = declaredImportEncoding(text);
    TATagParser parser;
    setupImportTagParser(parser, true);
    parser.OnTag = [this](TCustomTagParser&, TTagElement& tag, bool&) { onTag(tag.Tag); };
    parser.OnText = [this](TCustomTagParser&, TTextElement& element, bool&) {
        onText(element.Text, element.Start, element.Length);
    };
    // Raised to at least the size of the whole text, so that no single content in it can exceed
    // the limit.
    parser.MaxContentSize = std::max<size_t>(parser.MaxContentSize, text.size());
    parser.ParseString(text);
    *m_state = State(); // records still open at the end are dropped
}

void ExportFileReader::onText(const std::string& text, int start, int length)
{
    // A run at 100 of length 40 sets textEnd to 140: a next run starting at 140 is appended, one
    // starting at 150 replaces the text.
    State& st = *m_state;
    if (start >= 0 && long(start) == st.textEnd)
        st.text += text;
    else
        st.text = text;
    st.textEnd = start >= 0 ? long(start) + length : -1;
}

void ExportFileReader::onTag(const std::string& tag)
{
    const std::string name = toLowerAscii(tag);
    if (name.empty())
        return;
    State& st = *m_state;
    const std::string valueText(trimWhite(st.text));
    // Emptied at every named tag, so the value of an element that holds another is just the text
    // after the inner end tag.
    st.text.clear();
    st.textEnd = -1;

    const bool isEnd = name[0] == '/';
    const std::string bare = isEnd ? name.substr(1) : name;
    if (isExportElement(bare))
        m_sawExportElement = true;

    if (name == "sharedschedule") {
        st.site.reset();
        st.schedule = std::make_unique<Schedule>(m_newSchedule);
        st.schedule->next = nullptr;
        return;
    }
    if (name == "/sharedschedule") {
        if (st.schedule)
            m_sink.sharedSchedule(std::move(st.schedule));
        return;
    }
    if (name == "site") {
        st.site = std::make_unique<TrackedSite>(m_newSite);
        st.extras = exportfile::SiteExtras();
        st.schedule.reset();
        return;
    }
    if (name == "mustmatch" || name == "mustignore") {
        st.match = std::make_unique<TrackedSiteMatch>();
        st.schedule.reset();
        return;
    }
    if (name == "/mustmatch" || name == "/mustignore") {
        // A match string closed outside a site is dropped.
        if (st.site && st.match) {
            TrackedSiteMatchList& list = name == "/mustmatch" ? st.site->must_match : st.site->must_not_match;
            list.push_back(std::move(*st.match));
        }
        st.match.reset();
        st.schedule.reset();
        return;
    }
    if (!isEnd)
        return; // a value element takes effect at its end tag

    if (st.schedule) {
        exportfile::applyScheduleElement(*st.schedule, bare, valueText, m_encoding);
        return;
    }
    if (!st.site)
        return;
    if (st.match)
        exportfile::applyMatchElement(*st.match, bare, valueText, m_encoding);
    else
        exportfile::applySiteElementFirst(*st.site, st.extras, bare, valueText, m_encoding);
    // Asked even while a match string is open; true ends the handling, so /site completes the
    // record below only after false.
    if (exportfile::applySiteElementSecond(*st.site, st.extras, bare, valueText, m_encoding))
        return;
    if (bare == "site") {
        if (!nonWebScheme(st.site->url).empty()) {
            // Only web pages are watched; the address was once stored as "http://file:///...".
            debugLog(DBG_BASIC, "importExportFile: site [%s] left out: not an http:// or https:// page",
                     urlForLog(st.site->url).c_str());
            st.site.reset();
            st.match.reset();
            return;
        }
        st.site->follow_links = st.extras.followLinks();
        ExportSiteRecord record;
        record.fileScheduleId = st.extras.fileScheduleId;
        record.parentUrl = std::move(st.extras.parentUrl);
        // The move empties st.site, so a second /site in a row returns early above and hands over
        // nothing.
        record.site = std::move(st.site);
        st.match.reset();
        m_sink.site(std::move(record));
    }
}
