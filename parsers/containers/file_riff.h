// File_Riff: files built from RIFF chunks, AVI first of all (AVI 1.0 with idx1, OpenDML with
// super and standard indexes and AVIX continuation forms, DV type 1 and type 2).
//
// One element per chunk: level 1 is the top-level chunk (its code is the form type of 'RIFF'
// and 'LIST' chunks), level 2 its children, and so on. The AVI road: the headers create one
// stream per stream list and the parser that will read its data; on a first pass the 'movi'
// list is skipped and the index after it is read into a sorted vector of the chunks of the
// streams still wanted; then the parser comes back into 'movi' and jumps from one wanted chunk
// to the next, feeding each to its stream's parser (every DV frame reaches the DV parser once).
// Without any index the movi chunks are walked in file order.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "framework/file_analyze.h"
#include "util/wide_text_list.h"

namespace LumoraLib {

enum class RiffFormKind : uint32_t {
    None = 0,
    Avi = 1,
    Wave = 2,
    Aiff = 3,
    Rmp3 = 4,
};

// One stream of the file, keyed by its stream id: the two digits that begin its chunk ids in
// the two high bytes ('00dc' -> 0x30300000).
struct RiffStreamRecord {
    std::vector<std::unique_ptr<File__Analyze>> Parsers;  // candidates until one is accepted
    uint32_t StreamType = 0;  // fccType of strh
    uint32_t Handler = 0;
    uint32_t Scale = 0;
    uint32_t Rate = 0;
    uint32_t Start = 0;
    uint32_t Length = 0;
    uint32_t Compression = 0;  // biCompression, or wFormatTag
    uint32_t StreamKind = Stream_None;
    uint64_t StreamPos = 0;
    uint32_t AvgBytesPerSec = 0;
    uint64_t ChunkCount = 0;
    uint64_t IndexedChunkCount = 0;
    uint64_t StreamSize = 0;
    uint64_t SuperIndexDuration = 0;
    bool SearchingPayload = true;
    bool IsMpeg4Visual = false;
    bool ChunksAreComplete = true;
    // The one parser is the DV parser, which takes a chunk in any pieces: at a whole-file
    // parse a chunk that is not all in the buffer is fed where it lies, the rest as it is
    // read, and never held.
    bool TakesPieces = false;
    // The stream was counted in File_Riff::SearchingStreamCount (it had a stream list): only
    // such a stream lowers the count when it stops being searched.
    bool Counted = false;
};

// One chunk named by an index: the absolute offset of its header, its payload size and its
// stream id.
struct RiffChunkIndexEntry {
    uint64_t Offset = 0;
    uint32_t Size = 0;
    uint32_t StreamId = 0;
};

class File_Riff : public File__Analyze {
public:
    static constexpr size_t kNoEntry = static_cast<size_t>(-1);

    File_Riff();
    ~File_Riff() override;

    // Set by a creator that routes 'rcrd' packet payloads to a parser of its own; not owned.
    File__Analyze** AncillaryParserSlot = nullptr;

    std::map<uint32_t, RiffStreamRecord> Streams;
    uint32_t CurrentStreamId = 0;

    // The chunks to visit on the second pass: only streams still searched when the index was
    // read, sorted by offset once the second pass starts. A cursor of kNoEntry walks the movi
    // chunks in file order.
    std::vector<RiffChunkIndexEntry> ChunkIndex;
    size_t ChunkIndexCursor = kNoEntry;
    // Standard index chunks named by super indexes, still to visit: offset -> chunk id.
    std::map<uint64_t, uint32_t> IndexChunkQueue;

