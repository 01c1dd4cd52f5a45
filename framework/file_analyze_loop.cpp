// File__Analyze: the element loop — passes over a buffer, sync, element headers and
// bodies, the element level stack, the saved path and the shared sync routines.
#include "framework/file_analyze.h"
#include "util/saturating.h"

#include <cstring>

namespace LumoraLib {

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);

using WoxLib::SatAdd;

// Element and header levels need two entries above the enclosing one.
constexpr uint64_t kDeepestEnclosingLevel = File__Analyze::kElementLevels - 3;

}  // namespace

uint64_t File__Analyze::BytesToLevelEnd(const ElementLevelRecord& level, uint64_t position) const {
    return level.EndOffset > position ? level.EndOffset - position : 0;
}

// ---- Element levels ----

void File__Analyze::CloseAllElementLevels() {
    ElementOverflowDepth = 0;
    while (ElementDepth > 0) PopElementLevel();
}

bool File__Analyze::CloseEndedElementLevels() {
    const uint64_t position = SatAdd(BufferFileOffset, BufferCursor);
    while (ElementDepth > 0 && position >= CurrentLevel().EndOffset) PopElementLevel();
    if (position == TotalFileSize) return false;
    InDataArea = false;
    return true;
}

void File__Analyze::SetElementLength(uint64_t length) {
    if (length == 0) DistrustElement();
    if (CurrentLevel().Distrusted || ElementDepth == 0) return;
    const uint64_t n = length > ElementCursor ? length : ElementCursor;
    const uint64_t end = SatAdd(SatAdd(BufferFileOffset, BufferCursor), n);
    ElementLevelRecord& element = ElementStack[ElementDepth - 1];
    if (ElementDepth == 1) {
        // Read from the file header: it says where the whole input ends.
        element.EndOffset = end;
    } else {
        const uint64_t enclosingEnd = ElementStack[ElementDepth - 2].EndOffset;
        element.EndOffset = end < enclosingEnd ? end : enclosingEnd;
    }
    element.CompleteInBuffer = true;
}

void File__Analyze::ReadElementHeader() {
    if (ElementDepth != 0) ElementStack[ElementDepth - 1].Code = 0;
    SetElementLength(ElementLength);
}

void File__Analyze::AllowElementCode(uint64_t code) { AllowedElementCodes[code] = true; }

bool File__Analyze::CheckElementCodeAllowed() {
    if (AllowedElementCodes.find(CurrentElementCode) != AllowedElementCodes.end()) return true;
    DistrustElement();
    return false;
}

bool File__Analyze::HasElementDataLeft() const {
    return BitReader.BitsRemaining != 0 || SatAdd(ElementCursor, BitReader.BytesConsumed()) < ElementLength;
}

void File__Analyze::SaveElementPath() {
    SavedDepth = ElementDepth;
    SavedCodes.clear();
    SavedEnds.clear();
    for (uint64_t k = 0; k <= ElementDepth; ++k) {
        SavedCodes.push_back(ElementStack[k].Code);
        SavedEnds.push_back(ElementStack[k].EndOffset);
    }
    SavedResumeOffset = SatAdd(SatAdd(BufferFileOffset, BufferCursor), ElementCursor);
}

void File__Analyze::RestoreElementPath() {
    if (!ShouldRestoreSavedPath()) return;
    CloseAllElementLevels();
    const uint64_t depth = SavedDepth < kElementLevels ? SavedDepth : kElementLevels - 1;
    while (ElementDepth < depth) {
        PushElementLevel();
        DescendIntoElement = true;
    }
    for (uint64_t k = 0; k <= ElementDepth && k < SavedCodes.size() && k < SavedEnds.size(); ++k) {
        ElementStack[k].Code = SavedCodes[k];
        ElementStack[k].EndOffset = SavedEnds[k];
    }
    SavedCodes.clear();
    SavedEnds.clear();
    if (SeekTarget == kAll) SeekTarget = SavedResumeOffset;
}

// ---- Early stop ----

void File__Analyze::EarlyStopCheck() {
    CurrentLevel().CutByBufferEnd = false;
    ConsiderEarlyStop();
    const uint64_t position = SatAdd(BufferFileOffset, BufferCursor);
    if ((SeekTarget != kAll && SeekTarget > position) || (StatusBits[IsFinished] && !NeverStopEarly)) {
        EarlyStopDone = true;
    }
}

// ---- Passes ----

