/*
 * Recognises an AVS Video elementary stream by its start codes and reads its headers for the
 * stream fields; slice data is never decoded. ConfirmSync passes over every element whose code is
 * not in WantedCodes, and ReadElementBody sends the rest to the reader for their code. WantedCodes
 * opens in stages: the sequence header first, then user data, extensions and pictures, then slices
 * once a picture was read. ExpectedCodes holds the codes that may come next, and a code outside it
 * costs the element its trust. The values gathered in members are turned into fields by
 * CompleteStreamFields.
 */
#include "parsers/video/file_avsv.h"

#include "parsers/video/start_code_framing.h"

namespace LumoraLib {

namespace {

// Indexed by the 4-bit frame_rate_code; 0 marks a code without a rate, for which no FrameRate is
// filled.
constexpr double kFrameRates[16] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60,
                                    0, 0, 0, 0, 0, 0, 0};

// Returns 0 when the code gives no display ratio. That includes code 1, which CompleteStreamFields
// handles itself as square pixels.
double DisplayRatio(uint8_t aspectRatio) {
    switch (aspectRatio) {
        case 2: return 4.0 / 3;
        case 3: return 16.0 / 9;
        case 4: return 2.21;
        default: return 0;
    }
}

const char16_t* ChromaText(uint8_t chromaFormat) {
    switch (chromaFormat) {
        case 1: return u"4:2:0";
        case 2: return u"4:2:2";
        default: return u"";
    }
}

// The default also covers 5, the value set before any display extension is read, so such a stream
// gets no Standard.
const char16_t* VideoFormatText(uint8_t videoFormat) {
    switch (videoFormat) {
        case 0: return u"Component";
        case 1: return u"PAL";
        case 2: return u"NTSC";
        case 3: return u"SECAM";
        case 4: return u"MAC";
        default: return u"";
    }
}

WideText LevelText(uint8_t levelId) {
    switch (levelId) {
        case 0x00: return WideText();
        case 0x10: return u"@2.0";
        case 0x20: return u"@4.0";
        case 0x22: return u"@4.2";
        case 0x40: return u"@6.0";
        case 0x42: return u"@6.2";
        default: return u"@" + WoxLib::FormatUInt32(levelId);
    }
}

}  // namespace

File__Analyze* CreateFileAvsV() { return new File_AvsV(); }

File_AvsV::File_AvsV() {
    NeedsSync = true;
    // The same bound serves ReadElementBody, which drops the trust counter when a foreign code
    // turns up past it with no picture read.
    SyncGiveUpOffset = 64 * 1024;
}

File_AvsV::~File_AvsV() = default;

void File_AvsV::InitAfterFirstSync() {
    ProgressiveFrameCount = TopFieldFirstCount = BottomFieldFirstCount = 0;
    BitRate = 0;
    HorizontalSize = VerticalSize = DisplayHorizontalSize = DisplayVerticalSize = 0;
    ProfileId = LevelId = ChromaFormat = AspectRatio = FrameRateCode = 0;
    // 5 and not 0, because 0 would be reported as "Component".
    VideoFormat = 5;
    ProgressiveSequence = LowDelay = false;
    WantedCodes.fill(0);
    // Pictures before the first sequence header are passed over: their layout depends on LowDelay,
    // which only that header gives.
    WantedCodes[0xB0] = 1;
    // Codes with no place in this stream are let through on purpose, so that ReadElementBody sees
    // them and can withdraw trust. The counter is an int because a uint8_t would wrap at 0xFF and
    // never end the loop.
    for (int code = 0xB9; code <= 0xFF; ++code) WantedCodes[code] = 1;
    ExpectedCodes.fill(0);
}

bool File_AvsV::CheckLeadingSignature() { return RejectIfContainerData(); }

bool File_AvsV::FindSync() { return SyncOnStartCodePrefix(); }

