// Lumora_Internal: options, opening, the buffer interface and the field queries.
#include "engine/lumora_internal.h"

#include "engine/events.h"
#include "engine/multiple_parsing.h"
#include "engine/report_text.h"
#include "engine/library_config.h"
#include "engine/reader_directory.h"
#include "engine/reader_file.h"
#include "util/disk_file.h"
#include "util/file_path.h"
#include "util/platform/file_system.h"
#include "util/wide_text_list.h"

namespace LumoraLib {

using WoxLib::SectionLockScope;
using WoxLib::WideText;

namespace {

// Forward jumps shorter than this many bytes, 65536, are normally not passed on to the caller;
// SeekRequestLocked applies the limit.
constexpr uint64_t kSeekWindow = 0x10000;

// Option names and prefixes are compared in ASCII lower case whatever the locale.
WideText AsciiLower(const WideText& text) {
    // Works on a copy, so callers keep the original spelling. Characters outside A to Z, accented
    // letters included, pass through unchanged.
    WideText lower(text);
    for (char16_t& c : lower) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return lower;
}

// The comparison is case-sensitive. SetOption therefore passes text that has been through
// AsciiLower, together with a lower-case prefix.
bool StartsWith(const WideText& text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && std::u16string_view(text).substr(0, prefix.size()) == prefix;
}

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// A text message for a person, to the library-wide receiver.
// The receiver is looked up and called in one hold of the lock, so one that the program has
// just unregistered is never called.
void SendLibraryMessage(const char16_t* text) {
    const TextMessageEvent record = MakeTextMessageEvent(text);
    LibraryConfig::Instance().DeliverEvent(&record, sizeof(record));
}

// Old field names still answered, looked up under their current names.
struct FieldRedirect {
    // Both members point to string literals, which live as long as the program, so the tables own
    // nothing.
    const char16_t* From;
    const char16_t* To;
};
// Searched for every stream kind and before the other redirects. The whole name must match in
// exact case, and a result is not looked up a second time.
constexpr FieldRedirect kAnyKindRedirects[] = {
    {u"Channels", u"Channel(s)"},
    {u"Artist", u"Performer"},
    {u"AspectRatio", u"DisplayAspectRatio"},
    {u"AspectRatio/String", u"DisplayAspectRatio/String"},
    {u"Chroma", u"Colorimetry"},
    {u"PlayTime", u"Duration"},
    {u"PlayTime/String", u"Duration/String"},
    {u"PlayTime/String1", u"Duration/String1"},
    {u"PlayTime/String2", u"Duration/String2"},
    {u"PlayTime/String3", u"Duration/String3"},
};
// Used only for the General stream. For any other kind "BitRate" is a current name and must stay
// as it is.
constexpr FieldRedirect kGeneralRedirects[] = {
    {u"BitRate", u"OverallBitRate"},
    {u"BitRate/String", u"OverallBitRate/String"},
    {u"BitRate_Minimum", u"OverallBitRate_Minimum"},
    {u"BitRate_Minimum/String", u"OverallBitRate_Minimum/String"},
    {u"BitRate_Nominal", u"OverallBitRate_Nominal"},
    {u"BitRate_Nominal/String", u"OverallBitRate_Nominal/String"},
    {u"BitRate_Maximum", u"OverallBitRate_Maximum"},
    {u"BitRate_Maximum/String", u"OverallBitRate_Maximum/String"},
};

// The current name of an old one; the name itself when it is current.
WideText RedirectFieldName(int32_t kind, WideText name) {
    // This runs before the table searches because the tables hold only the "/String" spelling. For
    // the General stream "BitRate_Maximum_String" first becomes "BitRate_Maximum/String" and then
    // "OverallBitRate_Maximum/String". Both spellings have seven characters, and the replaced text
    // no longer matches, so the search moves on and the loop ends.
    for (size_t at = name.find(u"_String"); at != WideText::npos; at = name.find(u"_String", at))
        name.replace(at, 7, u"/String");
    for (const FieldRedirect& r : kAnyKindRedirects) {
        if (name == r.From) return WideText(r.To);
    }
    if (kind == Stream_General) {
        for (const FieldRedirect& r : kGeneralRedirects) {
            if (name == r.From) return WideText(r.To);
        }
    }
    if (name == u"AFD") return WideText(u"ActiveFormatDescription");
    return name;
}

// "*" and "?" are characters like any other here: the list object has already
// decided that the name is a file.
bool IsExistingNonFolder(const WideText& name) {
    // A null character ends a path in C-style file interfaces, so a name with one inside could be
    // tested as a shorter, different path.
    if (name.find(u'\0') != WideText::npos) return false;
    const WoxLib::Platform::EntryType type = WoxLib::Platform::GetEntryInfo(name.EncodeLocal()).type;
    return type == WoxLib::Platform::EntryType::Regular || type == WoxLib::Platform::EntryType::Special;
}

}  // namespace

bool IsNetworkName(const WideText& name) {
    if (name.empty() || !IsAsciiLetter(name[0])) return false;
    for (size_t i = 1; i < name.size(); ++i) {
        const char16_t c = name[i];
        // The first colon decides the answer. compare shortens its range at the end of the text,
        // so "http:" gives false and does not read past the end.
        if (c == u':') return name.compare(i, 3, u"://") == 0;
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != u'+' && c != u'.' && c != u'-') return false;
    }
    return false;
}

