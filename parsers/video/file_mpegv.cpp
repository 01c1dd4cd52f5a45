// File_Mpegv: construction, the start-code table, sync, element header and dispatch, the
// reset after a jump and the early-stop decision.
#include "parsers/video/file_mpegv.h"

#include "engine/file_config.h"
#include "parsers/captions/file_ancillary.h"
#include "parsers/captions/file_dtvcc_transport.h"
#include "parsers/captions/file_scte20.h"
#include "parsers/video/file_afdbardata.h"
#include "parsers/video/picture_event.h"
#include "parsers/video/start_code_framing.h"
#include "util/saturating.h"

namespace LumoraLib {

namespace {

// Walks an MPEG video stream from start code to start code. ConfirmSync moves to a code that has a
// flag in StartCodeStops, ReadElementHeader measures the element up to the next start code, and
// ReadElementBody picks the reader by that code. StartCodeStops steers the walk: it is filled at
// first sync, adjusted once captions are known and cut down after a jump, so that unwanted
// elements are passed over unread. ConsiderEarlyStop decides when enough has been read, marks the
// stream filled and asks for a jump to the tail of the file.
constexpr uint64_t kAll = ~static_cast<uint64_t>(0);

using WoxLib::SatAdd;
using WoxLib::SatMul;

}  // namespace

File__Analyze* CreateFileMpegv() { return new File_Mpegv(); }

File_Mpegv::File_Mpegv() {
    ParserLabel = u"MPEG Video";
    StreamIdPath.ParserIds[0] = PictureEventParserId::Mpegv;
    StreamIdPath.Widths[0] = 16;
    TrustScale = 2;
    NeedsSync = true;
    SyncGiveUpOffset = 65536;
    WantsFeederTiming = true;
    IsElementaryInput = true;
    FrameNumber = 0;
    CurrentTiming.DecodeTime = 0;
    // The speed is read here, at construction; a value of exactly 0.3 already gives the longer
    // count. ConsiderEarlyStop uses ten times this number as its limit for a longer scan.
    FramesToFill = ParseSpeedSetting >= 0.3f ? 40 : 2;
}

// Gives the length from the first byte through the four bytes of the start code that follows the
// first slice, or 0 if that code is not in the data. With a picture header at 0, a slice at 12 and
// another slice at 40, the result is 44.
uint64_t File_Mpegv::PictureHeadLength(const uint8_t* data, uint64_t size) {
    // The element starts with a start code that is not a slice's (a sequence header, a GOP, a
    // picture header): what it holds is then in the order a picture's bytes come.
    if (data == nullptr || size < 8 || data[0] != 0 || data[1] != 0 || data[2] != 1 || (data[3] >= 0x01 && data[3] <= 0xAF))
        return 0;
    bool slice = false;
    uint64_t from = 4;
    while (from + 4 <= size) {
        const uint64_t at = FindStartCodeIn(data, from, size - 4);
        if (at == kAll) return 0;
        // This test comes before the new code is looked at, so whatever code follows the first
        // slice ends the search, a second slice included.
        if (slice) return at + 4;
        const uint8_t code = data[at + 3];
        slice = code >= 0x01 && code <= 0xAF;
        from = at + 4;
    }
    return 0;
}

// ---- Tables ----

float File_Mpegv::FrameRateOfCode(uint8_t code) {
    switch (code) {
        case 1: return 24000.0f / 1001;
        case 2: return 24;
        case 3: return 25;
        case 4: return 30000.0f / 1001;
        case 5: return 30;
        case 6: return 50;
        case 7: return 60000.0f / 1001;
        case 8: return 60;
        default: return 0;
    }
}

float File_Mpegv::Mpeg1PixelAspect(uint8_t code) {
    static const float kValues[16] = {0,      1.0f,   0.6735f, 0.7031f, 0.7615f, 0.8055f, 0.8437f, 0.8935f,
                                      0.9375f, 0.9815f, 1.0255f, 1.0695f, 1.125f,  1.1575f, 1.2015f, 0};
    return code < 16 ? kValues[code] : 0;
}

float File_Mpegv::Mpeg2DisplayAspect(uint8_t code) {
    switch (code) {
        case 1: return 1.0f;
        case 2: return 4.0f / 3;
        case 3: return 16.0f / 9;
        case 4: return 2.21f;
        default: return 0;
    }
}

// The extension fields are stored one less than their value, so zeros leave the base rate alone
// and the divisor is at least 1. Code 3 with n = 1 and d = 0 gives 25 * 2 / 1 = 50. An unknown
// code gives 0.
float File_Mpegv::FrameRateWithExtension() const {
    return FrameRateOfCode(frame_rate_code) * (frame_rate_extension_n + 1) / (frame_rate_extension_d + 1);
}

// ---- Helpers ----

void File_Mpegv::SetStops(uint8_t first, uint8_t last, uint8_t flags, bool set) {
    // The counter is wider than a byte on purpose: with last = 0xFF, as InitAfterFirstSync passes,
    // a uint8_t would wrap to 0 and the loop would not end.
    for (unsigned code = first; code <= last; ++code) {
        if (set) {
            StartCodeStops[code] |= flags;
        } else {
            StartCodeStops[code] &= static_cast<uint8_t>(~flags);
        }
    }
}

// Sets or clears only kStopContent, according to the caption kinds met so far; kStopResume and
// kStopStart on the same codes are left as they are.
void File_Mpegv::ApplyCaptionRule() {
    SetStops(0x00, 0x00, kStopContent, A53CaptionsSeen || AncillarySeen);
    SetStops(0xB2, 0xB2, kStopContent, A53CaptionsSeen || DvdCaptionsSeen || Scte20CaptionsSeen);
    SetStops(0xB3, 0xB3, kStopContent, A53CaptionsSeen || AncillarySeen);
}

// Replaces the allowed set, whereas AllowCodeRange adds to it. To combine the two, call this one
// first.
void File_Mpegv::AllowCodes(std::initializer_list<uint64_t> codes) {
    AllowedElementCodes.clear();
    for (uint64_t code : codes) AllowElementCode(code);
}

void File_Mpegv::AllowCodeRange(uint64_t first, uint64_t last) {
    for (uint64_t code = first; code <= last; ++code) AllowElementCode(code);
}

// Grows the list as far as the index and creates the record on first use, so skipped indices stay
// null. Records live on the heap, so a reference survives later growth, but not the trimming or
// clearing of its record.
File_Mpegv::TemporalRecord& File_Mpegv::RecordAt(uint64_t index) {
    if (index >= TemporalRecords.size()) TemporalRecords.resize(index + 1);
    std::unique_ptr<TemporalRecord>& slot = TemporalRecords[index];
    if (!slot) slot = std::make_unique<TemporalRecord>();
    return *slot;
}

void File_Mpegv::TrimTemporalRecords() {
    if (TemporalRecords.size() < kTemporalRecordsTrim) return;
    constexpr uint64_t half = kTemporalRecordsTrim / 2;
    TemporalRecords.erase(TemporalRecords.begin(), TemporalRecords.begin() + static_cast<std::ptrdiff_t>(half));
    // The indices move down with the records so that they still name the same ones. With a half of
    // 100, index 130 becomes 30, and index 70, whose record is gone, becomes 0.
    auto lower = [](uint64_t& v) { v = v > half ? v - half : 0; };
    lower(TemporalBase);
    lower(NextA53Record);
    lower(NextScte20Record);
}

void File_Mpegv::ClearTemporalRecords() {
    TemporalRecords.clear();
    TemporalBase = 0;
    NextA53Record = 0;
    NextScte20Record = 0;
}

// Tells whether the unread part of the element holds only zero bytes, looking no further than the
// buffer. An empty rest counts as zero; without a buffer the answer is true only if the element is
// already read to its end.
bool File_Mpegv::RestIsZero(bool skipFirst) const {
    if (BufferData == nullptr) return ElementCursor >= ElementLength;
    const uint64_t start = SatAdd(BufferCursor, ElementCursor);
    uint64_t end = SatAdd(BufferCursor, ElementLength);
    if (end > BufferLength) end = BufferLength;
    uint64_t k = start;
    if (skipFirst && k < end) ++k;
    for (; k < end; ++k) {
        if (BufferData[k] != 0) return false;
    }
    return true;
}

bool File_Mpegv::ReadZeroStuffing() {
    if (!RestIsZero(false)) {
        DistrustElement();
        return false;
    }
    ElementCursor = ElementLength;
    return true;
}

void File_Mpegv::StartCaptionParser(File__Analyze* parser) { StartSubParser(parser, TotalFileSize); }

void File_Mpegv::PassTimestamps(File__Analyze* parser, uint64_t lowerBy) const {
    if (!parser->WantsFeederTiming) return;
    parser->CurrentTiming.ClockTime = CurrentTiming.ClockTime;
    // The all-ones value means no time and passes through unchanged; lowering it would turn it
    // into a huge but plausible time. Other times stop at 0: 30 lowered by 40 gives 0.
    auto lowered = [lowerBy](uint64_t t) {
        if (t == kAll) return t;
        return t > lowerBy ? t - lowerBy : 0;
    };
    parser->CurrentTiming.PresentationTime = lowered(CurrentTiming.PresentationTime);
    parser->CurrentTiming.DecodeTime = lowered(CurrentTiming.DecodeTime);
}

// ---- Sync ----

void File_Mpegv::InitAfterFirstSync() {
    horizontal_size_value = vertical_size_value = 0;
    horizontal_size_extension = vertical_size_extension = 0;
    aspect_ratio_information = frame_rate_code = 0;
    bit_rate_value = 0;
    BitRateConstant = false;
    vbv_buffer_size_value = 0;
    load_intra_quantiser_matrix = load_non_intra_quantiser_matrix = false;
    profile = level = 0xFF;
    ProfileEscape = false;
    progressive_sequence = true;
    chroma_format = 0;
    bit_rate_extension = 0;
    vbv_buffer_size_extension = 0;
    frame_rate_extension_n = frame_rate_extension_d = 0;
    video_format = 5;
    colour_primaries = transfer_characteristics = matrix_coefficients = 0xFF;
    display_horizontal_size = display_vertical_size = 0;
    intra_dc_precision = 0xFF;
    WorkingFrameRate = 0;
    FrameDuration = 0;

    temporal_reference = 0;
    picture_coding_type = 0xFF;
    picture_structure = 3;
    progressive_frame = true;
    top_field_first = repeat_first_field = false;
    SecondField = false;
    LastCountedTemporalReference = 0xFFFF;

    BPictureCount = ProgressiveFrameCount = TopFieldFirstCount = BottomFieldFirstCount = 0;

    GopTimeCode = kNone;
    GopTimeCodeFrames = 0xFF;
    FirstTimeCode = LastTimeCode = kNone;
    FirstTimeCodeFrames = LastTimeCodeFrames = 0xFF;
    GopFlagsStored = false;

    // The table is emptied before the flags are set. Pictures, slices, user data and extensions
    // start without a stop, so ConfirmSync passes over them until a flag is set for them.
    StartCodeStops.fill(0);
    SetStops(0xB3, 0xB3, kStopContent, true);
    SetStops(0xB9, 0xFF, kStopContent, true);

    if (PerFileConfig != nullptr) MacroblockParsing = PerFileConfig->GetMacroblocksParse();
    if (MacroblockParsing) BuildMacroblockTables();
}

// False means that more bytes are needed. True has two meanings, told apart by SyncFound: if set,
// the cursor is on a wanted start code or at the end of the file; if clear, the bytes at the
// cursor are no start code and sync must be found again.
bool File_Mpegv::ConfirmSync() {
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < 4) return false;
    const uint8_t* p = BufferData + BufferCursor;
    if (p[0] != 0 || p[1] != 0 || p[2] != 1) {
        SyncFound = false;
        return true;
    }
    while (SyncFound) {
        const uint8_t code = BufferData[BufferCursor + 3];
        if (StartCodeStops[code] != 0) break;
        // Not wanted: passed over unread, up to the next start code.
        BufferCursor += 4;
        SyncFound = false;
        if (!SyncOnStartCodePrefix()) {
            // At the end of the file no more bytes can come, so the rest is consumed and sync
            // kept, instead of asking for data forever.
            if (TotalFileSize != kAll && SatAdd(BufferFileOffset, BufferLength) == TotalFileSize) {
                BufferCursor = BufferLength;
                SyncFound = true;
                return true;
            }
            return false;
        }
        if (BufferLength - BufferCursor < 4) return false;
    }
    return true;
}