// Checks that the cursor stands on a start code and moves it to the next wanted one. A lost prefix
// clears SyncFound and returns true; false is returned when the buffer is too short to tell or
// holds no further start code.
bool File_AvsV::ConfirmSync() {
    // The cursor is compared with the length first, since the unsigned subtraction would wrap if
    // it lay beyond the end.
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < 3) return false;
    const uint8_t* b = BufferData + BufferCursor;
    if (!(b[0] == 0 && b[1] == 0 && b[2] == 1)) {
        SyncFound = false;
        return true;
    }
    // Unwanted elements are passed over here, without the element loop.
    while (BufferLength - BufferCursor >= 4) {
        const uint8_t* p = BufferData + BufferCursor;
        if (!(p[0] == 0 && p[1] == 0 && p[2] == 1)) break;
        if (WantedCodes[p[3]]) return true;
        uint64_t resume = 0;
        // The search begins behind the 3 prefix bytes and the code byte, otherwise it would find
        // the same element again.
        const uint64_t next = FindStartCodeFrom(BufferData, BufferLength, BufferCursor + 4, 3, resume);
        if (next == kNone) {
            // The cursor goes to the position the search gave for resuming, so the bytes already
            // searched are not gone through again, and sync has to be found anew from there.
            BufferCursor = resume;
            SyncFound = false;
            return false;
        }
        BufferCursor = next;
    }
    // The prefix may be there without its code byte, and the code is needed to decide.
    if (BufferLength - BufferCursor <= 3) return false;
    DistrustCompleteElement();
    return FindSync();
}

void File_AvsV::ReadElementHeader() { ReadStartCodeElementHeader(*this, WholeFramesPerChunk); }

uint32_t File_AvsV::Bits(uint8_t count) {
    uint32_t value = 0;
    ReadBitsToUInt32(count, value);
    return value;
}

bool File_AvsV::Bit() {
    bool value = false;
    ReadBitFlag(value);
    return value;
}

// Tests the remaining bits before moving, so a header cut short is noticed even in parts whose
// values are not used.
void File_AvsV::Skip(uint8_t count) {
    if (BitReader.BitsRemaining < count) {
        DistrustElement();
        return;
    }
    BitReader.SkipBits(count);
}

// Replaces the whole set, it does not add to it. Both ends of a range are included, and the int
// counter lets a range end at 0xFF.
void File_AvsV::SetExpected(std::initializer_list<std::pair<uint8_t, uint8_t>> ranges) {
    ExpectedCodes.fill(0);
    for (const auto& [first, last] : ranges) {
        for (int code = first; code <= last; ++code) ExpectedCodes[code] = 1;
    }
}

// Sequence headers and sequence ends are not tested here, so they can come at any point and start
// a new set.
bool File_AvsV::CheckExpected() {
    if (ExpectedCodes[CurrentElementCode & 0xFF]) return true;
    DistrustCompleteElement();
    return false;
}

// Checks what follows a header's last field: a one bit, then only zero bytes up to the end of the
// element. An element already used up passes without a trailer. Callers end their own bit reading
// first, as this attaches the reader again.
void File_AvsV::CheckTrailer() {
    if (!IsElementIntact() || ElementCursor >= ElementLength) return;
    AttachFastBitReader();
    ExpectOneBit();
    EndBitReading();
    if (!IsElementIntact()) return;
    const uint8_t* b = BufferData + BufferCursor;
    for (uint64_t k = ElementCursor; k < ElementLength; ++k) {
        if (b[k] != 0) {
            DistrustCompleteElement();
            return;
        }
    }
    ElementCursor = ElementLength;
}

// ---- Dispatch ----

void File_AvsV::ReadElementBody() {
    const uint64_t code = CurrentElementCode;
    if (code <= 0xAF) {
        ElementCursor = ElementLength;
        if (IsElementIntact()) CheckExpected();
    } else if (code == 0xB0) {
        ReadSequenceHeader();
    } else if (code == 0xB1) {
        // A sequence end carries no data, so zero bytes are the only content accepted; after it
        // only a new sequence header is expected.
        const uint8_t* b = BufferData + BufferCursor;
        for (uint64_t k = 0; k < ElementLength; ++k) {
            if (b[k] != 0) {
                DistrustCompleteElement();
                break;
            }
        }
        ElementCursor = ElementLength;
        if (IsElementIntact()) SetExpected({{0xB0, 0xB0}});
    } else if (code == 0xB2) {
        ReadUserData();
    } else if (code == 0xB3 || code == 0xB6) {
        ReadPicture(code == 0xB3);
    } else if (code == 0xB5) {
        ReadExtension();
    } else if (code == 0xB4 || code == 0xB7 || code == 0xB8) {
        ElementCursor = ElementLength;
    } else {
        // Repeated foreign codes with no picture read point to another format, so past the give-up
        // offset the trust built up so far is cancelled as well.
        if (FramesParsed == 0 && BytesParsedTotal > SyncGiveUpOffset) TrustCounter = 0;
        DistrustElement();
    }

    // Covers a stream shorter than FramesToParse: its last element is often a slice, where
    // ReadPicture has no chance to finish. The stream count keeps this from running once the video
    // stream exists.
    if (ElementEndsAtFileEnd(*this) && FramesParsed != 0 && StreamCountOf(Stream_Video) == 0) {
        MarkAccepted();
        FinishEarlyIfQuick();
    }
}

