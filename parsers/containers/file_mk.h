// File_Mk: Matroska and WebM files.
//
// The file is a tree of EBML elements (an identifier, a size, a payload). The EBML header
// accepts the file by its DocType; the Segment holds the SeekHead, the Info, the Tracks (one
// stream and one record per TrackEntry, with the parser that reads the track's frames), the
// Clusters of blocks, the Cues, Tags, Chapters and Attachments. Frames are fed to each track's
// parser until it has what it needs (every frame of a DV track at a whole-file parse); once no
// track searches any more the parser jumps past the clusters to the next listed top-level
// element, or to the end of the Segment. At the end, what each track's parser found is merged
// into the track's stream.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/file_analyze.h"
#include "framework/fill_replay.h"
#include "util/wide_text_list.h"

namespace LumoraLib {

enum class AacMode : int32_t;

struct MkTrackRecord {
    static constexpr int64_t kNoTime = INT64_MIN;

    // Block times of the first blocks (at most 41), in TimecodeScale units; signed, as a
    // block may start before its cluster's time.
    std::vector<int64_t> TimeCodes;
    int64_t TimeCodeStart = kNoTime;
    std::unique_ptr<File__Analyze> Parser;
    // A PCM track's parser is made when the track first needs it (a codec private, a frame,
    // the end of the parse), so that a file of many tracks holds no parser per track while
    // its headers are read; until then these say what it is made with.
    bool ParserPending = false;
    int32_t PendingBitDepth = -1;  // -1: none given
    uint64_t PendingFileSize = 0;
    uint64_t PendingElementCode = 0;
    uint32_t PendingCodec = 0;  // in File_Mk::PendingCodecs: the few codec identifiers of PCM
    StreamKind Kind = Stream_None;
    uint64_t StreamPos = 0;
    uint64_t BlockCount = 0;
    // Blocks whose flags byte was seen to say no lacing: one frame each. When they are all of
    // BlockCount, the blocks are the frames of the track.
    uint64_t UnlacedBlocks = 0;
    // Blocks that the end of the file cuts: counted, but no frame of the file.
    uint64_t CutBlocks = 0;
    // Frames (laced ones each) handed to the parser; while SearchingPayload holds, every one.
    uint64_t FramesFed = 0;
    // Blocks whose every frame went to the parser: all of BlockCount when no block was passed.
    uint64_t BlocksFed = 0;
    uint32_t AvgBytesPerSec = 0;
    float DisplayAspectRatio = 0;
    double FrameRate = 0;
    bool SearchingPayload = false;
    bool SearchingTimeCodes = false;
    bool SearchingTimeCodeStart = false;
    // The parser analyses every frame (DV): at a whole-file parse it is fed until it is done,
    // whatever the block count. It takes a frame in any pieces: then a frame that is not all
    // in the buffer is fed where it lies, the rest as it is read, and never held.
    bool WantsEveryFrame = false;
    bool Default = true;
    bool Forced = false;
    // FlagLacing: 0 says that every block of the track holds one frame.
    bool MayBeLaced = true;
    uint64_t ContentCompAlgo = 0xFFFFFFFF;
    std::vector<uint8_t> ContentCompSettings;
    // Where the next frame with its stripped header given back may be placed.
    uint64_t NextFeedOffset = 0;

