// File_Mxf: Material Exchange Format files, read as a sequence of KLV triplets (a 16-byte
// universal label, a BER length, the value).
//
// Header metadata is not turned into fields while it is read: every structural set and every
// descriptor is stored in a typed record keyed by its InstanceUID, every essence track met in
// the body gets a record with its own sub-parser, and the description is built from the
// records when the parse ends (file_mxf_finish.cpp), by walking the links from the Preface
// down to the essence.
//
// Files: file_mxf.cpp (framing, navigation, key dispatch, packs), file_mxf_sets.cpp (the
// item handlers of the metadata sets), file_mxf_names.cpp (label names), file_mxf_essence.cpp
// (sub-parser choice), file_mxf_finish.cpp (streams).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/file_analyze.h"
#include "util/unsigned128.h"

namespace LumoraLib {

class ReferencedFileSet;
class File_Mpegv;
using WoxLib::Unsigned128;

// Field texts kept beside a record, copied into its stream by finishing.
using MxfInfoMap = std::map<std::string, WideText>;

inline constexpr uint32_t kMxfUnset32 = 0xFFFFFFFF;
inline constexpr uint64_t kMxfUnset64 = ~static_cast<uint64_t>(0);
inline const Unsigned128 kMxfAllOnes{~static_cast<uint64_t>(0), ~static_cast<uint64_t>(0)};

// A 32-byte UMID: the second 16 bytes first, then the first 16.
struct MxfUmid {
    Unsigned128 Second;
    Unsigned128 First;
    bool IsZero() const { return Second == Unsigned128() && First == Unsigned128(); }
    bool operator==(const MxfUmid&) const = default;
};

struct MxfPreface {
    Unsigned128 PrimaryPackage = kMxfAllOnes;
    std::vector<Unsigned128> Identifications;
    Unsigned128 ContentStorage = kMxfAllOnes;
};

struct MxfIdentification {
    WideText CompanyName;
    WideText ProductName;
    WideText ProductVersion;
    WideText VersionString;
    MxfInfoMap Infos;
};

struct MxfContentStorage {
    std::vector<Unsigned128> Packages;
};

struct MxfPackage {
    MxfUmid PackageUID;
    Unsigned128 Descriptor;
    std::vector<Unsigned128> Tracks;
    bool IsSourcePackage = false;
};

struct MxfTrack {
    Unsigned128 Sequence;
    uint32_t TrackID = kMxfUnset32;
    WideText TrackName;
    uint32_t TrackNumber = kMxfUnset32;
    double EditRate = 0;
    bool FinishDone = false;
};

struct MxfComponent {
    uint64_t Duration = kMxfUnset64;
    MxfUmid SourcePackageID;
    uint32_t SourceTrackID = kMxfUnset32;
    std::vector<Unsigned128> StructuralComponents;
};

struct MxfDescriptor {
    std::vector<Unsigned128> SubDescriptors;
    std::vector<Unsigned128> Locators;
    StreamKind Kind = Stream_None;
    uint64_t StreamPos = kMxfUnset64;
    double SampleRate = 0;
    double DisplayAspectRatio = 0;
    Unsigned128 EssenceContainer = kMxfAllOnes;
    Unsigned128 EssenceCompression = kMxfAllOnes;
    uint32_t LinkedTrackID = kMxfUnset32;
    uint32_t Width = kMxfUnset32;
    uint32_t Width_Display = kMxfUnset32;
    uint32_t Width_Display_Offset = kMxfUnset32;
    uint32_t Height = kMxfUnset32;
    uint32_t Height_Display = kMxfUnset32;
    uint32_t Height_Display_Offset = kMxfUnset32;
    uint32_t SubsamplingHorizontal = kMxfUnset32;
    uint32_t SubsamplingVertical = kMxfUnset32;
    uint32_t ChannelCount = kMxfUnset32;
    MxfInfoMap Infos;
    uint16_t BlockAlign = 0xFFFF;
    uint32_t QuantizationBits = 255;
    uint64_t Duration = kMxfUnset64;
    uint8_t ActiveFormat = 255;
    uint32_t DataKind = 0;
    bool HasBPictures = false;
    uint32_t AvgBps = kMxfUnset32;

