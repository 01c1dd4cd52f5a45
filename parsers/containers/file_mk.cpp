// File_Mk: the EBML layer (element headers, zero padding, elements of unknown size), the
// element tree and the dispatch of element bodies by their path, the value readers, the EBML
// header and the SeekHead.
#include "parsers/containers/file_mk.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "parsers/containers/file_mk_internal.h"
#include "util/saturating.h"

namespace LumoraLib {

using namespace MkIds;

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);
constexpr size_t kMostAttachments = 4096;
constexpr size_t kMostEditions = 256;
constexpr size_t kMostChapters = 65536;
constexpr size_t kMostDisplays = 64;

using WoxLib::SatAdd;

// An identifier as written (with its length marker) to the value compared: the marker bit
// removed.
constexpr uint32_t Strip(uint32_t id) {
    if (id >= 0x1000000) return id & 0x0FFFFFFF;
    if (id >= 0x10000) return id & 0x1FFFFF;
    if (id >= 0x100) return id & 0x3FFF;
    return id & 0x7F;
}

// An EBML size of `sizeLength` bytes (its marker bit included) at `p`, as ReadElementHeader
// reads it; false for the reserved all-ones value (a size not known).
__attribute__((always_inline)) inline bool KnownEbmlSize(const uint8_t* p, unsigned sizeLength, uint64_t& size) {
    // The sizes of a cluster's elements (a CRC-32, the time, blocks, the cluster itself) are
    // of one to four bytes: read at once.
    switch (sizeLength) {
        case 1:
            size = p[0] & 0x7Fu;
            return size != 0x7F;
        case 2:
            size = (static_cast<uint64_t>(p[0] & 0x3Fu) << 8) | p[1];
            return size != 0x3FFF;
        case 3:
            size = (static_cast<uint64_t>(p[0] & 0x1Fu) << 16) | (static_cast<uint64_t>(p[1]) << 8) | p[2];
            return size != 0x1FFFFF;
        case 4:
            size = (static_cast<uint64_t>(p[0] & 0x0Fu) << 24) | (static_cast<uint64_t>(p[1]) << 16) |
                   (static_cast<uint64_t>(p[2]) << 8) | p[3];
            return size != 0x0FFFFFFF;
        default:
            break;
    }
    size = p[0] & (0xFFu >> sizeLength);
    uint64_t allOnes = 0xFFu >> sizeLength;
    for (unsigned k = 1; k < sizeLength; ++k) {
        size = (size << 8) | p[k];
        allOnes = (allOnes << 8) | 0xFF;
    }
    return size != allOnes;
}

// What PassClusterElements does with a cluster's child of a one-byte identifier.
enum ClusterChild : uint8_t { kOtherChild, kPassedChild, kTimeChild, kSimpleBlockChild, kBlockChild };
constexpr std::array<uint8_t, 256> MakeClusterChildren() {
    std::array<uint8_t, 256> kinds{};
    kinds[0xBF] = kPassedChild;  // CRC-32
    kinds[0xEC] = kPassedChild;  // Void
    kinds[0xE7] = kTimeChild;
    kinds[0xA3] = kSimpleBlockChild;
    kinds[0xA1] = kBlockChild;
    return kinds;
}
constexpr std::array<uint8_t, 256> kClusterChildren = MakeClusterChildren();

using Node = File_Mk::Node;
using NodeKind = File_Mk::NodeKind;

struct Tree {
    std::vector<Node> Nodes;
    std::unordered_map<uint64_t, uint32_t> Children;
    // The lists that hold blocks, whose children are looked up at every frame, and the
    // Segment that holds the clusters.
    uint32_t SegmentNode = 0;
    uint32_t ClusterNode = 0;
    uint32_t BlockGroupNode = 0;
    // The cluster's children that every frame brings.
    uint32_t ClusterTimeNode = 0;
    uint32_t ClusterSimpleBlockNode = 0;
    // A Segment's Tracks' TrackEntry, whose elements a file of many tracks is made of.
    uint32_t TrackEntryNode = 0;
    // The Cluster is a list of the Segment opened by kOpenCluster (OpenNextCluster opens it so).
    bool ClusterOpensInSegment = false;

    uint32_t Add(uint32_t parent, uint32_t id, NodeKind kind, uint16_t action = kNoAction) {
        const uint32_t index = static_cast<uint32_t>(Nodes.size());
        Nodes.push_back(Node{parent, Strip(id), kind, action});
        Children.emplace((static_cast<uint64_t>(parent) << 32) | Strip(id), index);
        return index;
    }
    uint32_t List(uint32_t parent, uint32_t id, uint16_t action = kNoAction) { return Add(parent, id, NodeKind::List, action); }
    void Value(uint32_t parent, uint32_t id, uint16_t action) { Add(parent, id, NodeKind::Value, action); }
    void Ignored(uint32_t parent, std::initializer_list<uint32_t> ids) {
        for (uint32_t id : ids) Add(parent, id, NodeKind::Ignored);
    }
    uint32_t Find(uint32_t parent, uint64_t code) const {
        const auto it = Children.find((static_cast<uint64_t>(parent) << 32) | (code & 0xFFFFFFFF));
        return it == Children.end() || code > 0xFFFFFFFF ? 0 : it->second;
    }

