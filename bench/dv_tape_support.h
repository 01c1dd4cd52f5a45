// The DV tape the throughput benchmarks read: 625/50 frames with consecutive time codes, a
// recording date and time, and a frame with concealed blocks every 2,500 frames, as on a real
// tape. With `damaged` every frame's VAUX blocks of DIF sequence 0 are all 0xFF after their
// IDs, as a clogged head leaves them. Written in batches, so that writing it needs no more
// memory than one batch; returns the bytes written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fixtures/dif_writer.h"

namespace BenchSupport {

// Makes the tape batch by batch: batch(bytes, frames) receives each batch's DIF bytes (whole
// frames of DvFrameSize(true) bytes each).
template <class Batch>
void ForEachDvTapeBatch(uint64_t frames, bool damaged, Batch batch) {
    QuillonFixtures::DvFrameDesc spec;
    spec.pal = true;
    spec.timeCode = QuillonFixtures::DvTime{1, 0, 0, 0};
    spec.recDate = QuillonFixtures::DvDate{2009, 3, 14};
    spec.recTime = QuillonFixtures::DvTime{12, 30, 0, 0x3F};
    if (damaged) spec.damagedVauxSequenceMask = 0x1;
    constexpr uint64_t kBatch = 250;
    for (uint64_t done = 0; done < frames; done += kBatch) {
        const uint64_t n = frames - done < kBatch ? frames - done : kBatch;
        std::vector<QuillonFixtures::DvFrameDesc> specs = QuillonFixtures::ConsecutiveDvFrames(spec, n + 1);
        spec = specs.back();
        specs.pop_back();
        if (done % 2500 == 0) {
            specs[0].sta = 0xA;
            specs[0].staSequenceMask = 0x1;
        }
        batch(QuillonFixtures::MakeDvStream(specs), n);
    }
}

// What a drive that passes errors on leaves: one byte (XOR 0xFF) of `percent` % of the 80-byte
// blocks, anywhere in the block, so the block IDs are hit as often as the rest (seeded).
inline void HitBlocks(std::vector<uint8_t>& bytes, unsigned percent, uint32_t& state) {
    for (size_t at = 0; at + 80 <= bytes.size(); at += 80) {
        state = state * 1664525u + 1013904223u;
        if ((state >> 8) % 100 >= percent) continue;
        state = state * 1664525u + 1013904223u;
        bytes[at + (state >> 8) % 80] ^= 0xFF;
    }
}

// `idPercent`: HitBlocks on that share of the blocks (0: none).
inline uint64_t WriteDvTape(const std::string& path, uint64_t frames, bool damaged = false, unsigned idPercent = 0) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    uint64_t written = 0;
    uint32_t state = 1;
    ForEachDvTapeBatch(frames, damaged, [&](const std::vector<uint8_t>& clean, uint64_t) {
        std::vector<uint8_t> bytes = clean;
        if (idPercent != 0) HitBlocks(bytes, idPercent, state);
        written += std::fwrite(bytes.data(), 1, bytes.size(), f);
    });
    std::fclose(f);
    return written;
}

}  // namespace BenchSupport
