// What a description costs at the default quick read against what ffprobe costs: for each
// kind of file below, made here with ffmpeg (a short clip encoded once, then copied over and
// over up to the size asked), the bytes the library reads from the file and the time it takes
// to describe it, and the same for `ffprobe -show_format -show_streams`, as ratios. A quick
// description reads what it needs: a few megabytes whatever the length of the file. The last
// two rows, DV in MXF with a partition before every frame (its header closed, or left open),
// are written by our own MXF writer.
//
//   describe_bench [--size=MB] [--speed=S] [--dir=PATH] [--keep] [--only=NAME,...]
//
// --size: the size of each file in MB (50 by default; --size=1024 for a gigabyte);
// --speed: the ParseSpeed of the library (0.5 by default); --dir: where the files are made
// (a fresh folder under /tmp by default, removed at the end unless --keep; files already
// there, of the size asked, are used as they are); --only: the names of the rows to run.
//
// Bytes read are those the read calls returned (rchar of /proc/PID/io), for the library
// counted around the description in this process, for ffprobe in its own process, read once it
// exited but before it is reaped. Each file is in the page cache before the clock starts; the
// time is the best of three runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/dv_tape_support.h"
#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "tests/fixtures/mxf_writer.h"

using namespace LumoraLib;

namespace {

struct Kind {
    const char* Name;
    const char* Seed;    // ffmpeg arguments making the seed clip (its output added after)
    const char* SeedExt;
    const char* Copy;    // ffmpeg arguments copying the seed up to the size (before -fs)
    const char* Ext;
    // A file no tool writes is made here instead, by our own writer, of about `size` bytes.
    bool (*Make)(const std::string& path, uint64_t size) = nullptr;
    const char* SlugName = nullptr;
};

// A DV tape in MXF with a body partition before every frame, as some recorders write it: its
// header partition closed and complete, or left open (no partition but the footer names the
// footer, and no metadata is final).
bool MakePartitionedDvMxf(const std::string& path, uint64_t size, bool open) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    QuillonFixtures::MxfDvFileLayout layout;
    layout.Frames = size / (QuillonFixtures::DvFrameSize(true) + 144);
    layout.FramesPerPartition = 1;
    layout.OpenHeader = open;
    BenchSupport::DvTapeFrames tape;
    QuillonFixtures::WriteMxfDvFile(
        layout, [&](uint64_t index, std::vector<uint8_t>& frame) { tape.Frame(index, frame); },
        [&](const uint8_t* data, size_t n) { out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n)); });
    return static_cast<bool>(out);
}
bool MakeClosedPartitionedDvMxf(const std::string& path, uint64_t size) { return MakePartitionedDvMxf(path, size, false); }
bool MakeOpenPartitionedDvMxf(const std::string& path, uint64_t size) { return MakePartitionedDvMxf(path, size, true); }

// Sources of the clips: a moving picture and a tone, encoded at rates that make the seed a
// few seconds long and large enough that copying it over is quick.
#define PICTURE "-f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
#define SD_PICTURE "-f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
#define H264 "-c:v libx264 -preset ultrafast -b:v 8M -minrate 8M -maxrate 8M -bufsize 2M -x264-params nal-hrd=cbr -pix_fmt yuv420p -g 50 "