    Tree() {
        Nodes.push_back(Node{0, 0, NodeKind::List, kNoAction});  // the root
        const uint32_t ebml = List(0, 0x1A45DFA3);
        Ignored(ebml, {0x4286, 0x42F7, 0x42F2, 0x42F3});
        Value(ebml, 0x4282, kDocType);
        Value(ebml, 0x4287, kDocTypeVersion);
        Value(ebml, 0x4285, kDocTypeReadVersion);

        const uint32_t segment = List(0, 0x18538067, kOpenSegment);
        const uint32_t seekHead = List(segment, 0x114D9B74, kOpenSeekHead);
        const uint32_t seek = List(seekHead, 0x4DBB, kOpenSeek);
        Value(seek, 0x53AB, kSeekId);
        Value(seek, 0x53AC, kSeekPosition);

        const uint32_t info = List(segment, 0x1549A966, kOpenInfo);
        Value(info, 0x73A4, kSegmentUid);
        Value(info, 0x7BA9, kSegmentTitle);
        Value(info, 0x4D80, kMuxingApp);
        Value(info, 0x5741, kWritingApp);
        Value(info, 0x4461, kDateUtc);
        Value(info, 0x2AD7B1, kTimecodeScale);
        Value(info, 0x4489, kSegmentDuration);
        Ignored(info, {0x7384, 0x3C83AB, 0x3E83BB, 0x3CB923, 0x3EB923, 0x4444});
        const uint32_t chapterTranslate = List(info, 0x6924);
        Ignored(chapterTranslate, {0x69FC, 0x69BF, 0x69A5});

        const uint32_t tracks = List(segment, 0x1654AE6B, kOpenTracks);
        const uint32_t entry = List(tracks, 0xAE, kOpenTrackEntry);
        TrackEntryNode = entry;
        Value(entry, 0xD7, kTrackNumber);
        Value(entry, 0x73C5, kTrackUid);
        Value(entry, 0x83, kTrackType);
        Value(entry, 0x88, kFlagDefault);
        Value(entry, 0x55AA, kFlagForced);
        Value(entry, 0x9C, kFlagLacing);
        Value(entry, 0x23E383, kDefaultDuration);
        Value(entry, 0x536E, kTrackName);
        Value(entry, 0x22B59C, kTrackLanguage);
        Value(entry, 0x86, kCodecId);
        Value(entry, 0x63A2, kCodecPrivate);
        Ignored(entry, {0xB9, 0x6DE7, 0x6DF8, 0x55EE, 0x7446, 0xAA, 0x6FAB, 0x23314F, 0x258688});
        const uint32_t trackTranslate = List(entry, 0x6624);
        Ignored(trackTranslate, {0x66FC, 0x66BF, 0x66A5});
        const uint32_t video = List(entry, 0xE0, kOpenVideo);
        Value(video, 0xB0, kPixelWidth);
        Value(video, 0xBA, kPixelHeight);
        Value(video, 0x54B0, kDisplayWidth);
        Value(video, 0x54BA, kDisplayHeight);
        Value(video, 0x2383E3, kVideoFrameRate);
        Value(video, 0x53B8, kStereoMode);
        Ignored(video, {0x9A, 0x54AA, 0x54BB, 0x54CC, 0x54DD, 0x54B2, 0x54B3, 0x2EB524});
        const uint32_t audio = List(entry, 0xE1);
        Value(audio, 0xB5, kSamplingFrequency);
        Value(audio, 0x78B5, kOutputSamplingFrequency);
        Value(audio, 0x9F, kChannels);
        Value(audio, 0x6264, kBitDepth);
        const uint32_t encodings = List(entry, 0x6D80);
        const uint32_t encoding = List(encodings, 0x6240);
        Ignored(encoding, {0x5031, 0x5032, 0x5033});
        const uint32_t compression = List(encoding, 0x5034, kOpenContentCompression);
        Value(compression, 0x4254, kContentCompAlgo);
        Value(compression, 0x4255, kContentCompSettings);
        const uint32_t encryption = List(encoding, 0x5035);
        Ignored(encryption, {0x47E1, 0x47E5, 0x47E6, 0x47E2, 0x47E3, 0x47E4});

        const uint32_t cluster = List(segment, 0x1F43B675, kOpenCluster);
        SegmentNode = segment;
        ClusterNode = cluster;
        ClusterTimeNode = Add(cluster, 0xE7, NodeKind::Value, kClusterTimecode);
        ClusterSimpleBlockNode = Add(cluster, 0xA3, NodeKind::Value, kBlock);
        const uint32_t blockGroup = List(cluster, 0xA0);
        BlockGroupNode = blockGroup;
        Value(blockGroup, 0xA1, kBlock);
        Ignored(blockGroup, {0x9B, 0xFA, 0xFB});
        const uint32_t additions = List(blockGroup, 0x75A1);
        const uint32_t more = List(additions, 0xA6);
        Ignored(more, {0xEE, 0xA5});
        const uint32_t slices = List(blockGroup, 0x8E);
        const uint32_t timeSlice = List(slices, 0xE8);
        Ignored(timeSlice, {0xCC, 0xCF});
        Ignored(cluster, {0xA7, 0xAB});
        const uint32_t silent = List(cluster, 0x5854);
        Ignored(silent, {0x58D7});

        // Nothing of the Cues is used: its payload is never read.
        Add(segment, 0x1C53BB6B, NodeKind::SkippedList);

        const uint32_t attachments = List(segment, 0x1941A469);
        const uint32_t attached = List(attachments, 0x61A7, kOpenAttachedFile);
        Value(attached, 0x467E, kFileDescription);
        Add(attached, 0x465C, NodeKind::SkippedList, kFileData);
        Ignored(attached, {0x466E, 0x4660, 0x46AE, 0x4675});

        const uint32_t chapters = List(segment, 0x1043A770);
        const uint32_t edition = List(chapters, 0x45B9, kOpenEdition);
        Ignored(edition, {0x45BC, 0x45BD, 0x45DB, 0x45DD});
        const uint32_t atom = List(edition, 0xB6, kOpenChapterAtom);
        Value(atom, 0x91, kChapterTimeStart);
        Ignored(atom, {0x73C4, 0x92, 0x98, 0x4598, 0x63C3, 0x6E67, 0x6EBC});
        const uint32_t chapterTrack = List(atom, 0x8F);
        Ignored(chapterTrack, {0x89});
        const uint32_t display = List(atom, 0x80, kOpenChapterDisplay);
        Value(display, 0x85, kChapString);
        Value(display, 0x437C, kChapLanguage);
        Ignored(display, {0x437E});
        const uint32_t process = List(atom, 0x6944);
        Ignored(process, {0x6955, 0x450D});
        const uint32_t command = List(process, 0x6911);
        Ignored(command, {0x6922, 0x6933});

        const uint32_t tags = List(segment, 0x1254C367, kOpenTags);
        const uint32_t tag = List(tags, 0x7373, kOpenTag);
        const uint32_t targets = List(tag, 0x63C0);
        Value(targets, 0x63C5, kTagTrackUid);
        Ignored(targets, {0x68CA, 0x63CA, 0x63C9, 0x63C4, 0x63C6});
        uint32_t simpleParent = tag;
        for (int nesting = 0; nesting < 3; ++nesting) {
            const uint32_t simple = List(simpleParent, 0x67C8);
            Value(simple, 0x45A3, kTagName);
            Value(simple, 0x4487, kTagString);
            Ignored(simple, {0x447A, 0x4484, 0x4485});
            simpleParent = simple;
        }

        const Node& clusterNode = Nodes[ClusterNode];
        ClusterOpensInSegment = ClusterNode != 0 && clusterNode.Parent == SegmentNode && clusterNode.Kind == NodeKind::List &&
                                clusterNode.Action == kOpenCluster;
    }
};

const Tree& BuildElementTree() {
    static const Tree tree;
    return tree;
}

// The tree is looked at for every element: once built, through a plain pointer.
std::atomic<const Tree*> BuiltTree{nullptr};

inline const Tree& ElementTree() {
    const Tree* tree = BuiltTree.load(std::memory_order_acquire);
    if (tree == nullptr) {
        tree = &BuildElementTree();
        BuiltTree.store(tree, std::memory_order_release);
    }
    return *tree;
}

}  // namespace

File__Analyze* CreateFileMk() { return new File_Mk(); }

