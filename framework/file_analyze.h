// File__Analyze: the base class of every parser — input handling, the element loop,
// status steps, field filling and element value readers.
#pragma once

#include <cstdint>
#include <string_view>

#include "framework/fast_bit_reader.h"
#include "framework/file_base.h"
#include "framework/vlc_table.h"
#include "util/bit_stream.h"

namespace LumoraLib {

class Lumora_Internal;  // owner: finishrules (the nested analysis merged in)
struct FillReplayBook;   // fill_replay.h
struct FillReplayBlock;
struct FillReplay;
template <typename R>
class CallRef;

// The levels of a parser's element stack, read and written by depth as an array is. Most
// parsers (the sub-parsers a container makes per track above all) never go deeper than a few
// levels: those are held in place, and the deeper ones are allocated at the first write
// below them. A deeper level not allocated yet reads as a level never written. No level
// moves once it exists, so a reference to one stays good while deeper ones are reached.
class ElementLevelStack {
public:
    static constexpr size_t kLevels = 64;       // level 0 included
    static constexpr size_t kInlineLevels = 8;  // held in place

    ElementLevelStack() = default;
    ElementLevelStack(const ElementLevelStack&) = delete;
    ElementLevelStack& operator=(const ElementLevelStack&) = delete;

    ElementLevelRecord& operator[](size_t depth) {
        if (depth < kInlineLevels) [[likely]]
            return inline_[depth];
        return DeepLevel(depth);
    }
    const ElementLevelRecord& operator[](size_t depth) const {
        if (depth < kInlineLevels) [[likely]]
            return inline_[depth];
        return DeepLevel(depth);
    }
    static constexpr size_t size() { return kLevels; }

private:
    ElementLevelRecord& DeepLevel(size_t depth);
    const ElementLevelRecord& DeepLevel(size_t depth) const;
    ElementLevelRecord inline_[kInlineLevels]{};
    std::unique_ptr<ElementLevelRecord[]> deep_;
};

class File__Analyze : public File__Base {
public:
    // ===== construction, input, element loop, status, sub-parsers (owner: core) =====
    static constexpr size_t kElementLevels = ElementLevelStack::kLevels;
    static constexpr size_t kStreamIdLevels = 16;

    // Reads parsespeed, demux, lineseparator and formatdetection_maximumoffset once.
    File__Analyze();
    ~File__Analyze() override;
    File__Analyze(const File__Analyze&) = delete;
    File__Analyze& operator=(const File__Analyze&) = delete;

    // ---- Input ----
    void StartInput(uint64_t fileSize = kNone);
    // One chunk of input; the chunk is never referenced after the call returns.
    void FeedBuffer(const uint8_t* data, uint64_t size);
    // Drops the buffer; returns the new BufferFileOffset.
    uint64_t ReleaseBuffer();
    void StartSubParser(File__Analyze* subParser, uint64_t fileSize);
    void FeedSubParser(File__Analyze* subParser, const uint8_t* data, uint64_t size);
    void FeedElementToSubParser(File__Analyze* subParser);
    // FeedSubParser for a chunk that begins inside an element the sub-parser's chunk step is
    // reading (a PES packet carried by many transport packets): when that step reads the
    // whole chunk, the element loop is not entered for the empty rest. The caller vouches that
    // the parser's sync check does nothing on no bytes; false (nothing fed) when the sub-parser
    // holds bytes, awaits its file header or has finished.
    bool FeedWholeChunkToSubParser(File__Analyze* subParser, const uint8_t* data, uint64_t size);
    // FeedSubParser for a chunk handed where it lies to a sub-parser whose chunk step only
    // counts what it is given (ChunkStepOnlyCounts): the step is run on the chunk and the
    // sub-parser is left as the pass and the chunk's end leave it, without the calls between.
    // False (nothing fed) when the feed would do more: the sub-parser holds bytes, waits for
    // its file header or a sync check, has a timing parked, is fed for another input size, or
    // the input or its level ends with the chunk.
    bool FeedCountedChunkToSubParser(File__Analyze* subParser, const uint8_t* data, uint64_t size);
    // Whether the chunk step, for every chunk from now on, reads the chunk whole and only counts
    // it: no reader, level, status, jump or timing is touched (plain PCM once it is decided).
    virtual bool ChunkStepOnlyCounts() const { return false; }
    // The same from inside the chunk step: a parser whose step has read its whole buffer, and
    // whose sync check does nothing on no bytes, spares the pass an empty turn of the loop.
    void ChunkStepReadWholeBuffer() { ChunkStepEndsPass = true; }
    // Once a container reaches DV essence, the file is read as a raw DIF stream is: reads of
    // this size stay in the processor's second-level cache between the copy out of the page
    // cache and the scan. Only the parser that owns the reads sets it.
    static constexpr uint64_t kEssenceReadSize = 144000;
    void UseEssenceReadSize(uint64_t size = kEssenceReadSize);
    // The next read's size, through the per-file configuration's hint pointer (when it has one).
    // This is done at every frame of the essence: the pointer is kept at hand, and taken again
    // under the configuration's lock only when the configuration's stamp says it was set anew.
    void WishReadSize(uint64_t size);
    // Called at each frame of such essence with the file offset where its data ends: the next
    // read is sized to end where a later frame is expected to end (a frame end plus a whole
    // number of the distances between the last two frame ends), so that with a steady
    // interleave every frame lies whole in one buffer and is read there, neither cut nor held.
    // An unsteady or unknown distance leaves the essence read size.
    void PlanEssenceRead(uint64_t frameEnd);
    // Clip wrapping (frames one after another from `streamStart` on, in one element): the
    // next read ends where a DIF sequence ends, and the reads after it keep the essence read
    // size, so that the DV parser reads whole sequences and carries no cut block over.
    void AlignEssenceReadsToSequences(uint64_t streamStart);
    // Called at the start of each buffer: the read size that follows an aligning read.
    void ResumeEssenceReadSize() {
        if (EssenceReadSizeNext == 0) return;
        UseEssenceReadSize(EssenceReadSizeNext);
        EssenceReadSizeNext = 0;
    }
    uint64_t EssenceReadSizeNext = 0;

