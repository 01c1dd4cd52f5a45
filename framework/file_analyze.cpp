// File__Analyze: construction, buffer feeding and sub-parsers.
#include "framework/file_analyze.h"

#include <algorithm>
#include <cstring>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "util/saturating.h"

namespace LumoraLib {

ElementLevelRecord& ElementLevelStack::DeepLevel(size_t depth) {
    if (!deep_) deep_ = std::make_unique<ElementLevelRecord[]>(kLevels - kInlineLevels);
    return deep_[depth - kInlineLevels];
}

const ElementLevelRecord& ElementLevelStack::DeepLevel(size_t depth) const {
    static const ElementLevelRecord kUnwritten;
    return deep_ ? deep_[depth - kInlineLevels] : kUnwritten;
}

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);
constexpr uint64_t kHeldFloor = 32768;        // smallest held array
constexpr uint64_t kStitchProbe = 4096;       // bytes tried when the waiting element's size is unknown

using WoxLib::SatAdd;

using WoxLib::SatMul;

}  // namespace

File__Analyze::File__Analyze() {
    LibraryConfig& config = LibraryConfig::Instance();
    {
        // One lock around the copies, so that they come from one configuration state.
        WoxLib::SectionLockScope lock(config.Lock());
        ParseSpeedSetting = config.GetParseSpeed();
        DemuxLevel = config.GetDemux();
        LineSeparator = config.GetLineSeparator();
        const uint64_t maximumOffset = config.GetFormatDetectionMaximumOffset();
        SyncGiveUpOffset = maximumOffset != 0 ? maximumOffset : 1048576;
    }
    SyncSearchLimit = SyncGiveUpOffset > kAll - 67108864 ? kAll : SyncGiveUpOffset + 67108864;
    EarlyStopDone = ParseSpeedSetting == 1.0f;
    ElementStack[0] = ElementLevelRecord();
    ElementStack[0].EndOffset = TotalFileSize;
}

File__Analyze::~File__Analyze() = default;

void File__Analyze::DetachBitReaders() {
    BitReader.Detach();
}

void File__Analyze::StartInput(uint64_t fileSize) {
    TotalFileSize = fileSize;
    ElementStack[0].EndOffset = fileSize;
    PrepareInput();
    if (BufferFileOffset != kAll && fileSize != kAll && BufferFileOffset > fileSize) {
        Reject();
        return;
    }
    if (SeekTarget != kAll) {
        DropSyncAfterSeek();
        SeekTarget = kAll;
    }
    const uint64_t maximumOffset = LibraryConfig::Instance().GetFormatDetectionMaximumOffset();
    if (maximumOffset != 0) SyncGiveUpOffset = maximumOffset;
    if (PerFileConfig != nullptr && PerFileConfig->GetIsSub()) IsNestedParser = true;
    if (StreamIdPath.Count != 0 && IsElementaryInput) {
        const uint64_t last = std::min<uint64_t>(StreamIdPath.Count, kStreamIdLevels) - 1;
        StreamIdPath.Ids[last] = kAll;
    }
    if (!IsNestedParser && PerFileConfig != nullptr) {
        uint64_t subFileId;
        {
            WoxLib::SectionLockScope lock(PerFileConfig->Lock);
            subFileId = PerFileConfig->SubFileStreamId;
        }
        if (subFileId != kAll) {
            StreamIdPath.Ids[1] = IsElementaryInput ? kAll : StreamIdPath.Ids[0];
            StreamIdPath.Widths[1] = StreamIdPath.Widths[0];
            StreamIdPath.ParserIds[1] = StreamIdPath.ParserIds[0];
            StreamIdPath.Ids[0] = subFileId;
            StreamIdPath.Widths[0] = 8;
            StreamIdPath.ParserIds[0] = 0;
            StreamIdPath.Count = 2;
        }
    }
}

