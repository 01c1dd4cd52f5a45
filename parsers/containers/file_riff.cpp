// File_Riff: the chunk layer (chunk headers, pad bytes, lists, the streamed data region) and
// the dispatch of chunk bodies by their path of chunk ids.
#include "parsers/containers/file_riff.h"

#include "engine/parser_factory.h"
#include "util/saturating.h"

namespace LumoraLib {

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);

constexpr uint32_t Cc(const char (&s)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) | static_cast<uint8_t>(s[3]);
}

uint32_t Be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
uint32_t Le32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[3]) << 24) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[1]) << 8) | p[0];
}
uint64_t Le64(const uint8_t* p) { return (static_cast<uint64_t>(Le32(p + 4)) << 32) | Le32(p); }

using WoxLib::SatAdd;

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsAlnum(uint8_t c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A character of the data kind after a stream's two digits ("dc", "wb", "__").
inline bool IsChunkKindChar(uint8_t c) { return IsAlnum(c) || c == '_'; }

// A chunk id that may stand inside a movi list: two stream digits and a data kind, an index
// chunk, a 'rec ' or other list, or padding.
bool IsMoviChunkId(uint32_t id) {
    const uint8_t b0 = id >> 24, b1 = (id >> 16) & 0xFF, b2 = (id >> 8) & 0xFF, b3 = id & 0xFF;
    if (IsDigit(b0) && IsDigit(b1) && IsChunkKindChar(b2) && IsChunkKindChar(b3)) return true;
    if (b0 == 'i' && b1 == 'x' && IsAlnum(b2) && IsAlnum(b3)) return true;
    return id == Cc("LIST") || id == Cc("JUNK");
}

// A chunk larger than this inside movi that is not in the buffer goes through the streamed
// data region rather than being held whole.
constexpr uint64_t kLargestHeldMoviChunk = 8 * 1024 * 1024;

}  // namespace

File__Analyze* CreateParserByName(const char16_t* name) {
    return ParserRegistry::CreateByName(WoxLib::WideText(name));
}

File__Analyze* CreateFileRiff() { return new File_Riff(); }

File_Riff::File_Riff() {
    ParserLabel = u"RIFF";
    StreamIdPath.ParserIds[0] = 12;
    StreamIdPath.Widths[0] = 4;
    // Chunk bodies may be parsed before the whole chunk is here; leaf handlers wait for
    // their chunk themselves.
    NeedWholeElement = false;
}

File_Riff::~File_Riff() = default;

void File_Riff::ResetAfterSeek() {
    if (!IsNestedParser) return;
    CloseAllElementLevels();
    if (AncillaryParserSlot != nullptr && *AncillaryParserSlot != nullptr) {
        (*AncillaryParserSlot)->DropSyncAfterSeek();
    }
}

// ---- Chunk headers ----

