// File_Mpeg4v: groups of VOP and VOP headers — counting, time codes, decoding times, the
// picture event and the decision to fill and jump towards the end of the file.
#include "parsers/video/file_mpeg4v.h"
#include "parsers/video/picture_event.h"
#include "parsers/video/start_code_framing.h"

namespace LumoraLib {

namespace {

using Flag = File_Mpeg4v::ComplexityFlag;

// The complexity estimation fields a VOP header carries, by coding type, in stream order.
constexpr Flag kIntraFields[] = {
    Flag::Opaque, Flag::Transparent, Flag::IntraCae, Flag::InterCae, Flag::NoUpdate, Flag::Upsampling,
    Flag::IntraBlocks, Flag::NotCodedBlocks, Flag::DctCoefs, Flag::DctLines, Flag::VlcSymbols,
    Flag::VlcBits, Flag::Sadct};
constexpr Flag kPredictedFields[] = {
    Flag::Opaque, Flag::Transparent, Flag::IntraCae, Flag::InterCae, Flag::NoUpdate, Flag::Upsampling,
    Flag::IntraBlocks, Flag::NotCodedBlocks, Flag::DctCoefs, Flag::DctLines, Flag::VlcSymbols,
    Flag::VlcBits, Flag::InterBlocks, Flag::Inter4vBlocks, Flag::Apm, Flag::Npm, Flag::ForwBackMcQ,
    Flag::Halfpel2, Flag::Halfpel4, Flag::Sadct, Flag::Quarterpel};
constexpr Flag kBidirectionalFields[] = {
    Flag::Opaque, Flag::Transparent, Flag::IntraCae, Flag::InterCae, Flag::NoUpdate, Flag::Upsampling,
    Flag::IntraBlocks, Flag::NotCodedBlocks, Flag::DctCoefs, Flag::DctLines, Flag::VlcSymbols,
    Flag::VlcBits, Flag::InterBlocks, Flag::Inter4vBlocks, Flag::Apm, Flag::Npm, Flag::ForwBackMcQ,
    Flag::Halfpel2, Flag::Halfpel4, Flag::InterpolateMcQ, Flag::Sadct, Flag::Quarterpel};
constexpr Flag kSpriteFields[] = {
    Flag::IntraBlocks, Flag::NotCodedBlocks, Flag::DctCoefs, Flag::DctLines, Flag::VlcSymbols,
    Flag::VlcBits, Flag::InterBlocks, Flag::Inter4vBlocks, Flag::Apm, Flag::Npm, Flag::ForwBackMcQ,
    Flag::Halfpel2, Flag::Halfpel4, Flag::InterpolateMcQ};

constexpr uint64_t kTailToRead = 0x100000;

}  // namespace

void File_Mpeg4v::ReadGroupOfVop() {
    AttachFastBitReader();
    const uint32_t hours = Bits(5);
    const uint32_t minutes = Bits(6);
    Marker();
    const uint32_t seconds = Bits(6);
    Skip(1);
    Skip(1);
    EndBitReading();
    if (!IsElementIntact()) return;
    const int32_t t = static_cast<int32_t>((hours * 60 + minutes) * 60 + seconds);
    if (GovFirstSeconds == -1) GovFirstSeconds = t;
    GovLastSeconds = t;
    VopLastMilliseconds = 0xFFFF;
    CheckExpected();
    SetExpected({{0x00, 0x1E}});
}

void File_Mpeg4v::ReadVop() {
    if (ElementEndsAtFileEnd(*this)) FramesToParse = FramesParsed;
    ++FramesParsed;
    ++FramesInChunk;
    if (FramesInChunk > VopsPerChunkMax) VopsPerChunkMax = FramesInChunk;
    if (FrameNumber != kNone) ++FrameNumber;

    AttachFastBitReader();
    const uint8_t codingType = static_cast<uint8_t>(Bits(2));
    uint32_t moduloTimeBase = 0;
    while (BitReader.BitsRemaining != 0 && Bit()) ++moduloTimeBase;
    Marker();

    if (VopTimeIncrementBits == 0) {
        EndBitReading();
        if (IsElementIntact() && FramesParsed >= FramesToParse && StreamCountOf(Stream_Video) == 0) {
            MarkAccepted();
            FinishEarlyIfQuick();
        }
        return;
    }

    const uint32_t timeIncrement = Bits(VopTimeIncrementBits);
    Marker();
    bool vopCoded = false;
    if (BitReader.BitsRemaining == 0) {
        DistrustCompleteElement();
    } else {
        vopCoded = Bit();
    }
    if (vopCoded) {
        if (NewPredEnable) {
            const uint8_t idBits = static_cast<uint8_t>(VopTimeIncrementBits + 3 > 15 ? 15 : VopTimeIncrementBits + 3);
            Skip(idBits);
            if (Bit()) Skip(idBits);
            Marker();
        }
        if (Shape != 2 && (codingType == 1 || (codingType == 3 && SpriteEnable == 2))) Skip(1);
        if (ReducedResolutionVopEnable && Shape == 0 && (codingType == 0 || codingType == 1)) Skip(1);
        if (Shape != 0) {
            if (!(SpriteEnable == 1 && codingType == 0)) {
                for (int k = 0; k < 4; ++k) {
                    Skip(13);
                    Marker();
                }
            }
            if (Shape != 2 && Scalability && EnhancementType) Skip(1);
            Skip(1);
            if (Bit()) Skip(8);
        }
        if (Shape != 2 && !ComplexityEstimationDisable && EstimationMethod == 0) {
            auto skipFields = [this](const Flag* fields, size_t count) {
                for (size_t k = 0; k < count; ++k) {
                    if (ComplexityFlags[fields[k]]) Skip(fields[k] == Flag::VlcBits ? 4 : 8);
                }
            };
            switch (codingType) {
                case 0: skipFields(kIntraFields, std::size(kIntraFields)); break;
                case 1: skipFields(kPredictedFields, std::size(kPredictedFields)); break;
                case 2: skipFields(kBidirectionalFields, std::size(kBidirectionalFields)); break;
                default:
                    if (SpriteEnable == 1) skipFields(kSpriteFields, std::size(kSpriteFields));
                    break;
            }
        }
        if (Shape != 2) {
            Skip(3);
            if (Interlaced) {
                if (Bit()) ++TopFieldFirstCount;
                else ++BottomFieldFirstCount;
                Skip(1);
            }
        }
        if (IsElementIntact()) {
            if (codingType == 2) {
                ++BVopRun;
                if (BVopRun > BVopRunMax) BVopRunMax = BVopRun;
            } else {
                BVopRun = 0;
            }
        }
    }
    EndBitReading();
    if (!IsElementIntact()) return;

    if (VopTimeIncrementResolution != 0) {
        // The time within the group of VOP. A VOP that seems to go back in time by more
        // than half a second lost its modulo_time_base: it is taken a second later. The
        // comparison is made in 32 bits so that it always ends.
        uint32_t t = static_cast<uint16_t>(moduloTimeBase * 1000 +
                                           static_cast<uint16_t>(timeIncrement) * 1000 / VopTimeIncrementResolution);
        if (VopLastMilliseconds != 0xFFFF) {
            while (t + 500 < VopLastMilliseconds) t += 1000;
        }
        if (t > 0xFFFE) t = 0xFFFE;
        VopLastMilliseconds = static_cast<uint16_t>(t);
        if (VopFirstMilliseconds == 0xFFFF) VopFirstMilliseconds = static_cast<uint16_t>(t);

        if (CurrentTiming.DecodeTime != FrameTiming::kNoValue) {
            if (FixedVopTimeIncrement != 0) {
                CurrentTiming.DecodeTime += static_cast<uint64_t>(FixedVopTimeIncrement) * 1000000000ull /
                                            VopTimeIncrementResolution;
            } else {
                CurrentTiming.DecodeTime = FrameTiming::kNoValue;
            }
        }
    }

    CheckExpected();
    SetExpected({{0x00, 0x2E}, {0xB1, 0xB1}, {0xB3, 0xB3}, {0xB5, 0xB6}});

    if (FramesParsed == 2 && !StatusBits[IsAccepted]) MarkAccepted();

    const PictureEvent event =
        MakePictureEvent(BufferFileOffset + BufferCursor, CurrentTiming, StreamIdPath, FramesParsed, FieldsParsed, 0,
                         codingType);

    if (FramesParsed >= FramesToParse && StreamCountOf(Stream_Video) == 0) {
        if (IsNestedParser) {
            FinishEarlyIfQuick();
            // A container that has this parser see every frame it feeds still stops feeding a
            // quick read once the frames to come can change nothing: a low-delay stream has no
            // B-VOPs (no run of them, no packed bitstream) and progressive pictures no field
            // order to count.
            if (NeverStopEarly && ParseSpeedSetting < 1.0f && LowDelay && !Interlaced && BVopRunMax == 0 &&
                VopsPerChunkMax <= 1)
                MarkFilled();
        } else {
            MarkFilled();
            // The last time codes give the duration: read the last mebibyte of a long file.
            // The jump is made only forward and only for a file of known size.
            if (ParseSpeedSetting < 1.0f && TotalFileSize != kNone && TotalFileSize >= kTailToRead &&
                TotalFileSize - kTailToRead > BufferFileOffset + BufferCursor + ElementLength) {
                SyncFound = false;
                ResetAfterSeek();
                FrameNumber = kNone;  // pictures past the jump are not counted
                CurrentTiming.Clear();
                RequestSeek(TotalFileSize - kTailToRead);
            }
        }
    }

    DeliverPictureEvent(PerFileConfig, event);
}

}  // namespace LumoraLib