// How many bytes of the next chunk to stitch onto the held tail before the rest of the
// chunk is parsed in place; 0 = append the whole chunk. Stitching is only done where a
// shorter buffer cannot change what the parser decides: past the file header, with
// whole elements awaited, and without a jump pending.
uint64_t File__Analyze::ChooseStitchLength(uint64_t size) const {
    if (HeldBytes == 0 || size == 0 || HeldBuffer == nullptr || SeekTarget != kAll) return 0;
    if (AwaitingLeadingHeader || !NeedWholeElement || MinBytesBeforeParse > HeldBytes) return 0;
    const uint64_t heldEnd = SatAdd(BufferFileOffset, HeldBytes);
    uint64_t length;
    if (WaitedElementEnd != kAll && WaitedElementEnd > heldEnd) {
        length = WaitedElementEnd - heldEnd;
    } else {
        length = kStitchProbe;
    }
    return length < size ? length : 0;
}

void File__Analyze::FeedBuffer(const uint8_t* data, uint64_t size) {
    FramesInChunk = 0;
    FieldCounterInBlock = 0;
    if (StatusBits[IsFinished]) return;
    if (data == nullptr) size = 0;

    // The trust budget covers the buffer the chunk makes, whatever pieces it is parsed in.
    const uint64_t trustBytes = SatAdd(HeldBytes, size);
    const uint64_t stitch = ChooseStitchLength(size);
    if (stitch == 0) {
        FeedChunk(data, size, true, trustBytes);
        return;
    }

    // The held tail is an element cut by the previous chunk: complete it with the
    // first bytes of this chunk, then parse the rest of the chunk where it lies.
    FeedChunk(data, stitch, true, trustBytes);
    if (StatusBits[IsFinished]) return;
    if (HeldBytes != 0 && HeldBytes <= stitch && SeekTarget == kAll &&
        BufferData == HeldBuffer.get()) {
        // What is held now came wholly from this chunk: drop the copy and parse the
        // bytes in the caller's chunk instead. Positions stay as they were, since the
        // held tail started at buffer position 0 as the rest of the chunk does.
        const uint64_t tail = HeldBytes;
        HeldBytes = 0;
        BufferLength = 0;
        BufferData = nullptr;
        FeedChunk(data + (stitch - tail), size - stitch + tail, false, trustBytes);
        return;
    }
    FeedChunk(data + stitch, size - stitch, false, trustBytes);
}

void File__Analyze::FeedChunk(const uint8_t* data, uint64_t size, bool refillTrust,
                              uint64_t trustBytes) {
    if (StatusBits[IsFinished]) return;

    // Skipping towards a jump target.
    if (SeekTarget != kAll) {
        if (SeekTarget < BufferFileOffset) return;
        if (SeekTarget - BufferFileOffset >= size) {
            BufferFileOffset = SatAdd(BufferFileOffset, size);
            return;
        }
    }

    // The buffer: the held bytes followed by the chunk, or the chunk itself.
    if (HeldBytes != 0) {
        if (size > HeldCapacity - HeldBytes) {
            // At least the floor, and at least double: a buffer grown chunk by chunk is
            // copied a bounded number of times.
            const uint64_t capacity = std::max({SatAdd(HeldBytes, size), SatAdd(HeldCapacity, HeldCapacity), kHeldFloor});
            std::unique_ptr<uint8_t[]> bigger(new uint8_t[capacity]);
            std::memcpy(bigger.get(), HeldBuffer.get(), HeldBytes);
            HeldBuffer = std::move(bigger);
            HeldCapacity = capacity;
        }
        if (size != 0) std::memcpy(HeldBuffer.get() + HeldBytes, data, size);
        HeldBytes += size;
        BufferData = HeldBuffer.get();
        BufferLength = HeldBytes;
    } else {
        BufferData = data;
        BufferLength = size;
    }

    BufferCursor = 0;
    if (refillTrust) {
        TrustCounter = SatMul(trustBytes > 16384 ? trustBytes / 8192 : 2, TrustScale);
    }
    if (SeekTarget != kAll) {
        BufferCursor = SeekTarget - BufferFileOffset;
        SeekTarget = kAll;
    }

    WaitedElementEnd = kAll;
    if (BufferLength >= MinBytesBeforeParse || SatAdd(BufferFileOffset, BufferLength) == TotalFileSize) {
        uint64_t passes = 0;
        while (ParseBufferPass()) {
            // A parser that keeps jumping inside its own buffer without end must not
            // hold the caller forever; what it left stays for the next chunk.
            if (++passes >= PassesPerChunk) break;
        }
    }

    FinishChunk();
}

