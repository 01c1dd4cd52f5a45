// Throughput of DV in AVI against the raw DV it was made from: a DIF stream of about 1 GiB
// (625/50, consecutive time codes, a few damaged frames) is written with the fixture writer, once
// as a raw .dv file and once as a type-2 AVI file (a 'vids' DV stream and a 16-bit stereo PCM
// 'auds' stream interleaved frame by frame, with idx1), then each is opened through the list
// object exactly as the command line does at --verbosity=0 (ParseSpeed 1.000, the DV analysis
// on). Prints the time of each, their ratio, and the peak resident memory after each run (it
// must not grow with the length of the file).
//
// Usage: riff_engine_bench [MiB] [folder]   (default 1024 MiB in $TMPDIR or /tmp; the files are
// kept when a folder is given, so later runs read them from the page cache)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/lumora_list.h"
#include "bench/dv_tape_support.h"
#include "tests/fixtures/dif_writer.h"
#include "bench/bench_support.h"

using BenchSupport::CountEvent;
using BenchSupport::g_events;
using BenchSupport::PeakRssKiB;

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put4(std::vector<uint8_t>& out, const char* s) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(s[i]));
}
void Patch32(FILE* f, long at, uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fseek(f, at, SEEK_SET);
    std::fwrite(b, 1, 4, f);
}

// Writes both files in batches of frames, so that writing needs no more memory than a batch.
void WriteFiles(const std::string& dvPath, const std::string& aviPath, uint64_t frames) {
    FILE* dv = std::fopen(dvPath.c_str(), "wb");
    FILE* avi = std::fopen(aviPath.c_str(), "wb");
    if (!dv || !avi) { std::perror("bench files"); std::exit(1); }
    constexpr uint32_t kFrame = 144000, kAudio = 7680;
    std::vector<uint8_t> h;
    Put4(h, "RIFF"); Put32(h, 0); Put4(h, "AVI ");
    Put4(h, "LIST"); Put32(h, 4 + 64 + 2 * 12 + (8 + 56) * 2 + 48 + 24); Put4(h, "hdrl");
    Put4(h, "avih"); Put32(h, 56); Put32(h, 40000); Put32(h, 3800000); Put32(h, 0); Put32(h, 0x10);
    Put32(h, static_cast<uint32_t>(frames)); Put32(h, 0); Put32(h, 2); Put32(h, 1 << 20); Put32(h, 720); Put32(h, 576);
    for (int i = 0; i < 4; ++i) Put32(h, 0);
    Put4(h, "LIST"); Put32(h, 4 + 64 + 48); Put4(h, "strl");
    Put4(h, "strh"); Put32(h, 56); Put4(h, "vids"); Put4(h, "dvsd");
    for (int i = 0; i < 3; ++i) Put32(h, 0);
    Put32(h, 1); Put32(h, 25); Put32(h, 0); Put32(h, static_cast<uint32_t>(frames)); Put32(h, kFrame); Put32(h, 0); Put32(h, 0);
    Put32(h, 0); Put32(h, 720 | (576u << 16));
    Put4(h, "strf"); Put32(h, 40); Put32(h, 40); Put32(h, 720); Put32(h, 576); Put32(h, 1 | (24u << 16)); Put4(h, "dvsd");
    Put32(h, kFrame); for (int i = 0; i < 4; ++i) Put32(h, 0);
    Put4(h, "LIST"); Put32(h, 4 + 64 + 24); Put4(h, "strl");
    Put4(h, "strh"); Put32(h, 56); Put4(h, "auds"); Put32(h, 0);
    for (int i = 0; i < 3; ++i) Put32(h, 0);
    Put32(h, 4); Put32(h, 192000); Put32(h, 0); Put32(h, static_cast<uint32_t>(frames * kAudio / 4)); Put32(h, kAudio);
    Put32(h, 0); Put32(h, 4); Put32(h, 0); Put32(h, 0);
    Put4(h, "strf"); Put32(h, 16); Put32(h, 1 | (2u << 16)); Put32(h, 48000); Put32(h, 192000); Put32(h, 4 | (16u << 16));
    const long moviSizeAt = static_cast<long>(h.size()) + 4;
    Put4(h, "LIST"); Put32(h, 0); Put4(h, "movi");
    std::fwrite(h.data(), 1, h.size(), avi);
    const uint64_t moviType = h.size() - 4;
    uint64_t position = h.size();
    std::vector<uint8_t> index;

    const std::vector<uint8_t> audio(kAudio, 0x11);
    BenchSupport::ForEachDvTapeBatch(frames, false, [&](const std::vector<uint8_t>& bytes, uint64_t n) {
        std::fwrite(bytes.data(), 1, bytes.size(), dv);
        for (uint64_t i = 0; i < n; ++i) {
            std::vector<uint8_t> head;
            Put4(head, "00dc"); Put32(head, kFrame);
            std::fwrite(head.data(), 1, 8, avi);
            std::fwrite(bytes.data() + i * kFrame, 1, kFrame, avi);
            Put4(index, "00dc"); Put32(index, 0x10); Put32(index, static_cast<uint32_t>(position - moviType)); Put32(index, kFrame);
            position += 8 + kFrame;
            head.clear();
            Put4(head, "01wb"); Put32(head, kAudio);
            std::fwrite(head.data(), 1, 8, avi);
            std::fwrite(audio.data(), 1, kAudio, avi);
            Put4(index, "01wb"); Put32(index, 0); Put32(index, static_cast<uint32_t>(position - moviType)); Put32(index, kAudio);
            position += 8 + kAudio;
        }
    });
    std::vector<uint8_t> tail;
    Put4(tail, "idx1"); Put32(tail, static_cast<uint32_t>(index.size()));
    std::fwrite(tail.data(), 1, 8, avi);
    std::fwrite(index.data(), 1, index.size(), avi);
    const uint64_t end = position + 8 + index.size();
    Patch32(avi, moviSizeAt, static_cast<uint32_t>(position - moviSizeAt - 4));
    Patch32(avi, 4, static_cast<uint32_t>(end - 8));
    std::fclose(avi);
    std::fclose(dv);
}