// The library defaults are already in force: the configuration applies them when it
// is first used, so an option set before this object exists keeps its value.
Lumora_Internal::Lumora_Internal() = default;

Lumora_Internal::~Lumora_Internal() {
    // A worker still running uses this object's members, so it has to be stopped before they are
    // destroyed.
    ReleaseFile();
}

// ---- Options ----

WideText Lumora_Internal::SetOption(const WideText& name, const WideText& value) {
    SectionLockScope scope(Lock);
    if (name.empty()) return WideText();
    const WideText lower = AsciiLower(name);

    if (lower == u"language_update") {
        // The language changes only when a parser exists and its General stream already has a
        // CompleteName. Otherwise the option does nothing, and the answer is empty either way.
        if (Parser != nullptr && Parser->CountStreamsOrFields(Stream_General) != 0 &&
            !Parser->GetFieldRefByName(Stream_General, 0, WideText(u"CompleteName")).empty()) {
            LibraryConfig::Instance().SetLanguage(WoxLib::WideTextTable(value));
        }
        return WideText();
    }
    if (lower == u"create_dummy") {
        DestroyParser();
        return WideText();
    }
    if (lower == u"thread") {
        // Read by the next OpenByName, which then starts a worker and returns 0 without waiting
        // for the result.
        ThreadMode = 1;
        return WideText();
    }
    if (name == u"info_capacities") return WideText(u"Option removed");
    // Has to come before the general "file_" test, which these names would also pass, sending them
    // on to Config.
    if (StartsWith(lower, u"file_seek")) return WideText(u"Seek manager is disabled due to compilation options");
    // The "file_" prefix separates the two scopes: names without it go to the library-wide
    // configuration, names with it to this object's own Config. The name is handed on as given,
    // not in lower case.
    if (!StartsWith(lower, u"file_")) return LibraryConfig::Instance().SetOption(name, value);

    const WideText answer = Config.SetOption(name, value);
    // A parser that already exists is told of the change; one created later starts with Config
    // already updated.
    if (Parser != nullptr) Parser->ApplyOptionChange();
    return answer;
}

// ---- Opening ----

uint64_t Lumora_Internal::OpenByName(const WideText& name) {
    // Called before Lock is taken: it waits for the worker, and DoWork needs Lock to finish, so
    // waiting with the lock held would never end.
    ReleaseFile();
    {
        SectionLockScope scope(Lock);
        SectionLockScope configScope(Config.Lock);
        Config.FileNames.clear();
        // In CSV mode "a.mkv,b.mkv" becomes two entries, and the separator must be set before the
        // split. In any other mode the whole text is one entry, commas included.
        if (Config.FileNameFormat == u"CSV") {
            Config.FileNames.ChangeSeparator(WideText(u","));
            Config.FileNames.SplitText(name);
        } else if (!name.empty()) {
            Config.FileNames.push_back(name);
        }
        // With no name to open, no work is started and workRunning_ is left alone.
        if (Config.FileNames.empty()) return 0;
        // Position of the next name to take: DoWork uses entry 0 itself. FinalizeInput compares
        // this with the list size to learn whether more names follow.
        Config.FileNamesPos = 1;
        // A top-level open starts its own reach; a nested one shares its owner's.
        if (Config.ReferenceChain.empty()) Config.Reach.reset();
        Config.CoveredFiles.clear();
        Config.Progress = 0.0f;
    }
    {
        std::lock_guard<std::mutex> hold(workMutex_);
        // Set before the worker starts, so that a WaitUntilWorkEnded call made right after this
        // method returns cannot mistake work not yet begun for work already done.
        workRunning_ = true;
    }

    if (ThreadMode != 0) {
        // ReleaseFile has stopped any earlier worker; a new input gets a new worker.
        ResetToIdle();
        WorkerStarted = true;
        if (Start() == Thread::kStarted) return 0;
        // No worker could be made: the work runs here, so that nobody waits for a
        // worker that never comes.
        DoWork();
        // The same answer as with a worker, so callers in thread mode see one behaviour: 0 now,
        // and the count from CountStreamsOrFields after the work has ended.
        return 0;
    }
    DoWork();
    return CountStreamsOrFields(Stream_General);
}

