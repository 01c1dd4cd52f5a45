// DV in every container against the raw DV it was made from: a DIF stream (625/50, consecutive
// time codes, a few damaged frames) is written with the fixture writer and copied by
// `ffmpeg -c copy` into QuickTime, AVI (OpenDML once past 1 GiB), Matroska and MXF OP1a. Each
// file is opened through the list object exactly as the command line does (ParseSpeed 1.000,
// the DV analysis on, a receiver that counts the frame events), each run in a process of its
// own so that each peak resident memory is its own, in rounds that read every file the way
// `cat > /dev/null` does just before analysing it. Prints, per file, the median time, its ratio
// to the raw file's analysis and to the plain read of the same round, the frames seen and the
// peak memory. The goals: the clean tape within 1.1 times the plain read, raw and in every
// container, a peak of at most 16 MiB whatever the length.
//
// The last line gives what every run costs whatever the length of the file (the analysis of a
// file of one frame: the library's tables and the description), against the plain read of the
// raw file: that much of each ratio to the plain read does not shrink as the file grows.
//
// Other tapes, each wrapped alike and measured in the same rounds, give a ratio per container
// (each run taken against the plain read of its own file, see TapeRatio):
//   --damaged        every frame's VAUX blocks of DIF sequence 0 all 0xFF after their IDs:
//                    damaged / clean (the goal: at most 1.2);
//   --ids            one byte (XOR 0xFF) of 10 % of the blocks hit, anywhere, block IDs too, as a
//                    drive that passes errors on leaves them: IDs hit / clean (at most 1.2);
//   --capture A B    two raw captures, each repeated to the length (for instance
//                    sony_head_clog.dv and sony_good_quality.dv): A / B (at most 1.2).
//                    ffmpeg's MXF writer takes only 48 kHz audio: a capture of other audio is
//                    wrapped in MXF without the audio track (its DIF blocks keep their audio).
//   --stretch KINDS  a stretch of damage in 10 % of the frames, each kind in turn (dropout, ff,
//                    zero, lose, repeat, slip, packets, a list of them or "all", as
//                    ../shared/tools/dvdamage.py makes them): kind / clean (at most 1.2). ffmpeg
//                    passes on the frames it reads of such a tape.
// Options: --rounds N (5 by default).
//
// Measured on the shared 15-core machine (256 MiB files kept in a folder and held by the page
// cache, --damaged --ids --capture sony_head_clog.dv sony_good_quality.dv, medians of 21 rounds,
// load 16-20; the plain read of 256 MiB took 0.036-0.05 s), before and after the damaged
// sequences' counts were taken from one more look at their ID words (each column: before, after):
//            clean / read    VAUX / clean    IDs hit / clean    head clog / good
//   raw DV   1.16x  1.14x    0.99x  0.97x    1.11x  1.04x       1.20x  1.01x
//   MOV      1.16x  1.16x    1.05x  0.98x    1.11x  1.05x       1.13x  1.03x
//   AVI      1.15x  1.21x    1.04x  1.05x    1.17x  1.13x       1.11x  1.11x
//   MKV      1.13x  1.16x    1.05x  1.00x    1.20x  1.08x       1.11x  0.98x
//   MXF      1.17x  1.13x    0.99x  1.01x    1.19x  1.08x       1.13x  1.08x
// Read by read, the clean tape stayed above 1.1 times the plain read: a loop that only loads one
// word of each 80-byte block just read costs 1.11-1.12 times the plain read on this machine (the
// copy out of the page cache is the read's whole cost, and every block is looked at), and each
// run's fixed cost (the last line, 1.1-1.4 ms) is another 0.03. (Repeated, the good capture's time
// code jumps every fifth frame, the head clog's repeats at every frame.)
//
// The reader now maps the file after its first 32 MiB, in windows of 6 MiB that start at
// multiples of 2 MiB (so the system maps its 2 MiB blocks of the page cache whole), and the parser
// reads the bytes in place: no copy. The parser's own loads then come from memory rather than
// from the cache the copy filled (its user time 9 ms -> 33 ms for 512 MiB, the system's 40 ms ->
// 10 ms), which leaves the clean tape at about the plain read; the windows add their 6 MiB to
// the peak. 512 MiB, --ids, medians of 21 rounds, read by read against mapped, run after run
// (load 9 and 7; the plain read took 0.039 s; peak resident memory, mapped pages counted):
//            clean / read    IDs hit / clean    peak KiB
//   raw DV   1.24x  1.06x    1.10x  1.08x        6156  12048
//   MOV      1.28x  1.08x    1.13x  1.12x        7668  13904
//   AVI      1.31x  1.11x    1.11x  1.12x        8376  14456
//   MKV      1.27x  1.08x    1.11x  1.13x        6492  12444
//   MXF      1.25x  1.06x    1.14x  1.15x        7084  13288
// AVI stays a hundredth above the goal; the first 32 MiB, still read by read, cost about that
// much (a sixteenth of the file at the old cost). (Windows that start
// at any page were slower than reads, 1.32x on the raw tape: the system maps and the processor
// looks up each 4 KiB page; 4 MiB windows, moving on by 2 MiB, gave 1.09-1.15x.)
//
// Nor does a read ahead in a second thread bring it there on this machine, though it would hide
// the scan behind the copy: the system's copy into spans that another core then reads runs at
// about half its speed unless both cores share a last-level cache, and on this virtual machine
// (whose cores all claim one) two threads rarely land on cores that do, nor stay there. Tried
// with a worker reading 2 MiB spans into a ring of three after the first 32 MiB, the parser
// served in place and spinning for a span before it sleeps (a wake-up through a condition
// variable costs here about a fifth of a span's copy), the read ahead timed against the loop and
// dropped when no faster. With the threads pinned to a pair that shares the cache, 480 MiB came
// through in 0.038 s, the copy's own time (the whole run 0.045 s against 0.048-0.050 s); on other
// pairs in 0.075-0.09 s. 512 MiB, --ids, medians of 21 rounds, each form's clean / read and
// IDs hit / clean, the reader alone against the reader with that read ahead, run after run
// (load 5-8; the plain read took 0.040 s):
//            clean / read    IDs hit / clean
//   raw DV   1.23x  1.42x    1.12x  1.07x
//   MOV      1.29x  1.48x    1.11x  1.07x
//   AVI      1.32x  1.48x    1.12x  1.09x
//   MKV      1.27x  1.45x    1.11x  1.08x
//   MXF      1.26x  1.44x    1.11x  1.06x
// (Single runs of the raw file: 0.045 s with the read ahead where the threads landed well,
// 0.056 s where they did not, 0.048-0.050 s without it.)
//
// The windows, measured on another processor of this kind (AMD EPYC, 512 KiB of L2 a core), cost
// 1.3-1.7 times the reads there: the reader now times both ways on the run and keeps the cheaper
// (the "windows" column counts the runs that kept windows), and "cpu / read" gives the processor
// time, user and system, against the plain read's. On the shared 15-core AMD EPYC (1 MiB of L2 a
// core), 1 GiB, `quillon --Verbosity=0` under `perf stat` pinned to one core against `cat`, each
// round's ratio, the mean of the medians of two series of interleaved rounds (15 and 11; load
// 65-84), before (windows alone; reads alone beside it) and after (measured):
//            windows alone   reads alone   measured   (runs that kept windows, this bench, 5 rounds)
//   raw DV       1.02x          1.08x        1.06x      4/5
//   MOV          1.06x          1.09x        1.06x      2/5
//   AVI          1.04x          1.05x        1.06x      4/5
//   MKV          1.03x          1.10x        1.13x      4/5
//   MXF          1.15x          1.12x        1.13x      4/5
// Here the two ways cost about the same (the reader's own measure finds windows 7-12 % cheaper a
// byte), and each figure moves by a tenth from one series to the next with the load.
// Usage: dv_containers_bench [--damaged] [--ids] [--capture A B] [--rounds N] [MiB] [folder]
// (default 1024 MiB in $TMPDIR or /tmp; the files are kept when a folder is given, so later runs
// read them from the page cache; each run first has every file dropped from the cache and read
// back, so that all are held alike)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/dv_tape_support.h"
#include "engine/lumora_list.h"