const Kind kKinds[] = {
    {"AVI (MPEG-4 + MP3)", PICTURE "-t 10 -c:v mpeg4 -b:v 16M -g 50 -c:a libmp3lame -b:a 192k", "avi", "-c copy", "avi"},
    {"DV in AVI", SD_PICTURE "-t 10 -pix_fmt yuv420p -c:v dvvideo -c:a pcm_s16le -ac 2", "avi", "-c copy", "avi"},
    {"MXF (MPEG-2 + PCM)", SD_PICTURE "-t 10 -c:v mpeg2video -b:v 30M -minrate 30M -maxrate 30M -bufsize 2M -g 12 -bf 0 -pix_fmt yuv422p -c:a pcm_s16le -ac 2", "mxf", "-c copy", "mxf"},
    {"MPEG-TS (H.264 + AAC)", PICTURE "-t 10 " H264 "-c:a aac -b:a 128k", "ts", "-c copy", "ts"},
    {"M2TS (H.264 + AAC)", PICTURE "-t 10 " H264 "-c:a aac -b:a 128k", "ts", "-c copy -mpegts_m2ts_mode 1", "m2ts"},
    // Noise under the tone: the coded frames then hold the chance 00 00 01 that the video
    // candidates tried before AAC sync on.
    {"ADTS AAC", "-f lavfi -i anoisesrc=sample_rate=48000:amplitude=0.3 -f lavfi -i sine=frequency=440:sample_rate=48000 "
                 "-filter_complex amix=inputs=2 -t 60 -ac 2 -c:a aac -b:a 320k", "aac", "-c copy", "aac"},
    {"MP4 (H.264 + AAC)", PICTURE "-t 10 " H264 "-c:a aac -b:a 128k", "mkv", "-c copy", "mp4"},
    {"MOV (H.264 + AAC)", PICTURE "-t 10 " H264 "-c:a aac -b:a 128k", "mkv", "-c copy", "mov"},
    {"MKV (H.264 + AAC)", PICTURE "-t 10 " H264 "-c:a aac -b:a 128k", "mkv", "-c copy", "mkv"},
    {"FLV (H.264 + AAC)", PICTURE "-t 10 " H264 "-c:a aac -b:a 128k", "mkv", "-c copy", "flv"},
    {"MXF (DV, partition/frame)", nullptr, nullptr, nullptr, "mxf", MakeClosedPartitionedDvMxf, "mxfdvparts"},
    {"MXF (DV, open, part/fr)", nullptr, nullptr, nullptr, "mxf", MakeOpenPartitionedDvMxf, "mxfdvopen"},
};

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

uint64_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

uint64_t ReadChars(const std::string& ioPath) {
    std::ifstream in(ioPath);
    std::string name;
    uint64_t value = 0;
    while (in >> name >> value)
        if (name == "rchar:") return value;
    return 0;
}

std::string Slug(const Kind& kind) {
    if (kind.SlugName != nullptr) return kind.SlugName;
    const char* name = kind.Name;
    std::string slug;
    for (const char* c = name; *c != 0 && *c != ' '; ++c) slug += static_cast<char>(std::tolower(*c));
    if (std::strstr(name, "DV") == name) slug = "dvavi";
    return slug;
}

// The file of a row: the seed clip made once, then copied over up to the size (ffmpeg's -fs
// ends the output at that size; the loop of the input is endless).
bool MakeFile(const Kind& kind, const std::string& dir, uint64_t size, std::string& path) {
    const std::string slug = Slug(kind);
    path = dir + "/" + slug + "_" + std::to_string(size >> 20) + "mb." + kind.Ext;
    if (FileSize(path) + (4u << 20) >= size) return true;
    if (kind.Make != nullptr) return kind.Make(path, size);
    const std::string seed = dir + "/" + slug + "_seed." + kind.SeedExt;
    if (FileSize(seed) == 0 &&
        !Run("ffmpeg -v error -y " + std::string(kind.Seed) + " " + seed + " </dev/null")) return false;
    return Run("ffmpeg -v error -y -stream_loop -1 -i " + seed + " " + kind.Copy + " -fs " + std::to_string(size) + " " +
               path + " </dev/null");
}

struct Cost {
    uint64_t Bytes = 0;
    double Seconds = 1e9;
    bool Recognised = false;
};

