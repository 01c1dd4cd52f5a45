/*
 * Finds VC-1 data units by their start codes, reads the headers among them and the first bits of
 * frames, and describes the video from what was gathered. StartCodeWanted decides which units the
 * sync stops at and AllowOnly which may come next; both are opened step by step, from sequence
 * header to entry point to frame. ReadSequenceHeader stores its result in Sequence, on which the
 * reading of entry points and frames depends. Frames add to counters, times and a pulldown
 * history, which CompleteStreamFields and FinalizeStreamFields turn into fields. WMV3 and
 * frame-only input has no start codes and takes each buffer as one element.
 */
#include "parsers/video/file_vc1.h"

#include <cmath>
#include <string>

#include "engine/library_config.h"
#include "parsers/video/picture_event.h"
#include "util/saturating.h"

namespace LumoraLib {

namespace {

// These are the bytes that follow the 00 00 01 prefix.
constexpr uint8_t kEndOfSequence = 0x0A;
constexpr uint8_t kSlice = 0x0B;
constexpr uint8_t kField = 0x0C;
constexpr uint8_t kFrame = 0x0D;
constexpr uint8_t kEntryPoint = 0x0E;
constexpr uint8_t kSequenceHeader = 0x0F;

// Only the first bytes of a frame BDU are read; the rest is passed over by the next sync.
constexpr uint64_t kFrameHeadBytes = 16;
// When no start code turns up within this distance, the search stops and the frame is cut to
// kFrameHeadBytes.
constexpr uint64_t kFrameScanLimit = 20;

enum PictureKind : uint8_t { kI, kP, kB, kBI, kSkipped };

// Indexed by the two-bit Profile of the sequence header.
const char16_t* const kProfileNames[4] = {u"SP", u"MP", u"CP", u"AP"};

using WoxLib::SatAdd;

// BI pictures are reported as bidirectional, although they have a kind of their own here.
uint8_t PictureEventTypeOf(PictureKind kind) {
    switch (kind) {
        case kI: return PictureEventType::Intra;
        case kP: return PictureEventType::Predicted;
        case kB: case kBI: return PictureEventType::Bidirectional;
        case kSkipped: return PictureEventType::Fourth;
    }
    return PictureEventType::Unknown;
}

}  // namespace

// Gives the rate times 1000; ReadSequenceHeader divides by 1000 or 1001, so code 1 yields 24 or
// 23.976. An unlisted code gives 0, which later counts as no rate.
uint32_t NameVc1FrameRateNumerator(uint8_t code) {
    switch (code) {
        case 1: return 24000;
        case 2: return 25000;
        case 3: return 30000;
        case 4: return 50000;
        case 5: return 60000;
        case 6: return 48000;
        case 7: return 72000;
        default: return 0;
    }
}

// Width of a pixel over its height. Code 15 uses the two explicit sizes: stored values 3 and 2
// mean 4/3. The result is never zero.
float Vc1PixelAspectRatio(uint8_t code, uint8_t horizontal, uint8_t vertical) {
    switch (code) {
        case 2: return 12.0f / 11;
        case 3: return 10.0f / 11;
        case 4: return 16.0f / 11;
        case 5: return 40.0f / 33;
        case 6: return 24.0f / 11;
        case 7: return 20.0f / 11;
        case 8: return 32.0f / 11;
        case 9: return 80.0f / 33;
        case 10: return 18.0f / 11;
        case 11: return 15.0f / 11;
        case 12: return 64.0f / 33;
        case 13: return 160.0f / 99;
        // The explicit sizes are stored less one (1 to 256 each).
        case 15: return (horizontal + 1.0f) / (vertical + 1.0f);
        default: return 1.0f;  // 0, 1 and 14
    }
}

File__Analyze* CreateFileVc1() { return new File_Vc1(); }

File_Vc1::File_Vc1() {
    ParserLabel = u"VC-1";
    StreamIdPath.ParserIds[0] = PictureEventParserId::Vc1;
    StreamIdPath.Widths[0] = 0;
    NeedsSync = true;
    SyncGiveUpOffset = 65536;
    // A stream of its own shows its headers within the first mebibyte.
    CandidateGiveUpOffset = 1048576;
    WantsFeederTiming = true;
    IsElementaryInput = true;
    FrameNumber = 0;
}

File_Vc1::~File_Vc1() = default;

// Counting references anew keeps B pictures after a seek from extending PresentationTimeEnd until
// two references have been read.
void File_Vc1::ResetAfterSeek() { RefFramesCount = 0; }

// ---- Sync ----

bool File_Vc1::CheckLeadingSignature() {
    if (!RejectIfContainerData()) return false;
    if (!NeedsSync) {
        // Frames handed over one by one: no sync to find, the first buffer starts the stream.
        InitAfterFirstSync();
        FirstSyncOffset = BufferFileOffset;
    }
    return true;
}

bool File_Vc1::FindSync() { return SyncOnStartCodePrefix(); }

// False asks for more data. True with SyncFound cleared means the sync is lost and has to be
// searched for again.
bool File_Vc1::ConfirmSync() {
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < 3) return false;
    const uint8_t* b = BufferData + BufferCursor;
    if (b[0] != 0 || b[1] != 0 || b[2] != 1) {
        SyncFound = false;
        return true;
    }
    return SkipUnwantedStartCodes();
}

