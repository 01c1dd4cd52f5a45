// File_DvDif: the 5-byte packs of the subcode, VAUX and audio blocks.
#include <cmath>

#include "parsers/captions/file_eia608.h"
#include "parsers/dv/file_dvdif.h"

namespace LumoraLib {

namespace {

// Milliseconds of seconds, minutes and hours with every value range-checked; -1 when any BCD
// digit is above 9 or a value is out of its range.
int64_t ClockMs(uint8_t secTens, uint8_t secUnits, uint8_t minTens, uint8_t minUnits, uint8_t hourTens,
                uint8_t hourUnits) {
    // The units digits need their own test, because a digit above 9 can still add up to a
    // plausible number: tens 1 with units 12 would pass as 22. Tens need none, since an oversized
    // one, such as seconds tens 7, already fails the range test below.
    if (secUnits > 9 || minUnits > 9 || hourUnits > 9) return -1;
    const unsigned seconds = secTens * 10u + secUnits;
    const unsigned minutes = minTens * 10u + minUnits;
    const unsigned hours = hourTens * 10u + hourUnits;
    if (seconds > 59 || minutes > 59 || hours > 23) return -1;
    return static_cast<int64_t>(seconds) * 1000 + static_cast<int64_t>(minutes) * 60000 +
           static_cast<int64_t>(hours) * 3600000;
}

// Milliseconds of a frame number at 25 or 29.97 frames per second (truncated); 0 when the
// number is not a valid frame number of that rate.
int64_t FrameMs(uint8_t tens, uint8_t units, bool dsf) {
    if (units > 9) return 0;
    const unsigned frames = tens * 10u + units;
    // The frame number must lie below the whole frame count of one second, so 25 is accepted at
    // 29.97 but reads as 0 at 25. The caller then keeps its whole seconds.
    if (frames >= (dsf ? 25u : 30u)) return 0;
    // Frame 12 at 25 gives 480 ms; frame 10 at 29.97 gives 333.67, cut to 333 ms.
    return static_cast<int64_t>(static_cast<double>(frames) / (dsf ? 25.0 : 29.97) * 1000.0);
}

void AppendTwoDigits(WideText& text, unsigned value) {
    text += static_cast<char16_t>(u'0' + (value / 10) % 10);
    text += static_cast<char16_t>(u'0' + value % 10);
}

const char16_t* AeModeName(uint8_t v) {
    switch (v) {
        case 0: return u"full automatic";
        case 1: return u"gain priority mode";
        case 2: return u"shutter priority mode";
        case 3: return u"iris priority mode";
        case 4: return u"manual";
        default: return u"";
    }
}

const char16_t* WbModeName(uint8_t v) {
    switch (v) {
        case 0: return u"automatic";
        case 1: return u"hold";
        case 2: return u"one push";
        case 3: return u"pre-set";
        default: return u"";
    }
}

const char16_t* NameDvWhiteBalance(uint8_t v) {
    switch (v) {
        case 0: return u"candle";
        case 1: return u"incandescent lamp";
        case 2: return u"low color temperature; florescent lamp";
        case 3: return u"high color temperature; florescent lamp";
        case 4: return u"sunlight";
        case 5: return u"cloudy weather";
        default: return u"";
    }
}

}  // namespace

void File_DvDif::ParsePack() {
    // A type set by the container means the input holds no type byte, so nothing is read here and
    // the cursor already stands on PC1. In both cases the handlers find the same four bytes ahead.
    uint8_t type = AuxPackCode;
    if (type == 0) ReadUInt8(type);  // a missing byte distrusts the element and reads 0
    switch (type) {
        case 0x13: ParseTimeCodePack(); break;
        case 0x14: ParseBinaryGroupPack(); break;
        case 0x50: ParseAudioSourcePack(); break;
        case 0x51: ParseAudioSourceControlPack(); break;
        case 0x52: ParseAudioRecDatePack(); break;
        case 0x53: ParseAudioRecTimePack(); break;
        case 0x60: ParseVideoSourcePack(); break;
        case 0x61: ParseVideoSourceControlPack(); break;
        case 0x62: ParseVideoRecDatePack(); break;
        case 0x63: ParseVideoRecTimePack(); break;
        case 0x65: ParseClosedCaptionPack(); break;
        case 0x70: ParseCameraPack1(); break;
        case 0x71: ParseCameraPack2(); break;
        // An unhandled type still has its four bytes passed over, so that the next pack of the
        // block is read from its type byte.
        default: SkipPayload(); break;
    }
}

void File_DvDif::ReadPayload(uint8_t pc[4]) {
    for (unsigned k = 0; k < 4; ++k) ReadUInt8(pc[k]);
}

void File_DvDif::SkipPayload() {
    // The comparison keeps the unsigned subtraction from wrapping when the cursor is at or past
    // the end. With 2 bytes left the cursor moves by 2, not 4.
    const uint64_t left = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    ElementCursor += left < 4 ? left : 4;
}

// ---- Subcode packs ----

void File_DvDif::ParseTimeCodePack() {
    uint8_t pc[4];
    ReadPayload(pc);
    // The payload is read before this test, so the cursor moves on even when the values are
    // dropped. The first usable time code wins; a payload of four zero bytes counts as none and
    // leaves the place to a later pack.
    if ((pc[0] | pc[1] | pc[2] | pc[3]) == 0 || TimeCodeFirstMs != kNoTimeCode) return;
    // The masks drop the bits above each tens digit. PC1 to PC4 of 05 12 34 01 read as 01:34:12
    // and frame 5: 5652000 ms, plus 200 ms at 25 frames per second.
    const int64_t ms = ClockMs((pc[1] >> 4) & 7, pc[1] & 0x0F, (pc[2] >> 4) & 7, pc[2] & 0x0F, (pc[3] >> 4) & 3,
                               pc[3] & 0x0F);
    if (ms < 0) return;  // all ones (no time code) or not a time of day
    int64_t value = ms;
    // Frame digits mean nothing until the system is known; without a valid Dsf the value stays at
    // whole seconds.
    if (Analysis.DsfValid) value += FrameMs((pc[0] >> 4) & 3, pc[0] & 0x0F, Analysis.Dsf);
    TimeCodeFirstMs = static_cast<uint64_t>(value);
}

void File_DvDif::ParseBinaryGroupPack() {
    uint8_t pc[4];
    ReadPayload(pc);
}

// ---- AAUX packs ----

void File_DvDif::ParseAudioSourcePack() {
    if (Tf1) {
        SkipPayload();
        return;
    }
    uint8_t pc[4];
    ReadPayload(pc);
    AudioLfBit = (pc[0] & 0x80) != 0;
    AudioSourceStype = pc[2] & 0x1F;
    // PC4 of 0x11 gives smp 2 and qu 1, which is 32 kHz at 12 bits and so two stereo pairs.
    const uint8_t smp = (pc[3] >> 3) & 7;
    const uint8_t qu = pc[3] & 7;
    // A missing byte reads as 0, which would pass for 48 kHz at 16 bits, hence the intact test. In
    // a walked stream only packs met while the frame count is 1 describe the audio, and that count
    // comes from the video source pack. A pack fed alone by a container has no such count, so
    // AuxPackCode admits it.
    if (IsElementIntact() && !AudioInContainer && (FramesParsed == 1 || AuxPackCode != 0)) {
        DescribeAudioStreams(AudioSourceStype, smp, qu);
    }
}

void File_DvDif::DescribeAudioStreams(uint8_t stype, uint8_t smp, uint8_t qu) {
    // Stereo pairs: one in a 25 Mbit/s stream (two with 12-bit 32 kHz audio), two in DVCPRO 50
    // (STYPE 2), four in DVCPRO HD 1080 (STYPE 3: eight channels, two per DIF channel).
    size_t count = 1;
    if (stype == 3) {
        count = 4;
    } else if (stype == 2 || (qu == 1 && smp == 2)) {
        count = 2;
    }
    // The list only grows: a later pack that implies fewer pairs rewrites the first entries and
    // leaves the others as they were.
    if (AudioStreams.size() < count) AudioStreams.resize(count);
    const uint64_t channels = 2;
    // A code without a known rate or depth gives 0, which also makes the bit rate below 0.
    const uint64_t rate = smp == 0 ? 48000 : smp == 1 ? 44100 : smp == 2 ? 32000 : 0;
    const uint64_t depth = qu == 0 ? 16 : qu == 1 ? 12 : 0;
    for (size_t i = 0; i < count; ++i) {
        AudioStreamFields& s = AudioStreams[i];
        // Another source pack of the same frame describes the stream again, so the old pairs go
        // first; otherwise each field would be listed twice.
        s.clear();
        s.emplace_back("ID", WoxLib::FormatUInt64(i));
        s.emplace_back("Format", u"PCM");
        s.emplace_back("Codec", u"PCM");
        s.emplace_back("BitRate_Mode", u"CBR");
        s.emplace_back("Channel(s)", WoxLib::FormatUInt64(channels));
        s.emplace_back("SamplingRate", WoxLib::FormatUInt64(rate));
        s.emplace_back("BitDepth", WoxLib::FormatUInt64(depth));
        // Two channels at 48000 Hz and 16 bits give 1536000; at 32000 Hz and 12 bits, 768000.
        s.emplace_back("BitRate", WoxLib::FormatUInt64(channels * rate * depth));
    }
}

void File_DvDif::ParseAudioSourceControlPack() {
    if (Tf1) {
        SkipPayload();
        return;
    }
    uint8_t pc[4];
    ReadPayload(pc);
}

void File_DvDif::ParseAudioRecDatePack() {
    if (Tf1) {
        SkipPayload();
        return;
    }
    ReadRecDate(false);  // read and dropped
}

void File_DvDif::ParseAudioRecTimePack() {
    if (Tf1) {
        SkipPayload();
        return;
    }
    ReadRecTime(false);
}

// ---- Recording date and time ----

WideText File_DvDif::RecDateText(const uint8_t pc[4]) {
    const uint8_t dayUnits = pc[1] & 0x0F, monthUnits = pc[2] & 0x0F;
    const uint8_t yearTens = pc[3] >> 4, yearUnits = pc[3] & 0x0F;
    // A payload of all ones ends here, as its units digits are 15. The year tens digit is tested
    // too because it uses a full four bits, while the day and month tens are masked to two bits
    // and one.
    if (dayUnits > 9 || monthUnits > 9 || yearTens > 9 || yearUnits > 9) return WideText();
    const unsigned day = ((pc[1] >> 4) & 3) * 10u + dayUnits;
    const unsigned month = ((pc[2] >> 4) & 1) * 10u + monthUnits;
    const unsigned year = yearTens * 10u + yearUnits;
    if (month < 1 || month > 12 || day < 1 || day > 31) return WideText();
    // The two-digit year turns at 25: 00 to 24 become 2000 to 2024, 25 to 99 become 1925 to 1999.
    // PC2 to PC4 of 15 07 98 give 1998-07-15.
    WideText text = WoxLib::FormatUInt32(year + (year < 25 ? 2000 : 1900));
    text += u'-';
    AppendTwoDigits(text, month);
    text += u'-';
    AppendTwoDigits(text, day);
    return text;
}

WideText File_DvDif::RecTimeText(const uint8_t pc[4], bool dsf) {
    // Four zero bytes count as no time, not as midnight.
    if ((pc[0] | pc[1] | pc[2] | pc[3]) == 0) return WideText();
    const int64_t ms = ClockMs((pc[1] >> 4) & 7, pc[1] & 0x0F, (pc[2] >> 4) & 7, pc[2] & 0x0F, (pc[3] >> 4) & 3,
                               pc[3] & 0x0F);
    if (ms < 0) return WideText();  // all ones (no time) or not a time of day
    int64_t value = ms;
    // Frame units of 15 mark a missing frame number; the time then stands at whole seconds.
    if ((pc[0] & 0x0F) != 0x0F) value += FrameMs((pc[0] >> 4) & 3, pc[0] & 0x0F, dsf);
    WideText text;
    text.AssignDurationMs(static_cast<uint64_t>(value));
    return text;
}

// The text is only built when it is wanted: these packs come in every DIF sequence.
WideText File_DvDif::ReadRecDate(bool wantText) {
    uint8_t pc[4];
    ReadPayload(pc);
    return wantText ? RecDateText(pc) : WideText();
}

WideText File_DvDif::ReadRecTime(bool wantText) {
    // The frame digits can only be turned into milliseconds at the rate Dsf selects, so without a
    // valid Dsf the element is distrusted and no text results.
    if (!Analysis.DsfValid) {
        DistrustElement();
        return WideText();
    }
    uint8_t pc[4];
    ReadPayload(pc);
    return wantText ? RecTimeText(pc, Analysis.Dsf) : WideText();
}

// ---- VAUX packs ----

void File_DvDif::ParseVideoSourcePack() {
    if (Tf2) {
        SkipPayload();
        return;
    }
    uint8_t pc[4];
    ReadPayload(pc);
    // One byte holds both values: 0x34 has bit 0x20 set and 20 in its low five bits, which the
    // fill describes as PAL, 1440 by 1080.
    VideoSystem50 = (pc[2] & 0x20) != 0;
    VideoSourceStype = pc[2] & 0x1F;
    // The first source pack in a VAUX block of the frame's first channel and Dseq 0 counts the
    // frame, once: recorders repeat the pack in every VAUX block (ffmpeg writes it six times
    // in Dseq 0). The other channels of a DVCPRO 50 or HD frame have FSC set or FSP clear.
    if (IsElementIntact() && !Fsc && Fsp && Dseq == 0 && FrameCountPending) {
        FrameCountPending = false;
        CountFrame();
    }
}

void File_DvDif::CountFrame() {
    ++FramesParsed;
    // An unknown total stays unknown; adding 1 to kNone would turn the marker into a number.
    if (FramesTotal != kNone) ++FramesTotal;
    const double rate = (Analysis.Dsf ? 25.0 : 29.97) * (VideoSourceStype == 24 ? 2 : 1);
    // Nanoseconds, rounded to nearest: 40000000 at 25 frames per second, 33366700 at 29.97, and
    // half of that for STYPE 24, whose rate is doubled.
    const uint64_t duration = static_cast<uint64_t>(std::floor(1e9 / rate + 0.5));
    CurrentTiming.Duration = duration;
    if (CurrentTiming.PresentationTime != FrameTiming::kNoValue) CurrentTiming.PresentationTime += duration;
    if (CurrentTiming.DecodeTime != FrameTiming::kNoValue) CurrentTiming.DecodeTime += duration;
}

void File_DvDif::ParseVideoSourceControlPack() {
    if (Tf2) {
        SkipPayload();
        return;
    }
    uint8_t pc[4];
    ReadPayload(pc);
    Disp = pc[1] & 0x07;
    FrameFieldFlag = (pc[2] & 0x80) != 0;
    FirstSecondFlag = (pc[2] & 0x40) != 0;
    FrameChangeFlag = (pc[2] & 0x20) != 0;
    // The fill gives scan type and aspect ratio only once this is set. Missing bytes read as 0,
    // and a Disp of 0 would otherwise be reported as 4:3.
    if (IsElementIntact()) VauxSourceControlSeen = true;
}

void File_DvDif::ParseVideoRecDatePack() {
    if (Tf2) {
        SkipPayload();
        return;
    }
    // The pack is read in any case to move the cursor, but text is built only until one valid date
    // is kept. An invalid date comes back empty and leaves the place to a later pack.
    WideText text = ReadRecDate(RecordedDateText.empty());
    if (RecordedDateText.empty()) RecordedDateText = std::move(text);
}

void File_DvDif::ParseVideoRecTimePack() {
    if (Tf2) {
        SkipPayload();
        return;
    }
    WideText text = ReadRecTime(RecordedTimeText.empty());
    if (RecordedTimeText.empty()) RecordedTimeText = std::move(text);
}

void File_DvDif::ParseClosedCaptionPack() {
    // Both decoders are created together, so testing the first is enough.
    if (!CaptionParsers[0]) {
        for (uint8_t field = 0; field < 2; ++field) {
            CaptionParsers[field] = std::make_unique<File_Eia608>();
            CaptionParsers[field]->cc_type = field;
        }
        // This belongs to the creation branch so that it happens once, taking the default 2 to 20;
        // for every caption pack it would grow without end.
        FramesBeforeFill *= 10;
    }
    // Only packs of the first DIF sequence reach the decoders, though one in any sequence creates
    // them.
    if (Dseq != 0) {
        SkipPayload();
        return;
    }
    uint8_t pc[4];
    ReadPayload(pc);
    for (unsigned field = 0; field < 2; ++field) {
        File_Eia608* decoder = CaptionParsers[field].get();
        StartSubParser(decoder, TotalFileSize);
        // PC1 and PC2 go to the decoder of field 0, PC3 and PC4 to that of field 1.
        FeedSubParser(decoder, pc + 2 * field, 2);
    }
}

// ---- Camera packs ----

void File_DvDif::ParseCameraPack1() {
    uint8_t pc[4];
    ReadPayload(pc);
    // The first camera pack is kept. Its text is never empty, since the white balance mode and
    // focus parts are always written.
    if (!CameraSettingsText.empty()) return;
    // PC2 to PC4 of 10 24 80 give "ae mode=gain priority mode / wb mode=hold / white
    // balance=sunlight / fcm=manual focus".
    const uint8_t aeMode = pc[1] >> 4;
    const uint8_t wbMode = pc[2] >> 5;
    const uint8_t whiteBalance = pc[2] & 0x1F;
    const bool manualFocus = (pc[3] & 0x80) != 0;
    WideText text;
    // All four bits set means no mode was recorded, so the whole item is left out; the white
    // balance below does the same with its five bits at 31.
    if (aeMode < 15) {
        text += u"ae mode=";
        text += AeModeName(aeMode);
        text += u" / ";
    }
    text += u"wb mode=";
    text += WbModeName(wbMode);
    text += u" / ";
    if (whiteBalance < 31) {
        text += u"white balance=";
        text += NameDvWhiteBalance(whiteBalance);
        text += u" / ";
    }
    text += u"fcm=";
    text += manualFocus ? u"manual focus" : u"auto focus";
    CameraSettingsText = std::move(text);
}

void File_DvDif::ParseCameraPack2() {
    uint8_t pc[4];
    ReadPayload(pc);
}

}  // namespace LumoraLib