using BenchSupport::CountEvent;
using BenchSupport::g_events;
using BenchSupport::PeakRssKiB;

namespace {

struct Form {
    const char* Name;
    const char* Extension;
    const char* Muxer;
};
constexpr Form kForms[] = {{"raw DV", "dv", nullptr},
                           {"MOV", "mov", "mov"},
                           {"AVI", "avi", "avi"},
                           {"MKV", "mkv", "matroska"},
                           {"MXF", "mxf", "mxf"}};
constexpr size_t kFormCount = sizeof kForms / sizeof kForms[0];

// One timed run in this process: "seconds events peakKiB processorSeconds windows" (windows: 1
// when the reader served the long run through windows).
int RunOne(const char* path) {
    const double seconds = BenchSupport::AnalyseAsCommandLine(path);
    const bool windows = LumoraLib::Reader_File::LastWayMeasure().Kept == LumoraLib::Reader_File::LongRunWay::Windows;
    std::printf("%.6f %llu %ld %.6f %d\n", seconds, static_cast<unsigned long long>(g_events), PeakRssKiB(),
                BenchSupport::g_processorSeconds, windows ? 1 : 0);
    return 0;
}

bool RunChild(const std::string& self, const std::string& path, double& seconds, unsigned long long& events,
              long& peak, double* processor = nullptr, int* windows = nullptr) {
    FILE* p = popen(("'" + self + "' --one '" + path + "'").c_str(), "r");
    if (!p) return false;
    double processorSeconds = 0;
    int throughWindows = 0;
    const int got = std::fscanf(p, "%lf %llu %ld %lf %d", &seconds, &events, &peak, &processorSeconds, &throughWindows);
    pclose(p);
    if (processor != nullptr) *processor = processorSeconds;
    if (windows != nullptr) *windows = throughWindows;
    return got == 5;
}

uint64_t FileSize(const std::string& path) {
    std::ifstream sized(path, std::ios::binary | std::ios::ate);
    return sized ? static_cast<uint64_t>(sized.tellg()) : 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return in ? one : "?";
}

struct Result {
    std::vector<double> Seconds, Read, ToRead, ToRaw, ProcessorToRead;
    int Windows = 0;  // runs whose long run went through windows
    unsigned long long Events = 0;
    long Peak = 0;
};

// One tape: its raw DIF stream (written by Write when missing or of another length) and that
// stream in each container.
struct Tape {
    std::string Title;
    std::string Base;
    uint64_t Frames = 0;
    uint64_t RawBytes = 0;
    std::function<bool(const std::string&)> Write;
    std::vector<std::string> Paths;
    std::vector<Result> Results;
};

// Copies a file in large sequential writes, as the fixture writer writes the raw file: the
// page cache then holds both in the same large pieces. (A file that ffmpeg wrote in small
// pieces, seeking back to patch its headers, reads up to twice as slowly from the cache,
// whatever reads it, and would hide what the parsing costs.)
bool CopySequentially(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    std::vector<char> buf(8 << 20);
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
        out.write(buf.data(), in.gcount());
    }
    return static_cast<bool>(out);
}

