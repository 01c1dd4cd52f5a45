// Huffman decoding for the AAC raw data walk and the SBR walk: each codebook is kept as its
// codewords (file_aac_huffman.inc, file_aac_sbr_huffman.inc) and decoded through a table
// built once from them: one look-up of the next 8 bits resolves every short codeword, longer
// ones continue bit by bit in a binary tree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/fast_bit_reader.h"

namespace LumoraLib {

struct AacHuffmanCode {
    uint32_t Code;
    uint8_t Length;
};

class AacHuffmanDecoder {
public:
    static constexpr size_t kMaxCodes = 289;
    static constexpr uint32_t kFastBits = 8;

    // Builds the decoder of a complete prefix code of up to kMaxCodes codewords.
    void Build(const AacHuffmanCode* codes, size_t count);

    // The index of the next codeword; -1 when the bits ran out (the reader is then empty).
    int32_t Decode(FastBitReader& reader) const {
        int32_t node = 0;
        if (reader.BitsRemaining >= kFastBits) {
            const FastEntry& e = Fast[reader.PeekUpTo8Bits(kFastBits)];
            reader.SkipBits(e.Length);
            if (e.IsLeaf) return e.Value;
            node = e.Value;
        }
        for (;;) {
            if (reader.BitsRemaining == 0) {
                reader.SkipBits(1);  // empties the reader and marks the overrun
                return -1;
            }
            const int16_t next = Tree[node][reader.ReadUpTo8Bits(1)];
            if (next < 0) return -next - 1;
            node = next;
        }
    }

    size_t Count = 0;

private:
    struct FastEntry {
        uint16_t Value = 0;  // codeword index (leaf) or tree node to go on from
        uint8_t Length = 0;  // bits the entry consumes
        bool IsLeaf = false;
    };
    FastEntry Fast[1u << kFastBits];
    // Node pairs: a non-negative entry is the next node, a negative one -(index + 1).
    int16_t Tree[kMaxCodes][2] = {};
};

// The codebooks, built on first use.
// 0: scale factors; 1-11: spectral codebooks.
const AacHuffmanDecoder& AacCodebook(uint8_t codebook);
// Per spectral codebook (1-11) and codeword index: the sign bits that follow it (one per
// value that is not 0, for the unsigned codebooks) and, for codebook 11, the number of
// escape values (16) in it.
uint8_t AacSpectralSignBits(uint8_t codebook, uint16_t index);
uint8_t AacSpectralEscapes(uint8_t codebook, uint16_t index);

enum SbrCodebook : uint8_t {
    SbrEnvTime15 = 0,
    SbrEnvFreq15,
    SbrEnvBalTime15,
    SbrEnvBalFreq15,
    SbrEnvTime30,
    SbrEnvFreq30,
    SbrEnvBalTime30,
    SbrEnvBalFreq30,
    SbrNoiseTime30,
    SbrNoiseBalTime30,
    SbrCodebookCount,
};
const AacHuffmanDecoder& SbrCodebookDecoder(uint8_t codebook);

// The raw tables, for the table tests.
struct AacCodebookView {
    const AacHuffmanCode* Codes;
    size_t Count;
};
AacCodebookView AacCodebookTable(uint8_t codebook);
AacCodebookView SbrCodebookTable(uint8_t codebook);

}  // namespace LumoraLib
