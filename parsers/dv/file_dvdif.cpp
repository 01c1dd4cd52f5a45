// File_DvDif: construction, recognition, synchronisation, block order, element header and the
// block walk. The packs are read in file_dvdif_packs.cpp, the description in
// file_dvdif_fields.cpp.
#include "parsers/dv/file_dvdif.h"

#include <algorithm>
#include <cstring>

#include "engine/file_config.h"
#include "parsers/captions/file_eia608.h"
#include "parsers/dv/dif_sequence_start.h"
#include "parsers/dv/dv_bus_packets.h"
#include "util/saturating.h"
#include "util/section_lock.h"

namespace LumoraLib {

namespace {

constexpr uint64_t kBlock = 80;
constexpr uint64_t kPatternBytes = 8 * kBlock;
constexpr std::array<uint8_t, 8> kInitialDbnLast = {0, 1, 2, 8, 134, 0, 0, 0};

// The start of a DIF sequence, of any Dseq, one of its first eight IDs possibly damaged: a tape
// whose first sequence lost two of them is recognised at its second.
bool IsSequenceStart(const uint8_t* b) { return DifSequenceStart::Matches(b); }

bool IsNullBlock(const uint8_t* b) { return b[0] == 0 && b[1] == 0 && b[2] == 0; }

}  // namespace

File__Analyze* CreateFileDvDif() { return new File_DvDif(); }

File_DvDif::File_DvDif() {
    ParserLabel = u"DV";
    NeedsSync = true;
    SyncGiveUpOffset = 65536;
    DbnLast = kInitialDbnLast;
}

File_DvDif::~File_DvDif() = default;

bool File_DvDif::AnalysisOption() { return PerFileConfig != nullptr && PerFileConfig->GetDvDifAnalysis(); }

void File_DvDif::ResetBlockOrder() {
    Sct = kNoValue;
    SctPrevious = 4;
    DbnLast = kInitialDbnLast;
    SyncFound = false;
    LastCheckedBlockOffset = kNone;
}

void File_DvDif::AcceptAsDv(uint64_t syncOffset) {
    if (!StatusBits[IsAccepted]) MarkAccepted();
    if (!StatusBits[IsAccepted] || Analysis.HasScanBegun() || AuxPackCode != 0) return;
    // (the bytes before the sync point: from the stream's start, or, fed by a container, from
    // the start of the buffer)
    Analysis.BeginScan(IsNestedParser ? syncOffset : BufferFileOffset + syncOffset);
    NoteAnalysisEnd(syncOffset);
    if (PerFileConfig == nullptr || BufferData == nullptr || syncOffset > BufferLength) return;
    // The blocks of this buffer from the sync point on are walked by the element loop for the
    // description; the analysis reads them too, so that the stream's first frame is its frame 0.
    size_t cursor = static_cast<size_t>(syncOffset);
    if (Analysis.ScanBlocks(BufferData, static_cast<size_t>(BufferLength), cursor, *PerFileConfig,
                            BufferFileOffset, TotalFileSize)) {
        AnalysisActive = true;
        NoteAnalysisEnd(cursor);
    }
}

// ---- Steps ----

void File_DvDif::InitAfterFirstSync() {
    if (CurrentTiming.PresentationTime == FrameTiming::kNoValue) CurrentTiming.PresentationTime = 0;
    if (CurrentTiming.DecodeTime == FrameTiming::kNoValue) CurrentTiming.DecodeTime = 0;
    if (FramesTotal == kNone) FramesTotal = 0;
}

void File_DvDif::ParseBufferChunk() {
    if (!StatusBits[IsAccepted] || !Analysis.HasScanBegun() || PerFileConfig == nullptr ||
        BufferData == nullptr || BufferCursor > BufferLength) {
        return;
    }
    // Bytes the analysis read already (the buffer of the sync point, walked by the element
    // loop as well, or blocks the element loop left for the next buffer) are not read twice.
    // Where they end is kept as a place in the buffer, which the framework moves with the bytes
    // it keeps: a container's next packet is put behind them although it does not follow them
    // in the file (a chunk or block header lies between), so a file offset would not find it.
    uint64_t start = BufferCursor;
    if (ScanResumeOffset > start && ScanResumeOffset <= BufferLength) start = ScanResumeOffset;
    size_t cursor = static_cast<size_t>(start);
    if (!Analysis.ScanBlocks(BufferData, static_cast<size_t>(BufferLength), cursor, *PerFileConfig,
                             BufferFileOffset, TotalFileSize)) {
        return;
    }
    AnalysisActive = true;
    NoteAnalysisEnd(cursor);
    // Until the description is filled the block walk reads the same blocks (so that the
    // description does not depend on how the input was cut into buffers); then the scan
    // alone consumes them.
    if (StatusBits[IsFilled] && cursor > BufferCursor) ElementCursor = cursor - BufferCursor;
    // Nothing left for the element loop: the sync check on no bytes would only say so.
    if (StatusBits[IsFilled] && cursor == BufferLength) ChunkStepReadWholeBuffer();
    if (StatusBits[IsFilled] && !IsNestedParser) AlignReadsToSequences(cursor);
}

void File_DvDif::AlignReadsToSequences(uint64_t cursor) {
    // A stream whose DIF sequences do not start at multiples of the read size (bytes in front
    // of it, bytes or blocks lost on the way) is read so that each read ends where a sequence
    // starts: every sequence then lies whole in one buffer, and no cut block is carried over
    // (and copied) into the next one.
    constexpr uint64_t kSequence = 150 * kBlock;
    constexpr uint64_t kSequencesPerRead = 12;
    uint64_t toStart = 0;
    if (PerFileConfig == nullptr || !Analysis.BytesToSequenceStart(toStart)) return;
    const uint64_t dataEnd = BufferFileOffset + BufferLength;
    const uint64_t nextSequence = BufferFileOffset + cursor + toStart;
    const uint64_t phase = nextSequence >= dataEnd ? (nextSequence - dataEnd) % kSequence
                                                   : (kSequence - (dataEnd - nextSequence) % kSequence) % kSequence;
    const uint64_t read = phase != 0 ? phase + (kSequencesPerRead - 1) * kSequence : kSequencesPerRead * kSequence;
    WishReadSize(read);
}

void File_DvDif::ResetAfterSeek() {
    ResetBlockOrder();
    ResyncPending = false;
    Analysis.LoseBlockPosition();
    AnalysisResumeOffset = 0;
    ScanResumeOffset = 0;
    if (IsNestedParser || SeekTarget == kNone || FramesParsed == 0 || FspZeroSeen) return;
    uint64_t frameBytes = (Analysis.Dsf ? 12u : 10u) * 12000u;
    if (FscSeen) frameBytes *= 2;
    FramesTotal = SeekTarget / frameBytes;
    const double rate = (Analysis.Dsf ? 25.0 : 29.97002997002997) * (VideoSourceStype == 24 ? 2 : 1);
    const double seconds = static_cast<double>(FramesTotal) / rate;
    const uint64_t ns = WoxLib::SatFloatTo<uint64_t>(seconds * 1e9 + 0.5);
    CurrentTiming.PresentationTime = ns;
    CurrentTiming.DecodeTime = ns;
}

bool File_DvDif::CheckLeadingSignature() {
    // A container feeding single packs hands 4 bytes at a time: there is no file to test.
    if (AuxPackCode != 0) return true;
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < 8) return false;
    const uint8_t* b = BufferData + BufferCursor;
    static constexpr const char* kBoxNames[] = {"ftyp", "free", "mdat", "moov", "skip", "wide"};
    bool refused = std::memcmp(b, "RIFF", 4) == 0 || (b[0] == 0x06 && b[1] == 0x0E && b[2] == 0x2B && b[3] == 0x34);
    for (const char* name : kBoxNames) refused = refused || std::memcmp(b + 4, name, 4) == 0;
    if (refused) {
        FinishEarlyIfQuick();
        return false;
    }
    return true;
}