    uint64_t FirstChunk00Offset = 0;
    uint64_t LaterChunk00Offset = 0;
    uint64_t FirstChunk01Offset = 0;
    uint64_t LaterChunk01Offset = 0;
    WoxLib::WideText IsmpTimeCode;
    WoxLib::WideText TcATimeCode;
    WoxLib::WideText TcOTimeCode;
    WoxLib::WideTextList Md5List;
    uint64_t Ds64DataSize = 0xFFFFFFFF;
    uint64_t ChunkPadding = 0;
    uint64_t DataBegin = kNone;
    uint64_t DataEnd = 0;
    // A later piece of a movi chunk streamed through the region is being read.
    bool ReadingRegionPiece = false;
    // The sample bytes of the WAVE or Wave64 'data' chunk (without pad bytes).
    uint64_t WaveDataSize = 0;
    // The 'fact' duration (ms) when no bit rate could check it as it was read (the format gave
    // no byte rate): the rate the stream's parser finds checks it at the end.
    uint64_t WaveFactDuration = kNone;
    // The streamed region is the samples of a WAVE or Wave64 file, fed to stream "00".
    bool WaveDataRegion = false;
    // The streamed region is passed over unread (the AIFF and AIFF-C sound data).
    bool SkipDataRegion = false;
    double AviFrameRate = 0;
    uint32_t AviTotalFrames = 0;
    uint32_t OdmlTotalFrames = 0;
    uint64_t Idx1Base = kNone;
    uint64_t MoviSizeTotal = 0;
    uint64_t TimeReference = kNone;
    uint32_t SmvBlockSize = 0;
    uint32_t SmvFrameCount = 0;
    uint32_t WaveSamplesPerSec = 0;
    uint16_t WaveBitsPerSample = 0;
    // ADPCM forms: the bytes and the samples of one block (0 when not known).
    bool AiffCommonRead = false;
    uint16_t WaveBlockAlign = 0;
    uint16_t WaveSamplesPerBlock = 0;
    uint8_t SearchingStreamCount = 0;
    bool HasRecLists = false;
    // The chunk being fed as it is read: its stream, the file offset of its next byte and of
    // its end (0: none).
    uint32_t StreamedStreamId = 0;
    uint64_t StreamedNext = 0;
    uint64_t StreamedEnd = 0;
    // Where its data ends: a pad byte after an odd size is passed over, not fed.
    uint64_t StreamedDataEnd = 0;
    uint64_t StreamedDataBegin = 0;
    // An idx1 not whole in the buffer (a long capture's may be larger than what the parser
    // holds) is read as its bytes come: the file offset of its next byte, of the end of its
    // entries and of its chunk (0: none), and the bytes of an entry cut by the end of a read.
    uint64_t Idx1PieceNext = 0;
    uint64_t Idx1PieceDataEnd = 0;
    uint64_t Idx1PieceEnd = 0;
    uint8_t Idx1Carry[16] = {};
    uint64_t Idx1CarryLength = 0;
    // The entries of the idx1 being read that name a stream of the file (their offsets as
    // written), and what tells the base of those offsets: the first entry's offset, the lowest
    // offset and the highest chunk end of the entries of a stream number.
    std::vector<RiffChunkIndexEntry> Idx1Entries;
    uint64_t Idx1EntriesRead = 0;
    uint32_t Idx1FirstOffset = 0;
    uint64_t Idx1LowestOffset = kNone;
    uint64_t Idx1HighestEnd = 0;
    // A stream takes its chunks in pieces (see RiffStreamRecord::TakesPieces).
    bool StreamsTakePieces = false;
    bool LegacyIndexNeeded = true;
    bool IsBigEndian = false;
    bool IsWave64 = false;
    bool IsRf64 = false;
    bool IsOversizedWave = false;
    bool IsNotWordAligned = false;
    bool WordAlignmentTested = false;
    bool IsSecondPass = false;
    std::unique_ptr<File__Analyze> DvHeaderParser;
    RiffFormKind FormKind = RiffFormKind::None;

    void ResetAfterSeek() override;
    void FinalizeStreamFields() override;
    bool CanReadElementHeader() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;
    void ParseBufferChunk() override;
    bool ShouldRestoreSavedPath() override;

    // The record of a stream id, created with the defaults when missing.
    RiffStreamRecord& GetOrCreateStream(uint32_t streamId) { return Streams[streamId]; }

private:
    // ---- Dispatch ----
    uint32_t LevelCode(uint64_t level) const {
        return level <= ElementDepth ? static_cast<uint32_t>(ElementStack[level].Code) : 0;
    }
    // A leaf handler runs on a whole chunk: false (and the chunk waits) while it is cut.
    bool WaitForWholeChunk();
    void SkipRestOfChunk();
    // After the streamed region: closes the levels it ended; false at the end of the input.
    bool CloseLevelsEndedByRegion();
    void DispatchAvi();
    void DispatchHeaderList();
    void DispatchStreamList();