// What a chunk leaves once its passes are over: the input ended, a jump asked for, every byte
// consumed, or a tail kept for the next chunk.
void File__Analyze::FinishChunk() {
    // End of input reached (or a jump to it asked for), unless the feeding container has more.
    if (!MoreInputFollowsEnd && ((SeekTarget == TotalFileSize && TotalFileSize != kAll) ||
                                 SatAdd(BufferFileOffset, BufferCursor) >= TotalFileSize)) {
        if (!SavedCodes.empty()) RestoreElementPath();
        if (SeekTarget == kAll || SeekTarget >= TotalFileSize) {
            CloseAllElementLevels();
            ReleaseBuffer();
            BufferFileOffset = TotalFileSize;
            MarkFinished();
            return;
        }
    }

    // A jump inside the input: the reader repositions. Without seeking the reader keeps
    // reading forward and the chunks before the target are skipped; the buffer is
    // released in both cases so that BufferFileOffset stays the offset of the next chunk.
    if (SeekTarget != kAll) {
        // (The input's seekability, read under its lock, is asked only for a jump past the end:
        // some containers jump over every chunk they do not need.)
        if (TotalFileSize != kAll && SeekTarget > TotalFileSize &&
            (PerFileConfig == nullptr || PerFileConfig->GetIsSeekable())) {
            SeekTarget = TotalFileSize;
        }
        ReleaseBuffer();
        return;
    }

    // Everything consumed (possibly more: a skip over bytes not received yet).
    if (BufferCursor >= BufferLength) {
        if (BufferCursor > BufferLength) SeekTarget = SatAdd(BufferFileOffset, BufferCursor);
        ReleaseBuffer();
        return;
    }

    // Bytes left over.
    if (!MoreInputFollowsEnd && SatAdd(BufferFileOffset, BufferLength) >= TotalFileSize) {
        BytesParsedTotal = SatAdd(BytesParsedTotal, BufferLength - BufferCursor);
        MarkFinished();
        ReleaseBuffer();
        return;
    }
    KeepTail();
}

// FeedBuffer for a chunk, handed where it lies, to a parser that is not finished, holds no
// bytes, waits for no jump and no file header and takes chunks of this size: the chunk needs
// no stitch, no copy and no skip (the usual case of a container's essence, frame after frame).
void File__Analyze::BeginChunkInPlace(const uint8_t* data, uint64_t size) {
    FramesInChunk = 0;
    FieldCounterInBlock = 0;
    BufferData = data;
    BufferLength = size;
    BufferCursor = 0;
    TrustCounter = SatMul(size > 16384 ? size / 8192 : 2, TrustScale);
    WaitedElementEnd = kAll;
}

void File__Analyze::FeedChunkInPlace(const uint8_t* data, uint64_t size) {
    BeginChunkInPlace(data, size);
    uint64_t passes = 0;
    while (ParseBufferPass()) {
        if (++passes >= PassesPerChunk) break;
    }
    FinishChunk();
}