// Drops a file from the page cache and reads it back in large sequential reads. The pieces the
// cache holds a file in (and so what every later read of it costs the system) depend on how
// it came there: a file just written, by whatever writer, may read a third faster or slower
// than its neighbour, and that difference, not the parsing, would decide the ratios. Read back
// the same way, every file of a set is held alike.
void Recache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);  // written pages must be clean to be dropped
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    std::vector<char> buf(8 << 20);
    while (::read(fd, buf.data(), buf.size()) > 0) {
    }
    ::close(fd);
}

bool Wrap(const std::string& raw, const std::string& made, const char* muxer, bool withAudio) {
    const std::string wrap = std::string("ffmpeg -nostdin -v fatal -y -i '") + raw + "' -c copy " +
                             (withAudio ? "" : "-an ") + "-f " + muxer + " '" + made + "' </dev/null";
    return std::system(wrap.c_str()) == 0;
}

// The files of one tape: the raw one written when missing (or of another length), then wrapped
// where a wrapped file is missing or older than it.
bool MakeSet(Tape& tape) {
    tape.Paths.clear();
    for (const Form& form : kForms) tape.Paths.push_back(tape.Base + "." + form.Extension);
    // (RawBytes 0: a tape of no set length, written every run)
    const bool rewrite = tape.RawBytes == 0 || FileSize(tape.Paths[0]) != tape.RawBytes;
    if (rewrite && (!tape.Write(tape.Paths[0]) || (tape.RawBytes != 0 && FileSize(tape.Paths[0]) != tape.RawBytes))) {
        std::fprintf(stderr, "dv_containers_bench: could not write %s\n", tape.Paths[0].c_str());
        return false;
    }
    for (size_t i = 1; i < kFormCount; ++i) {
        if (!rewrite && FileSize(tape.Paths[i]) >= tape.RawBytes) continue;
        const std::string made = tape.Paths[i] + ".ffmpeg";
        const bool wrapped = Wrap(tape.Paths[0], made, kForms[i].Muxer, true) ||
                             (std::strcmp(kForms[i].Muxer, "mxf") == 0 && Wrap(tape.Paths[0], made, kForms[i].Muxer, false));
        const bool ok = wrapped && CopySequentially(made, tape.Paths[i]);
        std::remove(made.c_str());
        if (!ok) {
            std::fprintf(stderr, "dv_containers_bench: ffmpeg could not write %s\n", tape.Paths[i].c_str());
            return false;
        }
    }
    for (const std::string& path : tape.Paths) Recache(path);
    tape.Results.assign(kFormCount, Result());
    return true;
}

