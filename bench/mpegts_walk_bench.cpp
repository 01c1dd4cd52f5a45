// Throughput of the transport stream walk: a stream of about 1 GiB (one program, video and
// audio PIDs, PCRs, tables repeated as broadcasters do) is written with the fixture writer,
// then opened through the list object as the command line does (ParseSpeed 1.000). Prints the
// time, the rate in MiB/s and the peak resident memory before and after (it must not grow with
// the length of the file). The walk is timed several times, each time after a plain read of the
// file: the fastest and the median walk are given, and the median ratio to the plain read, since
// on a shared machine single runs vary by a factor of two.
//
// Usage: mpegts_walk_bench [MiB] [folder] [runs]   (default 1024 MiB in $TMPDIR or /tmp, 5 runs;
// the file is kept when a folder is given, so later runs read it from the page cache)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/lumora_list.h"
#include "tests/fixtures/ts_writer.h"

using namespace QuillonFixtures;

namespace {

std::vector<uint8_t> Packet(uint16_t pid, const std::vector<uint8_t>& payload, bool start, uint8_t counter,
                            uint64_t pcr = ~0ULL) {
    TsPacketDesc packet;
    packet.pid = pid;
    packet.payloadStart = start;
    packet.payload = payload;
    packet.continuityCounter = counter & 0x0F;
    if (pcr != ~0ULL) packet.pcr = pcr;
    return MakeTsPacket(packet);
}

void WriteFile(const std::string& path, uint64_t packets) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        std::perror("bench file");
        std::exit(1);
    }
    const std::vector<uint8_t> pat = Packet(0, MakePatPayload(1, 0, 0, {{1, 0x1000}}), true, 0);
    const std::vector<uint8_t> pmt =
        Packet(0x1000, MakePmtPayload(1, 0, 0x100, {}, {{0x02, 0x100, {}}, {0x03, 0x101, {}}}), true, 0);
    std::vector<uint8_t> pes = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01};
    pes.resize(184, 0x55);
    const std::vector<uint8_t> filler(184, 0x55);
    std::vector<uint8_t> batch;
    uint8_t videoCounter = 0, audioCounter = 0;
    uint64_t pcr = 27000000;
    for (uint64_t k = 0; k < packets; ++k) {
        std::vector<uint8_t> p;
        if (k % 4000 == 0) {
            p = pat;
        } else if (k % 4000 == 1) {
            p = pmt;
        } else if (k % 10 == 9) {
            p = Packet(0x101, k % 100 == 9 ? std::vector<uint8_t>(pes.begin(), pes.end()) : filler, k % 100 == 9,
                       audioCounter++);
            if (k % 100 == 9) p[3 + 4 + 3] = 0xC0;
        } else if (k % 40 == 2) {
            pcr += 27000000 / 25;
            p = Packet(0x100, pes, true, videoCounter++, pcr);
        } else {
            p = Packet(0x100, filler, false, videoCounter++);
        }
        batch.insert(batch.end(), p.begin(), p.end());
        if (batch.size() >= (1u << 22)) {
            std::fwrite(batch.data(), 1, batch.size(), out);
            batch.clear();
        }
    }
    std::fwrite(batch.data(), 1, batch.size(), out);
    std::fclose(out);
}

void Warm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(1 << 22);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
    }
}

double Run(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    {
        LumoraLib::LumoraListHandle list;
        list.SetOption(WoxLib::WideText(u"ParseSpeed"), WoxLib::WideText(u"1.000"));
        list.List->OpenNames(WoxLib::WideText::FromUtf8(path));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const bool keep = argc > 2;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = keep ? argv[2] : std::string(tmp ? tmp : "/tmp");
    const std::string path = folder + "/quillon_mpegts_bench.ts";
    const uint64_t packets = mib * 1048576 / 188;
    if (std::ifstream existing(path, std::ios::binary | std::ios::ate);
        !(keep && existing && static_cast<uint64_t>(existing.tellg()) == packets * 188)) {
        WriteFile(path, packets);
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    Warm(path);
    const long before = BenchSupport::PeakRssKiB();
    std::vector<double> seconds, ratios;
    for (int k = 0; k < runs; ++k) {
        const double read = BenchSupport::PlainReadSeconds(path);
        seconds.push_back(Run(path));
        ratios.push_back(read > 0 ? seconds.back() / read : 0);
    }
    std::sort(ratios.begin(), ratios.end());
    const long after = BenchSupport::PeakRssKiB();
    std::sort(seconds.begin(), seconds.end());
    const double size = packets * 188.0 / 1048576.0;
    const double median = seconds[seconds.size() / 2];
    std::printf("mpegts_walk_bench: %.1f MiB, %llu packets, %d runs\n", size, static_cast<unsigned long long>(packets),
                runs);
    std::printf("  fastest: %.3f s, %.0f MiB/s (%.2f GB/s)\n", seconds.front(), size / seconds.front(),
                packets * 188.0 / seconds.front() / 1e9);
    std::printf("  median:  %.3f s, %.0f MiB/s (%.2f GB/s)\n", median, size / median, packets * 188.0 / median / 1e9);
    std::printf("  walk / plain read: %.2fx (median)\n", ratios[ratios.size() / 2]);
    std::printf("  peak RSS: %ld KiB before, %ld KiB after\n", before, after);
    if (!keep) std::remove(path.c_str());
    return 0;
}