bool File__Analyze::ParseBufferPass() {
    if (BytesParsedTotal >= CandidateGiveUpOffset && !StatusBits[IsAccepted] && !IsNestedParser) {
        Reject();
        return false;
    }
    if (AwaitingLeadingHeader) {
        if (!ProcessLeadingHeader()) {
            BytesParsedTotal = SatAdd(BytesParsedTotal, BufferCursor);
            return false;
        }
        if (StatusBits[IsFinished] || SeekTarget != kAll) {
            BytesParsedTotal = SatAdd(BytesParsedTotal, BufferCursor);
            return false;
        }
    }

    ElementCursor = 0;
    ElementLength = BufferCursor < BufferLength ? BufferLength - BufferCursor : 0;
    CurrentLevel().CutByBufferEnd = false;
    ParseBufferChunk();
    if (CurrentLevel().CutByBufferEnd) {
        BytesParsedTotal = SatAdd(BytesParsedTotal, BufferCursor);
        return false;
    }
    BufferCursor = SatAdd(BufferCursor, ElementCursor);
    if ((StatusBits[IsFinished] && !NeverStopEarly) || BufferCursor > BufferLength || SeekTarget != kAll) {
        BytesParsedTotal = SatAdd(BytesParsedTotal, BufferCursor);
        return false;
    }

    // After a chunk step that read the whole chunk of a whole-chunk feed, synced and inside
    // the current level, the loop would only confirm sync on no bytes: the feeder vouched
    // that this does nothing.
    const bool idle = ChunkStepEndsPass && BufferCursor == BufferLength && SyncFound &&
                      SatAdd(BufferFileOffset, BufferCursor) < CurrentLevel().EndOffset;
    ChunkStepEndsPass = false;
    if (!idle) {
        while (ParseNextElement()) {
        }
    }

    BytesParsedTotal = SatAdd(BytesParsedTotal, BufferCursor);
    ConcludeBufferPass();

    // A jump inside this buffer is served here: parsing goes on from the target.
    if (SeekTarget != kAll && SeekTarget >= BufferFileOffset &&
        SeekTarget - BufferFileOffset <= BufferLength) {
        const uint64_t skip = SeekTarget - BufferFileOffset;
        const uint64_t count = BufferLength - skip;
        if (HeldBuffer != nullptr && BufferData == HeldBuffer.get()) {
            std::memmove(HeldBuffer.get(), HeldBuffer.get() + skip, count);
            BufferData = HeldBuffer.get();
            HeldBytes = count;
        } else {
            // The caller's chunk stays valid for the whole call: parse it where it lies.
            BufferData = BufferData + skip;
            HeldBytes = 0;
        }
        BufferLength = count;
        BufferCursor = 0;
        BufferFileOffset = SeekTarget;
        SeekTarget = kAll;
        return true;
    }

    if (ParseSpeedSetting < 1.0f && !IsNestedParser && !EarlyStopDone &&
        CountStreamsOrFields(Stream_General, kAll) != 0) {
        EarlyStopCheck();
    }
    return false;
}

bool File__Analyze::ParseNextElement() {
    if (SatAdd(BufferFileOffset, BufferCursor) >= CurrentLevel().EndOffset && !CloseEndedElementLevels()) return false;

    if (NeedsSync) {
        // A synced parser confirms its sync before every element; only a lost or not yet
        // found sync is searched for.
        if (SyncFound && !EnsureSync()) return false;
        while (!SyncFound) {
            const uint64_t before = BufferCursor;
            if (!EnsureSync()) return false;
            // A sync step that claims success without sync and without moving would
            // never end: wait for more data instead.
            if (!SyncFound && BufferCursor == before) return false;
        }
    }

    if (ElementDepth + ElementOverflowDepth > kDeepestEnclosingLevel) {
        // Nested deeper than the level stack holds: the rest of the enclosing element is
        // passed over as it arrives.
        const uint64_t here = SatAdd(BufferFileOffset, BufferCursor);
        uint64_t skip = BytesToLevelEnd(CurrentLevel(), here);
        if (BufferCursor >= BufferLength) return false;
        if (skip > BufferLength - BufferCursor) skip = BufferLength - BufferCursor;
        if (skip == 0) return false;
        BufferCursor += skip;
        return BufferCursor != BufferLength;
    }

    if (!ProcessElementHeader()) return false;
    if (!ProcessElementBody()) return false;
    return BufferCursor != BufferLength;
}

// ---- Sync ----

void File__Analyze::NoteFirstSync() {
    if (FirstSyncOffset != kAll) return;
    InitAfterFirstSync();
    BytesBeforeFirstSync = SatAdd(BytesBeforeFirstSync, SatAdd(BytesParsedTotal, BufferCursor));
    FirstSyncOffset = SatAdd(BufferFileOffset, BufferCursor);
}

