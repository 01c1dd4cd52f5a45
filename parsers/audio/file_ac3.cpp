// File_Ac3: sync words in both byte orders, frame sizes and CRCs, time-stamp blocks, the
// element layer and the frame counting.
#include "parsers/audio/file_ac3.h"
#include "util/saturating.h"

#include <cstring>

namespace LumoraLib {

namespace {


using WoxLib::SatAdd;

// Frame sizes in bytes by frmsizecod / 2 and fscod (48, 44.1 and 32 kHz); the 44.1 kHz
// column holds the size of the even codes.
constexpr uint16_t kFrameSizes[27][4] = {
    {128, 138, 192, 0},     {160, 174, 240, 0},     {192, 208, 288, 0},     {224, 242, 336, 0},
    {256, 278, 384, 0},     {320, 348, 480, 0},     {384, 416, 576, 0},     {448, 486, 672, 0},
    {512, 556, 768, 0},     {640, 696, 960, 0},     {768, 834, 1152, 0},    {896, 974, 1344, 0},
    {1024, 1114, 1536, 0},  {1280, 1392, 1920, 0},  {1536, 1670, 2304, 0},  {1792, 1950, 2688, 0},
    {2048, 2228, 3072, 0},  {2304, 2506, 3456, 0},  {2560, 2786, 3840, 0},  {0, 0, 0, 0},
    {0, 0, 0, 0},           {0, 0, 0, 0},           {0, 0, 0, 0},           {0, 0, 0, 0},
    {0, 0, 0, 0},           {0, 0, 0, 0},           {768, 0, 0, 0},
};

// Each entry is the register after one byte has been shifted through it, high bit first, starting
// from zero. For 1, the set bit reaches the top after seven shifts and the eighth leaves 0x8005.
struct CrcTable {
    uint16_t Entries[256];
    constexpr CrcTable() : Entries() {
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t r = static_cast<uint16_t>(i << 8);
            for (int bit = 0; bit < 8; ++bit) r = static_cast<uint16_t>((r & 0x8000) ? (r << 1) ^ 0x8005 : r << 1);
            Entries[i] = r;
        }
    }
};
constexpr CrcTable kCrc;

// Slices[n][b]: the register after the byte b followed by n zero bytes, from 0. The CRC is
// linear, so four bytes are one lookup each.
struct CrcSlices {
    uint16_t Slices[4][256];
    constexpr CrcSlices() : Slices() {
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t r = kCrc.Entries[i];
            Slices[0][i] = r;
            // Each round pushes one more zero byte through the register, so Slices[3][b] is the
            // effect of b when three more bytes follow it.
            for (int n = 1; n < 4; ++n) {
                r = static_cast<uint16_t>(kCrc.Entries[r >> 8] ^ (r << 8));
                Slices[n][i] = r;
            }
        }
    }
};
constexpr CrcSlices kCrcSlices;

// The top register byte and the new byte together select the entry while the low register byte
// moves up. The index stays within 0 to 255 because crc is 16 bits wide.
inline uint16_t CrcStep(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>(kCrc.Entries[(crc >> 8) ^ byte] ^ (crc << 8));
}

// Accepts two decimal digits packed in one byte, the upper one below highBelow: with 6, 0x59
// passes while 0x60 and 0x5A fail.
bool IsBcd(uint8_t byte, uint8_t highBelow) { return (byte >> 4) < highBelow && (byte & 0x0F) < 10; }

}  // namespace

uint16_t ComputeAc3FrameSize(uint8_t frmsizecod, uint8_t fscod) {
    if (frmsizecod > 53 || fscod > 3) return 0;
    // Unused combinations hold 0, and the nonzero test below keeps an odd code from turning that 0
    // into 2. Code 9 at 44.1 kHz reads row 4, 278 bytes, and returns 280.
    const uint16_t size = kFrameSizes[frmsizecod / 2][fscod];
    // The odd codes of 44.1 kHz carry one more 16-bit word.
    return size != 0 && fscod == 1 && (frmsizecod & 1) != 0 ? size + 2 : size;
}