void File_Riff::ReadElementHeader() {
    const uint64_t depth = ElementDepth;  // the element's level + 1
    const uint64_t here = SatAdd(BufferFileOffset, BufferCursor);
    const uint8_t* p = BufferData + BufferCursor;
    const uint64_t available = BufferLength - BufferCursor;  // > 0: checked by the framework
    ElementLevelRecord& element = ElementStack[depth - 1];

    // Inside movi (the element would be a child of 'movi' or of a 'rec ' list in it), chunks
    // are the hot path: read them with as few steps as possible.
    const bool inMovi = depth >= 4 && LevelCode(2) == Cc("movi") &&
                        (depth == 4 || (depth == 5 && LevelCode(3) == Cc("rec ")));

    if (inMovi && here == MoviResyncNext && available >= 8 && ElementLength >= 8) {
        // A resync that passed over the bytes before, without a fitting header in them, goes on
        // here: what starts here must pass its test (a header whose size fits the list), as it
        // would have inside one larger buffer.
        MoviResyncNext = kAll;
        if (!IsFittingMoviChunkHeader(p, here, ElementStack[depth - 2].EndOffset)) {
            ElementCursor = 8;
            if (ResyncInsideMovi(depth)) return;
            PassOverRestOfInput(here);
            return;
        }
    }

    if (inMovi && SmvBlockSize == 0 && !IsWave64 && !IsBigEndian && available >= 8 && ElementLength >= 8) {
        // The chunks of the streams, of an even size (every frame of the essence): what the
        // general reading below does with them, without its checks for other forms.
        const uint32_t id = Be32(p);
        const uint32_t even = Le32(p + 4);
        if (IsDigit(static_cast<uint8_t>(id >> 24)) && IsDigit(static_cast<uint8_t>(id >> 16)) && (even & 1) == 0 &&
            IsMoviChunkId(id)) {
            uint64_t size = even;
            ElementCursor = 8;
            ChunkPadding = 0;
            StreamLargeMoviChunk(id, depth, here, inMovi, size);
            element.Code = id;
            SetElementLength(SatAdd(size, 8));
            return;
        }
    }

    if (depth == 2 && TotalFileSize != kAll && SatAdd(BufferFileOffset, BufferLength) == TotalFileSize &&
        BufferLength > 8 && Be32(BufferData + BufferLength - 4) == Cc("W3DI")) {
        const uint32_t size = Le32(BufferData + BufferLength - 8);
        if (size > 8 && size <= BufferLength && size == BufferLength - BufferCursor) {
            element.Code = Cc("W3DI");
            ChunkPadding = 0;
            SetElementLength(size);
            return;
        }
    }
    if (SmvBlockSize != 0) {
        element.Code = Cc("SMV:");
        ChunkPadding = 0;
        SetElementLength(SmvBlockSize);
        return;
    }

    if (available < 4 || ElementLength < 4) {
        DistrustElement();
        element.Code = 0;
        if (!IsElementIntact()) return;
        SetElementLength(ElementLength);
        return;
    }
    const uint32_t id = Be32(p);
    if (id == Cc("SMV0")) {
        element.Code = id;
        ChunkPadding = 0;
        SetElementLength(51);
        return;
    }
    if (id == Cc("riff")) IsWave64 = true;

    if (IsWave64) {
        // 16-byte identifiers and 64-bit sizes that count the 24-byte header.
        if (available < 24 || ElementLength < 24) {
            DistrustElement();
            return;
        }
        uint64_t size = Le64(p + 16);
        uint32_t code = id;
        ElementCursor = 24;
        if (id == Cc("riff")) {
            ChunkPadding = 0;
            if (available < 40 || ElementLength < 40) {
                DistrustElement();
                return;
            }
            code = Be32(p + 24);
            ElementCursor = 40;
        } else {
            // A size smaller than the header it counts is taken as the header alone.
            if (size < 24) size = 24;
            ChunkPadding = size % 8 == 0 ? 0 : 8 - size % 8;
            if (id == Cc("data")) {
                // The samples are streamed from just after the 24-byte header; the next chunk
                // starts after the pad bytes.
                DataBegin = here + 24;
                WaveDataSize = size - 24;
                DataEnd = SatAdd(here, SatAdd(size, ChunkPadding));
                ChunkPadding = 0;
                size = 24;
            } else {
                size = SatAdd(size, ChunkPadding);
            }
        }
        if (size < ElementCursor) size = ElementCursor;
        element.Code = code;
        SetElementLength(size);
        return;
    }

    if (id == Cc("FORM") || id == Cc("MThd")) IsBigEndian = true;
    // Standard MIDI files have no pad bytes after odd-sized chunks (IFF files do).
    if (id == Cc("MThd") && depth == 2) IsNotWordAligned = true;
    if (available < 8 || ElementLength < 8) {
        DistrustElement();
        if (!IsElementIntact()) return;
        // A chunk id without its size: the rest of the enclosing chunk is junk.
        element.Code = 0;
        ChunkPadding = 0;
        SetElementLength(ElementLength);
        return;
    }
    uint64_t size = IsBigEndian ? Be32(p + 4) : Le32(p + 4);
    ElementCursor = 8;

    if (id == 0 || (inMovi && !IsMoviChunkId(id))) {
        if (inMovi && ResyncInsideMovi(depth)) return;
        PassOverRestOfInput(here);
        return;
    }

    // Whether odd sizes are followed by a pad byte: decided once, from the byte after the
    // first odd-sized chunk, when that byte is in the buffer (or the chunk ends the file).
    if (!IsBigEndian && !WordAlignmentTested && (size & 1) != 0) {
        const uint64_t after = SatAdd(SatAdd(here, size), 8);
        if (after == TotalFileSize) {
            IsNotWordAligned = true;
            WordAlignmentTested = true;
        } else if (SatAdd(BufferCursor, SatAdd(size, 8)) < BufferLength) {
            const uint8_t next = BufferData[BufferCursor + size + 8];
            if ((next >= 'A' && next <= 'z') || next == ' ') IsNotWordAligned = true;
            WordAlignmentTested = true;
        }
    }

    if (size == 0 && id == Cc("RIFF") && TotalFileSize != kAll && TotalFileSize >= 8) size = TotalFileSize - 8;
    if (size == 0xFFFFFFFF && (id == Cc("RF64") || id == Cc("data"))) {
        if (available < 28 || ElementLength < 28) {
            ElementStack[depth].CutByBufferEnd = true;
            return;
        }
        if (id == Cc("RF64") && Be32(p + 12) == Cc("ds64")) size = Le64(p + 20);
        else if (id == Cc("data")) size = Ds64DataSize;
    }

    const uint64_t unpaddedSize = size;
    if ((size & 1) != 0 && !IsNotWordAligned) {
        size = SatAdd(size, 1);
        ChunkPadding = 1;
    } else {
        ChunkPadding = 0;
    }

    uint32_t code = id;
    if (id == Cc("RIFF") || id == Cc("RF64") || id == Cc("LIST") || id == Cc("ON2 ") || id == Cc("FORM")) {
        if (id == Cc("RF64")) IsRf64 = true;
        if (available < 12 || ElementLength < 12) {
            DistrustElement();
            if (!IsElementIntact()) return;
            code = 0;
        } else {
            code = Be32(p + 8);
            ElementCursor = 12;
        }
        if (code == 0) {
            element.Code = 0;
            ChunkPadding = 0;
            const uint64_t rest = TotalFileSize != kAll && TotalFileSize > here ? TotalFileSize - here : ElementLength;
            SetElementLength(rest);
            return;
        }
        if (code == Cc("ON2f")) code = Cc("AVI ");
    }

    StreamLargeMoviChunk(code, depth, here, inMovi, size);

    if (code == Cc("data") || code == Cc("SSND")) {
        DataBegin = here + 8;
        DataEnd = SatAdd(DataBegin, size);
        WaveDataSize = unpaddedSize;
        size = 0;
    }

    element.Code = code;

    if (depth == 2 && code == Cc("WAVE") && !IsRf64 && TotalFileSize != kAll && TotalFileSize > 0xFFFFFFFF) {
        IsOversizedWave = true;
    }
    if (IsOversizedWave && (code == Cc("WAVE") || code == Cc("data")) && TotalFileSize != kAll &&
        TotalFileSize >= here + 8) {
        if (code == Cc("data")) {
            // The samples run to the end of the file; the element stays the header alone.
            DataEnd = TotalFileSize;
            WaveDataSize = TotalFileSize - here - 8;
        } else {
            size = TotalFileSize - here - 8;
        }
    }

    SetElementLength(SatAdd(size, 8));
}