// Keeps the bytes from BufferCursor on for the next chunk.
void File__Analyze::KeepTail() {
    const uint64_t tail = BufferLength - BufferCursor;
    const bool fromHeld = HeldBuffer != nullptr && BufferData == HeldBuffer.get();
    if (tail > MaxHeldBytes) {
        // The parser cannot make progress within its limit: it ends with what it found,
        // and says so, rather than growing without bound or dropping the file silently.
        // A parser that already finished on purpose leaves an unread tail, not a cut input.
        if (!StatusBits[IsFinished]) HeldLimitReached = true;
        MarkFinished();
        DetachBitReaders();
        if (fromHeld) HeldBuffer.reset();
        BufferFileOffset = SatAdd(BufferFileOffset, BufferLength);
        BufferData = nullptr;
        BufferLength = HeldBytes = BufferCursor = ScanResumeOffset = 0;
        return;
    }
    if (fromHeld) {
        std::memmove(HeldBuffer.get(), HeldBuffer.get() + BufferCursor, tail);
    } else {
        if (HeldBuffer != nullptr && HeldCapacity < tail) {
            HeldBuffer.reset();
            HeldCapacity = 0;
        }
        if (HeldBuffer == nullptr) {
            // A first tail is held in what it needs (a sub-parser of a few bytes waiting for
            // its next chunk holds no floor of its own); a buffer that had to grow before
            // comes back at that size, and growing keeps the floor.
            HeldCapacity = std::max(tail, HeldCapacity);
            HeldBuffer.reset(new uint8_t[HeldCapacity]);
        }
        std::memcpy(HeldBuffer.get(), BufferData + BufferCursor, tail);
    }
    HeldBytes = tail;
    BufferLength = tail;
    BufferData = HeldBuffer.get();
    BufferFileOffset = SatAdd(BufferFileOffset, BufferCursor);
    // A resume point before the kept bytes would point into bytes dropped: restart the
    // scan at the front of the tail instead.
    ScanResumeOffset = ScanResumeOffset >= BufferCursor ? ScanResumeOffset - BufferCursor : 0;
    BufferCursor = 0;
}

uint64_t File__Analyze::ReleaseBuffer() {
    DetachBitReaders();
    // The buffer goes away: no reader may keep pointing into it.
    BitStreamLE.SetBuffer(nullptr, 0);
    HeldBuffer.reset();
    if (StatusBits[IsFinished]) {
        BufferFileOffset = TotalFileSize;
    } else {
        BufferFileOffset = SatAdd(BufferFileOffset, BufferLength);
    }
    BufferData = nullptr;
    BufferLength = 0;
    HeldBytes = 0;
    BufferCursor = 0;
    ScanResumeOffset = 0;
    MinBytesBeforeParse = 0;
    return BufferFileOffset;
}

void File__Analyze::StartSubParser(File__Analyze* subParser, uint64_t fileSize) {
    if (subParser == nullptr) return;
    if (subParser->PerFileConfig == nullptr) {
        if (subParser->StreamValues == nullptr) {
            subParser->AttachStreamStore(PerFileConfig, nullptr, nullptr);
        } else {
            // Started before without a configuration: keep its tables, take ours.
            subParser->PerFileConfig = PerFileConfig;
        }
    }

    // The path: the container's levels, the id under which it carries this stream, then
    // the sub-parser's own entry. Past the last entry the deepest levels are not kept.
    StreamIdPathRecord& path = subParser->StreamIdPath;
    // The own entry is entry 0 of a fresh sub-parser, the last one of a started one; its
    // id stays what entry n holds (0, or -1 once StartInput marked elementary input).
    const uint64_t ownIndex = path.Count == 0 ? 0 : std::min<uint64_t>(path.Count, kStreamIdLevels) - 1;
    const uint8_t ownWidth = path.Widths[ownIndex];
    const uint8_t ownParserId = path.ParserIds[ownIndex];
    const uint64_t n = std::min<uint64_t>(StreamIdPath.Count, kStreamIdLevels - 1);
    for (uint64_t k = 0; k < n; ++k) {
        path.Ids[k] = StreamIdPath.Ids[k];
        path.Widths[k] = StreamIdPath.Widths[k];
        path.ParserIds[k] = StreamIdPath.ParserIds[k];
    }
    if (n != 0) path.Ids[n - 1] = CurrentElementCode;
    path.Widths[n] = ownWidth;
    path.ParserIds[n] = ownParserId;
    path.Count = n + 1;

    subParser->IsNestedParser = true;
    subParser->SourceFileName = IsNestedParser ? SourceFileName : InputFileName;
    subParser->StartInput(fileSize);
}