    // ---- AVI headers ----
    void ReadAviForm();
    void ReadAvixForm();
    void StartStreamList();
    void ReadAviMainHeader();
    void ReadAviStreamHeader();
    void ReadStreamName();
    void ReadVideoProperties();
    void ReadOdmlHeader();

    // ---- Stream formats ----
    void ReadStreamFormat();
    void ReadVideoFormat();
    void ReadVideoFormatExtraData();
    void ReadAudioFormat();
    void ReadAacConfigExtension();
    void ReadVorbisHeaderPackets();
    void ReadVorbisExtension();
    void ReadExtensibleFormat();
    // The parsers that look for SMPTE 337M / IEC 61937 bursts (and DTS) in PCM samples.
    void AddBurstParsers(RiffStreamRecord& record, uint32_t rate, uint32_t avgBytes, uint16_t channels);
    void RunFillOnlyAudioParser(File__Analyze& parser);
    void ReadDvInfoFormat();
    void ReadMidiStreamFormat();
    void ReadTextStreamFormat();

    // ---- WAVE, RF64, Wave64 ----
    void ReadWaveForm();
    void ReadWave64Form();
    void DispatchWave();
    void ReadWaveFormatChunk();
    void ReadBroadcastExtension();
    // The delay of the broadcast extension's time reference at the format's sampling rate.
    void FillBextDelay();
    void ReadDataSize64();
    void ReadFactChunk();
    void ReadWaveData();
    void SkipCuePoints();
    void ReadId3v2Chunk();
    // A whole chunk read by the tag parser of that registry name, its General stream merged.
    void ReadTagChunk(const char16_t* parserName);
    void FeedWaveDataPiece();

    // ---- AIFF, AIFF-C ----
    void ReadAiffForm();
    void ReadAifcForm();
    void DispatchAiff();
    void ReadAiffCommon();
    void ReadAiffComments();
    void ReadAiffSoundData();
    void ReadAiffTextChunk();

    // ---- Other forms, SMV, CMJP, W3DI ----
    // The body of a top-level chunk or form of these kinds; false when it is none of them.
    bool DispatchOtherFormBody();
    // A chunk inside one of these forms; false when the form is none of them.
    bool DispatchOtherFormChunk();
    void ReadNamingForm(const char16_t* format);
    void ReadCddaFormat();
    void ReadQlcmFormat();
    void ReadRmp3Form();
    void ReadRmp3Data();
    void ReadMidiHeader();
    void ReadMidiTrack();
    void ReadCadpForm();
    void ReadCmp4Form();
    void ReadDivxMenuForm();
    void ReadIndxItem();
    void ReadRcrdForm();
    void DispatchRcrd();
    void ReadSmvHeader();
    void ReadSmvBlock();
    void ReadCmjpForm();
    void ReadW3diTags();

    // ---- Indexes ----
    void ReadOpenDmlIndex(uint32_t streamId);
    void ReadSuperIndexEntries(uint32_t count, uint32_t chunkId);
    void ReadStandardIndexEntries(uint32_t count, uint32_t chunkId);
    void SkipFieldIndexEntries(uint32_t count);
    void ReadLegacyIndex();
    // The rest of an idx1 read in pieces, in each buffer until its end.
    void ReadLegacyIndexPiece();
    // An idx1 not read and not whole in the buffer: its bytes are passed over as they come.
    void PassOverLegacyIndex();
    void ReadRestOfLegacyIndexInPieces(bool read);
    void ReadLegacyIndexEntries(const uint8_t* p, uint64_t count);
    // The index read: its entries are taken into the chunk map and the stream counts.
    void EndLegacyIndex();
    // The entries read give offsets from the start of the file rather than from the 'movi'
    // list type (Idx1Base).
    bool Idx1OffsetsAreAbsolute() const;
    // Adds one chunk to the index; chunks of streams not searched are only counted.
    void StreamLargeMoviChunk(uint32_t code, uint64_t depth, uint64_t here, bool inMovi, uint64_t& size);
    void AddIndexEntry(RiffStreamRecord& record, uint64_t offset, uint32_t size, uint32_t streamId, bool counted = true);
    // What an entry before the ones seen so far changes: the lowest offsets and the early chunks.
    void NoteEarlyIndexEntry(uint64_t offset, uint32_t size, uint32_t streamId);
    void SortChunkIndex();
    // From here on the movi chunks are read (after the index, or at once when none can come).
    void StartSecondPass();

