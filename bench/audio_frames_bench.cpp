// Throughput of the MPEG audio and AC-3 parsers on whole files at ParseSpeed 1.0: frame
// headers walked from the page cache as the file reader feeds them (1 MiB chunks). The
// input is a buffer of frames fed again and again as one long file. Prints gigabytes per
// second for each parser.
//
// Usage: audio_frames_bench [gigabytes]   (default 1)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/audio/file_ac3.h"
#include "parsers/audio/file_mpega.h"
#include "tests/fixtures/ac3_writer.h"

using namespace LumoraLib;

namespace {

constexpr uint64_t kChunk = 1048576;

// A chunk-sized block made of whole frames (repeated to fill it).
std::vector<uint8_t> Block(const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> block;
    while (block.size() + frame.size() <= kChunk) block.insert(block.end(), frame.begin(), frame.end());
    return block;
}

double Run(File__Analyze* raw, const std::vector<uint8_t>& block, uint64_t total) {
    std::unique_ptr<File__Analyze> parser(raw);
    FileConfig config;
    parser->AttachStreamStore(&config, nullptr, nullptr);
    const uint64_t blocks = total / block.size();
    parser->StartInput(blocks * block.size());
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < blocks && !parser->StatusBits[IsFinished]; ++i) parser->FeedBuffer(block.data(), block.size());
    parser->FinalizeInput();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double gb = static_cast<double>(blocks * block.size()) / 1e9;
    std::printf("  %llu frames, %.2f GB in %.3f s: %.2f GB/s\n", static_cast<unsigned long long>(parser->FramesParsed), gb,
                seconds, gb / seconds);
    return gb / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const double gigabytes = argc > 1 ? std::atof(argv[1]) : 1.0;
    const uint64_t total = static_cast<uint64_t>(gigabytes * 1e9);
    LibraryConfig::Instance().EnsureDefaults();
    LibraryConfig::Instance().SetParseSpeed(1.0f);

    // MPEG-1 layer 3 at 320 kbit/s and 128 kbit/s, 44.1 kHz, padded and not.
    for (uint32_t header : {0xFFFBE040u, 0xFFFB9240u}) {
        const uint8_t h[4] = {static_cast<uint8_t>(header >> 24), static_cast<uint8_t>(header >> 16),
                              static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header)};
        std::vector<uint8_t> frame(MpegAudioFrameLengthAt(h), 0x55);
        std::memcpy(frame.data(), h, 4);
        std::printf("MPEG audio, %zu-byte frames:\n", frame.size());
        Run(new File_Mpega(), Block(frame), total);
    }
    QuillonFixtures::Ac3FrameDesc desc;
    desc.frmsizecod = 30;  // 448 kbit/s
    desc.acmod = 7;
    desc.lfeon = true;
    const std::vector<uint8_t> frame = QuillonFixtures::MakeAc3Frame(desc);
    std::printf("AC-3, %zu-byte frames:\n", frame.size());
    Run(new File_Ac3(), Block(frame), total);
    return 0;
}