    // "ChromaSubsampling" from the two subsampling values, once both are known.
    void FillChromaSubsampling();
    bool HasInfo(const char* name) const { return Infos.find(name) != Infos.end(); }
    WideText Info(const char* name) const {
        auto it = Infos.find(name);
        return it == Infos.end() ? WideText() : it->second;
    }
};

struct MxfLocator {
    WideText EssenceLocator;
    StreamKind Kind = Stream_None;
    uint64_t StreamPos = kMxfUnset64;
    bool IsTextLocator = false;
};

struct MxfEssence {
    MxfEssence() = default;
    MxfEssence(const MxfEssence&) = delete;
    MxfEssence& operator=(const MxfEssence&) = delete;

    StreamKind Kind = Stream_None;
    uint64_t StreamPos = kMxfUnset64;
    uint64_t StreamPosBase = kMxfUnset64;
    std::unique_ptr<File__Analyze> Parser;
    MxfInfoMap Infos;
    uint64_t StreamSize = kMxfUnset64;
    uint32_t TrackID = kMxfUnset32;
    bool TrackIDLookedUp = false;
    bool FinishDone = false;
    bool BoundToTrack = false;
    bool CountedAsFilled = false;
    bool ChannelGroupingDone = false;
    // The parser takes its bytes in any pieces (DV): an element cut by the end of a read is
    // fed where it lies, the rest as it comes, instead of being held whole.
    bool Streamed = false;
    uint64_t FramesTotal = kMxfUnset64;
    FrameTiming Timing;
    // Essence elements fed whole (one per frame in frame wrapping).
    uint64_t ElementCount = 0;
    // The parser, when it is an MPEG video parser (which may scan on for ancillary data).
    File_Mpegv* MpegVideo = nullptr;
};

struct MxfPartitionEntry {
    uint64_t StreamOffset = 0;
    uint64_t PartitionPackByteCount = kMxfUnset64;
    uint64_t FooterPartition = 0;
    uint64_t HeaderByteCount = 0;
    uint64_t IndexByteCount = 0;
    uint64_t BodyOffset = 0;
};

struct MxfRipEntry {
    uint64_t Offset = 0;
    uint32_t BodySID = 0;
};

// Bounded reads over the bytes of one item or pack: a read past the end gives 0 and clears
// Intact, so that nothing read from a short item is stored.
struct MxfByteReader {
    const uint8_t* Data = nullptr;
    uint64_t Left = 0;
    bool Intact = true;

    bool Has(uint64_t n) const { return n <= Left; }
    const uint8_t* Take(uint64_t n) {
        if (n > Left) {
            Intact = false;
            Data += Left;
            Left = 0;
            return nullptr;
        }
        const uint8_t* p = Data;
        Data += n;
        Left -= n;
        return p;
    }
    void Skip(uint64_t n) { Take(n); }
    uint8_t U8() {
        const uint8_t* p = Take(1);
        return p ? p[0] : 0;
    }
    uint16_t U16() {
        const uint8_t* p = Take(2);
        return p ? static_cast<uint16_t>(p[0] << 8 | p[1]) : 0;
    }
    uint32_t U32() {
        const uint8_t* p = Take(4);
        return p ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]) : 0;
    }
    uint64_t U64() {
        const uint8_t* p = Take(8);
        if (!p) return 0;
        uint64_t v = 0;
        for (int k = 0; k < 8; ++k) v = v << 8 | p[k];
        return v;
    }
    Unsigned128 UL() {
        const uint8_t* p = Take(16);
        if (!p) return Unsigned128();
        uint64_t hi = 0, lo = 0;
        for (int k = 0; k < 8; ++k) hi = hi << 8 | p[k];
        for (int k = 8; k < 16; ++k) lo = lo << 8 | p[k];
        return Unsigned128(hi, lo);
    }
    // numerator / denominator in 32-bit floating point; 0 for a zero denominator.
    double Rational() {
        const uint32_t n = U32();
        const uint32_t d = U32();
        return d == 0 ? 0.0 : static_cast<double>(static_cast<float>(n) / static_cast<float>(d));
    }
    WideText Utf16(uint64_t count) {
        const uint8_t* p = Take(count);
        WideText t;
        if (p) t.AssignUtf16BE(p, static_cast<size_t>(count));
        // A text ends at its first zero unit (writers pad names with zeros).
        const size_t zero = t.find(u'\0');
        if (zero != WideText::npos) t.resize(zero);
        return t;
    }
};

