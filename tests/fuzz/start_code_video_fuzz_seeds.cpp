// Seeds of start_code_video_fuzz: small streams of each start-code video format, behind the
// byte that picks the parser and mode and the two bytes of the chunk size.
#include <initializer_list>
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Bits {
public:
    Bits& Put(uint64_t value, int count) {
        for (int k = count - 1; k >= 0; --k) {
            if (used_ == 0) bytes_.push_back(0);
            if ((value >> k) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> used_);
            used_ = (used_ + 1) & 7;
        }
        return *this;
    }
    Bits& Align(uint64_t fill) {
        while (used_ != 0) Put(fill, 1);
        return *this;
    }
    Bits& Raw(std::initializer_list<uint8_t> b) {
        Align(0);
        bytes_.insert(bytes_.end(), b);
        return *this;
    }
    Bytes Take() { return bytes_; }

private:
    Bytes bytes_;
    int used_ = 0;
};

Bytes Seed(uint8_t choice, uint16_t chunk, const Bytes& body) {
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
    w.Put(0, 2).Put(1, 1).Put(25, 16).Put(1, 1).Put(1, 1).Put(1, 5);
    w.Put(1, 1).Put(176, 13).Put(1, 1).Put(144, 13).Put(1, 1);
    w.Put(interlaced, 1).Put(1, 1).Put(0, 1).Put(0, 1).Put(matrix, 1);
    if (matrix) w.Put(1, 1).Put(8, 8).Put(16, 8).Put(0, 8).Put(0, 1);
    w.Put(1, 1).Put(1, 1).Put(0, 1).Put(0, 1).Put(0, 1).Align(1);
    w.Raw({0, 0, 1, 0xB2, 'X', 'v', 'i', 'D', '0', '0', '4', '6'});
    w.Raw({0, 0, 1, 0xB3});
    w.Put(0, 5).Put(0, 6).Put(1, 1).Put(0, 6).Put(1, 1).Put(0, 1).Align(0);
    for (uint32_t k = 0; k < 6; ++k) {
        w.Raw({0, 0, 1, 0xB6});
        const uint32_t type = k == 0 ? 0 : (k % 3 == 2 ? 2 : 1);
        w.Put(type, 2).Put(0, 1).Put(1, 1).Put(k, 5).Put(1, 1).Put(1, 1);
        if (type == 1) w.Put(0, 1);
        w.Put(0, 3);
        if (interlaced) w.Put(1, 1).Put(0, 1);
        w.Align(1).Raw({0x5A, 0x5A, 0x5A, 0x5A});
    }
    return w.Take();
}

void WriteSeeds(FuzzSeeds::SeedFolder& folder) {
    folder.Write("mpeg4v", Seed(0, 4096, Mpeg4Visual(false, false)));
    folder.Write("mpeg4v_interlaced_matrix_small_chunks", Seed(0, 7, Mpeg4Visual(true, true)));
    folder.Write("mpeg4v_nested_quick", Seed(12, 64, Mpeg4Visual(false, true)));
}

const FuzzSeeds::Registration registration("start_code_video_fuzz", WriteSeeds);

}  // namespace