void File__Analyze::FeedSubParser(File__Analyze* subParser, const uint8_t* data, uint64_t size) {
    if (subParser == nullptr) return;
    File__Analyze& sub = *subParser;
    sub.SeekTarget = kAll;
    sub.BufferFileOffset = SatAdd(SatAdd(BufferFileOffset, BufferCursor), ElementCursor);

    if (TotalFileSize != sub.TotalFileSize) {
        // Levels that ended with the old size follow the new one. Level 0 stands for the
        // whole input and always does; an element being read keeps its own end.
        const uint64_t depth = std::min<uint64_t>(sub.ElementDepth, kElementLevels - 1);
        for (uint64_t k = 0; k < depth || k == 0; ++k) {
            if (sub.ElementStack[k].EndOffset == sub.TotalFileSize) sub.ElementStack[k].EndOffset = TotalFileSize;
        }
        sub.TotalFileSize = TotalFileSize;
    }

    if (&sub != this && sub.BufferLength != 0 && sub.BufferLength <= sub.BufferFileOffset) {
        sub.BufferFileOffset -= sub.BufferLength;
    }

    if (sub.ParkedTiming.DecodeTime != kAll) {
        sub.NextTiming = sub.CurrentTiming;
        sub.CurrentTiming = sub.ParkedTiming;
        if (sub.BufferLength != 0) sub.CurrentTiming.EndOffset = sub.BufferLength;
        sub.ParkedTiming.Clear();
        sub.FramesAtTimingAdvance = sub.FramesParsed;
        sub.FieldsAtTimingAdvance = sub.FieldsParsed;
    }
    if (FrameNumber != kAll) sub.FrameNumber = FrameNumber;

    if (&sub != this && data != nullptr && size != 0 && sub.HeldBytes == 0 &&
        !sub.AwaitingLeadingHeader && size >= sub.MinBytesBeforeParse && !sub.StatusBits[IsFinished]) {
        sub.FeedChunkInPlace(data, size);
    } else {
        sub.FeedBuffer(data, size);
    }

    if (sub.BufferLength != 0) {
        sub.ParkedTiming = sub.CurrentTiming;
        sub.CurrentTiming = sub.NextTiming;
        sub.NextTiming.Clear();
    }
}

bool File__Analyze::FeedWholeChunkToSubParser(File__Analyze* subParser, const uint8_t* data, uint64_t size) {
    if (subParser == nullptr || subParser == this || data == nullptr || size == 0) return false;
    File__Analyze& sub = *subParser;
    // The first pass must begin with the chunk step at the start of this chunk.
    if (sub.StatusBits[IsFinished] || sub.AwaitingLeadingHeader || sub.HeldBytes != 0 || sub.BufferLength != 0) {
        return false;
    }
    sub.ChunkStepEndsPass = true;
    FeedSubParser(subParser, data, size);
    sub.ChunkStepEndsPass = false;
    return true;
}

bool File__Analyze::FeedCountedChunkToSubParser(File__Analyze* subParser, const uint8_t* data, uint64_t size) {
    File__Analyze& sub = *subParser;
    const uint64_t offset = SatAdd(SatAdd(BufferFileOffset, BufferCursor), ElementCursor);
    const uint64_t end = SatAdd(offset, size);
    // The chunk ends before the input and the sub-parser's level do: the pass closes no level
    // and the chunk's end finishes nothing. Without a sync check the element loop would stop
    // at once on the empty rest.
    if ((sub.HeldBytes | sub.BufferLength) != 0 || size == 0 || data == nullptr || sub.NeedsSync ||
        sub.AwaitingLeadingHeader || sub.StatusBits[IsFinished] || !sub.IsNestedParser || &sub == this ||
        size < sub.MinBytesBeforeParse || sub.TotalFileSize != TotalFileSize || end >= sub.TotalFileSize ||
        end >= sub.CurrentLevel().EndOffset || sub.ParkedTiming.DecodeTime != kAll || !sub.ChunkStepOnlyCounts()) {
        return false;
    }
    sub.SeekTarget = kAll;
    if (FrameNumber != kAll) sub.FrameNumber = FrameNumber;
    // FeedChunkInPlace and its one pass.
    sub.BeginChunkInPlace(data, size);
    sub.BufferFileOffset = offset;
    sub.ElementCursor = 0;
    sub.ElementLength = size;
    sub.CurrentLevel().CutByBufferEnd = false;
    sub.ParseBufferChunk();
    sub.BufferCursor = sub.ElementCursor;
    sub.ChunkStepEndsPass = false;
    sub.BytesParsedTotal = SatAdd(sub.BytesParsedTotal, sub.BufferCursor);
    if (sub.BufferCursor != size) {
        // Not what the step promised: the chunk ends as any chunk does.
        sub.FinishChunk();
        return true;
    }
    // Every byte consumed: the buffer is let go as ReleaseBuffer lets it go (nothing was held,
    // no reader was attached).
    sub.BufferFileOffset = end;
    sub.BufferData = nullptr;
    sub.BufferLength = 0;
    sub.BufferCursor = 0;
    sub.ScanResumeOffset = 0;
    sub.MinBytesBeforeParse = 0;
    return true;
}