// ---- Element header ----

void File_Mpegv::ReadElementHeader() {
    ElementLevelRecord& element = ElementStack[ElementDepth - 1];
    if (BufferData == nullptr || BufferCursor >= BufferLength) {
        element.Code = kNoStartCode;
        SetElementLength(0);
        return;
    }
    const uint64_t left = BufferLength - BufferCursor;
    const uint8_t* p = BufferData + BufferCursor;
    if (left < 4 || p[0] != 0 || p[1] != 0 || p[2] != 1) {
        // The last bytes of the input, too short for a start code: passed over.
        element.Code = kNoStartCode;
        SetElementLength(left);
        ScanResumeOffset = 0;
        return;
    }
    const uint8_t code = p[3];
    ElementCursor = 4;

    // Continues the search where an earlier call ran out of bytes, so that a long element is not
    // scanned again from its start. An offset outside this element's part of the buffer is
    // ignored.
    uint64_t pos = ScanResumeOffset;
    if (pos < BufferCursor + 4 || pos > BufferLength) pos = BufferCursor + 4;
    bool found = false;
    const uint8_t* b = BufferData;
    while (pos + 4 <= BufferLength) {
        if (b[pos] == 0 && b[pos + 1] == 0 && b[pos + 2] == 1) {
            found = true;
            break;
        }
        // Two bytes at a time are enough, because a prefix has two zeros in a row and one of them
        // is always hit.
        pos += 2;
        while (pos < BufferLength && b[pos] != 0) pos += 2;
        // If the zero hit is the second of a pair, step back to the first. In 5A 5A 5A 00 00 01
        // B3, the position goes 0, 2, 4, then back to 3, where the prefix matches. Past the end,
        // the step back keeps a last byte that was not looked at for the next call.
        if (pos >= BufferLength || b[pos - 1] == 0) --pos;
    }
    if (!found) {
        const bool atEnd = TotalFileSize != kAll && SatAdd(BufferFileOffset, BufferLength) >= TotalFileSize;
        // With no next start code, the end of the buffer ends the element only if the feeder gives
        // whole frames or the file ends here. Otherwise the element stays without length or code
        // until more bytes come.
        if (FramesAreComplete || atEnd) {
            pos = BufferLength;
        } else {
            // A slice begun after a sequence's picture header makes the stream this one, whether
            // its end comes or not: a container whose stream ends with a picture (one picture, a
            // still) does not say where.
            const bool slice = code >= 0x01 && code <= 0xAF;
            FirstSliceOpen = slice && PictureHeaderPending;
            if (IsNestedParser && !StatusBits[IsAccepted] && FirstSliceOpen && SequenceHeaderSeen) MarkAccepted();
            ScanResumeOffset = pos;
            ElementStack[ElementDepth].CutByBufferEnd = true;
            return;
        }
    }
    SetElementLength(pos - BufferCursor);
    ScanResumeOffset = 0;
    element.Code = code;
}