File_Mk::File_Mk() {
    ParserLabel = u"Matroska";
    StreamIdPath.ParserIds[0] = 8;
    StreamIdPath.Widths[0] = 16;
    // The body parser decides per element whether it waits for the whole element.
    NeedWholeElement = false;
}

File_Mk::~File_Mk() = default;

// ---- Element headers ----

bool File_Mk::CanReadElementHeader() {
    if (LateTracksEnd != kUnknown && SatAdd(BufferFileOffset, BufferCursor) >= LateTracksEnd) {
        // The Tracks listed after the clusters are read: back to the first cluster.
        LateTracksEnd = kUnknown;
        RequestSeek(TotalFileSize);
        return false;
    }
    for (;;) {
        if (ElementDepth >= 1 && ElementDepth < kElementLevels && UnknownSizeAtLevel[ElementDepth]) {
            CloseEndedUnknownSizeLevels();
        }
        // Only elements of these one-byte identifiers are ever passed over here.
        if (BufferCursor >= BufferLength) return true;
        const uint8_t id = BufferData[BufferCursor];
        // Every element that only a Segment holds has a four-byte identifier of this first
        // byte; no cluster's child of a known kind has.
        if ((id & 0xF0) == 0x10 && ElementDepth == 2) {
            const LeafStep step = EndClusterAtSegmentChild();
            if (step == LeafStep::Stop) return false;
            if (step == LeafStep::Done) continue;
        }
        // (Bytes of this first byte that begin no Cluster are found so by OpenNextCluster.)
        if (ElementDepth == 1 && id != 0x1F && ClusterSeen && !ClustersLeft) {
            const LeafStep step = FindClusterAfterDamage();
            if (step == LeafStep::Stop) return false;
            if (step == LeafStep::Done) continue;
        }
        if (id != 0xA3 && id != 0xA1 && id != 0xBF && id != 0xEC && id != 0xE7 && id != 0x1F) return true;
        const LeafStep step = id == 0x1F ? OpenNextCluster() : SkipWholeLeafElement();
        if (step != LeafStep::Done) return step == LeafStep::Loop;
        // An element that ended its cluster: the cluster is closed before the next header, as
        // the loop would close it.
        const uint64_t position = SatAdd(BufferFileOffset, BufferCursor);
        if (position < ElementStack[ElementDepth].EndOffset) continue;
        if (BufferCursor < BufferLength) {
            if (!CloseEndedElementLevels()) return false;
            continue;
        }
        // At the buffer's end (where a frame that ends its cluster leaves the common file) the
        // loop stops first and closes the cluster before the next buffer's first element: a
        // cluster of the Segment that ends before the Segment and the input is closed now, the
        // same way, without that trip.
        if (ElementDepth == 2 && ElementStack[2].Code == kCluster &&
            ElementStack[1].Code == kSegment && position < ElementStack[1].EndOffset && position < TotalFileSize) {
            PopElementLevel();
            InDataArea = false;
        }
    }
}

void File_Mk::CloseEndedUnknownSizeLevels() {
    // An element of unknown size (a live recording) ends where an element that cannot be its
    // child begins: a Cluster at the next Cluster or top-level element, a Segment at the next
    // EBML header or Segment.
    while (ElementDepth >= 1 && ElementDepth < kElementLevels && UnknownSizeAtLevel[ElementDepth]) {
        const uint64_t available = BufferCursor < BufferLength ? BufferLength - BufferCursor : 0;
        if (available == 0) return;
        const uint8_t* p = BufferData + BufferCursor;
        if (p[0] == 0) return;
        const unsigned length = static_cast<unsigned>(std::countl_zero(p[0])) + 1;
        if (length > 4 || length > available) return;
        uint32_t id = 0;
        for (unsigned k = 0; k < length; ++k) id = (id << 8) | p[k];
        const uint64_t code = ElementStack[ElementDepth].Code;
        bool ends = false;
        if (ElementDepth == 2 && code == kCluster) {
            ends = IsTopLevelId(id) || id == 0x1A45DFA3 || id == 0x18538067;
        } else if (ElementDepth == 1 && code == kSegment) {
            ends = id == 0x1A45DFA3 || id == 0x18538067;
        }
        if (!ends) return;
        UnknownSizeAtLevel[ElementDepth] = false;
        ElementStack[ElementDepth].EndOffset = SatAdd(BufferFileOffset, BufferCursor);
        PopElementLevel();
    }
}

File_Mk::LeafStep File_Mk::EndClusterAtSegmentChild() {
    if (ElementStack[2].Code != kCluster || ElementStack[1].Code != kSegment) return LeafStep::Loop;
    const uint64_t available = BufferLength - BufferCursor;
    const uint64_t position = SatAdd(BufferFileOffset, BufferCursor);
    if (available < 4) {
        // The rest of the identifier is still to come (unless the input ends first).
        return SatAdd(position, available) < TotalFileSize ? LeafStep::Stop : LeafStep::Loop;
    }
    const uint8_t* p = BufferData + BufferCursor;
    const uint32_t id = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                        (static_cast<uint32_t>(p[2]) << 8) | p[3];
    if (!IsTopLevelId(id) && id != 0x1A45DFA3 && id != 0x18538067) return LeafStep::Loop;
    // A cluster cannot hold it: a size that says otherwise is damaged (it runs on into what
    // follows the cluster). The cluster ends here, as one of unknown size would, and the
    // element is read in the Segment; else every cluster after it would be taken for its
    // children, and the element where its size lands for the start of one.
    UnknownSizeAtLevel[2] = false;
    ElementStack[2].EndOffset = position;
    PopElementLevel();
    InDataArea = false;
    return LeafStep::Done;
}

