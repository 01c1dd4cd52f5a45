// Throughput of an ASF file whose MPEG audio stream is read to its end, as the program reads it
// (ParseSpeed 1.000): a file of about 512 MiB is written with the ASF fixture writer (a video
// stream without a stream parser and an MPEG audio stream, 3,200-byte packets holding one video
// and one audio payload, a simple index after the Data Object), then opened through the list
// object. Prints the time, the rate and the peak resident memory before and after the run (it
// must not grow with the length of the file).
//
// Usage: asf_engine_bench [MiB] [folder]   (default 512 MiB in $TMPDIR or /tmp; the file is kept
// when a folder is given, so later runs read it from the page cache)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/lumora_list.h"
#include "tests/fixtures/asf_writer.h"

using namespace QuillonFixtures;

namespace {

constexpr uint32_t kPacketSize = 3200;

// Header and Data Object header first (the Data Object's size is known from the packet count),
// then the packets in batches, so that writing needs no more memory than a batch.
void WriteFile(const std::string& path, uint64_t packets) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror("bench file");
        std::exit(1);
    }
    const AsfBytes header = AsfHeader({
        AsfFileProperties(129000000000000000ULL, packets * 40 * 10000, 0, kPacketSize, 1000000),
        AsfStreamProperties(AsfGuids::kVideoMedia, 1, AsfVideoFormat(320, 240, 24, "WMV2")),
        AsfStreamProperties(AsfGuids::kAudioMedia, 2, AsfAudioFormat(0x55, 2, 44100, 16000, 0, AsfBytes(12, 0))),
    });
    std::fwrite(header.data(), 1, header.size(), f);
    AsfBytes data = AsfDataObject({});
    const uint64_t size = data.size() + packets * kPacketSize;
    for (int k = 0; k < 8; ++k) data[16 + k] = static_cast<uint8_t>(size >> (8 * k));
    std::fwrite(data.data(), 1, data.size(), f);

    AsfBytes mp3 = {0xFF, 0xFB, 0x90, 0x00};
    mp3.resize(417, 0);
    const AsfBytes video(2600, 0x10);
    for (uint64_t done = 0; done < packets; done += 1000) {
        AsfBytes batch;
        for (uint64_t k = done; k < packets && k < done + 1000; ++k) {
            const uint32_t t = static_cast<uint32_t>(k * 40);
            const AsfBytes packet =
                AsfPacket({AsfPayload{1, t, video, 0, {}}, AsfPayload{2, t, mp3, 0, {}}}, kPacketSize, true);
            batch.insert(batch.end(), packet.begin(), packet.end());
        }
        std::fwrite(batch.data(), 1, batch.size(), f);
    }
    const AsfBytes index = AsfObject(AsfGuids::kSimpleIndex, AsfBytes(56, 0));
    std::fwrite(index.data(), 1, index.size(), f);
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 512;
    const bool keep = argc > 2;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = keep ? argv[2] : std::string(tmp ? tmp : "/tmp");
    const std::string path = folder + "/quillon_asf_bench.asf";
    const uint64_t packets = mib * 1048576 / kPacketSize;
    if (std::ifstream existing(path, std::ios::binary); !(keep && existing)) WriteFile(path, packets);
    {
        std::ifstream warm(path, std::ios::binary);
        std::vector<char> buf(1 << 20);
        while (warm.read(buf.data(), static_cast<std::streamsize>(buf.size())) || warm.gcount() > 0) {
        }
    }
    const long before = BenchSupport::PeakRssKiB();
    const auto start = std::chrono::steady_clock::now();
    std::string format, audio;
    {
        LumoraLib::LumoraListHandle list;
        list.SetOption(WoxLib::WideText(u"ParseSpeed"), WoxLib::WideText(u"1.000"));
        list.List->OpenNames(WoxLib::WideText::FromUtf8(path));
        format = list.GetFieldOfFile(0, LumoraLib::Stream_General, 0, WoxLib::WideText(u"Format")).EncodeUtf8();
        audio = list.GetFieldOfFile(0, LumoraLib::Stream_Audio, 0, WoxLib::WideText(u"Format")).EncodeUtf8();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long after = BenchSupport::PeakRssKiB();
    std::printf("asf_engine_bench: %llu packets (%.1f MiB), %s with %s\n", static_cast<unsigned long long>(packets),
                packets * static_cast<double>(kPacketSize) / 1048576.0, format.c_str(), audio.c_str());
    std::printf("  %.3f s, %.1f MiB/s\n", seconds, packets * static_cast<double>(kPacketSize) / 1048576.0 / seconds);
    std::printf("  peak RSS: %ld KiB before, %ld KiB after\n", before, after);
    if (!keep) std::remove(path.c_str());
    return format == "Windows Media" && audio == "MPEG Audio" ? 0 : 1;
}