void File__Analyze::UseEssenceReadSize(uint64_t size) {
    if (IsNestedParser || PerFileConfig == nullptr || size == 0) return;
    WishReadSize(size);
}

void File__Analyze::WishReadSize(uint64_t size) {
    if (PerFileConfig == nullptr) return;
    FileConfig& config = *PerFileConfig;
    // The pointer is set by the program (the file reader, before its first read), the counter it
    // points to is read by whoever makes the reads, in this thread: only the pointer is shared.
    const uint64_t stamp = config.BufferSizeHintStamp.load(std::memory_order_acquire);
    if (ReadSizeHintConfig != &config || ReadSizeHintStamp != stamp) {
        WoxLib::SectionLockScope lock(config.Lock);
        ReadSizeHint = config.BufferSizeHintPointer;
        ReadSizeHintStamp = config.BufferSizeHintStamp.load(std::memory_order_relaxed);
        ReadSizeHintConfig = &config;
    }
    if (ReadSizeHint != nullptr) *ReadSizeHint = size;
}

void File__Analyze::AlignEssenceReadsToSequences(uint64_t streamStart) {
    constexpr uint64_t kDifSequenceBytes = 12000;  // 150 blocks of 80 bytes, in every DV form
    const uint64_t bufferEnd = SatAdd(BufferFileOffset, BufferLength);
    if (bufferEnd <= streamStart) return;
    const uint64_t into = (bufferEnd - streamStart) % kDifSequenceBytes;
    if (into == 0) return;
    UseEssenceReadSize(kEssenceReadSize - into);
    EssenceReadSizeNext = kEssenceReadSize;
}

void File__Analyze::PlanEssenceRead(uint64_t frameEnd) {
    if (IsNestedParser || PerFileConfig == nullptr) return;
    // A frame seen again (its chunk waited for, a piece after the first) changes nothing.
    if (frameEnd <= EssenceFrameEnd) return;
    // The distance is trusted up to a few frames of the largest DV: beyond that the essence
    // is not one steady interleave.
    constexpr uint64_t kLargestPeriod = 4 * 1024 * 1024;
    // Nor is a distance shorter than any DV frame: reads that short would cost more calls
    // than the copies they spare.
    constexpr uint64_t kSmallestPeriod = 0x10000;
    const uint64_t period = EssenceFrameEnd != 0 ? frameEnd - EssenceFrameEnd : 0;
    EssenceFrameEnd = frameEnd;
    EssenceFramePeriod = period >= kSmallestPeriod && period <= kLargestPeriod ? period : 0;
    uint64_t read = kEssenceReadSize;
    const uint64_t next = SatAdd(BufferFileOffset, BufferLength);
    if (EssenceFramePeriod != 0 && next != ~static_cast<uint64_t>(0)) {
        // The first expected frame end at least half a distance past where the next read starts.
        const uint64_t least = next + EssenceFramePeriod / 2;
        uint64_t target = frameEnd;
        if (target < least) target += (least - target + EssenceFramePeriod - 1) / EssenceFramePeriod * EssenceFramePeriod;
        read = target - next;
    }
    WishReadSize(read);
}

void File__Analyze::FeedElementToSubParser(File__Analyze* subParser) {
    uint64_t available = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    const uint64_t start = SatAdd(BufferCursor, ElementCursor);
    const uint64_t inBuffer = start < BufferLength ? BufferLength - start : 0;
    if (available > inBuffer) available = inBuffer;
    if (subParser != nullptr && BufferData != nullptr) {
        FeedSubParser(subParser, available != 0 ? BufferData + start : nullptr, available);
    }
    ElementCursor = ElementLength;
}

}  // namespace LumoraLib
