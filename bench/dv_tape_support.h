// The DV tape the throughput benchmarks read: 625/50 frames with consecutive time codes, a
// recording date and time, and a frame with concealed blocks every 2,500 frames, as on a real
// tape. With `damaged` every frame's VAUX blocks of DIF sequence 0 are all 0xFF after their
// IDs, as a clogged head leaves them. Written in batches, so that writing it needs no more
// memory than one batch; returns the bytes written. Also the two other tapes the DV benches
// read: one whose blocks are hit as a drive that passes errors on leaves them (HitBlocks,
// WriteDvTape's idPercent), one with stretches of damage (WriteStretchTape) and a real capture
// repeated (WriteRepeatedCapture).
#pragma once

#include <algorithm>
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

// The stretches of damage a bad tape or transfer leaves (as ../shared/tools/dvdamage.py makes
// them): in `percent` % of the frames (seeded), one stretch at a random block of the frame,
// frame starts included: 30 blocks of random bytes (a dropout, IDs included), of 0xFF or of
// zeros, 30 blocks lost or written twice, 37 random bytes slipped in, or a bus packet header
// before every 480 bytes of the frame (a capture that kept them).
enum class Stretch { None, Dropout, Ff, Zero, Lose, Repeat, Slip, Packets };

inline constexpr const char* kStretchNames[] = {"none", "dropout", "ff", "zero", "lose", "repeat", "slip", "packets"};

inline Stretch StretchNamed(const std::string& name) {
    for (size_t k = 0; k < sizeof kStretchNames / sizeof kStretchNames[0]; ++k)
        if (name == kStretchNames[k]) return static_cast<Stretch>(k);
    return Stretch::None;
}

inline const char* StretchName(Stretch kind) { return kStretchNames[static_cast<size_t>(kind)]; }

inline void DamageFrame(std::vector<uint8_t>& frame, Stretch kind, uint32_t& state) {
    constexpr size_t kBlock = 80, kBlocks = 30, kSlip = 37;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    const size_t blocks = frame.size() / kBlock;
    if (blocks < kBlocks) return;
    const auto at = static_cast<std::ptrdiff_t>(next() % (blocks - kBlocks + 1) * kBlock);
    const auto length = static_cast<std::ptrdiff_t>(kBlocks * kBlock);
    switch (kind) {
        case Stretch::Dropout:
            for (std::ptrdiff_t i = 0; i < length; ++i) frame[static_cast<size_t>(at + i)] = static_cast<uint8_t>(next());
            break;
        case Stretch::Ff: std::fill(frame.begin() + at, frame.begin() + at + length, uint8_t{0xFF}); break;
        case Stretch::Zero: std::fill(frame.begin() + at, frame.begin() + at + length, uint8_t{0}); break;
        case Stretch::Lose: frame.erase(frame.begin() + at, frame.begin() + at + length); break;
        case Stretch::Repeat: {
            const std::vector<uint8_t> again(frame.begin() + at, frame.begin() + at + length);
            frame.insert(frame.begin() + at, again.begin(), again.end());
            break;
        }
        case Stretch::Slip: {
            std::vector<uint8_t> junk(kSlip);
            for (uint8_t& b : junk) b = static_cast<uint8_t>(next());
            frame.insert(frame.begin() + static_cast<std::ptrdiff_t>(next() % frame.size()), junk.begin(), junk.end());
            break;
        }
        case Stretch::Packets: {
            std::vector<uint8_t> out;
            out.reserve(frame.size() + frame.size() / 480 * 8 + 8);
            for (size_t o = 0, i = 0; o < frame.size(); o += 480, ++i) {
                const uint8_t header[8] = {0x00, 0x78, 0x00, static_cast<uint8_t>(i), 0x80, 0x80, 0xFF, 0xFF};
                out.insert(out.end(), header, header + 8);
                out.insert(out.end(), frame.begin() + static_cast<std::ptrdiff_t>(o),
                           frame.begin() + static_cast<std::ptrdiff_t>(std::min(o + 480, frame.size())));
            }
            frame.swap(out);
            break;
        }
        case Stretch::None: break;
    }
}

// The tape of WriteDvTape with a stretch of `kind` in `percent` % of its frames; returns the
// bytes written.
inline uint64_t WriteStretchTape(const std::string& path, uint64_t frames, Stretch kind, unsigned percent) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    uint64_t written = 0;
    uint32_t state = 7;
    const size_t size = QuillonFixtures::DvFrameSize(true);
    std::vector<uint8_t> frame;
    ForEachDvTapeBatch(frames, false, [&](const std::vector<uint8_t>& clean, uint64_t n) {
        for (uint64_t k = 0; k < n; ++k) {
            frame.assign(clean.begin() + static_cast<std::ptrdiff_t>(k * size),
                         clean.begin() + static_cast<std::ptrdiff_t>((k + 1) * size));
            state = state * 1664525u + 1013904223u;
            if ((state >> 8) % 100 < percent) DamageFrame(frame, kind, state);
            written += std::fwrite(frame.data(), 1, frame.size(), f);
        }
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
