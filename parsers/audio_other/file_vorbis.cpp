#include "parsers/audio_other/file_vorbis.h"

namespace LumoraLib {

namespace {

constexpr uint32_t kCodebookSync = 0x564342;  // "BCV", read least significant bit first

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
    SkipBytes(1);  // the two block sizes
    SkipBytes(1);  // framing
    if (!IsElementIntact()) return;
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
    auto read = [&](uint32_t n) -> uint32_t {
        if (!ok || bits.CountRemainingBits() < n) {
            ok = false;
            return 0;
        }
        return bits.ReadBits(n);
    };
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
        skip(5);
        uint32_t covered = 0;
        while (ok && covered < entries) {
            const uint32_t count = read(BitsOf(entries - covered));
            // A count of 0 would never cover the entries.
            if (count == 0) ok = false;
            covered = count > entries - covered ? entries : covered + count;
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
    auto read = [&](uint32_t n) -> uint32_t {
        if (!ok || bits.CountRemainingBits() < n) {
            ok = false;
            return 0;
        }
        return bits.ReadBits(n);
    };
    const uint32_t transforms = read(6) + 1;
    for (uint32_t k = 0; k < transforms && ok; ++k) read(16);
    read(6);  // the floor count less one: only the first floor is looked at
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
    const uint64_t left = ElementCursor <= ElementLength ? ElementLength - ElementCursor : 0;
    ElementCursor += used < left ? used : left;
    BitStreamLE.SetBuffer(nullptr, 0);
    if (StatusBits[IsFinished] || NeverStopEarly) return;
    if (!StatusBits[IsFilled]) MarkFilled();
    if (ParseSpeedSetting != 1.0f) MarkFinished();
}

}  // namespace LumoraLib