// The fields add up to 112 bits, so the trailer check starts cleanly at byte 14 of the body.
void File_AvsV::ReadSequenceHeader() {
    AttachFastBitReader();
    ProfileId = static_cast<uint8_t>(Bits(8));
    LevelId = static_cast<uint8_t>(Bits(8));
    ProgressiveSequence = Bit();
    HorizontalSize = static_cast<uint16_t>(Bits(14));
    VerticalSize = static_cast<uint16_t>(Bits(14));
    ChromaFormat = static_cast<uint8_t>(Bits(2));
    Skip(3);
    AspectRatio = static_cast<uint8_t>(Bits(4));
    FrameRateCode = static_cast<uint8_t>(Bits(4));
    const uint32_t lower = Bits(18);
    // Marker bits like this one break up long runs of zeros, so that field values cannot imitate a
    // start code prefix. That is why the bit rate is stored in two parts.
    ExpectOneBit();
    const uint32_t upper = Bits(12);
    LowDelay = Bit();
    ExpectOneBit();
    Skip(18);
    Skip(3);
    // The upper 12 bits go above the lower 18: lower 5 and upper 1 give 5 + 262144 = 262149.
    BitRate = lower + (upper << 18);
    EndBitReading();
    CheckTrailer();
    if (!IsElementIntact()) return;
    // Reached only by an intact header. Slices stay unwanted until a picture header has been read.
    SetExpected({{0xB2, 0xB3}, {0xB5, 0xB5}});
    for (int code = 0xB1; code <= 0xB8; ++code) WantedCodes[code] = 1;
    SequenceHeaderSeen = true;
}

// Reads one extension, chosen by its 4-bit id. Only id 2 leaves values behind; ids 4 and 11 are
// walked through so that their marker bits and trailer can be checked.
void File_AvsV::ReadExtension() {
    AttachFastBitReader();
    if (BitReader.BitsRemaining < 4) {
        DistrustCompleteElement();
        return;
    }
    const uint32_t id = Bits(4);
    bool known = true;
    if (id == 2) {
        VideoFormat = static_cast<uint8_t>(Bits(3));
        Skip(1);
        // The optional colour description takes 24 bits, so the extension is 40 bits long without
        // it and 64 with it, whole bytes in both cases.
        if (Bit()) {
            Skip(8);
            Skip(8);
            Skip(8);
        }
        DisplayHorizontalSize = static_cast<uint16_t>(Bits(14));
        ExpectOneBit();
        DisplayVerticalSize = static_cast<uint16_t>(Bits(14));
        Skip(2);
    } else if (id == 4) {
        Skip(1);
        Skip(8);
        Skip(1);
        Skip(7);
        for (uint8_t width : {20, 22, 22}) {
            ExpectOneBit();
            Skip(width);
        }
    } else if (id == 11) {
        Skip(1);
        Skip(7);
        for (int k = 0; k < 4; ++k) {
            ExpectOneBit();
            Skip(22);
        }
        for (int k = 0; k < 6; ++k) {
            ExpectOneBit();
            Skip(16);
        }
        for (int k = 0; k < 6; ++k) {
            ExpectOneBit();
            Skip(22);
        }
        ExpectOneBit();
        Skip(32);
    } else {
        known = false;
    }
    EndBitReading();
    if (known) {
        CheckTrailer();
    } else {
        // The layout of another id is not known here, so its trailer cannot be located and the
        // rest is passed over.
        ElementCursor = ElementLength;
    }
    if (IsElementIntact()) CheckExpected();
}