void File_Riff::PassOverRestOfInput(uint64_t here) {
    // Zero-filled or unreadable: nothing after it can be trusted as chunks.
    ElementStack[ElementDepth - 1].Code = 0;
    ChunkPadding = 0;
    const uint64_t rest = TotalFileSize != kAll && TotalFileSize > here ? TotalFileSize - here : ElementLength;
    SetElementLength(rest);
}

bool File_Riff::IsFittingMoviChunkHeader(const uint8_t* p, uint64_t at, uint64_t enclosingEnd) {
    return IsMoviChunkId(Be32(p)) && SatAdd(SatAdd(at, Le32(p + 4)), 8) <= enclosingEnd;
}

bool File_Riff::ResyncInsideMovi(uint64_t depth) {
    // Look for the next chunk header inside this movi (or 'rec ') list whose size fits it.
    const uint64_t here = SatAdd(BufferFileOffset, BufferCursor);
    const uint64_t enclosingEnd = ElementStack[depth - 2].EndOffset;
    const uint8_t* p = BufferData + BufferCursor;
    const uint64_t available = BufferLength - BufferCursor;
    uint64_t k = 1;
    while (k + 8 <= available && !IsFittingMoviChunkHeader(p + k, here + k, enclosingEnd)) ++k;
    ElementLevelRecord& element = ElementStack[depth - 1];
    element.Code = 0;
    ChunkPadding = 0;
    MoviResyncNext = kAll;
    if (k + 8 > available) {
        // Nothing in the buffer: pass over it, keeping the last bytes, which may begin a
        // header; the search goes on from there.
        if (SatAdd(BufferFileOffset, BufferLength) >= enclosingEnd) return false;
        k = available > 7 ? available - 7 : available;
        MoviResyncNext = here + k;
    }
    // The bytes passed over are the element, from its first byte: a next header closer than
    // the 8 bytes of the header read here starts where it lies, not after them.
    ElementCursor = 0;
    SetElementLength(k);
    return true;
}