    // ---- movi ----
    void ReadMoviList();
    void ReadMoviChunk();
    // wholeChunk: the rest of the chunk is all its payload left (not a piece of it).
    void FeedChunkToStream(RiffStreamRecord& record, bool wholeChunk);
    // After the last byte of a DV chunk of payloadSize bytes: a chunk that is not a whole number
    // of DIF blocks (a frame cut short) has its last block completed with filler, so that the
    // frame ends with its chunk, as a chunk holds a frame, and the next chunk starts on a block
    // boundary: the frame is listed with what it lacks, the next one as it is.
    void CompleteLastBlock(RiffStreamRecord& record, uint64_t payloadSize);
    void SkipSubtitleChunkHeader();
    // After a chunk of the type its id ends in ("dc", "wb"...) was fed: whether its stream has
    // what it needs.
    void CheckStreamDone(RiffStreamRecord& record, uint16_t chunkType);
    void CheckVideoStreamDone(RiffStreamRecord& record);
    void CheckAudioStreamDone(RiffStreamRecord& record);
    void StopSearching(RiffStreamRecord& record);
    bool IsSearched(uint32_t streamId);
    // The record of a stream id, null when the file has no such stream. The walk of the essence
    // asks for the same two or three ids at every frame: the records last found are kept at hand
    // (a std::map keeps each record in place while others are added; they are forgotten where
    // the streams are cleared).
    RiffStreamRecord* FindStream(uint32_t streamId) {
        if (FoundStreams[0] != nullptr && FoundStreamIds[0] == streamId) return FoundStreams[0];
        if (FoundStreams[1] != nullptr && FoundStreamIds[1] == streamId) return FoundStreams[1];
        const auto found = Streams.find(streamId);
        if (found == Streams.end()) return nullptr;
        FoundSlot ^= 1;
        FoundStreamIds[FoundSlot] = streamId;
        FoundStreams[FoundSlot] = &found->second;
        return &found->second;
    }
    void ForgetFoundStreams() { FoundStreams[0] = FoundStreams[1] = nullptr; }
    uint32_t FoundStreamIds[2] = {0, 0};
    RiffStreamRecord* FoundStreams[2] = {nullptr, nullptr};
    unsigned FoundSlot = 0;
    // The absolute end of the movi list the parser is in (the level-2 element's end).
    uint64_t MoviEnd() const;
    void JumpToNextWantedChunk(bool fromMoviList = false);
    // The second pass's step from a chunk (or the movi list's start) that ends at next.
    void JumpToNextWantedChunkFrom(uint64_t next);
    void CountChunksNotWalked(uint64_t next);
    // After a jump asked for to the index entry under the cursor, past the buffer.
    void ReadIndexedChunkAlone();
    // The check of the index on the second pass. An entry is trusted only where the chunk it
    // names is found: the 8 bytes at p, read at the offset the cursor's entry gives
    // (IndexedArrival), are that chunk's id and size. Where they are not, the index leads
    // nowhere any more: the rest is walked in file order from the end of the last chunk read
    // (LastMoviChunkEnd); false when a jump back there was asked for.
    bool IndexedChunkIsHere(const uint8_t* p) const {
        const RiffChunkIndexEntry& entry = ChunkIndex[ChunkIndexCursor];
        return (Be32At(p) & 0xFFFF0000) == entry.StreamId && Le32At(p + 4) == entry.Size;
    }
    bool WalkMoviInFileOrder(uint64_t here);
    static uint32_t Be32At(const uint8_t* p) {
        return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
               (static_cast<uint32_t>(p[2]) << 8) | p[3];
    }
    static uint32_t Le32At(const uint8_t* p) {
        return (static_cast<uint32_t>(p[3]) << 24) | (static_cast<uint32_t>(p[2]) << 16) |
               (static_cast<uint32_t>(p[1]) << 8) | p[0];
    }
    // Where the chunk the cursor names is to be read (kNone: no arrival to check).
    uint64_t IndexedArrival = kNone;
    // The end of the last movi chunk read on the second pass (the movi body's start before one).
    uint64_t LastMoviChunkEnd = kNone;
    bool ShortJumpsSought = false;
    bool SeekingShortJumps = false;
    // Set by ReadIndexedChunkAlone: the next read was asked for.
    bool IndexedChunkReadAlone = false;
    // The chunks of the second pass that lie whole in the buffer inside a movi list, read one
    // after another without the element loop. False: the pass ends here.
    bool ReadWholeMoviChunks();
    bool EndSearchAmongRecLists(uint64_t chunkEnd);
    // A zero or unreadable chunk id inside movi: the bytes up to the next chunk header that
    // fits become one skipped element. True when it set the element.
    bool ResyncInsideMovi(uint64_t depth);
    // The 8 bytes at p, at file offset `at`, are a movi chunk header whose chunk ends inside the
    // list that ends at enclosingEnd.
    // What does not read as a chunk, at file offset here, is the rest of the input, passed over.
    void PassOverRestOfInput(uint64_t here);
    static bool IsFittingMoviChunkHeader(const uint8_t* p, uint64_t at, uint64_t enclosingEnd);
    // Where a resync that found no header in its buffer goes on (kNone: none pending).
    uint64_t MoviResyncNext = kNone;