// ---- Dispatch ----

void File_Mpegv::ReadElementBody() {
    // The order of the tests matters: 0x00 is taken first, so the next range means slices 0x01 to
    // 0xAF, and the test up to 0xFF catches only what the named codes left over.
    const uint64_t code = CurrentElementCode;
    if (code == 0x00) {
        ReadPictureHeader();
    } else if (code <= 0xAF) {
        ReadSlice();
    } else if (code == 0xB0 || code == 0xB1 || code == 0xB6) {
        ElementCursor = ElementLength;
    } else if (code == 0xB2) {
        ReadUserData();
    } else if (code == 0xB3) {
        ReadSequenceHeader();
    } else if (code == 0xB4) {
        // sequence_error_code: nothing to read.
    } else if (code == 0xB5) {
        ReadExtension();
    } else if (code == 0xB7) {
        ReadSequenceEnd();
    } else if (code == 0xB8) {
        ReadGroupOfPictures();
    } else if (code <= 0xFF) {
        // System start codes met inside a video stream.
        DistrustElement();
    } else {
        ElementCursor = ElementLength;
    }
}

// ---- Reset after a jump ----

void File_Mpegv::ResetAfterSeek() {
    // Clear first, then set: reading restarts only at a sequence header or a group of pictures.
    // Codes from 0xB9 up keep their flags.
    SetStops(0x00, 0xB8, kStopContent | kStopStart | kStopResume, false);
    SetStops(0xB3, 0xB3, kStopResume, true);
    SetStops(0xB8, 0xB8, kStopResume, true);

    // Only the last time code is forgotten. The first one, taken before the jump, is kept.
    LastTimeCode = kNone;
    LastTimeCodeFrames = 0xFF;
    SequenceHeaderSeen = false;
    LastIPts = kNone;
    IPictureSeen = false;
    LastCountedTemporalReference = 0xFFFF;
    ScanResumeOffset = 0;

    ClearTemporalRecords();

    File__Analyze* parsers[] = {A53CaptionParser.get(), DvdCaptionParser.get(), Scte20Parser.get(),
                                AfdParser.get(),        BarDataParser.get(),    AncillaryAfdParser.get()};
    for (File__Analyze* parser : parsers) {
        if (parser != nullptr) parser->DropSyncAfterSeek();
    }

    if (AncillarySlot != nullptr && *AncillarySlot != nullptr) {
        if (auto* ancillary = dynamic_cast<File_Ancillary*>(*AncillarySlot)) {
            if (ancillary->HeldCdpPackets.empty()) ancillary->AspectRatio = 0;
        }
    }

    if (!StatusBits[IsAccepted]) AllowCodes({0xB3, 0xB8});
}

