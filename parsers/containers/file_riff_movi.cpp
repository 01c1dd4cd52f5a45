// File_Riff: the AVI indexes (idx1, OpenDML super, standard and field indexes) and the movi
// data: routing each chunk to its stream's parsers, deciding when a stream is no longer
// wanted, and moving from one wanted chunk to the next.
#include <algorithm>
#include <cstring>

#include "engine/file_config.h"
#include "parsers/containers/file_riff.h"
#include "parsers/dv/file_dvdif.h"
#include "util/saturating.h"

namespace LumoraLib {

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);

constexpr uint32_t Cc(const char (&s)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) | static_cast<uint8_t>(s[3]);
}

constexpr uint32_t kStream00 = 0x30300000;
constexpr uint32_t kStream01 = 0x30310000;
constexpr uint16_t kIx = 0x6978;  // "ix"

uint32_t Le32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[3]) << 24) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[1]) << 8) | p[0];
}
uint64_t Le64(const uint8_t* p) { return (static_cast<uint64_t>(Le32(p + 4)) << 32) | Le32(p); }
bool IsDigitByte(uint8_t c) { return c >= '0' && c <= '9'; }
uint32_t Be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

using WoxLib::SatAdd;

// Early chunks kept for the audio preload: more than this many before the first video chunk
// is not a preload any more.
constexpr size_t kMaxEarlyChunks = 65536;

// The header of a 'rec ' list: the bytes between two indexed chunks that may stand unlisted.
constexpr uint64_t kListHeaderSize = 12;

// Index entries that come in more sorted runs than this are sorted afresh.
constexpr size_t kMaxMergedRuns = 1024;

}  // namespace

// ---- Indexes ----

// An entry of an index for a stream of the file (the caller looked it up). Index entries
// mostly come in file order: one past the two lowest offsets of streams '00' and '01' and past
// the first chunk of stream '00' changes none of them.
inline void File_Riff::AddIndexEntry(RiffStreamRecord& record, uint64_t offset, uint32_t size, uint32_t streamId,
                                     bool counted) {
    if (counted) ++record.IndexedChunkCount;
    if (offset < FirstChunk00InIndex || offset < LowestOffsets[0][1] || offset < LowestOffsets[1][1]) {
        NoteEarlyIndexEntry(offset, size, streamId);
    }

    // Only the chunks of streams still searched are visited again.
    if (!record.SearchingPayload || IsSecondPass) return;
    if (!ChunkIndex.empty() && offset <= ChunkIndex.back().Offset) {
        ChunkIndexSorted = false;
        // Each index chunk lists its stream in file order: the entries come as a few sorted
        // runs (two streams in each RIFF form), which are merged rather than sorted.
        if (ChunkIndexRunStarts.size() < kMaxMergedRuns) ChunkIndexRunStarts.push_back(ChunkIndex.size());
        else ChunkIndexRunStarts.clear();
        ChunkIndexManyRuns = ChunkIndexManyRuns || ChunkIndexRunStarts.empty();
    }
    ChunkIndex.push_back({offset, size, streamId});
}

void File_Riff::NoteEarlyIndexEntry(uint64_t offset, uint32_t size, uint32_t streamId) {
    // The lowest offsets of streams '00' and '01', and the chunks before the first '00'.
    const int low = streamId == kStream00 ? 0 : streamId == kStream01 ? 1 : -1;
    if (low >= 0) {
        uint64_t* lowest = LowestOffsets[low];
        if (offset < lowest[0]) {
            lowest[1] = lowest[0];
            lowest[0] = offset;
        } else if (offset != lowest[0] && offset < lowest[1]) {
            lowest[1] = offset;
        }
    }
    if (streamId == kStream00) {
        if (offset < FirstChunk00InIndex) {
            FirstChunk00InIndex = offset;
            const uint64_t first = offset;
            EarlyChunks.erase(std::remove_if(EarlyChunks.begin(), EarlyChunks.end(),
                                             [first](const RiffChunkIndexEntry& e) { return e.Offset >= first; }),
                              EarlyChunks.end());
        }
    } else if (offset < FirstChunk00InIndex && EarlyChunks.size() < kMaxEarlyChunks) {
        EarlyChunks.push_back({offset, size, streamId});
    }
}