    // ---- Status ----
    void MarkAccepted();
    void MarkFilled();
    void MarkFinished();
    void FinishEarlyIfQuick();
    void Reject();
    void RunUpdate();
    void RequestSeek(uint64_t fileOffset);
    void DistrustElement();
    void DistrustCompleteElement();
    void DropSyncAfterSeek();
    void FinalizeInput();
    void FinishSubParserAtEnd(File__Analyze* subParser);
    // The derived-field pass run once by MarkFinished on an accepted parser.
    void FinishCommon();

    // ---- The element loop ----
    bool ParseBufferPass();
    bool ParseNextElement();
    bool EnsureSync();
    bool VerifySync();
    bool ProcessLeadingHeader();
    bool ProcessElementHeader();
    bool ProcessElementBody();
    // Called by parsers.
    void SetElementLength(uint64_t length);
    void PushElementLevel();
    void PopElementLevel();
    void CloseAllElementLevels();
    // Closes the levels that end where the cursor is, as the loop does before the next
    // element; for a parser that read an element itself. False: the input ends there.
    bool CloseEndedElementLevels();
    void AllowElementCode(uint64_t code);
    bool CheckElementCodeAllowed();
    // Neither cut by the buffer's end nor found wrong (asked after nearly every read: inline).
    bool IsElementIntact() const {
        const ElementLevelRecord& level = ElementStack[ElementDepth];
        return !level.CutByBufferEnd && !level.Distrusted;
    }
    bool HasElementDataLeft() const;
    void SaveElementPath();
    void RestoreElementPath();
    bool SyncOnStartCodePrefix();
    bool RejectIfContainerData();

    // ---- Virtual steps (base bodies: nothing, or answer true) ----
    virtual void SetUpAcceptedStreams() {}
    virtual void CompleteStreamFields() {}
    virtual void RefreshStreamFields() {}
    virtual void FinalizeStreamFields() {}
    virtual bool FindSync() { SyncFound = true; return true; }
    virtual bool ConfirmSync() { return true; }
    virtual void InitAfterFirstSync() {}
    virtual void ConcludeBufferPass() {}
    virtual bool CheckLeadingSignature() { return true; }
    virtual void ReadLeadingHeader() {}
    virtual bool CanReadElementHeader() { return true; }
    // Base: code 0, the element is everything of the enclosing element that is here.
    virtual void ReadElementHeader();
    virtual void ReadElementBody() {}
    virtual void ConsiderEarlyStop() {}
    virtual bool ShouldRestoreSavedPath() { return false; }

    // ---- Identity and nesting ----
    struct StreamIdPathRecord {
        uint64_t Count = 1;
        uint64_t Ids[kStreamIdLevels] = {};
        uint8_t Widths[kStreamIdLevels] = {};
        uint8_t ParserIds[kStreamIdLevels] = {};
    };
    WoxLib::WideText ParserLabel;
    StreamIdPathRecord StreamIdPath;
    WoxLib::WideText SourceFileName;
    bool IsNestedParser = false;
    bool IsElementaryInput = false;
    // Set by a container before a feed when it has more bytes still to give this parser (a
    // sample it lists again, at an offset before the end of the file): reaching the end of
    // the file in that feed then finishes nothing, and the container finishes the parser
    // itself once its walk is over.
    bool MoreInputFollowsEnd = false;

    // ---- Settings copied at construction ----
    float ParseSpeedSetting = 0;
    uint8_t DemuxLevel = 0;
    WoxLib::WideText LineSeparator;