// ---- The streamed data region ----

// A chunk inside movi too large to hold: the part in the buffer is parsed as the chunk, the
// rest is streamed through the data region.
void File_Riff::StreamLargeMoviChunk(uint32_t code, uint64_t depth, uint64_t here, bool inMovi, uint64_t& size) {
    const bool isIndex = (code >> 16) == 0x6978 || (code & 0xFFFF) == 0x6978;
    if (!isIndex && (depth == 4 || (depth == 5 && HasRecLists)) && SatAdd(BufferCursor, SatAdd(size, 8)) > BufferLength &&
        size + 8 > 0x100000 &&
        ((MoviSizeTotal != 0 && size > MoviSizeTotal / 2) || (inMovi && size + 8 > kLargestHeldMoviChunk))) {
        DataEnd = SatAdd(SatAdd(here, size), 8);
        DataBegin = here + 8;
        size = BufferLength - BufferCursor - 8;
        ChunkPadding = 0;
    }
}

bool File_Riff::CanReadElementHeader() {
    if (IndexedArrival == SatAdd(BufferFileOffset, BufferCursor) && BufferLength - BufferCursor >= 8 &&
        ChunkIndexCursor < ChunkIndex.size()) {
        // The chunk the index leads to, before it is read.
        const bool here = IndexedChunkIsHere(BufferData + BufferCursor);
        IndexedArrival = kAll;
        if (!here && !WalkMoviInFileOrder(SatAdd(BufferFileOffset, BufferCursor))) return false;
    }
    if (IsSecondPass && ElementDepth == 2 && (!HasRecLists || !StatusBits[IsFinished]) && SearchingStreamCount != 0 &&
        StreamedEnd == 0 && ParseSpeedSetting >= 1.0f && SeekTarget == kAll && SmvBlockSize == 0 && !IsWave64 && !IsBigEndian &&
        SatAdd(BufferFileOffset, BufferCursor) >= DataEnd && LevelCode(2) == Cc("movi") && !ReadWholeMoviChunks()) {
        return false;
    }
    const uint64_t position = SatAdd(BufferFileOffset, BufferCursor);
    // Inside movi whole chunks are awaited before their header is taken, so that a chunk cut
    // by the end of a read is completed with a small copy.
    NeedWholeElement = ElementDepth >= 2 && LevelCode(2) == Cc("movi") && ElementDepth <= 3 &&
                       (ElementDepth == 2 || LevelCode(3) == Cc("rec "));
    if (NeedWholeElement && IsSecondPass && StreamsTakePieces && ParseSpeedSetting >= 1.0f &&
        BufferCursor + 4 <= BufferLength) {
        // A chunk of a stream whose parser takes any pieces is not waited for: it is streamed.
        // Nor is a 'rec ' list around such chunks: only its header is needed, its chunks are
        // each awaited or streamed in their turn.
        const uint8_t* p = BufferData + BufferCursor;
        if (ElementDepth == 2 && HasRecLists && Be32(p) == Cc("LIST")) {
            NeedWholeElement = false;
        } else {
            const auto found = Streams.find(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16);
            if (found != Streams.end() && found->second.TakesPieces && found->second.SearchingPayload) {
                NeedWholeElement = false;
            }
        }
    }
    if (position >= DataEnd) return true;
    for (;;) {
        const uint64_t bufferEnd = SatAdd(BufferFileOffset, BufferLength);
        uint64_t piece;
        if (bufferEnd <= DataEnd) {
            piece = BufferLength - BufferCursor;
        } else {
            piece = DataEnd - BufferFileOffset - BufferCursor;
            DataEnd = 0;
        }
        ElementLength = piece;
        if (BufferCursor + piece > BufferLength) return false;

        PushElementLevel();
        // The piece lies wholly in the buffer.
        ElementStack[ElementDepth].CompleteInBuffer = true;
        ElementStack[ElementDepth].CutByBufferEnd = false;
        ElementStack[ElementDepth].Distrusted = false;
        ElementCursor = 0;
        bool samplesDone = false;
        if (SkipDataRegion) {
            samplesDone = true;
        } else if (WaveDataRegion) {
            FeedWaveDataPiece();
            auto found = Streams.find(0x30300000);
            samplesDone = found == Streams.end() || !found->second.SearchingPayload;
        } else {
            // A piece has no header: it starts where it lies, so that a first piece read right
            // after the chunk's header is not taken for the chunk read already.
            HeaderLength = 0;
            ReadingRegionPiece = true;
            ReadMoviChunk();
            ReadingRegionPiece = false;
        }
        const uint64_t consumed = BufferFileOffset + BufferCursor + ElementCursor - (DataBegin == kAll ? 0 : DataBegin);
        if ((samplesDone || (ParseSpeedSetting < 1.0f && consumed >= 0x10000)) && DataBegin != kAll && DataEnd != 0 &&
            DataEnd >= BufferFileOffset) {
            // Enough of the region was seen: the rest is skipped.
            const uint64_t target = DataEnd - BufferFileOffset;
            BufferCursor = target < BufferLength ? target : BufferLength;
            ElementCursor = 0;
            PopElementLevel();
            if (target > BufferLength) {
                SeekTarget = kAll;
                RequestSeek(DataEnd);
                return false;
            }
            DataEnd = 0;
            return CloseLevelsEndedByRegion();
        }
        BufferCursor += piece;
        ElementCursor = 0;
        PopElementLevel();
        if (SeekTarget != kAll) return false;
        if (BufferCursor >= BufferLength) return false;
        if (SatAdd(BufferFileOffset, BufferCursor) < DataEnd) continue;
        return CloseLevelsEndedByRegion();
    }
}