bool File_DvDif::FindSync() {
    if (AuxPackCode != 0) {
        MarkAccepted();
        return true;
    }
    uint64_t pos = BufferCursor;
    // A block out of order even after the order was reset may still pass for a sequence start
    // with a damaged ID: the search goes on after it.
    if (OrderBrokenAt != kNone && BufferFileOffset + pos == OrderBrokenAt) ++pos;
    if (BufferData != nullptr) {
        while (pos <= BufferLength && BufferLength - pos >= kPatternBytes) {
            const uint8_t* b = BufferData + pos;
            if (!IsSequenceStart(b)) {
                // Or the start of a sequence in bus packets, as a capture that kept their
                // headers wrote it (it needs a few bytes more).
                if (!DvBusPackets::IsHeader(b)) {
                    ++pos;
                    continue;
                }
                if (BufferLength - pos < DvBusPackets::kSequenceStartBytes) break;
                if (!DvBusPackets::StartsSequence(b)) {
                    ++pos;
                    continue;
                }
                BusPacketsSeen = true;
            }
            BufferCursor = pos;
            ResyncPending = false;
            AcceptAsDv(pos);
            return true;
        }
    }
    BufferCursor = pos < BufferLength ? pos : BufferLength;
    return false;
}

bool File_DvDif::ConfirmSync() {
    if (AuxPackCode != 0) return true;
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < kBlock) return false;
    const uint8_t* b = BufferData + BufferCursor;
    if (IsNullBlock(b)) return true;
    if (BusPacketsSeen && DvBusPackets::IsHeader(b)) return true;  // passed over, below
    if (BufferFileOffset + BufferCursor != LastCheckedBlockOffset) CheckBlockOrder(b);
    return true;
}