    // Whether its blocks are still read (their frames, or only their times).
    bool Searching() const { return SearchingPayload || SearchingTimeCodes || SearchingTimeCodeStart; }
};

// The records of the declared tracks, by number. Each record stays where it was made until
// clear(), so that pointers to it stay good. Numbers below a bound that grows with the
// records are found by index, others in a map; the records are visited in number order.
class MkTrackBook {
public:
    MkTrackRecord* find(uint64_t number) {
        if (number < byNumber_.size()) return byNumber_[number];
        if (others_.empty()) return nullptr;
        const auto it = others_.find(number);
        return it == others_.end() ? nullptr : it->second;
    }
    // The record of the number, made when missing.
    MkTrackRecord& operator[](uint64_t number);
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    void clear();
    // f(number, record) for each record, in number order.
    template <typename F>
    void ForEach(F&& f) {
        if (ordered_) {
            for (size_t i = 0; i < count_; ++i) f(numbers_[i], At(i));
            return;
        }
        std::vector<std::pair<uint64_t, size_t>> order;
        order.reserve(count_);
        for (size_t i = 0; i < count_; ++i) order.emplace_back(numbers_[i], i);
        std::sort(order.begin(), order.end());
        for (const auto& [number, i] : order) f(number, At(i));
    }

private:
    static constexpr size_t kChunk = 64;
    MkTrackRecord& At(size_t i) { return chunks_[i / kChunk][i % kChunk]; }
    std::vector<std::unique_ptr<MkTrackRecord[]>> chunks_;
    std::vector<uint64_t> numbers_;            // of each record, in the order they were made
    std::vector<MkTrackRecord*> byNumber_;     // by number, below its size
    std::map<uint64_t, MkTrackRecord*> others_;  // the numbers at or above it
    size_t count_ = 0;
    bool ordered_ = true;  // made in increasing numbers
};

struct MkChapterDisplay {
    WoxLib::WideText Language;
    WoxLib::WideText String;
};

struct MkChapter {
    uint64_t StartTime = ~static_cast<uint64_t>(0);
    std::vector<MkChapterDisplay> Displays;
};

struct MkEdition {
    std::vector<MkChapter> Chapters;
};

class File_Mk : public File__Analyze {
public:
    static constexpr uint64_t kUnknown = ~static_cast<uint64_t>(0);

    File_Mk();
    ~File_Mk() override;

    void FinalizeStreamFields() override;
    bool CanReadElementHeader() override;
    bool ShouldRestoreSavedPath() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;
    void ParseBufferChunk() override;

    // ---- State shared by the handlers ----
    MkTrackBook Tracks;
    // The record of a block's track: the records of one-byte numbers (every block of a file of
    // fewer than 127 tracks) are kept once found, since a record never moves while it stays;
    // null when no TrackEntry declared the number. Only found records are kept, so a track
    // declared later is found the first time it is asked for; ForgetBlockTracks must run
    // wherever records are removed.
    MkTrackRecord* BlockTrack(uint64_t number) {
        if (number < kKeptBlockTracks && KeptBlockTracks[number] != nullptr) return KeptBlockTracks[number];
        MkTrackRecord* const found = Tracks.find(number);
        if (found != nullptr && number < kKeptBlockTracks) KeptBlockTracks[number] = found;
        return found;
    }
    void ForgetBlockTracks() { KeptBlockTracks.fill(nullptr); }
    static constexpr size_t kKeptBlockTracks = 128;
    std::array<MkTrackRecord*, kKeptBlockTracks> KeptBlockTracks{};
    uint64_t TracksSearching = 0;
    // The codec identifiers PCM tracks wait to make their parser with, each once (a file of
    // many tracks has one or two).
    std::vector<WoxLib::WideText> PendingCodecs;
    std::vector<uint8_t> DeferredCodecPrivate;
    bool HasDeferredCodecPrivate = false;
    bool ReplayingCodecPrivate = false;
    bool DeferredAgain = false;
    WoxLib::WideText CodecIdText;
    uint32_t CodecIdFamily = 0;
    uint64_t TrackType = kUnknown;
    uint64_t TrackNumber = kUnknown;
    uint64_t DefaultDuration = 0;
    uint64_t DisplayWidth = 0;
    uint64_t DisplayHeight = 0;
    uint32_t AvgBytesPerSec = 0;
    std::vector<WoxLib::WideText> Attachments;
    uint64_t DocTypeVersion = 0;
    uint64_t TimecodeScale = 1000000;
    double SegmentDuration = 0;
    uint64_t ClusterTimecode = 0;
    bool ClusterSeen = false;
    // Set once the parser left the clusters because no track searches any more; where it
    // left them (what follows there was not read).
    bool ClustersLeft = false;
    uint64_t ClustersLeftAt = 0;
    // The end the last element header read declared (before it is bounded by its enclosing one).
    uint64_t DeclaredElementEnd = 0;
    // Among the clusters, bytes that begin no element were met: the next element of the
    // Segment is looked for.
    bool LookingForCluster = false;
    std::vector<MkEdition> Editions;
    uint64_t SegmentDataStart = 0;
    uint64_t SegmentEnd = 0;
    // Absolute offsets of the top-level elements a SeekHead lists, clusters left out.
    std::vector<uint64_t> SeekPositions;
    uint64_t SeekId = 0;
    // A Tracks element was read; the first one a SeekHead lists (kUnknown: none).
    bool TracksRead = false;
    uint64_t ListedTracksAt = kUnknown;
    // The Tracks a SeekHead lists after the clusters are read before them: where they end, and
    // the first cluster comes back (through the saved element path) once they are read.
    uint64_t LateTracksEnd = kUnknown;
    bool ReturnToFirstCluster = false;
    bool LateTracksLooked = false;  // once: a position that holds no Tracks is not tried again
    uint64_t TagTrackUid = kUnknown;
    std::vector<WoxLib::WideText> TagNamePath;

