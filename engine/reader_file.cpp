// Reader_File: format choice, the partial range and the read loop.
#include "engine/reader_file.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "engine/events.h"
#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "util/file_path.h"
#include "util/platform/file_system.h"

namespace LumoraLib {

using WoxLib::SectionLockScope;
using WoxLib::WideText;

namespace {

constexpr uint64_t kLargestSeekable = static_cast<uint64_t>(INT64_MAX);

// The system copies a read into the buffer with the processor's string move, which some
// processors run several times more slowly when the destination lies a few bytes (less than
// 32) past the source within a 4 KiB page, as they cannot tell this from an overlap: a buffer
// 16 bytes past a page start read at page-aligned file offsets took three times as long for
// every read. Each read is therefore placed at the same offset within 64 bytes as the file
// position it reads from; the buffer holds that many bytes more.
constexpr uint64_t kReadPlacement = 64;

uint64_t ReadPlacement(const uint8_t* buffer, uint64_t position) {
    return (position - static_cast<uint64_t>(reinterpret_cast<uintptr_t>(buffer))) & (kReadPlacement - 1);
}
// A growing-file delay beyond this many seconds is taken as this many.
constexpr double kMaxGrowingDelaySeconds = 86400.0;

WideText AsciiLower(WideText text) {
    for (char16_t& c : text) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return text;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

struct FileReadWatch {
    WoxLib::SectionLock Lock;
    std::atomic<bool> Active{false};
    WoxLib::Platform::EntryInfo File;
    bool Read = false;
};

FileReadWatch& TheFileReadWatch() {
    static FileReadWatch watch;
    return watch;
}

void NoteFileOpened(const WideText& name) {
    FileReadWatch& watch = TheFileReadWatch();
    if (!watch.Active.load(std::memory_order_acquire)) return;
    const WoxLib::Platform::EntryInfo opened = WoxLib::Platform::GetEntryInfo(name.EncodeLocal());
    SectionLockScope scope(watch.Lock);
    if (opened.SameFile(watch.File)) watch.Read = true;
}

}  // namespace

void WatchFileReads(const WoxLib::Platform::EntryInfo& file) {
    FileReadWatch& watch = TheFileReadWatch();
    SectionLockScope scope(watch.Lock);
    watch.File = file;
    watch.Read = false;
    watch.Active.store(file.type != WoxLib::Platform::EntryType::Missing, std::memory_order_release);
}

bool WatchedFileWasRead() {
    FileReadWatch& watch = TheFileReadWatch();
    SectionLockScope scope(watch.Lock);
    return watch.Read;
}

uint64_t ParseRangeBound(const WideText& text, uint64_t fileSize, uint64_t missing) {
    if (text.empty() || !IsDigit(text[0])) return missing;
    const size_t percent = text.find(u'%');
    if (percent != WideText::npos && percent + 1 == text.size()) {
        // A share of a size that is not known cannot be placed.
        if (fileSize == Reader_File::kNone) return missing;
        const double share = WideText(text.substr(0, percent)).ParseFloat64();
        if (!(share >= 0.0)) return 0;
        const double value = share * static_cast<double>(fileSize) / 100.0;
        if (value >= 18446744073709549568.0) return Reader_File::kNone;
        uint64_t whole = static_cast<uint64_t>(value);
        if (value - static_cast<double>(whole) >= 0.5) ++whole;
        return whole;
    }
    uint64_t value = 0;
    for (char16_t c : text) {
        if (!IsDigit(c)) break;
        const uint64_t digit = static_cast<uint64_t>(c - u'0');
        if (value > (Reader_File::kNone - digit) / 10) return Reader_File::kNone;
        value = value * 10 + digit;
    }
    return value;
}

Reader_File::~Reader_File() { CloseFile(); }

void Reader_File::CloseFile() {
    view_.Unmap();
    File.Close();
}

bool Reader_File::OpenFile(const WideText& name) {
    if (File.IsOpen() && File.GetName() == name) return true;
    if (!File.OpenPath(name, WoxLib::DiskFileMode::Read)) return false;
    NoteFileOpened(name);
    return true;
}

uint64_t Reader_File::ReadFromFile(uint8_t* bytes, uint64_t count) {
    return File.ReadBytes(bytes, static_cast<size_t>(count));
}

uint64_t Reader_File::CurrentFileSize() {
    if (!File.IsOpen()) return 0;
    return File.QuerySize();
}

int64_t Reader_File::ProbeInput(Lumora_Internal& file, const WideText& name) {
    BytesRead = 0;
    Shrunk = false;
    WayTaken = LongRunWay::Unknown;
    // The file is opened once here and stays open for every parser tried on it.
    const bool opened = OpenFile(name);
    const uint64_t size = opened ? File.QuerySize() : 0;
    const ValueEvent start = MakeValueEvent(EventHeaderCode::ParseStart, size);
    file.Config.DeliverEvent(&start, sizeof(start));

    // The parser named by the forced format, else by the file's extension.
    LibraryConfig& library = LibraryConfig::Instance();
    const WideText forced = file.Config.GetForceParser();
    bool haveEntry = false;
    WideText parserName;
    if (!forced.empty()) {
        SectionLockScope scope(library.Lock());
        const WoxLib::WideTextListMap& formats = library.GetFormatTable();
        if (formats.find(forced) != formats.end()) {
            haveEntry = true;
            parserName = library.LookupFormat(forced, 4);
        }
    }
    if (!haveEntry) {
        const WideText extension = AsciiLower(WoxLib::FilePathText::GetExtensionOf(name));
        haveEntry = !library.FindFormatByExtension(extension).empty();
        if (haveEntry) parserName = library.FindParserByExtension(extension);
    }

    int64_t result = 0;
    if (haveEntry && file.CreateParserByName(parserName) && OpenAndRead(file, name) != 0) {
        result = 1;
    } else if (file.GetState() != WoxLib::ThreadState::StopRequested) {
        result = file.ProbeParsersInOrder(name);
    }
    if (!file.Config.GetKeepInfo()) CloseFile();
    return result;
}

int64_t Reader_File::OpenAndRead(Lumora_Internal& file, const WideText& name) {
    OpenFailed = false;
    ReadFailed = false;
    ErrorCode = 0;
    if (!OpenFile(name)) {
        OpenFailed = true;
        ErrorCode = WoxLib::Platform::LastErrorCode();
        return 0;
    }
    LastStatus.reset();
    FileConfig& config = file.Config;
    const uint64_t size = File.QuerySize();
    {
        SectionLockScope scope(config.Lock);
        config.FileSize = size;
    }

    uint64_t begin = ParseRangeBound(config.GetPartialBegin(), size, 0);
    const uint64_t end = ParseRangeBound(config.GetPartialEnd(), size, kNone);
    // A range that starts past the file or past its own end starts at the file's start.
    if (begin > size || begin > end || begin > kLargestSeekable) begin = 0;
    // Every run starts at the range start, whatever an earlier run left.
    if (!File.SeekTo(static_cast<int64_t>(begin))) {
        OpenFailed = true;
        return 0;
    }
    Position = begin;
    RangeBegin = begin;
    RangeEnd = end;

    const uint64_t limit = std::min(end, size);
    const uint64_t length = limit == kNone ? kNone : limit - begin;
    if (file.PrepareParser(length, name) == 0) return 0;
    // Program code: the parser may change the read size through this address.
    config.SetBufferSizeHintPointer(&config.BufferSizeWish);
    config.SeekShortJumps.store(false, std::memory_order_relaxed);
    return ReadAndFeed(file);
}

uint32_t Reader_File::ReadAndFeed(Lumora_Internal& file) {
    FileConfig& config = file.Config;
    const bool stopAfterFilled = config.GetStopAfterFilled();
    // The parser's jump request; after the first read it comes with each chunk's status.
    uint64_t seekRequest = file.GetSeekRequest();
    bool haveRead = false;
    uint64_t lastGot = 0;
    // The file's size as the last read found it (kNone: not known yet).
    uint64_t knownSize = kNone;
    // Bytes read in a row: since the start, or since the last jump sought that went back or
    // farther ahead than a window (a nearer jump ahead, as a container's next frame, keeps the
    // run), and the bytes such nearer jumps passed over. A run that passes over more than an
    // eighth of what it reads (a quick parse that looks at a piece of every frame) is not
    // mapped: the window's pages would be read for the bytes passed over too.
    uint64_t run = 0;
    uint64_t passed = 0;
    // Whether the file may be mapped (a regular file whose pages have not failed in this run;
    // -1: not asked yet), and whether the file's own position lags behind Position (the reads
    // served from the window do not move it).
    int mappable = -1;
    bool fileBehind = false;
    ways_ = WayState();
    ways_.Measuring = MeasureWays;
    ways_.Windows = !MeasureWays;
    // The end of the file where this run found it cut shorter than the size it had (kNone: not
    // cut), and whether the parser has been given that end as the input's size.
    uint64_t cutEnd = kNone;
    bool cutTold = false;
    auto rangeLength = [this](uint64_t newSize) {
        const uint64_t limit = std::min(RangeEnd, newSize);
        return limit == kNone ? kNone : (limit > RangeBegin ? limit - RangeBegin : 0);
    };
    // The parser is given the end where the file was found cut as the input's size, and the
    // description's size, which it took from the size the file had, becomes that size: what the
    // parser derives from it (a duration, a frame count) is then of what the file holds.
    auto tellCut = [&](uint64_t offset) {
        cutTold = true;
        uint64_t before;
        {
            SectionLockScope scope(config.Lock);
            before = rangeLength(config.FileSize);
            config.FileSize = cutEnd;
        }
        file.StartInput(rangeLength(cutEnd), offset);
        SectionLockScope scope(file.Lock);
        if (file.Parser != nullptr && before != kNone &&
            file.Parser->GetFieldByName(Stream_General, 0, "FileSize") == WoxLib::FormatUInt64(before))
            file.Parser->FillFieldByName(Stream_General, 0, "FileSize", WoxLib::FormatUInt64(rangeLength(cutEnd)), true);
    };

    for (;;) {
        if (LastStatus[IsFinished] || (stopAfterFilled && LastStatus[IsFilled])) break;

        // A jump, in the parser's offsets (from the range start).
        const uint64_t target = seekRequest;
        if (target != kNone) {
            if (target > kNone - RangeBegin) break;
            const uint64_t absolute = target + RangeBegin;
            // A short jump ahead of a parser that has its short jumps sought (one a frame) is
            // checked against the size the last read found; any other against the file as it
            // is now. (A file that shrank since then ends the next read short, as it would.)
            const bool shortJump = absolute > Position && absolute - Position < kSeekThreshold;
            const bool seekShort = shortJump && config.SeekShortJumps.load(std::memory_order_relaxed);
            const uint64_t now = seekShort && knownSize != kNone && absolute < knownSize ? knownSize : CurrentFileSize();
            if (absolute >= std::min(RangeEnd, now)) {
                // A target inside the size the file had, past the end it has now: it was cut.
                uint64_t had;
                {
                    SectionLockScope scope(config.Lock);
                    had = config.FileSize;
                }
                if (now != kNone && now < had && absolute < std::min(RangeEnd, had)) {
                    Shrunk = true;
                    cutEnd = std::max(now, Position);
                }
                break;
            }
            if (!shortJump || seekShort) {
                if (absolute > kLargestSeekable) break;
                // A target inside the window is served from it; any other ends the window.
                if (!view_.IsMapped() || absolute < view_.Offset() || absolute - view_.Offset() >= view_.Length()) {
                    view_.Unmap();
                    if (!File.SeekTo(static_cast<int64_t>(absolute))) break;
                    fileBehind = false;
                    if (absolute >= Position && absolute - Position < MapWindow) {
                        passed += absolute - Position;
                    } else {
                        run = 0;
                        passed = 0;
                    }
                }
                Position = absolute;
                file.StartInput(kNone, absolute - RangeBegin);
            }
            // A shorter jump ahead is served by reading on: the parser skips the bytes.
        }

        // The read: the parser's wish, cut at the range end. The file's size and growth, which
        // only this thread sets, are taken in the same hold, as are the size of the read before
        // and the input's seekability, which the feed needs when the parser asks for a jump.
        uint8_t* buffer = nullptr;
        uint64_t want = 0;
        uint64_t wish = 0;
        uint64_t readLimit = kNone;
        bool noWish = false;
        bool growing;
        uint64_t fileSize;
        bool sizeCheck;
        bool seekable;
        {
            SectionLockScope scope(config.Lock);
            if (haveRead) config.BufferFilled = lastGot;
            growing = config.IsGrowing;
            seekable = config.IsSeekable;
            fileSize = config.FileSize;
            knownSize = growing ? kNone : fileSize;
            sizeCheck = config.SizeCheckRequested;
            wish = std::min(config.BufferSizeWish, kMaxReadSize);
            if (wish == 0) {
                noWish = true;
            } else {
                if (wish > config.BufferCapacity || config.Buffer == nullptr) {
                    uint64_t capacity = config.BufferCapacity != 0 ? config.BufferCapacity : 1;
                    while (capacity < wish) capacity *= 2;
                    config.Buffer.reset();
                    config.Buffer.reset(new uint8_t[capacity + kReadPlacement]);
                    config.BufferCapacity = capacity;
                }
                readLimit = std::min(RangeEnd, config.FileSize);
                want = Position >= readLimit ? 0 : std::min(wish, readLimit - Position);
                buffer = config.Buffer.get() + ReadPlacement(config.Buffer.get(), Position);
            }
        }
        if (noWish) break;

        // A long run in order, served by reads or through windows: only from a regular file, up to
        // the range end or the size the loop knows (and the file has now), never on a file that
        // grows or whose size is being checked. A read inside the window mapped is part of it too.
        const bool inView = view_.IsMapped() && Position >= view_.Offset() &&
                            Position - view_.Offset() <= view_.Length() &&
                            want <= view_.Length() - (Position - view_.Offset());
        bool longRun = want != 0 && !growing && !sizeCheck && readLimit != kNone && wish <= MapWindow / 2 &&
                       mappable != 0 && (inView || (run >= MapAfter && passed <= run / 8));
        if (longRun && mappable < 0) {
            mappable = WoxLib::Platform::GetHandleInfo(File.GetHandle()).type == WoxLib::Platform::EntryType::Regular;
            longRun = mappable != 0;
        }
        // Windows start where the system maps them fastest, when they are large enough for it: the
        // block a window starts in is read again in the next window.
        const uint64_t block = WoxLib::Platform::MappedView::PreferredAlignment();
        const uint64_t align = MapWindow >= 2 * block ? block : WoxLib::Platform::MappedView::Granularity();
        const bool windows = longRun && LongRunThroughWindows(inView, Position % align < wish);

        // Through windows, a read that does not lie inside the window maps the next one from the
        // page (or block) it starts in, so windows overlap and no read is copied.
        bool fromView = false;
        if (windows) {
            if (inView) {
                fromView = true;
            } else {
                const uint64_t start = Position - Position % align;
                const uint64_t length = std::min(MapWindow, readLimit - start);
                if (Position + want <= start + length) {
                    const uint64_t now = CurrentFileSize();
                    fromView = now != kNone && now >= start + length &&
                               view_.Map(File.GetHandle(), start, static_cast<size_t>(length));
                }
            }
        }
        if (!fromView) view_.Unmap();

        const uint8_t* data = buffer;
        uint64_t got = 0;
        if (fromView) {
            data = view_.Data() + (Position - view_.Offset());
            got = want;
            fileBehind = true;
        } else if (want != 0) {
            if (fileBehind && !File.SeekTo(static_cast<int64_t>(Position))) break;
            fileBehind = false;
            got = ReadFromFile(buffer, want);
        }
        haveRead = true;
        lastGot = got;
        Position += got;
        BytesRead += got;
        run += got;
        if (longRun) {
            LongRunServed(got);
        } else {
            ways_.StretchOpen = false;
        }
        if (got < want) {
            // Less than the file holds: a failure, unless the file became shorter.
            const int error = WoxLib::Platform::LastErrorCode();
            const uint64_t now = CurrentFileSize();
            if (now == kNone || now > Position) {
                ReadFailed = true;
                ErrorCode = error;
            } else {
                Shrunk = true;
                cutEnd = Position;
            }
        }

        const uint64_t chunkOffset = Position - got - RangeBegin;

        // Growth detection, only when the whole file is wanted (a file found cut is not waited for).
        if (!growing && !ReadFailed && cutEnd == kNone && Position >= fileSize && LibraryConfig::Instance().GetParseSpeed() >= 1.0f) {
            const uint64_t now = CurrentFileSize();
            if (now != kNone && now != fileSize) {
                SectionLockScope scope(config.Lock);
                config.IsGrowing = growing = true;
            }
        }

        // A size check asked for by the parser.
        if (sizeCheck) {
            const uint64_t now = CurrentFileSize();
            {
                SectionLockScope scope(config.Lock);
                config.FileSize = fileSize = now;
                config.SizeCheckRequested = false;
                config.IsGrowing = growing = false;
            }
            file.StartInput(rangeLength(now), chunkOffset);
        }

        // Waiting at the end of a growing file.
        if (growing && Position >= fileSize) {
            for (uint64_t i = 0;; ++i) {
                double delay = config.GetGrowingFileDelay();
                if (!(delay > 0.0)) delay = 0.0;
                if (delay > kMaxGrowingDelaySeconds) delay = kMaxGrowingDelaySeconds;
                if (i >= static_cast<uint64_t>(delay)) break;
                const uint64_t now = CurrentFileSize();
                if (now != kNone && now != fileSize) {
                    {
                        SectionLockScope scope(config.Lock);
                        config.FileSize = now;
                    }
                    file.StartInput(rangeLength(now), chunkOffset);
                    break;
                }
                bool stop = false;
                for (int step = 0; step < 10 && !stop; ++step) {
                    WoxLib::Platform::SleepMilliseconds(100);
                    stop = file.GetState() == WoxLib::ThreadState::StopRequested;
                }
                if (stop) break;
            }
        }

        // The file ends where this read found it cut: the parser is told so before its last piece,
        // as after a size check, and describes what the file holds.
        if (cutEnd != kNone && !cutTold) {
            tellCut(chunkOffset);
        }

        LastStatus = ParserStatus(file.FeedInputChunk(data, got, &seekRequest, seekable));
        if (fromView && view_.Faulted()) {
            // Pages of the window could not be read while the parser was given this piece: the
            // file was cut shorter, or the device failed. The parser may have seen zeros for the
            // vanished tail of that one piece; the run ends as after a read that came back short.
            view_.Unmap();
            mappable = 0;
            const uint64_t now = CurrentFileSize();
            if (now == kNone || now >= Position) {
                ReadFailed = true;
                ErrorCode = 0;
            } else {
                Shrunk = true;
                cutEnd = Position;
                cutTold = false;
            }
        }
        if (got == 0 || ReadFailed || file.GetState() == WoxLib::ThreadState::StopRequested) break;
    }
    view_.Unmap();
    if (fileBehind) File.SeekTo(static_cast<int64_t>(Position));

    if (haveRead) {
        SectionLockScope scope(config.Lock);
        config.BufferFilled = lastGot;
    }
    // A cut found after the last piece was given (a page of a window gone, a jump past the new
    // end): the parser learns the input's end now, before it is finished. (The parser may have
    // seen bytes past the end the file has now, in the piece that met the cut: its input ends
    // after them.)
    if (cutEnd != kNone && !cutTold) tellCut(Position - RangeBegin);
    if (!LastStatus[IsAccepted]) return 0;
    {
        // The description says that the input was not read to its end: after a read error, when
        // the file was cut while it was read, or when the parser gave up on a tail longer than it
        // may hold.
        SectionLockScope scope(file.Lock);
        if (file.Parser != nullptr && (ReadFailed || cutEnd != kNone || file.Parser->HeldLimitReached))
            file.Parser->FillFieldByName(Stream_General, 0, "IsTruncated", WideText(u"Yes"), true);
    }
    file.FinalizeInput();
    return 1;
}

namespace {

std::mutex g_lastMeasureLock;
Reader_File::WayMeasure g_lastMeasure;

}  // namespace

Reader_File::WayMeasure Reader_File::LastWayMeasure() {
    std::lock_guard<std::mutex> hold(g_lastMeasureLock);
    return g_lastMeasure;
}

double Reader_File::ProcessorSeconds() { return WoxLib::Platform::ThreadProcessorSeconds(); }

namespace {

double Median(double* values, int count) {
    if (count == 0) return 0;
    std::sort(values, values + count);
    return count % 2 != 0 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

}  // namespace

// Which way serves the next read of a long run in order. While measuring, the run goes in
// stretches, windows and reads in turn, each timed in processor time of this thread (the reads or
// mappings and the parser's work on the bytes, which differs: bytes a read copied are in the
// cache when the parser reads them, bytes of a window come from memory). A stretch of windows
// ends where a window does, so that each is timed whole, and one of reads near the start of a
// block, where the next window starts, so that the windows that follow map few bytes already read.
// Each stretch is weighed against the one before it, of the other way: neighbours run under the
// same load of the machine, which may change the cost of both by more than they differ. The way
// cheaper over the median of these weighings is kept; windows only when they are cheaper by a
// fiftieth (they hold more memory).
bool Reader_File::LongRunThroughWindows(bool inView, bool nearWindowStart) {
    WayState& w = ways_;
    if (w.Measuring) {
        if (w.StretchOpen && w.StretchBytes >= MeasureStretch && (w.StretchWindows ? !inView : nearWindowStart)) {
            // A stretch of windows ends with its last window unmapped: what that costs is theirs.
            if (w.StretchWindows) view_.Unmap();
            const double now = ProcessorSeconds();
            const double cost = (now - w.StretchStart) / static_cast<double>(w.StretchBytes);
            const int way = w.StretchWindows ? 1 : 0;
            if (w.Timed < 2 * kMeasureRounds) {
                w.Costs[w.Timed] = cost;
                w.CostOfWindows[w.Timed] = w.StretchWindows;
                ++w.Timed;
            }
            ++w.Done[way];
            w.StretchOpen = false;
            w.NextWindows = !w.StretchWindows;
            if (w.Done[0] >= kMeasureRounds && w.Done[1] >= kMeasureRounds) {
                double ratios[2 * kMeasureRounds];
                double each[2][2 * kMeasureRounds];
                int eachCount[2] = {0, 0};
                int ratioCount = 0;
                for (int i = 0; i < w.Timed; ++i) {
                    const bool windows = w.CostOfWindows[i];
                    each[windows ? 1 : 0][eachCount[windows ? 1 : 0]++] = w.Costs[i];
                    if (i == 0 || w.CostOfWindows[i - 1] == windows) continue;
                    const double windowCost = windows ? w.Costs[i] : w.Costs[i - 1];
                    const double readCost = windows ? w.Costs[i - 1] : w.Costs[i];
                    if (readCost > 0) ratios[ratioCount++] = windowCost / readCost;
                }
                w.Measuring = false;
                w.Windows = ratioCount != 0 && Median(ratios, ratioCount) * 1.02 < 1.0;
                w.SinceChoice = 0;
                std::lock_guard<std::mutex> hold(g_lastMeasureLock);
                g_lastMeasure = {Median(each[0], eachCount[0]), Median(each[1], eachCount[1]),
                                 w.Windows ? LongRunWay::Windows : LongRunWay::Reads};
            } else {
                w.StretchOpen = true;
                w.StretchWindows = w.NextWindows;
                w.StretchStart = now;
                w.StretchBytes = 0;
            }
        }
        if (w.Measuring && !w.StretchOpen) {
            w.StretchOpen = true;
            w.StretchWindows = w.NextWindows;
            w.StretchStart = ProcessorSeconds();
            w.StretchBytes = 0;
        }
    }
    const bool windows = w.Measuring ? w.StretchWindows : w.Windows;
    WayTaken = windows ? LongRunWay::Windows : LongRunWay::Reads;
    return windows;
}

// Bytes of a long run served: counted in the stretch timed, or towards the next measure (the
// machine's load, and what the file holds, may change over hours of a tape).
void Reader_File::LongRunServed(uint64_t bytes) {
    WayState& w = ways_;
    if (w.Measuring) {
        if (w.StretchOpen) w.StretchBytes += bytes;
        return;
    }
    w.SinceChoice += bytes;
    if (MeasureWays && w.SinceChoice >= MeasureAgainAfter) {
        const bool kept = w.Windows;
        w = WayState();
        w.NextWindows = !kept;
    }
}

uint32_t Reader__Base::ReadAndFeed(Lumora_Internal&) { return 0; }

}  // namespace LumoraLib