// Moves on to the next start code whose kind is wanted. Before the first sequence header only 0x0F
// is, so frames and entry points ahead of it are stepped over. False means that more data is
// needed to decide.
bool File_Vc1::SkipUnwantedStartCodes() {
    while (BufferLength - BufferCursor >= 4) {
        const uint8_t* b = BufferData + BufferCursor;
        if (b[0] != 0 || b[1] != 0 || b[2] != 1) break;
        if (StartCodeWanted[b[3]]) return true;
        BufferCursor += 4;
        SyncFound = false;
        if (!FindSync()) {
            // At the end of the file no further bytes can come, so the search ends here instead of
            // waiting for them.
            if (SatAdd(BufferFileOffset, BufferLength) >= TotalFileSize) {
                SyncFound = true;
                return true;
            }
            return false;
        }
        if (BufferLength - BufferCursor < 4) return false;
    }
    // Three bytes can hold the prefix but not the code behind it.
    if (BufferLength - BufferCursor == 3) return false;
    DistrustElement();
    return FindSync();
}

// Returns the parser to the state before any header. Just the sequence header is wanted at first,
// and the header methods open the other codes as they succeed.
void File_Vc1::InitAfterFirstSync() {
    TopFieldFirstCount = 0;
    BottomFieldFirstCount = 0;
    FrameCodingModeCounts.fill(0);
    if (FrameNumber == kNone) FrameNumber = 0;
    Sequence = SequenceHeader();
    PulldownHistoryCount = 0;
    PendingPulldownCount = 0;
    // A stream of its own counts its decode time from zero; a nested parser keeps the time it was
    // given.
    if (!IsNestedParser) CurrentTiming.DecodeTime = 0;
    StartCodeWanted.fill(false);
    StartCodeWanted[kSequenceHeader] = true;
}

// ---- Elements ----

