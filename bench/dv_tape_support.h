// The DV tape the throughput benchmarks read: 625/50 frames with consecutive time codes, a
// recording date and time, and a frame with concealed blocks every 2,500 frames, as on a real
// tape. With `damaged` every frame's VAUX blocks of DIF sequence 0 are all 0xFF after their
// IDs, as a clogged head leaves them. Written in batches, so that writing it needs no more
// memory than one batch; returns the bytes written. Also the two other tapes the DV benches
// read: one whose blocks are hit as a drive that passes errors on leaves them (HitBlocks,
// WriteDvTape's idPercent) and a real capture repeated (WriteRepeatedCapture).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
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

// The same tape taken frame by frame (for writers that ask for each frame in turn): frame
// `index` of ForEachDvTapeBatch's tape, asked for in order.
class DvTapeFrames {
public:
    void Frame(uint64_t index, std::vector<uint8_t>& frame) {
        constexpr uint64_t kBatch = 250;
        if (index % kBatch == 0 || Batch.empty()) {
            if (index == 0) {
                Next = QuillonFixtures::DvFrameDesc();
                Next.pal = true;
                Next.timeCode = QuillonFixtures::DvTime{1, 0, 0, 0};
                Next.recDate = QuillonFixtures::DvDate{2009, 3, 14};
                Next.recTime = QuillonFixtures::DvTime{12, 30, 0, 0x3F};
            }
            std::vector<QuillonFixtures::DvFrameDesc> specs = QuillonFixtures::ConsecutiveDvFrames(Next, kBatch + 1);
            Next = specs.back();
            specs.pop_back();
            if (index % 2500 == 0) {
                specs[0].sta = 0xA;
                specs[0].staSequenceMask = 0x1;
            }
            Batch = QuillonFixtures::MakeDvStream(specs);
        }
        const size_t size = QuillonFixtures::DvFrameSize(true);
        const size_t at = static_cast<size_t>(index % kBatch) * size;
        frame.assign(Batch.begin() + static_cast<std::ptrdiff_t>(at), Batch.begin() + static_cast<std::ptrdiff_t>(at + size));
    }

private:
    QuillonFixtures::DvFrameDesc Next;
    std::vector<uint8_t> Batch;
};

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

// The frame size of a raw capture (from the DSF bit of its first header block) and its whole
// frames; false when it cannot be read.
inline bool CaptureFrames(const std::string& capture, uint64_t& frameSize, uint64_t& perCopy) {
    std::ifstream in(capture, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const uint64_t size = static_cast<uint64_t>(in.tellg());
    char header[4];
    if (size < sizeof header || !in.seekg(0).read(header, sizeof header)) return false;
    frameSize = (static_cast<uint8_t>(header[3]) & 0x80) ? 144000 : 120000;
    perCopy = size / frameSize;
    return perCopy != 0;
}

// The bytes of a tape made of a raw capture's whole frames repeated to at least `frames` frames
// (`frames` becomes the frames it holds), or 0 when the capture cannot be read.
inline uint64_t RepeatedCaptureBytes(const std::string& capture, uint64_t& frames) {
    uint64_t frameSize = 0, perCopy = 0;
    if (!CaptureFrames(capture, frameSize, perCopy)) return 0;
    frames = (frames + perCopy - 1) / perCopy * perCopy;
    return frames * frameSize;
}

// Writes that tape; returns its bytes (0 when the capture cannot be read).
inline uint64_t WriteRepeatedCapture(const std::string& capture, const std::string& path, uint64_t& frames) {
    uint64_t frameSize = 0, perCopy = 0;
    if (!CaptureFrames(capture, frameSize, perCopy)) {
        std::fprintf(stderr, "cannot read the capture %s\n", capture.c_str());
        return 0;
    }
    std::ifstream in(capture, std::ios::binary);
    std::vector<char> one((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    one.resize(perCopy * frameSize);
    const uint64_t bytes = RepeatedCaptureBytes(capture, frames);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (uint64_t k = 0; k < frames / perCopy; ++k) out.write(one.data(), static_cast<std::streamsize>(one.size()));
    return out ? bytes : 0;
}

}  // namespace BenchSupport
