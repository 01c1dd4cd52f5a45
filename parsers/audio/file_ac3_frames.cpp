// File_Ac3: the bodies of the syncframes, TrueHD / MLP access units and time-stamp blocks,
// and the MPEG-4 configuration records.
#include "parsers/audio/file_ac3.h"

namespace LumoraLib {

namespace {

// Bits of a byte range, most significant first; reading past the end yields 0 and sets
// Overrun.
struct Bits {
    // The bytes are borrowed, not copied, so they must outlive the reader.
    const uint8_t* Data;
    uint64_t Size;  // bits
    uint64_t Position = 0;
    // Nothing here clears this once set, so a caller can read a whole header and test it once at
    // the end.
    bool Overrun = false;

    Bits(const uint8_t* data, uint64_t bytes) : Data(data), Size(bytes * 8) {}
    uint64_t Left() const { return Position < Size ? Size - Position : 0; }
    // Takes at most 32 bits. The length is checked before Data is touched, and a request that does
    // not fit uses up whatever is left, so later reads of one bit or more fail too. With 5 bits
    // left, Get(8) returns 0 and sets Overrun instead of handing out the 5 bits.
    uint32_t Get(unsigned count) {
        if (count > Left()) {
            Overrun = true;
            Position = Size;
            return 0;
        }
        uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i, ++Position) {
            // Position 10 lies in byte 1 (10 >> 3) and needs a right shift of 5 (7 - 2).
            value = (value << 1) | ((Data[Position >> 3] >> (7 - (Position & 7))) & 1);
        }
        return value;
    }
    bool Flag() { return Get(1) != 0; }
    void Skip(uint64_t count) {
        if (count > Left()) {
            Overrun = true;
            Position = Size;
            return;
        }
        Position += count;
    }
};

// Full-bandwidth channels by acmod.
constexpr uint8_t kFullBandwidthChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};

}  // namespace