void File__Analyze::OnSyncNotFound() {
    if (StatusBits[IsFinished]) FinishEarlyIfQuick();
    if (!IsNestedParser && FirstSyncOffset == kAll &&
        SatAdd(BufferCursor, BytesParsedTotal) >= SyncGiveUpOffset) {
        Reject();
    }
}

bool File__Analyze::EnsureSync() {
    if (SyncFound) {
        if (!VerifySync()) return false;
        if (SyncFound) return true;
    }
    if (!StatusBits[IsFilled] && BytesParsedTotal >= SyncSearchLimit) {
        Reject();
        return false;
    }
    if (FindSync()) {
        SyncFound = true;
        NoteFirstSync();
        return VerifySync();
    }
    OnSyncNotFound();
    return false;
}

bool File__Analyze::VerifySync() {
    if (SyncFound) {
        if (!ConfirmSync()) return false;
        if (NextTiming.HasDecodeOrPresentationTime() &&
            SatAdd(BufferCursor, ElementCursor) >= CurrentTiming.EndOffset) {
            CurrentTiming = NextTiming;
            NextTiming.Clear();
        }
        if (SyncFound) return true;
        // Sync lost: what follows is wrong until sync is found again.
        CurrentLevel().CompleteInBuffer = true;
        DistrustElement();
        if (StatusBits[IsFinished]) return false;
    }
    if (FindSync()) {
        SyncFound = true;
        NoteFirstSync();
        return ConfirmSync();
    }
    OnSyncNotFound();
    return false;
}

// ---- The file header ----

bool File__Analyze::ProcessLeadingHeader() {
    if (!StatusBits[IsAccepted]) {
        if (!CheckLeadingSignature()) {
            if (StatusBits[IsFinished] || SatAdd(BufferFileOffset, BufferLength) >= TotalFileSize) Reject();
            return false;
        }
    }
    ElementCursor = 0;
    ElementLength = BufferCursor < BufferLength ? BufferLength - BufferCursor : 0;
    // Each attempt reads the header afresh: a cut or a doubt left by an earlier attempt
    // (a chunk that ended inside the header) says nothing about the bytes here now, and
    // carried over it would keep the header waiting for ever.
    ElementLevelRecord& file = CurrentLevel();
    file.CutByBufferEnd = false;
    file.Distrusted = false;
    PushElementLevel();
    ElementLevelRecord& header = CurrentLevel();
    header.Code = 0;
    // Short bytes are missing (wait for the next chunk) unless the file ends here.
    header.CompleteInBuffer = TotalFileSize != kNone && SatAdd(BufferFileOffset, BufferLength) >= TotalFileSize;
    ReadLeadingHeader();
    const bool waitOrWrong = CurrentLevel().CutByBufferEnd || CurrentLevel().Distrusted;
    PopElementLevel();
    file.CutByBufferEnd = false;
    file.Distrusted = false;
    if (StatusBits[IsFinished] || waitOrWrong) return false;
    AwaitingLeadingHeader = false;
    BufferCursor = SatAdd(BufferCursor, ElementCursor);
    return true;
}

// ---- One element ----

