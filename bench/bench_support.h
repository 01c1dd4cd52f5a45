// What the throughput benchmarks share: a receiver that counts DV frame events (the file also
// sends its start, accepted and end events, which do not count) and the process's peak
// resident memory, which must stay flat whatever the length of the file.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace BenchSupport {

inline uint64_t g_events = 0;

inline void CountEvent(const uint8_t* record, uint64_t size, uint64_t) {
    if (size >= 4 && (record[0] | record[1] << 8 | record[2] << 16 | uint32_t(record[3]) << 24) == 0x03B00100u)
        ++g_events;
}

inline long PeakRssKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

}  // namespace BenchSupport