void File_Riff::SortChunkIndex() {
    if (ChunkIndexSorted) return;
    // Stable, so that of two entries for one offset the later one read wins: runs merged
    // neighbour with neighbour keep that order as a stable sort does.
    const auto byOffset = [](const RiffChunkIndexEntry& a, const RiffChunkIndexEntry& b) { return a.Offset < b.Offset; };
    if (ChunkIndexManyRuns) {
        std::stable_sort(ChunkIndex.begin(), ChunkIndex.end(), byOffset);
    } else {
        std::vector<size_t> bounds;
        bounds.reserve(ChunkIndexRunStarts.size() + 2);
        bounds.push_back(0);
        for (size_t start : ChunkIndexRunStarts) bounds.push_back(start);
        bounds.push_back(ChunkIndex.size());
        while (bounds.size() > 2) {
            size_t out = 1;
            size_t k = 0;
            for (; k + 2 < bounds.size(); k += 2) {
                std::inplace_merge(ChunkIndex.begin() + static_cast<std::ptrdiff_t>(bounds[k]),
                                   ChunkIndex.begin() + static_cast<std::ptrdiff_t>(bounds[k + 1]),
                                   ChunkIndex.begin() + static_cast<std::ptrdiff_t>(bounds[k + 2]), byOffset);
                bounds[out++] = bounds[k + 2];
            }
            // An odd run left over stays as it is for the next round.
            if (bounds[out - 1] != ChunkIndex.size()) bounds[out++] = ChunkIndex.size();
            bounds.resize(out);
        }
    }
    ChunkIndexRunStarts.clear();
    ChunkIndexManyRuns = false;
    size_t out = 0;
    for (size_t i = 0; i < ChunkIndex.size(); ++i) {
        if (i + 1 < ChunkIndex.size() && ChunkIndex[i + 1].Offset == ChunkIndex[i].Offset) continue;
        ChunkIndex[out++] = ChunkIndex[i];
    }
    ChunkIndex.resize(out);
    ChunkIndexSorted = true;
}

void File_Riff::ReadOpenDmlIndex(uint32_t streamId) {
    CurrentStreamId = streamId;
    uint16_t longsPerEntry = 0;
    uint8_t subType = 0, type = 0;
    uint32_t entries = 0, chunkId = 0;
    ReadUInt16LE(longsPerEntry);
    ReadUInt8(subType);
    ReadUInt8(type);
    ReadUInt32LE(entries);
    ReadUInt32BE(chunkId);
    if (!IsElementIntact()) return;
    if (type == 0 && (subType == 0 || subType == 1)) ReadSuperIndexEntries(entries, chunkId);
    else if (type == 1 && subType == 0) ReadStandardIndexEntries(entries, chunkId);
    else if (type == 1 && subType == 1) SkipFieldIndexEntries(entries);
    SkipRestOfChunk();
}

void File_Riff::ReadSuperIndexEntries(uint32_t count, uint32_t chunkId) {
    SkipBytes(12);
    // The count is the file's word: no more entries than the chunk holds are read.
    const uint64_t left = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    const uint64_t n = std::min<uint64_t>(count, left / 16);
    RiffStreamRecord* record = nullptr;
    auto found = Streams.find(CurrentStreamId);
    if (found != Streams.end()) record = &found->second;
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t* p = BufferData + BufferCursor + ElementCursor;
        const uint64_t offset = Le64(p);
        const uint32_t duration = Le32(p + 12);
        ElementCursor += 16;
        if (TotalFileSize != kAll && offset >= TotalFileSize) continue;
        IndexChunkQueue[offset] = chunkId;
        if (record) record->SuperIndexDuration += duration;
    }
    LegacyIndexNeeded = false;
}

void File_Riff::ReadStandardIndexEntries(uint32_t count, uint32_t chunkId) {
    uint64_t base = 0;
    ReadUInt64LE(base);
    SkipBytes(4);
    if (!IsElementIntact()) return;
    const uint32_t streamId = chunkId & 0xFFFF0000;
    const uint64_t left = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    const uint64_t n = std::min<uint64_t>(count, left / 8);
    const bool all = ParseSpeedSetting == 1.0f;
    uint64_t sum = 0;
    const uint8_t* p = BufferData + BufferCursor + ElementCursor;
    const auto stream = Streams.find(streamId);
    RiffStreamRecord* record = stream != Streams.end() ? &stream->second : nullptr;
    for (uint64_t i = 0; i < n; ++i, p += 8) {
        const uint32_t dataOffset = Le32(p);
        const uint32_t size = Le32(p + 4) & 0x7FFFFFFF;
        sum += size;
        // The entry points at the data; the chunk header is 8 bytes before it.
        const uint64_t data = SatAdd(base, dataOffset);
        if (data < 8 || data == kAll) continue;
        const uint64_t position = data - 8;
        if (record == nullptr) {
            // names no stream of the file
        } else if (i < 300 || all) {
            AddIndexEntry(*record, position, size, streamId);
        } else {
            ++record->IndexedChunkCount;
        }
        if (streamId == kStream00 || streamId == kStream01) {
            uint64_t& first = streamId == kStream00 ? FirstChunk00Offset : FirstChunk01Offset;
            uint64_t& later = streamId == kStream00 ? LaterChunk00Offset : LaterChunk01Offset;
            if (i == 0 && first == 0) first = position;
            if (i == count / 10 && later == 0) later = position;
        }
    }
    ElementCursor += n * 8;
    if (record != nullptr) record->StreamSize += sum;
}

void File_Riff::SkipFieldIndexEntries(uint32_t count) {
    SkipBytes(12);
    const uint64_t left = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    ElementCursor += std::min<uint64_t>(count, left / 12) * 12;
}

