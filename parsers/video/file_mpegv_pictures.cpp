// File_Mpegv: the picture header and the slices, whose first one in a picture does the
// per-picture bookkeeping (counting, timing, time codes, ancillary data, fill and jump).
#include "parsers/captions/file_ancillary.h"
#include "parsers/video/file_afdbardata.h"
#include "parsers/video/file_mpegv.h"
#include "parsers/video/picture_event.h"
#include "util/saturating.h"

namespace LumoraLib {

namespace {

// The largest 64-bit value. Below it means an unknown file size or no search limit, and a time
// equal to it is not advanced.
constexpr uint64_t kAll = ~static_cast<uint64_t>(0);

using WoxLib::SatAdd;
using WoxLib::SatMul;

}  // namespace

// ---- Picture header (0x00) ----

void File_Mpegv::ReadPictureHeader() {
    if (!StatusBits[IsAccepted] && !CheckElementCodeAllowed()) return;
    uint32_t bits = 0;
    ReadUInt32BE(bits);
    if (!IsElementIntact()) return;
    // The 32 bits are the temporal reference (10), the type (3), the delay (16) and three bits
    // that belong to the next fields. The cast to 16 bits cuts off what lies above the delay.
    const uint16_t reference = static_cast<uint16_t>(bits >> 22);
    const uint8_t type = (bits >> 19) & 7;
    const uint16_t delay = static_cast<uint16_t>(bits >> 3);
    PreviousPictureCodingType = picture_coding_type;
    temporal_reference = reference;
    picture_coding_type = type;
    vbv_delay = delay;
    // After the coding fields (29 bits; P pictures add their forward vector code, B pictures
    // both codes: 4 bits each) comes extra_bit_picture: each 1 bit is followed by a byte of
    // extra information, a 0 bit ends them; zero stuffing follows.
    uint64_t bit = type == 2 ? 33 : type == 3 ? 37 : 29;
    // Held at the maximum where the product would overflow.
    const uint64_t elementBits = ElementLength < (kAll >> 3) ? ElementLength * 8 : kAll;
    const uint8_t* element = BufferData + BufferCursor;
    // Bit 0 is the highest bit of the first byte, the order in which the stream is read.
    auto bitAt = [&](uint64_t k) { return (element[k >> 3] >> (7 - (k & 7))) & 1; };
    while (bit < elementBits && bitAt(bit) != 0) bit += 9;
    if (bit >= elementBits || BufferCursor + ElementLength > BufferLength) {
        DistrustElement();
        return;
    }
    // Rounds up to the byte that holds the closing 0 bit: bit 29 gives 4 bytes, bit 33 gives 5.
    ElementCursor = (bit + 1 + 7) / 8;
    if (!ReadZeroStuffing()) return;

    // FramesParsed has not been raised for this picture yet, so the event carries the number of
    // frames before it.
    const PictureEvent event =
        MakePictureEvent(SatAdd(BufferFileOffset, BufferCursor), CurrentTiming, StreamIdPath, FramesParsed,
                         FieldsParsed, 0, MpegvPictureCodingTypeToPictureType(type));
    DeliverPictureEvent(PerFileConfig, event);

    if (!IPictureSeen && (type == 1 || type == 4)) IPictureSeen = true;
    // The values for a picture without a coding extension, as in MPEG-1. An extension that follows
    // overwrites them, so they must be set here, ahead of it.
    progressive_frame = true;
    picture_structure = 3;
    if (MacroblockParsing) {
        // Cleared so that a picture without its own extension is not walked with the codes and
        // flags of the one before.
        for (auto& row : f_code) row[0] = row[1] = 0;
        frame_pred_frame_dct = false;
        concealment_motion_vectors = false;
        intra_vlc_format = false;
        WeightCodeTableIndex = 0;
        ScalableExtensionSeen = false;
    }
    RecordAt(TemporalBase + temporal_reference).PictureSeen = true;
    if (type == 1 && PreviousPictureCodingType == 1) LastCountedTemporalReference = 0xFFFF;
    if (!StatusBits[IsAccepted]) {
        AllowedElementCodes.clear();
        AllowCodeRange(0x01, 0xAF);
        AllowElementCode(0xB2);
        AllowElementCode(0xB5);
        AllowElementCode(0xB8);
    }
    // Lets slices through for this picture. ReadSlice withdraws this after the first one unless
    // macroblocks are walked.
    SetStops(0x01, 0xAF, kStopContent, true);
    PictureHeaderPending = true;
    FirstSliceOpen = false;
}

// ---- Slice (0x01 to 0xAF) ----

void File_Mpegv::ReadSlice() {
    if (!StatusBits[IsAccepted] && !CheckElementCodeAllowed()) return;
    if (MacroblockParsing && MpegVersion == 2) {
        WalkSlice();
        if (!IsElementIntact()) return;
        if (!RestIsZero(false)) {
            DistrustElement();
            return;
        }
    }
    ElementCursor = ElementLength;
    if (!IsElementIntact()) return;

    const bool intraOrPredicted = picture_coding_type == 1 || picture_coding_type == 2;
    // Further slices of one picture (walked one by one) count it once and move no clock.
    const bool firstSlice = PictureHeaderPending;
    // Consumed by the first slice, so the steps guarded by firstSlice run once per picture.
    PictureHeaderPending = false;

    // First time code: the earliest picture in display order.
    if (GopFlagsStored && GopTimeCode != kNone) {
        const uint8_t frames = static_cast<uint8_t>(GopTimeCodeFrames + temporal_reference);
        bool take = FirstTimeCode == kNone;
        if (!take) {
            const float candidate = static_cast<float>(GopTimeCode) * WorkingFrameRate + frames;
            const float first = static_cast<float>(FirstTimeCode) * WorkingFrameRate + FirstTimeCodeFrames;
            take = candidate < first;
        }
        if (take) {
            FirstTimeCode = GopTimeCode;
            FirstTimeCodeFrames = frames;
        }
    }
    if (!IgnoreGopTimeCode && intraOrPredicted && GopTimeCode != kNone) {
        LastTimeCode = GopTimeCode;
        LastTimeCodeFrames = static_cast<uint8_t>(GopTimeCodeFrames + temporal_reference);
    }

    // A further slice of a picture already counted (macroblock walk): undo, then count again.
    if (temporal_reference == LastCountedTemporalReference) {
        // This also covers the second field of a pair, which has the same temporal reference: the
        // pair ends up as one frame. The tests against 0 keep the counters from wrapping.
        if (FramesParsed != 0) --FramesParsed;
        if (FramesInChunk != 0) --FramesInChunk;
        if (IPictureSeen && FrameNumber != kNone && FrameNumber != 0) --FrameNumber;
    } else {
        LastCountedTemporalReference = temporal_reference;
    }

    // Presentation time from the distance to the last I picture.
    if (picture_coding_type == 1) {
        LastITemporalReference = temporal_reference;
        LastIPts = CurrentTiming.PresentationTime;
    }
    if (LastIPts != kNone) {
        const int64_t distance = static_cast<int64_t>(temporal_reference) - static_cast<int64_t>(LastITemporalReference);
        const int64_t offset = distance * static_cast<int64_t>(FrameDuration);
        const int64_t pts = static_cast<int64_t>(LastIPts) + offset;
        CurrentTiming.PresentationTime = pts < 0 ? 0 : static_cast<uint64_t>(pts);
        if (FirstPresentationTime == kNone && picture_coding_type == 1)
            FirstPresentationTime = CurrentTiming.PresentationTime;
    }

    // Ancillary data shared with the container.
    if (AncillarySlot != nullptr) {
        AncillarySeen = true;
        // Ancillary data may turn up late, so the normal fill condition is held off until ten
        // times FramesToFill.
        NeedsLongerScan = true;
        SyncSearchLimit = kAll;
        // Someone else may have filled the slot already, and then that parser is used without
        // owning it. One made here belongs to OwnedAncillary, and the destructor clears the slot.
        if (*AncillarySlot == nullptr) {
            OwnedAncillary = std::make_unique<File_Ancillary>();
            StartSubParser(OwnedAncillary.get(), TotalFileSize);
            *AncillarySlot = OwnedAncillary.get();
        }
        if (auto* ancillary = dynamic_cast<File_Ancillary*>(*AncillarySlot)) {
            // The same four-bit code names a pixel aspect in MPEG-1 and a display aspect in
            // MPEG-2.
            ancillary->AspectRatio =
                MpegVersion == 1 ? Mpeg1PixelAspect(aspect_ratio_information) : Mpeg2DisplayAspect(aspect_ratio_information);
            ancillary->FrameRate = FrameRateWithExtension();
            if (ancillary->StatusBits[IsAccepted]) FeedSubParser(ancillary, nullptr, 0);
        }
    }
    if (AncillarySlot != nullptr && *AncillarySlot != nullptr) {
        if (auto* ancillary = dynamic_cast<File_Ancillary*>(*AncillarySlot)) {
            if (!ancillary->AfdBarDataPackets.empty()) {
                if (!AncillaryAfdParser) {
                    AncillaryAfdParser = std::make_unique<File_AfdBarData>();
                    StartSubParser(AncillaryAfdParser.get(), TotalFileSize);
                    AncillaryAfdParser->Format = File_AfdBarData::kFormatSmpte2016;
                }
                if (AncillaryAfdParser->WantsFeederTiming) AncillaryAfdParser->CurrentTiming.DecodeTime = CurrentTiming.DecodeTime;
                // The packet is taken before the finished test, so TakeAfdBarData is called even
                // when the parser wants no more.
                if (ancillary->TakeAfdBarData(AfdPacket) && !AncillaryAfdParser->StatusBits[IsFinished])
                    FeedSubParser(AncillaryAfdParser.get(), AfdPacket.data(), AfdPacket.size());
            }
        }
    }

    // This element ends the file, so no more frames can come. Lowering the target here, before the
    // counting, lets the fill condition below hold unless a longer scan is wanted.
    if (TotalFileSize != kAll && SatAdd(SatAdd(BufferFileOffset, BufferCursor), ElementLength) == TotalFileSize)
        FramesToFill = FramesParsed;

    // Counting.
    if (!IgnoreGopTimeCode && intraOrPredicted && LastTimeCode != kNone) {
        // Moves the last time code past the time this picture is shown. In a progressive sequence
        // a repeated picture lasts two frames, or three with top_field_first.
        uint8_t add = 1;
        if (progressive_sequence && repeat_first_field) add = top_field_first ? 3 : 2;
        LastTimeCodeFrames = static_cast<uint8_t>(LastTimeCodeFrames + add);
    }
    ++FramesParsed;
    ++FramesInChunk;
    if (IPictureSeen && FrameNumber != kNone) ++FrameNumber;
    const bool fieldPicture = !progressive_sequence && picture_structure != 3;
    if (fieldPicture && firstSlice) {
        ++FieldsParsed;
        ++FieldCounterInBlock;
    }
    if (picture_coding_type == 3 && firstSlice) ++BPictureCount;

    // Timing.
    uint64_t step = firstSlice ? FrameDuration : 0;
    if (fieldPicture) step /= 2;
    if (repeat_first_field && firstSlice) {
        if (!progressive_sequence) {
            // An interlaced sequence repeats one field, so the picture lasts one and a half
            // frames: 40 ms becomes 60 ms.
            step += FrameDuration / 2;
        } else {
            step += FrameDuration;
            if (top_field_first) step += FrameDuration;
        }
    }
    if (CurrentTiming.DecodeTime != kAll) {
        CurrentTiming.DecodeTime = SatAdd(CurrentTiming.DecodeTime, step);
        // The end is the highest time reached. For presentation times below this matters more,
        // since B pictures make them go back.
        if (CurrentTiming.DecodeTime > DtsEnd) DtsEnd = CurrentTiming.DecodeTime;
    }
    if (CurrentTiming.PresentationTime != kAll) {
        CurrentTiming.PresentationTime = SatAdd(CurrentTiming.PresentationTime, step);
        if (CurrentTiming.PresentationTime > PresentationTimeEnd) PresentationTimeEnd = CurrentTiming.PresentationTime;
    }

    if (!StatusBits[IsAccepted]) AllowCodes({0x00, 0xB3, 0xB8});
    // Without a macroblock walk one slice per picture is enough; the next picture header turns
    // slices on again.
    if (!MacroblockParsing) SetStops(0x01, 0xAF, kStopContent, false);
    // Comes after the code list above is set, because that list is needed only while the stream is
    // not accepted.
    if (!StatusBits[IsAccepted]) MarkAccepted();

    // Fill, then perhaps the jump to the end of the file.
    if ((!StatusBits[IsFilled] && !NeedsLongerScan && FramesParsed >= FramesToFill) ||
        FramesParsed >= SatMul(10, FramesToFill)) {
        MarkFilled();
        // Without a known size there is no end to jump to, so the parser may only finish early.
        if (TotalFileSize == kAll) {
            FinishEarlyIfQuick();
        } else if (!IsNestedParser && ParseSpeedSetting < 1.0f &&
                   SatMul(2, SatAdd(SatAdd(BufferLength, TailWindow), BufferFileOffset)) < TotalFileSize) {
            // The jump is made only if what was read and the tail window together are less than
            // half the file: 4 MB read and a 2 MB tail need more than 12 MB. Sync is dropped
            // because parsing resumes at an arbitrary byte.
            DropSyncAfterSeek();
            // Keeps the unsigned subtraction from wrapping when the window is larger than the
            // file.
            if (TotalFileSize >= TailWindow) RequestSeek(TotalFileSize - TailWindow);
        }
    }
}

}  // namespace LumoraLib
