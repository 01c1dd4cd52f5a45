// DV in every container against the raw DV it was made from: a DIF stream (625/50, consecutive
// time codes, a few damaged frames) is written with the fixture writer and copied by
// `ffmpeg -c copy` into QuickTime, AVI (OpenDML once past 1 GiB), Matroska and MXF OP1a. Each
// file is opened through the list object exactly as the command line does (ParseSpeed 1.000,
// the DV analysis on, a receiver that counts the frame events), each run in a process of its
// own so that each peak resident memory is its own, in rounds that read every file the way
// `cat > /dev/null` does just before analysing it. Prints, per file, the median time, its ratio
// to the raw file's analysis and to the plain read of the same round, the frames seen and the
// peak memory. The goals: every container within 1.1 times the raw file and 1.3 times the
// plain read, a peak of at most 16 MiB whatever the length.
//
// The last line gives what every run costs whatever the length of the file (the analysis of a
// file of one frame: the library's tables and the description), against the plain read of the
// raw file: that much of each ratio to the plain read does not shrink as the file grows.
//
// With --damaged a second tape whose every frame has the VAUX blocks of DIF sequence 0 all
// 0xFF after their IDs is written and wrapped as well, and each container's damaged / clean
// ratio is printed (the goal: at most 1.2).
//
// Usage: dv_containers_bench [--damaged] [MiB] [folder]   (default 1024 MiB in $TMPDIR or /tmp;
// the files are kept when a folder is given, so later runs read them from the page cache; each
// run first has every file dropped from the cache and read back, so that all are held alike)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

// One timed run in this process: "seconds events peakKiB".
int RunOne(const char* path) {
    const double seconds = BenchSupport::AnalyseAsCommandLine(path);
    std::printf("%.6f %llu %ld\n", seconds, static_cast<unsigned long long>(g_events), PeakRssKiB());
    return 0;
}

bool RunChild(const std::string& self, const std::string& path, double& seconds, unsigned long long& events,
              long& peak) {
    FILE* p = popen(("'" + self + "' --one '" + path + "'").c_str(), "r");
    if (!p) return false;
    const int got = std::fscanf(p, "%lf %llu %ld", &seconds, &events, &peak);
    pclose(p);
    return got == 3;
}

uint64_t FileSize(const std::string& path) {
    std::ifstream sized(path, std::ios::binary | std::ios::ate);
    return sized ? static_cast<uint64_t>(sized.tellg()) : 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Result {
    std::vector<double> Seconds, Read, ToRead, ToRaw;
    unsigned long long Events = 0;
    long Peak = 0;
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

// The files of one tape: written when missing (or of another length), then wrapped.
bool MakeSet(const std::string& base, uint64_t frames, bool damaged, std::vector<std::string>& paths) {
    paths.clear();
    for (const Form& form : kForms) paths.push_back(base + "." + form.Extension);
    if (FileSize(paths[0]) != frames * 144000) BenchSupport::WriteDvTape(paths[0], frames, damaged);
    for (size_t i = 1; i < kFormCount; ++i) {
        if (FileSize(paths[i]) != 0 && FileSize(paths[i]) >= FileSize(paths[0])) continue;
        const std::string made = paths[i] + ".ffmpeg";
        const std::string wrap = std::string("ffmpeg -nostdin -v fatal -y -i '") + paths[0] + "' -c copy -f " +
                                 kForms[i].Muxer + " '" + made + "' </dev/null";
        const bool ok = std::system(wrap.c_str()) == 0 && CopySequentially(made, paths[i]);
        std::remove(made.c_str());
        if (!ok) {
            std::fprintf(stderr, "dv_containers_bench: ffmpeg could not write %s\n", paths[i].c_str());
            return false;
        }
    }
    for (const std::string& path : paths) Recache(path);
    return true;
}

bool Measure(const std::string& self, const std::vector<std::string>& paths, int rounds, std::vector<Result>& results) {
    results.assign(paths.size(), Result());
    for (int round = 0; round < rounds; ++round) {
        double raw = 0;
        for (size_t i = 0; i < paths.size(); ++i) {
            const double read = BenchSupport::PlainReadSeconds(paths[i]);
            double seconds = 0;
            if (!RunChild(self, paths[i], seconds, results[i].Events, results[i].Peak)) return false;
            if (i == 0) raw = seconds;
            results[i].Seconds.push_back(seconds);
            results[i].Read.push_back(read);
            results[i].ToRead.push_back(read > 0 ? seconds / read : 0);
            results[i].ToRaw.push_back(raw > 0 ? seconds / raw : 0);
        }
    }
    return true;
}

void Print(const char* title, const std::vector<std::string>& paths, const std::vector<Result>& results) {
    std::printf("%s\n", title);
    std::printf("  %-7s %9s %9s %9s %8s %10s %9s\n", "file", "MiB", "seconds", "/ raw", "/ read", "frames", "peak KiB");
    for (size_t i = 0; i < paths.size(); ++i) {
        const Result& r = results[i];
        std::printf("  %-7s %9.1f %9.3f %8.2fx %7.2fx %10llu %9ld\n", kForms[i].Name, FileSize(paths[i]) / 1048576.0,
                    Median(r.Seconds), Median(r.ToRaw), Median(r.ToRead), r.Events, r.Peak);
    }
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
    const bool damaged = argc > 1 && std::string(argv[1]) == "--damaged";
    if (damaged) {
        --argc;
        ++argv;
    }
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const bool keep = argc > 2;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = keep ? argv[2] : std::string(tmp ? tmp : "/tmp");
    const uint64_t frames = mib * 1048576 / 144000;
    constexpr int kRounds = 5;

    std::vector<std::string> clean, dirty;
    bool ok = MakeSet(folder + "/quillon_dv_containers", frames, false, clean);
    if (ok && damaged) ok = MakeSet(folder + "/quillon_dv_containers_damaged", frames, true, dirty);
    std::vector<Result> cleanResults, dirtyResults;
    if (ok) ok = Measure(self, clean, kRounds, cleanResults);
    if (ok && damaged) ok = Measure(self, dirty, kRounds, dirtyResults);
    if (ok) {
        std::printf("dv_containers_bench: %llu PAL frames, medians of %d interleaved rounds\n",
                    static_cast<unsigned long long>(frames), kRounds);
        Print("clean tape:", clean, cleanResults);
        if (damaged) {
            Print("damaged VAUX:", dirty, dirtyResults);
            std::printf("  damaged / clean:");
            for (size_t i = 0; i < kFormCount; ++i) {
                std::printf(" %s %.2fx", kForms[i].Name, Median(dirtyResults[i].Seconds) / Median(cleanResults[i].Seconds));
            }
            std::printf("\n");
        }
        const double fixed = FixedCostSeconds(self, clean[0], kRounds);
        const double read = Median(cleanResults[0].Read);
        std::printf("fixed cost of a run (a file of one frame): %.1f ms, %.2fx of the raw file's plain read\n",
                    fixed * 1000, read > 0 ? fixed / read : 0);
    }
    if (!keep) {
        for (const std::string& p : clean) std::remove(p.c_str());
        for (const std::string& p : dirty) std::remove(p.c_str());
    }
    if (!ok) return 1;
    // ffmpeg may end a wrapped video a few frames early where its audio ends.
    for (const Result& r : cleanResults) {
        if (r.Events == 0) return 1;
    }
    return cleanResults[0].Events == frames ? 0 : 1;
}