// Every file of every tape once a round: form by form, each form's tapes one after the other
// (in turn first, so that none is always first), so that a ratio between two tapes in one form
// compares runs of the same moment of a shared machine.
bool Measure(const std::string& self, std::vector<Tape>& tapes, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> raw(tapes.size(), 0.0);
        for (size_t i = 0; i < kFormCount; ++i) {
            for (size_t k = 0; k < tapes.size(); ++k) {
                Tape& tape = tapes[(k + static_cast<size_t>(round)) % tapes.size()];
                Result& r = tape.Results[i];
                const double read = BenchSupport::PlainReadSeconds(tape.Paths[i]);
                const double readProcessor = BenchSupport::g_processorSeconds;
                double seconds = 0, processor = 0;
                int windows = 0;
                if (!RunChild(self, tape.Paths[i], seconds, r.Events, r.Peak, &processor, &windows)) return false;
                r.ProcessorToRead.push_back(readProcessor > 0 ? processor / readProcessor : 0);
                r.Windows += windows;
                double& rawSeconds = raw[static_cast<size_t>(&tape - tapes.data())];
                if (i == 0) rawSeconds = seconds;
                r.Seconds.push_back(seconds);
                r.Read.push_back(read);
                r.ToRead.push_back(read > 0 ? seconds / read : 0);
                r.ToRaw.push_back(rawSeconds > 0 ? seconds / rawSeconds : 0);
            }
        }
    }
    return true;
}

void Print(const Tape& tape) {
    std::printf("%s (%llu frames):\n", tape.Title.c_str(), static_cast<unsigned long long>(tape.Frames));
    std::printf("  %-7s %9s %9s %9s %8s %10s %10s %9s %8s\n", "file", "MiB", "seconds", "/ raw", "/ read",
                "cpu / read", "frames", "peak KiB", "windows");
    for (size_t i = 0; i < kFormCount; ++i) {
        const Result& r = tape.Results[i];
        std::printf("  %-7s %9.1f %9.3f %8.2fx %7.2fx %9.2fx %10llu %9ld %5d/%zu\n", kForms[i].Name,
                    FileSize(tape.Paths[i]) / 1048576.0, Median(r.Seconds), Median(r.ToRaw), Median(r.ToRead),
                    Median(r.ProcessorToRead), r.Events, r.Peak, r.Windows, r.Seconds.size());
    }
}