// Label names: pure functions of the label bytes; unknown labels give the empty text.
const char* NameOperationalPattern(const Unsigned128& label);
const char* NameEssenceContainer(const Unsigned128& label);
const char* NameEssenceWrapping(uint8_t byte13, uint8_t byte14, uint8_t byte15);
const char* NameEssenceCompression(const Unsigned128& label);
const char* NameEssenceCompressionVersion(const Unsigned128& label);
// "2012-03-18 14:05:09.008" from the 8 bytes of an MXF timestamp.
WideText MxfTimestampText(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                          uint8_t second, uint8_t quarterMs);
// Byte k (0 = first) of a label.
inline uint8_t LabelByte(const Unsigned128& label, int k) {
    return k < 8 ? static_cast<uint8_t>(label.hi >> (8 * (7 - k)))
                 : static_cast<uint8_t>(label.lo >> (8 * (15 - k)));
}

class File_Mxf : public File__Analyze {
public:
    // Essence elements longer than this that are not all in the buffer are streamed to their
    // sub-parser as the bytes arrive instead of being held whole.
    static constexpr uint64_t kStreamedElementSize = 4 * 1024 * 1024;
    // Metadata elements longer than this are not waited for: they are skipped.
    static constexpr uint64_t kMaxHeldMetadata = 16 * 1024 * 1024;

    File_Mxf();
    ~File_Mxf() override;

    // ----- Steps of the framework -----
    void PrepareInput() override;
    void ResetAfterSeek() override;
    void ParseBufferChunk() override;
    void CompleteStreamFields() override;
    void FinalizeStreamFields() override;
    bool FindSync() override;
    bool ConfirmSync() override;
    bool PassWholeItems();
    bool ItemsMayPass() const;
    MxfEssence* FoundEssence(uint32_t number);
    void FeedWholeEssenceElement(MxfEssence& essence, const Unsigned128& key, uint64_t cursor, uint64_t header,
                                 uint64_t length);
    void EndSystemItem(uint64_t here);
    void ConcludeBufferPass() override;
    bool CheckLeadingSignature() override;
    bool CanReadElementHeader() override { return true; }
    void ReadElementHeader() override;
    void ReadElementBody() override;

    // ----- Framing state -----
    Unsigned128 CurrentKey;
    uint64_t* BufferSizeHint = nullptr;
    // The reads were set to the essence read size (at the first streamed element).
    bool EssenceReadsSet = false;
    bool IsParsingEnd = false;
    bool CheckingFooterPartition = false;
    bool CheckingRipPartition = false;
    bool CheckingPreviousPartition = false;
    bool FileEndJumpDone = false;
    // The reads were set for picture heads (see ReadPictureHead).
    bool PictureHeadReadsSet = false;
    // After a picture whose head alone was read, the jump lands on its last bytes: they are
    // looked at for a sequence end.
    bool PictureTailPending = false;
    uint64_t PictureTailOffset = 0;
    // Where the last bytes of the last picture read by its head lie.
    uint64_t LastPictureTail = kMxfUnset64;
    uint64_t MiddleProbeEnd = kMxfUnset64;
    // Where the bytes now passed over without a key began; -1 while elements follow.
    uint64_t ResyncFrom = kMxfUnset64;
    uint64_t SystemItemSize = 0;
    bool SystemItemSizeLocked = true;
    uint64_t DuplicateLinkedTrackCount = 0;
    // External essence named by network locators, parsed by nested engine instances.
    std::unique_ptr<ReferencedFileSet> ReferencedFiles;

    // ----- Records -----
    std::map<Unsigned128, MxfPreface> Prefaces;
    std::map<Unsigned128, MxfIdentification> Identifications;
    std::map<Unsigned128, MxfContentStorage> ContentStorages;
    std::map<Unsigned128, MxfPackage> Packages;
    std::map<Unsigned128, MxfTrack> Tracks;
    std::map<Unsigned128, MxfComponent> Components;
    std::map<Unsigned128, MxfDescriptor> Descriptors;
    std::map<Unsigned128, MxfLocator> Locators;
    // One ancillary-data parser for the file, shared by the ancillary-data track and the MPEG
    // video tracks (which set it to their picture rate and shape and take its AFD packets), so
    // that the captions and AFD of both come together. Held here until a track's record takes
    // it over; declared before the essences, whose parsers point at the slot.
    std::unique_ptr<File__Analyze> SharedAncillaryHeld;
    File__Analyze* SharedAncillaryParser = nullptr;
    bool SharedAncillaryParserHandedOver = false;
    std::map<uint32_t, MxfEssence> Essences;
    // The last two essences found for an element passed over whole (the picture's and the
    // sound's of every edit unit), by element number; map entries stay where they are.
    std::array<std::pair<uint32_t, MxfEssence*>, 2> EssencesFound{};
    std::map<uint16_t, Unsigned128> Primer;
    std::set<uint64_t> PartitionsSeen;
    std::set<uint64_t> PreviousPartitionsSought;