// Reads the header of an AC-3 or E-AC-3 frame. Dialnorm, compr and dynrng stay in locals until the
// frame has proved whole, so a frame that is cut or distrusted adds nothing to the counters or to
// FirstFrameLevels.
void File_Ac3::ReadSyncFrame() {
    const uint64_t inBuffer = BufferCursor < BufferLength ? BufferLength - BufferCursor : 0;
    const uint64_t size = ElementLength < inBuffer ? ElementLength : inBuffer;
    Bits r(BufferData + BufferCursor, size);
    uint8_t dialnorm = 0, compr = 0xFF, dynrng = 0xFF, dialnorm2 = 0, compr2 = 0xFF, dynrng2 = 0xFF;
    bool compre = false, dynrnge = false, compr2e = false, dynrng2e = false;

    // bsid starts at bit 40 in both layouts: after 32 + 2 + 6 bits in the first branch and after
    // 16 + 2 + 3 + 11 + 2 + 2 + 3 + 1 in the second. This lets the layout be chosen before either
    // is walked.
    const uint8_t id = static_cast<uint8_t>((BufferData[BufferCursor + 5] >> 3) & 0x1F);
    if (id <= 8) {
        r.Skip(32);  // syncword, crc1
        fscod = static_cast<uint8_t>(r.Get(2));
        frmsizecod = static_cast<uint8_t>(r.Get(6));
        bsid = static_cast<uint8_t>(r.Get(5));
        bsmod = static_cast<uint8_t>(r.Get(3));
        acmod = static_cast<uint8_t>(r.Get(3));
        // Present when there are three front channels, which means acmod 3, 5 or 7. The surround
        // level below goes with acmod 4 to 7. Taking either wrongly would shift every field after
        // it by two bits.
        if ((acmod & 1) != 0 && acmod != 1) r.Skip(2);  // cmixlev
        if ((acmod & 4) != 0) r.Skip(2);                // surmixlev
        if (acmod == 2) dsurmod = static_cast<uint8_t>(r.Get(2));
        lfeon = r.Flag();
        dialnorm = static_cast<uint8_t>(r.Get(5));
        compre = r.Flag();
        if (compre) compr = static_cast<uint8_t>(r.Get(8));
        if (r.Flag()) r.Skip(8);   // langcod
        if (r.Flag()) r.Skip(7);   // mixlevel, roomtyp
        // acmod 0 is two independent mono programmes, so the second one carries its own set of
        // level words.
        if (acmod == 0) {
            dialnorm2 = static_cast<uint8_t>(r.Get(5));
            compr2e = r.Flag();
            if (compr2e) compr2 = static_cast<uint8_t>(r.Get(8));
            if (r.Flag()) r.Skip(8);   // langcod2
            if (r.Flag()) r.Skip(7);   // mixlevel2, roomtyp2
        }
        r.Skip(2);                         // copyrightb, origbs
        if (r.Flag()) r.Skip(14);          // timecod1
        if (r.Flag()) r.Skip(14);          // timecod2
        if (r.Flag()) {
            const uint32_t addbsil = r.Get(6);
            // The length is stored minus one: addbsil 0 still means one byte, or 8 bits.
            r.Skip((addbsil + 1) * 8);
        }
        // The first audio block starts here, with one blksw and one dithflag bit per
        // full-bandwidth channel. For acmod 7 that is 5 + 5 bits before dynrnge. The LFE channel
        // has neither.
        const unsigned channels = kFullBandwidthChannels[acmod];
        r.Skip(channels);  // blksw
        r.Skip(channels);  // dithflag
        dynrnge = r.Flag();
        if (dynrnge) dynrng = static_cast<uint8_t>(r.Get(8));
        if (acmod == 0) {
            dynrng2e = r.Flag();
            if (dynrng2e) dynrng2 = static_cast<uint8_t>(r.Get(8));
        }
    } else {
        r.Skip(16);  // syncword
        const uint8_t strmtyp = static_cast<uint8_t>(r.Get(2));
        r.Skip(3);   // substreamid
        frmsiz = static_cast<uint16_t>(r.Get(11));
        fscod = static_cast<uint8_t>(r.Get(2));
        // fscod 3 announces a reduced sampling rate: the next two bits are then fscod2, and the
        // block count is not coded but fixed at code 3, six blocks.
        if (fscod == 3) {
            fscod2 = static_cast<uint8_t>(r.Get(2));
            numblkscod = 3;
        } else {
            numblkscod = static_cast<uint8_t>(r.Get(2));
        }
        acmod = static_cast<uint8_t>(r.Get(3));
        lfeon = r.Flag();
        bsid = static_cast<uint8_t>(r.Get(5));
        dialnorm = static_cast<uint8_t>(r.Get(5));
        compre = r.Flag();
        if (compre) compr = static_cast<uint8_t>(r.Get(8));
        if (acmod == 0) {
            dialnorm2 = static_cast<uint8_t>(r.Get(5));
            compr2e = r.Flag();
            if (compr2e) compr2 = static_cast<uint8_t>(r.Get(8));
        }
        // The flag exists only in dependent substreams (strmtyp 1), so the && must test strmtyp
        // first; otherwise a bit of another field would be consumed.
        if (strmtyp == 1 && r.Flag()) chanmap = static_cast<uint16_t>(r.Get(16));
        // A header followed by fewer than 17 bits is handled like one that ran out of data.
        if (!r.Overrun && r.Left() < 17) r.Overrun = true;
    }

    if (r.Overrun) {
        DistrustElement();
        return;
    }
    // The rest of the frame (audio blocks, auxiliary data, crc2) is passed over.
    ElementCursor = ElementLength;
    // The counters below are reached only by a frame that is still trusted.
    if (!IsElementIntact()) return;

    // The first frame sets the reference levels. Words that are absent keep the defaults of
    // Levels(). Ac3Seen is tested as well because ReadTrueHdAccessUnit also calls CountFrame, so
    // FramesParsed alone does not tell whether a syncframe came before.
    if (FramesParsed == 0 || !Ac3Seen) {
        FirstFrameLevels = Levels();
        FirstFrameLevels.Dialnorm = dialnorm;
        FirstFrameLevels.ComprPresent = compre;
        if (compre) FirstFrameLevels.Compr = compr;
        FirstFrameLevels.DynrngPresent = dynrnge;
        if (dynrnge) FirstFrameLevels.Dynrng = dynrng;
        if (acmod == 0) {
            FirstFrameLevels.Dialnorm2 = dialnorm2;
            FirstFrameLevels.Compr2Present = compr2e;
            if (compr2e) FirstFrameLevels.Compr2 = compr2;
            FirstFrameLevels.Dynrng2Present = dynrng2e;
            if (dynrng2e) FirstFrameLevels.Dynrng2 = dynrng2;
        }
    }
    ++DialnormCounts[dialnorm & 0x1F];
    DialnormUsed = true;
    if (compre) {
        ++ComprCounts[compr];
        ComprUsed = true;
    }
    if (dynrnge) DynrngSeen = true;
    // Unlike compr, which is counted only when present, a frame without dynrng is counted under
    // value 0.
    ++DynrngCounts[dynrnge ? dynrng : 0];
    DynrngUsed = true;
    if (acmod == 0) {
        ++Dialnorm2Counts[dialnorm2 & 0x1F];
        Dialnorm2Used = true;
    }
    // Comes last, because the first-frame test above depends on the state before this frame is
    // counted.
    CountFrame();
}

