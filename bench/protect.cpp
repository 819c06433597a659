// Sealing and opening one artefact of a few kilobytes, as every response does three
// times on the interface thread.

#include <benchmark/benchmark.h>

#include "protect/protect.hpp"

namespace {

kova::Bytes bench_key() { return kova::Bytes(32, 0x5c); }

kova::Bytes artefact_text(std::size_t size) {
    kova::Bytes text(size);
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<std::uint8_t>("0123456789.,[]"[i % 14]);
    return text;
}

void BM_Seal(benchmark::State& state) {
    kova::Bytes key = bench_key();
    kova::Bytes text = artefact_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto sealed = kova::ArtefactCipher::seal(key, text);
        if (!sealed) state.SkipWithError(sealed.error().text().c_str());
        benchmark::DoNotOptimize(sealed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Open(benchmark::State& state) {
    kova::Bytes key = bench_key();
    auto sealed = kova::ArtefactCipher::seal(key, artefact_text(static_cast<std::size_t>(state.range(0))));
    if (!sealed) {
        state.SkipWithError(sealed.error().text().c_str());
        return;
    }
    for (auto _ : state) {
        auto opened = kova::ArtefactCipher::open(key, *sealed);
        if (!opened) state.SkipWithError(opened.error().text().c_str());
        benchmark::DoNotOptimize(opened);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// About the sizes of a calibration, a reward model and a book of a few viewers.
BENCHMARK(BM_Seal)->Arg(80)->Arg(2048)->Arg(8192);
BENCHMARK(BM_Open)->Arg(80)->Arg(2048)->Arg(8192);

}  // namespace

BENCHMARK_MAIN();
