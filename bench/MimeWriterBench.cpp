// Cost of writing a notification mail: an HTML body and three page attachments.
#include <benchmark/benchmark.h>

#include "app/mail/MimeWriter.h"

// The page and message are built once before the loop, so only writeMessage is timed.
static void BM_WriteNotificationMail(benchmark::State& state)
{
    const size_t pageSize = static_cast<size_t>(state.range(0));
    std::string page;
    // Whole lines are added until the size is reached, then resize cuts the surplus. That cut can
    // fall inside a multi-byte character.
    while (page.size() < pageSize)
        page += "<p class=\"item\">Grüße, prices = 12 € — line of a watched page</p>\r\n";
    page.resize(pageSize);
    mime::Message m;
    m.fromAddress = "watcher@example.test";
    m.toAddresses = {"a@example.test", "b@example.test"};
    m.subject = "Änderung: example page";
    m.body = page;
    m.attachments = {{"old.html", page}, {"new.html", page}, {"changes.html", page}};
    std::string out, error;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mime::writeMessage(m, out, &error));
        benchmark::ClobberMemory();
    }
    // The page is written four times, as body and three attachments: 65,536 counts as 262,144
    // bytes per turn.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pageSize * 4));
}
BENCHMARK(BM_WriteNotificationMail)->Arg(64 << 10)->Arg(1 << 20);
