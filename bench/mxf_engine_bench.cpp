// Throughput of DV in MXF against the raw DV it was made from: a DIF stream of about 1 GiB
// (625/50, consecutive time codes, a few damaged frames) is written with the fixture writer,
// wrapped by ffmpeg into OP1a by stream copy, and both files are opened through the list object
// as the command line does (ParseSpeed 1.000, the DV analysis on), each in a process of its
// own so that each peak resident memory is its own. Prints the times, the ratio MXF / raw DV
// (the goal is at most 1.3) and both peaks, which must stay flat whatever the length.
//
// Usage: mxf_engine_bench [MiB]   (default 1024; files in $TMPDIR or /tmp, removed afterwards)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/lumora_list.h"
#include "tests/fixtures/dif_writer.h"
#include "bench/bench_support.h"
#include "bench/dv_tape_support.h"

using BenchSupport::CountEvent;
using BenchSupport::g_events;
using BenchSupport::PeakRssKiB;

namespace {

// One timed run in this process: "seconds events peakKiB".
int RunOne(const char* path) {
    BenchSupport::WarmCache(path);
    const double seconds = BenchSupport::AnalyseAsCommandLine(path);
    std::printf("%.3f %llu %ld\n", seconds, static_cast<unsigned long long>(g_events), PeakRssKiB());
    return 0;
}

bool Measure(const std::string& self, const std::string& path, double& seconds, unsigned long long& events, long& peak) {
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        FILE* p = popen(("'" + self + "' --one '" + path + "'").c_str(), "r");
        if (!p) return false;
        double s = 0;
        const int got = std::fscanf(p, "%lf %llu %ld", &s, &events, &peak);
        pclose(p);
        if (got != 3) return false;
        if (s < best) best = s;
    }
    seconds = best;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--one") == 0) return RunOne(argv[2]);
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = std::string(tmp ? tmp : "/tmp") + "/quillon_mxf_engine_bench";
    const std::string dv = base + ".dv", mxf = base + ".mxf";
    const uint64_t frames = mib * 1048576 / QuillonFixtures::DvFrameSize(true);
    BenchSupport::WriteDvTape(dv, frames);
    const std::string wrap = "ffmpeg -nostdin -v fatal -y -i '" + dv + "' -c copy -f mxf '" + mxf + "' </dev/null";
    if (std::system(wrap.c_str()) != 0) {
        std::fprintf(stderr, "mxf_engine_bench: ffmpeg could not wrap the stream\n");
        std::remove(dv.c_str());
        std::remove(mxf.c_str());  // what ffmpeg wrote before it stopped
        return 1;
    }
    // Written a moment ago: a file that is done being written, as archived files are.
    std::system(("touch -d '-1 min' '" + mxf + "'").c_str());
    const std::string self = argv[0];
    double dvSeconds = 0, mxfSeconds = 0;
    unsigned long long dvEvents = 0, mxfEvents = 0;
    long dvPeak = 0, mxfPeak = 0;
    const bool ok = Measure(self, dv, dvSeconds, dvEvents, dvPeak) && Measure(self, mxf, mxfSeconds, mxfEvents, mxfPeak);
    if (std::getenv("MXF_BENCH_KEEP") == nullptr) {
        std::remove(dv.c_str());
        std::remove(mxf.c_str());
    }
    if (!ok) return 1;
    std::printf("mxf_engine_bench: %llu frames, %.1f MiB of DV\n", static_cast<unsigned long long>(frames), frames * 144000 / 1048576.0);
    std::printf("  raw DV: %.3f s, %llu events, peak RSS %ld KiB\n", dvSeconds, dvEvents, dvPeak);
    std::printf("  MXF:    %.3f s, %llu events, peak RSS %ld KiB\n", mxfSeconds, mxfEvents, mxfPeak);
    std::printf("  MXF / raw DV time: %.2f\n", mxfSeconds / dvSeconds);
    // ffmpeg may end the wrapped video a few frames early where its audio ends.
    return dvEvents == frames && mxfEvents != 0 ? 0 : 1;
}