    // ---- Input buffer ----
    const uint8_t* BufferData = nullptr;
    uint64_t BufferLength = 0;
    uint64_t BufferCursor = 0;
    std::unique_ptr<uint8_t[]> HeldBuffer;
    uint64_t HeldBytes = 0;
    uint64_t HeldCapacity = 0;
    uint64_t MinBytesBeforeParse = 0;
    uint64_t MaxHeldBytes = 1048576;
    // In-buffer jumps served for one chunk at most. A parser whose every jump takes it a step
    // along a finite walk (a sample table) may lift it.
    uint64_t PassesPerChunk = 65536;
    // The last frame end and frame distance seen by PlanEssenceRead.
    uint64_t EssenceFrameEnd = 0;
    uint64_t EssenceFramePeriod = 0;
    uint64_t BytesParsedTotal = 0;
    uint64_t ScanResumeOffset = 0;
    // Set when a tail longer than MaxHeldBytes finished the parser: the input was not
    // read to its end.
    bool HeldLimitReached = false;

    // ---- Element state ----
    ElementLevelStack ElementStack;
    uint64_t ElementDepth = 0;
    uint64_t CurrentElementCode = 0;
    uint64_t ElementCursor = 0;
    uint64_t ElementLength = 0;
    uint64_t HeaderLength = 0;
    bool DescendIntoElement = false;
    bool NeedWholeElement = true;
    bool AwaitingLeadingHeader = true;
    bool InDataArea = false;
    std::map<uint64_t, bool> AllowedElementCodes;
    uint64_t SavedDepth = 0;
    uint64_t SavedResumeOffset = 0;
    std::vector<uint64_t> SavedCodes;
    std::vector<uint64_t> SavedEnds;

    // ---- Sync and trust ----
    bool NeedsSync = false;
    bool SyncFound = false;
    uint64_t SyncGiveUpOffset = 1048576;
    uint64_t SyncSearchLimit = 1048576 + 67108864;
    // Bytes parsed after which a top-level parser not accepted yet rejects itself: a parser
    // of a stream of start codes, tried on a file of another format, syncs on a chance start
    // code and would otherwise search the file up to SyncSearchLimit. None by default.
    uint64_t CandidateGiveUpOffset = kNone;
    uint64_t BytesBeforeFirstSync = 0;
    uint64_t TrustCounter = kNone;
    uint64_t TrustScale = 1;

    // ---- Status ----
    ParserStatus StatusBits;
    bool NeverStopEarly = false;
    bool EarlyStopDone = false;

    // ---- Timing and counters ----
    FrameTiming CurrentTiming;
    FrameTiming ParkedTiming;
    FrameTiming NextTiming;
    uint64_t FirstPresentationTime = kNone;
    uint64_t PresentationTimeEnd = 0;
    uint64_t FramesParsed = 0;
    uint64_t FramesAtTimingAdvance = 0;
    uint64_t FramesInChunk = 0;
    uint64_t FieldsParsed = 0;
    uint64_t FieldsAtTimingAdvance = 0;
    uint64_t FrameNumber = kNone;
    uint64_t PendingFrameNumber = kNone;
    uint64_t FramesTotal = kNone;
    uint64_t PaddingBytes = 0;
    double BitRateHint = 0;  // bits per second handed down by a container; 0 = none

private:
    void FeedChunk(const uint8_t* data, uint64_t size, bool refillTrust, uint64_t trustBytes);
    void FeedChunkInPlace(const uint8_t* data, uint64_t size);
    // A chunk read where it lies becomes the buffer, its counters and trust begun anew.
    void BeginChunkInPlace(const uint8_t* data, uint64_t size);
    void FinishChunk();
    uint64_t ChooseStitchLength(uint64_t size) const;
    void KeepTail();
    void EarlyStopCheck();
    void NoteFirstSync();
    void OnSyncNotFound();
    void DetachBitReaders();
    // Writes the Options column of an existing extra field.
    void SetExtraFieldOptions(StreamKind kind, uint64_t position, const char* name,
                              const char16_t* options);
    ElementLevelRecord& CurrentLevel() { return ElementStack[ElementDepth]; }
    const ElementLevelRecord& CurrentLevel() const { return ElementStack[ElementDepth]; }
    uint64_t BytesToLevelEnd(const ElementLevelRecord& level, uint64_t position) const;

    // Pushes beyond the last level of the stack are only counted, so that pops match.
    uint64_t ElementOverflowDepth = 0;
    // The end of the element the last pass waited for (kNone: unknown), so that the
    // next chunk completes it with a small copy instead of copying the whole chunk.
    uint64_t WaitedElementEnd = kNone;
    // The read-size hint pointer of ReadSizeHintConfig as it was at its stamp ReadSizeHintStamp.
    const void* ReadSizeHintConfig = nullptr;
    uint64_t ReadSizeHintStamp = 0;
    uint64_t* ReadSizeHint = nullptr;
    // Set by FeedWholeChunkToSubParser or ChunkStepReadWholeBuffer for the one pass it is in.
    bool ChunkStepEndsPass = false;

public:
    // ===== end core =====