File_Mk::LeafStep File_Mk::FindClusterAfterDamage() {
    if (ElementStack[1].Code != kSegment) return LeafStep::Loop;
    const uint64_t position = SatAdd(BufferFileOffset, BufferCursor);
    const uint64_t segmentEnd = ElementStack[1].EndOffset;
    if (position >= segmentEnd) return LeafStep::Loop;
    const uint8_t* const data = BufferData;
    const uint64_t cursor = BufferCursor;
    const uint64_t available = BufferLength - cursor;
    const auto elementOfSegment = [](const uint8_t* p) {
        const uint32_t id = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                            (static_cast<uint32_t>(p[2]) << 8) | p[3];
        // An element a Segment holds, the start of another recording, or a signature.
        return IsTopLevelId(id) || id == 0x1A45DFA3 || id == 0x18538067 || id == 0x1B538667;
    };
    const bool resumed = LookingForCluster;
    if (!resumed) {
        const uint8_t first = data[cursor];
        // Zero padding, a Void, a CRC-32: read as ever.
        if (first == 0 || first == 0xEC || first == 0xBF) return LeafStep::Loop;
        if ((first & 0xF0) == 0x10) {
            if (available < 4) return SatAdd(position, available) < TotalFileSize ? LeafStep::Stop : LeafStep::Loop;
            if (elementOfSegment(data + cursor)) return LeafStep::Loop;
        }
        // Nothing a Segment holds begins so: the bytes are the rest of a damaged cluster (its
        // size too short, its identifier hit) or where a damaged size led. Read as an element,
        // they would have their own sizes taken for true, and the rest of the file passed over
        // with them. The next element of the Segment is looked for instead (across reads: in
        // the bytes passed over, what looks like padding is no sign of one).
        LookingForCluster = true;
    }
    const uint64_t toSegmentEnd = segmentEnd - position;
    const uint64_t span = toSegmentEnd < available ? toSegmentEnd : available;
    // Where the last read's bytes ended, or past the byte found wrong.
    for (uint64_t k = resumed ? 0 : 1; k < span; ++k) {
        const uint8_t* const p = data + cursor + k;
        if ((p[0] & 0xF0) != 0x10) continue;
        if (span - k < 4) {
            // Perhaps the start of one: looked at again, as anything met among the clusters,
            // with the next bytes.
            LookingForCluster = false;
            BufferCursor = cursor + k;
            return span == available ? LeafStep::Stop : LeafStep::Done;
        }
        if (elementOfSegment(p)) {
            LookingForCluster = false;
            BufferCursor = cursor + k;
            return LeafStep::Done;
        }
    }
    BufferCursor = cursor + span;
    if (span == available) {
        // A quick parse gives the search up where it gives up a run of zeros: past the reach
        // it reads, it goes on at the next element the SeekHead lists, the Segment's end or
        // the file's (else damaged bytes before gigabytes of anything would be read to the end).
        if (LeaveZeros(position + span)) LookingForCluster = false;
        return LeafStep::Stop;
    }
    // The Segment ends in this read: what follows it is read as after any Segment.
    LookingForCluster = false;
    return CloseEndedElementLevels() ? LeafStep::Done : LeafStep::Stop;
}

// In a complete parse with no jump asked for and no timing pending, what the loop does after a
// body depends on the body alone.
bool File_Mk::QuietForDirectReads() const {
    return ParseSpeedSetting >= 1.0f && SeekTarget == kAll && !StatusBits[IsFinished] && StatusBits[IsAccepted] &&
           !NextTiming.HasDecodeOrPresentationTime();
}

// What the element loop leaves after the last of a run of whole elements passed without it:
// the enclosing level (at `depth`) trusted, not cut, complete as far as the buffer holds it;
// the last element's own traces; the cursor past it.
inline File_Mk::LeafStep File_Mk::LeaveElementsPassed(uint64_t depth, bool complete, uint64_t code,
                                                     uint64_t cursor) {
    ElementLevelRecord& enclosing = ElementStack[depth];
    enclosing.Distrusted = false;
    enclosing.CutByBufferEnd = false;
    enclosing.CompleteInBuffer = complete;
    UnknownSizeAtLevel[depth + 1] = false;
    ZeroScanFrom = 0;
    CurrentElementCode = code;
    DescendIntoElement = false;
    BufferCursor = cursor;
    HeaderLength = 0;
    ElementLength = 0;
    ElementCursor = 0;
    return LeafStep::Done;
}

// Every cluster holds elements whose trip through the element loop does little: a CRC-32 or
// a Void is passed over, a block of a track that no longer searches is only counted, the
// cluster's time is kept, a SimpleBlock of a searching track is handed to ReadBlock. One that
// lies whole in the buffer, inside the enclosing element, in a complete parse with nothing
// pending is read here, leaving what the loop would leave; so is each one after it in the
// same element, until one of them needs the loop, the buffer or the enclosing element ends,
// or a SimpleBlock has been read. Anything else (an element of another identifier or header
// form, a Block of a searching track, one the tree places elsewhere) takes the loop: Loop
// when the first one does, else Done.
File_Mk::LeafStep File_Mk::SkipWholeLeafElement() {
    const uint64_t depth = ElementDepth;  // the enclosing element's level
    if (BufferCursor >= BufferLength || depth == 0 || depth + 3 > kElementLevels) return LeafStep::Loop;
    if (!QuietForDirectReads()) return LeafStep::Loop;
    ElementLevelRecord& enclosing = ElementStack[depth];
    // In a Segment's Cluster (where nearly every element is) the enclosing node and those of
    // its children are known.
    const bool inCluster = depth == 2 && enclosing.Code == kCluster && ElementStack[1].Code == kSegment;
    if (inCluster) return PassClusterElements(enclosing);
    const uint64_t levelEnd = enclosing.EndOffset;
    const Tree& tree = ElementTree();
    const uint8_t* const data = BufferData;
    const uint64_t length = BufferLength;
    uint64_t cursor = BufferCursor;
    uint64_t code = 0;
    bool done = false;
    bool complete = false;
    for (;;) {
        if (cursor >= length) break;
        const uint8_t* p = data + cursor;
        const uint8_t id = p[0];
        const bool block = id == 0xA3 || id == 0xA1;  // SimpleBlock, Block
        const bool time = id == 0xE7;                 // the cluster's time
        if (!block && !time && id != 0xBF && id != 0xEC) break;  // CRC-32, Void
        const uint64_t left = length - cursor;
        const uint64_t position = SatAdd(BufferFileOffset, cursor);
        if (position >= levelEnd) break;
        const uint64_t toLevelEnd = levelEnd - position;
        const uint64_t limit = toLevelEnd < left ? toLevelEnd : left;

        // The size, as ReadElementHeader reads it.
        if (limit < 2 || p[1] == 0) break;
        const unsigned sizeLength = static_cast<unsigned>(std::countl_zero(p[1])) + 1;
        if (1 + sizeLength > limit) break;
        uint64_t size = 0;
        if (!KnownEbmlSize(p + 1, sizeLength, size)) break;
        const uint64_t headerSize = 1 + sizeLength;
        // Whole in the buffer, and inside the enclosing element.
        if (size > left - headerSize || size > toLevelEnd - headerSize) break;

        // The body, as ReadElementBody dispatches it.
        const uint64_t elementCode = id & 0x7F;
        if (time) {
            // Only where the tree has the cluster's time.
            const uint32_t parent = EnclosingNode();
            if (parent == 0) break;
            const uint32_t child = ChildNode(depth, parent, elementCode);
            if (child == 0) break;
            const Node& node = tree.Nodes[child];
            if (node.Kind != NodeKind::Value || node.Action != kClusterTimecode) break;
            // As ReadUInteger reads it: no more than 8 bytes, else 0.
            uint64_t value = 0;
            if (size <= 8) {
                for (uint64_t k = 0; k < size; ++k) value = (value << 8) | p[headerSize + k];
            }
            ClusterTimecode = value;
        } else if (block) {
            // Of a one-byte track number, of a known track that no longer searches or of none.
            if (size == 0) break;
            const uint8_t number = p[headerSize];
            if (number < 0x80 || number == 0xFF) break;
            MkTrackRecord* const track = BlockTrack(number & 0x7F);
            const bool searching = track != nullptr && track->Searching();
            if (searching && id != 0xA3) break;
            MkTrackRecord* counted = nullptr;
            // Only a SimpleBlock of a searching track is read here, where the tree has it: a
            // cluster's child (PassClusterElements).
            if (searching) break;
            const uint32_t parent = EnclosingNode();
            if (parent != 0) {
                const uint32_t child = ChildNode(depth, parent, elementCode);
                if (child != 0) {
                    const Node& node = tree.Nodes[child];
                    if (node.Kind == NodeKind::List || (node.Kind == NodeKind::SkippedList && node.Action != kNoAction) ||
                        (node.Kind == NodeKind::Value && node.Action != kBlock)) {
                        break;
                    }
                    if (node.Kind == NodeKind::Value) counted = track;
                }
            }
            if (counted != nullptr) ++counted->BlockCount;
        }
        code = elementCode;
        complete = toLevelEnd <= left;
        cursor += headerSize + size;
        done = true;
    }
    if (!done) return LeafStep::Loop;

    return LeaveElementsPassed(depth, complete, code, cursor);
}