bool File__Analyze::ProcessElementHeader() {
    // Every element of every parser passes here and through ProcessElementBody: the values
    // are worked on in locals, since each store to a member could otherwise be taken to
    // change every other one, and stored back once.
    const uint64_t bufferLength = BufferLength;
    if (BufferCursor >= bufferLength) return false;
    ElementLength = BytesToLevelEnd(CurrentLevel(), SatAdd(BufferFileOffset, BufferCursor));
    ElementCursor = 0;

    if (!CanReadElementHeader()) {
        if (ParseSpeedSetting < 1.0f && !EarlyStopDone && SeekTarget == kAll) EarlyStopCheck();
        return false;
    }
    // The step may have passed over bytes (a streamed region): the element starts here.
    const uint64_t cursor = BufferCursor;
    if (cursor >= BufferLength) return false;
    const uint64_t position = SatAdd(BufferFileOffset, cursor);

    uint64_t depth = ElementDepth;
    ElementLevelRecord& enclosing = ElementStack[depth];
    uint64_t length = BytesToLevelEnd(enclosing, SatAdd(position, ElementCursor));
    enclosing.Distrusted = false;
    const uint64_t inBuffer = BufferLength - cursor;
    if (length > inBuffer) {
        length = inBuffer;
        enclosing.CompleteInBuffer = false;
    } else {
        enclosing.CompleteInBuffer = true;
    }
    ElementLength = length;
    if (length == 0) return false;

    ElementCursor = 0;
    if (depth + 2 < kElementLevels && ElementOverflowDepth == 0) {
        // The element and its header, both copies of the enclosing level but for the code.
        ElementLevelRecord level = enclosing;
        level.Code = 0;
        ElementStack[depth + 1] = level;
        ElementStack[depth + 2] = level;
        ElementDepth = depth + 2;
    } else {
        PushElementLevel();  // the element
        PushElementLevel();  // its header
    }
    ReadElementHeader();
    depth = ElementDepth;
    ElementLevelRecord& element = ElementStack[depth - 1];
    ElementLevelRecord& header = ElementStack[depth];
    if (header.Distrusted) {
        // A header found wrong: the element is what of the enclosing one is here. Its
        // bytes are all present, so it neither waits for the enclosing element's end
        // (which would hold the rest of the input as a tail) nor jumps to it.
        element.Code = 0;
        const uint64_t here = BufferLength - BufferCursor;
        uint64_t n = ElementLength > ElementCursor ? ElementLength : ElementCursor;
        if (n > here) n = here;
        const uint64_t end = SatAdd(position, n);
        const uint64_t enclosingEnd = ElementStack[depth - 2].EndOffset;
        element.EndOffset = end < enclosingEnd ? end : enclosingEnd;
        element.CompleteInBuffer = true;
    }

    const uint64_t headerBytes = ElementCursor;
    const uint64_t bufferEnd = SatAdd(BufferFileOffset, BufferLength);
    const bool seeking = SeekTarget != kAll;
    if (header.CutByBufferEnd || (NeedWholeElement && element.EndOffset > bufferEnd) || seeking) {
        // Not all here yet: read again from its header when more data has come.
        WaitedElementEnd = header.CutByBufferEnd || seeking ? kAll : element.EndOffset;
        header.CutByBufferEnd = true;
        PopElementLevel();
        PopElementLevel();
        return false;
    }

    header.CutByBufferEnd = false;
    header.CompleteInBuffer = true;
    const uint64_t bodyStart = SatAdd(position, headerBytes);
    if (element.EndOffset < bodyStart) element.EndOffset = bodyStart;
    uint64_t bodyLength = element.EndOffset - bodyStart;
    HeaderLength = headerBytes;
    const uint64_t bodyCursor = SatAdd(BufferCursor, headerBytes);
    BufferCursor = bodyCursor;
    ElementCursor = 0;
    const uint64_t left = bodyCursor < BufferLength ? BufferLength - bodyCursor : 0;
    if (bodyLength > left) {
        bodyLength = left;
        element.CompleteInBuffer = false;
    }
    ElementLength = bodyLength;
    PopElementLevel();
    return true;
}

bool File__Analyze::ProcessElementBody() {
    DescendIntoElement = false;
    const uint64_t index = ElementDepth;

    if (!ElementStack[index].Distrusted) {
        CurrentElementCode = ElementStack[index].Code;
        ReadElementBody();
        DetachBitReaders();
        // Levels the body opened and left open are closed with it.
        while (ElementDepth > index) PopElementLevel();
        if (NextTiming.HasDecodeOrPresentationTime() &&
            (SatAdd(BufferCursor, ElementCursor) >= CurrentTiming.EndOffset ||
             FramesParsed > FramesAtTimingAdvance || FieldsParsed > FieldsAtTimingAdvance)) {
            CurrentTiming = NextTiming;
            NextTiming.Clear();
            FramesAtTimingAdvance = FramesParsed;
            FieldsAtTimingAdvance = FieldsParsed;
        }
        if (CurrentLevel().CutByBufferEnd) {
            // The body ran out of data: the whole element is parsed again later.
            PopElementLevel();
            BufferCursor = BufferCursor >= HeaderLength ? BufferCursor - HeaderLength : 0;
            WaitedElementEnd = kAll;
            return false;
        }
        CurrentLevel().CompleteInBuffer = true;
    }
    // Children need room on the level stack; deeper than that the element is a leaf.
    bool descend = DescendIntoElement;
    if (descend && ElementDepth > kDeepestEnclosingLevel) {
        descend = false;
        DescendIntoElement = false;
    }

    if (SeekTarget != kAll || (StatusBits[IsFinished] && !NeverStopEarly)) {
        if (!descend) PopElementLevel();
        return false;
    }

    const uint64_t cursor = BufferCursor;
    const uint64_t bufferOffset = BufferFileOffset;
    const uint64_t bufferLength = BufferLength;
    uint64_t elementCursor = ElementCursor;
    if (!descend) {
        const uint64_t levelEnd = CurrentLevel().EndOffset;
        const uint64_t bufferEnd = SatAdd(bufferOffset, bufferLength);
        if (levelEnd <= bufferEnd) {
            const uint64_t start = SatAdd(bufferOffset, cursor);
            const uint64_t rest = levelEnd > start ? levelEnd - start : 0;
            if (elementCursor < rest) elementCursor = rest;
        } else if (!StatusBits[IsFinished]) {
            ElementCursor = elementCursor;
            RequestSeek(levelEnd);
            PopElementLevel();
            return false;
        }
    }

    const uint64_t next = SatAdd(cursor, elementCursor);
    if (next > bufferLength && bufferOffset != TotalFileSize) {
        ElementCursor = elementCursor;
        RequestSeek(SatAdd(bufferOffset, next));
        // A jump to the end may have restored a saved path (and set the descent): read it again.
        if (!DescendIntoElement) PopElementLevel();
        return false;
    }

    BufferCursor = next;
    HeaderLength = 0;
    ElementLength = 0;
    ElementCursor = 0;
    PopElementLevel();
    if (descend && ElementDepth + 1 < kElementLevels) ++ElementDepth;
    CurrentLevel().Distrusted = false;

    if (ParseSpeedSetting < 1.0f && !EarlyStopDone && SeekTarget == kAll) {
        EarlyStopCheck();
        if (EarlyStopDone) return false;
    }
    return true;
}