bool File_DvDif::CheckBlockOrder(const uint8_t* b) {
    LastCheckedBlockOffset = BufferFileOffset + BufferCursor;
    const uint64_t checkedAt = LastCheckedBlockOffset;
    // No block before this one in order: the block fails on its own (a damaged ID).
    const bool fresh = Sct == kNoValue;
    Sct = b[0] >> 5;
    Dbn = b[2];
    bool inOrder = true;

    // Dseq is still the one of the block before: the sequence change between the two blocks
    // before this one is checked.
    if (Analysis.DsfValid && Dseq != Analysis.DseqPrevious) {
        if (Dseq == 0 && Analysis.DseqPrevious != (Analysis.Dsf ? 11 : 9)) inOrder = false;
        Analysis.DseqPrevious = Dseq;
    }

    if (inOrder) {
        const uint8_t expected = static_cast<uint8_t>(DbnLast[Sct] + 1);
        switch (Sct) {
            case 0:
                inOrder = SctPrevious == 4 && Dbn == 0;
                break;
            case 1:
                inOrder = ((Dbn == 0 && SctPrevious == 0) || (Dbn > 0 && SctPrevious == 1)) &&
                          (Dbn == expected || (expected == 2 && Dbn == 0));
                break;
            case 2:
                inOrder = ((Dbn == 0 && SctPrevious == 1) || (Dbn > 0 && SctPrevious == 2)) &&
                          (Dbn == expected || (expected == 3 && Dbn == 0));
                break;
            case 3:
                inOrder = ((Dbn == 0 && SctPrevious == 2) || (Dbn > 0 && SctPrevious == 4)) &&
                          (Dbn == expected || (expected == 9 && Dbn == 0));
                break;
            case 4:
                inOrder = (SctPrevious == 3 || SctPrevious == 4) &&
                          (Dbn == expected || (expected == 135 && Dbn == 0));
                break;
            default:
                break;
        }
    }

    if (!inOrder) {
        if (StatusBits[IsAccepted]) {
            ResetBlockOrder();
            if (fresh) OrderBrokenAt = checkedAt;
        } else {
            DistrustElement();
        }
    }
    if (Sct != kNoValue) {
        SctPrevious = Sct;
        DbnLast[Sct & 7] = Dbn;
    }
    return inOrder;
}