uint16_t Ac3Crc16(const uint8_t* data, size_t size, uint16_t crc) {
    size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        // Four bytes shift the old 16-bit register out completely, so it enters only by being
        // folded into the first two bytes. The first byte has three behind it and uses Slices[3];
        // the last uses Slices[0].
        const uint16_t x = static_cast<uint16_t>(crc ^ ((data[i] << 8) | data[i + 1]));
        crc = static_cast<uint16_t>(kCrcSlices.Slices[3][x >> 8] ^ kCrcSlices.Slices[2][x & 0xFF] ^
                                    kCrcSlices.Slices[1][data[i + 2]] ^ kCrcSlices.Slices[0][data[i + 3]]);
    }
    for (; i < size; ++i) crc = CrcStep(crc, data[i]);
    return crc;
}

// ---- Construction ----

File_Ac3::File_Ac3() {
    ParserLabel = u"Ac3";
    StreamIdPath.Widths[0] = 0;
    StreamIdPath.ParserIds[0] = 0xA1;
    // Speeds from 0.3 up ask for 32 frames before filling, lower ones for 2. FindSync and
    // CountFrame may change this goal later.
    FramesToParse = ParseSpeedSetting >= 0.3f ? 32 : 2;
    NeedsSync = true;
    IsElementaryInput = true;
    WantsFeederTiming = true;
    CountsFramesRead = true;  // the dialnorm, compr and dynrng statistics
    SyncGiveUpOffset = 32768;
    SyncSearchLimit = 1048576;
}

File_Ac3::~File_Ac3() = default;

// ---- Frame size and CRC ----

uint16_t File_Ac3::ComputeFrameSize(bool count) {
    // Needs six readable bytes at the cursor; both callers check for eight. In a swapped frame
    // bytes 4 and 5 trade places, so the fields pick their byte by the order found here.
    const uint8_t* b = BufferData + BufferCursor;
    // BigEndian is written even when count is false, so a caller that only probes has to restore
    // it, as TestSyncPoint does.
    BigEndian = b[0] == 0x0B;
    const uint8_t id = (BigEndian ? b[5] : b[4]) >> 3;
    if (id <= 8) {
        const uint8_t codes = BigEndian ? b[4] : b[5];
        const uint8_t rate = codes >> 6;
        const uint8_t size = codes & 0x3F;
        // Only ReadElementHeader asks for counting; the probes of TestSyncPoint must not inflate
        // the histograms that FinalizeStreamFields uses to detect a constant frame size.
        if (count) {
            fscod = rate;
            frmsizecod = size;
            ++FscodCounts[rate];
            ++FrmsizecodCounts[size];
        }
        return ComputeAc3FrameSize(size, rate);
    }
    if (id >= 11 && id <= 16) {
        // The 11-bit field is the frame length in 16-bit words minus one: 767 means 768 words, or
        // 1536 bytes.
        const uint16_t words = BigEndian ? static_cast<uint16_t>(((b[2] & 0x07) << 8) | b[3])
                                         : static_cast<uint16_t>(((b[3] & 0x07) << 8) | b[2]);
        if (count) frmsiz = words;
        return static_cast<uint16_t>((words + 1) * 2);
    }
    // Ids 9, 10 and above 16 end here. The marker cannot be mistaken for a size, since the largest
    // one computed above is 4096.
    return 65535;
}

bool File_Ac3::CheckFrameCrc(const uint8_t* frame, size_t size, uint8_t id) {
    // Keeps size - 3 positive, so the unsigned subtractions below cannot wrap.
    if (size < 6) return false;
    uint16_t crc = 0;
    size_t i = 2;
    if (id <= 8) {
        // crc1 closes the first 5/8 of the frame.
        const size_t firstPart = 2 * (size / 4 + size / 16);
        // For 1536 bytes firstPart is 2 * (384 + 96) = 960. The range includes its stored CRC
        // word, so intact data leaves the register at zero and the second part can start from zero
        // too.
        crc = Ac3Crc16(frame + 2, firstPart - 2);
        if (crc != 0) return false;
        i = firstPart;
    }
    // Stops three bytes before the end so that the byte holding the inversion bit can be examined
    // before it is fed. Ids above 8 skip the first part and run from byte 2 in one pass.
    if (i < size - 3) {
        crc = Ac3Crc16(frame + i, size - 3 - i, crc);
        i = size - 3;
    }
    if (i == size - 3 && (frame[i] & 0x01) != 0) {
        // The reserved bit before the second CRC set: the two bytes enter inverted.
        crc = CrcStep(crc, static_cast<uint8_t>(~frame[i]));
        crc = CrcStep(crc, static_cast<uint8_t>(~frame[i + 1]));
        i += 2;
    }
    crc = Ac3Crc16(frame + i, size - i, crc);
    return crc == 0;
}