bool File_Riff::Idx1OffsetsAreAbsolute() const {
    // Writers count idx1 offsets from the 'movi' list type or from the start of the file; the
    // first entry does not always tell (a leading entry of no stream, padding before the first
    // chunk). The chunks of the streams lie inside the movi body: the base under which they
    // all do, and the other does not, is the one used.
    const uint64_t lowest = Idx1LowestOffset, highestEnd = Idx1HighestEnd;
    if (lowest == kAll) return false;
    // An odd last chunk may end with its pad byte outside the list.
    const uint64_t end = SatAdd(FirstMoviBodyEnd, 1);
    const bool absoluteFits = lowest >= FirstMoviBodyStart && highestEnd <= end;
    const bool relativeFits = SatAdd(Idx1Base, lowest) >= FirstMoviBodyStart && SatAdd(Idx1Base, highestEnd) <= end;
    return absoluteFits && !relativeFits;
}

void File_Riff::ReadLegacyIndex() {
    const ElementLevelRecord& level = ElementStack[ElementDepth];
    Idx1Entries.clear();
    Idx1EntriesRead = 0;
    Idx1FirstOffset = 0;
    Idx1LowestOffset = kAll;
    Idx1HighestEnd = 0;
    Idx1CarryLength = 0;
    const uint64_t length = ElementLength;
    const uint64_t count = length / 16;
    ReadLegacyIndexEntries(BufferData + BufferCursor, count);
    if (level.CompleteInBuffer) {
        EndLegacyIndex();
        SkipRestOfChunk();
        return;
    }
    // Not whole here: the rest comes with the next reads (ParseBufferChunk), the chunk ending
    // here for the element loop, so that the parser holds no more of it than an entry.
    Idx1CarryLength = length - count * 16;
    std::memcpy(Idx1Carry, BufferData + BufferCursor + count * 16, Idx1CarryLength);
    ReadRestOfLegacyIndexInPieces(true);
}

void File_Riff::PassOverLegacyIndex() {
    Idx1EntriesRead = 0;
    Idx1CarryLength = 0;
    ReadRestOfLegacyIndexInPieces(false);
}

void File_Riff::ReadRestOfLegacyIndexInPieces(bool read) {
    ElementLevelRecord& level = ElementStack[ElementDepth];
    const uint64_t next = SatAdd(SatAdd(BufferFileOffset, BufferCursor), ElementLength);
    Idx1PieceNext = next;
    Idx1PieceEnd = level.EndOffset;
    Idx1PieceDataEnd = read ? Idx1PieceEnd - std::min(ChunkPadding, Idx1PieceEnd - next) : next;
    level.EndOffset = next;
    SkipRestOfChunk();
}

void File_Riff::ReadLegacyIndexPiece() {
    const uint64_t here = SatAdd(BufferFileOffset, BufferCursor);
    if (here != Idx1PieceNext) {
        // A jump away from the index: it lists what was read of it.
        EndLegacyIndex();
        return;
    }
    const uint64_t n = std::min(Idx1PieceEnd - here, ElementLength);
    uint64_t data = std::min(Idx1PieceDataEnd > here ? Idx1PieceDataEnd - here : 0, n);
    const uint8_t* p = BufferData + BufferCursor;
    if (Idx1CarryLength != 0) {
        // The entry the last read cut.
        const uint64_t take = std::min<uint64_t>(16 - Idx1CarryLength, data);
        std::memcpy(Idx1Carry + Idx1CarryLength, p, take);
        Idx1CarryLength += take;
        p += take;
        data -= take;
        if (Idx1CarryLength == 16) {
            ReadLegacyIndexEntries(Idx1Carry, 1);
            Idx1CarryLength = 0;
        }
    }
    const uint64_t count = data / 16;
    ReadLegacyIndexEntries(p, count);
    if (data % 16 != 0) {
        Idx1CarryLength = data % 16;
        std::memcpy(Idx1Carry, p + count * 16, Idx1CarryLength);
    }
    ElementCursor = n;
    Idx1PieceNext = here + n;
    if (Idx1PieceNext >= Idx1PieceEnd) EndLegacyIndex();
}

void File_Riff::ReadLegacyIndexEntries(const uint8_t* p, uint64_t count) {
    // The entries of interleaved streams alternate: the last two streams met are kept at hand
    // (no stream is added or removed while the index is read).
    uint32_t ids[2] = {0, 0};
    const RiffStreamRecord* records[2] = {nullptr, nullptr};
    if (count != 0 && Idx1EntriesRead == 0) Idx1FirstOffset = Le32(p + 8);
    Idx1EntriesRead += count;
    for (uint64_t i = 0; i < count; ++i, p += 16) {
        const uint32_t offset = Le32(p + 8);
        const uint32_t size = Le32(p + 12);
        if (IsDigitByte(p[0]) && IsDigitByte(p[1])) {
            Idx1LowestOffset = std::min<uint64_t>(Idx1LowestOffset, offset);
            Idx1HighestEnd = std::max<uint64_t>(Idx1HighestEnd, static_cast<uint64_t>(offset) + 8 + size);
        }
        const uint32_t streamId = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16);
        if (records[0] != nullptr && ids[0] == streamId) {
        } else if (records[1] != nullptr && ids[1] == streamId) {
            std::swap(ids[0], ids[1]);
            std::swap(records[0], records[1]);
        } else {
            auto found = Streams.find(streamId);
            if (found == Streams.end()) continue;
            ids[1] = ids[0];
            records[1] = records[0];
            ids[0] = streamId;
            records[0] = &found->second;
        }
        Idx1Entries.push_back({offset, size, streamId});
    }
}

