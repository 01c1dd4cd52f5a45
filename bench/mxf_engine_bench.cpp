// Throughput of DV in MXF against the raw DV it was made from: a DIF stream of about 1 GiB
// (625/50, consecutive time codes, a few damaged frames) is written with the fixture writer,
// wrapped by ffmpeg into OP1a by stream copy, and both files are opened through the list object
// as the command line does (ParseSpeed 1.000, the DV analysis on), each in a process of its
// own so that each peak resident memory is its own. Prints the times, the ratio MXF / raw DV
// (the goal is at most 1.3) and both peaks, which must stay flat whatever the length.
//
// Usage: mxf_engine_bench [MiB]   (default 1024; files in $TMPDIR or /tmp, removed afterwards)
//
// With --partitions [COUNT...] it measures instead what a description costs against the number of
// partitions of a file: for each count (10,000, 20,000, 40,000 and 80,000 by default), a DV MXF
// file of our own MXF writer holding that many empty body partitions between its header
// metadata and its few frames is described at ParseSpeed 0.5 and 1 (best of three). The time
// per partition must stay flat as the count doubles.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "engine/lumora_list.h"
#include "tests/fixtures/dif_writer.h"
#include "tests/fixtures/mxf_writer.h"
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

double DescribeSeconds(const std::string& path, const char16_t* speed) {
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        {
            LumoraLib::Lumora_Internal file;
            file.SetOption(WoxLib::WideText(u"ParseSpeed"), WoxLib::WideText(speed));
            if (file.OpenByName(WoxLib::WideText::FromUtf8(path)) == 0) return -1;
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (s < best) best = s;
    }
    return best;
}

int MeasurePartitions(const std::vector<uint64_t>& counts) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp ? tmp : "/tmp") + "/quillon_mxf_partitions_bench.mxf";
    std::printf("mxf_engine_bench: empty body partitions against the time of a description\n");
    std::printf("%10s %9s %12s %12s %14s %14s\n", "partitions", "MiB", "0.5 s", "1 s", "0.5 us/part", "1 us/part");
    int failed = 0;
    for (const uint64_t count : counts) {
        QuillonFixtures::MxfDvFileLayout layout;
        layout.Frames = 4;
        layout.EmptyPartitions = count;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const uint64_t size = QuillonFixtures::WriteMxfDvFile(layout, nullptr, [&](const uint8_t* data, size_t n) {
            out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
        });
        out.close();
        const double quick = DescribeSeconds(path, u"0.5");
        const double whole = DescribeSeconds(path, u"1");
        if (quick < 0 || whole < 0) ++failed;
        std::printf("%10llu %9.1f %12.3f %12.3f %14.2f %14.2f\n", static_cast<unsigned long long>(count), size / 1048576.0,
                    quick, whole, quick * 1e6 / static_cast<double>(count), whole * 1e6 / static_cast<double>(count));
        std::fflush(stdout);
    }
    if (std::getenv("MXF_BENCH_KEEP") == nullptr) std::remove(path.c_str());
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--one") == 0) return RunOne(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "--partitions") == 0) {
        std::vector<uint64_t> counts;
        for (int i = 2; i < argc; ++i) counts.push_back(std::strtoull(argv[i], nullptr, 10));
        if (counts.empty()) counts = {10000, 20000, 40000, 80000};
        return MeasurePartitions(counts);
    }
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