// The essence chunks of the second pass, each whole in the buffer and ending inside the movi
// list, are read here one after another: what their trip through the element loop would do
// (the header, ReadMoviChunk and the jump to the next wanted chunk), and what it would leave.
// Only chunks of a stream that is no longer searched, or whose one parser takes its chunks in
// pieces, take this way (an odd-sized one once it is known whether pad bytes follow odd
// sizes); any other chunk (a list, an index, padding, a stream met the first time, a chunk cut
// by the end of the buffer or ending the list) is left to the element loop at BufferCursor.
// Called at a child level of a movi list (in a file of 'rec ' lists, the chunks the index leads
// to there), in a complete parse with no jump asked for and no streamed chunk or region open.
bool File_Riff::ReadWholeMoviChunks() {
    const uint64_t moviEnd = ElementStack[2].EndOffset;
    for (;;) {
        const uint64_t cursor = BufferCursor;
        if (cursor > BufferLength || BufferLength - cursor < 8) return true;
        const uint8_t* p = BufferData + cursor;
        const uint32_t id = Be32(p);
        const uint32_t size = Le32(p + 4);
        // An odd size is followed by a pad byte once the file was found to have them.
        const bool odd = (size & 1) != 0;
        if (!IsDigit(static_cast<uint8_t>(id >> 24)) || !IsDigit(static_cast<uint8_t>(id >> 16)) ||
            (odd && !WordAlignmentTested) || !IsChunkKindChar(static_cast<uint8_t>(id >> 8)) ||
            !IsChunkKindChar(static_cast<uint8_t>(id))) {
            return true;
        }
        const uint64_t padding = odd && !IsNotWordAligned ? 1 : 0;
        const uint64_t position = BufferFileOffset + cursor;
        if (position == IndexedArrival) {
            IndexedArrival = kAll;
            if (!IndexedChunkIsHere(p) && !WalkMoviInFileOrder(position)) return false;
        }
        const uint64_t end = position + 8 + size + padding;
        const uint16_t low = id & 0xFFFF;
        if (end >= moviEnd || end - BufferFileOffset > BufferLength || low == 0x7478) return true;  // "tx"
        const uint32_t streamId = id & 0xFFFF0000;
        RiffStreamRecord* const found = FindStream(streamId);
        if (found == nullptr) return true;
        RiffStreamRecord& record = *found;
        // A chunk is read once, whatever a damaged index points back to.
        const bool fresh = LastChunkOffset == kAll || position > LastChunkOffset;
        const bool feed = record.SearchingPayload && fresh;
        if (feed && !(record.TakesPieces && record.Parsers.size() == 1 && record.Parsers[0])) return true;

        // The header as the element loop reads it: the enclosing list trusted, its end in the
        // buffer or not.
        ElementLevelRecord& movi = ElementStack[ElementDepth];
        movi.Distrusted = false;
        movi.CompleteInBuffer = moviEnd - position <= BufferLength - cursor;
        ChunkPadding = padding;
        CurrentElementCode = id;
        CurrentStreamId = streamId;
        BufferCursor = cursor + 8;
        HeaderLength = 8;
        ElementLength = size;
        ElementCursor = 0;
        if (fresh) {
            LastChunkOffset = position;
            ++record.ChunkCount;
        }
        LastMoviChunkEnd = end;
        if (feed) {
            FeedChunkToStream(record, true);
            CheckStreamDone(record, low);
        }
        ElementCursor = ElementLength;
        if (HasRecLists && SearchingStreamCount == 0) {
            if (feed) PlanEssenceRead(end);
            return EndSearchAmongRecLists(end);
        }
        IndexedChunkReadAlone = false;
        JumpToNextWantedChunkFrom(end);
        if (feed) {
            // The read after this chunk's was planned by the jump (the next chunk alone), or is
            // planned here.
            if (IndexedChunkReadAlone) {
                EssenceFrameEnd = std::max(EssenceFrameEnd, end);
            } else {
                PlanEssenceRead(end);
            }
        }
        // A jump ends the pass where the element loop ends it, after the chunk's header.
        if (SeekTarget != kAll || (StatusBits[IsFinished] && !NeverStopEarly)) return false;
        BufferCursor = end - BufferFileOffset;
        HeaderLength = 0;
        ElementLength = 0;
        ElementCursor = 0;
        movi.Distrusted = false;
        if (BufferCursor == BufferLength) return false;
    }
}

