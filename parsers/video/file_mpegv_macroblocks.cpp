// File_Mpegv: the macroblock walk of MPEG-2 slices ("file_macroblocks_parse"): every slice is
// read down to its DCT coefficients, so that a slice that does not parse to its end is
// distrusted. Nothing is decoded. Every read is bounded by the slice's bytes: the bit reader
// never passes them, and a block holds at most 64 coefficients.
#include <algorithm>

#include "parsers/captions/file_ancillary.h"
#include "parsers/captions/file_dtvcc_transport.h"
#include "parsers/captions/file_scte20.h"
#include "parsers/video/file_afdbardata.h"
#include "parsers/video/file_mpegv.h"

namespace LumoraLib {

namespace {

// Payload[0] of the coefficient tables.
enum CoefficientKind : uint8_t {
    // A complete code: run, level and sign were all matched by the table, so WalkBlock reads
    // nothing more for it.
    kCoefficient = 0,
    kEndOfBlock = 1,
    // Followed by 18 plain bits, a 6-bit run and a 12-bit signed level.
    kEscape = 2,
    kFirstOrEnd = 3,    // "10" of table zero
    kFirstOrLevel = 4,  // "11" of table zero
};
// Payload[0] of the address increment table.
constexpr uint8_t kAddressEscape = 0xFF;

// A code as written in the tables: Bits is right-aligned and Length tells how many of its low bits
// count, so {0x3, 5} is 00011. Leading zeros are part of the code. P0 to P2 become the payload of
// the VlcCode entry.
struct Code {
    uint32_t Bits;
    uint8_t Length;
    uint8_t P0, P1, P2;
};

// Builds a list ordered by code length (stable), ended by the end entry.
void BuildList(std::vector<Code> codes, std::vector<VlcCode>& out) {
    // The entries store the growth in length, not the length itself, so they must run from short
    // to long or the unsigned difference would wrap. Lengths 1, 3, 3, 4 become 1, 2, 0, 1.
    std::stable_sort(codes.begin(), codes.end(), [](const Code& a, const Code& b) { return a.Length < b.Length; });
    out.clear();
    uint8_t length = 0;
    for (const Code& c : codes) {
        VlcCode entry;
        entry.Value = c.Bits;
        entry.BitsToAdd = static_cast<uint8_t>(c.Length - length);
        entry.Payload[0] = c.P0;
        entry.Payload[1] = c.P1;
        entry.Payload[2] = c.P2;
        length = c.Length;
        out.push_back(entry);
    }
    // The list is handed to VlcTable as a bare pointer without a count, so this entry is what
    // marks its end.
    VlcCode end;
    end.BitsToAdd = VlcCode::kEnd;
    out.push_back(end);
}

// Run, level, then the code (bits, length, sign not included) in table zero and in table one.
struct RunLevel {
    // One row serves both coefficient tables: {0, 2, 0x04, 4, 0x06, 3} means that run 0, level 2
    // is 0100 in table zero and 110 in table one. BuildMacroblockTables appends the sign bit to
    // each.
    uint8_t Run, Level;
    uint16_t Zero;
    uint8_t ZeroLength;
    uint16_t One;
    uint8_t OneLength;
};

// The first row, run 0 and level 1, is used for table zero in another way: there its code depends
// on the position in the block, so BuildMacroblockTables enters it by hand.
const RunLevel kRunLevels[] = {
    {0, 1, 0x03, 2, 0x02, 2},    {0, 2, 0x04, 4, 0x06, 3},    {0, 3, 0x05, 5, 0x07, 4},
    {0, 4, 0x06, 7, 0x1C, 5},    {0, 5, 0x26, 8, 0x1D, 5},    {0, 6, 0x21, 8, 0x05, 6},
    {0, 7, 0x0A, 10, 0x04, 6},   {0, 8, 0x1D, 12, 0x7B, 7},   {0, 9, 0x18, 12, 0x7C, 7},
    {0, 10, 0x13, 12, 0x23, 8},  {0, 11, 0x10, 12, 0x22, 8},  {0, 12, 0x1A, 13, 0xFA, 8},
    {0, 13, 0x19, 13, 0xFB, 8},  {0, 14, 0x18, 13, 0xFE, 8},  {0, 15, 0x17, 13, 0xFF, 8},
    {0, 16, 0x1F, 14, 0x1F, 14}, {0, 17, 0x1E, 14, 0x1E, 14}, {0, 18, 0x1D, 14, 0x1D, 14},
    {0, 19, 0x1C, 14, 0x1C, 14}, {0, 20, 0x1B, 14, 0x1B, 14}, {0, 21, 0x1A, 14, 0x1A, 14},
    {0, 22, 0x19, 14, 0x19, 14}, {0, 23, 0x18, 14, 0x18, 14}, {0, 24, 0x17, 14, 0x17, 14},
    {0, 25, 0x16, 14, 0x16, 14}, {0, 26, 0x15, 14, 0x15, 14}, {0, 27, 0x14, 14, 0x14, 14},
    {0, 28, 0x13, 14, 0x13, 14}, {0, 29, 0x12, 14, 0x12, 14}, {0, 30, 0x11, 14, 0x11, 14},
    {0, 31, 0x10, 14, 0x10, 14}, {0, 32, 0x18, 15, 0x18, 15}, {0, 33, 0x17, 15, 0x17, 15},
    {0, 34, 0x16, 15, 0x16, 15}, {0, 35, 0x15, 15, 0x15, 15}, {0, 36, 0x14, 15, 0x14, 15},
    {0, 37, 0x13, 15, 0x13, 15}, {0, 38, 0x12, 15, 0x12, 15}, {0, 39, 0x11, 15, 0x11, 15},
    {0, 40, 0x10, 15, 0x10, 15}, {1, 1, 0x03, 3, 0x02, 3},    {1, 2, 0x06, 6, 0x06, 5},
    {1, 3, 0x25, 8, 0x79, 7},    {1, 4, 0x0C, 10, 0x27, 8},   {1, 5, 0x1B, 12, 0x20, 8},
    {1, 6, 0x16, 13, 0x16, 13},  {1, 7, 0x15, 13, 0x15, 13},  {1, 8, 0x1F, 15, 0x1F, 15},
    {1, 9, 0x1E, 15, 0x1E, 15},  {1, 10, 0x1D, 15, 0x1D, 15}, {1, 11, 0x1C, 15, 0x1C, 15},
    {1, 12, 0x1B, 15, 0x1B, 15}, {1, 13, 0x1A, 15, 0x1A, 15}, {1, 14, 0x19, 15, 0x19, 15},
    {1, 15, 0x13, 16, 0x13, 16}, {1, 16, 0x12, 16, 0x12, 16}, {1, 17, 0x11, 16, 0x11, 16},
    {1, 18, 0x10, 16, 0x10, 16}, {2, 1, 0x05, 4, 0x05, 5},    {2, 2, 0x04, 7, 0x07, 7},
    {2, 3, 0x0B, 10, 0xFC, 8},   {2, 4, 0x14, 12, 0x0C, 10},  {2, 5, 0x14, 13, 0x14, 13},
    {3, 1, 0x07, 5, 0x07, 5},    {3, 2, 0x24, 8, 0x26, 8},    {3, 3, 0x1C, 12, 0x1C, 12},
    {3, 4, 0x13, 13, 0x13, 13},  {4, 1, 0x06, 5, 0x06, 6},    {4, 2, 0x0F, 10, 0xFD, 8},
    {4, 3, 0x12, 12, 0x12, 12},  {5, 1, 0x07, 6, 0x07, 6},    {5, 2, 0x09, 10, 0x04, 9},
    {5, 3, 0x12, 13, 0x12, 13},  {6, 1, 0x05, 6, 0x06, 7},    {6, 2, 0x1E, 12, 0x1E, 12},
    {6, 3, 0x14, 16, 0x14, 16},  {7, 1, 0x04, 6, 0x04, 7},    {7, 2, 0x15, 12, 0x15, 12},
    {8, 1, 0x07, 7, 0x05, 7},    {8, 2, 0x11, 12, 0x11, 12},  {9, 1, 0x05, 7, 0x78, 7},
    {9, 2, 0x11, 13, 0x11, 13},  {10, 1, 0x27, 8, 0x7A, 7},   {10, 2, 0x10, 13, 0x10, 13},
    {11, 1, 0x23, 8, 0x21, 8},   {11, 2, 0x1A, 16, 0x1A, 16}, {12, 1, 0x22, 8, 0x25, 8},
    {12, 2, 0x19, 16, 0x19, 16}, {13, 1, 0x20, 8, 0x24, 8},   {13, 2, 0x18, 16, 0x18, 16},
    {14, 1, 0x0E, 10, 0x05, 9},  {14, 2, 0x17, 16, 0x17, 16}, {15, 1, 0x0D, 10, 0x07, 9},
    {15, 2, 0x16, 16, 0x16, 16}, {16, 1, 0x08, 10, 0x0D, 10}, {16, 2, 0x15, 16, 0x15, 16},
    {17, 1, 0x1F, 12, 0x1F, 12}, {18, 1, 0x1A, 12, 0x1A, 12}, {19, 1, 0x19, 12, 0x19, 12},
    {20, 1, 0x17, 12, 0x17, 12}, {21, 1, 0x16, 12, 0x16, 12}, {22, 1, 0x1F, 13, 0x1F, 13},
    {23, 1, 0x1E, 13, 0x1E, 13}, {24, 1, 0x1D, 13, 0x1D, 13}, {25, 1, 0x1C, 13, 0x1C, 13},
    {26, 1, 0x1B, 13, 0x1B, 13}, {27, 1, 0x1F, 16, 0x1F, 16}, {28, 1, 0x1E, 16, 0x1E, 16},
    {29, 1, 0x1D, 16, 0x1D, 16}, {30, 1, 0x1C, 16, 0x1C, 16}, {31, 1, 0x1B, 16, 0x1B, 16},
};

// coded_block_pattern codes, indexed by the pattern value.
const uint8_t kPatternCodes[64][2] = {
    {0x01, 9}, {0x0B, 5}, {0x09, 5}, {0x0D, 6}, {0x0D, 4}, {0x17, 7}, {0x13, 7}, {0x1F, 8}, {0x0C, 4}, {0x16, 7},
    {0x12, 7}, {0x1E, 8}, {0x13, 5}, {0x1B, 8}, {0x17, 8}, {0x13, 8}, {0x0B, 4}, {0x15, 7}, {0x11, 7}, {0x1D, 8},
    {0x11, 5}, {0x19, 8}, {0x15, 8}, {0x11, 8}, {0x0F, 6}, {0x0F, 8}, {0x0D, 8}, {0x03, 9}, {0x0F, 5}, {0x0B, 8},
    {0x07, 8}, {0x07, 9}, {0x0A, 4}, {0x14, 7}, {0x10, 7}, {0x1C, 8}, {0x0E, 6}, {0x0E, 8}, {0x0C, 8}, {0x02, 9},
    {0x10, 5}, {0x18, 8}, {0x14, 8}, {0x10, 8}, {0x0E, 5}, {0x0A, 8}, {0x06, 8}, {0x06, 9}, {0x12, 5}, {0x1A, 8},
    {0x16, 8}, {0x12, 8}, {0x0D, 5}, {0x09, 8}, {0x05, 8}, {0x05, 9}, {0x0C, 5}, {0x08, 8}, {0x04, 8}, {0x04, 9},
    {0x07, 3}, {0x0A, 5}, {0x08, 5}, {0x0C, 6},
};

// motion_code magnitudes 0 to 16 (the sign bit follows a non-zero one).
const uint8_t kMotionCodes[17][2] = {
    {0x1, 1}, {0x1, 2}, {0x1, 3}, {0x1, 4}, {0x3, 6}, {0x5, 7}, {0x4, 7}, {0x3, 7}, {0xB, 9},
    {0xA, 9}, {0x9, 9}, {0x11, 10}, {0x10, 10}, {0xF, 10}, {0xE, 10}, {0xD, 10}, {0xC, 10},
};

// dct_dc_size codes 0 to 11.
const uint16_t kDcLuminance[12][2] = {{0x4, 3}, {0x0, 2}, {0x1, 2}, {0x5, 3}, {0x6, 3}, {0xE, 4},
                                      {0x1E, 5}, {0x3E, 6}, {0x7E, 7}, {0xFE, 8}, {0x1FE, 9}, {0x1FF, 9}};
// Each row is the code and its length, and the row number is the count of difference bits that
// follow: row 3 is 110, then three bits.
const uint16_t kDcChrominance[12][2] = {{0x0, 2}, {0x1, 2}, {0x2, 2}, {0x6, 3}, {0xE, 4}, {0x1E, 5},
                                        {0x3E, 6}, {0x7E, 7}, {0xFE, 8}, {0x1FE, 9}, {0x3FE, 10}, {0x3FF, 10}};

}  // namespace

// The slot is cleared only while it still holds our parser, so one that someone else filled is
// left alone. This body runs before the members are destroyed, so OwnedAncillary can still be
// compared here.
File_Mpegv::~File_Mpegv() {
    // A slot we filled must not point at our parser once it is gone.
    if (AncillarySlot != nullptr && OwnedAncillary && *AncillarySlot == OwnedAncillary.get()) *AncillarySlot = nullptr;
}

// Builds the code tables once; later calls return at once. They are put together in a local and
// moved into Tables at the end, so a non-null Tables means a complete set, which WalkSlice relies
// on.
void File_Mpegv::BuildMacroblockTables() {
    if (Tables) return;
    auto tables = std::make_unique<MacroblockTables>();
    // The table keeps a pointer into its list, so a list must not be changed after this call, and
    // each table needs a list of its own. Moving the unique_ptr later leaves the lists where they
    // are. The width passed in must cover the longest code of the table.
    auto finish = [](VlcTable& table, std::vector<VlcCode>& list, std::vector<Code> codes, uint8_t width) {
        BuildList(std::move(codes), list);
        table.Codes = list.data();
        table.LookupWidth = width;
        table.BuildLookup();
    };

    // Address increment.
    std::vector<Code> address = {{0x1, 1, 1, 0, 0}, {0x3, 3, 2, 0, 0}, {0x2, 3, 3, 0, 0}, {0x3, 4, 4, 0, 0},
                                 {0x2, 4, 5, 0, 0}, {0x3, 5, 6, 0, 0}, {0x2, 5, 7, 0, 0}, {0x7, 7, 8, 0, 0},
                                 {0x6, 7, 9, 0, 0}, {0x08, 11, kAddressEscape, 0, 0}};
    // Codes of equal length count down while the increment goes up. Here 00001011 is 10 and
    // 00000110 is 15; the next two loops go on with 16 to 21 in 10 bits and 22 to 33 in 11 bits.
    for (uint8_t k = 0; k < 6; ++k) address.push_back({static_cast<uint32_t>(0xB - k), 8, static_cast<uint8_t>(10 + k), 0, 0});
    for (uint8_t k = 0; k < 6; ++k) address.push_back({static_cast<uint32_t>(0x17 - k), 10, static_cast<uint8_t>(16 + k), 0, 0});
    for (uint8_t k = 0; k < 12; ++k) address.push_back({static_cast<uint32_t>(0x23 - k), 11, static_cast<uint8_t>(22 + k), 0, 0});
    finish(tables->AddressIncrement, tables->Lists[0], address, 11);

    // macroblock_type flags: 0x02 intra, 0x04 pattern, 0x08 backward, 0x10 forward, 0x20 quant.
    finish(tables->TypeI, tables->Lists[1], {{0x1, 1, 0x02, 0, 0}, {0x1, 2, 0x22, 0, 0}}, 2);
    // For example, the one-bit code 1 gives 0x14, forward motion with a coded pattern, and 00011
    // gives 0x02, plain intra.
    finish(tables->TypeP, tables->Lists[2],
           {{0x1, 1, 0x14, 0, 0}, {0x1, 2, 0x04, 0, 0}, {0x1, 3, 0x10, 0, 0}, {0x3, 5, 0x02, 0, 0},
            {0x2, 5, 0x34, 0, 0}, {0x1, 5, 0x24, 0, 0}, {0x1, 6, 0x22, 0, 0}},
           6);
    finish(tables->TypeB, tables->Lists[3],
           {{0x2, 2, 0x18, 0, 0}, {0x3, 2, 0x1C, 0, 0}, {0x2, 3, 0x08, 0, 0}, {0x3, 3, 0x0C, 0, 0},
            {0x2, 4, 0x10, 0, 0}, {0x3, 4, 0x14, 0, 0}, {0x3, 5, 0x02, 0, 0}, {0x2, 5, 0x3C, 0, 0},
            {0x3, 6, 0x34, 0, 0}, {0x2, 6, 0x2C, 0, 0}, {0x1, 6, 0x22, 0, 0}},
           6);

    std::vector<Code> pattern;
    // The value goes into the payload because BuildList sorts by length: the index that decoding
    // returns is a place in the sorted list, not the pattern.
    for (uint8_t v = 0; v < 64; ++v) pattern.push_back({kPatternCodes[v][0], kPatternCodes[v][1], v, 0, 0});
    finish(tables->CodedBlockPattern, tables->Lists[4], pattern, 9);

    std::vector<Code> motion;
    for (uint8_t v = 0; v < 17; ++v) motion.push_back({kMotionCodes[v][0], kMotionCodes[v][1], v, 0, 0});
    finish(tables->MotionCode, tables->Lists[5], motion, 11);

    finish(tables->DualPrime, tables->Lists[6], {{0x0, 1, 0, 0, 0}, {0x2, 2, 1, 0, 0}, {0x3, 2, 0xFF, 0, 0}}, 2);

    std::vector<Code> luminance;
    std::vector<Code> chrominance;
    // The payload is the size itself, which WalkBlock uses as the number of bits to read next.
    for (uint8_t v = 0; v < 12; ++v) {
        luminance.push_back({kDcLuminance[v][0], static_cast<uint8_t>(kDcLuminance[v][1]), v, 0, 0});
        chrominance.push_back({kDcChrominance[v][0], static_cast<uint8_t>(kDcChrominance[v][1]), v, 0, 0});
    }
    finish(tables->DcSizeLuminance, tables->Lists[7], luminance, 9);
    finish(tables->DcSizeChrominance, tables->Lists[8], chrominance, 10);

    // Coefficients, the sign bit part of each code.
    std::vector<Code> zero = {{0x2, 2, kFirstOrEnd, 0, 1}, {0x3, 2, kFirstOrLevel, 0, 1}, {0x1, 6, kEscape, 0, 0}};
    // Table one has a real end code, 0110, and no code that depends on the position.
    std::vector<Code> one = {{0x6, 4, kEndOfBlock, 0, 0}, {0x1, 6, kEscape, 0, 0}};
    for (const RunLevel& rl : kRunLevels) {
        for (uint32_t sign = 0; sign < 2; ++sign) {
            // Both signs are entered as codes one bit longer: 0100 becomes 01000 and 01001. Run 0,
            // level 1 is left out of table zero, as its entries 110 and 111 would clash with the
            // two-bit code 11 entered above.
            if (!(rl.Run == 0 && rl.Level == 1))
                zero.push_back({(static_cast<uint32_t>(rl.Zero) << 1) | sign, static_cast<uint8_t>(rl.ZeroLength + 1),
                                kCoefficient, rl.Run, rl.Level});
            one.push_back({(static_cast<uint32_t>(rl.One) << 1) | sign, static_cast<uint8_t>(rl.OneLength + 1),
                           kCoefficient, rl.Run, rl.Level});
        }
    }
    // The longest run and level codes have 16 bits; the sign makes them 17.
    finish(tables->CoefficientsZero, tables->Lists[9], zero, 17);
    finish(tables->CoefficientsOne, tables->Lists[10], one, 17);
    Tables = std::move(tables);
}

// Reads one code and leaves its place in the table in index. The walk functions share one
// convention: false means that the element has already been distrusted, so callers just return.
// BitsAtAttach of 0 is treated as nothing to read.
bool File_Mpegv::WalkVlc(const VlcTable& table, uint64_t& index) {
    if (BitReader.BitsAtAttach == 0 || !table.Decode(BitReader, index) || BitReader.Overrun) {
        DistrustCompleteElement();
        return false;
    }
    return true;
}

// Tests the remaining bits before reading, so a failed call consumes nothing and cannot overrun.
// The value is set to 0 on failure, and count may be at most 32.
bool File_Mpegv::WalkBits(uint32_t count, uint32_t& value) {
    if (BitReader.BitsAtAttach == 0 || BitReader.BitsRemaining < count) {
        value = 0;
        DistrustCompleteElement();
        return false;
    }
    value = BitReader.ReadUpTo32Bits(count);
    return true;
}

// Reads the slice header, then macroblocks until the rest looks like the end. It reports nothing
// to its caller: ReadSlice asks IsElementIntact() afterwards. Without tables the slice is passed
// over unread.
void File_Mpegv::WalkSlice() {
    if (!Tables) {
        ElementCursor = ElementLength;
        return;
    }
    AttachFastBitReader();
    FastBitReader& r = BitReader;
    uint32_t v = 0;
    // The extension supplies the two bits above the 12-bit value: 1 and 224 make 4320.
    const uint32_t height = vertical_size_extension * 4096u + vertical_size_value;
    // Pictures taller than 2800 lines have more rows than slice start codes can number, so three
    // more bits of the row position open the slice.
    if (height > 2800 && !WalkBits(3, v)) return;
    if (ScalableExtensionSeen && !WalkBits(7, v)) return;
    // The quantiser scale code, which is present in each slice.
    if (!WalkBits(5, v)) return;
    // A 1 bit here opens optional fields. The first group of nine bits is the intra slice flag
    // itself and eight bits after it; each further 1 bit brings one byte of extra information. The
    // loop leaves the closing 0 bit unread.
    if (r.BitsRemaining != 0 && r.PeekBit() != 0) {
        if (!WalkBits(9, v)) return;
        while (r.BitsRemaining != 0 && r.PeekBit() != 0) {
            if (!WalkBits(9, v)) return;
        }
    }
    // The closing 0 bit that ended the loop above.
    if (!WalkBits(1, v)) return;

    while (SyncFound && r.BitsAtAttach != 0) {
        // A macroblock starts with an address code of at most 11 bits that is not all zero, so 23
        // zero bits cannot begin one and mark the end. Near the end of the slice fewer bits are
        // left, and zeros in those alone, such as five padding bits, end the loop too.
        const uint32_t look = r.BitsRemaining < 23 ? static_cast<uint32_t>(r.BitsRemaining) : 23;
        if (look == 0 || r.PeekUpTo32Bits(look) == 0) break;
        if (!WalkMacroblock()) return;
    }
    if (!IsElementIntact()) return;
    r.SkipBits(r.BitsRemaining);
    EndBitReading();
    ElementCursor = ElementLength;
}

// Reads one macroblock in stream order. The order is fixed, since the type flags read first decide
// which later fields are present. It fills the members that WalkMotionVectors and WalkBlock use.
bool File_Mpegv::WalkMacroblock() {
    // Cleared for each macroblock, so no motion type is carried over from the one before. 0xFF
    // matches neither type that WalkMotionVectors accepts.
    MotionType = 0xFF;
    SpatialTemporalWeightCode = 0;
    uint64_t index = 0;
    for (;;) {
        if (!WalkVlc(Tables->AddressIncrement, index)) return false;
        // An escape stands for a further 33 skipped addresses and is followed by another address
        // code. The increment itself is not kept; just its bits have to be passed.
        if (Tables->AddressIncrement.Codes[index].Payload[0] != kAddressEscape) break;
    }
    const VlcTable* types = picture_coding_type == 1   ? &Tables->TypeI
                            : picture_coding_type == 2 ? &Tables->TypeP
                            : picture_coding_type == 3 ? &Tables->TypeB
                                                       : nullptr;
    // Types other than I, P and B have no table here, so the slice is distrusted instead of
    // guessed at.
    if (types == nullptr) {
        DistrustCompleteElement();
        return false;
    }
    if (!WalkVlc(*types, index)) return false;
    MacroblockTypeFlags = types->Codes[index].Payload[0];
    const bool intra = (MacroblockTypeFlags & 0x02) != 0;
    const bool pattern = (MacroblockTypeFlags & 0x04) != 0;
    const bool backward = (MacroblockTypeFlags & 0x08) != 0;
    const bool forward = (MacroblockTypeFlags & 0x10) != 0;
    const bool quant = (MacroblockTypeFlags & 0x20) != 0;
    uint32_t v = 0;
    if ((MacroblockTypeFlags & 0x01) != 0 && WeightCodeTableIndex != 0) {
        if (!WalkBits(2, v)) return false;
        SpatialTemporalWeightCode = static_cast<uint8_t>(v);
    }
    // Concealment vectors of an intra macroblock have no motion type in the stream, so the single
    // vector form is set here.
    if (intra && concealment_motion_vectors) MotionType = 2;
    if (forward || backward) {
        if (picture_structure == 3) {
            // With this flag the motion type is fixed for the picture and takes no bits, so
            // reading two here would shift everything after it.
            if (frame_pred_frame_dct) {
                MotionType = 2;
            } else {
                if (!WalkBits(2, v)) return false;
                MotionType = static_cast<uint8_t>(v);
            }
        } else {
            // Goes to FieldMotionType and leaves MotionType at 0xFF, so WalkMotionVectors ends the
            // walk for such a macroblock.
            if (!WalkBits(2, v)) return false;
            FieldMotionType = static_cast<uint8_t>(v);
        }
    }
    // The DCT type, frame or field. It is sent only where a choice exists and coefficients may
    // follow.
    if (picture_structure == 3 && !frame_pred_frame_dct && (intra || pattern) && !WalkBits(1, v)) return false;
    if (quant && !WalkBits(5, v)) return false;
    if ((forward || (intra && concealment_motion_vectors)) && !WalkMotionVectors(0)) return false;
    if (backward && !WalkMotionVectors(1)) return false;
    if (intra && concealment_motion_vectors) {
        if (!WalkBits(1, v)) return false;
        // The marker after concealment vectors must be 1. A 0 shows that the walk has lost its
        // place.
        if (v != 1) {
            DistrustCompleteElement();
            return false;
        }
    }
    // Reset because WalkBlock reads it for each block. Intra macroblocks leave it at 0 and have
    // their blocks read regardless.
    CodedBlockPattern = 0;
    if (pattern) {
        if (!WalkVlc(Tables->CodedBlockPattern, index)) return false;
        CodedBlockPattern = Tables->CodedBlockPattern.Codes[index].Payload[0];
        if (chroma_format == 2) {
            // 4:2:2 has two more chrominance blocks, whose bits go below the first six: 100000 and
            // 01 become 10000001, so blocks 0 and 7 are coded.
            if (!WalkBits(2, v)) return false;
            CodedBlockPattern = static_cast<uint16_t>(CodedBlockPattern << 2 | v);
        } else if (chroma_format == 3) {
            if (!WalkBits(8, v)) return false;
            CodedBlockPattern = static_cast<uint16_t>(CodedBlockPattern << 8 | v);
        }
    }
    for (int i = 0; i < BlocksPerMacroblock; ++i) {
        if (!WalkBlock(i)) return false;
    }
    return true;
}

// Here s is the direction, 0 for forward or concealment vectors and 1 for backward, and selects
// the row of f_code.
bool File_Mpegv::WalkMotionVectors(int s) {
    uint32_t v = 0;
    if (MotionType == 1) {
        if (SpatialTemporalWeightCode <= 1) {
            // Field motion in a frame picture has two vectors, each with a bit before it that
            // selects the reference field.
            for (int k = 0; k < 2; ++k) {
                if (!WalkBits(1, v) || !WalkMotionVector(s)) return false;
            }
            return true;
        }
        if (SpatialTemporalWeightCode <= 3) return WalkBits(1, v) && WalkMotionVector(s);
        DistrustCompleteElement();
        return false;
    }
    if (MotionType == 2) {
        // In a field picture this type is reached only through concealment vectors, and a field
        // select bit comes before the vector.
        if (picture_structure != 3 && !WalkBits(1, v)) return false;
        return WalkMotionVector(s);
    }
    // Dual prime and field-picture motion are not walked.
    DistrustCompleteElement();
    return false;
}

bool File_Mpegv::WalkMotionVector(int s) {
    for (int t = 0; t < 2; ++t) {
        uint64_t index = 0;
        if (!WalkVlc(Tables->MotionCode, index)) return false;
        // A zero motion code has neither sign nor remainder, so the next component follows
        // directly.
        if (Tables->MotionCode.Codes[index].Payload[0] == 0) continue;
        uint32_t v = 0;
        if (!WalkBits(1, v)) return false;
        const uint8_t code = f_code[s][t];
        // The remainder has one bit less than f_code: 3 means two bits, and 1 means none. The test
        // also keeps an f_code of 0 from wrapping to a huge count.
        if (code > 1 && !WalkBits(code - 1u, v)) return false;
    }
    return true;
}

bool File_Mpegv::WalkBlock(int i) {
    const bool intra = (MacroblockTypeFlags & 0x02) != 0;
    const bool pattern = (MacroblockTypeFlags & 0x04) != 0;
    // The highest pattern bit belongs to block 0. With 6 blocks, pattern 60 (111100) codes the
    // four luminance blocks and leaves out both chrominance blocks.
    const bool coded = intra || (pattern && ((CodedBlockPattern >> (BlocksPerMacroblock - i - 1)) & 1) != 0);
    if (!coded) return true;
    uint64_t index = 0;
    uint32_t v = 0;
    const VlcTable* table = &Tables->CoefficientsZero;
    // An intra block starts with its DC value, so the special first code does not apply there, and
    // a 10 directly after the DC value ends the block.
    bool first = !intra;
    if (intra) {
        // Blocks 0 to 3 are luminance in every chroma format; the rest are chrominance.
        const VlcTable& dc = i < 4 ? Tables->DcSizeLuminance : Tables->DcSizeChrominance;
        if (!WalkVlc(dc, index)) return false;
        const uint8_t size = dc.Codes[index].Payload[0];
        // Size 0 means that the DC value equals its prediction, so no difference bits follow.
        if (size != 0 && !WalkBits(size, v)) return false;
        if (intra_vlc_format) table = &Tables->CoefficientsOne;
    }
    // 64 coefficients at most in a block; a longer run is damage.
    for (int count = 0; count <= 64; ++count) {
        if (!WalkVlc(*table, index)) return false;
        const uint8_t kind = table->Codes[index].Payload[0];
        const bool wasFirst = first;
        first = false;
        switch (kind) {
            case kEndOfBlock: return true;
            case kEscape:
                if (!WalkBits(18, v)) return false;
                break;
            case kFirstOrEnd:
                // At the start of a non-intra block this is level 1 with its sign already read, so
                // the loop goes on; later it is the end of the block.
                if (!wasFirst) return true;
                break;
            case kFirstOrLevel:
                // The two bits already contain the sign when this is the first coefficient.
                // Further on, the sign is a third bit and must be read here.
                if (!wasFirst && !WalkBits(1, v)) return false;
                break;
            default: break;
        }
    }
    DistrustCompleteElement();
    return false;
}

}  // namespace LumoraLib
