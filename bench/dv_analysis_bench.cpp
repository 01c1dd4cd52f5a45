// Throughput of the DV frame analysis: about 1 GiB of 625/50 DIF frames (time code, recording
// date and time, a few damaged frames) is built in memory, then scanned in 1 MiB buffers as a
// file reader would hand them, with a receiver that only counts the events.
//
// It also counts the heap allocations made while scanning: clean frames should make none.
//
// Usage: dv_analysis_bench [MiB]   (default 1024)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/file_config.h"
#include "parsers/dv/dv_dif_analysis.h"
#include "tests/fixtures/dif_writer.h"
#include "bench/bench_support.h"

// Every allocation of the process goes through here, so the scan's can be counted.
static uint64_t g_allocations = 0;

void* operator new(std::size_t size) {
    ++g_allocations;
    void* p = std::malloc(size ? size : 1);
    if (!p) std::abort();
    return p;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using BenchSupport::PeakRssKiB;

namespace {

struct Counts {
    uint64_t events = 0;
    uint64_t withErrors = 0;
};

void CountEvent(const uint8_t* record, uint64_t, uint64_t handle) {
    auto* counts = reinterpret_cast<Counts*>(handle);
    ++counts->events;
    if (reinterpret_cast<const LumoraLib::DvFrameEvent*>(record)->Errors) ++counts->withErrors;
}

// Peak resident set size in KiB, from the kernel's status text of this process.
}  // namespace

int main(int argc, char** argv) {
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const size_t frameSize = QuillonFixtures::DvFrameSize(true);
    const size_t frameCount = std::max<size_t>(1, static_cast<size_t>(mib * 1048576 / frameSize));

    QuillonFixtures::DvFrameDesc first;
    first.pal = true;
    first.timeCode = QuillonFixtures::DvTime{10, 0, 0, 0};
    first.recDate = QuillonFixtures::DvDate{2009, 6, 30};
    first.recTime = QuillonFixtures::DvTime{12, 0, 0, 0};
    auto frames = QuillonFixtures::ConsecutiveDvFrames(first, frameCount);
    for (size_t i = 500; i < frames.size(); i += 1000) {  // one damaged frame in a thousand
        frames[i].sta = 0xA;
        frames[i].staSequenceMask = 0x3;
        frames[i].audioErrorSequenceMask = 0x1;
    }
    const auto buildStart = std::chrono::steady_clock::now();
    const std::vector<uint8_t> stream = QuillonFixtures::MakeDvStream(frames);
    frames.clear();
    frames.shrink_to_fit();
    const double buildSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - buildStart).count();

    LumoraLib::FileConfig config;
    config.SetDvDifAnalysis(true);
    Counts counts;
    config.SetEventCallback(&CountEvent, reinterpret_cast<uint64_t>(&counts));
    LumoraLib::DvDifAnalysis analysis;
    analysis.BeginScan();

    constexpr size_t kBuffer = 1 << 20;
    const uint64_t allocationsBefore = g_allocations;
    const auto start = std::chrono::steady_clock::now();
    size_t offset = 0;
    while (offset < stream.size()) {
        // The window starts at the first byte not consumed, as a reader keeps the tail.
        const size_t size = std::min(kBuffer, stream.size() - offset);
        size_t cursor = 0;
        analysis.ScanBlocks(stream.data() + offset, size, cursor, config, offset, stream.size());
        if (cursor == 0) break;  // only a partial block is left
        offset += cursor;
    }
    analysis.AnalyseFrame(config, true);
    const uint64_t scanAllocations = g_allocations - allocationsBefore;
    const auto summary = analysis.FinalizeAnalysis(config);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("stream: %zu frames, %.1f MB (built in %.2f s)\n", frameCount, stream.size() / 1e6, buildSeconds);
    std::printf("scan: %.3f s, %.0f MB/s, %.0f frames/s\n", seconds, stream.size() / 1e6 / seconds,
                static_cast<double>(counts.events) / seconds);
    std::printf("events: %llu (%llu with errors), summary fields: %zu\n",
                static_cast<unsigned long long>(counts.events), static_cast<unsigned long long>(counts.withErrors),
                summary.size());
    std::printf("allocations while scanning: %llu (damaged frames build their error texts)\n",
                static_cast<unsigned long long>(scanAllocations));
    std::printf("peak RSS: %.1f MB\n", PeakRssKiB() / 1024.0);
    return counts.events == frameCount ? 0 : 1;
}