// The search ended with the chunk read at the movi list's level in a file of 'rec ' lists: the
// element loop, which reads the chunk one level deeper, closes the chunk's level with the search
// (JumpToNextWantedChunkFrom), so that the step past the chunk is the step past the rest of the
// movi list. The same is done here; true when the element loop goes on in this buffer.
bool File_Riff::EndSearchAmongRecLists(uint64_t chunkEnd) {
    JumpToNextWantedChunkFrom(chunkEnd);  // finishes the parsers; the level is the movi list's already
    ElementLevelRecord& movi = ElementStack[ElementDepth];
    movi.CompleteInBuffer = true;
    if (SeekTarget != kAll || (StatusBits[IsFinished] && !NeverStopEarly)) {
        PopElementLevel();
        return false;
    }
    const uint64_t moviEnd = movi.EndOffset;
    if (moviEnd > SatAdd(BufferFileOffset, BufferLength)) {
        RequestSeek(moviEnd);
        PopElementLevel();
        return false;
    }
    BufferCursor = moviEnd - BufferFileOffset;
    HeaderLength = 0;
    ElementLength = 0;
    ElementCursor = 0;
    PopElementLevel();
    ElementStack[ElementDepth].Distrusted = false;
    if (BufferCursor >= BufferLength) return false;
    // The next element is begun as the element loop begins it.
    if (moviEnd >= ElementStack[ElementDepth].EndOffset && !CloseEndedElementLevels()) return false;
    return true;
}

bool File_Riff::CloseLevelsEndedByRegion() {
    // The region may end the lists around it (a data chunk last in its form, a trailer after
    // it): those levels are closed as the element loop closes them, so that the next header
    // is read at its own level.
    const uint64_t position = SatAdd(BufferFileOffset, BufferCursor);
    while (ElementDepth > 0 && position >= ElementStack[ElementDepth].EndOffset) PopElementLevel();
    return position != TotalFileSize;
}

// ---- Body dispatch ----

bool File_Riff::WaitForWholeChunk() {
    if (ElementStack[ElementDepth].CompleteInBuffer) return true;
    ElementStack[ElementDepth].CutByBufferEnd = true;
    return false;
}

void File_Riff::SkipRestOfChunk() { ElementCursor = ElementLength; }