void File_DvDif::ReadElementHeader() {
    auto setCode = [this](uint64_t code) {
        if (ElementDepth != 0) ElementStack[ElementDepth - 1].Code = code;
    };
    if (AuxPackCode != 0) {
        Sct = kNoValue;
        setCode(AuxPackCode);
        SetElementLength(4);
        return;
    }
    // Once the description is filled, the blocks the analysis has read are passed over in one
    // element (in the buffer where the description was filled; later buffers skip them at once).
    const uint64_t here = BufferFileOffset + BufferCursor;
    if (AnalysisActive && StatusBits[IsFilled] && AnalysisResumeOffset > here &&
        AnalysisResumeOffset - BufferFileOffset <= BufferLength) {
        Sct = kNoValue;
        setCode(kNullBlockCode);
        SetElementLength(AnalysisResumeOffset - here);
        return;
    }
    if (BufferData == nullptr || ElementLength < kBlock || BufferLength - BufferCursor < kBlock) {
        // Waits for the rest of the block, or drops a block cut by the end of the input.
        DistrustElement();
        return;
    }
    const uint8_t* b = BufferData + BufferCursor;
    if (IsNullBlock(b)) {
        Sct = kNoValue;
        setCode(kNullBlockCode);
        SetElementLength(kBlock);
        return;
    }
    // A bus packet header kept by the capture is no block: it is passed over, and the block
    // order goes on behind it.
    const auto passPacketHeader = [&] {
        Sct = kNoValue;
        setCode(kNullBlockCode);
        SetElementLength(DvBusPackets::kHeaderBytes);
    };
    if (BusPacketsSeen && !ResyncPending && DvBusPackets::IsHeader(b)) {
        passPacketHeader();
        return;
    }

    if (StatusBits[IsAccepted] && !ResyncPending && BufferFileOffset + BufferCursor != LastCheckedBlockOffset &&
        !CheckBlockOrder(b)) {
        ResyncPending = true;
    }
    if (ResyncPending) {
        // Out of order: nothing is read until the next start of a DIF sequence (the frame
        // analysis, which counts the frames, reads damaged IDs in their places).
        if (BufferLength - BufferCursor < kPatternBytes) {
            DistrustElement();  // waits for the bytes the pattern needs (or ends with the input)
            return;
        }
        if (!IsSequenceStart(b)) {
            if (DvBusPackets::IsHeader(b)) {
                if (BufferLength - BufferCursor < DvBusPackets::kSequenceStartBytes) {
                    DistrustElement();
                    return;
                }
                if (DvBusPackets::StartsSequence(b)) {
                    BusPacketsSeen = true;
                    ResyncPending = false;
                    SyncFound = true;
                    passPacketHeader();
                    return;
                }
            }
            SyncFound = false;
            Sct = kNoValue;
            setCode(kNullBlockCode);
            SetElementLength(1);
            return;
        }
        ResyncPending = false;
        SyncFound = true;
        if (BufferFileOffset + BufferCursor != LastCheckedBlockOffset) CheckBlockOrder(b);
    }

    Sct = b[0] >> 5;
    Dseq = b[1] >> 4;
    Fsc = (b[1] & 0x08) != 0;
    Fsp = (b[1] & 0x04) != 0;
    Dbn = b[2];
    ElementCursor = 3;
    setCode(Sct);
    SetElementLength(Sct == 4 && !ResyncPending ? kBlock * VideoRunBlocks(b) : kBlock);
}

uint64_t File_DvDif::VideoRunBlocks(const uint8_t* b) {
    // The video blocks of a run carry nothing the walk reads but their IDs (the last block of a
    // sequence, number 134, aside): the blocks that follow in order are taken into the element
    // here, each with what its order check, its header and its body would have left, so that
    // a sequence is ten elements instead of 135. The run stops before any other block, one
    // out of order (which its own element then finds so) and block 134.
    if (Dbn == 134) return 1;
    const uint64_t room = std::min<uint64_t>(ElementLength, BufferLength - BufferCursor) / kBlock;
    const uint64_t start = BufferFileOffset + BufferCursor;
    if (Fsc) FscSeen = true;
    if (!Fsp) FspZeroSeen = true;
    uint64_t n = 1;
    for (; n < room; ++n) {
        const uint8_t* next = b + n * kBlock;
        const uint8_t dbn = next[2];
        if ((next[0] >> 5) != 4 || dbn == 134) break;
        // CheckBlockOrder's test of a video block, without its changes.
        const bool dseqChanged = Analysis.DsfValid && Dseq != Analysis.DseqPrevious;
        if (dseqChanged && Dseq == 0 && Analysis.DseqPrevious != (Analysis.Dsf ? 11 : 9)) break;
        const uint8_t expected = static_cast<uint8_t>(DbnLast[4] + 1);
        if ((SctPrevious != 3 && SctPrevious != 4) || (dbn != expected && !(expected == 135 && dbn == 0))) break;
        if (dseqChanged) Analysis.DseqPrevious = Dseq;
        LastCheckedBlockOffset = start + n * kBlock;
        SctPrevious = 4;
        DbnLast[4] = dbn;
        Dbn = dbn;
        Dseq = next[1] >> 4;
        Fsc = (next[1] & 0x08) != 0;
        Fsp = (next[1] & 0x04) != 0;
        if (Fsc) FscSeen = true;
        if (!Fsp) FspZeroSeen = true;
    }
    return n;
}

