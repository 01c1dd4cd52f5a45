// The cost of a file with many streams: a Matroska file of N tracks and a QuickTime file of
// N tracks, made here, described through the library's per-file object. The time of each must
// grow with N, not with N squared.
//
// Only the library is measured: each file is written and read once into the page cache before
// the clock starts, the peak memory is counted from there, and under callgrind only the
// description is counted (`valgrind --tool=callgrind --collect-atstart=no
// build/bench/stream_count_bench 5000 mkv`), not the fixture writer that made the file.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include "bench/bench_support.h"
#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "tests/fixtures/mk_writer.h"
#include "tests/fixtures/mov_writer.h"
#include "tests/fixtures/temp_folder.h"

using namespace LumoraLib;
using namespace QuillonFixtures;

namespace {

// The processor time of this process, which a busy machine does not stretch as it does the
// time on the clock.
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Starts the process's peak resident memory again from what it holds now (Linux 4.0 and
// later), so that the bytes of the file the writer built do not count.
void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Timing {
    double Wall = 0;
    double Cpu = 0;
    uint64_t Streams = 0;
    long PeakKiB = 0;
};

Timing Describe(const std::string& path) {
    Timing t;
    BenchSupport::WarmCache(path);
    ResetPeakRss();
    CALLGRIND_TOGGLE_COLLECT;
    const auto start = std::chrono::steady_clock::now();
    const double cpu = CpuSeconds();
    {
        Lumora_Internal file;
        file.OpenByName(WideText::FromUtf8(path));
        t.Streams = file.CountStreamsOrFields(Stream_Audio) + file.CountStreamsOrFields(Stream_Video);
    }
    t.Cpu = CpuSeconds() - cpu;
    t.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    CALLGRIND_TOGGLE_COLLECT;
    t.PeakKiB = BenchSupport::PeakRssKiB();
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    LibraryConfig::Instance().SetOption(u"ParseSpeed", u"0.5");
    TempFolder folder("stream_count_bench");
    std::vector<size_t> counts = {2000, 8000, 20000, 100000};
    if (argc > 1) counts = {static_cast<size_t>(std::strtoull(argv[1], nullptr, 10))};
    // A second argument, "mkv" or "mov", benches that form alone.
    const std::string only = argc > 2 ? argv[2] : "";
    std::vector<size_t> done = {only == "mov" ? SIZE_MAX : 0, only == "mkv" ? SIZE_MAX : 0};
    for (size_t count : counts) {
        for (int form = 0; form < 2; ++form) {
            if (done[form] == SIZE_MAX) continue;  // the last size took too long already
            const std::string path = form == 0 ? folder.Write("tracks.mkv", MkFileOfPcmTracks(count))
                                               : folder.Write("tracks.mov", MovFileOfPcmTracks(count));
            const Timing t = Describe(path);
            std::printf("%-9s %6zu tracks: %8.3f s processor, %8.3f s on the clock, %6.2f us a stream, peak %ld MiB"
                        " (%llu streams described)\n",
                        form == 0 ? "Matroska," : "QuickTime,", count, t.Cpu, t.Wall,
                        1e6 * t.Cpu / static_cast<double>(count), t.PeakKiB / 1024,
                        static_cast<unsigned long long>(t.Streams));
            std::fflush(stdout);
            if (t.Wall > 60) done[form] = SIZE_MAX;
        }
    }
    return 0;
}