// Handles the first name of the list by its form: network name, folder or file. The name is copied
// under the locks and probed without them, so queries from other threads are not blocked by this
// method for the whole analysis.
void Lumora_Internal::DoWork() {
    WideText name;
    {
        SectionLockScope scope(Lock);
        SectionLockScope configScope(Config.Lock);
        Config.Progress = 0.0f;
        if (!Config.FileNames.empty()) name = Config.FileNames[0];
    }

    if (name.empty()) {
        // Nothing to analyse.
    } else if (StartsWith(name, u"mms://") || StartsWith(name, u"mmsh://")) {
        SendLibraryMessage(u"Libmms cupport is disabled due to compilation options");
    } else if (IsNetworkName(name)) {
        SendLibraryMessage(u"Libcurl support is disabled due to compilation options");
    } else if (IsFolderPath(name)) {
        Reader_Directory folderReader;
        folderReader.ProbeInput(*this, name);
    } else if (IsExistingNonFolder(name)) {
        Reader_File* reader = nullptr;
        {
            // The lock covers only the creation. The raw pointer stays usable afterwards because
            // ReleaseFile waits for the worker before it drops Reader.
            SectionLockScope scope(Lock);
            // A reader left from a run that was not released: this input is not read again.
            if (Reader == nullptr) {
                Reader = std::make_unique<Reader_File>();
                reader = Reader.get();
            }
        }
        if (reader != nullptr) reader->ProbeInput(*this, name);
    }

    {
        SectionLockScope scope(Lock);
        SectionLockScope configScope(Config.Lock);
        // Reached on every branch, including an empty name or an unsupported scheme. A progress of
        // 1.0 therefore means that the work is over, not that something was found.
        Config.Progress = 1.0f;
    }
    // Comes last, so that whoever is woken by it already sees the final progress.
    MarkWorkEnded();
}

void Lumora_Internal::MarkWorkEnded() {
    {
        // The flag changes under the mutex so that a waiter between testing it and falling asleep
        // cannot miss the notification.
        std::lock_guard<std::mutex> hold(workMutex_);
        workRunning_ = false;
    }
    workEnded_.notify_all();
}

bool Lumora_Internal::WaitUntilWorkEnded(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(workMutex_);
    // The condition is tested before sleeping and after each wake-up, so the call returns true at
    // once when no work is running, and false only if work is still running when the time is up.
    return workEnded_.wait_for(hold, timeout, [this] { return !workRunning_; });
}

float Lumora_Internal::GetProgress() {
    // Lock is taken before Config.Lock, the same order as in OpenByName, DoWork and FinalizeInput.
    // Reversing it in one place could deadlock two threads.
    SectionLockScope scope(Lock);
    SectionLockScope configScope(Config.Lock);
    return Config.Progress;
}

void Lumora_Internal::ReleaseFile() {
    // Must precede taking Lock, because the worker needs Lock to reach its end.
    RequestStopAndWait();
    ResetToIdle();
    SectionLockScope scope(Lock);
    ClearStreamsLocked();
    Parser.reset();
    // Has to change together with Parser: FeedChunkWithSeekability relies on this flag for an
    // unchecked cast.
    ParserIsMultiple = false;
    Reader.reset();
}

// Returns the existing reader or creates one. The reference outlives the lock and stays valid
// until ReleaseFile drops the reader.
Reader_File& Lumora_Internal::EnsureReader() {
    SectionLockScope scope(Lock);
    if (Reader == nullptr) Reader = std::make_unique<Reader_File>();
    return *Reader;
}