bool File_Vc1::FindElementEnd(uint64_t& length) {
    // Finds the next start code, which ends the element. If the buffer ends first, ScanOffset
    // remembers how far the search came, relative to the element. ScanElementStart ties it to a
    // file position, so a call for another element starts over at 4, behind its own start code.
    const uint8_t* b = BufferData;
    const uint64_t start = SatAdd(BufferFileOffset, BufferCursor);
    if (ScanOffset == 0 || ScanElementStart != start) {
        ScanElementStart = start;
        ScanOffset = 4;
    }
    uint64_t p = BufferCursor + ScanOffset;
    const uint8_t code = static_cast<uint8_t>(CurrentElementCode);
    while (p <= BufferLength && BufferLength - p >= 4) {
        if (b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 1) break;
        // The prefix holds two zero bytes in a row, so looking at every second byte cannot miss
        // it. With zeros at 9 and 10 and the search at 8, the step lands on 10; byte 9 is zero as
        // well, so p goes back to 9 and the test above matches.
        p += 2;
        while (p < BufferLength && b[p] != 0) p += 2;
        if (p >= BufferLength || b[p - 1] == 0) --p;
        // The frame header lies in the first bytes, so there is no need to wait until a large
        // frame is wholly in the buffer.
        if (code == kFrame && p > BufferCursor + kFrameScanLimit) {
            length = kFrameHeadBytes;
            ScanOffset = 0;
            return true;
        }
    }
    // No start code follows in the buffer. With complete frames or at the end of the file the
    // element takes what is left; otherwise the position is kept and more data is awaited.
    if (p > BufferLength || BufferLength - p < 4) {
        if (FramesAreComplete || SatAdd(BufferFileOffset, BufferLength) >= TotalFileSize) {
            p = BufferLength;
        } else {
            ScanOffset = p - BufferCursor;
            return false;
        }
    }
    length = p - BufferCursor;
    ScanOffset = 0;
    return true;
}

void File_Vc1::ReadElementHeader() {
    ElementLevelRecord& element = ElementStack[ElementDepth - 1];
    // Without start codes nothing marks an end inside the buffer, so the element is the whole rest
    // of it.
    if (FromWmv3 || OnlyFrames) {
        // With WMV3 the first buffer is the sequence header; the buffers after it are frames.
        CurrentElementCode = FromWmv3 && !Wmv3HeaderRead ? kSequenceHeader : kFrame;
        element.Code = CurrentElementCode;
        SetElementLength(BufferLength - BufferCursor);
        return;
    }
    uint8_t code = 0;
    SkipBytes(3);
    ReadUInt8(code);
    element.Code = code;
    CurrentElementCode = code;
    // A failed read leaves no usable code, so no end is searched for.
    if (!IsElementIntact()) return;
    uint64_t length = 0;
    if (!FindElementEnd(length)) {
        ElementStack[ElementDepth].CutByBufferEnd = true;
        return;
    }
    SetElementLength(length);
}

void File_Vc1::ReadElementBody() {
    const uint8_t code = static_cast<uint8_t>(CurrentElementCode);
    // End of sequence, slices and fields are accepted without being read. Codes outside the known
    // ones cast doubt on the sync itself.
    switch (code) {
        case kFrame: ReadFrameHeader(); break;
        case kEntryPoint: ReadEntryPointHeader(); break;
        case kSequenceHeader: ReadSequenceHeader(); break;
        case kEndOfSequence:
        case kSlice:
        case kField:
            break;
        default:
            if (code < 0x1B || code > 0x1F) DistrustElement();  // 0x1B to 0x1F: user data
            break;
    }
}

// Checks the remaining bits before it skips. Callers do not test each skip; they ask
// IsElementIntact once, after the header has been read.
void File_Vc1::SkipBitsChecked(uint32_t count) {
    if (BitReader.BitsRemaining < count) {
        DistrustElement();
        return;
    }
    BitReader.SkipBits(count);
}

// Expects a one bit and then nothing but zero bytes up to the end of the element. This also checks
// the fields before it: if an optional field was counted wrongly, the bits at this point rarely
// fit.
void File_Vc1::ExpectTrailingBits() {
    ExpectOneBit();
    EndBitReading();
    if (!IsElementIntact()) return;
    const uint8_t* b = BufferData + BufferCursor;
    for (uint64_t k = ElementCursor; k < ElementLength; ++k) {
        if (b[k] != 0) {
            DistrustElement();
            return;
        }
    }
    ElementCursor = ElementLength;
}

// Called for each intact frame, so an unchanged pair returns early. The list is tested for being
// empty too, because the remembered pair alone does not show that the codes are still in it.
void File_Vc1::AllowOnly(uint8_t first, uint8_t second) {
    if (AllowedFirst == first && AllowedSecond == second && !AllowedElementCodes.empty()) return;
    AllowedElementCodes.clear();
    AllowElementCode(first);
    AllowElementCode(second);
    AllowedFirst = first;
    AllowedSecond = second;
}

