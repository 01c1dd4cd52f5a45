// Reader_File: connects a file on disk to a parser.
//
// For one file name of a per-file object it announces the file (ParseStart), picks a
// parser (the forced format, the file's extension, else the fixed probe order), applies
// the partial byte range ("File_Partial_Begin" / "File_Partial_End"), reads the file in
// reads whose size the parser chooses, follows the parser's jumps, notices a file that
// grows while it is read, and feeds every read to the parser.
//
// The parser sees the range as its whole input: its offsets count from RangeBegin. The
// reader keeps the file position itself (absolute), so that every jump decision
// compares values of one frame of reference.
//
// After a long run of reads in order from a regular file, the reader goes on by reads or maps the
// file window by window and gives the parser its reads in place in the window, without the copy of
// a read: whichever costs less on the machine, as it measures on the run itself. The parser gets
// the same bytes, offsets and sizes either way.
#pragma once

#include <cstdint>

#include "engine/reader_directory.h"
#include "framework/stream_kind.h"
#include "util/disk_file.h"
#include "util/platform/mapped_view.h"

namespace LumoraLib {

class Reader_File : public Reader__Base {
public:
    static constexpr uint64_t kNone = ~static_cast<uint64_t>(0);
    // Jumps shorter than this are served by reading on.
    static constexpr uint64_t kSeekThreshold = 0x20000;
    // The largest read a parser may ask for; a larger wish is cut to it.
    static constexpr uint64_t kMaxReadSize = 64ull * 1024 * 1024;
    // A run in order is long once this many bytes were read in a row without a jump sought back or
    // far ahead: a quick description reads less than that (and maps nothing it would not read),
    // a whole read reads on to the end.
    static constexpr uint64_t kMapAfter = 32ull * 1024 * 1024;
    // A long run is served through windows or by reads, whichever took less processor time a byte
    // over stretches of at least this length (a window, for windows), timed in turn, this many of
    // each. The copy of a read costs more than mapping the bytes on some processors, less on
    // others (where the parser's loads from a window miss the cache that a copy had filled). What
    // a byte costs also changes along a file, by as much as four times over a few MiB, with where
    // the system holds its pages: short stretches in turn weigh both ways on alike pages. The run
    // measures again after this many bytes.
    static constexpr uint64_t kMeasureStretch = 4ull * 1024 * 1024;
    static constexpr int kMeasureRounds = 8;
    static constexpr uint64_t kMeasureAgainAfter = 1ull << 30;
    // The window mapped at a time: large enough that mapping it costs little against its bytes,
    // small enough that the pages it holds keep the memory flat. Windows start at a multiple of
    // the system's block (2 MiB), so the next one starts a block or two on: each holds the
    // last block of the one before.
    static constexpr uint64_t kMapWindow = 6ull * 1024 * 1024;

    Reader_File() = default;
    ~Reader_File() override;

    // Format choice and the whole read. 1 when a parser accepted the file.
    int64_t ProbeInput(Lumora_Internal& file, const WoxLib::WideText& name) override;
    // Opens the file (kept open between probe candidates), applies the range, prepares
    // the installed parser and runs the read loop. Nonzero when the parser ended
    // accepted; 0 when the file cannot be opened or the parser did not accept it.
    int64_t OpenAndRead(Lumora_Internal& file, const WoxLib::WideText& name);
    // The read loop.
    uint32_t ReadAndFeed(Lumora_Internal& file) override;
    // Closes the file.
    void CloseFile();

    WoxLib::DiskFile File;
    ParserStatus LastStatus;
    uint64_t RangeBegin = 0;
    uint64_t RangeEnd = kNone;
    // The file position (absolute); kNone when unknown.
    uint64_t Position = 0;
    // The last OpenAndRead could not open the file.
    bool OpenFailed = false;
    // A read failed before the end of the data: the input was not read to its end.
    bool ReadFailed = false;
    // The system's error code of the failed open or read (0 when unknown).
    int ErrorCode = 0;
    // The file became shorter while it was read (by any candidate of the last probe):
    // its end came before the size it had.
    bool Shrunk = false;
    // Bytes read from the file by the last probe, all candidates together.
    uint64_t BytesRead = 0;

    // How the last read of a long run in order was served (Unknown: no long run).
    enum class LongRunWay { Unknown, Reads, Windows };
    LongRunWay WayTaken = LongRunWay::Unknown;
    // What the last measure of the process found, for the benches: the processor time a byte of
    // each way took (seconds, the median of its stretches) and the way kept.
    struct WayMeasure {
        double ReadCost = 0;
        double WindowCost = 0;
        LongRunWay Kept = LongRunWay::Unknown;
    };
    static WayMeasure LastWayMeasure();

protected:
    // One read from the file at the current position; the count read, less than asked
    // only at the end of the data or on a failure.
    virtual uint64_t ReadFromFile(uint8_t* bytes, uint64_t count);
    // The file's size now; 0 when it is not open, kNone when the size cannot be read.
    virtual uint64_t CurrentFileSize();

    // The processor time this thread has taken, in seconds: what the ways are measured by.
    virtual double ProcessorSeconds();

    // When a run is long (kNone: never, so read by reads alone) and the window's size, whether the
    // ways are measured (else long runs go through windows alone), the stretch timed and when the
    // ways are measured again; a derived reader may choose other values before the read.
    uint64_t MapAfter = kMapAfter;
    uint64_t MapWindow = kMapWindow;
    bool MeasureWays = true;
    uint64_t MeasureStretch = kMeasureStretch;
    uint64_t MeasureAgainAfter = kMeasureAgainAfter;

private:
    bool OpenFile(const WoxLib::WideText& name);
    // Whether the next read of a long run goes through a window (inView: it lies in the window
    // mapped; nearWindowStart: a window mapped for it would start less than a read before it), and
    // the bytes a read of a long run served.
    bool LongRunThroughWindows(bool inView, bool nearWindowStart);
    void LongRunServed(uint64_t bytes);

    // The ways' measure in a run: the stretch being timed, the cost of each stretch timed (seconds
    // a byte, the ways in turn) and how many of each way, the way kept and the bytes served since.
    struct WayState {
        bool Measuring = true;
        bool StretchOpen = false;
        bool StretchWindows = true;
        bool NextWindows = true;
        double StretchStart = 0;
        uint64_t StretchBytes = 0;
        double Costs[2 * kMeasureRounds] = {};
        bool CostOfWindows[2 * kMeasureRounds] = {};
        int Timed = 0;
        int Done[2] = {0, 0};
        bool Windows = false;
        uint64_t SinceChoice = 0;
    };
    WayState ways_;

    // The window of the file the parser's reads are served from (empty between runs).
    WoxLib::Platform::MappedView view_;
};

// A file the program writes and will replace at the end of its run (its log file) must not
// be one it analysed: every file opened for analysis, at any depth (the files a package
// references too), is compared with the one watched. A file of type Missing watches none;
// each call starts afresh.
void WatchFileReads(const WoxLib::Platform::EntryInfo& file);
// Whether a file opened for analysis since WatchFileReads was the watched one.
bool WatchedFileWasRead();

// A range bound from its option text: a decimal byte offset, or a percentage of the
// file size ("50%", rounded half up). An empty text, or one that does not start with a
// digit, gives missing.
uint64_t ParseRangeBound(const WoxLib::WideText& text, uint64_t fileSize, uint64_t missing);

}  // namespace LumoraLib