    // ===== field filling, streams, reading and clearing fields (owner: store) =====
    // A value filled for a stream that does not exist yet: the stream it is meant for
    // (kind None: whatever stream is added next), and the field by parameter index or,
    // when Index is kNone, by name.
    struct PendingFieldRow {
        StreamKind Kind = Stream_None;
        uint64_t Position = kNone;
        uint64_t Index = kNone;
        std::string Name;
        WoxLib::WideText Value;
    };
    using PendingFieldQueue = std::vector<PendingFieldRow>;
    // More waiting values than this are dropped: a stream that never comes must not
    // make the queue grow without end.
    static constexpr size_t kMaxPendingFields = 4096;

    // Stores a value (appended after the "tagseparator" text unless replace) and
    // derives the fields that follow from it. Nothing before acceptance, for a kind
    // above None or an index the kind's table does not have.
    void FillField(StreamKind kind, uint64_t position, uint64_t index, const WoxLib::WideText& value,
                   bool replace = false);
    // A name of the kind's table goes to FillField; any other becomes an extra field.
    void FillFieldByName(StreamKind kind, uint64_t position, const char* name,
                         const WoxLib::WideText& value, bool replace = false);

    // Typed fills: the value as text, then FillField.
    void FillUInt8(StreamKind kind, uint64_t position, uint64_t index, uint8_t value,
                   uint8_t radix = 10, bool replace = false);
    void FillUInt16(StreamKind kind, uint64_t position, uint64_t index, uint16_t value,
                    uint8_t radix = 10, bool replace = false);
    void FillUInt32(StreamKind kind, uint64_t position, uint64_t index, uint32_t value,
                    uint8_t radix = 10, bool replace = false);
    void FillUInt64(StreamKind kind, uint64_t position, uint64_t index, uint64_t value,
                    uint8_t radix = 10, bool replace = false);
    void FillInt32(StreamKind kind, uint64_t position, uint64_t index, int32_t value,
                   uint8_t radix = 10, bool replace = false);
    void FillInt64(StreamKind kind, uint64_t position, uint64_t index, int64_t value,
                   bool replace = false);
    void FillFloat32(StreamKind kind, uint64_t position, uint64_t index, float value,
                     uint8_t decimals = 3, bool replace = false);
    void FillFloat64(StreamKind kind, uint64_t position, uint64_t index, double value,
                     uint8_t decimals = 3, bool replace = false);
    // length WoxLib::kUntilZero: up to the first zero byte. Without utf8 the bytes are
    // taken in the local code page.
    void FillCharText(StreamKind kind, uint64_t position, uint64_t index, const char* text,
                      size_t length = WoxLib::kUntilZero, bool utf8 = true, bool replace = false);
    void FillByteString(StreamKind kind, uint64_t position, uint64_t index, const std::string& text,
                        bool utf8 = true, bool replace = false);
    void FillWideText(StreamKind kind, uint64_t position, uint64_t index, const char16_t* text,
                      bool replace = false);
    // Typed fills by name: the value as decimal text, then FillFieldByName.
    void FillNamedUInt8(StreamKind kind, uint64_t position, const char* name, uint8_t value);
    void FillNamedUInt16(StreamKind kind, uint64_t position, const char* name, uint16_t value);
    void FillNamedUInt32(StreamKind kind, uint64_t position, const char* name, uint32_t value,
                         bool replace = false);
    void FillNamedUInt64(StreamKind kind, uint64_t position, const char* name, uint64_t value,
                         bool replace = false);
    void FillNamedInt32(StreamKind kind, uint64_t position, const char* name, int32_t value,
                        bool replace = false);
    void FillNamedFloat32(StreamKind kind, uint64_t position, const char* name, float value,
                          uint8_t decimals = 3);
    void FillNamedFloat64(StreamKind kind, uint64_t position, const char* name, double value,
                          uint8_t decimals = 3);
    void FillNamedUtf8(StreamKind kind, uint64_t position, const char* name, const char* value,
                       bool replace = false);
    void FillNamedWideText(StreamKind kind, uint64_t position, const char* name,
                           const char16_t* value);