// Returns 0 when no duration is known, and ReadFrameHeader then leaves the times as they are.
uint64_t File_Vc1::FrameDurationNs() const {
    // A frame-rate code of 0 (or a reserved one) gives no rate: no duration to divide by it.
    if (!Sequence.FrameRateFlag || !(FrameRate > 0)) return 0;
    // Rounded to the nearest nanosecond: 25 frames a second give 40000000.
    return static_cast<uint64_t>(std::floor(1e9 / FrameRate + 0.5));
}

void File_Vc1::ReadSequenceHeader() {
    // The fields are read into a copy, so a broken header leaves Sequence as it was. Fields that
    // the new header does not carry keep their earlier values.
    SequenceHeader s = Sequence;
    AttachFastBitReader();
    ReadBitsToUInt8(2, s.Profile);
    // The 2 profile bits, these 29 and the one bit expected at the end make 32 bits, or four
    // bytes.
    if (s.Profile == 0 || s.Profile == 1) {
        SkipBitsChecked(29);
    } else if (s.Profile == 3) {
        uint8_t skipped = 0;
        ReadBitsToUInt8(3, s.Level);
        ReadBitsToUInt8(2, s.ColorDiffFormat);
        ReadBitsToUInt8(3, skipped);  // FRMRTQ_POSTPROC
        ReadBitsToUInt8(5, skipped);  // BITRTQ_POSTPROC
        SkipBitsChecked(1);           // POSTPROCFLAG
        ReadBitsToUInt16(12, s.MaxCodedWidth);
        ReadBitsToUInt16(12, s.MaxCodedHeight);
        ReadBitFlag(s.Pulldown);
        ReadBitFlag(s.Interlace);
        ReadBitFlag(s.FrameCounterFlag);
        ReadBitFlag(s.FrameInterpolationFlag);
        SkipBitsChecked(1);  // reserved
        ReadBitFlag(s.ProgressiveSegmentedFrame);
        bool displayExtension = false;
        ReadBitFlag(displayExtension);
        if (displayExtension) {
            SkipBitsChecked(28);  // DISP_HORIZ_SIZE, DISP_VERT_SIZE
            bool aspectRatioFlag = false;
            ReadBitFlag(aspectRatioFlag);
            if (aspectRatioFlag) {
                ReadBitsToUInt8(4, s.AspectRatio);
                // 15 announces explicit sizes; with other codes they are not in the stream, and
                // reading them would shift what follows.
                if (s.AspectRatio == 15) {
                    ReadBitsToUInt8(8, s.AspectHorizontal);
                    ReadBitsToUInt8(8, s.AspectVertical);
                }
            }
            ReadBitFlag(s.FrameRateFlag);
            if (s.FrameRateFlag) {
                ReadBitFlag(s.FrameRateIndicator);
                if (s.FrameRateIndicator) {
                    ReadBitsToUInt16(16, s.FrameRateExponent);
                } else {
                    ReadBitsToUInt8(8, s.FrameRateNumerator);
                    ReadBitsToUInt8(4, s.FrameRateDenominator);
                }
            }
            bool colorFormatFlag = false;
            ReadBitFlag(colorFormatFlag);
            if (colorFormatFlag) SkipBitsChecked(24);  // COLOR_PRIM, TRANSFER_CHAR, MATRIX_COEF
        }
        ReadBitFlag(s.HrdParamFlag);
        if (s.HrdParamFlag) {
            uint8_t bitRateExponent = 0, bufferSizeExponent = 0;
            ReadBitsToUInt8(5, s.LeakyBuckets);
            ReadBitsToUInt8(4, bitRateExponent);
            ReadBitsToUInt8(4, bufferSizeExponent);
            // The copy still holds the count of the previous header; without the reset the new
            // sizes would be appended to the old ones.
            s.HrdBufferSizeCount = 0;
            for (uint8_t k = 0; k < s.LeakyBuckets && IsElementIntact(); ++k) {
                uint16_t buffer = 0;
                SkipBitsChecked(16);  // HRD_RATE
                ReadBitsToUInt16(16, buffer);
                // Up to 2^16 x 2^16: kept in 64 bits.
                s.HrdBufferSizes[s.HrdBufferSizeCount++] = (static_cast<uint64_t>(buffer) + 1) << (bufferSizeExponent + 1);
            }
        }
    } else {
        DistrustCompleteElement();  // reserved profile
        return;
    }
    ExpectTrailingBits();
    if (!IsElementIntact()) return;

    Sequence = s;
    // A frame or an entry point may follow. Wanting their start codes as well makes the sync stop
    // at them from now on.
    AllowOnly(kFrame, kEntryPoint);
    StartCodeWanted[kFrame] = true;
    StartCodeWanted[kEntryPoint] = true;
    if (Sequence.FrameRateFlag) {
        if (Sequence.FrameRateIndicator) {
            // Steps of 1/32: a stored 799 gives 800 x 0.03125 = 25.
            FrameRate = static_cast<float>((Sequence.FrameRateExponent + 1) * 0.03125);
        } else if (Sequence.FrameRateDenominator == 1 || Sequence.FrameRateDenominator == 2) {
            // Code 3 gives 30000 / 1000 = 30 with denominator 1, and 30000 / 1001 = 29.970 with
            // denominator 2.
            FrameRate = static_cast<float>(NameVc1FrameRateNumerator(Sequence.FrameRateNumerator)) /
                        (Sequence.FrameRateDenominator == 1 ? 1000.0f : 1001.0f);
        }
    }
    // WMV3 input gets no entry point that could accept the stream, so its header does.
    // Wmv3HeaderRead makes ReadElementHeader treat the next buffers as frames.
    if (FromWmv3) {
        Wmv3HeaderRead = true;
        if (!StatusBits[IsAccepted]) MarkAccepted();
        FinishEarlyIfQuick();
    }
}