void File_Riff::ReadElementBody() {
    const uint64_t padding = ChunkPadding;
    if (padding != 0 && ElementLength >= padding && ElementStack[ElementDepth].CompleteInBuffer) ElementLength -= padding;

    const uint64_t depth = ElementDepth;
    const uint32_t code = static_cast<uint32_t>(CurrentElementCode);
    const uint32_t form = LevelCode(1);
    if (depth == 1) {
        if (code == Cc("AVI ")) {
            ReadAviForm();
        } else if (code == Cc("WAVE")) {
            ReadWaveForm();
        } else if (code == Cc("wave")) {
            ReadWave64Form();
        } else if (code == Cc("AIFF") && IsBigEndian) {
            ReadAiffForm();
        } else if (code == Cc("AIFC") && IsBigEndian) {
            ReadAifcForm();
        } else if (code == Cc("AVIX")) {
            ReadAvixForm();
        } else if (code == Cc("JUNK")) {
            SkipRestOfChunk();
        } else if (!DispatchOtherFormBody()) {
            SkipRestOfChunk();
        }
    } else if (form == Cc("AVI ") || form == Cc("AVIX")) {
        DispatchAvi();
    } else if (form == Cc("WAVE") || form == Cc("wave")) {
        DispatchWave();
    } else if ((form == Cc("AIFF") || form == Cc("AIFC")) && IsBigEndian) {
        DispatchAiff();
    } else if (!DispatchOtherFormChunk()) {
        SkipRestOfChunk();
    }

    if (padding != 0 && ElementStack[ElementDepth].CompleteInBuffer) {
        const bool whole = ElementCursor == ElementLength;
        ElementLength += padding;
        if (whole) ElementCursor = ElementLength;
    }
}

void File_Riff::DispatchAvi() {
    const uint64_t depth = ElementDepth;
    const uint32_t code = static_cast<uint32_t>(CurrentElementCode);
    const uint32_t level2 = LevelCode(2);
    const bool avi = LevelCode(1) == Cc("AVI ");

    if (level2 == Cc("movi")) {
        if (depth == 2) {
            ReadMoviList();
        } else if (depth == 3 && code == Cc("rec ")) {
            HasRecLists = true;
            DescendIntoElement = true;
        } else if (depth == 3 || (depth == 4 && LevelCode(3) == Cc("rec "))) {
            ReadMoviChunk();
        } else {
            SkipRestOfChunk();
        }
        return;
    }
    if (depth == 2) {
        if (code == Cc("idx1")) {
            // Read as its bytes come when not whole in the buffer. One not read that ends the
            // file, where no jump goes, is passed over so too (its entries are no chunks).
            if (LegacyIndexNeeded && Idx1Base != kAll) {
                ReadLegacyIndex();
            } else if (!ElementStack[ElementDepth].CompleteInBuffer && ElementStack[ElementDepth].EndOffset >= TotalFileSize) {
                PassOverLegacyIndex();
            }
            SkipRestOfChunk();
            return;
        }
        if (!avi) {
            SkipRestOfChunk();
            return;
        }
        if (code == Cc("hdrl") || code == Cc("INFO") || code == Cc("Tdat") || code == Cc("exif") ||
            code == Cc("goog")) {
            if (code == Cc("goog")) FillFieldByName(Stream_General, 0, "Format", u"Google Video", true);
            DescendIntoElement = true;
            return;
        }
        if (code == Cc("JUNK")) {
            // Only its first bytes can name an application: a large one is not held whole.
            if (ElementLength < 0x10000 && !WaitForWholeChunk()) return;
            ReadJunk();
            return;
        }
        if (code == Cc("MD5 ")) {
            if (!WaitForWholeChunk()) return;
            ReadMd5();
            return;
        }
        if (code == Cc("GMET")) {
            if (!WaitForWholeChunk()) return;
            ReadGoogleMetadata();
            return;
        }
        if (code == Cc("cset")) {
            if (!WaitForWholeChunk()) return;
            SkipBytes(8);
            return;
        }
        if ((code >> 16) == 0x6978 || (code & 0xFFFF) == 0x6978) {
            // An index chunk at the level of the form.
            if (!WaitForWholeChunk()) return;
            if (!(IsSecondPass && ChunkIndexCursor != kNoEntry)) {
                const uint32_t stream = (code >> 16) == 0x6978 ? (code << 16) : (code & 0xFFFF0000);
                ReadOpenDmlIndex(stream);
            }
            SkipRestOfChunk();
            JumpToNextWantedChunk();
            return;
        }
        SkipRestOfChunk();
        return;
    }
    if (!avi) {
        SkipRestOfChunk();
        return;
    }
    if (level2 == Cc("hdrl")) {
        DispatchHeaderList();
        return;
    }
    if (depth == 3 && (level2 == Cc("INFO"))) {
        ReadAviInfoListItem();
        return;
    }
    if (depth == 3 && level2 == Cc("Tdat")) {
        if (!WaitForWholeChunk()) return;
        if (code == Cc("tc_A")) ReadDvTimeCode(TcATimeCode);
        else if (code == Cc("tc_O")) ReadDvTimeCode(TcOTimeCode);
        SkipRestOfChunk();
        return;
    }
    if (depth == 3 && level2 == Cc("exif")) {
        if (!WaitForWholeChunk()) return;
        ReadExifItem();
        return;
    }
    SkipRestOfChunk();
}