// Looks for a library name in the last readable run of the data. The end is found first, going
// back over bytes that are not text; the start is then sought backwards from there, and moved
// forward to the first byte above 0x40. "12 Lib 1.0" followed by a zero byte gives "Lib 1.0".
void File_AvsV::ReadUserData() {
    const uint8_t* b = BufferData + BufferCursor;
    const uint64_t size = ElementLength;
    auto isText = [](uint8_t c) { return (c >= 0x20 && c <= 0x39) || (c >= 0x41 && c <= 0x7D); };
    uint64_t end = size;
    while (end > 0 && !isText(b[end - 1])) --end;
    if (end == 0) {
        ElementCursor = ElementLength;
        return;
    }
    uint64_t start = end;
    while (start > 0 && b[start - 1] >= 0x20 && b[start - 1] <= 0x7D) --start;
    // This name begins with a digit. Without the exception it would shrink to "ivx" and then fail
    // the length test below.
    const bool threeIvx = end - start == 4 && b[start] == '3' && b[start + 1] == 'i' && b[start + 2] == 'v' &&
                          b[start + 3] == 'x';
    if (!threeIvx) {
        while (start < size && b[start] <= 0x40) ++start;
    }
    if (start >= end) {
        ElementCursor = ElementLength;
        if (start > end) DistrustCompleteElement();
        return;
    }
    WideText text;
    text.AssignLocalCounted(reinterpret_cast<const char*>(b + start), static_cast<size_t>(end - start));
    ElementCursor = ElementLength;
    if (!IsElementIntact()) return;
    CheckExpected();
    // Texts of up to three characters are taken for chance matches and leave an earlier Library in
    // place.
    if (text.size() > 3) Library = text;
}

void File_AvsV::ReadPicture(bool intra) {
    // Lowers the target so that the test at the end of this method succeeds for the last picture:
    // with 2 pictures counted before, the target becomes 2 and the count 3.
    if (ElementEndsAtFileEnd(*this)) FramesToParse = FramesParsed;
    ++FramesParsed;

    AttachFastBitReader();
    Skip(16);  // bbv_delay
    uint32_t codingType = 0;
    if (intra) {
        if (Bit()) Skip(24);
    } else {
        codingType = Bits(2);
    }
    Skip(8);  // picture_distance
    if (LowDelay) SkipExpGolomb();
    const bool progressiveFrame = Bit();
    // A progressive frame carries no such bit and counts as a frame picture, which the conditions
    // on later bits rely on.
    bool pictureStructure = true;
    if (!progressiveFrame) {
        pictureStructure = Bit();
        if (!intra && pictureStructure) Skip(1);
    }
    const bool topFieldFirst = Bit();
    Skip(1);
    Skip(1);
    Skip(6);
    if (intra && !progressiveFrame && !pictureStructure) Skip(1);
    // The bit is absent only for coding type 2 in a frame picture.
    if (!intra && (codingType != 2 || !pictureStructure)) Skip(1);
    Skip(4);
    if (!intra) Skip(1);
    if (!Bit()) {  // loop_filter_disable
        if (Bit()) {
            SkipExpGolomb();
            SkipExpGolomb();
        }
    }
    EndBitReading();
    ElementCursor = ElementLength;

    // FramesParsed was raised before this test, so a damaged picture counts there but in none of
    // the scan counters.
    if (IsElementIntact()) {
        if (progressiveFrame) {
            ++ProgressiveFrameCount;
        } else if (pictureStructure) {
            if (topFieldFirst) ++TopFieldFirstCount;
            else ++BottomFieldFirstCount;
        }
        CheckExpected();
        SetExpected({{0x00, 0xAF}, {0xB0, 0xB0}, {0xB3, 0xB3}, {0xB6, 0xB6}});
        for (int code = 0x00; code <= 0xAF; ++code) WantedCodes[code] = 1;
    }

    // The stream count makes this happen once. At parse speed 1 the fields are filled but reading
    // goes on to the end.
    if (FramesParsed >= FramesToParse && StreamCountOf(Stream_Video) == 0) {
        MarkAccepted();
        if (!StatusBits[IsFinished] && !NeverStopEarly) {
            if (!StatusBits[IsFilled]) MarkFilled();
            if (ParseSpeedSetting != 1.0f && !NeverStopEarly) MarkFinished();
        }
    }
}