void File_Riff::EndLegacyIndex() {
    Idx1PieceNext = Idx1PieceDataEnd = Idx1PieceEnd = 0;
    Idx1CarryLength = 0;
    if (Idx1EntriesRead != 0 && (Idx1FirstOffset == SatAdd(Idx1Base, 4) || Idx1OffsetsAreAbsolute())) Idx1Base = 0;
    // Entries in file order, each chunk named once, the usual case: taken as they come.
    bool inOrder = true;
    uint64_t last = 0;
    uint32_t id = 0;
    RiffStreamRecord* record = nullptr;
    for (RiffChunkIndexEntry& e : Idx1Entries) {
        e.Offset = SatAdd(Idx1Base, e.Offset);
        if (e.Offset <= last && &e != &Idx1Entries.front()) inOrder = false;
        last = e.Offset;
        if (record == nullptr || id != e.StreamId) {
            id = e.StreamId;
            record = FindStream(id);
        }
        if (record == nullptr) continue;
        // An entry outside the movi body it indexes is never visited.
        if (e.Offset < FirstMoviBodyStart || SatAdd(e.Offset, 8) > FirstMoviBodyEnd) continue;
        AddIndexEntry(*record, e.Offset, e.Size, e.StreamId, false);
    }
    if (!inOrder) {
        // A chunk named again (a damaged index) is counted once; of the entries for one offset
        // the last read is the one kept, as in the chunk map.
        const auto byOffset = [](const RiffChunkIndexEntry& a, const RiffChunkIndexEntry& b) { return a.Offset < b.Offset; };
        std::stable_sort(Idx1Entries.begin(), Idx1Entries.end(), byOffset);
        size_t out = 0;
        for (size_t i = 0; i < Idx1Entries.size(); ++i) {
            if (i + 1 < Idx1Entries.size() && Idx1Entries[i + 1].Offset == Idx1Entries[i].Offset) continue;
            Idx1Entries[out++] = Idx1Entries[i];
        }
        Idx1Entries.resize(out);
    }
    record = nullptr;
    for (const RiffChunkIndexEntry& e : Idx1Entries) {
        if (record == nullptr || id != e.StreamId) {
            id = e.StreamId;
            record = FindStream(id);
        }
        if (record == nullptr) continue;
        ++record->IndexedChunkCount;
        // No chunk holds more than the file after its header.
        const uint64_t data = SatAdd(e.Offset, 8);
        const uint64_t held = TotalFileSize == kAll ? e.Size : data < TotalFileSize ? TotalFileSize - data : 0;
        record->StreamSize += std::min<uint64_t>(e.Size, held);
    }
    Idx1Entries.clear();
    Idx1Entries.shrink_to_fit();
    Idx1EntriesRead = 0;
    // The first and second chunks of streams '00' and '01', in offset order.
    if (FirstChunk00Offset == 0 && LowestOffsets[0][0] != kAll) FirstChunk00Offset = LowestOffsets[0][0];
    if (LaterChunk00Offset == 0 && LowestOffsets[0][1] != kAll) LaterChunk00Offset = LowestOffsets[0][1];
    if (FirstChunk01Offset == 0 && LowestOffsets[1][0] != kAll) FirstChunk01Offset = LowestOffsets[1][0];
    if (LaterChunk01Offset == 0 && LowestOffsets[1][1] != kAll) LaterChunk01Offset = LowestOffsets[1][1];
}

// ---- movi ----

uint64_t File_Riff::MoviEnd() const { return ElementDepth >= 2 ? ElementStack[2].EndOffset : TotalFileSize; }

bool File_Riff::IsSearched(uint32_t streamId) {
    const RiffStreamRecord* record = FindStream(streamId);
    return record != nullptr && record->SearchingPayload;
}

void File_Riff::StopSearching(RiffStreamRecord& record) {
    if (!record.SearchingPayload) return;
    record.SearchingPayload = false;
    if (record.Counted && SearchingStreamCount != 0) --SearchingStreamCount;
}