double Run(const std::string& path, uint64_t& events) {
    const double seconds = BenchSupport::AnalyseAsCommandLine(path);
    events = g_events;
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const bool keep = argc > 2;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = keep ? argv[2] : std::string(tmp ? tmp : "/tmp");
    const std::string dv = folder + "/quillon_riff_bench.dv", avi = folder + "/quillon_riff_bench.avi";
    const uint64_t frames = mib * 1048576 / QuillonFixtures::DvFrameSize(true);
    const uint64_t aviSize = 0;
    (void)aviSize;
    if (std::ifstream existing(dv, std::ios::binary | std::ios::ate);
        !(keep && existing && static_cast<uint64_t>(existing.tellg()) == frames * QuillonFixtures::DvFrameSize(true))) {
        WriteFiles(dv, avi, frames);
    }
    BenchSupport::WarmCache(dv);
    BenchSupport::WarmCache(avi);
    uint64_t dvEvents = 0, aviEvents = 0;
    const long before = PeakRssKiB();
    // The AVI first, so that its peak memory is not hidden by the raw file's.
    const double aviSeconds = Run(avi, aviEvents);
    const long afterAvi = PeakRssKiB();
    const double dvSeconds = Run(dv, dvEvents);
    const long afterDv = PeakRssKiB();
    std::printf("riff_engine_bench: %llu PAL frames (%.1f MiB of DV)\n", static_cast<unsigned long long>(frames),
                frames * 144000.0 / 1048576.0);
    std::printf("  raw DV: %.3f s, %llu events\n", dvSeconds, static_cast<unsigned long long>(dvEvents));
    std::printf("  AVI:    %.3f s, %llu events (%.2fx the raw DV)\n", aviSeconds, static_cast<unsigned long long>(aviEvents),
                aviSeconds / dvSeconds);
    std::printf("  peak RSS: %ld KiB before, %ld KiB after the AVI, %ld KiB after the raw DV\n", before, afterAvi, afterDv);
    if (!keep) {
        std::remove(dv.c_str());
        std::remove(avi.c_str());
    }
    return dvEvents == frames && aviEvents == frames ? 0 : 1;
}