void File_DvDif::ReadElementBody() {
    if (CurrentElementCode == kNullBlockCode) return;
    // Once the description is filled, the analysis scan reads the blocks.
    if (AnalysisActive && StatusBits[IsFilled]) return;
    if (Sct != kNoValue) {
        if (Fsc) FscSeen = true;
        if (!Fsp) FspZeroSeen = true;
    }
    if (AuxPackCode != 0) {
        ParsePack();
        return;
    }
    switch (Sct) {
        case 0: ParseHeaderBlock(); break;
        case 1: ParseSubcodeBlock(); break;
        case 2: ParseVauxBlock(); break;
        case 3: ParseAudioBlock(); break;
        case 4: ParseVideoBlock(); break;
        default: break;
    }
}

// ---- Blocks ----

void File_DvDif::ParseHeaderBlock() {
    if (ElementLength < ElementCursor + 77 || BufferLength - BufferCursor < ElementCursor + 77) {
        DistrustElement();
        return;
    }
    // Byte numbers below are within the block; the body starts after the 3 ID bytes.
    const uint8_t* b = BufferData + BufferCursor + ElementCursor - 3;
    Analysis.Dsf = (b[3] & 0x80) != 0;
    Apt = b[4] & 0x07;
    Tf1 = (b[5] & 0x80) != 0;
    Tf2 = (b[6] & 0x80) != 0;
    Tf3 = (b[7] & 0x80) != 0;
    ElementCursor += 77;
    if (PerFileConfig != nullptr && PerFileConfig->GetDvDifIgnoreTransmittingFlags()) {
        Tf1 = Tf2 = Tf3 = false;
    }
    if (Dseq == 0 && !Fsc && Fsp) {
        ++FrameStartsSeen;
        FrameCountPending = true;
    }
    if (IsElementIntact()) {
        Analysis.DsfValid = true;
        Analysis.DseqPrevious = Analysis.Dsf ? 11 : 9;
        FrameSizeTheory = Analysis.Dsf ? 144000 : 120000;
        // All blocks flagged not valid is what some recorders write for valid blocks.
        if (Tf1 && Tf2) Tf1 = Tf2 = Tf3 = false;
    }
}

void File_DvDif::ParseSubcodeBlock() {
    if (Tf3) return;
    for (unsigned syncBlock = 0; syncBlock < 6; ++syncBlock) {
        uint8_t id0 = 0, id1 = 0, parity = 0;
        ReadUInt8(id0);
        ReadUInt8(id1);
        ReadUInt8(parity);
        if (syncBlock == 0 && !Fsc) SubcodeApplicationId = (id0 >> 4) & 0x07;
        ParsePack();
    }
}

void File_DvDif::ParseVauxBlock() {
    if (Tf2) return;
    for (unsigned pack = 0; pack < 15; ++pack) ParsePack();
}

void File_DvDif::ParseAudioBlock() {
    if (Tf1) return;
    ParsePack();
}

void File_DvDif::ParseVideoBlock() {
    if (Dbn != 134 || !IsElementIntact() || VideoSourceStype == kNoValue) return;
    if (!StatusBits[IsAccepted]) {
        AcceptAsDv(BufferCursor + 77);
        if (!IsNestedParser) FillFieldByName(Stream_General, 0, "Format", u"DV");
    }
    // A tape whose first VAUX blocks are damaged counts no frame: once the geometry is known,
    // a bounded number of frame starts fills the description all the same, so that the
    // analysis scan alone reads the rest of the stream.
    if (!StatusBits[IsFilled] && (FramesParsed >= FramesBeforeFill || FrameStartsSeen > FramesBeforeFill + 2)) {
        if (AnalysisOption()) {
            MarkFilled();
        } else {
            FinishEarlyIfQuick();
        }
    }
}

}  // namespace LumoraLib