    // ---- Fills replayed (file_mk_replay.cpp) ----
    // What a block of fills did to a track's stream, recorded so that a later stream holding
    // the same content rows, filled by the same block with the same values, gets the same rows
    // without the fills and the rules they run: a file of thousands of alike tracks runs them
    // once. Only blocks whose fills read nothing of the stream but its content rows (not its
    // place: count, kind, numbering, order, ID and unique ID) and the values named in the key
    // are recorded, and only where what they change outside the stream is known: the notes of
    // the General lists the block makes. A few streams of differing contents are kept per key.
    enum class FillBlock : uint8_t {
        Language,    // a language: its companions, the General list of languages
        CodecId,     // the codec identifier's fields and the Codec: the lists of formats and codecs
        PlainValue,  // a rate, a channel count or a depth: no list
    };
    FillReplayBook FillReplays{256};

    // The element tree (built once): node of a child by its parent node and its code.
    enum class NodeKind : uint8_t { List, Value, Ignored, SkippedList };
    struct Node {
        uint32_t Parent;
        uint32_t Id;  // without its length marker
        NodeKind Kind;
        uint16_t Action;
    };

private:
    // ---- EBML layer (file_mk.cpp) ----
    uint32_t NodeOfPath();
    // NodeOfPath for the enclosing element of the element about to be read.
    uint32_t EnclosingNode();
    // The node of the element of `code` about to be read under the element at `depth` (whose
    // node is `parent`), as ReadElementBody finds it; 0 where the tree has none.
    uint32_t ChildNode(uint64_t depth, uint32_t parent, uint64_t code);
    // An element of unknown size ends where an element that cannot be its child begins.
    void CloseEndedUnknownSizeLevels();
    // Reads an element whole in the buffer the loop would read with no more than its value:
    // Loop when the element loop is to read it, Done when it was read here, Stop when it was
    // read here and the loop stops at it (a jump asked for, the parse finished).
    enum class LeafStep { Loop, Done, Stop };
    bool QuietForDirectReads() const;
    LeafStep SkipWholeLeafElement();
    LeafStep PassClusterElements(ElementLevelRecord& cluster);
    LeafStep LeaveElementsPassed(uint64_t depth, bool complete, uint64_t code, uint64_t cursor);
    LeafStep ReadWholeSimpleBlock(uint64_t headerSize, uint64_t size, MkTrackRecord& record, uint64_t number);
    // Opens a Cluster of known size after the first, as the loop opens it; Loop or Done.
    LeafStep OpenNextCluster();
    // At a Segment's Cluster's child: whether an element that only a Segment holds begins
    // here (the cluster is then closed where it begins); Stop while too few bytes are here to
    // tell.
    LeafStep EndClusterAtSegmentChild();
    // Among a Segment's clusters, at bytes that begin no element a Segment holds: the next
    // element of the Segment is looked for (Done when the cursor was moved to it, Stop when
    // the bytes of this read hold none); Loop where an element may begin.
    LeafStep FindClusterAfterDamage();
    void RunListOpening(uint16_t action);
    void RunValue(uint16_t action);
    uint64_t ReadUInteger();
    double ReadFloat();
    WoxLib::WideText ReadUtf8Text();
    WoxLib::WideText ReadLocalText();
    void ReadDocType();
    void ReadSeekId();
    void ReadSeekPosition();
    bool WaitForWholeElement();

    // ---- Fills replayed (file_mk_replay.cpp) ----
    // Runs `fills` on the stream, or writes what the same block under the same key did to an
    // earlier stream of the same content rows.
    void ReplayFills(FillBlock block, StreamKind kind, uint64_t pos, std::u16string_view key, CallRef<void> fills);
    // A key of a block, a kind, a tag and a text, put together in `room` when it fits (else in
    // `spill`).
    static std::u16string_view FillReplayKey(std::array<char16_t, 48>& room, std::u16string& spill, FillBlock block,
                                             StreamKind kind, std::u16string_view tag, std::u16string_view text);
    // A fill of a field of a track's stream by name, replayed where its rules are known
    // (FillFieldByName otherwise).
    void FillTrackField(StreamKind kind, uint64_t pos, const char* name, const WoxLib::WideText& value, bool replace);
    // AddStream, with the values of the entry waiting for the stream filled as
    // FillTrackField fills them.
    void AddTrackStream(StreamKind kind);