// SkipWholeLeafElement in a Segment's Cluster, where the tree is known: a CRC-32 or a Void is
// passed over, the time kept, a block of a track that no longer searches (or of none) counted
// where it is a SimpleBlock (a Block is no child of a cluster), a SimpleBlock of a searching
// track read. The elements must lie whole in the buffer and in the cluster: both bounds are
// one offset into the buffer, taken once.
File_Mk::LeafStep File_Mk::PassClusterElements(ElementLevelRecord& cluster) {
    const uint64_t base = BufferFileOffset;
    const uint64_t levelEnd = cluster.EndOffset;
    const uint64_t length = BufferLength;
    uint64_t cursor = BufferCursor;
    if (levelEnd <= base) return LeafStep::Loop;
    const uint64_t levelInBuffer = levelEnd - base;
    const uint64_t end = levelInBuffer < length ? levelInBuffer : length;
    const uint8_t* const data = BufferData;
    uint8_t id = 0;
    bool done = false;
    while (cursor < end && end - cursor >= 2) {
        const uint8_t* const p = data + cursor;
        const uint8_t here = p[0];
        if (here == 0xBF && p[1] == 0x84 && end - cursor >= 6) {
            // A CRC-32 (of its only size, four bytes: what every cluster of some writers opens
            // with), whole here: passed over.
            id = here;
            cursor += 6;
            done = true;
            continue;
        }
        const uint8_t kind = kClusterChildren[here];
        if (kind == kOtherChild) break;
        // The size, as ReadElementHeader reads it.
        if (p[1] == 0) break;
        const unsigned sizeLength = static_cast<unsigned>(std::countl_zero(p[1])) + 1;
        const uint64_t room = end - cursor;
        if (1 + sizeLength > room) break;
        uint64_t size = 0;
        if (!KnownEbmlSize(p + 1, sizeLength, size)) break;
        const uint64_t headerSize = 1 + sizeLength;
        if (size > room - headerSize) break;
        if (kind == kTimeChild) {
            // As ReadUInteger reads it: no more than 8 bytes, else 0.
            uint64_t value = 0;
            if (size <= 8) {
                for (uint64_t k = 0; k < size; ++k) value = (value << 8) | p[headerSize + k];
            }
            ClusterTimecode = value;
        } else if (kind != kPassedChild) {
            // Of a one-byte track number.
            if (size == 0) break;
            const uint8_t number = p[headerSize];
            if (number < 0x80 || number == 0xFF) break;
            MkTrackRecord* const track = BlockTrack(number & 0x7F);
            if (track != nullptr && track->Searching()) {
                if (kind != kSimpleBlockChild) break;
                BufferCursor = cursor;
                return ReadWholeSimpleBlock(headerSize, size, *track, number & 0x7F);
            }
            if (kind == kSimpleBlockChild && track != nullptr) ++track->BlockCount;
        }
        id = here;
        cursor += headerSize + size;
        done = true;
    }
    if (!done) return LeafStep::Loop;

    return LeaveElementsPassed(2, levelInBuffer <= length, id & 0x7F, cursor);
}

// Every frame of a file muxed the common way starts a cluster. Once the first cluster has set
// the tracks' searches up and while they go on, opening one only resets the cluster's time:
// a Cluster of known size, its header in the buffer, a child of the Segment, in a complete
// parse with nothing pending, is opened here, leaving the levels, cursors and traces the loop
// leaves when it descends into it. Anything else takes the loop.
File_Mk::LeafStep File_Mk::OpenNextCluster() {
    constexpr LeafStep kLoop = LeafStep::Loop;
    const uint64_t depth = ElementDepth;  // the Segment's level
    const uint64_t cursor = BufferCursor;
    if (depth != 1 || ElementStack[1].Code != kSegment || !ClusterSeen || ClustersLeft || cursor >= BufferLength) {
        return kLoop;
    }
    if (BufferLength - cursor < 4 || BufferData[cursor + 1] != 0x43 || BufferData[cursor + 2] != 0xB6 ||
        BufferData[cursor + 3] != 0x75) {
        return FindClusterAfterDamage();
    }
    if (!QuietForDirectReads()) return kLoop;
    const uint64_t left = BufferLength - cursor;
    const uint64_t position = SatAdd(BufferFileOffset, cursor);
    ElementLevelRecord& enclosing = ElementStack[depth];
    if (position >= enclosing.EndOffset) return kLoop;
    const uint64_t toLevelEnd = enclosing.EndOffset - position;
    const uint64_t limit = toLevelEnd < left ? toLevelEnd : left;
    const uint8_t* p = BufferData + cursor;
    if (limit < 5 || p[1] != 0x43 || p[2] != 0xB6 || p[3] != 0x75 || p[4] == 0) return kLoop;
    const unsigned sizeLength = static_cast<unsigned>(std::countl_zero(p[4])) + 1;
    const uint64_t headerSize = 4 + sizeLength;
    // The body starts inside the Segment.
    if (headerSize >= limit) return kLoop;
    uint64_t size = 0;
    if (!KnownEbmlSize(p + 4, sizeLength, size)) return kLoop;
    // Where the tree has it, as ReadElementBody finds it: the Segment at the top level holds it
    // (known once the tree is built).
    if (!ElementTree().ClusterOpensInSegment) return kLoop;

    enclosing.Distrusted = false;
    enclosing.CutByBufferEnd = false;
    enclosing.CompleteInBuffer = toLevelEnd <= left;
    UnknownSizeAtLevel[depth + 1] = false;
    ZeroScanFrom = 0;
    // The cluster's level: the enclosing one's, trusted and not cut, but for its code and end.
    ElementLevelRecord& cluster = ElementStack[depth + 1];
    const uint64_t end = SatAdd(position, SatAdd(headerSize, size));
    cluster.Code = kCluster;
    cluster.EndOffset = end < enclosing.EndOffset ? end : enclosing.EndOffset;
    cluster.CutByBufferEnd = false;
    cluster.Distrusted = false;
    cluster.CompleteInBuffer = true;
    ElementDepth = depth + 1;
    CurrentElementCode = kCluster;
    DescendIntoElement = true;
    ClusterTimecode = 0;  // OpenCluster, once the searches are set up and go on
    BufferCursor = cursor + headerSize;
    HeaderLength = 0;
    ElementLength = 0;
    ElementCursor = 0;
    // The cluster's first elements are read at once, as the loop's next header would have them
    // read (an empty cluster is first closed by the loop).
    if (BufferCursor < BufferLength && cluster.EndOffset > SatAdd(position, headerSize)) return PassClusterElements(cluster);
    return LeafStep::Done;
}