void File_Vc1::ReadEntryPointHeader() {
    AttachFastBitReader();
    bool panScan = false, extendedMv = false, codedSize = false, rangeY = false, rangeUv = false;
    SkipBitsChecked(2);  // BROKEN_LINK, CLOSED_ENTRY
    ReadBitFlag(panScan);
    SkipBitsChecked(3);  // REFDIST_FLAG, LOOPFILTER, FASTUVMC
    ReadBitFlag(extendedMv);
    SkipBitsChecked(6);  // DQUANT, VSTRANSFORM, OVERLAP, QUANTIZER
    // One byte for each leaky bucket. The number comes from the sequence header, so a wrong one
    // there would misplace the remaining fields.
    if (Sequence.HrdParamFlag) SkipBitsChecked(8u * Sequence.LeakyBuckets);  // HRD_FULL
    ReadBitFlag(codedSize);
    if (codedSize) SkipBitsChecked(24);  // CODED_WIDTH, CODED_HEIGHT
    // The flag was read further up, but the bit it announces stands behind the coded size.
    if (extendedMv) SkipBitsChecked(1);  // EXTENDED_DMV
    ReadBitFlag(rangeY);
    if (rangeY) SkipBitsChecked(3);
    ReadBitFlag(rangeUv);
    if (rangeUv) SkipBitsChecked(3);
    ExpectTrailingBits();
    if (!IsElementIntact()) return;

    // State is changed after the trailing bits have proved the header, not before.
    PanScanFlag = panScan;
    CheckElementCodeAllowed();
    AllowOnly(kFrame, kFrame);
    StartCodeWanted[kFrame] = true;
    EntryPointSeen = true;
    // The stream is accepted here because an entry point is wanted only after a valid sequence
    // header.
    if (!StatusBits[IsAccepted]) MarkAccepted();
}