// The median over the rounds of one tape's analysis against another's in one form, each
// against the plain read of its own file in the same round: how the page cache holds a file
// (a file read back in large pieces reads up to twice as fast as its neighbour on a loaded
// machine, whatever reads it) then does not count, nor the small difference of their lengths.
double TapeRatio(const Tape& a, const Tape& b, size_t form) {
    const Result& ra = a.Results[form];
    const Result& rb = b.Results[form];
    std::vector<double> ratios;
    for (size_t k = 0; k < ra.ToRead.size() && k < rb.ToRead.size(); ++k) {
        if (rb.ToRead[k] > 0) ratios.push_back(ra.ToRead[k] / rb.ToRead[k]);
    }
    return Median(ratios);
}

// The median time of the analysis of the first frame of the raw file alone, or 0.
double FixedCostSeconds(const std::string& self, const std::string& raw, int rounds) {
    const std::string one = raw + ".oneframe.dv";
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> frame(144000);
    if (!in.read(frame.data(), static_cast<std::streamsize>(frame.size()))) return 0;
    if (!std::ofstream(one, std::ios::binary).write(frame.data(), static_cast<std::streamsize>(frame.size()))) return 0;
    std::vector<double> seconds;
    for (int round = 0; round < rounds; ++round) {
        double s = 0;
        unsigned long long events = 0;
        long peak = 0;
        if (RunChild(self, one, s, events, peak)) seconds.push_back(s);
    }
    std::remove(one.c_str());
    return Median(seconds);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--one") == 0) return RunOne(argv[2]);
    const std::string self = argv[0];
    bool damaged = false, ids = false;
    std::vector<BenchSupport::Stretch> stretches;
    std::string captureA, captureB;
    int rounds = 5;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--damaged") {
            damaged = true;
        } else if (arg == "--ids") {
            ids = true;
        } else if (arg == "--capture" && i + 2 < argc) {
            captureA = argv[++i];
            captureB = argv[++i];
        } else if (arg == "--stretch" && i + 1 < argc) {
            const std::string list = argv[++i];
            for (size_t at = 0; at <= list.size();) {
                const size_t comma = std::min(list.find(',', at), list.size());
                const std::string name = list.substr(at, comma - at);
                if (name == "all") {
                    for (size_t k = 1; k < sizeof BenchSupport::kStretchNames / sizeof BenchSupport::kStretchNames[0]; ++k)
                        stretches.push_back(static_cast<BenchSupport::Stretch>(k));
                } else if (BenchSupport::StretchNamed(name) != BenchSupport::Stretch::None) {
                    stretches.push_back(BenchSupport::StretchNamed(name));
                }
                at = comma + 1;
            }
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            rest.push_back(arg);
        }
    }
    const uint64_t mib = !rest.empty() ? std::strtoull(rest[0].c_str(), nullptr, 10) : 1024;
    const bool keep = rest.size() > 1;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = keep ? rest[1] : std::string(tmp ? tmp : "/tmp");
    const uint64_t frames = mib * 1048576 / 144000;

    // [0] the clean tape; then the others asked for, each with the index of the tape it is
    // compared with.
    std::vector<Tape> tapes;
    struct Pair {
        size_t A, B;
        const char* Label;
    };
    std::vector<Pair> pairs;
    const auto synthetic = [&](const char* title, const char* suffix, bool vaux, unsigned idPercent) {
        Tape t;
        t.Title = title;
        t.Base = folder + "/quillon_dv_containers" + suffix;
        t.Frames = frames;
        t.RawBytes = frames * 144000;
        t.Write = [frames, vaux, idPercent](const std::string& path) {
            return BenchSupport::WriteDvTape(path, frames, vaux, idPercent) == frames * 144000;
        };
        tapes.push_back(std::move(t));
    };
    synthetic("clean tape", "", false, 0);
    if (damaged) {
        synthetic("damaged VAUX", "_damaged", true, 0);
        pairs.push_back({tapes.size() - 1, 0, "VAUX/clean"});
    }
    if (ids) {
        synthetic("10 % of the blocks hit, IDs too", "_ids", false, 10);
        pairs.push_back({tapes.size() - 1, 0, "ids/clean"});
    }
    for (const BenchSupport::Stretch kind : stretches) {
        Tape t;
        t.Title = std::string("a stretch of ") + BenchSupport::StretchName(kind) + " in 10 % of the frames";
        t.Base = folder + "/quillon_dv_containers_" + BenchSupport::StretchName(kind);
        t.Frames = frames;
        t.RawBytes = 0;
        t.Write = [frames, kind](const std::string& path) {
            return BenchSupport::WriteStretchTape(path, frames, kind, 10) != 0;
        };
        tapes.push_back(std::move(t));
        pairs.push_back({tapes.size() - 1, 0, BenchSupport::StretchName(kind)});
    }
    bool ok = true;
    if (!captureA.empty()) {
        for (const std::string* capture : {&captureB, &captureA}) {
            Tape t;
            const size_t slash = capture->find_last_of('/');
            t.Title = (slash == std::string::npos ? *capture : capture->substr(slash + 1)) + " repeated";
            t.Base = folder + "/quillon_dv_containers_capture" + std::to_string(tapes.size());
            t.Frames = mib * 1048576 / 120000;
            t.RawBytes = BenchSupport::RepeatedCaptureBytes(*capture, t.Frames);
            const uint64_t want = t.Frames;
            t.Write = [capture = *capture, want](const std::string& path) {
                uint64_t n = want;
                return BenchSupport::WriteRepeatedCapture(capture, path, n) != 0;
            };
            ok = ok && t.RawBytes != 0;
            tapes.push_back(std::move(t));
        }
        pairs.push_back({tapes.size() - 1, tapes.size() - 2, "A/B"});
    }

    const std::string loadBefore = LoadAverage();
    for (Tape& tape : tapes) ok = ok && MakeSet(tape);
    if (ok) ok = Measure(self, tapes, rounds);
    if (ok) {
        std::printf("dv_containers_bench: %llu MiB, medians of %d interleaved rounds, load %s before, %s after\n",
                    static_cast<unsigned long long>(mib), rounds, loadBefore.c_str(), LoadAverage().c_str());
        std::printf("%s; \"cpu / read\": processor time, user and system, against the plain read's; \"windows\": the "
                    "runs whose reader kept its windows (the others kept reads)\n",
                    BenchSupport::ProcessorName().c_str());
        for (const Tape& tape : tapes) Print(tape);
        std::printf("ratios (medians of each round's ratio; the tapes' ratios are of their runs' ratios to the plain read):\n  %-7s %11s", "form", "clean/read");
        for (const Pair& pair : pairs) std::printf(" %11s", pair.Label);
        std::printf("\n");
        for (size_t i = 0; i < kFormCount; ++i) {
            std::printf("  %-7s %10.2fx", kForms[i].Name, Median(tapes[0].Results[i].ToRead));
            for (const Pair& pair : pairs) std::printf(" %10.2fx", TapeRatio(tapes[pair.A], tapes[pair.B], i));
            std::printf("\n");
        }
        if (!captureA.empty()) std::printf("  (A/B: %s against %s)\n", tapes.back().Title.c_str(), tapes[tapes.size() - 2].Title.c_str());
        const double fixed = FixedCostSeconds(self, tapes[0].Paths[0], rounds);
        const double read = Median(tapes[0].Results[0].Read);
        std::printf("fixed cost of a run (a file of one frame): %.1f ms, %.2fx of the raw file's plain read\n",
                    fixed * 1000, read > 0 ? fixed / read : 0);
    }
    if (!keep) {
        for (const Tape& tape : tapes)
            for (const std::string& p : tape.Paths) std::remove(p.c_str());
    }
    if (!ok) return 1;
    // ffmpeg may end a wrapped video a few frames early where its audio ends.
    for (const Tape& tape : tapes) {
        for (const Result& r : tape.Results) {
            if (r.Events == 0) return 1;
        }
        if (tape.RawBytes != 0 && tape.Results[0].Events != tape.Frames) return 1;
    }
    return 0;
}
