// SHA-1 throughput on a 10 MB buffer, the size of a large downloaded page set.
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "app/util/Sha1.h"

namespace {

std::string makeBuffer(size_t size)
{
    std::string data(size, '\0');
    uint32_t x = 2463534242u;
    for (char& c : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return data;
}

void BM_Sha1_10MB(benchmark::State& state)
{
    const std::string data = makeBuffer(10 * 1000 * 1000);
    for (auto _ : state) {
        CSHA1 sha;
        sha.Update(data.data(), data.size());
        sha.Final();
        benchmark::DoNotOptimize(sha.digest()[0]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Sha1_10MB)->Unit(benchmark::kMillisecond);

// The one-shot digest a check takes of every downloaded page.
void BM_Sha1HashHex_10MB(benchmark::State& state)
{
    const std::string data = makeBuffer(10 * 1000 * 1000);
    for (auto _ : state)
        benchmark::DoNotOptimize(CSHA1::hashHex(data.data(), data.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Sha1HashHex_10MB)->Unit(benchmark::kMillisecond);

} // namespace