void File_Vc1::ReadFrameHeader() {
    const uint64_t bodyOffset = SatAdd(BufferFileOffset, BufferCursor);
    // For the last frame of the file the goal drops to the frames read before it. With five frames
    // in all it becomes 4, and the count of 5 then reaches it below, so a short stream is filled
    // as well.
    if (TotalFileSize != kNone && SatAdd(bodyOffset, ElementLength) == TotalFileSize) FramesToFill = FramesParsed;
    ++FramesParsed;
    ++FramesInChunk;
    if (FrameNumber != kNone) ++FrameNumber;

    uint8_t pictureType = PictureEventType::Unknown;
    // For other profiles the frame is counted, but its bits are not read and its type stays
    // unknown.
    if (Sequence.Profile == 3) {
        AttachFastBitReader();
        uint8_t frameCodingMode = 0;
        // One or two bits: 0 gives mode 0, 10 gives mode 1 and 11 gives mode 2, a picture coded as
        // two fields. Without the interlace flag the bits are absent and the mode is 0.
        if (Sequence.Interlace) {
            bool bit = false;
            ReadBitFlag(bit);
            if (bit) {
                ReadBitFlag(bit);
                frameCodingMode = bit ? 2 : 1;
            }
        }
        ++FrameCodingModeCounts[frameCodingMode];

        PictureKind kind = kI;
        // Two fields share one three-bit type in place of the variable-length code of whole
        // frames.
        if (frameCodingMode == 2) {
            uint8_t fieldPictureType = 0;
            ReadBitsToUInt8(3, fieldPictureType);
            switch (fieldPictureType) {
                case 0: case 1: kind = kI; break;
                case 2: case 3: kind = kP; break;
                case 4: kind = kB; break;
                default: DistrustElement(); kind = kI; break;
            }
        } else {
            // 0 P, 10 B, 110 I, 1110 BI, 1111 skipped.
            bool bit = false;
            ReadBitFlag(bit);
            if (!bit) {
                kind = kP;
            } else {
                ReadBitFlag(bit);
                if (!bit) {
                    kind = kB;
                } else {
                    ReadBitFlag(bit);
                    if (!bit) {
                        kind = kI;
                    } else {
                        ReadBitFlag(bit);
                        kind = bit ? kSkipped : kBI;
                    }
                }
            }
        }
        pictureType = PictureEventTypeOf(kind);
        const bool reference = kind == kI || kind == kP;
        // The count stops at 2, which is what the test for B pictures below asks for.
        if (RefFramesCount < 2 && reference) ++RefFramesCount;

        const uint64_t duration = FrameDurationNs();
        if (CurrentTiming.DecodeTime != FrameTiming::kNoValue && duration != 0) {
            CurrentTiming.DecodeTime = SatAdd(CurrentTiming.DecodeTime, duration);
        }
        if (CurrentTiming.PresentationTime != FrameTiming::kNoValue) {
            if (FirstPresentationTime == kNone && kind == kI) FirstPresentationTime = CurrentTiming.PresentationTime;
            if (reference && FramesInChunk <= 1) PresentationTimeEnd = CurrentTiming.PresentationTime;
            if (duration != 0 && (reference || (FramesInChunk >= 2 && RefFramesCount >= 2))) {
                PresentationTimeEnd = SatAdd(PresentationTimeEnd, duration);
            }
        }

        // A skipped picture carries no frame counter.
        if (kind != kSkipped && Sequence.FrameCounterFlag) SkipBitsChecked(8);  // TFCNTR
        if (Sequence.Pulldown) {
            // The same two bits mean field order and field repeat in interlaced video, and a frame
            // repeat count otherwise.
            if (Sequence.Interlace && !Sequence.ProgressiveSegmentedFrame) {
                bool topFieldFirst = false, repeatFirstField = false;
                ReadBitFlag(topFieldFirst);
                ReadBitFlag(repeatFirstField);
                if (topFieldFirst) ++TopFieldFirstCount;
                else ++BottomFieldFirstCount;
                if (PulldownHistoryCount < kPulldownEntries) {
                    // Pictures arrive in coded order. With I0 P3 B1 B2 P6, P3 first moves I0 to
                    // the history. The list then holds P3 B1 B2, and P6 moves them out as B1 B2
                    // P3, its first entry last.
                    if (kind != kB && kind != kBI && PendingPulldownCount != 0) {
                        // Display order: the pictures after the previous reference first.
                        for (size_t k = 1; k < PendingPulldownCount && PulldownHistoryCount < kPulldownEntries; ++k)
                            PulldownHistory[PulldownHistoryCount++] = PendingPulldown[k];
                        if (PulldownHistoryCount < kPulldownEntries) PulldownHistory[PulldownHistoryCount++] = PendingPulldown[0];
                        PendingPulldownCount = 0;
                    }
                    // A run of B pictures without a reference would grow the list without end.
                    if (PendingPulldownCount < kPulldownEntries) {
                        // first holds the top field flag and second the repeat flag;
                        // CompleteStreamFields writes them as T or B and 3 or 2.
                        PendingPulldown[PendingPulldownCount++] = {topFieldFirst ? 1 : 0, repeatFirstField ? 1 : 0};
                    }
                }
            } else {
                SkipBitsChecked(2);  // RPTFRM
            }
        }
    }
    // The rest of the frame is passed over.
    ElementCursor = ElementLength;

    if (IsElementIntact()) {
        CheckElementCodeAllowed();
        // An entry point is not expected straight after a frame; it needs a sequence header before
        // it.
        AllowOnly(kFrame, kSequenceHeader);
        StartCodeWanted[kFrame] = true;
        StartCodeWanted[kSequenceHeader] = true;
        if (!StatusBits[IsFilled] && FramesParsed >= FramesToFill) {
            MarkFilled();
            // Ending early is left to streams of their own, and a parse speed of 1.0 or more reads
            // on.
            if (!IsNestedParser && LibraryConfig::Instance().GetParseSpeed() < 1.0f) FinishEarlyIfQuick();
        }
        if (PerFileConfig != nullptr) {
            // With frame-only input the event gets the file position of the buffer itself.
            const uint64_t offset = OnlyFrames ? BufferFileOffset : bodyOffset;
            const PictureEvent event = MakePictureEvent(offset, CurrentTiming, StreamIdPath, FramesParsed, FieldsParsed, 0,
                                                        pictureType);
            DeliverPictureEvent(PerFileConfig, event);
        }
    }
    // A frame may have been cut to its head, in which case picture data follows. The next start
    // code therefore has to be searched for.
    SyncFound = false;
}

