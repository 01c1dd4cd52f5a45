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
// After a long run of reads in order from a regular file, the reader maps the file window by
// window and gives the parser its reads in place in the window, without the copy of a read;
// the parser gets the same bytes, offsets and sizes as read by read.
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
    // The file is mapped once this many bytes were read in a row without a jump sought back or
    // far ahead: a quick description reads less than that (and maps nothing it would not read),
    // a whole read reads on to the end.
    static constexpr uint64_t kMapAfter = 32ull * 1024 * 1024;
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

protected:
    // One read from the file at the current position; the count read, less than asked
    // only at the end of the data or on a failure.
    virtual uint64_t ReadFromFile(uint8_t* bytes, uint64_t count);
    // The file's size now; 0 when it is not open, kNone when the size cannot be read.
    virtual uint64_t CurrentFileSize();

    // When the file is mapped (kNone: never) and the window's size; a derived reader may choose
    // other values before the read.
    uint64_t MapAfter = kMapAfter;
    uint64_t MapWindow = kMapWindow;

private:
    bool OpenFile(const WoxLib::WideText& name);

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