// A SimpleBlock of a searching track, whole in the buffer and inside its cluster, its one-byte
// track number found (checked by the caller): the levels and cursors are set as the element
// loop sets them around the body, and the block is read past its number as ReadBlock reads it
// there.
File_Mk::LeafStep File_Mk::ReadWholeSimpleBlock(uint64_t headerSize, uint64_t size, MkTrackRecord& record, uint64_t number) {
    const uint64_t depth = ElementDepth;
    const uint64_t cursor = BufferCursor;
    const uint64_t position = SatAdd(BufferFileOffset, cursor);
    const uint64_t blockEnd = position + headerSize + size;
    DeclaredElementEnd = blockEnd;
    ElementLevelRecord& enclosing = ElementStack[depth];
    enclosing.Distrusted = false;
    enclosing.CutByBufferEnd = false;
    enclosing.CompleteInBuffer = enclosing.EndOffset - position <= BufferLength - cursor;
    UnknownSizeAtLevel[depth + 1] = false;
    ZeroScanFrom = 0;
    HeaderLength = headerSize;
    BufferCursor = cursor + headerSize;
    ElementLength = size;
    ElementCursor = 1;  // the track number
    DescendIntoElement = false;
    CurrentElementCode = 0xA3 & 0x7F;

    // One frame with no lacing (every block of a DV track), its time and flags here, is read at
    // once: nothing it does looks at the levels, so the block needs none of its own. Any
    // other block is read as the loop reads it, in its level.
    const uint8_t* const body = BufferData + BufferCursor;
    if (size >= 4 && !(record.SearchingPayload && ((body[3] >> 1) & 3) != 0)) {
        ReadWholeUnlacedBlock(record, blockEnd);
    } else {
        ElementLevelRecord& element = ElementStack[depth + 1];
        element = enclosing;
        element.Code = 0xA3 & 0x7F;
        element.EndOffset = blockEnd;
        element.CompleteInBuffer = true;
        ElementDepth = depth + 1;
        ReadBlockOfTrack(record, number);
        // What the loop does after the body. A block whole in the buffer is never cut by its
        // end: it is read once, or found wrong.
        while (ElementDepth > depth + 1) PopElementLevel();
        ElementStack[ElementDepth].CompleteInBuffer = true;
        PopElementLevel();
    }
    if (SeekTarget != kAll || (StatusBits[IsFinished] && !NeverStopEarly)) return LeafStep::Stop;
    BufferCursor = cursor + headerSize + size;
    HeaderLength = 0;
    ElementLength = 0;
    ElementCursor = 0;
    ElementStack[ElementDepth].Distrusted = false;
    return LeafStep::Done;
}

void File_Mk::ReadElementHeader() {
    const uint64_t depth = ElementDepth;  // the element's level + 1
    ElementLevelRecord& element = ElementStack[depth - 1];
    ElementLevelRecord& header = ElementStack[depth];
    UnknownSizeAtLevel[depth - 1] = false;
    const uint64_t here = SatAdd(BufferFileOffset, BufferCursor);
    const uint64_t available = BufferLength - BufferCursor;
    const uint64_t limit = ElementLength < available ? ElementLength : available;
    const uint8_t* p = BufferData + BufferCursor;
    if (limit == 0) {
        DistrustElement();
        return;
    }

    if (!StatusBits[IsAccepted] && depth == 2) {
        // Until a DocType accepts it, the file must begin with an EBML header.
        static const uint8_t kEbml[4] = {0x1A, 0x45, 0xDF, 0xA3};
        const uint64_t n = limit < 4 ? limit : 4;
        if (std::memcmp(p, kEbml, n) != 0) {
            Reject();
            return;
        }
        if (n < 4) {
            DistrustElement();
            return;
        }
    }
    if (p[0] == 0) {
        // Zero padding: the whole run becomes one element.
        uint64_t k = ZeroScanFrom > here && ZeroScanFrom - here < limit ? ZeroScanFrom - here : 1;
        while (k < limit && p[k] == 0) ++k;
        // A run that goes on past the bytes at hand may be the rest of the file.
        if (k == limit && LeaveZeros(here + k)) {
            ZeroScanFrom = 0;
            element.Code = kPadding;
            SetElementLength(k);
            return;
        }
        if (k == limit && limit < ElementLength) {
            ZeroScanFrom = here + k;
            header.CutByBufferEnd = true;
            return;
        }
        ZeroScanFrom = 0;
        element.Code = kPadding;
        SetElementLength(k);
        return;
    }
    ZeroScanFrom = 0;

    const unsigned idLength = static_cast<unsigned>(std::countl_zero(p[0])) + 1;
    if (idLength > 4) {
        DistrustElement();
        return;
    }
    if (idLength >= limit) {  // the size byte too must be here
        DistrustElement();
        return;
    }
    uint32_t id = 0;
    for (unsigned k = 0; k < idLength; ++k) id = (id << 8) | p[k];
    const uint8_t first = p[idLength];
    if (first == 0) {
        DistrustElement();
        return;
    }
    const unsigned sizeLength = static_cast<unsigned>(std::countl_zero(first)) + 1;
    if (idLength + sizeLength > limit) {
        DistrustElement();
        return;
    }
    uint64_t size = 0;
    const bool known = KnownEbmlSize(p + idLength, sizeLength, size);
    const uint64_t headerSize = idLength + sizeLength;
    ElementCursor = headerSize;
    element.Code = Strip(id);
    if (!known) {
        // Unknown size: up to the end of the enclosing element (or of the input).
        UnknownSizeAtLevel[depth - 1] = true;
        const uint64_t bodyStart = SatAdd(here, headerSize);
        size = TotalFileSize != kAll && TotalFileSize > bodyStart ? TotalFileSize - bodyStart : kAll - headerSize;
        if (TotalFileSize == kAll || TotalFileSize <= bodyStart) {
            // No known end: the enclosing element's end stands for it.
            SetElementLength(kAll - here > kAll / 2 ? kAll / 2 : kAll - here);
            return;
        }
    }
    // Where the element says it ends: a block the end of the file cuts is no frame of it.
    DeclaredElementEnd = SatAdd(SatAdd(here, headerSize), size);
    SetElementLength(SatAdd(size, headerSize));
}

