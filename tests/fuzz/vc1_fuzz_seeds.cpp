// Seeds of vc1_fuzz: an advanced-profile stream (sequence header with display extension and
// HRD parameters, entry point, I, P, B and skipped frames, interlaced with pulldown flags) as a
// raw stream and in small chunks, a WMV3 header with frames, and frames alone, behind the form
// byte and the two bytes of the chunk size (see vc1_fuzz.cpp).
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Bits {
public:
    Bits& Put(uint32_t value, int count) {
        for (int k = count - 1; k >= 0; --k) {
            if (used_ == 0) bytes_.push_back(0);
            if ((value >> k) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> used_);
            used_ = (used_ + 1) & 7;
        }
        return *this;
    }
    // The trailing 1 bit and the zero padding.
    Bytes Finish() {
        Put(1, 1);
        return bytes_;
    }

private:
    Bytes bytes_;
    int used_ = 0;
};

void Append(Bytes& out, uint8_t code, const Bytes& body) {
    out.insert(out.end(), {0, 0, 1, code});
    out.insert(out.end(), body.begin(), body.end());
}

// An interlaced 720x480 sequence with pulldown, 29.97 frames per second and two leaky buckets,
// its entry point, then I, P, B and skipped frames with their field flags.
Bytes Stream() {
    Bytes out;
    Bits seq;
    seq.Put(3, 2).Put(3, 3).Put(1, 2).Put(7, 3).Put(31, 5).Put(1, 1).Put(359, 12).Put(239, 12);
    seq.Put(1, 1).Put(1, 1).Put(1, 1).Put(0, 1).Put(1, 1).Put(0, 1).Put(1, 1);
    seq.Put(719, 14).Put(479, 14).Put(1, 1).Put(15, 4).Put(10, 8).Put(11, 8);
    seq.Put(1, 1).Put(0, 1).Put(3, 8).Put(2, 4).Put(1, 1).Put(1, 8).Put(1, 8).Put(1, 8);
    seq.Put(1, 1).Put(2, 5).Put(5, 4).Put(3, 4).Put(0x5555, 16).Put(1000, 16).Put(0x5555, 16).Put(0x7FFF, 16);
    Append(out, 0x0F, seq.Finish());
    Bits entry;
    entry.Put(0x5C, 7).Put(0x2D, 6).Put(0x8181, 16).Put(0, 3);
    Append(out, 0x0E, entry.Finish());
    const uint32_t types[] = {6, 0, 2, 15};  // I, P, B, skipped
    const int lengths[] = {3, 1, 2, 4};
    for (int k = 0; k < 8; ++k) {
        Bits frame;
        frame.Put(k % 3 == 1 ? 2 : 0, k % 3 == 1 ? 2 : 1);  // frame coding mode
        frame.Put(types[k % 4], lengths[k % 4]);
        if (k % 4 != 3) frame.Put(0xA5, 8);
        frame.Put(k & 1, 1).Put((k >> 1) & 1, 1);
        Bytes body = frame.Finish();
        for (int b = 0; b < (k % 2 == 0 ? 40 : 6); ++b) body.push_back(static_cast<uint8_t>(0x41 + b));
        Append(out, 0x0D, body);
    }
    Append(out, 0x0A, {});
    return out;
}

Bytes Seed(uint8_t form, uint8_t chunkHigh, uint8_t chunkLow, const std::vector<Bytes>& parts) {
    Bytes b = {form, chunkHigh, chunkLow};
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

void WriteVc1Seeds(FuzzSeeds::SeedFolder& folder) {
    folder.Write("advanced", Seed(0, 0x7F, 0xFF, {Stream(), Stream()}));
    folder.Write("advanced_small_chunks", Seed(0, 0x00, 0x06, {Stream()}));
    folder.Write("advanced_complete_chunks", Seed(1, 0x00, 0x20, {Stream()}));
    folder.Write("wmv3", Seed(2, 0x00, 0x03, {Bytes{0x4C, 0x2A, 0x5A, 0x1F}, Bytes(60, 0x5A)}));
    folder.Write("frames_only", Seed(3, 0x00, 0x0F, {Bytes(64, 0xC3)}));
}

const FuzzSeeds::Registration registration("vc1_fuzz", WriteVc1Seeds);

}  // namespace