// The caller holds Lock. Only the lists inside each kind are emptied; the containers themselves
// stay in place, so the addresses given to a parser by PrepareParser remain valid.
void Lumora_Internal::ClearStreamsLocked() {
    for (size_t kind = 0; kind < StreamValues.size(); ++kind) {
        StreamValues[kind].clear();
        StreamExtras[kind].clear();
    }
}

// ---- Buffer interface ----

uint32_t Lumora_Internal::PrepareParser(uint64_t byteCount, const WideText& name) {
    SectionLockScope scope(Lock);
    if (Parser == nullptr) {
        const WideText forced = Config.GetForceParser();
        if (!forced.empty()) {
            // A forced parser that cannot be created ends the preparation with 0; there is no
            // fallback to trying all parsers.
            if (!CreateParserByName(forced)) return 0;
        } else {
            // Input that arrives in chunks: every parser is fed at once until one accepts.
            Parser = std::make_unique<File__MultipleParsing>();
            ParserIsMultiple = true;
        }
    }
    // The parser writes into containers owned by this object, which is why queries still find the
    // results after FinalizeInput has dropped the parser.
    Parser->AttachStreamStore(&Config, &StreamValues, &StreamExtras);
    // StartInput passes an empty name for buffer input, which leaves the names in the parser
    // untouched.
    if (!name.empty()) {
        // Made absolute once, here: parsers find the files of a package from this name,
        // whichever folder the program runs in.
        Parser->InputFileName = IsNetworkName(name) ? name : WoxLib::FilePathText::MakeAbsolute(name);
        Parser->GivenFileName = name;
    }
    Parser->StartInput(byteCount);
    return 1;
}

uint32_t Lumora_Internal::StartInput(uint64_t fileSize, uint64_t fileOffset) {
    SectionLockScope scope(Lock);
    // An existing parser is prepared again only when a size is given. A call with kNone as size
    // and a real offset just moves the position, as after a seek. PrepareParser takes Lock again,
    // so the lock must be re-entrant, and it may leave Parser null, hence the tests below.
    if (Parser == nullptr || fileSize != kNone) PrepareParser(fileSize, WideText());
    if (fileOffset != kNone && Parser != nullptr) {
        const uint64_t held = Parser->HeldBytes;
        // Checks whether the new offset continues the held bytes. With 100 bytes held from offset
        // 1000, offset 1100 gives 1100 - 100 = 1000 and the bytes are kept; offset 5000 is a jump.
        // Testing fileOffset < held first keeps the unsigned subtraction from wrapping.
        if (held != 0 && (fileOffset < held || Parser->BufferFileOffset != fileOffset - held)) {
            // A jump: the bytes held from before it belong to another place of the input.
            Parser->ReleaseBuffer();
            Parser->BufferFileOffset = fileOffset;
        } else {
            Parser->BufferFileOffset = fileOffset - held;
        }
        // The caller has now positioned the input, so the old request must not be reported again.
        Parser->SeekTarget = kNone;
    }
    const bool accepted = Parser != nullptr && Parser->StatusBits[IsAccepted];
    // Until the parser has accepted the input, the receiver gets a ParseStart event with the size;
    // after that, each call is reported as a changed offset.
    const ValueEvent event = accepted ? MakeValueEvent(EventHeaderCode::OffsetChanged, fileOffset)
                                      : MakeValueEvent(EventHeaderCode::ParseStart, fileSize);
    Config.DeliverEvent(&event, sizeof(event));
    return 1;
}

uint32_t Lumora_Internal::FeedInputChunk(const uint8_t* data, uint64_t size, uint64_t* seekRequest) {
    return FeedChunkWithSeekability(data, size, seekRequest, nullptr);
}

uint32_t Lumora_Internal::FeedInputChunk(const uint8_t* data, uint64_t size, uint64_t* seekRequest,
                                         bool inputSeekable) {
    // The address of the parameter is valid for the whole call. The other overload passes null,
    // which means that the configured setting decides.
    return FeedChunkWithSeekability(data, size, seekRequest, &inputSeekable);
}

