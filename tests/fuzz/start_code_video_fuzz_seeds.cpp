// Seeds of start_code_video_fuzz: small streams of each start-code video format, behind the
// byte that picks the parser and mode and the two bytes of the chunk size.
#include <initializer_list>
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends bit fields high bit first and whole bytes to one buffer; calls chain. Put(5, 3) on an
// empty writer gives the byte 0xA0 and leaves used_ at 3.
class Bits {
public:
    Bits& Put(uint64_t value, int count) {
        for (int k = count - 1; k >= 0; --k) {
            // A byte is added when its first bit comes, so an aligned stream has no empty byte at
            // its end.
            if (used_ == 0) bytes_.push_back(0);
            if ((value >> k) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> used_);
            used_ = (used_ + 1) & 7;
        }
        return *this;
    }
    // Only the low bit of fill counts. An aligned stream stays as it is, so no stuffing byte is
    // ever added.
    Bits& Align(uint64_t fill) {
        while (used_ != 0) Put(fill, 1);
        return *this;
    }
    Bits& Raw(std::initializer_list<uint8_t> b) {
        // Start codes must begin on a byte boundary. Since used_ ends at 0, the next Put opens a
        // new byte after the inserted ones.
        Align(0);
        bytes_.insert(bytes_.end(), b);
        return *this;
    }
    Bytes Take() { return bytes_; }

private:
    Bytes bytes_;
    // Bits taken in the last byte, 0 to 7; 0 means that the next bit needs a new byte.
    int used_ = 0;
};