// ---- Stream fields ----

void File_AvsV::CompleteStreamFields() {
    AddStream(Stream_Video);
    const StreamKind v = Stream_Video;
    FillFieldByName(v, 0, "Format", u"AVS Video");
    FillFieldByName(v, 0, "Codec", u"AVS Video");
    const WideText profile = (ProfileId == 0x20 ? WideText(u"Base") : WoxLib::FormatUInt32(ProfileId)) + LevelText(LevelId);
    FillFieldByName(v, 0, "Format_Profile", profile);
    FillFieldByName(v, 0, "Codec_Profile", profile);
    FillNamedUInt32(v, 0, "Width", HorizontalSize);
    FillNamedUInt32(v, 0, "Height", VerticalSize);
    // frame_rate_code gives frames per second for interlaced sequences too (each frame is
    // two fields), so it is never halved.
    if (kFrameRates[FrameRateCode & 0x0F] != 0) FillNamedFloat64(v, 0, "FrameRate", kFrameRates[FrameRateCode & 0x0F], 3);

    if (AspectRatio == 1) {
        FillFieldByName(v, 0, "PixelAspectRatio", WoxLib::FormatFloat64(1.0, 3), true);
    } else if (AspectRatio != 0) {
        const double ratio = DisplayRatio(AspectRatio);
        // The coded ratio belongs to the display area, so it is scaled to the full picture:
        // 1920x1080 with a 1440x1080 display area and 16:9 gives 1.778 * 1.778 / 1.333 = 2.370.
        if (DisplayHorizontalSize != 0 && DisplayVerticalSize != 0) {
            if (VerticalSize != 0 && ratio != 0) {
                const double dar = static_cast<double>(HorizontalSize) / VerticalSize * ratio /
                                   (static_cast<double>(DisplayHorizontalSize) / DisplayVerticalSize);
                FillFieldByName(v, 0, "DisplayAspectRatio", WoxLib::FormatFloat64(dar, 3), true);
            }
        } else if (ratio != 0) {
            FillFieldByName(v, 0, "DisplayAspectRatio", WoxLib::FormatFloat64(ratio, 3), true);
        }
    }
    FillFieldByName(v, 0, "Colorimetry", ChromaText(ChromaFormat));

    // A mix of progressive and other pictures, such as 9 of 10, gets neither ScanType nor
    // Interlacement.
    if (FramesParsed != 0 && (ProgressiveFrameCount == 0 || ProgressiveFrameCount == FramesParsed)) {
        if (ProgressiveSequence || ProgressiveFrameCount == FramesParsed) {
            FillFieldByName(v, 0, "ScanType", u"Progressive");
            FillFieldByName(v, 0, "Interlacement", u"PPF");
        } else {
            FillFieldByName(v, 0, "ScanType", u"Interlaced");
            // An order is named only if all counted frames agree; with both kinds present, or none
            // counted, just "Interlaced" is reported.
            if ((TopFieldFirstCount != 0) != (BottomFieldFirstCount != 0)) {
                const char16_t* order = TopFieldFirstCount != 0 ? u"TFF" : u"BFF";
                FillFieldByName(v, 0, "ScanOrder", order);
                FillFieldByName(v, 0, "Interlacement", order);
            } else {
                FillFieldByName(v, 0, "Interlacement", u"Interlaced");
            }
        }
    }
    // Up to 2^30 - 1 units times 8: computed wide so that it never wraps.
    FillNamedUInt64(v, 0, "BitRate_Nominal", static_cast<uint64_t>(BitRate) * 8);
    FillFieldByName(v, 0, "Standard", VideoFormatText(VideoFormat));
    if (!Library.empty()) FillFieldByName(v, 0, "Encoded_Library", Library);
}

void File_AvsV::FinalizeStreamFields() {
    // With WantedCodes empty, ConfirmSync passes over whatever still follows in a named input.
    if (!InputFileName.empty()) WantedCodes.fill(0);
}

}  // namespace LumoraLib