// ---- Sync ----

bool File_Ac3::TestSyncPoint(bool searching) {
    const uint64_t here = SatAdd(BufferFileOffset, BufferCursor);
    // Once TrueHD has been seen, a unit without a major sync has nothing to test here, so
    // confirmation accepts it. A swapped frame already checked at this file offset is not copied
    // and checked again. SyncFound keeps its value in both cases.
    if (!searching && (TrueHdSeen || (SwappedOffset == here && !Swapped.empty()))) return true;
    // Eight bytes are the minimum because the TrueHD test at the end reads up to b[7].
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < 8) return false;
    const uint8_t* b = BufferData + BufferCursor;
    const uint64_t available = BufferLength - BufferCursor;

    const bool big = b[0] == 0x0B && b[1] == 0x77;
    const bool swapped = b[0] == 0x77 && b[1] == 0x0B;
    if (big || swapped) {
        const uint8_t id = (big ? b[5] : b[4]) >> 3;
        if (id <= 8 || (id >= 11 && id <= 16)) {
            // ComputeFrameSize overwrites BigEndian, and a mere candidate must not change the
            // recorded byte order.
            const bool saved = BigEndian;
            const uint16_t size = ComputeFrameSize(false);
            BigEndian = saved;
            if (size >= 6) {
                // The CRC needs the whole frame, so the answer waits for more data with the cursor
                // unmoved.
                if (available < size) return false;
                if (big) {
                    if (CheckFrameCrc(b, size, id)) {
                        SyncFound = true;
                        return true;
                    }
                } else {
                    // Every 16-bit word low byte first: check and read a swapped copy.
                    Swapped.resize(size);
                    // Both size formulas give even numbers, so the pairs cover the frame without a
                    // byte left over.
                    for (size_t i = 0; i + 1 < size; i += 2) {
                        Swapped[i] = b[i + 1];
                        Swapped[i + 1] = b[i];
                    }
                    if (CheckFrameCrc(Swapped.data(), size, id)) {
                        // The copy is tied to its absolute file offset; ReadElementBody uses it
                        // only when the cursor stands at that same offset.
                        SwappedOffset = here;
                        SyncFound = true;
                        return true;
                    }
                    Swapped.clear();
                    SwappedOffset = kNone;
                }
            }
        }
    }
    // A TrueHD / MLP access unit with a major sync.
    SyncFound = b[4] == 0xF8 && b[5] == 0x72 && b[6] == 0x6F && (b[7] & 0xFE) == 0xBA;
    return true;
}

// The caller must have 16 bytes available at this position.
bool File_Ac3::IsTimeStampBlock(uint64_t at) const {
    const uint8_t* t = BufferData + at;
    if (t[2] != 0 || t[4] != 0 || t[6] != 0 || t[8] != 0) return false;
    if (!IsBcd(t[3], 6) || !IsBcd(t[5], 6) || !IsBcd(t[7], 6) || !IsBcd(t[9], 4)) return false;
    // Sixteen zero bytes would pass all the tests above, so at least one of these six bytes has to
    // be set.
    return (t[0] | t[1] | t[12] | t[13] | t[14] | t[15]) != 0;
}