void File_Riff::ReadMoviList() {
    const uint64_t bodyStart = SatAdd(BufferFileOffset, BufferCursor);
    const uint64_t end = ElementStack[ElementDepth].EndOffset;
    if (ElementLength < 12 && !ElementStack[ElementDepth].CompleteInBuffer) {
        ElementStack[ElementDepth].CutByBufferEnd = true;
        return;
    }
    if (MoviSizeTotal == 0) {
        Idx1Base = bodyStart - 4;
        FirstMoviBodyStart = bodyStart;
        FirstMoviBodyEnd = end;
        SaveElementPath();
        for (auto& [id, record] : Streams) {
            if ((record.Parsers.empty() || !record.Parsers[0]) && record.StreamType != Cc("txts")) {
                StopSearching(record);
            }
        }
    }
    if (!IsSecondPass) MoviSizeTotal = SatAdd(MoviSizeTotal, end > bodyStart ? end - bodyStart : 0);
    if (ElementLength >= 12 && Be32(BufferData + BufferCursor + 8) == Cc("rec ")) HasRecLists = true;

    if (IsSecondPass) {
        LastMoviChunkEnd = bodyStart;
        DescendIntoElement = true;
        JumpToNextWantedChunk(true);
        return;
    }
    const bool firstList = MoviSizeTotal == (end > bodyStart ? end - bodyStart : 0);
    const bool noIndexToCome = LegacyIndexNeeded && TotalFileSize != kAll && end >= TotalFileSize;
    const bool noIndexChunkToVisit = !LegacyIndexNeeded && IndexChunkQueue.empty();
    if (firstList && (noIndexToCome || noIndexChunkToVisit)) {
        // Nothing to read before the chunks (the list runs to the end of the file, as in a
        // capture that was not closed or a file written to a pipe, or the super indexes
        // name no index chunk): the second pass starts here, and nothing comes back to it.
        SavedCodes.clear();
        SavedEnds.clear();
        StartSecondPass();
        LastMoviChunkEnd = bodyStart;
        DescendIntoElement = true;
        JumpToNextWantedChunk(true);
        return;
    }
    if (!LegacyIndexNeeded && !IndexChunkQueue.empty()) {
        // OpenDML: the index chunks named by the super indexes are visited first.
        DescendIntoElement = true;
        JumpToNextWantedChunk(true);
        return;
    }
    // First pass: the index, if any, is read before the chunks.
    SkipRestOfChunk();
}

void File_Riff::ReadMoviChunk() {
    const uint32_t code = static_cast<uint32_t>(CurrentElementCode);
    if (code == Cc("JUNK")) {
        SkipRestOfChunk();
        JumpToNextWantedChunk();
        return;
    }
    const uint16_t high = code >> 16;
    const uint16_t low = code & 0xFFFF;
    if (high == kIx || low == kIx) {
        const uint32_t stream = high == kIx ? (code << 16) : (code & 0xFFFF0000);
        // Once the index drives the walk, its chunks were all read on the first pass.
        if (!(IsSecondPass && ChunkIndexCursor != kNoEntry)) {
            if (!WaitForWholeChunk()) return;
            ReadOpenDmlIndex(stream);
        }
        CurrentStreamId = stream;
        SkipRestOfChunk();
        JumpToNextWantedChunk();
        return;
    }

    CurrentStreamId = code & 0xFFFF0000;
    auto found = Streams.find(CurrentStreamId);
    const uint64_t offset = SatAdd(BufferFileOffset, BufferCursor) - HeaderLength;
    if (IsSecondPass && !ReadingRegionPiece) LastMoviChunkEnd = ElementStack[ElementDepth].EndOffset;
    if (found == Streams.end() || !IsSecondPass) {
        // Names no stream of the file, or the first pass, which reads only index chunks.
        SkipRestOfChunk();
        JumpToNextWantedChunk();
        return;
    }
    RiffStreamRecord& record = found->second;
    // A chunk is read once, whatever a damaged index points back to.
    const bool fresh = LastChunkOffset == kAll || offset > LastChunkOffset;
    // A chunk too large to hold comes through the data region in as many pieces as there are
    // reads: it is counted once, at its first piece. (A damaged size makes the rest of the
    // file such a chunk.)
    const bool counted = fresh && !ReadingRegionPiece;
    const bool fed = record.SearchingPayload && fresh;
    if (fed) {
        ElementLevelRecord& level = ElementStack[ElementDepth];
        const bool inPieces = record.TakesPieces && record.Parsers.size() == 1 && ParseSpeedSetting >= 1.0f;
        const bool streamed = inPieces && !level.CompleteInBuffer;
        // Once the essence starts the reads are sized to end where the frames end.
        if (inPieces) PlanEssenceRead(level.EndOffset);
        if (!streamed && !WaitForWholeChunk()) return;
        LastChunkOffset = offset;
        if (counted) ++record.ChunkCount;
        if (low == 0x7478) SkipSubtitleChunkHeader();  // "tx"
        if (streamed) {
            // The rest goes to the parser from the next buffers on; the walk goes on in file
            // order after it.
            const bool complete = record.ChunksAreComplete;
            FeedChunkToStream(record, false);
            record.ChunksAreComplete = complete;
            StreamedStreamId = CurrentStreamId;
            StreamedNext = SatAdd(BufferFileOffset, BufferLength);
            StreamedEnd = level.EndOffset;
            StreamedDataEnd = StreamedEnd - std::min(ChunkPadding, StreamedEnd - StreamedNext);
            StreamedDataBegin = SatAdd(offset, 8);
            level.EndOffset = StreamedNext;
            return;
        }
        // A chunk too large to hold comes in pieces through the data region.
        const bool regionChunk = ReadingRegionPiece || (DataEnd != 0 && DataBegin == SatAdd(offset, 8));
        FeedChunkToStream(record, !regionChunk);
        CheckStreamDone(record, low);
    } else if (fresh) {
        LastChunkOffset = offset;
        if (counted) ++record.ChunkCount;
    }
    SkipRestOfChunk();
    // A chunk too large to hold, fed and still searched, goes on through the data region right
    // after the part read here, however much of it the buffer held: the index entries its size
    // covers are not jumped to.
    if (fed && record.SearchingPayload && !ReadingRegionPiece && DataEnd != 0 && DataBegin == SatAdd(offset, 8) &&
        DataEnd > ElementStack[ElementDepth].EndOffset) {
        return;
    }
    JumpToNextWantedChunk();
}

