#include "parsers/audio_other/file_vorbis.h"

namespace LumoraLib {

namespace {

constexpr uint32_t kCodebookSync = 0x564342;  // "BCV", read least significant bit first

// The next n bits of a setup header walk, or 0 once the bits ran out: `ok` then stays false,
// and every later read gives 0, so a walk over a cut header ends without reading past it.
uint32_t ReadOrStop(WoxLib::BitStream_LE& bits, bool& ok, uint32_t n) {
    if (!ok || bits.CountRemainingBits() < n) {
        ok = false;
        return 0;
    }
    return n == 0 ? 0 : bits.ReadBits(n);
}

// Bits needed to write the value (0 for 0).
uint32_t BitsOf(uint32_t value) {
    uint32_t bits = 0;
    while (value != 0) ++bits, value >>= 1;
    return bits;
}

// Whether base to the power `exponent` stays at or below `limit`, without overflow.
bool PowerAtMost(uint64_t base, uint32_t exponent, uint64_t limit) {
    uint64_t product = 1;
    for (uint32_t k = 0; k < exponent; ++k) {
        if (base != 0 && product > limit / base) return false;
        product *= base;
        if (product == 0) return true;
    }
    return product <= limit;
}

}  // namespace

uint32_t VorbisLookup1Values(uint32_t entries, uint32_t dimensions) {
    if (dimensions == 0) return 0;
    if (dimensions == 1) return entries;
    // Entries are below 2^24: a binary search over r stays exact.
    uint64_t low = 0, high = static_cast<uint64_t>(entries) + 1;  // PowerAtMost(low) holds, high does not
    while (high - low > 1) {
        const uint64_t mid = low + (high - low) / 2;
        if (PowerAtMost(mid, dimensions, entries)) low = mid;
        else high = mid;
    }
    return static_cast<uint32_t>(low);
}

File__Analyze* CreateFileVorbis() { return new File_Vorbis(); }

File_Vorbis::File_Vorbis() { ParserLabel = u"Vorbis"; }

File_Vorbis::~File_Vorbis() = default;

void File_Vorbis::ReadElementBody() {
    if (!StatusBits[IsAccepted]) ReadIdentification();
    else ReadSetup();
}

void File_Vorbis::ReadIdentification() {
    SkipBytes(7);
    uint32_t version = 0;
    ReadUInt32LE(version);
    if (version != 0 || !IsElementIntact()) return;
    uint8_t channels = 0;
    uint32_t rate = 0, maximum = 0, nominal = 0, minimum = 0;
    ReadUInt8(channels);
    ReadUInt32LE(rate);
    ReadUInt32LE(maximum);
    ReadUInt32LE(nominal);
    ReadUInt32LE(minimum);
    uint8_t blockSizes = 0;
    ReadUInt8(blockSizes);
    SkipBytes(1);  // framing
    if (!IsElementIntact()) return;
    // Block sizes are powers of two from 64 to 8192, the short one not above the long one;
    // others leave the packets without a size.
    const uint32_t shortBits = blockSizes & 0x0F, longBits = blockSizes >> 4;
    if (shortBits >= 6 && shortBits <= longBits && longBits <= 13) {
        BlockSizes[0] = uint32_t{1} << shortBits;
        BlockSizes[1] = uint32_t{1} << longBits;
    }
    Channels = channels;
    const int32_t max = static_cast<int32_t>(maximum);
    const int32_t nom = static_cast<int32_t>(nominal);
    const int32_t min = static_cast<int32_t>(minimum);
    MarkAccepted();
    AddStream(Stream_Audio);
    FillFieldByName(Stream_Audio, 0, "Format", u"Vorbis");
    FillFieldByName(Stream_Audio, 0, "Codec", u"Vorbis");
    if (max > 0) FillNamedInt32(Stream_Audio, 0, "BitRate_Maximum", max);
    if (nom > 0) FillNamedInt32(Stream_Audio, 0, "BitRate", nom);
    if (min > 0) FillNamedInt32(Stream_Audio, 0, "BitRate_Minimum", min);
    FillFieldByName(Stream_Audio, 0, "BitRate_Mode", nom != 0 && nom == max && nom == min ? u"CBR" : u"VBR");
    FillNamedUInt8(Stream_Audio, 0, "Channel(s)", channels);
    FillNamedUInt32(Stream_Audio, 0, "SamplingRate", rate);
}

bool File_Vorbis::WalkCodebook() {
    WoxLib::BitStream_LE& bits = BitStreamLE;
    bool ok = true;
    auto read = [&](uint32_t n) { return ReadOrStop(bits, ok, n); };
    auto skip = [&](uint64_t n) {
        if (!ok || bits.CountRemainingBits() < n) {
            ok = false;
            return;
        }
        bits.SkipBits(n);
    };
    auto shortData = [&]() {
        DistrustElement();
        return false;
    };

    if (bits.CountRemainingBits() < 24) return shortData();
    if (read(24) != kCodebookSync) return false;
    const uint32_t dimensions = read(16);
    const uint32_t entries = read(24);
    if (!ok) return shortData();
    if (read(1) == 0) {
        const bool sparse = read(1) != 0;
        // Every pass reads at least one bit: the loop ends with the data at the latest.
        for (uint32_t e = 0; e < entries && ok; ++e) {
            if (!sparse || read(1) != 0) skip(5);
        }
    } else {
        // Runs of entries of one length, each length one more than the last; a run may be
        // empty. Codeword lengths end at 32, so the loop does too.
        uint32_t length = read(5) + 1;
        uint32_t covered = 0;
        while (ok && covered < entries) {
            if (length > 32) ok = false;
            const uint32_t count = read(BitsOf(entries - covered));
            covered = count > entries - covered ? entries : covered + count;
            ++length;
        }
    }
    const uint32_t lookup = read(4);
    if (!ok) return shortData();
    if (lookup > 2) return false;
    if (lookup != 0) {
        skip(32);
        skip(32);
        const uint32_t valueBits = read(4) + 1;
        skip(1);
        if (!ok) return shortData();
        uint64_t values = 0;
        if (lookup == 1) {
            if (dimensions == 0) return shortData();
            values = VorbisLookup1Values(entries, dimensions);
        } else {
            values = static_cast<uint64_t>(entries) * dimensions;  // below 2^40
        }
        skip(values * valueBits);
        if (!ok) return shortData();
    }
    return true;
}

uint32_t File_Vorbis::PacketBlockSize(uint8_t firstByte) const {
    // An audio packet: a 0 bit (the packet type), then the mode number in as many bits as
    // the highest mode needs.
    if (ModeCount == 0 || (firstByte & 0x01) != 0) return 0;
    const uint32_t mode = (firstByte >> 1) & ((uint32_t{1} << BitsOf(ModeCount - 1)) - 1);
    if (mode >= ModeCount) return 0;
    return BlockSizes[(LongBlockModes >> mode) & 1];
}

bool File_Vorbis::WalkModes(uint32_t floors, uint32_t firstFloorType) {
    WoxLib::BitStream_LE& bits = BitStreamLE;
    bool ok = true;
    auto read = [&](uint32_t n) { return ReadOrStop(bits, ok, n); };
    // Every count below is read in a few bits: the loops are short whatever the data.
    for (uint32_t f = 0; f < floors && ok; ++f) {
        const uint32_t type = f == 0 ? firstFloorType : read(16);
        if (type == 0) {
            read(8), read(16), read(16), read(6), read(8);  // order, rate, bark map size, amplitude bits and offset
            const uint32_t books = read(4) + 1;
            for (uint32_t b = 0; b < books; ++b) read(8);
        } else if (type == 1) {
            const uint32_t partitions = read(5);
            uint8_t partitionClass[31] = {};
            uint32_t classes = 0;  // the highest class named, plus one; none without partitions
            for (uint32_t p = 0; p < partitions; ++p) {
                partitionClass[p] = static_cast<uint8_t>(read(4));
                if (partitionClass[p] + 1u > classes) classes = partitionClass[p] + 1u;
            }
            uint8_t dimensions[16] = {};
            for (uint32_t c = 0; c < classes && ok; ++c) {
                dimensions[c] = static_cast<uint8_t>(read(3) + 1);
                const uint32_t subclasses = read(2);
                if (subclasses != 0) read(8);  // master book
                for (uint32_t b = 0; b < (uint32_t{1} << subclasses); ++b) read(8);
            }
            read(2);  // multiplier
            const uint32_t rangeBits = read(4);
            for (uint32_t p = 0; p < partitions && ok; ++p)
                for (uint32_t d = 0; d < dimensions[partitionClass[p]]; ++d) read(rangeBits);
        } else {
            return false;
        }
    }
    const uint32_t residues = read(6) + 1;
    for (uint32_t r = 0; r < residues && ok; ++r) {
        if (read(16) > 2) return false;
        read(24), read(24), read(24);  // begin, end, partition size
        const uint32_t classifications = read(6) + 1;
        read(8);  // class book
        uint8_t cascade[64] = {};
        for (uint32_t c = 0; c < classifications; ++c) {
            const uint32_t low = read(3);
            const uint32_t high = read(1) != 0 ? read(5) : 0;
            cascade[c] = static_cast<uint8_t>(high << 3 | low);
        }
        for (uint32_t c = 0; c < classifications; ++c)
            for (uint32_t j = 0; j < 8; ++j)
                if ((cascade[c] >> j) & 1) read(8);
    }
    const uint32_t mappings = read(6) + 1;
    const uint32_t channelBits = Channels > 1 ? BitsOf(Channels - 1u) : 0;
    for (uint32_t m = 0; m < mappings && ok; ++m) {
        if (read(16) != 0) return false;
        const uint32_t submaps = read(1) != 0 ? read(4) + 1 : 1;
        if (read(1) != 0) {
            const uint32_t steps = read(8) + 1;
            for (uint32_t s = 0; s < steps; ++s) read(channelBits), read(channelBits);
        }
        if (read(2) != 0) return false;
        if (submaps > 1)
            for (uint32_t c = 0; c < Channels; ++c) read(4);
        for (uint32_t s = 0; s < submaps; ++s) read(8), read(8), read(8);  // time, floor, residue
    }
    const uint32_t modes = read(6) + 1;
    uint64_t longModes = 0;
    for (uint32_t m = 0; m < modes && ok; ++m) {
        if (read(1) != 0) longModes |= uint64_t{1} << m;
        read(16), read(16), read(8);  // window type, transform type, mapping
    }
    if (read(1) != 1) return false;  // framing
    ModeCount = modes;
    LongBlockModes = longModes;
    return true;
}

void File_Vorbis::ReadSetup() {
    SkipBytes(6);
    uint8_t countByte = 0;
    ReadUInt8(countByte);
    if (!IsElementIntact()) return;
    AttachBitStream();
    WoxLib::BitStream_LE& bits = BitStreamLE;
    const uint32_t codebooks = static_cast<uint32_t>(countByte) + 1;
    for (uint32_t k = 0; k < codebooks; ++k) {
        if (!WalkCodebook()) {
            BitStreamLE.SetBuffer(nullptr, 0);
            return;
        }
    }
    bool ok = true;
    auto read = [&](uint32_t n) { return ReadOrStop(bits, ok, n); };
    const uint32_t transforms = read(6) + 1;
    for (uint32_t k = 0; k < transforms && ok; ++k) read(16);
    const uint32_t floors = read(6) + 1;  // only the first one's type is told
    const uint32_t floorType = read(16);
    if (!ok) {
        DistrustElement();
        BitStreamLE.SetBuffer(nullptr, 0);
        return;
    }
    FillNamedUInt32(Stream_Audio, 0, "Format_Settings_Floor", floorType);
    FillNamedUInt32(Stream_Audio, 0, "Codec_Settings_Floor", floorType);
    if (floorType == 0) {
        FillFieldByName(Stream_Audio, 0, "Format_Settings", u"Floor0");
        FillFieldByName(Stream_Audio, 0, "Codec_Settings", u"Floor0");
    }
    // The bytes the walk used, the last one begun included.
    const uint64_t used = bits.GetByteOffset() + (bits.GetSubByteBits() != 0 ? 1 : 0);
    ModeCount = 0;
    LongBlockModes = 0;
    if (BlockSizes[0] != 0 && !WalkModes(floors, floorType)) ModeCount = 0, LongBlockModes = 0;
    const uint64_t left = ElementCursor <= ElementLength ? ElementLength - ElementCursor : 0;
    ElementCursor += used < left ? used : left;
    BitStreamLE.SetBuffer(nullptr, 0);
    if (StatusBits[IsFinished] || NeverStopEarly) return;
    if (!StatusBits[IsFilled]) MarkFilled();
    if (ParseSpeedSetting != 1.0f) MarkFinished();
}

}  // namespace LumoraLib