Bytes Seed(uint8_t choice, uint16_t chunk, const Bytes& body) {
    // The chunk size goes high byte first: 4096 becomes 0x10, 0x00. The target adds 1 to the size
    // it reads, so a stored 0 is valid too.
    Bytes b = {choice, static_cast<uint8_t>(chunk >> 8), static_cast<uint8_t>(chunk)};
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Sequence header, object, layer (25 units a second, fixed rate, optional interlacing and
// matrix), a group of VOP, then I, P and B VOPs with user data in between.
Bytes Mpeg4Visual(bool interlaced, bool matrix) {
    Bits w;
    w.Raw({0, 0, 1, 0xB0, 0xF5, 0, 0, 1, 0xB5, 0x09, 0, 0, 1, 0x00, 0, 0, 1, 0x20});
    w.Put(0, 1).Put(1, 8).Put(0, 1).Put(15, 4).Put(16, 8).Put(15, 8);
    w.Put(1, 1).Put(1, 2).Put(0, 1).Put(0, 1);
    // The fixed VOP increment takes 5 bits because 25 units a second need values 0 to 24. The VOP
    // loop must write its time in the same width.
    w.Put(0, 2).Put(1, 1).Put(25, 16).Put(1, 1).Put(1, 1).Put(1, 5);
    w.Put(1, 1).Put(176, 13).Put(1, 1).Put(144, 13).Put(1, 1);
    w.Put(interlaced, 1).Put(1, 1).Put(0, 1).Put(0, 1).Put(matrix, 1);
    // The 0 after 8 and 16 ends the intra matrix early; the last bit says that no second matrix
    // follows.
    if (matrix) w.Put(1, 1).Put(8, 8).Put(16, 8).Put(0, 8).Put(0, 1);
    w.Put(1, 1).Put(1, 1).Put(0, 1).Put(0, 1).Put(0, 1).Align(1);
    w.Raw({0, 0, 1, 0xB2, 'X', 'v', 'i', 'D', '0', '0', '4', '6'});
    w.Raw({0, 0, 1, 0xB3});
    w.Put(0, 5).Put(0, 6).Put(1, 1).Put(0, 6).Put(1, 1).Put(0, 1).Align(0);
    for (uint32_t k = 0; k < 6; ++k) {
        w.Raw({0, 0, 1, 0xB6});
        // Gives I, P, B, P, P, B for k from 0 to 5.
        const uint32_t type = k == 0 ? 0 : (k % 3 == 2 ? 2 : 1);
        w.Put(type, 2).Put(0, 1).Put(1, 1).Put(k, 5).Put(1, 1).Put(1, 1);
        // Only P VOPs have this rounding bit; written for another type it would shift the fields
        // after it.
        if (type == 1) w.Put(0, 1);
        w.Put(0, 3);
        // The two field bits exist only if the layer header was written with interlaced set, so
        // both must use the same flag.
        if (interlaced) w.Put(1, 1).Put(0, 1);
        w.Align(1).Raw({0x5A, 0x5A, 0x5A, 0x5A});
    }
    return w.Take();
}

// Sequence header, display extension, user data, then I and P pictures each with a slice.
Bytes Avs(bool progressive) {
    Bits w;
    w.Raw({0, 0, 1, 0xB0});
    w.Put(0x20, 8).Put(0x40, 8).Put(progressive, 1).Put(352, 14).Put(288, 14).Put(1, 2).Put(1, 3).Put(2, 4).Put(3, 4);
    w.Put(25000, 18).Put(1, 1).Put(0, 12).Put(0, 1).Put(1, 1).Put(100, 18).Put(0, 3).Put(1, 1).Align(0);
    w.Raw({0, 0, 1, 0xB5});
    w.Put(2, 4).Put(1, 3).Put(0, 2).Put(352, 14).Put(1, 1).Put(288, 14).Put(0, 2).Put(1, 1).Align(0);
    w.Raw({0, 0, 1, 0xB2, 1, 'e', 'n', 'c', ' ', '1', 0});
    for (int k = 0; k < 4; ++k) {
        const bool intra = k == 0;
        // One intra picture comes first, then three predicted ones; the two headers have different
        // start codes and fields, hence the tests on intra below.
        w.Raw({0, 0, 1, static_cast<uint8_t>(intra ? 0xB3 : 0xB6)});
        w.Put(0xFFFF, 16);
        if (intra) w.Put(0, 1);
        else w.Put(1, 2);
        w.Put(k, 8).Put(progressive, 1);
        if (!progressive) {
            w.Put(1, 1);
            if (!intra) w.Put(0, 1);
        }
        w.Put(1, 1).Put(0, 1).Put(1, 1).Put(30, 6);
        if (!intra) w.Put(0, 1);
        w.Put(0, 4);
        if (!intra) w.Put(0, 1);
        w.Put(1, 1).Put(1, 1).Align(0);
        w.Raw({0, 0, 1, 0x00, 0x55, 0x55, 0x55, 0x55});
    }
    w.Raw({0, 0, 1, 0xB1});
    return w.Take();
}

// Interleaved exp-Golomb code of Dirac.
void Golomb(Bits& w, uint32_t value) {
    // Widened before the 1 is added, so the largest 32-bit value can't wrap to 0, for which the
    // search for the top bit would never stop.
    const uint64_t v = static_cast<uint64_t>(value) + 1;
    int top = 63;
    while (((v >> top) & 1) == 0) --top;
    // The top bit is implied. Each lower bit follows a 0, and a lone 1 ends the code: 8 gives v =
    // 9 (1001) and the bits 0000011, while 0 gives just 1.
    for (int k = top - 1; k >= 0; --k) w.Put(0, 1).Put((v >> k) & 1, 1);
    w.Put(1, 1);
}

// next is the distance from this unit's first byte to the next unit, so it must be the 13 header
// bytes plus the payload; the end of sequence passes 0. The previous-unit offset stays 0.
Bytes DiracUnit(uint8_t code, const Bytes& payload, uint32_t next) {
    Bytes b = {'B', 'B', 'C', 'D', code, static_cast<uint8_t>(next >> 24), static_cast<uint8_t>(next >> 16),
               static_cast<uint8_t>(next >> 8), static_cast<uint8_t>(next), 0, 0, 0, 0};
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Sequence header (base format 8 with a custom frame rate), an auxiliary unit, two
// pictures and an end of sequence.
Bytes Dirac() {
    Bits h;
    for (uint32_t v : {2u, 0u, 0u, 0u, 8u}) Golomb(h, v);
    // Three clear flags keep the base format's values; the set one announces a frame rate. Index 0
    // then means that numerator and denominator follow: 50 / 2 = 25.
    h.Put(0, 3).Put(1, 1);
    Golomb(h, 0);
    Golomb(h, 50);
    Golomb(h, 2);
    h.Put(0, 4);
    Golomb(h, 0);
    h.Align(0);
    const Bytes header = h.Take();
    // The header takes 37 bits, aligned to 5 bytes, so the offset is 18.
    Bytes s = DiracUnit(0x00, header, static_cast<uint32_t>(13 + header.size()));
    const Bytes aux = DiracUnit(0x20, Bytes(20, 'B'), 33);
    s.insert(s.end(), aux.begin(), aux.end());
    for (int k = 0; k < 2; ++k) {
        const Bytes picture = DiracUnit(0x0C, Bytes(40, 0x33), 53);
        s.insert(s.end(), picture.begin(), picture.end());
    }
    const Bytes end = DiracUnit(0x10, {}, 0);
    s.insert(s.end(), end.begin(), end.end());
    return s;
}

// Baseline QCIF pictures whose temporal references step by 1 and 2, then PLUSPTYPE
// pictures with a custom format and an extended pixel aspect ratio.
Bytes H263() {
    Bits w;
    uint32_t tr = 0;
    for (int k = 0; k < 9; ++k) {
        // 0x20 in 22 bits is the 17-bit start code (16 zeros and a 1) and five zeros. The fields
        // add up to 48 bits, so Align adds nothing here.
        w.Put(0x20, 22).Put(tr & 0xFF, 8).Put(1, 1).Put(0, 1).Put(0, 3).Put(2, 3).Put(0, 5).Put(0x1F, 5).Align(1);
        w.Raw({0x6B, 0x6B, 0x6B});
        // Every third step is 2, so the references run 0, 1, 2, 4, 5, 6, 8, 9, 10 and tr ends at
        // 12, where the next loop goes on.
        tr += 1 + (k % 3 == 2);
    }
    for (int k = 0; k < 3; ++k) {
        w.Put(0x20, 22).Put((tr + k) & 0xFF, 8).Put(1, 1).Put(0, 1).Put(0, 3).Put(7, 3);
        w.Put(1, 3).Put(6, 3).Put(0, 11).Put(1, 1).Put(0, 3).Put(0, 3).Put(0, 3).Put(1, 3).Put(0, 1);
        // Width is stored as pixels / 4 - 1 and height as pixels / 4: 79 gives 320 and 60 gives
        // 240. The aspect code 15 calls for the explicit pair 16, 15.
        w.Put(15, 4).Put(79, 9).Put(1, 1).Put(60, 9).Put(16, 8).Put(15, 8).Put(0x1F, 5).Align(1);
        w.Raw({0x6B, 0x6B});
    }
    return w.Take();
}

void WriteSeeds(FuzzSeeds::SeedFolder& folder) {
    folder.Write("mpeg4v", Seed(0, 4096, Mpeg4Visual(false, false)));
    folder.Write("mpeg4v_interlaced_matrix_small_chunks", Seed(0, 7, Mpeg4Visual(true, true)));
    // 12 sets bits 2 and 3 over parser 0: quick parse and nested mode together.
    folder.Write("mpeg4v_nested_quick", Seed(12, 64, Mpeg4Visual(false, true)));
    folder.Write("avs", Seed(1, 4096, Avs(true)));
    folder.Write("avs_interlaced_small_chunks", Seed(5, 3, Avs(false)));
    folder.Write("dirac", Seed(2, 4096, Dirac()));
    folder.Write("dirac_small_chunks_nested", Seed(10, 5, Dirac()));
    folder.Write("h263", Seed(3, 4096, H263()));
    folder.Write("h263_small_chunks_quick", Seed(7, 2, H263()));
}

const FuzzSeeds::Registration registration("start_code_video_fuzz", WriteSeeds);

}  // namespace