    // ----- Parser-level values -----
    Unsigned128 CurrentInstanceUID;
    Unsigned128 CurrentPrefaceUID;
    uint16_t LocalTag = 0;
    uint16_t LocalLength = 0;
    // 0 for the first item of the set being parsed.
    uint64_t ItemIndexInSet = 0;
    Unsigned128 OperationalPattern;
    Unsigned128 SingleEssenceContainer;
    uint64_t PendingStreamCount = kMxfUnset64;
    bool HasTrackNumbers = false;
    bool ElementNumbersFromOne = true;
    uint64_t TimecodeStart = kMxfUnset64;
    uint16_t TimecodeRoundedBase = 0;
    bool TimecodeDropFrame = false;
    double TimecodeStartSeconds = 0;
    uint64_t SystemItemTimecodeMs = kMxfUnset64;
    uint64_t SystemScheme1TimecodeMs = kMxfUnset64;
    uint32_t IndexSliceCount = 0;
    uint32_t IndexPosTableCount = 0;
    // The partitions met, keyed by the offset of their pack (in file order): a file may hold
    // tens of thousands, met in any order by the end pass.
    std::map<uint64_t, MxfPartitionEntry> Partitions;
    // The entry of the partition being read, null before the first; map entries stay where
    // they are whatever is added.
    MxfPartitionEntry* CurrentPartition = nullptr;
    // Where the entry whose pack byte count is still to be measured lies.
    uint64_t AddedPartitionOffset = kMxfUnset64;
    std::deque<MxfRipEntry> PartitionsToVisit;
    uint64_t PreviousPartition = kMxfUnset64;
    uint64_t FooterPartition = kMxfUnset64;
    bool PartitionEntryAdded = false;
    bool PartitionPackSeen = false;
    bool InFooterPartition = false;
    bool RandomIndexPackParsed = false;
    // Header metadata that a closed and complete partition holds was met: its values are final,
    // and what a body partition repeats of it can change nothing.
    bool FinalMetadataSeen = false;
    // Partitions of essence the end pass visited in a row that held no header metadata.
    uint32_t BarrenVisits = 0;
    bool SystemItemChecked = false;
    bool SystemItemPending = false;

    // ----- Item handlers (item bytes in R; LocalTag and LocalLength set) -----
    using ItemHandler = void (File_Mxf::*)(MxfByteReader& r);
    void ParseLocalSet(ItemHandler handler);
    void ReadInstanceUID(MxfByteReader& r);
    void ReadPrefaceItem(MxfByteReader& r);
    void ReadIdentificationItem(MxfByteReader& r);
    void ReadContentStorageItem(MxfByteReader& r);
    void ReadEssenceContainerDataItem(MxfByteReader& r);
    void ReadPackageItem(MxfByteReader& r);
    void ReadSourcePackageItem(MxfByteReader& r);
    void ReadTrackItem(MxfByteReader& r);
    void ReadEventTrackItem(MxfByteReader& r);
    void ReadTimelineTrackItem(MxfByteReader& r);
    void ReadComponentItem(MxfByteReader& r);
    void ReadSequenceItem(MxfByteReader& r);
    void ReadSourceClipItem(MxfByteReader& r);
    void ReadTimecodeComponentItem(MxfByteReader& r);
    void ReadDmSegmentItem(MxfByteReader& r);
    void ReadNetworkLocatorItem(MxfByteReader& r);
    void ReadTextLocatorItem(MxfByteReader& r);
    void ReadDescriptorItem(MxfByteReader& r);
    void ReadPictureDescriptorItem(MxfByteReader& r);
    void ReadCdciDescriptorItem(MxfByteReader& r);
    void ReadRgbaDescriptorItem(MxfByteReader& r);
    void ReadMpegVideoDescriptorItem(MxfByteReader& r);
    void ReadSoundDescriptorItem(MxfByteReader& r);
    void ReadWaveDescriptorItem(MxfByteReader& r);
    void ReadAes3DescriptorItem(MxfByteReader& r);
    void ReadAncDescriptorItem(MxfByteReader& r);
    void ReadMultipleDescriptorItem(MxfByteReader& r);
    void ReadJpeg2000SubDescriptorItem(MxfByteReader& r);
    void ReadIndexTableItem(MxfByteReader& r);
    void ReadSystemScheme1Item(MxfByteReader& r);
    void ReadPrivateSet1(MxfByteReader& r);
    void ReadPrivateSet2(MxfByteReader& r);