    // ---- Track entries and codec setup (file_mk_tracks.cpp) ----
    MkTrackRecord& CurrentTrack() { return Tracks[TrackNumber]; }
    void OpenTrackEntry();
    void ReadTrackNumber();
    void ReadTrackType();
    void ReadTrackUid();
    void ReadTrackName();
    void ReadTrackLanguage();
    void ReadDefaultDuration();
    void ReadCodecId();
    void ReadPixelSize(bool width);
    void ReadDisplaySize(bool width);
    void ReadStereoMode();
    void ReadSamplingFrequency(bool output);
    void ReadAudioValue(const char* name);
    // A fill of the track entry's stream (queued while the entry has none).
    void FillCurrent(const char* name, const WoxLib::WideText& value, bool replace = false);
    void OpenContentCompression();
    void ReadContentCompAlgo();
    void ReadContentCompSettings();
    void BindTrackToStream();
    void FillFrameRateFromDefaultDuration();
    void SetUpTrackParser();
    // The track's parser, made first when it waits to be (nullptr when the track has none).
    File__Analyze* TrackParser(MkTrackRecord& record);
    File__Analyze* CreateAacParser(AacMode mode);
    void ReplayDeferredCodecPrivate();
    void ReadCodecPrivate();
    void ReadWaveFormatEx(MkTrackRecord& record);
    void ReadWaveFormatExtensible(MkTrackRecord& record, uint16_t bits);
    void ReadBitmapInfoHeader(MkTrackRecord& record);

    // ---- Clusters and blocks (file_mk_blocks.cpp) ----
    void OpenCluster();
    void ReadBlock();
    void ReadBlockOfTrack(MkTrackRecord& record, uint64_t number);
    void ReadWholeUnlacedBlock(MkTrackRecord& record, uint64_t blockEnd);
    void KeepBlockTime(MkTrackRecord& record, uint16_t relative, bool unlaced);
    void AfterBlockFrame(MkTrackRecord& record, bool everyFrame);
    void EndBlockSearch(const MkTrackRecord& record, uint64_t blockEnd);
    bool LaceHeaderInBuffer(uint64_t flagsAt) const;
    void FeedFrame(MkTrackRecord& record, uint64_t size);
    void FeedStrippedFrame(MkTrackRecord& record, uint64_t size);
    void StopSearching(MkTrackRecord& record);
    void LeaveClusters(uint64_t from);
    bool LeaveZeros(uint64_t reached);

    // ---- Segment information, tags, chapters, attachments (file_mk_meta.cpp) ----
    void ReadDateUtc();
    void ReadSegmentUid();
    void ReadTagName();
    void ReadTagString();
    void OutputChapters();
    void OutputAttachments();

    // Reused for frames that get their stripped header back.
    std::vector<uint8_t> StrippedFrame;
    // The block being fed as it is read: its track, the file offset of its next byte and of
    // its end (0: none), the bytes left of the frame being fed, and the sizes of its laced
    // frames still to come.
    uint64_t StreamedTrack = 0;
    uint64_t StreamedNext = 0;
    uint64_t StreamedEnd = 0;
    uint64_t StreamedFrameLeft = 0;
    size_t StreamedLaceNext = 0;
    size_t StreamedLaceCount = 0;
    std::array<uint64_t, 256> StreamedLaceSizes{};
    // Absolute offset up to which a run of zero bytes was scanned (0: none).
    uint64_t ZeroScanFrom = 0;
    // Per level, whether that element's size was unknown (all ones).
    bool UnknownSizeAtLevel[kElementLevels] = {};
    // Per level, the tree node last found for an element code under a parent node: the
    // elements of a cluster are looked up without hashing their path again.
    struct PathStep {
        uint64_t Code = ~static_cast<uint64_t>(0);
        uint32_t Parent = 0;
        uint32_t Node = 0;
    };
    std::array<PathStep, kElementLevels> PathSteps{};
};

File__Analyze* CreateFileMk();

}  // namespace LumoraLib