    // Adds a stream (inserted at the position when it is below the kind's count, else
    // appended), makes it current and applies the values waiting for it. Returns its
    // position; kNone when refused; 0 for kind None, which only resets the cursor.
    uint64_t AddStream(StreamKind kind, uint64_t position = kNone);
    // Removes a stream and renumbers the others. Returns the remaining count minus 1
    // (kNone when none remain, or when refused).
    uint64_t RemoveStream(StreamKind kind, uint64_t position);
    // No current stream; the waiting values are dropped.
    void ResetCurrentStream();
    // The fields that follow all the streams of a kind, the numbering (StreamCount,
    // StreamKindID, StreamKindPos) and the General lists (<Kind>_Format_List and the
    // like), are written here for what changed since the last call, not at each added
    // stream or filled format: a file of many streams costs time in proportion to them.
    // Run by MarkFilled, RunUpdate and MarkFinished, before the per-file object reads the
    // description, and before GetField or GetFieldByName reads one of these fields.
    void SettleStreamSummaries();
    // The General lists of a kind, as bits. (In a struct of their own, so that no name of a
    // parser's is shadowed by them.)
    struct GeneralLists {
        static constexpr uint8_t Codecs = 1, Languages = 2, Formats = 4, FormatsWithHint = 8, All = 15;
    };
    // A fill of what the lists show, in the stream at position: they are rebuilt from the
    // streams of the kind. A change of it that runs no rule (a field emptied, a plain store)
    // is only noted: the lists see it at their next rebuild.
    void NoteGeneralListsChanged(StreamKind kind, uint64_t position, uint8_t lists);
    void NoteGeneralListFieldChangedQuietly(StreamKind kind, uint64_t position, uint64_t index);

    // Runs `fills` (which returns whether its outcome may be recorded) on the block's stream,
    // or writes what it did to an earlier stream of the same content rows under the same key
    // (fill_replay.h). `noted`, asked after the fills, gives the General lists they noted.
    // True: replayed.
    bool ReplayFillBlock(FillReplayBook& book, std::u16string_view key, const FillReplayBlock& block,
                         CallRef<bool> fills, CallRef<uint8_t> noted);
    // The stream is a track's of a parser of its own, accepted, and holds no extra field: a
    // block's reach is then what its fills and rules say.
    bool FillsStayInStream(StreamKind kind, uint64_t pos) const;
    // The General lists a replayed record noted, told of the stream's items the record holds.
    void NoteReplayedGeneralLists(StreamKind kind, uint64_t pos, const FillReplay& replay);
    // Off: every block is run (to compare the two).
    bool ReplayFillBlocks = true;
    uint64_t FillsReplayed = 0;

    // Copies of stored texts (Value) or of table columns; empty when absent.
    WoxLib::WideText GetField(StreamKind kind, uint64_t position, uint64_t index,
                              FieldInfoKind info = FieldInfoKind::Value);
    WoxLib::WideText GetFieldByName(StreamKind kind, uint64_t position, const char* name);
    // Empties a standard field (and its human-readable companions when "readbyhuman"
    // is on); an index past the standard rows removes that extra field.
    void ClearField(StreamKind kind, uint64_t position, uint64_t index);
    // Empties a standard field as ClearField, or the value of an extra field.
    void ClearFieldByName(StreamKind kind, uint64_t position, const char* name);

    PendingFieldQueue PendingFields;

private:
    // The kind's row of a field named in bytes; npos when the kind's table has none.
    size_t TableRowOfName(StreamKind kind, const char* name) const;
    void QueuePendingField(StreamKind kind, uint64_t position, uint64_t index, const char* name,
                           const WoxLib::WideText& value, bool replace);
    void ReplayPendingFields(StreamKind kind, uint64_t position);
    void FillExtraField(StreamKind kind, uint64_t position, const char* name,
                        const WoxLib::WideText& value, bool replace);
    void StoreFileIdentity(uint64_t generalPosition);
    // Keeps the General count of a kind in step with its streams, and marks its lists for
    // the next settle; position is the stream added (inserted) or removed.
    void UpdateGeneralKindSummary(StreamKind kind, uint64_t position, bool added);
    void WriteStreamNumbering(StreamKind kind);
    // A count or place written as FillUInt64 with replace writes it, straight into the store
    // when the row derives nothing (the numbering and count rows): the same text, without
    // making a text to fill with. Nothing when the fill would store nothing.
    void StoreCountField(StreamKind kind, uint64_t position, uint64_t index, uint64_t value);
    // A stream just added gets its count of fields, its kind and the kind's name.
    void WriteFirstRows(StreamKind kind, uint64_t added);
    // Whether a count written to the row is only stored (the row derives nothing).
    bool PlainCountRow(StreamKind kind, uint64_t index) const;
    // Whether reading this field must settle the summaries first.
    bool IsUnsettledField(StreamKind kind, uint64_t index);
    void SettleBeforeRead(size_t kind, uint64_t index) override;
    // A General field was written other than by a settle: a list keeps what was written.
    void NoteGeneralFieldWritten(uint64_t index);
    // A list's items, one per stream of its kind as the list field's text splits on " / ":
    // kept in step at each change, joined into the field at the next settle. Rebuilding a
    // list takes in the stream filled and those changed quietly; when an item holds " / "
    // itself, or a list is out of step with the streams, the whole list is split again.
    struct GeneralListState {
        std::vector<WoxLib::WideText> Items;
        std::vector<uint64_t> Quiet;  // streams changed quietly since the last rebuild
        bool Whole = false;           // too many of them: the next rebuild reads every stream
    };
    void RebuildGeneralList(StreamKind kind, size_t list, uint64_t position);
    void FindGeneralListRows();
    // What SettleStreamSummaries has to write, by kind: the numbering, and the General
    // lists (GeneralLists bits).
    std::array<bool, kKindCount> NumberingStale{};
    std::array<uint8_t, kKindCount> ListsStale{};
    // The General count of a kind's streams ("AudioCount"), when a stream was added or
    // removed since it was last written; AnyCountStale when one of them is.
    std::array<bool, kKindCount> CountStale{};
    bool AnyCountStale = false;
    // Made at the first list kept in step: only a parser that writes General lists (not a
    // sub-parser) holds them. Not made yet, every list reads as one never kept.
    std::unique_ptr<std::array<std::array<GeneralListState, 4>, kKindCount>> ListStates;
    std::array<GeneralListState, 4>& ListStatesOf(size_t kind) {
        if (!ListStates) ListStates = std::make_unique<std::array<std::array<GeneralListState, 4>, kKindCount>>();
        return (*ListStates)[kind];
    }
    bool Settling = false;
    // The General rows of the lists, by kind and list (kNone when absent); found once.
    std::array<std::array<uint64_t, 4>, kKindCount> GeneralListRows{};
    // The lowest and highest of them: a General row outside is no list.
    uint64_t GeneralListRowLow = kNone;
    uint64_t GeneralListRowHigh = 0;
    bool GeneralListRowsFound = false;
    // 1 + the General row of each kind's stream count ("AudioCount"...), kNone when there is
    // none, 0 until looked up.
    std::array<uint64_t, kKindCount> GeneralCountRows{};

public:
    // ===== end store =====