bool File_Ac3::FindSync() {
    // A configuration record has no sync word, so the sync steps let it through to
    // ParseBufferChunk.
    if (MustParseDac3 || MustParseDec3) return true;
    if (BufferData == nullptr) return false;
    const uint64_t searchStart = BufferCursor;
    while (BufferCursor <= BufferLength && BufferLength - BufferCursor >= 8) {
        // False means that a candidate frame is still incomplete; the cursor stays on it for the
        // next chunk.
        if (!TestSyncPoint(true)) return false;
        if (SyncFound) break;
        ++BufferCursor;
    }
    if (!SyncFound) {
        const uint64_t left = BufferCursor <= BufferLength ? BufferLength - BufferCursor : 0;
        if (FramesParsed == 0) {
            // Keep what may be a time-stamp block in front of a frame of the next chunk.
            BufferCursor = BufferCursor > 16 ? BufferCursor - 16 : 0;
            return false;
        }
        const uint8_t* b = BufferData + BufferCursor;
        auto syncWord = [b]() { return (b[0] == 0x0B && b[1] == 0x77) || (b[0] == 0x77 && b[1] == 0x0B); };
        bool keep = false;
        // At most seven bytes are left here. They stay in place if they could be the start of a
        // sync pattern, tested only as far as bytes exist; otherwise one more byte is dropped.
        if (left == 7) keep = (b[4] == 0xF8 && b[5] == 0x72 && b[6] == 0x6F) || syncWord();
        else if (left == 6) keep = (b[4] == 0xF8 && b[5] == 0x72) || syncWord();
        else if (left == 5) keep = b[4] == 0xF8 || syncWord();
        else if (left >= 2) keep = syncWord();
        else if (left == 1) keep = b[0] == 0x0B || b[0] == 0x77;
        if (!keep && left != 0) ++BufferCursor;
        return false;
    }

    // A time-stamp block stands in front of a big-endian AC-3 frame. It is looked for only
    // among the bytes of this search: going back before them would find the same frame and
    // the same block again without end.
    const uint8_t* frame = BufferData + BufferCursor;
    if (BufferCursor >= 16 && BufferCursor - 16 >= searchStart && frame[0] == 0x0B && frame[1] == 0x77 &&
        IsTimeStampBlock(BufferCursor - 16)) {
        TimeStampPresent = true;
        // Stepping back puts the block in front of the frame again, so that ConfirmSync finds it
        // and it becomes an element of its own.
        BufferCursor -= 16;
        if (FramesToParse < 10000) FramesToParse = 10000;
    }
    MarkAccepted();
    return true;
}

bool File_Ac3::ConfirmSync() {
    if (MustParseDac3 || MustParseDec3) return true;
    const uint64_t available = BufferData != nullptr && BufferCursor <= BufferLength ? BufferLength - BufferCursor : 0;
    // With time stamps the 16-byte block comes on top of the eight bytes TestSyncPoint needs.
    if (available < (TimeStampPresent ? 24u : 8u)) return false;
    bool block = false;
    if (TimeStampPresent && !TimeStampDone) {
        const uint8_t* t = BufferData + BufferCursor;
        if (IsTimeStampBlock(BufferCursor) && t[16] == 0x0B && t[17] == 0x77) {
            block = true;
        } else {
            TimeStampPresent = false;
        }
    }
    // The cursor moves past the block only for the test of the frame behind it and is put back
    // before the block is announced through TimeStampNext.
    if (block) BufferCursor += 16;
    const bool answered = TestSyncPoint(false);
    if (block) {
        BufferCursor -= 16;
        if (answered && SyncFound) {
            TimeStampNext = true;
            TimeStampDone = false;
        }
    }
    return answered;
}

bool File_Ac3::CheckLeadingSignature() {
    if (MustParseDac3 || MustParseDec3) return true;
    const uint64_t available = BufferData != nullptr && BufferCursor <= BufferLength ? BufferLength - BufferCursor : 0;
    if (available < 4) return false;
    if (std::memcmp(BufferData + BufferCursor, "\x1A\x45\xDF\xA3", 4) == 0) {
        // A Matroska file: not an AC-3 stream.
        FinishEarlyIfQuick();
        return false;
    }
    return true;
}

void File_Ac3::ParseBufferChunk() {
    // The flag is cleared after its record has been read, which turns the sync checks back on for
    // the frames that follow.
    if (MustParseDac3) {
        ReadDac3Record();
        MustParseDac3 = false;
    } else if (MustParseDec3) {
        ReadDec3Record();
        MustParseDec3 = false;
    }
}

// ---- Elements ----

void File_Ac3::ReadElementHeader() {
    ElementLevelRecord& element = ElementStack[ElementDepth != 0 ? ElementDepth - 1 : 0];
    const uint64_t available = BufferData != nullptr && BufferCursor <= BufferLength ? BufferLength - BufferCursor : 0;
    if (TimeStampNext) {
        element.Code = 2;
        SetElementLength(16);
        return;
    }
    TimeStampDone = false;
    if (available < 8) {
        DistrustElement();
        return;
    }
    const uint8_t* b = BufferData + BufferCursor;
    if ((b[0] == 0x0B && b[1] == 0x77) || (b[0] == 0x77 && b[1] == 0x0B)) {
        const uint16_t size = ComputeFrameSize(true);
        if (size < 6 || size == 65535) {
            DistrustElement();
            return;
        }
        element.Code = 0;
        SetElementLength(size);
        return;
    }
    // An access unit: check nibble (4 bits), length in 16-bit words (12), input timing (16).
    uint64_t words = (static_cast<uint64_t>(b[0] & 0x0F) << 8) | b[1];
    // Two words are just the 4-byte unit header, so a smaller length cannot be real. Sync is given
    // up and the element still advances by four bytes.
    if (words < 2) {
        SyncFound = false;
        words = 2;
    }
    ElementCursor = 4;
    element.Code = 1;
    SetElementLength(words * 2);
}

