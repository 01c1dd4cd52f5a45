// File_Mk: clusters and blocks. Which tracks still want data, the frames of a block (no
// lacing, Xiph, fixed-size or EBML lacing) fed to the track's parser, the block times kept for
// the delay and the frame rate, and the jump past the clusters once no track searches.
#include <algorithm>
#include <bit>

#include "parsers/audio/file_aac.h"
#include "parsers/containers/file_mk.h"
#include "parsers/containers/file_mk_internal.h"
#include "util/saturating.h"

namespace LumoraLib {

using WoxLib::SatAdd;

namespace {

constexpr uint64_t kMostBlocksFed = 300;
constexpr size_t kMostTimeCodes = 41;
constexpr uint64_t kHeaderStripping = 3;
constexpr uint64_t kNoCompression = 0xFFFFFFFF;

bool Searching(const MkTrackRecord& record) { return record.Searching(); }

}  // namespace

// Every frame of every block goes through here: the frame as it lies is fed inline, a frame
// whose stripped header is given back out of line.
inline void File_Mk::FeedFrame(MkTrackRecord& record, uint64_t size) {
    if (record.ContentCompAlgo == kHeaderStripping) {
        FeedStrippedFrame(record, size);
        return;
    }
    const uint8_t* frame = BufferData + BufferCursor + ElementCursor;
    FeedSubParser(record.ParserPending ? TrackParser(record) : record.Parser.get(), frame, size);
    ElementCursor += size;
}

void File_Mk::LeaveClusters(uint64_t from) {
    if (!ClustersLeft) ClustersLeftAt = from;
    ClustersLeft = true;
    std::sort(SeekPositions.begin(), SeekPositions.end());
    const auto next = std::upper_bound(SeekPositions.begin(), SeekPositions.end(), from);
    RequestSeek(next != SeekPositions.end() ? *next : SegmentEnd);
}

// A quick parse passes over zero padding as far as it reads anything: 64 MiB into the file. A
// file whose body is zeros (space kept for a recording, a damaged copy) is otherwise read to its
// end. Beyond that the run is left for the next element the SeekHead lists, else for the end of
// the Segment, else for the end of the file; clusters being read are left for good. True: a
// jump was asked for.
bool File_Mk::LeaveZeros(uint64_t reached) {
    constexpr uint64_t kQuickReach = 0x4000000;
    if (ParseSpeedSetting >= 1.0f || IsNestedParser || !StatusBits[IsAccepted] || reached < kQuickReach ||
        TotalFileSize == ~static_cast<uint64_t>(0) || reached >= TotalFileSize) {
        return false;
    }
    std::sort(SeekPositions.begin(), SeekPositions.end());
    const auto next = std::upper_bound(SeekPositions.begin(), SeekPositions.end(), reached);
    const uint64_t target = next != SeekPositions.end() && *next < TotalFileSize ? *next
                            : SegmentEnd > reached && SegmentEnd < TotalFileSize ? SegmentEnd
                                                                                 : TotalFileSize;
    if (ClusterSeen && !ClustersLeft) ClustersLeft = true, ClustersLeftAt = reached;
    RequestSeek(target);
    return true;
}

void File_Mk::OpenCluster() {
    const uint64_t end = ElementStack[ElementDepth].EndOffset;
    if (ClustersLeft) {
        // A cluster met after the jump (between two listed elements): nothing in it is wanted.
        DescendIntoElement = false;
        LeaveClusters(end);
        return;
    }
    if (!ClusterSeen && !TracksRead && !LateTracksLooked && ListedTracksAt != kUnknown && TotalFileSize != kUnknown) {
        // The SeekHead lists Tracks after the clusters (written once the tracks were known):
        // they are read first, then the clusters from this one on, the element path of here
        // restored (the Segment's, at this cluster's header).
        const uint64_t here = SatAdd(BufferFileOffset, BufferCursor);
        const uint64_t start = here >= HeaderLength ? here - HeaderLength : here;
        if (ListedTracksAt >= end && ListedTracksAt < SegmentEnd && ListedTracksAt < TotalFileSize &&
            ElementDepth == 2) {
            SaveElementPath();
            SavedDepth = 1;
            SavedCodes.resize(2);
            SavedEnds.resize(2);
            SavedResumeOffset = start;
            ReturnToFirstCluster = true;
            LateTracksLooked = true;
            DescendIntoElement = false;
            RequestSeek(ListedTracksAt);
            return;
        }
    }
    if (!ClusterSeen) {
        TracksSearching = 0;
        Tracks.ForEach([&](uint64_t, MkTrackRecord& record) {
            record.SearchingPayload = record.Parser != nullptr || record.ParserPending;
            record.SearchingTimeCodeStart = record.Kind == Stream_Video || record.Kind == Stream_Audio;
            record.SearchingTimeCodes = record.Kind == Stream_Video;
            if (Searching(record)) ++TracksSearching;
            // A track whose codec identifier named its configuration: blocks are raw frames.
            if (record.Kind == Stream_Audio && record.StreamPos < CountStreamsOrFields(Stream_Audio) &&
                GetFieldByName(Stream_Audio, record.StreamPos, "CodecID").rfind(u"A_AAC/", 0) == 0) {
                if (auto* aac = dynamic_cast<File_Aac*>(record.Parser.get())) aac->Mode = AacMode::Payload;
            }
        });
        ClusterSeen = true;
        if (TracksSearching == 0) {
            DescendIntoElement = false;
            LeaveClusters(end);
            return;
        }
    }
    ClusterTimecode = 0;
}

void File_Mk::StopSearching(MkTrackRecord& record) {
    const bool was = Searching(record);
    record.SearchingPayload = record.SearchingTimeCodes = record.SearchingTimeCodeStart = false;
    if (was && TracksSearching != 0) --TracksSearching;
}

void File_Mk::ReadBlock() {
    uint64_t number = 0;
    const uint64_t at = BufferCursor + ElementCursor;
    if (ElementCursor < ElementLength && at < BufferLength && BufferData[at] >= 0x80 && BufferData[at] != 0xFF) {
        // A one-byte track number (every block of a file of fewer than 127 tracks).
        number = BufferData[at] & 0x7F;
        ++ElementCursor;
    } else {
        ReadEbmlVarUInt(number);
    }
    if (!IsElementIntact()) return;
    MkTrackRecord* const track = BlockTrack(number);
    if (track == nullptr) {
        // A block of a track no TrackEntry declared describes nothing.
        ElementCursor = ElementLength;
        return;
    }
    MkTrackRecord& record = *track;
    if (!Searching(record)) {
        ++record.BlockCount;
        // The flags byte follows the 2-byte time.
        const uint64_t flagsAt = BufferCursor + ElementCursor + 2;
        if (DeclaredElementEnd > TotalFileSize)
            ++record.CutBlocks;
        else if (ElementCursor + 2 < ElementLength && flagsAt < BufferLength && (BufferData[flagsAt] & 0x06) == 0)
            ++record.UnlacedBlocks;
        ElementCursor = ElementLength;
        return;
    }
    ReadBlockOfTrack(record, number);
}

// The block's time, counted, kept where the track still wants it (every block of a searching
// track: inline).
__attribute__((always_inline)) inline void File_Mk::KeepBlockTime(MkTrackRecord& record, uint16_t relative, bool unlaced) {
    ++record.BlockCount;
    if (unlaced) ++record.UnlacedBlocks;
    const int64_t clusterTime = ClusterTimecode > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(ClusterTimecode);
    const int64_t time = clusterTime + static_cast<int16_t>(relative);
    if (record.SearchingTimeCodeStart) {
        record.TimeCodeStart = time;
        record.SearchingTimeCodeStart = false;
    }
    if (record.SearchingTimeCodes) {
        record.TimeCodes.push_back(time);
        if (record.TimeCodes.size() >= kMostTimeCodes) record.SearchingTimeCodes = false;
    }
}

// After a frame was fed: whether the track wants the frames of its next blocks.
void File_Mk::AfterBlockFrame(MkTrackRecord& record, bool everyFrame) {
    ++record.FramesFed;
    File__Analyze& parser = *record.Parser;
    if (parser.StatusBits[IsFinished] || (!everyFrame && (parser.StatusBits[IsFilled] || record.BlockCount >= kMostBlocksFed))) {
        record.SearchingPayload = false;
    }
}

// A block of a searching track that its search ended: once no track searches the clusters
// are left.
void File_Mk::EndBlockSearch(const MkTrackRecord& record, uint64_t blockEnd) {
    if (!Searching(record)) {
        if (TracksSearching != 0) --TracksSearching;
        if (TracksSearching == 0) LeaveClusters(blockEnd);
    }
}

// A SimpleBlock of a searching track that lies whole in the buffer, its track number read (the
// cursor after it), holding one frame with no lacing (every block of a DV track) with its time
// and flags (checked by the caller): they are read in place and the frame fed as
// ReadBlockOfTrack feeds it.
void File_Mk::ReadWholeUnlacedBlock(MkTrackRecord& record, uint64_t blockEnd) {
    const uint64_t cursor = ElementCursor;
    const uint64_t size = ElementLength;
    const uint8_t* p = BufferData + BufferCursor + cursor;
    KeepBlockTime(record, static_cast<uint16_t>(p[0] << 8 | p[1]), (p[2] & 0x06) == 0);
    if (record.SearchingPayload) {
        if (record.ContentCompAlgo != kNoCompression && record.ContentCompAlgo != kHeaderStripping) {
            record.SearchingPayload = false;  // compressed frames are not fed
        } else {
            const bool everyFrame = record.WantsEveryFrame && ParseSpeedSetting >= 1.0f;
            ElementCursor = cursor + 3;
            const uint64_t frame = size - ElementCursor;
            if (everyFrame && record.ContentCompAlgo == kNoCompression) {
                PlanEssenceRead(SatAdd(SatAdd(BufferFileOffset, BufferCursor + ElementCursor), frame));
            }
            FeedFrame(record, frame);
            AfterBlockFrame(record, everyFrame);
            ++record.BlocksFed;
        }
    }
    ElementCursor = size;
    EndBlockSearch(record, blockEnd);
}

void File_Mk::ReadBlockOfTrack(MkTrackRecord& record, uint64_t number) {
    ElementLevelRecord& level = ElementStack[ElementDepth];
    const uint64_t bodyStart = BufferFileOffset + BufferCursor;
    const uint64_t blockEnd = level.EndOffset;
    const bool everyFrame = record.WantsEveryFrame && ParseSpeedSetting >= 1.0f;
    const bool streamable = everyFrame && record.ContentCompAlgo == kNoCompression;
    bool streamed = false;
    if (record.SearchingPayload && !level.CompleteInBuffer && streamable) {
        // The flags byte follows the 2-byte time: a block whose lacing is all here is streamed.
        streamed = LaceHeaderInBuffer(ElementCursor + 2);
        if (streamed) StreamedFrameLeft = 0;
    }
    if (record.SearchingPayload && !level.CompleteInBuffer && !streamed) {
        if (blockEnd - bodyStart <= MaxHeldBytes || (streamable && ElementLength < MaxHeldBytes)) {
            // The whole block is wanted (or, streamed, its lacing): read it again once more
            // of it is here.
            level.CutByBufferEnd = true;
            return;
        }
        // Too large to hold: its frames cannot be fed, its time is still taken.
        record.SearchingPayload = false;
    }
    uint16_t relative = 0;
    ReadUInt16BE(relative);
    if (!IsElementIntact()) return;
    // The cursor is at the flags byte.
    const uint64_t flagsAt = BufferCursor + ElementCursor;
    const bool cut = DeclaredElementEnd > TotalFileSize;
    if (cut) ++record.CutBlocks;
    KeepBlockTime(record, relative,
                  !cut && ElementCursor < ElementLength && flagsAt < BufferLength && (BufferData[flagsAt] & 0x06) == 0);

    // What of the block follows the cursor, in the buffer or not.
    const auto rest = [&] { return blockEnd - bodyStart - ElementCursor; };
    if (record.SearchingPayload) {
        uint8_t flags = 0;
        ReadUInt8(flags);
        const uint8_t lacing = (flags >> 1) & 3;
        uint8_t count = 0;
        if (lacing != 0) ReadUInt8(count);
        // Sizes of every frame but the last; the last one is what remains.
        uint64_t sizes[256];
        size_t frames = 1;
        bool valid = IsElementIntact();
        if (valid && lacing == 1) {
            uint64_t total = 0;
            for (size_t i = 0; i < count && valid; ++i) {
                uint64_t size = 0;
                uint8_t byte = 255;
                while (byte == 255 && valid) {
                    ReadUInt8(byte);
                    valid = IsElementIntact();
                    size += byte;
                }
                sizes[i] = size;
                total += size;
            }
            // The sizes must leave room for the last frame.
            valid = valid && total <= rest();
            frames = static_cast<size_t>(count) + 1;
            if (valid) sizes[count] = rest() - total;
        } else if (valid && lacing == 3) {
            uint64_t size = 0;
            uint64_t total = 0;
            if (count != 0) {
                ReadEbmlVarUInt(size);
                sizes[0] = size;
                total = size;
            }
            for (size_t i = 1; i < count && IsElementIntact(); ++i) {
                int64_t delta = 0;
                ReadEbmlVarInt(delta);
                const int64_t next = static_cast<int64_t>(size) + delta;
                if (next < 0 || size > static_cast<uint64_t>(INT64_MAX)) {
                    valid = false;
                    break;
                }
                size = static_cast<uint64_t>(next);
                sizes[i] = size;
                total += size;
                if (total < size) valid = false;
            }
            valid = valid && IsElementIntact() && total <= rest();
            frames = static_cast<size_t>(count) + 1;
            if (valid) sizes[count] = rest() - total;
        } else if (valid && lacing == 2) {
            frames = static_cast<size_t>(count) + 1;
            const uint64_t each = rest() / frames;
            for (size_t i = 0; i < frames; ++i) sizes[i] = each;
        } else if (valid) {
            sizes[0] = rest();
        }
        if (!valid || !IsElementIntact()) {
            // Lace sizes that do not fit the block: nothing of it can be trusted as frames.
            record.SearchingPayload = false;
        }
        size_t fed = 0;
        bool cut = false;
        for (size_t i = 0; i < frames && record.SearchingPayload; ++i) {
            if (record.ContentCompAlgo != kNoCompression && record.ContentCompAlgo != kHeaderStripping) {
                record.SearchingPayload = false;  // compressed frames are not fed
                break;
            }
            if (sizes[i] > rest()) {
                record.SearchingPayload = false;
                break;
            }
            const uint64_t here = ElementLength - ElementCursor;
            // Once the essence starts the reads are sized to end where the frames end.
            if (streamable) PlanEssenceRead(SatAdd(SatAdd(BufferFileOffset, BufferCursor + ElementCursor), sizes[i]));
            if (streamed && sizes[i] > here) {
                // The frame cut by the end of the buffer: what is here now, the rest as it
                // is read, and the frames after it from the next buffers on.
                if (here != 0) FeedFrame(record, here);
                ++record.FramesFed;
                StreamedFrameLeft = sizes[i] - here;
                StreamedLaceCount = frames - i - 1;
                StreamedLaceNext = 0;
                std::copy(sizes + i + 1, sizes + frames, StreamedLaceSizes.begin());
                cut = true;
                break;
            }
            FeedFrame(record, sizes[i]);
            AfterBlockFrame(record, everyFrame);
            ++fed;
        }
        if (fed == frames && !cut) ++record.BlocksFed;
    }
    ElementCursor = ElementLength;
    if (streamed && record.SearchingPayload) {
        // The rest of the frame goes to the parser from the next buffers on.
        StreamedTrack = number;
        StreamedNext = SatAdd(BufferFileOffset, BufferLength);
        StreamedEnd = blockEnd;
        level.EndOffset = StreamedNext;
        if (StreamedFrameLeft == 0) StreamedLaceCount = 0;  // what is left follows the frames
    }

    EndBlockSearch(record, blockEnd);
}

bool File_Mk::LaceHeaderInBuffer(uint64_t flagsAt) const {
    const uint8_t* p = BufferData + BufferCursor;
    uint64_t at = flagsAt;
    if (at >= ElementLength) return false;
    const uint8_t lacing = (p[at++] >> 1) & 3;
    if (lacing == 0) return true;
    if (at >= ElementLength) return false;
    const uint8_t count = p[at++];
    for (size_t i = 0; i < count && lacing != 2; ++i) {
        if (lacing == 1) {
            do {
                if (at >= ElementLength) return false;
            } while (p[at++] == 255);
            continue;
        }
        // EBML lacing: a code whose first byte is 0 stops the reading right there.
        if (at >= ElementLength) return false;
        if (p[at] == 0) return true;
        at += static_cast<uint64_t>(std::countl_zero(p[at])) + 1;
        if (at > ElementLength) return false;
    }
    return true;
}

void File_Mk::ParseBufferChunk() {
    if (StreamedEnd == 0) return;
    const uint64_t here = SatAdd(BufferFileOffset, BufferCursor);
    MkTrackRecord* const track = BlockTrack(StreamedTrack);
    if (here != StreamedNext || track == nullptr || TrackParser(*track) == nullptr) {
        // A jump away from the block: its rest is not fed.
        StreamedEnd = 0;
        StreamedFrameLeft = 0;
        return;
    }
    const uint64_t n = std::min(StreamedEnd - here, ElementLength);
    MkTrackRecord& record = *track;
    for (;;) {
        if (StreamedFrameLeft != 0) {
            if (ElementCursor >= n) break;
            const uint64_t piece = std::min(StreamedFrameLeft, n - ElementCursor);
            FeedFrame(record, piece);
            StreamedFrameLeft -= piece;
            if (StreamedFrameLeft != 0) break;
        }
        // A frame is done: the next one, if the parser wants more.
        if (record.Parser->StatusBits[IsFinished]) StreamedLaceCount = 0;
        if (StreamedLaceNext >= StreamedLaceCount) break;
        StreamedFrameLeft = StreamedLaceSizes[StreamedLaceNext++];
        ++record.FramesFed;
        PlanEssenceRead(SatAdd(here + ElementCursor, StreamedFrameLeft));
        if (StreamedFrameLeft == 0) FeedFrame(record, 0);
    }
    // Bytes after the last frame (the rest of a fixed-size lacing) are passed over.
    ElementCursor = n;
    StreamedNext = here + n;
    if (StreamedNext < StreamedEnd) return;
    StreamedEnd = 0;
    StreamedFrameLeft = 0;
    if (record.Parser->StatusBits[IsFinished]) {
        StopSearching(record);
        if (TracksSearching == 0) LeaveClusters(StreamedNext);
    }
}

void File_Mk::FeedStrippedFrame(MkTrackRecord& record, uint64_t size) {
    const uint8_t* frame = BufferData + BufferCursor + ElementCursor;
    if (!record.ContentCompSettings.empty()) {
        // The bytes every frame begins with were stripped from the file: the parser gets them
        // back in front of each frame. Its input stays a sequence of positions that never
        // goes back, as the frames of a file are: each frame is placed at its own position,
        // or just after the previous one when that ends later.
        StrippedFrame.assign(record.ContentCompSettings.begin(), record.ContentCompSettings.end());
        StrippedFrame.insert(StrippedFrame.end(), frame, frame + size);
        const uint64_t real = BufferFileOffset + BufferCursor + ElementCursor;
        const uint64_t placed = std::max(real, record.NextFeedOffset);
        const uint64_t savedOffset = BufferFileOffset;
        BufferFileOffset = placed - BufferCursor - ElementCursor;
        FeedSubParser(TrackParser(record), StrippedFrame.data(), StrippedFrame.size());
        BufferFileOffset = savedOffset;
        record.NextFeedOffset = placed + StrippedFrame.size();
    } else {
        FeedSubParser(TrackParser(record), frame, size);
    }
    ElementCursor += size;
}

}  // namespace LumoraLib
