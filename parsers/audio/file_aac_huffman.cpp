/*
 * Turns the raw AAC and SBR codeword tables into ready decoders, and tells how many sign bits and
 * escape values go with a spectral codeword. The first request for a decoder builds the AAC and
 * SBR sets together, and the first valid sign or escape query fills a separate pair of count
 * tables; both then stay unchanged. Build grows a bit tree from the codewords and derives the
 * 8-bit table from that tree, so Decode can start in the table and finish in the tree.
 */
#include "parsers/audio/file_aac_huffman.h"

namespace LumoraLib {

namespace {

#include "parsers/audio/file_aac_huffman.inc"
#include "parsers/audio/file_aac_sbr_huffman.inc"

// The position is the codebook number. Each spectral count equals Modulo to the power of
// Dimensions in kShapes, for example 13 * 13 = 169 for codebooks 9 and 10.
constexpr AacCodebookView kAacTables[12] = {
    {kAacScaleFactorCodes, 121}, {kAacSpectralCodes1, 81},  {kAacSpectralCodes2, 81},
    {kAacSpectralCodes3, 81},    {kAacSpectralCodes4, 81},  {kAacSpectralCodes5, 81},
    {kAacSpectralCodes6, 81},    {kAacSpectralCodes7, 64},  {kAacSpectralCodes8, 64},
    {kAacSpectralCodes9, 169},   {kAacSpectralCodes10, 169}, {kAacSpectralCodes11, 289},
};

// Rows must stay in the order of the SbrCodebook enum, whose values index this array.
constexpr AacCodebookView kSbrTables[SbrCodebookCount] = {
    {kSbrEnvTime15, 121},   {kSbrEnvFreq15, 121},    {kSbrEnvBalTime15, 49}, {kSbrEnvBalFreq15, 49},
    {kSbrEnvTime30, 63},    {kSbrEnvFreq30, 63},     {kSbrEnvBalTime30, 25}, {kSbrEnvBalFreq30, 25},
    {kSbrNoiseTime30, 63},  {kSbrNoiseBalTime30, 25},
};

// Dimension, values per dimension and whether the values are unsigned (then followed by
// sign bits), for spectral codebooks 1-11.
struct SpectralShape {
    uint8_t Dimensions;
    uint8_t Modulo;
    bool Unsigned;
};
constexpr SpectralShape kShapes[12] = {
    {0, 0, false}, {4, 3, false}, {4, 3, false}, {4, 3, true},  {4, 3, true},  {2, 9, false},
    {2, 9, false}, {2, 8, true},  {2, 8, true},  {2, 13, true}, {2, 13, true}, {2, 17, true},
};

struct SpectralExtras {
    uint8_t SignBits[12][AacHuffmanDecoder::kMaxCodes] = {};
    uint8_t Escapes[AacHuffmanDecoder::kMaxCodes] = {};
    SpectralExtras() {
        for (uint8_t cb = 1; cb <= 11; ++cb) {
            const SpectralShape& s = kShapes[cb];
            for (size_t index = 0; index < kAacTables[cb].Count; ++index) {
                size_t rest = index;
                uint8_t nonZero = 0, escapes = 0;
                // Splits the index into base-Modulo digits, lowest first; the order is irrelevant
                // because they are only counted. Index 288 of codebook 11 gives 16 and 16, so two
                // sign bits and two escapes.
                for (uint8_t d = 0; d < s.Dimensions; ++d) {
                    const size_t v = rest % s.Modulo;
                    rest /= s.Modulo;
                    if (v != 0) ++nonZero;
                    if (cb == 11 && v == 16) ++escapes;
                }
                SignBits[cb][index] = s.Unsigned ? nonZero : 0;
                if (cb == 11) Escapes[index] = escapes;
            }
        }
    }
};

const SpectralExtras& Extras() {
    static const SpectralExtras extras;
    return extras;
}

struct AllDecoders {
    AacHuffmanDecoder Aac[12];
    AacHuffmanDecoder Sbr[SbrCodebookCount];
    AllDecoders() {
        for (int k = 0; k < 12; ++k) Aac[k].Build(kAacTables[k].Codes, kAacTables[k].Count);
        for (int k = 0; k < SbrCodebookCount; ++k) Sbr[k].Build(kSbrTables[k].Codes, kSbrTables[k].Count);
    }
};

const AllDecoders& Decoders() {
    static const AllDecoders decoders;
    return decoders;
}

}  // namespace

void AacHuffmanDecoder::Build(const AacHuffmanCode* codes, size_t count) {
    if (count > kMaxCodes) count = kMaxCodes;
    Count = count;
    // The tree: node 0 is the root; nodes are added as codeword prefixes need them.
    int16_t nodes = 1;
    // 0 can mean "no child yet" because the root is never a child.
    for (auto& pair : Tree) pair[0] = pair[1] = 0;
    for (size_t index = 0; index < count; ++index) {
        const uint32_t code = codes[index].Code;
        const uint8_t length = codes[index].Length;
        int16_t node = 0;
        for (int bit = length - 1; bit >= 0; --bit) {
            const int b = (code >> bit) & 1;
            if (bit == 0) {
                // The extra -1 keeps index 0 apart from the empty mark: index 5 is stored as -6
                // and read back as 5.
                Tree[node][b] = static_cast<int16_t>(-static_cast<int32_t>(index) - 1);
            } else {
                // A complete code of n codewords needs n - 1 inner nodes, so 289 codewords take
                // 288 and fit the array.
                if (Tree[node][b] <= 0 && nodes < static_cast<int16_t>(kMaxCodes)) {
                    Tree[node][b] = nodes++;
                }
                node = Tree[node][b];
            }
        }
    }
    // The fast table: every 8-bit pattern walked through the tree.
    for (uint32_t pattern = 0; pattern < (1u << kFastBits); ++pattern) {
        // A 3-bit codeword fills the 32 patterns that begin with it, each with Length 3, so Decode
        // leaves the other 5 bits unread.
        int16_t node = 0;
        FastEntry entry;
        for (uint32_t k = 0; k < kFastBits; ++k) {
            const int b = (pattern >> (kFastBits - 1 - k)) & 1;
            const int16_t next = Tree[node][b];
            if (next < 0) {
                entry.Value = static_cast<uint16_t>(-next - 1);
                entry.Length = static_cast<uint8_t>(k + 1);
                entry.IsLeaf = true;
                break;
            }
            node = next;
        }
        // The codeword is longer than 8 bits: Decode consumes these 8 and goes on from the stored
        // node.
        if (!entry.IsLeaf) {
            entry.Value = static_cast<uint16_t>(node);
            entry.Length = kFastBits;
        }
        Fast[pattern] = entry;
    }
}

// An out-of-range number falls back to codebook 0, since the returned reference must name some
// decoder.
const AacHuffmanDecoder& AacCodebook(uint8_t codebook) { return Decoders().Aac[codebook < 12 ? codebook : 0]; }

uint8_t AacSpectralSignBits(uint8_t codebook, uint16_t index) {
    // A Decode result of -1 converted to uint16_t is 65535, so the range check turns it into 0.
    if (codebook < 1 || codebook > 11 || index >= AacHuffmanDecoder::kMaxCodes) return 0;
    return Extras().SignBits[codebook][index];
}

uint8_t AacSpectralEscapes(uint8_t codebook, uint16_t index) {
    if (codebook != 11 || index >= AacHuffmanDecoder::kMaxCodes) return 0;
    return Extras().Escapes[index];
}

const AacHuffmanDecoder& SbrCodebookDecoder(uint8_t codebook) {
    return Decoders().Sbr[codebook < SbrCodebookCount ? codebook : 0];
}

AacCodebookView AacCodebookTable(uint8_t codebook) { return kAacTables[codebook < 12 ? codebook : 0]; }
AacCodebookView SbrCodebookTable(uint8_t codebook) {
    return kSbrTables[codebook < SbrCodebookCount ? codebook : 0];
}

}  // namespace LumoraLib