// Handles one access unit, with the body starting at the optional major sync. SubstreamCount and
// the other major sync values stay in members, because units without a major sync need them to
// walk their own directory.
void File_Ac3::ReadTrueHdAccessUnit() {
    const uint64_t inBuffer = BufferCursor < BufferLength ? BufferLength - BufferCursor : 0;
    const uint64_t size = ElementLength < inBuffer ? ElementLength : inBuffer;
    const uint8_t* body = BufferData + BufferCursor;
    if (size < 3) {
        DistrustElement();
        return;
    }
    uint64_t position = 0;  // bytes from the body start
    if (body[0] == 0xF8 && body[1] == 0x72 && body[2] == 0x6F) {
        if (size < 28) {
            DistrustElement();
            return;
        }
        const uint8_t format = body[3];
        FormatSync = format;
        if (format != 0xBA && format != 0xBB) {
            // Another kind of major sync: nothing of it is known.
            ElementCursor = ElementLength;
            return;
        }
        // Both layouts fill these 32 bits exactly: 4 + 8 + 5 + 2 + 13 for 0xBA, and 4 * 4 + 11 + 5
        // for 0xBB.
        Bits m(body + 4, 4);
        if (format == 0xBA) {
            const uint8_t rate = static_cast<uint8_t>(m.Get(4));
            m.Skip(8);
            Channels6Assignment = static_cast<uint8_t>(m.Get(5));
            m.Skip(2);
            Channels8Assignment = static_cast<uint16_t>(m.Get(13));
            SamplingRateCode1 = SamplingRateCode2 = rate;
            Quantization1 = Quantization2 = 24;
        } else {
            Quantization1 = static_cast<uint8_t>(m.Get(4));
            Quantization2 = static_cast<uint8_t>(m.Get(4));
            SamplingRateCode1 = static_cast<uint8_t>(m.Get(4));
            SamplingRateCode2 = static_cast<uint8_t>(m.Get(4));
            m.Skip(11);
            Channels6Assignment = static_cast<uint8_t>(m.Get(5));
            Channels8Assignment = Channels6Assignment;
        }
        // One flag bit and a 15-bit rate share two bytes: 0x81 0x20 gives a variable rate and a
        // peak value of 0x120, or 288.
        VariableRate = (body[14] & 0x80) != 0;
        PeakDataRate = static_cast<uint16_t>(((body[14] & 0x7F) << 8) | body[15]);
        SubstreamCount = body[16] >> 4;
        TrueHdSeen = true;
        // With a single substream the second quantization and rate codes are replaced by the
        // first.
        if (format == 0xBB && SubstreamCount == 1) {
            Quantization2 = Quantization1;
            SamplingRateCode2 = SamplingRateCode1;
        }
        position = 28;
    }

    if (!TrueHdSeen) {
        // Access units before the first major sync say nothing.
        ElementCursor = ElementLength;
        return;
    }
    // The substream directory, then each substream's first bits, walked by end pointers.
    uint16_t ends[16] = {};
    Bits d(body + position, size - position);
    // An entry takes 2 bytes, or 4 with the extra word, so the directory ends on a byte boundary.
    // Two entries, one of them with the extra word, take 6 bytes.
    for (unsigned i = 0; i < SubstreamCount; ++i) {
        const bool extra = d.Flag();
        d.Skip(3);
        ends[i] = static_cast<uint16_t>(d.Get(12));
        if (extra) d.Skip(16);
    }
    if (d.Overrun) {
        DistrustElement();
        return;
    }
    const uint64_t dataStart = position + d.Position / 8;
    uint64_t cursor = dataStart;
    for (unsigned i = 0; i < SubstreamCount; ++i) {
        if (cursor < size) {
            Bits s(body + cursor, size - cursor);
            // Each test consumes bits, so the order of the conditions is also the order of the
            // fields.
            if (s.Flag() && s.Get(1) != 0 && s.Get(13) == 0x18F5) {
                // A restart header: walked, nothing kept.
                s.Skip(1 + 16 + 4 + 4);
                const uint32_t n = s.Get(4);
                s.Skip(4 + 23 + 19 + 1 + 8 + 16 + n * 6 + 8);
            }
        }
        // End pointers count 16-bit words from the end of the directory: an end of 10 lies 20
        // bytes after dataStart. The minimum keeps the cursor inside the unit.
        const uint64_t next = dataStart + 2 * static_cast<uint64_t>(ends[i]);
        cursor = next < size ? next : size;
    }
    // The last substream has to reach the end of the unit; if bytes are left over, the directory
    // does not describe this data.
    if (cursor != size) {
        DistrustElement();
        return;
    }
    ElementCursor = ElementLength;
    if (!IsElementIntact()) return;

    // When AC-3 frames share the stream, they alone drive the frame count, and access units go
    // only into their own counter.
    if (!Ac3Seen) CountFrame();
    ++TrueHdAccessUnits;
    if (!StatusBits[IsFilled] && FramesParsed >= FramesToParse) {
        MarkFilled();
        if (!IsNestedParser && ParseSpeedSetting < 1.0f) FinishEarlyIfQuick();
    }
}