void File_Riff::ParseBufferChunk() {
    if (Idx1PieceEnd != 0) {
        ReadLegacyIndexPiece();
        return;
    }
    if (StreamedEnd == 0) return;
    const uint64_t here = SatAdd(BufferFileOffset, BufferCursor);
    const auto found = Streams.find(StreamedStreamId);
    if (here != StreamedNext || found == Streams.end() || found->second.Parsers.size() != 1) {
        // A jump away from the chunk: its rest is not fed.
        StreamedEnd = 0;
        return;
    }
    RiffStreamRecord& record = found->second;
    File__Analyze* parser = record.Parsers[0].get();
    const uint64_t n = std::min(StreamedEnd - here, ElementLength);
    const uint64_t data = std::min(StreamedDataEnd > here ? StreamedDataEnd - here : 0, n);
    if (data != 0) FeedSubParser(parser, BufferData + BufferCursor, data);
    ElementCursor = n;
    StreamedNext = here + n;
    if (StreamedNext < StreamedEnd) return;
    StreamedEnd = 0;
    CompleteLastBlock(record, StreamedDataEnd > StreamedDataBegin ? StreamedDataEnd - StreamedDataBegin : 0);
    if (parser != nullptr && parser->BufferLength != 0) record.ChunksAreComplete = false;
    CheckVideoStreamDone(record);
}

void File_Riff::CompleteLastBlock(RiffStreamRecord& record, uint64_t payloadSize) {
    constexpr uint64_t kBlockSize = 80;  // a DIF block
    if (!record.TakesPieces || record.Parsers.size() != 1 || !record.Parsers[0] || payloadSize % kBlockSize == 0) return;
    static const uint8_t kFiller[kBlockSize] = {};
    FeedSubParser(record.Parsers[0].get(), kFiller, kBlockSize - payloadSize % kBlockSize);
    // (the block so completed is one the frame lacks, as in the raw stream)
    static_cast<File_DvDif*>(record.Parsers[0].get())->Analysis.NoteCompletedBlock();
}