uint32_t Lumora_Internal::FeedChunkWithSeekability(const uint8_t* data, uint64_t size, uint64_t* seekRequest,
                                                   const bool* seekable) {
    SectionLockScope scope(Lock);
    // Written before the early return, so the caller gets a defined value even when there is no
    // parser.
    if (seekRequest != nullptr) *seekRequest = kNone;
    if (Parser == nullptr) return 0;
    Parser->FeedBuffer(data, size);
    if (ParserIsMultiple && Parser->StatusBits[IsAccepted]) {
        // The cast is valid only because ParserIsMultiple is true. A null result means that no
        // single candidate could be taken, and the group stays in charge. Otherwise the winner
        // replaces the group, and the seek target and status below are read from the winner.
        std::unique_ptr<File__Analyze> winner = static_cast<File__MultipleParsing&>(*Parser).TakeSoleCandidate();
        if (winner != nullptr) {
            Parser = std::move(winner);
            ParserIsMultiple = false;
        }
    }
    if (Parser->SeekTarget != kNone && !(seekable != nullptr ? *seekable : Config.GetIsSeekable())) {
        // The input cannot jump: what was found up to here is the description.
        Parser->MarkFilled();
        Parser->SeekTarget = kNone;
    }
    // Read after the step above, so an input that cannot seek is never asked to.
    if (seekRequest != nullptr) *seekRequest = SeekRequestLocked();
    return static_cast<uint32_t>(Parser->StatusBits.to_ulong());
}

uint64_t Lumora_Internal::GetSeekRequest() {
    SectionLockScope scope(Lock);
    return SeekRequestLocked();
}

uint64_t Lumora_Internal::SeekRequestLocked() const {
    if (Parser == nullptr || Parser->SeekTarget == kNone) return kNone;
    const uint64_t target = Parser->SeekTarget;
    const uint64_t offset = Parser->BufferFileOffset;
    // With the buffer at 1000000, a target of 1050000 is 50000 bytes ahead and is hidden, so the
    // caller simply feeds on; a target of 1065536 is exactly the limit and is reported. Backward
    // targets are always reported, and testing target >= offset first keeps the subtraction from
    // wrapping.
    if (target >= offset && target - offset < kSeekWindow &&
        !Config.SeekShortJumps.load(std::memory_order_relaxed))
        return kNone;
    return target;
}

bool Lumora_Internal::FinalizeInput() {
    SectionLockScope scope(Lock);
    if (Parser == nullptr) return false;
    // A pending update is run before the parser is finalized.
    if (Parser->StatusBits[IsUpdated]) Parser->RunUpdate();
    Parser->FinalizeInput();
    // The parser is kept when this object serves as a sub-analysis or the information is to be
    // kept. Otherwise it goes, and the results remain in StreamValues and StreamExtras.
    if (!Config.GetIsSub() && !Config.GetKeepInfo()) {
        Parser.reset();
        ParserIsMultiple = false;
    }
    SectionLockScope configScope(Config.Lock);
    // The read buffer is freed only after the last name. With one name, position 1 has reached
    // size 1 and it goes; with two names it stays for the next one.
    if (Config.FileNamesPos >= Config.FileNames.size()) {
        Config.Buffer.reset();
        Config.BufferFilled = 0;
        Config.BufferCapacity = 0;
    }
    return true;
}

// ---- Queries ----

void Lumora_Internal::RunUpdateLocked() {
    // The caller holds Lock. With no parser left, the stored values are final and are read as they
    // are.
    if (Parser == nullptr) return;
    if (Parser->StatusBits[IsUpdated]) Parser->RunUpdate();
    Parser->SettleStreamSummaries();
}

uint64_t Lumora_Internal::FieldCountLocked(size_t kind, uint64_t number) {
    // Field indexes run through the defined rows first and then the extras of the stream. With 300
    // rows and 5 extras the count is 305, and indexes 300 to 304 are the extras. Defined rows
    // count even when the stream has no value for them.
    const uint64_t rows = LibraryConfig::Instance().GetFieldDefinitionTable(kind)->RowCount();
    const std::vector<StreamExtraFields>& extras = StreamExtras[kind];
    return rows + (number < extras.size() ? extras[number].size() : 0);
}

