// What the throughput benchmarks share: a receiver that counts DV frame events (the file also
// sends its start, accepted and end events, which do not count), the analysis of a file as the
// command line runs it, the process's peak resident memory, which must stay flat whatever the
// length of the file, and the time of a plain read of a file, the yardstick of a walk on a
// machine whose speed varies. Each timed call also gives the processor time it took (user and
// system, g_processorSeconds), which a machine shared with other work inflates far less than the
// time that passed; and the processor's name and the way the file reader took, which the
// benches print.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/lumora_list.h"
#include "engine/reader_file.h"

namespace BenchSupport {

inline uint64_t g_events = 0;
// The processor time of the process, user and system, that the last timed call took.
inline double g_processorSeconds = 0;

inline double ProcessProcessorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The processor's name as the system gives it ("model name" of /proc/cpuinfo).
inline std::string ProcessorName() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) != 0) continue;
        const size_t colon = line.find(':');
        if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
    }
    return "unknown processor";
}

// The way the file reader took for the long run of the last analysis, as a word ("windows",
// "reads", or "-" when it measured none), and the two costs it measured, in processor
// nanoseconds a kilobyte.
inline std::string ReaderWay() {
    const LumoraLib::Reader_File::WayMeasure m = LumoraLib::Reader_File::LastWayMeasure();
    using Way = LumoraLib::Reader_File::LongRunWay;
    if (m.Kept == Way::Unknown) return "-";
    char text[96];
    std::snprintf(text, sizeof text, "%s (reads %.0f, windows %.0f ns/KB)", m.Kept == Way::Windows ? "windows" : "reads",
                  m.ReadCost * 1e12, m.WindowCost * 1e12);
    return text;
}

inline void CountEvent(const uint8_t* record, uint64_t size, uint64_t) {
    if (size >= 4 && (record[0] | record[1] << 8 | record[2] << 16 | uint32_t(record[3]) << 24) == 0x03B00100u)
        ++g_events;
}

// Seconds to analyse the file through the list object as quillon does (ParseSpeed 1.000, the DV
// analysis on), the frame events counted in g_events from 0.
inline double AnalyseAsCommandLine(const std::string& path) {
    g_events = 0;
    const double processor = ProcessProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    {
        LumoraLib::LumoraListHandle list;
        list.SetEventCallback(&CountEvent, 0);
        list.SetOption(WoxLib::WideText(u"ParseSpeed"), WoxLib::WideText(u"1.000"));
        list.SetOption(WoxLib::WideText(u"File_DvDif_Analysis"), WoxLib::WideText(u"1"));
        list.List->OpenNames(WoxLib::WideText::FromUtf8(path));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_processorSeconds = ProcessProcessorSeconds() - processor;
    return seconds;
}

// Reads the whole file once so that a timed run finds it in the page cache.
inline void WarmCache(const std::string& path) {
    std::ifstream warm(path, std::ios::binary);
    std::vector<char> buf(1 << 20);
    while (warm.read(buf.data(), static_cast<std::streamsize>(buf.size())) || warm.gcount() > 0) {
    }
}

inline long PeakRssKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Seconds to read the whole file as `cat > /dev/null` does (128 KiB reads into one buffer that
// starts a page, as cat's does: one 16 bytes past a page start, as the heap gives it, makes
// the system's copy of reads at page-aligned offsets several times slower on some processors,
// and the yardstick would vary with where the heap put it). The analysis reads otherwise: about
// a frame at a time (144,000 bytes of raw PAL DV, a frame and its audio in a container), each
// read placed at the offset within 64 bytes of the file position; read that way the same file
// takes from 1 % less to the same time, and larger reads up to 5 % less.
inline double PlainReadSeconds(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return 0.0;
    constexpr size_t kRead = 128 * 1024, kPage = 4096;
    std::vector<char> bytes(kRead + kPage);
    char* const buf = bytes.data() + (kPage - reinterpret_cast<uintptr_t>(bytes.data()) % kPage) % kPage;
    const double processor = ProcessProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    while (::read(fd, buf, kRead) > 0) {
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_processorSeconds = ProcessProcessorSeconds() - processor;
    ::close(fd);
    return seconds;
}

}  // namespace BenchSupport