// ---- Shared sync routines ----

bool File__Analyze::SyncOnStartCodePrefix() {
    const uint8_t* bytes = BufferData;
    const uint64_t length = bytes != nullptr ? BufferLength : 0;
    uint64_t cursor = BufferCursor < length ? BufferCursor : length;
    // The prefix 00 00 01 ends in its only 01 byte: the library's byte search finds the
    // candidates; the cursor never passes the end of the buffer.
    while (length - cursor >= 3) {
        const void* one = std::memchr(bytes + cursor + 2, 1, length - cursor - 2);
        if (one == nullptr) {
            cursor = length - 2;
            break;
        }
        const uint64_t candidate = static_cast<uint64_t>(static_cast<const uint8_t*>(one) - bytes) - 2;
        if (bytes[candidate] == 0 && bytes[candidate + 1] == 0) {
            cursor = candidate;
            break;
        }
        cursor = candidate + 1;
    }
    // Keep a prefix that may be cut by the end of the buffer.
    if (length - cursor == 2 && !(bytes[cursor] == 0 && bytes[cursor + 1] == 0)) ++cursor;
    if (length - cursor == 1 && bytes[cursor] != 0) ++cursor;
    BufferCursor = cursor;
    if (length - cursor < 3) return false;
    SyncFound = true;
    return true;
}

bool File__Analyze::RejectIfContainerData() {
    if (BufferData == nullptr || BufferLength < 768) return true;
    const uint8_t* b = BufferData;
    auto startsWith = [b](const char* text, size_t count) { return std::memcmp(b, text, count) == 0; };
    auto at4 = [b](const char* text) { return std::memcmp(b + 4, text, 4) == 0; };
    if (startsWith("KW-DIRAC", 8) || startsWith("RIFF", 4) || startsWith("FWS", 3) ||
        startsWith("FLV", 3) || startsWith("\x7F" "ELF", 4) || startsWith("DPG0", 4) ||
        startsWith("\x30\x26\xB2\x75", 4) || startsWith("MZ", 2) ||
        (startsWith("\x00\x00\x00\x00\x01", 5) && b[14] == 0xE1 && b[15] == 0xE2) || at4("free") ||
        at4("ftyp") || at4("mdat") || at4("skip")) {
        Reject();
        return false;
    }
    // Transport streams: 188-byte packets, or 192-byte packets behind a 4-byte prefix.
    // Only the first 47 of each range is tried; a packet run that would end past the
    // buffer does not match.
    const uint64_t length = BufferLength;
    auto looksLikePackets = [b, length](uint64_t from, uint64_t to, uint64_t step) {
        for (uint64_t k = from; k <= to; ++k) {
            if (b[k] != 0x47) continue;
            if (k + 3 * step >= length) return false;
            return b[k + step] == 0x47 && b[k + 2 * step] == 0x47 && b[k + 3 * step] == 0x47;
        }
        return false;
    };
    if (looksLikePackets(0, 187, 188) || looksLikePackets(4, 195, 192)) {
        StatusBits[IsFinished] = true;
        return false;
    }
    return true;
}

}  // namespace LumoraLib
