// Lumora_Internal: the analysis of one input.
//
// It holds the input's names and its per-file configuration, chooses how the input is
// read (a file, a folder structure, nothing for network addresses), owns the reader and
// the parser, owns the description the parser fills (the stream tables, lent to the
// parser so that the description outlives it) and answers field queries on it.
//
// The work (DoWork) runs on the caller's thread, or with the option "thread" on a worker
// thread of the object's own; everything shared is guarded by Lock, taken before
// Config.Lock.
//
// Parsers and readers see the input in one frame of reference: offsets counted from the
// first byte the parser is given (the start of the partial range, 0 without one). The
// file reader converts them to file positions.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/file_config.h"
#include "framework/file_analyze.h"
#include "util/section_lock.h"
#include "util/thread.h"
#include "util/wide_text.h"

namespace LumoraLib {

class Reader_File;
struct ParserRegistryRow;

class Lumora_Internal : public WoxLib::Thread {
public:
    static constexpr uint64_t kNone = ~static_cast<uint64_t>(0);

    Lumora_Internal();
    ~Lumora_Internal() override;
    Lumora_Internal(const Lumora_Internal&) = delete;
    Lumora_Internal& operator=(const Lumora_Internal&) = delete;
    void DeleteSelf() { delete this; }

    // ---- Life and options ----
    // Per-file options ("file_..."), a few of the object's own ("thread",
    // "create_dummy", "language_update"), the rest to the library configuration.
    WoxLib::WideText SetOption(const WoxLib::WideText& name, const WoxLib::WideText& value);
    // Releases the previous input, then analyses the name (a file, a folder, or with
    // "File_FileNameFormat" = "CSV" a comma-separated list of which the first is
    // analysed). Without thread mode the input is analysed before the call returns and
    // the result is 1 when a format was recognised (a General stream exists), else 0.
    // In thread mode the worker is started and the result is 0.
    uint64_t OpenByName(const WoxLib::WideText& name);
    // Stops a running worker, forgets the description, the parser and the reader.
    void ReleaseFile();

    // In thread mode: waits until the work of the last OpenByName has ended, at most the
    // given time. True when it has ended (or no work was started).
    bool WaitUntilWorkEnded(std::chrono::milliseconds timeout);
    // FileConfig::Progress, read under both locks.
    float GetProgress();

    // ---- Buffer interface (file reader, folder reader, parsers feeding from memory) ----
    // Makes a parser when there is none (the forced parser option, else the multiple
    // parser that feeds every parser at once until one accepts), attaches the stream
    // tables, sets the parser's file name when one is given and starts its input of
    // byteCount bytes. 1 when a parser was prepared, 0 when the forced one is unknown.
    uint32_t PrepareParser(uint64_t byteCount, const WoxLib::WideText& name);
    // A new input size and/or a new input offset (after a jump): kNone for either one
    // that does not change. Sends OffsetChanged (accepted parser) or ParseStart.
    uint32_t StartInput(uint64_t fileSize, uint64_t fileOffset);
    // Feeds one chunk; the parser's status bits (0 without a parser). With seekRequest, also
    // what GetSeekRequest answers after the chunk, read in the same hold of the lock: a reader
    // that asks after every chunk takes the lock once per read instead of twice.
    uint32_t FeedInputChunk(const uint8_t* data, uint64_t size, uint64_t* seekRequest = nullptr);
    // The same for a reader that read the input's seekability ("file_isseekable") itself, in a
    // hold of the configuration's lock it takes for each read anyway: a jump asked for (in some
    // containers at every frame) then costs no hold of its own.
    uint32_t FeedInputChunk(const uint8_t* data, uint64_t size, uint64_t* seekRequest, bool inputSeekable);
    // The parser's jump target, or kNone when there is none or it lies within the next
    // 65,536 bytes of its buffer (reading on serves it).
    uint64_t GetSeekRequest();
    // Ends the parser's input (sends ParseEnd); the parser is then destroyed unless
    // the input is a sub-input or "File_KeepInfo" is set. False without a parser.
    bool FinalizeInput();

    // ---- Parser choice ----
    // Destroys the current parser, then makes the parser of the registry row with this
    // name (exact comparison). False when the name is unknown: there is no parser then.
    bool CreateParserByName(const WoxLib::WideText& parserName);
    // Tries every probe-order parser on the file in turn until one accepts it. 1 when one
    // did; 0 otherwise (the last candidate, File_Unknown, stays as the parser).
    int ProbeParsersInOrder(const WoxLib::WideText& fileName);
    // Destroys the current parser, empties the description and installs a new parser
    // made from the row, with the row's read size as the read wish. Takes the lock.
    void InstallParser(const ParserRegistryRow& row);
    // Destroys the current parser (if any). Takes the lock.
    void DestroyParser();
    // The reader of the input, made when there is none.
    Reader_File& EnsureReader();

    // ---- Queries (empty texts and 0 out of range) ----
    WoxLib::WideText GetField(int32_t kind, uint64_t number, uint64_t index, FieldInfoKind info);
    WoxLib::WideText GetFieldByName(int32_t kind, uint64_t number, const WoxLib::WideText& name,
                                    FieldInfoKind info = FieldInfoKind::Value,
                                    FieldInfoKind searchColumn = FieldInfoKind::Name);
    // number kNone: the number of streams of the kind; else the field count of the stream.
    uint64_t CountStreamsOrFields(int32_t kind, uint64_t number = kNone);

    // ---- Members (guarded by Lock) ----
    // Declared first, destroyed last: the parser points to them.
    FileConfig Config;
    StreamValueStore StreamValues;
    StreamExtraStore StreamExtras;
    WoxLib::SectionLock Lock;

    std::unique_ptr<File__Analyze> Parser;
    std::unique_ptr<Reader_File> Reader;
    // True while the parser is a multiple-parsing parser made by PrepareParser.
    bool ParserIsMultiple = false;
    int ThreadMode = 0;
    bool WorkerStarted = false;

protected:
    void DoWork() override;

private:
    // The stream tables emptied (7 kinds kept). Lock held.
    void ClearStreamsLocked();
    // The field count of a stream of a valid kind. Lock held.
    uint64_t FieldCountLocked(size_t kind, uint64_t number);
    WoxLib::WideText GetFieldLocked(size_t kind, uint64_t number, uint64_t index, FieldInfoKind info);
    void RunUpdateLocked();
    uint64_t SeekRequestLocked() const;
    // FeedInputChunk; seekable: the input's seekability as the caller read it (null: read here).
    uint32_t FeedChunkWithSeekability(const uint8_t* data, uint64_t size, uint64_t* seekRequest, const bool* seekable);
    void MarkWorkEnded();

    std::mutex workMutex_;
    std::condition_variable workEnded_;
    bool workRunning_ = false;
};

// True when the name is a network address: a scheme of a letter followed by letters,
// digits, "+", "." or "-", then "://". Any other name, ":" or not, is a local path.
bool IsNetworkName(const WoxLib::WideText& name);

}  // namespace LumoraLib
