// File_Mpeg4: the QuickTime / ISO base media file format parser (MOV, MP4, 3GP, Motion
// JPEG 2000, fragmented files included).
//
// The parser walks the boxes of the file first, skipping the media data, and keeps what the
// headers and sample tables say in one record per track. When the walk reaches the end of the
// file it walks the samples of the tracks that have a sub-parser (the DV parser for DV video,
// a PCM parser for PCM audio, ...) in file order, time-code tracks first, and feeds each
// sample to its track's parser. Finishing turns the records into stream fields and merges what
// the sub-parsers found.
//
// The sample tables are kept compact (run-length where the file's table is, 4 bytes per listed
// sample size), and the samples are walked straight from them: no per-sample index is built,
// so the memory does not grow with the length of a capture beyond the file's own tables.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "framework/file_analyze.h"
#include "framework/fill_replay.h"

namespace LumoraLib {

class FileConfig;
class ReferencedFileSet;
class File_DvDif;

struct Mpeg4EditEntry {
    uint32_t SegmentDuration = 0;  // movie time-scale units
    uint32_t MediaTime = 0;        // media time-scale units, as read (0xFFFFFFFF: empty edit)
    uint32_t MediaRate = 0;        // 16.16
};

struct Mpeg4SampleToChunkEntry {
    uint32_t FirstChunk = 0;  // 1-based, as stored
    uint32_t SamplesPerChunk = 0;
};

struct Mpeg4TimeToSampleEntry {
    uint32_t SampleCount = 0;
    uint32_t SampleDuration = 0;
};

// The description of a "tmcd" sample entry.
struct Mpeg4TimeCodeInfo {
    uint32_t TimeScale = 0;
    uint32_t FrameDuration = 0;
    uint8_t NumberOfFrames = 0;
    bool DropFrame = false;
    bool Max24Hours = false;
    bool NegativeTimesOk = false;
    WideText SourceName;
};

// A sample table of a track: a vector of plain entries that holds its first entry in place, so
// that a track of one chunk, one run of durations and one listed size (a file of many short
// tracks) allocates nothing for them.
template <typename T>
class Mpeg4Table {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    Mpeg4Table() = default;
    Mpeg4Table(const Mpeg4Table& other) { *this = other; }
    Mpeg4Table& operator=(const Mpeg4Table& other) {
        if (this != &other) {
            clear();
            reserve(other.size_);
            if (other.size_ != 0) std::memcpy(data_, other.data_, other.size_ * sizeof(T));
            size_ = other.size_;
        }
        return *this;
    }
    ~Mpeg4Table() { Release(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    void clear() { size_ = 0; }
    void reserve(size_t n) {
        if (n <= capacity_) return;
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        // Plain entries: the room is written before it is read, as a vector's would be.
        T* bigger = static_cast<T*>(::operator new(n * sizeof(T)));
        if (size_ != 0) std::memcpy(bigger, data_, size_ * sizeof(T));
        Release();
        data_ = bigger;
        capacity_ = n;
    }
    void push_back(const T& value) {
        if (size_ == capacity_) reserve(capacity_ * 2);
        data_[size_++] = value;
    }
    // `count` copies of `value` at the end.
    void append(size_t count, const T& value) {
        if (count > capacity_ - size_) reserve(std::max(size_ + count, capacity_ * 2));
        for (size_t i = 0; i < count; ++i) data_[size_++] = value;
    }

private:
    void Release() {
        if (data_ != &first_) ::operator delete(data_);
        data_ = &first_;
        capacity_ = 1;
    }
    T first_{};
    T* data_ = &first_;
    size_t size_ = 0;
    size_t capacity_ = 1;
};

struct Mpeg4Track {
    WideText FileName;  // media in another file (alias record or "RU*A" text)
    std::unique_ptr<File__Analyze> Parser;
    std::unique_ptr<Mpeg4TimeCodeInfo> TimeCodeInfo;
    StreamKind Kind = Stream_None;
    uint64_t StreamPos = 0;
    std::vector<Mpeg4EditEntry> EditList;
    Mpeg4Table<uint64_t> ChunkOffsets;
    Mpeg4Table<Mpeg4SampleToChunkEntry> SampleToChunk;
    // Every listed sample size, in table order (the sizes of "stsz"/"stz2" are 32-bit).
    Mpeg4Table<uint32_t> SampleSizes;
    uint64_t StreamSize = 0;
    std::vector<uint32_t> SyncSamples;  // 0-based
    Mpeg4Table<Mpeg4TimeToSampleEntry> TimeToSample;
    uint64_t SampleSize = 0;  // constant size; 0: sizes are listed
    uint64_t SampleSizeMultiplier = 1;
    uint64_t SampleCount = 0;
    uint64_t TkhdDuration = 0;
    uint32_t MediaTimeScale = 0;
    uint64_t MediaDuration = 0;
    uint32_t SampleDurationMin = 0xFFFFFFFF;
    uint32_t SampleDurationMax = 0;
    uint64_t SampleTotal = 0;
    uint64_t MediaDurationTotal = 0;
    uint64_t FirstSampleDuration = 0;
    uint64_t LastSampleDuration = 0;
    uint32_t FragmentDefaultDuration = 0;
    uint32_t FragmentDefaultSize = 0;
    uint32_t TimeCodeTrackId = 0xFFFFFFFF;
    bool TimeCodeVisual = false;
    bool PcmPairFirst = false;
    // A mono PCM track that may be a channel of an AES3 pair: its channel parser is made
    // only when it is needed (its first sample is read, or the finish has to ask it), so
    // that a file of many tracks whose samples are never read holds no parser per track.
    // The first channel of a pair (PcmPairFirst) keeps the sampling rate it is made with.
    bool ChannelParserPending = false;
    uint32_t ChannelSamplingRate = 0;
    // The sample walk gives this track no more samples.
    bool SamplesWalked = false;
    // The channel parser was let go once the walk was over for both channels of its pair: it
    // would only have confirmed the plain PCM its stream says.
    bool ChannelConfirmedPlainPcm = false;
    // The channel's only sample, shorter than one word of the pair, held back from a channel
    // parser not made yet (see DeferChannelSample): it is fed to one only if one is needed.
    static constexpr size_t kChannelWordSize = 3;  // the bytes of one word of a channel pair
    bool ChannelSampleDeferred = false;
    uint8_t DeferredSampleSize = 0;
    uint8_t DeferredSample[kChannelWordSize - 1] = {0, 0};
    uint64_t DeferredSampleOffset = 0;
    bool IsTimeCodeTrack = false;
    bool IsDv = false;  // the sub-parser is the DV parser
    float CleanApertureWidth = 0;
    float CleanApertureHeight = 0;
    float PixelAspectRatio = 0;
};

class File_Mpeg4 : public File__Analyze {
public:
    static constexpr uint32_t kNoTrack = 0xFFFFFFFF;

    File_Mpeg4();
    ~File_Mpeg4() override;

    // ----- Parser state -----
    bool MdatParsingNeeded = false;
    uint32_t CompressionType = 0;
    uint32_t MetaHandlerType = 0;
    std::string IlstItemName;
    // The current ilst item already gave a value: the next "data" of the same item (an artist
    // per box) is joined to it instead of replacing it.
    bool IlstItemFilled = false;
    uint64_t SampleEntryCount = 0;
    uint32_t CurrentTrackId = kNoTrack;
    float TkhdWidth = 0;
    float TkhdHeight = 0;
    float TkhdDisplayAspectRatio = 0;
    float TkhdRotation = 0;
    std::vector<std::string> MetaKeys;
    uint64_t MetaKeyIndex = 0;
    uint32_t MovieTimeScale = 1;
    uint32_t HandlerManufacturer = 0;
    WideText QuickTimeVersion;
    uint64_t FirstMdatOffset = kNone;
    uint64_t MoovOffset = kNone;
    uint64_t MoofOffset = 0;
    uint64_t TrafBaseDataOffset = kNone;
    uint32_t TrafDefaultSampleDuration = 0;
    uint32_t TrafDefaultSampleSize = 0;
    Mpeg4Track* TrafTrack = nullptr;  // the record the track fragment fills
    bool ChunkMapBuilt = false;
    bool InMdatEssence = false;
    bool HasFragments = false;
    // The configuration of the DV parsers of every DV track but the first: they describe their
    // track without the frame analysis, so that the frame list of a file is the first track's
    // alone, never two tracks interleaved. Declared before the tracks: it outlives their parsers.
    std::shared_ptr<FileConfig> SecondaryDvConfig;
    std::map<uint32_t, Mpeg4Track> Tracks;
    std::unique_ptr<ReferencedFileSet> ReferencedFiles;
    std::vector<uint32_t> PendingTimeCodeTracks;
    bool OtherTracksPass = false;
    // Boxes met before acceptance (see ReadElementHeader).
    static constexpr uint32_t kMaxBoxesBeforeAcceptance = 16;
    uint32_t BoxesBeforeAcceptance = 0;
    // The inflated movie header is being parsed (no second inflation inside it).
    bool InCompressedHeader = false;
    // A "jp2c" codestream was described; later ones (the pictures of a track) are not.
    bool CodestreamDescribed = false;
    // The file begins with the JPEG 2000 signature box: its still-image brands name it.
    bool Jp2Signature = false;
    // The colour space of a JPEG 2000 header box read before the codestream it describes.
    WideText PendingColorSpace;
    // The descriptions made from a codec identifier alone (see DescribeWithTemporaryParser),
    // finished, by parser name, identifier, bit depth and file size: the tracks of one codec
    // share one, so that a file of many PCM tracks starts and finishes one parser, not one
    // per track. At most kMaxCodecDescriptions are kept.
    static constexpr size_t kMaxCodecDescriptions = 64;
    std::map<std::tuple<std::u16string, WideText, uint16_t, uint64_t>, std::unique_ptr<File__Analyze>> CodecDescriptions;
    // ----- Fills replayed (fill_replay.h) -----
    // The PCM sound entries (their codec identifier's fields, the shared PCM description merged
    // in, the channels, bit depth and rate), by identifier, sample size, channel count, rate
    // and file size; the finish of audio tracks (delay, durations, frame count, size), by the
    // values it fills and what its rules read of other streams.
    FillReplayBook SoundEntryReplays;
    FillReplayBook TrackFinishReplays;
    // The key of a block being replayed, put together here: its room is kept from track to track.
    std::u16string ReplayKey;
    // The codec identifier's fields, the PCM description, the channels, bit depth and rate
    // of the current stream (a sound entry of a PCM codec identifier), replayed for a later
    // track of the same entry.
    void DescribePcmSoundEntry(uint32_t type, const WideText& codec, uint32_t sampleSize, uint32_t channels,
                               uint32_t sampleRate);

    // The record of the current track (created with its defaults when missing).
    Mpeg4Track& CurrentTrack();
    // Erases a record; records leave the map only through it, so that the current one,
    // found once for all the boxes of its track, is never a record that is gone.
    void EraseTrack(uint32_t id);
    Mpeg4Track* CurrentTrackRecord = nullptr;
    uint32_t CurrentTrackRecordId = kNoTrack;
    void PairMonoPcmTrack(Mpeg4Track& track, uint64_t channels, uint32_t sampleRate);
    // The track has a parser, made or still to be made.
    static bool HasTrackParser(const Mpeg4Track& track) { return track.Parser || track.ChannelParserPending; }
    // The track's parser, made and started now if it was still to be made (a channel of a
    // pair makes the pair's first channel too, whose group it joins).
    File__Analyze* TrackParser(uint32_t id, Mpeg4Track& track);
    // After the last sample of a channel of a pair: when neither channel is fed again, each
    // whose finish would only confirm the plain PCM of its stream goes now, so that a file of
    // many such tracks does not hold every channel parser until the finish.
    void ReleaseWalkedChannels(uint32_t id);
    // A channel of a pair whose walk gives it one sample too short to hold a word of the
    // pair, its partner's still to come: no word is ever interleaved, so the parser that
    // would take the sample finishes as plain PCM and is let go once its partner is walked.
    // The sample is kept in the record instead; when the partner's sample is alike too, the
    // pair is confirmed as plain PCM without a parser made for either. Anything else makes
    // the parser and feeds it the sample, as it would have been fed. True: held back.
    bool DeferChannelSample(std::map<uint32_t, Mpeg4Track>::iterator at);
    // Makes and feeds the parsers of the channels whose samples were held back.
    void FeedDeferredChannelSamples();
    uint64_t DeferredChannelSamples = 0;
    // The track parsers are let go once used (the description is not kept, nor a part of
    // another one's): asked of the file's configuration once.
    bool TrackParsersReleased();
    int8_t TrackParsersReleasedKnown = -1;  // -1: not asked yet
    // The format of the last sound entry's codec identifier, which the tracks of a file
    // mostly share.
    WideText LastSoundCodec, LastSoundFormat;
    bool LastSoundCodecKnown = false;
    static constexpr size_t kChannelWordSize = Mpeg4Track::kChannelWordSize;
    // The stream of a channel that finishes as plain PCM: only its field count is set.
    void ConfirmPlainPcmStream(uint64_t pos);
    // Another record than `track` has a DV parser. The track of the last one found or made
    // is looked at first, so that a file of many DV tracks does not look at every track for
    // each of them.
    bool OtherDvTrackExists(const Mpeg4Track& track);
    uint32_t DvTrackHint = kNoTrack;
    void MergeTrackStreams(Mpeg4Track& track, uint32_t trackId, StreamKind kind, bool channelPair);

    // The samples of the track pass being walked (see file_mpeg4_media.cpp).
    struct SampleWalker {
        uint32_t TrackId = 0;
        Mpeg4Track* Track = nullptr;
        uint64_t ChunkIndex = 0;        // chunk being walked (0-based)
        uint64_t StscIndex = 0;
        uint64_t SamplesLeft = 0;       // samples of the chunk still to give
        uint64_t OffsetInChunk = 0;
        uint64_t SampleIndex = 0;       // next listed size
        uint64_t Added = 0;
        uint64_t BytesPerFrame = 0;
        bool Started = false;
        bool Done = false;
        uint64_t NextOffset = 0;
        uint64_t NextSize = 0;
    };
    std::vector<SampleWalker> Walkers;
    // The walkers not done, as a heap: the next sample of the file (the lowest offset; of two
    // tracks claiming one offset, the later walker) is found without looking at every track.
    std::vector<uint32_t> WalkerHeap;
    std::vector<uint32_t> WalkersAtOffset;  // scratch of NextSample
    bool WalkerComesLater(uint32_t a, uint32_t b) const;
    // The entry of the walk being read (its track and size), kNone offset: none.
    uint64_t ChunkOffset = kNone;
    uint64_t ChunkSize = 0;
    uint32_t ChunkTrackId = 0;
    Mpeg4Track* ChunkTrack = nullptr;  // its record, as the walker holds it

    // ----- Shared helpers -----
    void FillDuration(StreamKind kind, uint64_t position, int64_t value, bool replace);
    void AddTimeToSampleEntry(Mpeg4Track& track, uint32_t count, uint32_t duration, uint64_t index,
                              uint64_t entryCount);
    // Recomputes the runs of differing sample durations of a DV track from its table and
    // hands them to its DV parser (none when every sample lasts the dominant duration).
    void HandOverSttsRanges(Mpeg4Track& track);
    // The field name of an item or user-data code, and how a user-data box of that code is laid
    // out (1: QuickTime text records, 2: 3GPP text, 3: version, flags and UTF-8, 4: skip 4,
    // 5: not read, 0: nothing); the "custommapping" pair ("MP4", code) renames the field.
    struct MetadataName {
        std::string Field;
        uint8_t Method = 1;
    };
    static MetadataName MapMetadataCode(uint32_t code);
    // The field name of a long item name ("----" items, QuickTime keys); empty: not shown.
    static std::string MapMetadataName(const std::string& name);
    // Creates a parser by its registry name; null when no parser of that name is built.
    static File__Analyze* CreateParserByName(const char16_t* name);

protected:
    // ----- Steps of the framework -----
    void ResetAfterSeek() override;
    void FinalizeStreamFields() override;
    bool CanReadElementHeader() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;
    bool ShouldRestoreSavedPath() override;

private:
    uint32_t PathCode(uint64_t depth) const;
    bool Path(std::initializer_list<uint32_t> codes) const;
    // The leaf rule: true when the whole box is in the buffer; otherwise the box is parsed
    // again once it is.
    bool WholeBox();
    uint64_t BoxFileOffset() const;
    void SkipRest();
    uint64_t BytesLeft() const;

    void DispatchTop(uint32_t code);
    void DispatchMoov(uint32_t code);
    void DispatchTrak();
    void DispatchSampleEntryChild();

    // Top level.
    void ParseFtyp();
    void FillBrandFields(const WideText& brand);
    void ParseMdat();
    void ParseMoov();
    void ParseCdat();
    void ParseMoovCtab();
    void ParseMoovIods();
    // Movie, track and media headers.
    void ParseMvhd();
    void ParseTrak();
    void ParseTkhd();
    void ParseTrefTmcd();
    void ParseElst();
    void ParseMdhd();
    void ParseMediaHdlr();
    void ParseGmhdTmcd();
    void ParseCodeRua();
    void ParseDrefAlis();
    void ParseVmhd();
    void ParseSmhd();
    // Sample tables.
    void ParseStco(bool wide);
    void ParseStsc();
    void ParseStsz(bool compact);
    void ParseStss(bool partial);
    void ParseStts();
    // Sample descriptions.
    void ParseStsdEntry();
    void ParseSoundEntry(uint32_t type);
    void ParseVisualEntry(uint32_t type);
    void ParseTextKindEntry(uint32_t type);
    void ParseQuickTimeText();
    void ParseTx3g();
    void ParseTimeCodeEntry();
    void ParseTcmi();
    void StartTrackParser(Mpeg4Track& track);
    // False when no description could be merged (no parser of that name is built).
    bool DescribeWithTemporaryParser(const char16_t* name, const WideText& codec, uint16_t bitDepth);
    // Sample description children.
    void ParseAc3Specific(bool enhanced);
    void ParseAvcConfiguration();
    void ParseAlac();
    void ParseBitr();
    void ParseBtrt();
    void ParseChan();
    void ParseClap();
    void ParseColr();
    // The VC-1 configuration ("dvc1"): its sequence and entry-point headers describe the
    // track; the samples are not read.
    void ParseDvc1();
    // A temporary VC-1 parser fed the rest of the box, merged into Video stream pos.
    void DescribeVc1(uint64_t pos);
    // At least 8 bytes remain and the 4 after the next 4 read as a box type.
    bool AtChildBox();
    void ParseD263();
    void ParseDamr();
    void ParseDfla();
    void ParseEsds();
    void ParseFiel();
    void ParsePasp();
    void ParseFrma(bool inWave);
    void ParseEnda();
    void ParseWaveMsFormat();
    void FillEncoderFields(StreamKind kind, uint32_t vendor, uint8_t version);
    void ParseJp2c();
    void ParseJp2Signature();
    void ParseJp2hColr();
    // MPEG-4 Systems descriptors over the rest of the box.
    void ParseDescriptors();
    // Metadata (QuickTime user data, iTunes lists, QuickTime keys).
    // WholeBox for a metadata box, which is passed over whole when it is too large to hold.
    bool WholeMetadataBox();
    void DispatchUserData(uint32_t code);
    void DispatchMetadata(uint32_t code, uint64_t base);
    void ParseMovieMeta();
    void ParseUdtaMeta();
    void ParseMetaHdlr();
    void ParseMetaKeys();
    void ParseMetaKeysMdta();
    void ParseMetaBxml();
    void ParseMetaXml();
    void ParseIlstData(uint32_t parent);
    void NameIlstValue(uint32_t parent, WideText value);
    void FillItemValue(const std::string& name, const WideText& value);
    void FillCover();
    // The rest of the box: UTF-16 after a big-endian byte-order mark, else UTF-8.
    void Read3gppText(WideText& out);
    // The General field gets the text only while it is still empty.
    void FillFirstText(const std::string& name, const WideText& value);
    void ParseUdtaText(uint32_t code);
    void ParseUdtaChpl();
    void ParseUdtaKywd();
    void ParseUdtaRtng();
    void ParseUdtaClsf();
    void ParseUdtaYrrc();
    void ParseUdtaId32();
    void ParseUdtaLoci();
    // Compressed movie header and fragments.
    void ParseCmvd();
    void ParseMoof();
    void ParseTraf();
    void ParseTfhd();
    void ParseTrun();
    void ParseTrex();
    void ParseMehd();
    // Media data.
    void ParseMdatChunk();
    void SeekSampleBehindFileEnd(uint64_t end);
    void ReadChunkHeader();
    // The next sample of the walk chosen, and the cursor on it or before it in the buffer.
    // False: the pass ends here (the sample lies beyond the buffer, behind it, or the walk
    // is over).
    bool NextSampleInBuffer();
    bool ReadWholeDvSample();
    // The samples the walk lists next that are the one just fed again (its track, offset and
    // size: an edit that holds a frame), fed the bytes in hand instead of a jump back to them.
    void FeedRepeatsOfSample(Mpeg4Track& track, File__Analyze* parser, const uint8_t* data, uint64_t offset,
                             uint64_t size);
    bool StartSamplePass(bool timeCodePass);
    bool StartNextPass();
    void PrepareMediaWalk();
    // The next sample of the walk; `track` is its track's record.
    bool NextSample(uint64_t& offset, uint64_t& size, uint32_t& trackId, Mpeg4Track*& track);
    void AdvanceWalker(SampleWalker& walker);
    // 0: the time-code pass comes next, 1: the pass over the other tracks, 2: both done.
    uint8_t PassStage = 0;
    // The sample being read is larger than the buffer may hold: it is fed in pieces.
    bool ChunkElementIsPiece = false;
    bool ChunkPieceContinues = false;
    // The reads were set to the essence read size (at the first DV sample).
    bool EssenceReadsSet = false;
    // At the first DV sample read whole: the reader (when it takes the read sizes asked for)
    // seeks even a short jump, and the bytes between DV samples that no track wants are not
    // read; the jump is asked for once a sample ends the buffer (JumpToNextDvSample).
    bool ShortJumpsSought = false;
    bool SeekingShortJumps = false;
    void JumpToNextDvSample();
    // A DV sample that ends at `end`, the end of the buffer, is followed by a DV sample that
    // JumpToNextDvSample will have read alone (the read after this one is planned there).
    bool NextDvSampleReadAlone(uint64_t end) const;
    // A DV sample starts (not the rest of one cut by the buffer): what the track's parser kept
    // of the sample before is settled first.
    void EndDvSample(File_DvDif& parser);

    // Finishing.
    // The delay and settings each time-code track gives the tracks it stands for.
    void FinishTimeCodeTracks();
    // The edit list trimmed to what it says; the delay it gives, in seconds.
    double TrimEditList(Mpeg4Track& track);
    void FillTrackDelay(const Mpeg4Track& track, double seconds);
    // What the track's headers and tables say of its durations, frame count and size.
    struct TrackDurations {
        bool Agrees = false;  // the header's duration cuts nothing of the media
        bool PerSample = false;
        bool Encoded = false;  // the size is the encoded one
        float Media = 0;       // seconds
        WideText Duration, FirstFrame, LastFrame, FrameCount, StreamSize;  // when they agree
    };
    TrackDurations WorkOutTrackDurations(const Mpeg4Track& track) const;
    void FillAgreedDurations(StreamKind kind, uint64_t pos, const TrackDurations& durations);
    void FinishTrackDurations(Mpeg4Track& track);
    // The delay, durations, frame count and rate and size of a track.
    void FinishTrackTimes(Mpeg4Track& track, double editDelay);
    // Those of an audio track whose header and media agree, replayed for a later track of the
    // same values; false: not such a track.
    bool FinishAudioTrack(Mpeg4Track& track, double editDelay);
    void FinishTrackFrameRate(Mpeg4Track& track);
    // A parser released right after its merge need not be finished when finishing it would
    // change nothing.
    void MergeTrackParser(Mpeg4Track& track, uint32_t trackId, bool parserReleased);
    // The audio stream says plain PCM as a channel of a pair without a burst would.
    bool StreamSaysPlainPcm(uint64_t pos);
    // Every value stream `from` of `other` holds from its first content row is already the
    // value of this parser's stream `to` of the kind, so that merging it would change nothing.
    bool StreamAlreadyHolds(File__Analyze& other, StreamKind kind, uint64_t from, uint64_t to);
    void FinishPictureOverrides(Mpeg4Track& track);
    void FinishReferencedFiles();
    void SetCommercialNames();
    void FinishCaptionOnlyFile();
};

// Names of the QuickTime/MPEG-4 parser.
WideText NameMpeg4Vendor(uint32_t fourCc);
WideText NameMacLanguage(uint16_t code);
WideText DecodeMdhdLanguage(uint16_t code);

// The constructor function the engine registers as "Mpeg4".
File__Analyze* CreateFileMpeg4();

}  // namespace LumoraLib