    // ----- Packs (the whole element in R) -----
    void ReadPartitionPack(MxfByteReader& r);
    void ReadPrimerPack(MxfByteReader& r);
    void ReadRandomIndexPack(MxfByteReader& r);
    void ReadSystemMetadataPack(MxfByteReader& r);
    void ReadSystemPackageSet(MxfByteReader& r);

    // ----- Essence -----
    void ReadEssenceElement();
    File__Analyze* ChooseParserByDescriptor(MxfEssence& essence, const MxfDescriptor& descriptor);
    File__Analyze* ChooseParserByEssenceContainer(MxfEssence& essence, const MxfDescriptor& descriptor);
    void ChooseParserByKey(MxfEssence& essence, const MxfDescriptor* descriptor);
    File__Analyze* CreateNamedParser(const char16_t* name, MxfEssence& essence, StreamKind kind);
    File__Analyze* CreateRawParser(MxfEssence& essence, StreamKind kind, const char16_t* format);
    File__Analyze* CreateDvParser(MxfEssence& essence);
    File__Analyze* CreateMpegVideoParser(MxfEssence& essence);
    // The shared ancillary-data parser for an ancillary-data track (a second such track gets
    // one of its own: a parser has one owner).
    File__Analyze* TakeSharedAncillaryParser();
    File__Analyze* CreateAes3Parser(MxfEssence& essence, const MxfDescriptor* descriptor, bool element);
    File__Analyze* CreateChannelGroupingParser(MxfEssence& essence, const MxfDescriptor* descriptor);
    void PruneLocators();
    void ParseLocatedEssences();

    // ----- Finishing -----
    void FinishPreface(const Unsigned128& uid);
    void FinishContentStorage(const Unsigned128& uid);
    void FinishPackage(const Unsigned128& uid);
    void FinishTrack(const Unsigned128& uid);
    void FinishEssence(uint32_t trackNumber, const Unsigned128& trackUid);
    void FinishComponentDuration(const Unsigned128& sequenceUid, double editRate);
    void FinishDescriptor(const Unsigned128& descriptorUid, const Unsigned128& packageUid, int depth);
    void FinishIdentification(const Unsigned128& uid);
    void FillCommercialNames();
    // Finishes a sub-parser once in its lifetime.
    void FinishSubParserOnce(File__Analyze* parser);

    // Lookup-or-insert helpers that also note which map the current set writes to.
    MxfDescriptor& CurrentDescriptor() { return Descriptors[CurrentInstanceUID]; }
    void CountPendingStream();

private:
    bool IsTopLevel() const { return !IsNestedParser; }
    uint64_t ElementFileOffset() const { return BufferFileOffset + BufferCursor; }
    bool HeaderPassOver() const;
    bool MiddleProbeOver() const;
    bool HeaderPassHadEverything() const;
    bool ReadsPictureHeads(const MxfEssence& essence) const;
    bool CarriesAncillaryData() const;
    bool ReadPictureHead(MxfEssence& essence, uint32_t number, uint64_t available, uint64_t elementEnd);
    bool OnlyEssenceBeforeFooter() const;
    void AfterElement();
    bool LimitResync();
    void LeavePartition(bool nothingMore);
    uint64_t SatAddOffsets() const;
    void JumpToEnd();
    void FinishOrProbeMiddle();
    bool SeekPreviousPartition();
    bool BodyPartitionsBarren() const;
    void CheckGrowingFile();
    void FeedEssenceBytes(MxfEssence& essence, const uint8_t* data, uint64_t size);
    void AfterEssenceFeed(MxfEssence& essence);

    // The essence element being streamed (not all of it was in the buffer): its track and
    // the bytes of it still to come.
    uint32_t StreamedTrack = 0;
    uint64_t StreamedRemaining = 0;
    // Set while an essence element's bytes are being handed over, so that a jump request
    // of the sub-parser's making does not leak into this parser.
    bool FinalizeDone = false;
    // The growing-file re-check: when it last ran, and what the file looked like then.
    std::chrono::steady_clock::time_point LastGrowthCheck{};
    bool GrowthCheckedOnce = false;
    uint64_t LastGrowthSize = kMxfUnset64;
    int64_t LastGrowthModified = 0;
    uint32_t LastGrowthModifiedNs = 0;
};

// The constructor function the engine registers as "Mxf".
File__Analyze* CreateFileMxf();

}  // namespace LumoraLib