void File_Ac3::ReadElementBody() {
    const uint64_t here = SatAdd(BufferFileOffset, BufferCursor);
    // The size test keeps the element from reaching past the end of the copy.
    const bool useCopy = CurrentElementCode == 0 && !Swapped.empty() && SwappedOffset == here &&
                         Swapped.size() >= ElementLength;
    const uint8_t* data = BufferData;
    const uint64_t cursor = BufferCursor;
    const uint64_t length = BufferLength;
    if (useCopy) {
        BufferData = Swapped.data();
        BufferCursor = 0;
        BufferLength = Swapped.size();
    }
    switch (CurrentElementCode) {
        case 0: ReadSyncFrame(); break;
        case 1: ReadTrueHdAccessUnit(); break;
        case 2: ReadTimeStamp(); break;
        default: break;
    }
    // The original buffer has to be back in place before the copy it was replaced by is cleared
    // below.
    if (useCopy) {
        BufferData = data;
        BufferCursor = cursor;
        BufferLength = length;
    }
    if (CurrentElementCode == 0) {
        Swapped.clear();
        SwappedOffset = kNone;
    }
}

// ---- Counting ----

void File_Ac3::CountFrame() {
    const uint64_t frameEnd = SatAdd(SatAdd(BufferFileOffset, BufferCursor), ElementLength);
    if (CurrentElementCode == 0) {
        if (!Ac3Seen) {
            Ac3Seen = true;
            FramesParsed = 0;
            if (FirstPresentationTime == kNone) FirstPresentationTime = CurrentTiming.PresentationTime;
        }
        // When the computed end meets the file size, the goal drops to the count so far, so the
        // check at the end of this method passes even for a file with few frames.
        if (frameEnd == TotalFileSize) FramesToParse = FramesParsed;
    }
    if (FramesParsed == 0) FirstPresentationTime = CurrentTiming.PresentationTime;
    ++FramesParsed;
    ++FramesInChunk;
    // 1536 samples at 48 kHz last 32 ms, in nanoseconds; this value stands when the rate codes
    // give 0.
    uint64_t duration = 32000000;
    if (CurrentElementCode == 0) {
        // An E-AC-3 frame may carry fewer than six blocks of 256 samples, at half rates too.
        static constexpr uint64_t kRates[4] = {48000, 44100, 32000, 0}, kHalfRates[4] = {24000, 22050, 16000, 0};
        const bool enhanced = bsid > 8;
        const uint64_t rate = fscod == 3 && enhanced ? kHalfRates[fscod2 & 3] : kRates[fscod & 3];
        const uint64_t samples = enhanced && numblkscod != 3 ? (numblkscod + 1u) * 256u : 1536u;
        // One block of 256 samples at 48 kHz gives 5333333 ns; six blocks at 24 kHz give 64 ms.
        if (rate != 0) duration = samples * 1000000000ull / rate;
    }
    CurrentTiming.Duration = duration;
    if (CurrentTiming.DecodeTime != FrameTiming::kNoValue) CurrentTiming.DecodeTime += duration;
    // A known decode time sets the presentation time; otherwise the presentation time advances by
    // itself. Both then point to the end of this frame, which FinalizeStreamFields relies on for
    // the duration.
    if (CurrentTiming.PresentationTime != FrameTiming::kNoValue) {
        CurrentTiming.PresentationTime = CurrentTiming.DecodeTime != FrameTiming::kNoValue
                                             ? CurrentTiming.DecodeTime
                                             : CurrentTiming.PresentationTime + duration;
    }
    // The filled flag makes this happen once, however many frames follow.
    if (!StatusBits[IsFilled] && FramesParsed >= FramesToParse) {
        MarkFilled();
        if (!IsNestedParser && ParseSpeedSetting < 1.0f) FinishEarlyIfQuick();
    }
}

File__Analyze* CreateFileAc3() { return new File_Ac3(); }

}  // namespace LumoraLib