void File_Riff::DispatchHeaderList() {
    const uint64_t depth = ElementDepth;
    const uint32_t code = static_cast<uint32_t>(CurrentElementCode);
    if (depth == 3) {
        if (code == Cc("avih")) {
            if (!WaitForWholeChunk()) return;
            ReadAviMainHeader();
        } else if (code == Cc("strl")) {
            StartStreamList();
        } else if (code == Cc("odml") || code == Cc("INFO")) {
            DescendIntoElement = true;
        } else if (code == Cc("JUNK") || code == Cc("ON2h")) {
            SkipRestOfChunk();
        } else {
            if (!WaitForWholeChunk()) return;
            ReadInfoItem();
        }
        return;
    }
    const uint32_t level3 = LevelCode(3);
    if (depth == 4 && level3 == Cc("strl")) {
        DispatchStreamList();
        return;
    }
    if (depth == 4 && level3 == Cc("odml")) {
        if (code == Cc("dmlh")) {
            if (!WaitForWholeChunk()) return;
            ReadOdmlHeader();
        }
        SkipRestOfChunk();
        return;
    }
    if (depth == 4 && level3 == Cc("INFO")) {
        ReadAviInfoListItem();
        return;
    }
    SkipRestOfChunk();
}

void File_Riff::ReadAviInfoListItem() {
    const uint32_t code = static_cast<uint32_t>(CurrentElementCode);
    if (code == Cc("ILYC") || code == Cc("IMP3") || code == Cc("JUNK")) {
        SkipRestOfChunk();
        return;
    }
    if (!WaitForWholeChunk()) return;
    if (code == Cc("ID3 ")) ReadId3Chunk();
    else ReadInfoItem();
}

void File_Riff::DispatchStreamList() {
    const uint32_t code = static_cast<uint32_t>(CurrentElementCode);
    if (code == Cc("strd") || code == Cc("JUNK")) {
        SkipRestOfChunk();
        return;
    }
    if (!WaitForWholeChunk()) return;
    if (code == Cc("strh")) ReadAviStreamHeader();
    else if (code == Cc("strf")) ReadStreamFormat();
    else if (code == Cc("strn")) ReadStreamName();
    else if (code == Cc("vprp")) ReadVideoProperties();
    else if (code == Cc("indx")) ReadOpenDmlIndex(CurrentStreamId);
    SkipRestOfChunk();
}

// ---- WAVE channel masks ----

std::string FormatChannelPositions(uint32_t mask) {
    std::string text;
    if (mask & 0x7) {
        text += "Front:";
        if (mask & 0x1) text += " L";
        if (mask & 0x4) text += " C";
        if (mask & 0x2) text += " R";
    }
    if (mask & 0x600) {
        text += ", Side:";
        if (mask & 0x200) text += " L";
        if (mask & 0x400) text += " R";
    }
    if (mask & 0x130) {
        text += ", Back:";
        if (mask & 0x10) text += " L";
        if (mask & 0x100) text += " C";
        if (mask & 0x20) text += " R";
    }
    if (mask & 0x8) text += ", LFE";
    return text;
}

std::string FormatChannelCounts(uint32_t mask) {
    auto bits = [mask](uint32_t set) {
        int n = 0;
        for (uint32_t b = set; b != 0; b &= b - 1) n += (mask & (b & ~(b - 1))) != 0;
        return n;
    };
    std::string text = std::to_string(bits(0x7)) + "/" + std::to_string(bits(0x600)) + "/" +
                       std::to_string(bits(0x130));
    if (mask & 0x8) text += ".1";
    return text;
}

}  // namespace LumoraLib