// ---- Description ----

void File_Vc1::CompleteStreamFields() {
    AddStream(Stream_Video);
    FillFieldByName(Stream_Video, 0, "Format", u"VC-1");
    FillFieldByName(Stream_Video, 0, "Codec", FromWmv3 ? u"WMV3" : u"VC-1");
    FillFieldByName(Stream_Video, 0, "BitDepth", u"8");

    WideText profile(kProfileNames[Sequence.Profile & 3]);
    // The level was read for this profile alone; level 3 gives "AP@L3".
    if (Sequence.Profile == 3) profile += WideText(u"@L") + WoxLib::FormatUInt8(Sequence.Level);
    FillFieldByName(Stream_Video, 0, "Format_Profile", profile);
    FillFieldByName(Stream_Video, 0, "Codec_Profile", profile);
    if (Sequence.ColorDiffFormat == 1) FillFieldByName(Stream_Video, 0, "Colorimetry", u"4:2:0");
    // Zero sizes mean that none was read. The stored value is half the size less one: 959 gives
    // 1920 and 539 gives 1080.
    if (Sequence.MaxCodedWidth != 0 && Sequence.MaxCodedHeight != 0) {
        FillNamedUInt32(Stream_Video, 0, "Width", Sequence.MaxCodedWidth * 2u + 2);
        FillNamedUInt32(Stream_Video, 0, "Height", Sequence.MaxCodedHeight * 2u + 2);
    }
    const float pixelAspect = Vc1PixelAspectRatio(Sequence.AspectRatio, Sequence.AspectHorizontal, Sequence.AspectVertical);
    if (pixelAspect != 0) FillFieldByName(Stream_Video, 0, "PixelAspectRatio", WoxLib::FormatFloat32(pixelAspect, 3), true);
    if (FrameRate != 0) FillNamedFloat32(Stream_Video, 0, "FrameRate", FrameRate, 3);

    // The sequence flag just permits interlaced pictures, so at least one must have been met.
    // Mixed means that progressive ones were met too.
    const bool interlacedPictures = FrameCodingModeCounts[1] != 0 || FrameCodingModeCounts[2] != 0;
    if (Sequence.Interlace && interlacedPictures) {
        const char16_t* scan = FrameCodingModeCounts[0] != 0 ? u"Mixed" : u"Interlaced";
        FillFieldByName(Stream_Video, 0, "ScanType", scan);
        FillFieldByName(Stream_Video, 0, "Interlacement", scan);
    } else {
        FillFieldByName(Stream_Video, 0, "ScanType", u"Progressive");
        FillFieldByName(Stream_Video, 0, "Interlacement", u"PPF");
    }
    if (FramesParsed != 0 && Sequence.Interlace) {
        // A single picture with the bottom field first is enough for BFF.
        FillFieldByName(Stream_Video, 0, "ScanOrder", BottomFieldFirstCount != 0 ? u"BFF" : u"TFF");
    }

    std::u16string flags;
    // Two characters for each picture in display order, for example "T2T3B2B3".
    for (size_t k = 0; k < PulldownHistoryCount; ++k) {
        flags += PulldownHistory[k].first ? u'T' : u'B';
        flags += PulldownHistory[k].second ? u'3' : u'2';
    }
    // Without a repeated field there is no pulldown to look for.
    if (flags.find(u'3') != std::u16string::npos) {
        auto progressive = [this](const char16_t* order, float rate) {
            FillFieldByName(Stream_Video, 0, "ScanOrder", order, true);
            if (rate != 0) FillFieldByName(Stream_Video, 0, "FrameRate", WoxLib::FormatFloat32(rate, 3), true);
            FillFieldByName(Stream_Video, 0, "ScanType", u"Progressive", true);
            FillFieldByName(Stream_Video, 0, "Interlacement", u"PPF", true);
        };
        // Four pictures fill 2 + 3 + 2 + 3 = 10 fields, the time of five frames, so 29.970 becomes
        // 23.976. The cycle must appear twice in a row, and the two texts cover both fields it can
        // start on.
        if (flags.find(u"T2T3B2B3T2T3B2B3") != std::u16string::npos ||
            flags.find(u"B2B3T2T3B2B3T2T3") != std::u16string::npos) {
            progressive(u"2:3 Pulldown", FrameRate * 24 / 30);
        }
        // Twelve pictures with one repeated field fill 25 fields, so 25 frames a second carry 24
        // pictures.
        if (flags.find(u"T2T2T2T2T2T2T2T2T2T2T2T3B2B2B2B2B2B2B2B2B2B2B2B3") != std::u16string::npos ||
            flags.find(u"B2B2B2B2B2B2B2B2B2B2B2B3T2T2T2T2T2T2T2T2T2T2T2T3") != std::u16string::npos) {
            progressive(u"2:2:2:2:2:2:2:2:2:2:2:3 Pulldown", FrameRate * 24 / 25);
        }
    }
    for (uint8_t k = 0; k < Sequence.HrdBufferSizeCount; ++k) {
        FillNamedUInt64(Stream_Video, 0, "BufferSize", Sequence.HrdBufferSizes[k]);
    }
}

void File_Vc1::FinalizeStreamFields() {
    if (FirstPresentationTime == kNone || PresentationTimeEnd <= FirstPresentationTime) return;
    const uint64_t span = PresentationTimeEnd - FirstPresentationTime;
    // Nanoseconds to milliseconds, rounded: 39600000 gives 40.
    FillNamedUInt64(Stream_Video, 0, "Duration", (span + 500000) / 1000000);
}

}  // namespace LumoraLib