void File_Riff::FeedChunkToStream(RiffStreamRecord& record, bool wholeChunk) {
    const uint64_t start = ElementCursor;
    const uint64_t count = ElementLength > start ? ElementLength - start : 0;
    const uint8_t* data = BufferData + BufferCursor + start;
    for (size_t i = 0; i < record.Parsers.size();) {
        File__Analyze* parser = record.Parsers[i].get();
        if (parser == nullptr) {
            ++i;
            continue;
        }
        FeedSubParser(parser, data, count);
        if (record.Parsers.size() == 1) {
            if (parser->BufferLength != 0) record.ChunksAreComplete = false;
            ++i;
            continue;
        }
        if (!parser->StatusBits[IsAccepted] && parser->StatusBits[IsFinished]) {
            record.Parsers.erase(record.Parsers.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (parser->StatusBits[IsAccepted]) {
            std::unique_ptr<File__Analyze> kept = std::move(record.Parsers[i]);
            record.Parsers.clear();
            record.Parsers.push_back(std::move(kept));
            break;
        }
        ++i;
    }
    if (wholeChunk) CompleteLastBlock(record, count);
    ElementCursor = ElementLength;
}

void File_Riff::SkipSubtitleChunkHeader() {
    uint32_t nameLength = 0;
    SkipBytes(7);
    ReadUInt32LE(nameLength);
    SkipBytes(nameLength);
    SkipBytes(6);
    RiffStreamRecord& record = GetOrCreateStream(CurrentStreamId);
    StopSearching(record);
}

void File_Riff::CheckStreamDone(RiffStreamRecord& record, uint16_t chunkType) {
    // A DV stream's chunks are DV frames whatever their id's letters say (some type-1 writers
    // mark them "wb"): it is done as a video stream is, as it is when a chunk comes in pieces.
    if (record.TakesPieces) {
        CheckVideoStreamDone(record);
        return;
    }
    if (chunkType == 0x5F5F || chunkType == 0x6462 || chunkType == 0x6463) {  // "__", "db", "dc"
        CheckVideoStreamDone(record);
    } else if (chunkType == 0x7762) {  // "wb"
        CheckAudioStreamDone(record);
    }
}

// A quick read also stops feeding a parser that says it is filled: a parser inside another
// does not finish itself, that is left to the container.
void File_Riff::CheckVideoStreamDone(RiffStreamRecord& record) {
    if (record.Parsers.empty() || !record.Parsers[0] || record.Parsers[0]->StatusBits[IsFinished] ||
        (ParseSpeedSetting < 1.0f && (record.ChunkCount >= 300 || record.Parsers[0]->StatusBits[IsFilled]))) {
        StopSearching(record);
    }
}

void File_Riff::CheckAudioStreamDone(RiffStreamRecord& record) {
    if (ElementLength > 50000 ||
        (record.ChunkCount >= 4 &&
         (record.Parsers.empty() || !record.Parsers[0] || record.Parsers[0]->StatusBits[IsFinished] ||
          (ParseSpeedSetting < 1.0f && (record.ChunkCount >= 300 || record.Parsers[0]->StatusBits[IsFilled]))))) {
        StopSearching(record);
    }
}

void File_Riff::JumpToNextWantedChunk(bool fromMoviList) {
    const uint64_t position = SatAdd(BufferFileOffset, BufferCursor);
    // The offset just after the current element (the body start for the movi list itself).
    const uint64_t next = fromMoviList ? position : ElementStack[ElementDepth].EndOffset;
    if (IsSecondPass) {
        JumpToNextWantedChunkFrom(next);
        return;
    }

    // First pass: from one index chunk named by a super index to the next, then out.
    if (!IndexChunkQueue.empty() && IndexChunkQueue.begin()->first <= position && !fromMoviList) {
        IndexChunkQueue.erase(IndexChunkQueue.begin());
    }
    // Index chunks behind the current position are not gone back to.
    while (!IndexChunkQueue.empty() && IndexChunkQueue.begin()->first < next) {
        IndexChunkQueue.erase(IndexChunkQueue.begin());
    }
    const uint64_t moviEnd = MoviEnd();
    uint64_t target = TotalFileSize;
    if (!IndexChunkQueue.empty() && IndexChunkQueue.begin()->first < target) target = IndexChunkQueue.begin()->first;
    if (target >= moviEnd) {
        RequestSeek(moviEnd);
    } else if (target != next) {
        RequestSeek(target);
    }
}

void File_Riff::JumpToNextWantedChunkFrom(uint64_t next) {
    const uint64_t moviEnd = MoviEnd();
    if (SearchingStreamCount == 0) {
        if (HasRecLists && ElementDepth > 2) PopElementLevel();
        for (auto& [id, record] : Streams) {
            for (auto& parser : record.Parsers) {
                // A parser that finished keeps what it holds: it is not finished again.
                if (!parser || parser->StatusBits[IsFinished]) continue;
                parser->DropSyncAfterSeek();
                if (parser->NeverStopEarly) continue;
                if (!parser->StatusBits[IsFilled]) parser->MarkFilled();
                if (ParseSpeedSetting != 1.0f) parser->MarkFinished();
            }
        }
        // A quick read has all it wants: every element outside the chunks was read on the
        // first pass, and walking the rest of the chunks (the whole file) would only count
        // them, which the index does as well.
        if (IsSecondPass && ParseSpeedSetting < 1.0f && !IsNestedParser && !NeverStopEarly && TotalFileSize != kAll &&
            !ChunkIndex.empty()) {
            CountChunksNotWalked(next);
            RequestSeek(TotalFileSize);
        }
        return;
    }

    IndexedArrival = kAll;
    if (ChunkIndexCursor == kNoEntry || ChunkIndexCursor >= ChunkIndex.size()) return;  // file order
    if (!ChunkIndexEntryPending) ++ChunkIndexCursor;
    ChunkIndexEntryPending = false;
    // Entries of streams no longer searched, and entries behind the current position (a
    // damaged index), are passed over. So are the bytes up to the target where the entries
    // passed over cover them: chunks one after another from here, a list header between them
    // aside. Bytes no entry covers hold what the index does not list (padding, an index chunk,
    // or a chunk it left out): at a complete parse they are walked in file order, so that a
    // chunk missing from the index is read where it lies.
    uint64_t reach = next;
    uint64_t uncovered = kAll;  // where the first bytes no entry covers begin
    while (ChunkIndexCursor < ChunkIndex.size()) {
        const RiffChunkIndexEntry& entry = ChunkIndex[ChunkIndexCursor];
        ++ChunkIndexCursor;
        if (entry.Offset < next) continue;  // what it claims says nothing of the bytes ahead
        if (IsSearched(entry.StreamId)) {
            --ChunkIndexCursor;
            break;
        }
        if (entry.Offset > reach + kListHeaderSize && uncovered == kAll) uncovered = reach;
        const uint64_t end = entry.Offset + 8 + entry.Size + ((entry.Size & 1) != 0 && !IsNotWordAligned ? 1 : 0);
        if (end > reach) reach = end;
    }
    if (ChunkIndexCursor >= ChunkIndex.size()) {
        FinishEarlyIfQuick();
        return;
    }
    const uint64_t target = ChunkIndex[ChunkIndexCursor].Offset;
    if (uncovered == kAll && std::min(target, moviEnd) > reach + kListHeaderSize) uncovered = reach;
    if (ParseSpeedSetting >= 1.0f && uncovered != kAll) {
        // The walk goes on in file order from there (the chunks before it, which the entries
        // name, passed over), the cursor staying on the target, checked when the walk reaches it.
        ChunkIndexEntryPending = true;
        if (target < moviEnd) IndexedArrival = target;
        if (uncovered >= moviEnd) {
            RequestSeek(moviEnd);
        } else if (uncovered != next) {
            RequestSeek(uncovered);
        }
        return;
    }
    if (target < moviEnd) IndexedArrival = target;
    if (target >= moviEnd) {
        // In a later movi list (OpenDML): that list starts with this entry.
        ChunkIndexEntryPending = true;
        RequestSeek(moviEnd);
    } else if (target != next) {
        RequestSeek(target);
        if (target > SatAdd(BufferFileOffset, BufferLength) && SeekTarget == target) ReadIndexedChunkAlone();
    } else if (target == SatAdd(BufferFileOffset, BufferLength)) {
        ReadIndexedChunkAlone();  // the next read starts with it
    }
}

// The chunks from `next` on, as the walk in file order would have counted them: each indexed
// chunk whose header lies in the file, once (of entries for one offset the last read wins).
void File_Riff::CountChunksNotWalked(uint64_t next) {
    SortChunkIndex();
    auto entry = std::lower_bound(ChunkIndex.begin(), ChunkIndex.end(), next,
                                  [](const RiffChunkIndexEntry& e, uint64_t offset) { return e.Offset < offset; });
    for (; entry != ChunkIndex.end(); ++entry) {
        if (entry + 1 != ChunkIndex.end() && entry[1].Offset == entry->Offset) continue;
        if (entry->Offset > TotalFileSize || TotalFileSize - entry->Offset < 8) break;
        if (RiffStreamRecord* record = FindStream(entry->StreamId)) ++record->ChunkCount;
    }
}

void File_Riff::ReadIndexedChunkAlone() {
    // Once the frames of a stream taking pieces are read as essence (the reads planned to end
    // where they end), the reader, when it takes the read sizes asked for, seeks even a short
    // jump: the chunks between the frames (the sound of a capture once it is described) are
    // not read, and the read holds the chunk the index leads to, whole, and nothing after it,
    // so that the read after it starts at the next wanted chunk again, whether a sound chunk
    // lies between them or not.
    const RiffChunkIndexEntry& entry = ChunkIndex[ChunkIndexCursor];
    if (EssenceFrameEnd == 0 || IsNestedParser || ParseSpeedSetting < 1.0f || PerFileConfig == nullptr) return;
    const RiffStreamRecord* record = FindStream(entry.StreamId);
    if (record == nullptr || !record->TakesPieces || record->Parsers.size() != 1) return;
    if (!ShortJumpsSought) {
        ShortJumpsSought = true;
        SeekingShortJumps = PerFileConfig->GetBufferSizeHintPointer() != nullptr;
        if (SeekingShortJumps) PerFileConfig->SeekShortJumps.store(true, std::memory_order_relaxed);
    }
    if (!SeekingShortJumps) return;
    constexpr uint64_t kWholeChunkRead = 0x100000;  // a frame of the largest DV
    WishReadSize(std::min<uint64_t>(8 + static_cast<uint64_t>(entry.Size) + (entry.Size & 1), kWholeChunkRead));
    IndexedChunkReadAlone = true;
}

bool File_Riff::WalkMoviInFileOrder(uint64_t here) {
    ChunkIndexCursor = kNoEntry;
    ChunkIndexEntryPending = false;
    IndexedArrival = kAll;
    const uint64_t from = LastMoviChunkEnd;
    if (from == kAll || from >= here) return true;  // the walk goes on from here
    RequestSeek(from);
    return SeekTarget == kAll;  // a nested parser cannot go back: from here then
}

void File_Riff::StartSecondPass() {
    SortChunkIndex();
    ChunkIndexEntryPending = false;
    ChunkIndexCursor = kNoEntry;
    for (size_t i = 0; i < ChunkIndex.size(); ++i) {
        if (IsSearched(ChunkIndex[i].StreamId)) {
            ChunkIndexCursor = i;
            break;
        }
    }
    // With no indexed chunk of a searched stream the chunks are walked in file order; the
    // cursor then starts on the first wanted entry, which the first jump targets.
    if (ChunkIndexCursor != kNoEntry) ChunkIndexEntryPending = true;
    LegacyIndexNeeded = false;
    IsSecondPass = true;
    IndexChunkQueue.clear();
}

bool File_Riff::ShouldRestoreSavedPath() {
    // A file that ends inside its index: the index lists what was read of it.
    if (Idx1PieceEnd != 0) EndLegacyIndex();
    if (SearchingStreamCount == 0 && ChunkIndex.empty()) return false;
    StartSecondPass();
    LastMoviChunkEnd = FirstMoviBodyStart;
    if (ChunkIndexCursor != kNoEntry) {
        const uint64_t target = ChunkIndex[ChunkIndexCursor].Offset;
        const bool inFirstList = target >= FirstMoviBodyStart && target < FirstMoviBodyEnd;
        if (inFirstList) IndexedArrival = target;
        // Straight to the first wanted chunk (or to the end of the first movi list when it
        // lies in a later one), instead of the start of the movi body; from the start of the
        // body (where the walk resumes without a jump) when bytes the index does not cover lie
        // before it at a complete parse.
        const bool walkToIt = ParseSpeedSetting >= 1.0f && SatAdd(FirstMoviBodyStart, kListHeaderSize) <
                                                               std::min(target, FirstMoviBodyEnd);
        // An entry before the body points at no chunk: the walk starts at the body.
        if (!IsNestedParser && !walkToIt && target >= FirstMoviBodyStart) {
            if (inFirstList) {
                ChunkIndexEntryPending = false;
                SeekTarget = target;
            } else {
                SeekTarget = FirstMoviBodyEnd;
            }
        }
    }
    return true;
}

}  // namespace LumoraLib
