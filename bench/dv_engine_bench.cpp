// Throughput of the whole road of a DV file: a DIF stream of about 1 GiB (625/50, consecutive
// time codes, a few damaged frames) is written to a file with the fixture writer, then opened
// through the list object exactly as the command line does (ParseSpeed 1.000, the DV analysis
// on) with a receiver that only counts the frame events. Each round reads the file the way
// `cat > /dev/null` does (128 KiB reads into one buffer) and then analyses it, so that both
// figures come from the same moment of a shared machine; the median ratio is printed with
// MB/s, frames per second and the peak resident memory, which must stay flat whatever the
// length of the file. The goal is an analysis within 1.2 times the plain read.
//
// With --damaged every frame's VAUX blocks of DIF sequence 0 are all 0xFF after their IDs, as a
// clogged head leaves them: the source pack that counts frames is never read, and the run must
// be as fast as on a clean tape.
//
// Measured on the shared 15-core machine (1 GiB from the page cache, interleaved runs while
// other builds loaded it; the plain read took 0.065 s on a quiet machine, 0.18-0.25 s under that
// load, which narrows every ratio):
//   this bench:        clean 1.25x, damaged 1.16x of the plain read (load 13); 1.11x and 1.06-1.11x
//                      (load 20)
//   `quillon --verbosity=0 FILE` against `cat FILE > /dev/null`, medians of 41 rounds at load 21:
//                      clean 1.17x (before: 1.99-2.5x), damaged 1.19x of the clean file's cat
//                      (before: 2.3-2.8x); a stream shifted by 37 bytes of junk 1.19x; a MOV made
//                      by `ffmpeg -c copy` 1.13x (before 1.32-1.8x); 1 GiB of random bytes or
//                      zeros 0.1x (7 MB read); peak RSS 6.8 MB (MOV 8.8 MB) whatever the length
// What is left beyond the scan: about 17 million instructions of built-in field tables built
// on the first stream of the process (a few ms, paid once per run).
//
// With --ids one byte (XOR 0xFF) of 10 % of the blocks is hit, anywhere in the block, so block IDs
// are hit too (a drive that passes errors on): the run must stay within 1.2 times the clean one.
// With --capture FILE the tape is that raw capture repeated (a real head clog against a clean
// recording, for instance): the frame count then is the capture's frames times the copies.
// Each in turn at 1 GiB (load 24, 7 rounds, each file just written): clean 1.18x of the plain
// read, IDs hit 1.33x, sony_good_quality.dv repeated 1.21x, sony_head_clog.dv repeated 1.44x
// (best rounds 1.07x, 1.23x, 1.18x, 1.13x); dv_containers_bench compares the tapes in the same
// rounds, against each file's own plain read.
//
// Past its first 32 MiB the reader serves the run by reads or through mapped windows, whichever
// it timed cheaper on the run itself; the bench prints the processor, the processor time (user and
// system) of the analysis against the plain read's, which a loaded machine inflates far less than
// the time that passed, and the way kept with the two costs the reader measured. On the shared
// 15-core AMD EPYC (1 MiB of L2 a core; load 65-80 from the other builds), 1 GiB from the page
// cache, 7 rounds, processor time against the plain read's: windows alone 1.09x, reads alone
// 1.08x, measured 1.14x (windows kept: reads 86, windows 76 ns a KB); run after run these move by
// a tenth, as the plain read's own time does (0.1-0.27 s a GiB with the load).
//
// With --stretch KINDS (dropout, ff, zero, lose, repeat, slip, packets, a list of them or "all")
// a stretch of each kind in turn is made in 10 % of the frames (--percent P: P %), as
// ../shared/tools/dvdamage.py makes them, and each tape's analysis is taken against the clean
// tape's in the same rounds (each against its own plain read): the goal is every kind within
// 1.2 times the clean tape.
//
// Usage: dv_engine_bench [--damaged | --ids | --capture FILE] [MiB] [path]   (default 1024 MiB in $TMPDIR or /tmp; the file
// is kept when a path is given, so later runs read it from the page cache)
//        dv_engine_bench --stretch KINDS [--percent P] [MiB] [folder]   (default 256 MiB)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// --stretch: the clean tape against a tape with each kind of stretch in turn, in interleaved
// rounds (each round in another order, each run after its own plain read): the median of each
// round's damaged / clean processor time of the analysis (user and system, of this process),
// which the load of a shared machine moves less than the time on the clock.
int RunStretches(const std::vector<BenchSupport::Stretch>& kinds, unsigned percent, uint64_t mib, const std::string& folder,
                 bool keep) {
    const uint64_t frames = mib * 1048576 / QuillonFixtures::DvFrameSize(true);
    std::vector<std::string> paths = {folder + "/quillon_dv_engine_bench.dv"};
    for (const BenchSupport::Stretch kind : kinds)
        paths.push_back(folder + "/quillon_dv_engine_bench_" + BenchSupport::StretchName(kind) + ".dv");
    std::vector<uint64_t> bytes;
    for (size_t k = 0; k < paths.size(); ++k) {
        std::ifstream existing(paths[k], std::ios::binary | std::ios::ate);
        if (k == 0 && keep && existing && static_cast<uint64_t>(existing.tellg()) == frames * QuillonFixtures::DvFrameSize(true)) {
            bytes.push_back(static_cast<uint64_t>(existing.tellg()));
        } else {
            bytes.push_back(k == 0 ? BenchSupport::WriteDvTape(paths[k], frames)
                                   : BenchSupport::WriteStretchTape(paths[k], frames, kinds[k - 1], percent));
        }
        BenchSupport::WarmCache(paths[k]);
    }
    constexpr int kRounds = 15;
    const auto processorSeconds = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    std::vector<std::vector<double>> toRead(paths.size()), seconds(paths.size()), processor(paths.size());
    std::vector<uint64_t> events(paths.size());
    for (int round = 0; round < kRounds; ++round) {
        for (size_t j = 0; j < paths.size(); ++j) {
            const size_t k = (j + static_cast<size_t>(round)) % paths.size();
            const double read = BenchSupport::PlainReadSeconds(paths[k]);
            const double before = processorSeconds();
            const double s = BenchSupport::AnalyseAsCommandLine(paths[k]);
            processor[k].push_back(processorSeconds() - before);
            events[k] = g_events;
            seconds[k].push_back(s);
            toRead[k].push_back(read > 0 ? s / read : 0);
        }
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("dv_engine_bench --stretch: %.1f MiB clean, %llu frames, a stretch in %u %% of the frames, medians of %d rounds\n",
                bytes[0] / 1048576.0, static_cast<unsigned long long>(frames), percent, kRounds);
    std::printf("  %-8s %9s %8s %9s %9s %10s\n", "stretch", "seconds", "/ read", "cpu s", "cpu/clean", "events");
    for (size_t k = 0; k < paths.size(); ++k) {
        std::vector<double> ratios;
        for (int round = 0; round < kRounds; ++round)
            if (processor[0][static_cast<size_t>(round)] > 0)
                ratios.push_back(processor[k][static_cast<size_t>(round)] / processor[0][static_cast<size_t>(round)]);
        std::printf("  %-8s %9.3f %7.2fx %9.3f %8.2fx %10llu\n", k == 0 ? "clean" : BenchSupport::StretchName(kinds[k - 1]),
                    median(seconds[k]), median(toRead[k]), median(processor[k]), median(ratios),
                    static_cast<unsigned long long>(events[k]));
    }
    if (!keep)
        for (const std::string& p : paths) std::remove(p.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--stretch") {
        std::vector<BenchSupport::Stretch> kinds;
        const std::string list = argv[2];
        for (size_t at = 0; at <= list.size();) {
            const size_t comma = std::min(list.find(',', at), list.size());
            const std::string name = list.substr(at, comma - at);
            if (name == "all") {
                for (size_t k = 1; k < sizeof BenchSupport::kStretchNames / sizeof BenchSupport::kStretchNames[0]; ++k)
                    kinds.push_back(static_cast<BenchSupport::Stretch>(k));
            } else if (BenchSupport::StretchNamed(name) != BenchSupport::Stretch::None) {
                kinds.push_back(BenchSupport::StretchNamed(name));
            } else {
                std::fprintf(stderr, "unknown stretch %s\n", name.c_str());
                return 2;
            }
            at = comma + 1;
        }
        argc -= 2;
        argv += 2;
        unsigned percent = 10;
        if (argc > 2 && std::string(argv[1]) == "--percent") {
            percent = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
            argc -= 2;
            argv += 2;
        }
        const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
        const char* tmp = std::getenv("TMPDIR");
        const bool keep = argc > 2;
        return RunStretches(kinds, percent, mib, keep ? argv[2] : std::string(tmp ? tmp : "/tmp"), keep);
    }
    const bool damaged = argc > 1 && std::string(argv[1]) == "--damaged";
    if (damaged) {
        --argc;
        ++argv;
    }
    const bool ids = argc > 1 && std::string(argv[1]) == "--ids";
    if (ids) {
        --argc;
        ++argv;
    }
    std::string capture;
    if (argc > 2 && std::string(argv[1]) == "--capture") {
        capture = argv[2];
        argc -= 2;
        argv += 2;
    }
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const bool keep = argc > 2;
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = keep ? argv[2]
                                  : std::string(tmp ? tmp : "/tmp") +
                                        (!capture.empty() ? "/quillon_dv_engine_bench_capture.dv"
                                         : ids           ? "/quillon_dv_engine_bench_ids.dv"
                                         : damaged       ? "/quillon_dv_engine_bench_damaged.dv"
                                                         : "/quillon_dv_engine_bench.dv");
    uint64_t frames = mib * 1048576 / QuillonFixtures::DvFrameSize(true);

    uint64_t bytes = 0;
    if (!capture.empty()) {
        frames = mib * 1048576 / 120000;
        bytes = BenchSupport::WriteRepeatedCapture(capture, path, frames);
        if (bytes == 0) return 1;
    } else if (std::ifstream existing(path, std::ios::binary | std::ios::ate); keep && existing &&
               static_cast<uint64_t>(existing.tellg()) == frames * QuillonFixtures::DvFrameSize(true)) {
        bytes = static_cast<uint64_t>(existing.tellg());
    } else {
        bytes = BenchSupport::WriteDvTape(path, frames, damaged, ids ? 10 : 0);
    }
    // Read it once so the timed run measures parsing, not the disk.
    BenchSupport::WarmCache(path);
    const long rssBefore = PeakRssKiB();

    const auto analyse = [&path] { return BenchSupport::AnalyseAsCommandLine(path); };

    constexpr int kRounds = 7;
    std::vector<double> reads, analyses, ratios, processorRatios;
    bool allFrames = true;
    for (int round = 0; round < kRounds; ++round) {
        reads.push_back(BenchSupport::PlainReadSeconds(path));
        const double readProcessor = BenchSupport::g_processorSeconds;
        analyses.push_back(analyse());
        ratios.push_back(analyses.back() / reads.back());
        processorRatios.push_back(readProcessor > 0 ? BenchSupport::g_processorSeconds / readProcessor : 0);
        allFrames = allFrames && g_events == frames;
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double seconds = median(analyses);

    std::printf("dv_engine_bench%s: %.1f MiB, %llu frames, %llu events, analysis %.3f s, plain read %.3f s\n",
                !capture.empty() ? " (capture repeated)" : ids ? " (10 % of blocks hit, IDs too)" : damaged ? " (damaged VAUX)" : "", bytes / 1048576.0, static_cast<unsigned long long>(frames),
                static_cast<unsigned long long>(g_events), seconds, median(reads));
    std::printf("  analysis / plain read: %.2fx (median of %d interleaved rounds, best %.2fx)\n", median(ratios),
                kRounds, *std::min_element(ratios.begin(), ratios.end()));
    std::printf("  processor time (user + system) / the plain read's: %.2fx (median, best %.2fx)\n",
                median(processorRatios), *std::min_element(processorRatios.begin(), processorRatios.end()));
    std::printf("  %s; reader: %s\n", BenchSupport::ProcessorName().c_str(), BenchSupport::ReaderWay().c_str());
    std::printf("  %.0f MB/s, %.0f frames/s, peak RSS %ld KiB (before the runs %ld KiB)\n", bytes / seconds / 1e6,
                frames / seconds, PeakRssKiB(), rssBefore);
    if (!keep) std::remove(path.c_str());
    return allFrames ? 0 : 1;
}