// ---- Dispatch ----

inline uint32_t File_Mk::EnclosingNode() {
    // In a Segment's Cluster, or in a BlockGroup of it (where blocks are), the path is known.
    if (ElementDepth >= 2 && ElementStack[1].Code == kSegment && ElementStack[2].Code == kCluster) {
        if (ElementDepth == 2) return ElementTree().ClusterNode;
        if (ElementDepth == 3 && ElementStack[3].Code == (0xA0 & 0x7F)) return ElementTree().BlockGroupNode;
    }
    return NodeOfPath();
}

inline uint32_t File_Mk::ChildNode(uint64_t depth, uint32_t parent, uint64_t code) {
    const Tree& tree = ElementTree();
    if (parent == tree.ClusterNode) {
        // The children every frame brings are known without a look-up.
        if (code == (0xA3 & 0x7F)) return tree.ClusterSimpleBlockNode;
        if (code == (0xE7 & 0x7F)) return tree.ClusterTimeNode;
    }
    PathStep& step = PathSteps[depth + 1];
    if (step.Code != code || step.Parent != parent) step = PathStep{code, parent, tree.Find(parent, code)};
    return step.Node;
}

uint32_t File_Mk::NodeOfPath() {
    const Tree& tree = ElementTree();
    uint32_t node = 0;
    uint64_t level = 1;
    // In a track entry of the Segment's Tracks the path to the entry is known.
    if (ElementDepth >= 4 && ElementStack[3].Code == (0xAE & 0x7F) && ElementStack[2].Code == kTracks &&
        ElementStack[1].Code == kSegment) {
        node = tree.TrackEntryNode;
        level = 4;
    }
    for (; level <= ElementDepth && level < kElementLevels; ++level) {
        const uint64_t code = ElementStack[level].Code;
        PathStep& step = PathSteps[level];
        if (step.Code != code || step.Parent != node) step = PathStep{code, node, tree.Find(node, code)};
        node = step.Node;
        if (node == 0) return 0;
    }
    return node;
}

bool File_Mk::WaitForWholeElement() {
    if (ElementStack[ElementDepth].CompleteInBuffer) return true;
    ElementStack[ElementDepth].CutByBufferEnd = true;
    return false;
}

void File_Mk::ReadElementBody() {
    const uint64_t code = CurrentElementCode;
    const uint64_t depth = ElementDepth;
    if (code == kPadding || (depth >= 2 && (code == kCrc32 || code == kVoid))) {
        ElementCursor = ElementLength;
        return;
    }
    const uint32_t index = NodeOfPath();
    if (index == 0) {
        ElementCursor = ElementLength;
        return;
    }
    const Node& node = ElementTree().Nodes[index];
    switch (node.Kind) {
        case NodeKind::List:
            DescendIntoElement = true;
            if (node.Action != kNoAction) RunListOpening(node.Action);
            return;
        case NodeKind::SkippedList:
            if (node.Action != kNoAction) RunListOpening(node.Action);
            ElementCursor = ElementLength;
            return;
        case NodeKind::Value:
            if (node.Action == kBlock) {
                ReadBlock();
                return;
            }
            if (!WaitForWholeElement()) return;
            RunValue(node.Action);
            ElementCursor = ElementLength;
            return;
        case NodeKind::Ignored:
            ElementCursor = ElementLength;
            return;
    }
}

void File_Mk::RunListOpening(uint16_t action) {
    switch (action) {
        case kOpenSegment:
            SegmentDataStart = SatAdd(BufferFileOffset, BufferCursor);
            SegmentEnd = ElementStack[ElementDepth].EndOffset;
            break;
        case kOpenSeekHead:
            SeekPositions.clear();
            break;
        case kOpenSeek:
            SeekId = 0;
            break;
        case kOpenInfo:
            // Met again after the clusters (a copy at the end of a file): already read.
            if (ClusterSeen) DescendIntoElement = false;
            break;
        case kOpenTracks:
            // A copy after the clusters of the Tracks read before them is passed over.
            if (TracksRead && ClusterSeen) {
                DescendIntoElement = false;
                break;
            }
            TracksRead = true;
            if (ReturnToFirstCluster) LateTracksEnd = ElementStack[ElementDepth].EndOffset;
            break;
        case kOpenTrackEntry:
            OpenTrackEntry();
            break;
        case kOpenVideo:
            DisplayWidth = DisplayHeight = 0;
            break;
        case kOpenContentCompression:
            OpenContentCompression();
            break;
        case kOpenCluster:
            OpenCluster();
            break;
        case kOpenAttachedFile:
            // Lists grow with the file, within limits no real file reaches.
            if (Attachments.size() < kMostAttachments) Attachments.emplace_back();
            break;
        case kFileData:
            if (!Attachments.empty() && Attachments.back().empty()) Attachments.back() = u"Yes";
            break;
        case kOpenEdition:
            if (Editions.size() < kMostEditions) Editions.emplace_back();
            break;
        case kOpenChapterAtom:
            if (!Editions.empty() && Editions.back().Chapters.size() < kMostChapters) Editions.back().Chapters.emplace_back();
            break;
        case kOpenChapterDisplay:
            if (!Editions.empty() && !Editions.back().Chapters.empty() &&
                Editions.back().Chapters.back().Displays.size() < kMostDisplays) {
                Editions.back().Chapters.back().Displays.emplace_back();
            }
            break;
        case kOpenTags:
            TagNamePath.clear();
            break;
        case kOpenTag:
            TagTrackUid = kUnknown;
            break;
        default:
            break;
    }
}