// ---- Early stop ----

void File_Mpegv::ConsiderEarlyStop() {
    // For a file read directly, the position must lie strictly between the two windows. With a
    // size of 1000 and windows of 100 each, that is 101 to 899. A nested parser only has to be
    // filled.
    const uint64_t position = SatAdd(SatAdd(BufferFileOffset, BufferCursor), ElementCursor);
    const bool knownSize = TotalFileSize != kAll;
    if (IsNestedParser) {
        if (!StatusBits[IsFilled]) return;
    } else {
        if (!knownSize) return;
        const uint64_t windows = SatAdd(HeadWindow, TailWindow);
        // The sum of the windows is compared first, so the subtraction of TailWindow cannot wrap
        // below zero.
        if (!(windows < TotalFileSize) || !(position > HeadWindow) || !(position < TotalFileSize - TailWindow) ||
            !(ParseSpeedSetting <= 0.5f))
            return;
    }

    // A longer scan goes on until ten times FramesToFill, 400 frames for 40. A file read directly
    // can end it sooner, once the position is also clear of windows ten times as large.
    if (NeedsLongerScan && FramesParsed < SatMul(10, FramesToFill)) {
        bool stop = false;
        if (!IsNestedParser && knownSize) {
            const uint64_t head10 = SatMul(10, HeadWindow);
            const uint64_t tail10 = SatMul(10, TailWindow);
            if (SatAdd(head10, tail10) < TotalFileSize && position > head10 && tail10 < TotalFileSize &&
                position < TotalFileSize - tail10)
                stop = true;
        }
        if (!stop) {
            // While the scan goes on, only the elements that the captions found so far call for
            // keep their content stop.
            ApplyCaptionRule();
            return;
        }
    }

    LastTimeCode = kNone;
    LastTimeCodeFrames = 0xFF;
    if (!IsNestedParser) SetStops(0x00, 0x00, kStopResume, false);
    if (!StatusBits[IsFilled]) MarkFilled();
    if (!IsNestedParser) DropSyncAfterSeek();
    // The size check keeps the subtraction from wrapping. Without a known size there is no jump,
    // but the stop still counts as done.
    if (knownSize && TotalFileSize >= TailWindow) RequestSeek(TotalFileSize - TailWindow);
    EarlyStopDone = true;
}

}  // namespace LumoraLib