    // ---- Metadata ----
    void ReadInfoItem();
    // An item of the INFO list of 'AVI ', of its 'hdrl' or of RMP3: an ID3v1 tag, lyrics and
    // MP3 items passed over, the rest read as INFO items.
    void ReadAviInfoListItem();
    void ReadId3Chunk();
    void ReadJunk();
    void ReadMd5();
    void ReadExifItem();
    void ReadGoogleMetadata();
    void ReadDvTimeCode(WoxLib::WideText& target);
    // The chunk body as text: UTF-8 when it is valid UTF-8, else Windows-1252.
    WoxLib::WideText ReadBodyText();

    // ---- Finishing ----
    void FinishStreamRecord(uint32_t streamId, RiffStreamRecord& record);
    void FinishFactDuration();
    void FinishDvStream(RiffStreamRecord& record, File__Analyze& parser);
    void FinishIndexedStream(uint32_t streamId, RiffStreamRecord& record);

    // The first movi body: idx1 entries outside it are ignored.
    uint64_t FirstMoviBodyStart = kNone;
    uint64_t FirstMoviBodyEnd = 0;
    // The entry under the cursor was not reached yet: its target lay past the end of the
    // movi list then in use, so the next movi list starts with it.
    bool ChunkIndexEntryPending = false;
    bool ChunkIndexSorted = true;
    // Where each sorted run of ChunkIndex after the first starts, while they are few.
    std::vector<size_t> ChunkIndexRunStarts;
    bool ChunkIndexManyRuns = false;
    // Chunks of any stream that lie before the first chunk of stream '00': the audio preload.
    std::vector<RiffChunkIndexEntry> EarlyChunks;
    uint64_t FirstChunk00InIndex = kNone;
    // The two lowest offsets of streams '00' and '01' in the index (for idx1's interleave).
    uint64_t LowestOffsets[2][2] = {{kNone, kNone}, {kNone, kNone}};
    // The offset of the last movi chunk read: no chunk is read twice.
    uint64_t LastChunkOffset = kNone;
    bool FinishDone = false;
};

// A WAVE channel mask as positions text ("Front: L C R, Side: L R, LFE") and counts text
// ("3/2/0.1").
std::string FormatChannelPositions(uint32_t mask);
std::string FormatChannelCounts(uint32_t mask);

// Time code text "HH:MM:SS:FF" to the Delay fields of every stream (source: "ISMP", "tc_A",
// "tc_O").
void FillDelayFromTimeCode(File__Analyze& parser, const char16_t* source, const WoxLib::WideText& timeCode);

// A parser of the registry, by name; null while that parser is not built.
File__Analyze* CreateParserByName(const char16_t* name);

// The constructor function the engine registers as "Riff" and in its probe order.
File__Analyze* CreateFileRiff();

}  // namespace LumoraLib