void File_Mk::RunValue(uint16_t action) {
    switch (action) {
        case kDocType: ReadDocType(); return;
        case kDocTypeVersion: {
            const uint64_t value = ReadUInteger();
            if (!IsElementIntact()) return;
            DocTypeVersion = value;
            FillFieldByName(Stream_General, 0, "Format_Version", WideText(u"Version ") + WideText().AssignUInt64(value), true);
            return;
        }
        case kDocTypeReadVersion: {
            const uint64_t value = ReadUInteger();
            if (!IsElementIntact() || value == DocTypeVersion) return;
            FillFieldByName(Stream_General, 0, "Format_Version", WideText(u"Version ") + WideText().AssignUInt64(value));
            return;
        }
        case kSeekId: ReadSeekId(); return;
        case kSeekPosition: ReadSeekPosition(); return;
        case kSegmentUid: ReadSegmentUid(); return;
        case kSegmentTitle: {
            const WideText text = ReadUtf8Text();
            if (IsElementIntact()) FillFieldByName(Stream_General, 0, "Title", text);
            return;
        }
        case kMuxingApp: {
            const WideText text = ReadUtf8Text();
            if (IsElementIntact()) FillFieldByName(Stream_General, 0, "Encoded_Library", text);
            return;
        }
        case kWritingApp: {
            const WideText text = ReadUtf8Text();
            if (IsElementIntact()) FillFieldByName(Stream_General, 0, "Encoded_Application", text);
            return;
        }
        case kDateUtc: ReadDateUtc(); return;
        case kTimecodeScale: {
            const uint64_t value = ReadUInteger();
            if (IsElementIntact()) TimecodeScale = value;
            return;
        }
        case kSegmentDuration: {
            const double value = ReadFloat();
            if (IsElementIntact()) SegmentDuration = value;
            return;
        }
        case kTrackNumber: ReadTrackNumber(); return;
        case kTrackUid: ReadTrackUid(); return;
        case kTrackType: ReadTrackType(); return;
        case kFlagDefault: {
            const uint64_t value = ReadUInteger();
            if (IsElementIntact() && TrackNumber != kUnknown) CurrentTrack().Default = value != 0;
            return;
        }
        case kFlagForced: {
            const uint64_t value = ReadUInteger();
            if (IsElementIntact() && TrackNumber != kUnknown) CurrentTrack().Forced = value != 0;
            return;
        }
        case kFlagLacing: {
            const uint64_t value = ReadUInteger();
            if (IsElementIntact() && TrackNumber != kUnknown) CurrentTrack().MayBeLaced = value != 0;
            return;
        }
        case kDefaultDuration: ReadDefaultDuration(); return;
        case kTrackName: ReadTrackName(); return;
        case kTrackLanguage: ReadTrackLanguage(); return;
        case kCodecId: ReadCodecId(); return;
        case kCodecPrivate: ReadCodecPrivate(); return;
        case kPixelWidth: ReadPixelSize(true); return;
        case kPixelHeight: ReadPixelSize(false); return;
        case kDisplayWidth: ReadDisplaySize(true); return;
        case kDisplayHeight: ReadDisplaySize(false); return;
        case kVideoFrameRate: {
            const double value = ReadFloat();
            if (IsElementIntact() && TrackNumber != kUnknown) CurrentTrack().FrameRate = value;
            return;
        }
        case kStereoMode: ReadStereoMode(); return;
        case kSamplingFrequency: ReadSamplingFrequency(false); return;
        case kOutputSamplingFrequency: ReadSamplingFrequency(true); return;
        case kChannels: ReadAudioValue("Channel(s)"); return;
        case kBitDepth: ReadAudioValue("BitDepth"); return;
        case kContentCompAlgo: ReadContentCompAlgo(); return;
        case kContentCompSettings: ReadContentCompSettings(); return;
        case kClusterTimecode: {
            const uint64_t value = ReadUInteger();
            if (IsElementIntact()) ClusterTimecode = value;
            return;
        }
        case kFileDescription: {
            const WideText text = ReadLocalText();
            if (IsElementIntact() && !text.empty() && !Attachments.empty()) Attachments.back() = text;
            return;
        }
        case kChapterTimeStart: {
            const uint64_t value = ReadUInteger();
            if (IsElementIntact() && !Editions.empty() && !Editions.back().Chapters.empty()) {
                Editions.back().Chapters.back().StartTime = value;
            }
            return;
        }
        case kChapString:
        case kChapLanguage: {
            const WideText text = action == kChapString ? ReadUtf8Text() : ReadLocalText();
            if (!IsElementIntact() || Editions.empty() || Editions.back().Chapters.empty() ||
                Editions.back().Chapters.back().Displays.empty()) {
                return;
            }
            MkChapterDisplay& display = Editions.back().Chapters.back().Displays.back();
            (action == kChapString ? display.String : display.Language) = text;
            return;
        }
        case kTagTrackUid: {
            const uint64_t value = ReadUInteger();
            if (IsElementIntact()) TagTrackUid = value;
            return;
        }
        case kTagName: ReadTagName(); return;
        case kTagString: ReadTagString(); return;
        default:
            return;
    }
}

// ---- Value readers: the whole element, from the cursor ----

uint64_t File_Mk::ReadUInteger() {
    const uint64_t size = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    if (size == 0 || size > 8) {
        ElementCursor = ElementLength;
        return 0;
    }
    uint64_t value = 0;
    for (uint64_t k = 0; k < size; ++k) {
        uint8_t byte = 0;
        ReadUInt8(byte);
        value = (value << 8) | byte;
    }
    return value;
}

double File_Mk::ReadFloat() {
    const uint64_t size = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    if (size == 4) {
        uint32_t bits = 0;
        ReadUInt32BE(bits);
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    if (size == 8) {
        uint64_t bits = 0;
        ReadUInt64BE(bits);
        double value;
        std::memcpy(&value, &bits, 8);
        return value;
    }
    ElementCursor = ElementLength;
    return 0;
}

WideText File_Mk::ReadUtf8Text() {
    WideText text;
    ReadTextUtf8(ElementLength > ElementCursor ? ElementLength - ElementCursor : 0, text);
    return text;
}

WideText File_Mk::ReadLocalText() {
    WideText text;
    ReadTextLocal(ElementLength > ElementCursor ? ElementLength - ElementCursor : 0, text);
    return text;
}

// ---- EBML header and SeekHead ----

void File_Mk::ReadDocType() {
    const WideText type = ReadLocalText();
    if (!IsElementIntact()) return;
    const char16_t* format = type == u"matroska" ? u"Matroska" : type == u"webm" ? u"WebM" : nullptr;
    if (format == nullptr) {
        Reject();
        return;
    }
    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", format);
    MaxHeldBytes = 0x800000;
}

void File_Mk::ReadSeekId() {
    uint64_t id = 0;
    ReadEbmlVarUInt(id);
    if (IsElementIntact()) SeekId = id;
}

void File_Mk::ReadSeekPosition() {
    const uint64_t value = ReadUInteger();
    if (!IsElementIntact()) return;
    // Clusters are not jumped to: once the tracks have what they need, the next cluster has
    // nothing to give and the elements after the clusters are what is wanted.
    if (SeekId == Strip(0x1F43B675)) return;
    const uint64_t position = SatAdd(SegmentDataStart, value);
    if (SeekId == Strip(0x1654AE6B) && ListedTracksAt == kUnknown) ListedTracksAt = position;
    if (SeekPositions.size() < 4096) SeekPositions.push_back(position);
}

bool File_Mk::ShouldRestoreSavedPath() {
    const bool back = ReturnToFirstCluster;
    ReturnToFirstCluster = false;
    LateTracksEnd = kUnknown;
    return back;
}

}  // namespace LumoraLib