WideText Lumora_Internal::GetFieldLocked(size_t kind, uint64_t number, uint64_t index, FieldInfoKind info) {
    if (kind >= StreamValues.size() || number >= StreamValues[kind].size()) return WideText();
    // The enum value comes from the caller and may lie outside the named ones, so both ends are
    // checked before it is used as a column.
    const int32_t column = static_cast<int32_t>(info);
    if (column < 0 || column >= static_cast<int32_t>(FieldInfoKind::Max)) return WideText();
    const FieldDefinitionTableRef table = LibraryConfig::Instance().GetFieldDefinitionTable(kind);
    const uint64_t rows = table->RowCount();
    if (index < rows) {
        // Every column except the value is the same for all streams of a kind and comes from the
        // shared definition table.
        if (info != FieldInfoKind::Value) return table->GetCell(index, static_cast<size_t>(column));
        const StreamFieldValues& values = StreamValues[kind][number];
        // The value list of a stream can be shorter than the table, so a missing entry means an
        // empty value.
        return index < values.size() ? values[index] : WideText();
    }
    std::vector<StreamExtraFields>& extras = StreamExtras[kind];
    if (number >= extras.size() || index - rows >= extras[number].size()) return WideText();
    return extras[number].AccessCell(index - rows, static_cast<size_t>(column));
}

WideText Lumora_Internal::GetField(int32_t kind, uint64_t number, uint64_t index, FieldInfoKind info) {
    SectionLockScope scope(Lock);
    RunUpdateLocked();
    if (kind < 0 || kind >= Stream_Max) return WideText();
    return GetFieldLocked(static_cast<size_t>(kind), number, index, info);
}

WideText Lumora_Internal::GetFieldByName(int32_t kind, uint64_t number, const WideText& name,
                                         FieldInfoKind info, FieldInfoKind searchColumn) {
    // From here on only the current name is used, for the defined fields and the extras alike.
    const WideText current = RedirectFieldName(kind, name);
    if (current == u"Inform" && kind >= 0 && kind < Stream_Max &&
        number < CountStreamsOrFields(kind)) {
        // Built outside the lock: the builder reads the description through our queries.
        const WideText report = BuildStreamReport(*this, static_cast<StreamKind>(kind), number);
        SectionLockScope scope(Lock);
        const size_t k = static_cast<size_t>(kind);
        const size_t row = LibraryConfig::Instance().GetFieldDefinitionTable(k)->FindRow(current, 0);
        // The lock was not held while the report was built, so the stream may have gone in the
        // meantime and its number is checked again. The stored report is then returned by the
        // ordinary lookup below.
        if (row != FieldDefinitionTable::npos && number < StreamValues[k].size()) {
            StreamFieldValues& values = StreamValues[k][number];
            if (values.size() <= row) values.resize(row + 1);
            values[row] = report;
        }
    }
    SectionLockScope scope(Lock);
    RunUpdateLocked();
    if (kind < 0 || kind >= Stream_Max) return WideText();
    const size_t k = static_cast<size_t>(kind);
    if (number >= StreamValues[k].size()) return WideText();
    const int32_t column = static_cast<int32_t>(info);
    const int32_t search = static_cast<int32_t>(searchColumn);
    if (column < 0 || column >= static_cast<int32_t>(FieldInfoKind::Max)) return WideText();
    if (search < 0 || search >= static_cast<int32_t>(FieldInfoKind::Max)) return WideText();

    const FieldDefinitionTableRef table = LibraryConfig::Instance().GetFieldDefinitionTable(k);
    // Defined fields win over extras of the same name; npos sends the search on to the extras.
    const size_t row = table->FindRow(current, static_cast<size_t>(search));
    if (row != FieldDefinitionTable::npos) return GetFieldLocked(k, number, row, info);

    if (number >= StreamExtras[k].size()) return WideText();
    StreamExtraFields& extras = StreamExtras[k][number];
    // Extras are searched in order, so the first of several equal names is returned.
    for (size_t r = 0; r < extras.size(); ++r) {
        if (extras.GetCell(r, static_cast<size_t>(search)) == current)
            return extras.AccessCell(r, static_cast<size_t>(column));
    }
    return WideText();
}

uint64_t Lumora_Internal::CountStreamsOrFields(int32_t kind, uint64_t number) {
    SectionLockScope scope(Lock);
    RunUpdateLocked();
    if (kind < 0 || kind >= Stream_Max) return 0;
    const size_t k = static_cast<size_t>(kind);
    const uint64_t streams = StreamValues[k].size();
    // kNone as number asks for the count of streams; any other number asks for the fields of that
    // stream.
    if (number == kNone) return streams;
    // Without this test a stream that does not exist would still report the defined rows as its
    // fields.
    if (number >= streams) return 0;
    return FieldCountLocked(k, number);
}

}  // namespace LumoraLib