    // ===== element value readers and bit readers (owner: readers) =====
    // Every reader works at the element's read position (BufferCursor + ElementCursor)
    // and never reads outside the element nor outside the buffer. Data that runs short
    // distrusts the element (it waits for more input when its bytes are not all here)
    // and the result is 0, false or the empty text; as the cursor then sits at the
    // element's end, every later read of the element gives the same.

    // The parser's bit readers. While BitReader is attached ElementCursor does not move;
    // EndBitReading accounts for the bytes it consumed.
    FastBitReader BitReader;
    WoxLib::BitStream_LE BitStreamLE;

    // Points BitReader at the element's bytes from ElementCursor to the element's end
    // (cut at the buffer's end); nothing when the cursor is past the element.
    void AttachFastBitReader();
    // Drops the unread bits of the current byte, advances ElementCursor by the bytes
    // consumed since attaching and detaches the reader.
    void EndBitReading();
    void AttachBitStream();
    void DetachBitStream();

    // ---- Byte readers: the width in bytes, advancing ElementCursor (Peek: not moving it) ----
    void ReadUInt8(uint8_t& out) {
        const uint8_t* p = TakeElementBytes(1);
        out = p ? p[0] : 0;
    }
    void ReadUInt16BE(uint16_t& out) {
        const uint8_t* p = TakeElementBytes(2);
        out = p ? static_cast<uint16_t>((p[0] << 8) | p[1]) : 0;
    }
    void ReadUInt16LE(uint16_t& out);
    void ReadUInt24LE(uint32_t& out);
    void ReadUInt32BE(uint32_t& out) {
        const uint8_t* p = TakeElementBytes(4);
        out = p ? (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                      (static_cast<uint32_t>(p[2]) << 8) | p[3]
                : 0;
    }
    void ReadUInt32LE(uint32_t& out);
    void ReadUInt40BE(uint64_t& out);
    void ReadUInt48BE(uint64_t& out);
    void ReadUInt56BE(uint64_t& out);
    void ReadUInt64BE(uint64_t& out);
    void ReadUInt64LE(uint64_t& out);
    void PeekUInt40BE(uint64_t& out);
    void PeekUInt48BE(uint64_t& out);
    void PeekUInt56BE(uint64_t& out);
    void PeekUInt64BE(uint64_t& out);
    // High half = bytes 0-7 big-endian, low half = bytes 8-15 big-endian.
    void ReadUInt128BE(WoxLib::Unsigned128& out);
    // Low half = bytes 0-7 little-endian, high half = bytes 8-15 little-endian.
    void ReadUInt128LE(WoxLib::Unsigned128& out);
    // High half = bytes 0-7 read little-endian, low half = bytes 8-15 read big-endian.
    void ReadGuid(WoxLib::Unsigned128& out);
    void ReadFloat64BE(double& out);
    // A two's-complement integer part of integerBits bits and a fraction of the rest of
    // 32 bits (16: the 16.16 form, 2: the 2.30 form).
    void ReadFixedPoint32BE(uint8_t integerBits, float& out);

    // ---- Variable-length integers ----
    // EBML: the length from the leading zero bits (1 to 8 bytes), the marker bit removed;
    // the single byte FF stands for "up to the end of the input".
    void ReadEbmlVarUInt(uint64_t& out);
    void ReadEbmlVarInt(int64_t& out);
    // Groups of 7 bits, most significant first, the high bit set on all but the last byte.
    void ReadSevenBitVarUInt(uint64_t& out);
    void SkipSevenBitVarUInt();

    // ---- Texts of `count` bytes (too short: the text is emptied) ----
    void ReadTextLocal(uint64_t count, WoxLib::WideText& out);
    void ReadTextLatin1(uint64_t count, WoxLib::WideText& out);
    void ReadTextLatin2(uint64_t count, WoxLib::WideText& out);
    void ReadTextUtf8(uint64_t count, WoxLib::WideText& out);
    void ReadTextUtf16BE(uint64_t count, WoxLib::WideText& out);
    // FF FE: little-endian, FE FF: big-endian (both from byte 2); no mark: little-endian;
    // two zero bytes first: empty.
    void ReadTextUtf16(uint64_t count, WoxLib::WideText& out);
    void ReadByteString(uint64_t count, std::string& out);

    // ---- Skips ----
    // The whole element as text; only while nothing of it has been read.
    void SkipElementAsLocalText();
    // A length byte L, L bytes, and a pad byte when L is even.
    void SkipPascalStringEven();

    // ---- Bit readers on BitReader (attach it first) ----
    void ReadBitFlag(bool& out) {
        if (BitReader.BitsRemaining == 0) {
            out = false;
            DistrustElement();
            return;
        }
        out = BitReader.ReadUpTo8Bits(1) != 0;
    }
    void PeekBitFlag(bool& out);
    void ReadBitsToUInt8(uint8_t count, uint8_t& out) {
        if (BitReader.BitsRemaining < count) {
            out = 0;
            DistrustElement();
            return;
        }
        out = BitReader.ReadUpTo8Bits(count);
    }
    void ReadBitsToUInt16(uint8_t count, uint16_t& out);
    void ReadBitsToUInt32(uint8_t count, uint32_t& out);
    // A marker bit: missing distrusts the element; of the wrong value, the element is
    // wrong even when it is incomplete.
    void ExpectZeroBit();
    void ExpectOneBit();
    // Exp-Golomb codes ue(v) and se(v).
    void ReadExpGolombUnsigned(uint32_t& out);
    void ReadExpGolombSigned(int32_t& out);
    void SkipExpGolomb();
    // The interleaved Exp-Golomb code of Dirac / VC-2.
    void ReadInterleavedExpGolomb(uint32_t& out);
    // No distrust: too few bits only empty the reader and set its Overrun.
    void PeekOneBit(bool& out);
    void SkipOneBit() { BitReader.SkipBits(1); }
    void SkipBitsSmall(uint8_t count) { BitReader.SkipBits(count); }
    void SkipBits(uint64_t count) { BitReader.SkipBits(count); }

    // ---- Variable-length codes: the index of the matching entry; no match distrusts ----
    void ReadVlc(const VlcTable& table, uint64_t& index);
    void SkipVlc(const VlcTable& table);
    void ReadVlcBitwise(const VlcCode* codes, uint64_t& index);
    void SkipVlcBitwise(const VlcCode* codes);

    // ---- Reader on BitStreamLE (attach it first) ----
    void ReadBitStreamToUInt8(uint8_t count, uint8_t& out);

private:
    // The next `count` bytes of the element, or null when they are not all inside the
    // element and inside the buffer.
    const uint8_t* ElementBytes(uint64_t count) const {
        if (ElementCursor > ElementLength || count > ElementLength - ElementCursor) return nullptr;
        if (!BufferData || BufferCursor > BufferLength) return nullptr;
        const uint64_t inBuffer = BufferLength - BufferCursor;
        if (ElementCursor > inBuffer || count > inBuffer - ElementCursor) return nullptr;
        return BufferData + BufferCursor + ElementCursor;
    }
    // As ElementBytes, consuming them; a shortage distrusts the element.
    const uint8_t* TakeElementBytes(uint64_t count) {
        const uint8_t* p = ElementBytes(count);
        if (!p) {
            DistrustElement();
            return nullptr;
        }
        ElementCursor += count;
        return p;
    }
    // The bytes of the element that are in the buffer, from ElementCursor.
    uint64_t ElementBytesInBuffer() const;
    // The read position (absolute) lies before the current level's end.
    bool ReadPositionBeforeLevelEnd() const;
    uint64_t ReadBigEndian(uint64_t count, bool consume);
    template <class Text>
    bool TakeText(uint64_t count, Text& out, const uint8_t*& bytes);
    bool ReadExpGolombCode(uint64_t& code);
    bool SkipSevenBitGroups(uint64_t* value);

public:
    // ===== end readers =====

    // ===== merging streams and finishing (owner: finishrules) =====
    // Folds stream `sourcePosition` of `other` into this parser's stream `targetPosition`
    // (created, with any streams before it, when missing). The sub-parser's values take
    // over (only into empty fields without overwrite), except that this stream's own
    // geometry, frame rate, delay and source stay when they differ: the other values
    // then go to the "_Original" fields. False when refused (nothing changed).
    bool MergeStream(File__Analyze* other, StreamKind kind, uint64_t sourcePosition,
                     uint64_t targetPosition, bool overwrite);
    // Appends every Video .. Menu stream of `other` and merges it in with overwrite.
    // Returns the number of the other parser's streams visited.
    uint64_t MergeAllStreams(File__Analyze* other);
    // Copies every stream a nested analysis holds (General without this file's own
    // identity fields); empty fields there empty them here. Returns its stream count.
    uint64_t MergeFromEngine(Lumora_Internal* engine);
    // Copies the non-empty fields of the nested analysis's Video stream 0 (from ID on).
    bool MergeVideoFieldsFromEngine(Lumora_Internal* engine);

    // One finishing pass over every stream: the rules common to all kinds, then the
    // Video and Audio rules. Fills only empty fields.
    void FinishEachStream();
    void FinishStreamCommon(StreamKind kind, uint64_t position);
    void FinishVideoStream(uint64_t position);
    void FinishAudioStream(uint64_t position);
    // General totals from the streams, the bit rate of a lone video stream from the
    // overall rate, then UnifyGeneralTags.
    void FinishContainerTotals();
    // Title / Movie / Track made consistent in General stream 0; a numeric Genre named.
    void UnifyGeneralTags();
    // The input was read up to its end (the buffer ends where the file does).
    bool InputSeenToEnd() const;

private:
    // A lone video (or audio) stream takes the frame counter as its FrameCount.
    void FillFrameCountFromCounter(StreamKind kind);
    // A single numbered image file: its numbered successors on disk join the name list.
    void FindImageSequence();
    // A sequence of images described as one Video stream.
    void TurnImageSequenceIntoVideo();

public:
    // ===== end finishrules =====

    // ===== shared parser state and skips (owner: services) =====
    // Set by a parser (in its constructor) that takes each packet's clock, presentation
    // and decoding times from the container feeding it: such a container copies them
    // into this parser's CurrentTiming before every feed.
    bool WantsFeederTiming = false;
    // Set by a video parser that met caption or ancillary data; the containers feeding
    // it read it and scan further so that the captions get described.
    bool NeedsLongerScan = false;
    // Set by a parser whose description counts or measures every frame it is given (the
    // statistics of AC-3, the frame-size extremes of LATM): a container that reads only
    // parts of a file reads the spans it always read once it carries such a stream, so that
    // these figures stay what they were.
    bool CountsFramesRead = false;
    // Decoding times kept by parsers, in nanoseconds: the first one seen (kNone: none
    // yet) and the highest one reached (0: none yet).
    uint64_t DtsBegin = kNone;
    uint64_t DtsEnd = 0;
    // Field pictures counted in the current chunk, beside FramesInChunk; zeroed by
    // every FeedBuffer.
    uint64_t FieldCounterInBlock = 0;

    // Skips `count` bytes of the current element. Fewer left than that distrusts the
    // element as a reader running short does (it waits when its bytes are not all in
    // the buffer, else it is wrong) and leaves the cursor at the element's end. Not for
    // use while BitReader is attached (ElementCursor does not follow it then).
    void SkipBytes(uint64_t count);
    // ===== end services =====
};

// Every element opens and closes levels: these run once or twice per element.
inline void File__Analyze::PushElementLevel() {
    if (ElementDepth + 1 >= kElementLevels) {
        ++ElementOverflowDepth;
        return;
    }
    const ElementLevelRecord& parent = ElementStack[ElementDepth];
    ElementLevelRecord& level = ElementStack[ElementDepth + 1];
    level.Code = 0;
    level.EndOffset = parent.EndOffset;
    level.CutByBufferEnd = parent.CutByBufferEnd;
    level.Distrusted = parent.Distrusted;
    level.CompleteInBuffer = parent.CompleteInBuffer;
    ++ElementDepth;
}

inline void File__Analyze::PopElementLevel() {
    if (ElementOverflowDepth != 0) {
        --ElementOverflowDepth;
        return;
    }
    if (ElementDepth == 0) return;
    const ElementLevelRecord& closed = ElementStack[ElementDepth];
    ElementLevelRecord& parent = ElementStack[ElementDepth - 1];
    parent.Distrusted = closed.Distrusted;
    parent.CutByBufferEnd = closed.CutByBufferEnd;
    --ElementDepth;
}

}  // namespace LumoraLib