// Hours, minutes, seconds and frames are two BCD digits each, in bytes 3, 5, 7 and 9 of a 16-byte
// block: 0x12 means 12.
void File_Ac3::ReadTimeStamp() {
    const uint64_t inBuffer = BufferCursor < BufferLength ? BufferLength - BufferCursor : 0;
    if (inBuffer < 16 || ElementLength < 16) {
        DistrustElement();
        return;
    }
    const uint8_t* t = BufferData + BufferCursor;
    const unsigned hours = (t[3] >> 4) * 10 + (t[3] & 0x0F);
    const unsigned minutesTens = t[5] >> 4, minutesUnits = t[5] & 0x0F;
    const unsigned seconds = (t[7] >> 4) * 10 + (t[7] & 0x0F);
    const unsigned framesTens = t[9] >> 4, framesUnits = t[9] & 0x0F;
    ElementCursor = 16;
    // Only a stamp ahead of the first counted frame sets the start time. 01:00:10 and 15 frames
    // gives 3610 + 15 / 29.97, about 3610.5 seconds.
    if (FramesParsed == 0) {
        TimeStampSeconds = hours * 3600.0 + (minutesTens * 10 + minutesUnits) * 60.0 + seconds +
                           (framesTens * 10 + framesUnits) / 29.97;
    }
    TimeStampNext = false;
    TimeStampDone = true;
    // Drop-frame counting skips frame numbers 00 and 01 at the start of each minute not divisible
    // by ten. Only such a moment can tell the two ways of counting apart.
    if (!DropFrameKnown && minutesUnits != 0 && seconds == 0 && framesTens == 0) {
        bool decided = false;
        if (framesUnits == 0 || framesUnits == 1) {
            DropFrame = false;
            decided = true;
        } else if (framesUnits == 2 && FramesParsed >= 2) {
            DropFrame = true;
            decided = true;
        }
        if (decided) {
            DropFrameKnown = true;
            FramesToParse = 32;
        }
    }
}

// The fields add up to 24 bits. They are read into locals first, so a record shorter than 3 bytes
// leaves the members and the cursor as they were.
void File_Ac3::ReadDac3Record() {
    const uint64_t size = BufferCursor < BufferLength ? BufferLength - BufferCursor : 0;
    Bits r(BufferData + BufferCursor, size);
    const uint8_t rate = static_cast<uint8_t>(r.Get(2));
    const uint8_t id = static_cast<uint8_t>(r.Get(5));
    const uint8_t mode = static_cast<uint8_t>(r.Get(3));
    const uint8_t channels = static_cast<uint8_t>(r.Get(3));
    const bool lfe = r.Flag();
    const uint8_t bitRateCode = static_cast<uint8_t>(r.Get(5));
    r.Skip(5);
    if (r.Overrun) return;
    fscod = rate;
    bsid = id;
    bsmod = mode;
    acmod = channels;
    lfeon = lfe;
    // frmsizecod has two codes per bit rate, the record one: code 14 becomes 28, which is 384
    // kbit/s.
    frmsizecod = static_cast<uint8_t>(bitRateCode * 2);
    ElementCursor = size;
}

// A 2-byte head is followed by one entry per independent substream, whose number is stored minus
// one.
void File_Ac3::ReadDec3Record() {
    const uint64_t size = BufferCursor < BufferLength ? BufferLength - BufferCursor : 0;
    Bits r(BufferData + BufferCursor, size);
    r.Skip(13);  // data_rate
    const unsigned independent = r.Get(3) + 1;
    for (unsigned i = 0; i < independent && !r.Overrun; ++i) {
        const uint8_t rate = static_cast<uint8_t>(r.Get(2));
        const uint8_t id = static_cast<uint8_t>(r.Get(5));
        r.Skip(2);  // reserved, asvc
        const uint8_t mode = static_cast<uint8_t>(r.Get(3));
        const uint8_t channels = static_cast<uint8_t>(r.Get(3));
        const bool lfe = r.Flag();
        r.Skip(3);
        const unsigned dependent = r.Get(4);
        // An entry is 24 bits without dependent substreams and 32 with them, so each one starts on
        // a byte boundary.
        r.Skip(dependent != 0 ? 9 : 1);
        // Tested before the members are set, so an entry cut short changes nothing.
        if (r.Overrun) break;
        fscod = rate;
        bsid = id;
        bsmod = mode;
        acmod = channels;
        lfeon = lfe;
    }
    ElementCursor = size;
}

}  // namespace LumoraLib