Cost DescribeHere(const std::string& path, const WoxLib::WideText& speed) {
    Cost cost;
    for (int run = 0; run < 3; ++run) {
        const uint64_t before = ReadChars("/proc/self/io");
        const auto start = std::chrono::steady_clock::now();
        {
            Lumora_Internal file;
            file.SetOption(WoxLib::WideText(u"ParseSpeed"), speed);
            cost.Recognised = file.OpenByName(WoxLib::WideText::FromUtf8(path)) != 0;
        }
        cost.Seconds = std::min(cost.Seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cost.Bytes = ReadChars("/proc/self/io") - before;
    }
    return cost;
}

Cost DescribeByFfprobe(const std::string& path) {
    Cost cost;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execlp("ffprobe", "ffprobe", "-v", "error", "-show_format", "-show_streams", path.c_str(), nullptr);
            ::_exit(127);
        }
        if (pid < 0) return cost;
        siginfo_t info {};
        ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);  // kept unreaped: its counts stay readable
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cost.Bytes = ReadChars("/proc/" + std::to_string(pid) + "/io");
        int status = 0;
        ::waitpid(pid, &status, 0);
        cost.Recognised = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        cost.Seconds = std::min(cost.Seconds, seconds);
    }
    return cost;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t sizeMb = 50;
    std::string speedText = "0.5", dir, only;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--size=", 0) == 0) sizeMb = std::strtoull(a.c_str() + 7, nullptr, 10);
        else if (a.rfind("--speed=", 0) == 0) speedText = a.substr(8);
        else if (a.rfind("--dir=", 0) == 0) dir = a.substr(6);
        else if (a.rfind("--only=", 0) == 0) only = "," + a.substr(7) + ",";
        else if (a == "--keep") keep = true;
        else {
            std::fprintf(stderr, "usage: %s [--size=MB] [--speed=S] [--dir=PATH] [--keep] [--only=NAME,...]\n", argv[0]);
            return 2;
        }
    }
    if (!Run("ffmpeg -version >/dev/null 2>&1") || !Run("ffprobe -version >/dev/null 2>&1")) {
        std::printf("ffmpeg and ffprobe are needed: nothing measured\n");
        return 0;
    }
    bool madeDir = false;
    if (dir.empty()) {
        char pattern[] = "/tmp/describe_bench_XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return 1;
        dir = pattern;
        madeDir = true;
    } else {
        ::mkdir(dir.c_str(), 0755);
    }
    const uint64_t size = sizeMb << 20;
    const WoxLib::WideText speed = WoxLib::WideText::FromUtf8(speedText);
    std::printf("ParseSpeed %s, files of %llu MB in %s\n", speedText.c_str(), static_cast<unsigned long long>(sizeMb),
                dir.c_str());
    std::printf("%-24s %9s %11s %9s %11s %9s %8s %8s\n", "file", "size MB", "read MB", "time ms", "ffprobe MB",
                "ffprobe ms", "read x", "time x");
    int failed = 0;
    for (const Kind& kind : kKinds) {
        if (!only.empty() && only.find("," + Slug(kind) + ",") == std::string::npos) continue;
        std::string path;
        if (!MakeFile(kind, dir, size, path)) {
            std::printf("%-24s not made\n", kind.Name);
            ++failed;
            continue;
        }
        BenchSupport::WarmCache(path);
        const Cost lib = DescribeHere(path, speed);
        const Cost peer = DescribeByFfprobe(path);
        const double mb = 1.0 / (1 << 20);
        std::printf("%-24s %9.1f %11.2f %9.1f %11.2f %9.1f %8.2f %8.2f%s\n", kind.Name, FileSize(path) * mb,
                    lib.Bytes * mb, lib.Seconds * 1e3, peer.Bytes * mb, peer.Seconds * 1e3,
                    peer.Bytes != 0 ? static_cast<double>(lib.Bytes) / static_cast<double>(peer.Bytes) : 0.0,
                    peer.Seconds > 0 ? lib.Seconds / peer.Seconds : 0.0, lib.Recognised ? "" : "  (not recognised)");
        std::fflush(stdout);
    }
    if (madeDir && !keep) Run("rm -rf " + dir);
    return failed == 0 ? 0 : 1;
}
