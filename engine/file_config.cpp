/*
 * Holds the settings of one file's analysis and lets them be changed by option name or by typed
 * methods. SetOption looks the name up in a table built once, and the row found there sets or
 * reads a member, gives a fixed answer or runs a handler. Both ways share the same members and the
 * same lock, so they can be mixed from several threads. The file also keeps the list of duplicate
 * targets, whose slot numbers stay fixed, and the event receiver with its user handle, which are
 * changed and delivered to under that lock.
 */
#include "engine/file_config.h"

#include <cmath>
#include <cstddef>
#include <string_view>
#include <unordered_map>

#include "framework/file_duplicate.h"
#include "util/platform/text_platform.h"

namespace LumoraLib {

using WoxLib::SectionLockScope;
using WoxLib::WideText;
using WoxLib::WideTextList;

namespace {

// Texts that SetOption returns instead of an empty answer. A caller can tell them from a read
// value only by their wording, since both come back the same way.
const char16_t kOptionNotKnown[] = u"Option not known";
const char16_t kDemuxDisabled[] = u"Demux manager is disabled due to compilation options";
const char16_t kIbiDisabled[] = u"IBI support is disabled due to compilation options";
const char16_t kNextPacketDisabled[] = u"NextPacket manager is disabled due to compilation options";
const char16_t kLibcurlDisabled[] = u"Libcurl support is disabled due to compilation options";
const char16_t kLibmmsDisabled[] = u"Libmms support is disabled due to compilation options";
const char16_t kCallbackParseProblem[] = u"Problem during Event_CallBackFunction value parsing";

// Values that would be addresses inside this process never come from text:
// a command line or an option file could otherwise make the library call or
// write anywhere.
const char16_t kCallbackFromTextRefused[] =
    u"File_Event_CallBackFunction can only be registered by the program itself";
const char16_t kHintPointerFromTextRefused[] =
    u"File_Buffer_Size_Hint_Pointer can only be set by the program itself";
const char16_t kMemoryTargetFromTextRefused[] =
    u"Memory targets of File_Duplicate can only be registered by the program itself";

// Anything but an empty text or exactly "0" switches a flag on, so "false", "no" and "00" all
// count as true.
bool ReadFlag(const WideText& value) { return !(value.empty() || value == u"0"); }

bool StartsWith(const WideText& text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && std::u16string_view(text).substr(0, prefix.size()) == prefix;
}

// A stored float that is not a number would turn into undefined behaviour
// where readers convert it to a count; it reads as 0 like any unreadable number.
double ReadFloat(const WideText& value) {
    // Infinite values are not caught here and pass through to the setting.
    const double parsed = value.ParseFloat64();
    return std::isnan(parsed) ? 0.0 : parsed;
}

// Whether a duplicate item (removals included) names a memory target.
bool NamesMemoryTarget(const WideText& value) {
    const WideTextList items(value);
    for (const WideText& item : items) {
        std::u16string_view rest(item);
        // One leading minus is dropped, just as AddDuplicateRequest does, so "-memory:..." is
        // recognised too. If the two differed, an item could pass this test and still be treated
        // as a memory target there.
        if (!rest.empty() && rest.front() == u'-') rest.remove_prefix(1);
        if (rest.substr(0, 7) == u"memory:") return true;
    }
    return false;
}

// Tells SetOption which pointer of an OptionRow to use: flag for the two flag kinds, text for the
// two text kinds, answer and custom for the last two.
enum class RowKind {
    SetFlag,
    GetFlag,
    SetText,
    GetText,
    Answer,  // a fixed answer, nothing changes
    Custom,
};

using CustomHandler = WideText (*)(FileConfig& config, const WideText& value);

// One option name and what it does. Only the pointer that belongs to kind is set and the others
// stay null, so a row whose kind and pointer do not match would make SetOption use a null pointer.
struct OptionRow {
    std::u16string_view name;
    RowKind kind;
    bool FileConfig::*flag = nullptr;
    WideText FileConfig::*text = nullptr;
    const char16_t* answer = nullptr;
    CustomHandler custom = nullptr;
};

// This and the five helpers below fill the fields by position, so a field added to or moved within
// OptionRow has to be followed in all of them. Building rows only through them keeps kind and
// pointer in step.
OptionRow Flag(std::u16string_view name, bool FileConfig::*member) {
    return {name, RowKind::SetFlag, member, nullptr, nullptr, nullptr};
}
OptionRow FlagGet(std::u16string_view name, bool FileConfig::*member) {
    return {name, RowKind::GetFlag, member, nullptr, nullptr, nullptr};
}
OptionRow Text(std::u16string_view name, WideText FileConfig::*member) {
    return {name, RowKind::SetText, nullptr, member, nullptr, nullptr};
}
OptionRow TextGet(std::u16string_view name, WideText FileConfig::*member) {
    return {name, RowKind::GetText, nullptr, member, nullptr, nullptr};
}
OptionRow Answer(std::u16string_view name, const char16_t* answer) {
    return {name, RowKind::Answer, nullptr, nullptr, answer, nullptr};
}
OptionRow Custom(std::u16string_view name, CustomHandler handler) {
    return {name, RowKind::Custom, nullptr, nullptr, nullptr, handler};
}

// The rows in dispatch order; the first row of a name decides.
std::vector<OptionRow> BuildRows() {
    using C = FileConfig;
    // Names are written in lower case, because SetOption lowers the name asked for and then
    // compares exactly; a row with a capital letter would not be found. A setting and its "_get"
    // form are separate rows on the same member.
    std::vector<OptionRow> rows = {
        Flag(u"file_isseekable", &C::IsSeekable),
        FlagGet(u"file_isseekable_get", &C::IsSeekable),
        Flag(u"file_issub", &C::IsSub),
        FlagGet(u"file_issub_get", &C::IsSub),
        Flag(u"file_isreferenced", &C::IsReferenced),
        FlagGet(u"file_isreferenced_get", &C::IsReferenced),
        Flag(u"file_keepinfo", &C::KeepInfo),
        FlagGet(u"file_keepinfo_get", &C::KeepInfo),
        Flag(u"file_stopafterfilled", &C::StopAfterFilled),
        FlagGet(u"file_stopafterfilled_get", &C::StopAfterFilled),
        Flag(u"file_stopsubstreamafterfilled", &C::StopSubStreamAfterFilled),
        FlagGet(u"file_stopsubstreamafterfilled_get", &C::StopSubStreamAfterFilled),
        Flag(u"file_audio_mergemonostreams", &C::AudioMergeMonoStreams),
        FlagGet(u"file_audio_mergemonostreams_get", &C::AudioMergeMonoStreams),
        Flag(u"file_demux_interleave", &C::DemuxInterleave),
        FlagGet(u"file_demux_interleave_get", &C::DemuxInterleave),
        Flag(u"file_id_onlyroot", &C::IdOnlyRoot),
        FlagGet(u"file_id_onlyroot_get", &C::IdOnlyRoot),
        Text(u"file_filename", &C::FileName),
        TextGet(u"file_filename_get", &C::FileName),
        Text(u"file_filenameformat", &C::FileNameFormat),
        TextGet(u"file_filenameformat_get", &C::FileNameFormat),
        Custom(u"file_timetolive",
               [](C& c, const WideText& v) {
                   // Parsed before the lock is taken, so that the lock covers only the assignment.
                   const double parsed = ReadFloat(v);
                   SectionLockScope scope(c.Lock);
                   c.TimeToLive = parsed;
                   return WideText();
               }),
        Custom(u"file_timetolive_get",
               [](C& c, const WideText&) { return WoxLib::FormatFloat64(c.GetTimeToLive(), 9); }),
        Text(u"file_partial_begin", &C::PartialBegin),
        TextGet(u"file_partial_begin_get", &C::PartialBegin),
        Text(u"file_partial_end", &C::PartialEnd),
        TextGet(u"file_partial_end_get", &C::PartialEnd),
        Text(u"file_forceparser", &C::ForceParser),
        TextGet(u"file_forceparser_get", &C::ForceParser),
        Answer(u"file_buffer_size_hint_pointer", kHintPointerFromTextRefused),
        Custom(u"file_buffer_size_hint_pointer_get",
               [](C& c, const WideText&) {
                   // The address is given as a decimal number, 0 when no pointer has been set.
                   return WoxLib::FormatUInt64(
                       static_cast<uint64_t>(reinterpret_cast<uintptr_t>(c.GetBufferSizeHintPointer())));
               }),
        Custom(u"file_filter",
               [](C& c, const WideText& v) {
                   // Only the low 16 bits count, so 65537 selects stream 1. Each call adds one id
                   // to the filter and none is taken away.
                   c.AddFilterId(static_cast<uint16_t>(v.ParseUInt64() & 0xFFFF));
                   return WideText();
               }),
        Answer(u"file_filter_get", u""),
        Custom(u"file_duplicate",
               [](C& c, const WideText& v) {
                   // Tested for the whole value before anything is stored, so one memory item
                   // refuses the file items beside it as well. The program's own memory targets do
                   // not pass here, as AddDuplicateMemoryTarget calls AddDuplicateRequest
                   // directly.
                   if (NamesMemoryTarget(v)) return WideText(kMemoryTargetFromTextRefused);
                   return c.AddDuplicateRequest(v);
               }),
        Answer(u"file_duplicate_get", u"1"),
        Answer(u"file_demux_forceids", kDemuxDisabled),
        Answer(u"file_demux_pcm_20bitto16bit", kDemuxDisabled),
        Answer(u"file_demux_unpacketize", kDemuxDisabled),
        Answer(u"file_demux_rate", kDemuxDisabled),
        Answer(u"file_demux_firstdts", kDemuxDisabled),
        Answer(u"file_demux_firstframenumber", kDemuxDisabled),
        Answer(u"file_demux_initdata", kDemuxDisabled),
        Answer(u"file_ibi", kIbiDisabled),
        Answer(u"file_ibi_create", kIbiDisabled),
        Answer(u"file_nextpacket", kNextPacketDisabled),
        Custom(u"file_subfile_streamid_set",
               [](C& c, const WideText& v) {
                   // An empty value sets all 64 bits, a number no 16-bit id can reach, where
                   // parsing would give an ordinary number.
                   c.SetSubFileStreamId(v.empty() ? ~static_cast<uint64_t>(0) : v.ParseUInt64());
                   return WideText();
               }),
        Flag(u"file_parseundecodableframes", &C::ParseUndecodableFrames),
        Flag(u"file_mpegts_forcemenu", &C::MpegTsForceMenu),
        FlagGet(u"file_mpegts_forcemenu_get", &C::MpegTsForceMenu),
        Flag(u"file_mpegts_stream_type_trust", &C::MpegTsStreamTypeTrust),
        FlagGet(u"file_mpegts_stream_type_trust_get", &C::MpegTsStreamTypeTrust),
        Flag(u"file_mpegts_atsc_transport_stream_id_trust", &C::MpegTsAtscTransportStreamIdTrust),
        FlagGet(u"file_mpegts_atsc_transport_stream_id_trust_get", &C::MpegTsAtscTransportStreamIdTrust),
        Flag(u"file_bdmv_parsetargetedfile", &C::BdmvParseTargetedFile),
        FlagGet(u"file_bdmv_parsetargetedfile_get", &C::BdmvParseTargetedFile),
        Flag(u"file_dvdif_disableaudioifisincontainer", &C::DvDifDisableAudioIfIsInContainer),
        FlagGet(u"file_dvdif_disableaudioifisincontainer_get", &C::DvDifDisableAudioIfIsInContainer),
        Flag(u"file_dvdif_ignoretransmittingflags", &C::DvDifIgnoreTransmittingFlags),
        FlagGet(u"file_dvdif_ignoretransmittingflags_get", &C::DvDifIgnoreTransmittingFlags),
        Flag(u"file_dvdif_analysis", &C::DvDifAnalysis),
        FlagGet(u"file_dvdif_analysis_get", &C::DvDifAnalysis),
        Flag(u"file_macroblocks_parse", &C::MacroblocksParse),
        FlagGet(u"file_macroblocks_parse_get", &C::MacroblocksParse),
        Custom(u"file_growingfile_delay",
               [](C& c, const WideText& v) {
                   c.SetGrowingFileDelay(ReadFloat(v));
                   return WideText();
               }),
        Custom(u"file_growingfile_delay_get",
               [](C& c, const WideText&) { return WoxLib::FormatFloat64(c.GetGrowingFileDelay(), 3); }),
        Answer(u"file_curl", kLibcurlDisabled),
        Answer(u"file_curl_get", kLibcurlDisabled),
        Answer(u"file_mmsh_describe_only", kLibmmsDisabled),
        Answer(u"file_mmsh_describe_only_get", kLibmmsDisabled),
        Flag(u"file_eia708_displayemptystream", &C::Eia708DisplayEmptyStream),
        FlagGet(u"file_eia708_displayemptystream_get", &C::Eia708DisplayEmptyStream),
        Flag(u"file_eia608_displayemptystream", &C::Eia608DisplayEmptyStream),
        FlagGet(u"file_eia608_displayemptystream_get", &C::Eia608DisplayEmptyStream),
        Answer(u"file_event_callbackfunction", kCallbackFromTextRefused),
    };
    return rows;
}

// The map holds positions into rows, so rows must not be reordered after it is filled. Its keys
// are views of string literals and stay valid when the index is moved.
struct OptionIndex {
    std::vector<OptionRow> rows;
    std::unordered_map<std::u16string_view, size_t> byName;
};

// Built on the first call and not changed afterwards. The language makes the initialisation of a
// local static happen once even when threads race for it, so lookups need no lock.
const OptionIndex& Options() {
    static const OptionIndex index = [] {
        OptionIndex built;
        built.rows = BuildRows();
        for (size_t i = 0; i < built.rows.size(); ++i) {
            // emplace does nothing when the key is already there, whereas assigning through
            // operator[] would let the last row win.
            built.byName.emplace(built.rows[i].name, i);  // keeps the first row of a name
        }
        return built;
    }();
    return index;
}

// The member comes in by reference and is read only once the lock is held. The result is a copy,
// so the caller can use it after the lock is released without seeing later changes.
template <typename T>
T ReadLocked(WoxLib::SectionLock& lock, const T& member) {
    SectionLockScope scope(lock);
    return member;
}

// The counterpart of ReadLocked. The value is taken by reference and copied into the member while
// the lock is held.
template <typename T>
void WriteLocked(WoxLib::SectionLock& lock, T& member, const T& value) {
    SectionLockScope scope(lock);
    member = value;
}

}  // namespace

// Sets or reads one option and returns the answer: an empty text for a setting that was made, the
// value for a "_get" name, or a message when the name is unknown or refused. For example
// "File_IsSub" with "1" sets the flag and returns nothing, and "File_IsSub_Get" then returns "1".
WideText FileConfig::SetOption(const WideText& name, const WideText& value) {
    // Lower-case up to the first "="; from there the name keeps its case, so a
    // name carrying "=value" matches nothing.
    WideText key(name);
    for (char16_t& c : key) {
        if (c == u'=') break;
        c = WoxLib::Platform::AsciiLower(c);
    }

    const OptionIndex& options = Options();
    const auto found = options.byName.find(std::u16string_view(key));
    if (found == options.byName.end()) {
        // Names that carry further words after file_curl are not in the table, yet they get the
        // same answer as the plain name rather than "Option not known".
        if (StartsWith(key, u"file_curl,") || StartsWith(key, u"file_curl;")) {
            return WideText(kLibcurlDisabled);
        }
        return WideText(kOptionNotKnown);
    }

    const OptionRow& row = options.rows[found->second];
    switch (row.kind) {
        case RowKind::SetFlag:
            // The member pointer is applied to this object, which gives a reference to the member
            // itself. WriteLocked thus changes the setting and not a copy.
            WriteLocked(Lock, this->*row.flag, ReadFlag(value));
            return WideText();
        case RowKind::GetFlag:
            return WideText(ReadLocked(Lock, this->*row.flag) ? u"1" : u"0");
        case RowKind::SetText:
            WriteLocked(Lock, this->*row.text, value);
            return WideText();
        case RowKind::GetText:
            return ReadLocked(Lock, this->*row.text);
        case RowKind::Answer:
            return WideText(row.answer);
        case RowKind::Custom:
            return row.custom(*this, value);
    }
    // Not reached by the kinds listed above, each of which returns from the switch.
    return WideText(kOptionNotKnown);
}

// The typed accessors from here on each take the lock for a single member. Two calls in a row are
// therefore two separate looks: another thread may change a setting between them.
bool FileConfig::GetIsSeekable() { return ReadLocked(Lock, IsSeekable); }
bool FileConfig::GetIsSub() { return ReadLocked(Lock, IsSub); }
bool FileConfig::GetIsReferenced() { return ReadLocked(Lock, IsReferenced); }
bool FileConfig::GetKeepInfo() { return ReadLocked(Lock, KeepInfo); }
bool FileConfig::GetStopAfterFilled() { return ReadLocked(Lock, StopAfterFilled); }
bool FileConfig::GetStopSubStreamAfterFilled() { return ReadLocked(Lock, StopSubStreamAfterFilled); }
bool FileConfig::GetAudioMergeMonoStreams() { return ReadLocked(Lock, AudioMergeMonoStreams); }
bool FileConfig::GetIdOnlyRoot() { return ReadLocked(Lock, IdOnlyRoot); }
WideText FileConfig::GetFileName() { return ReadLocked(Lock, FileName); }
WideText FileConfig::GetFileNameFormat() { return ReadLocked(Lock, FileNameFormat); }
double FileConfig::GetTimeToLive() { return ReadLocked(Lock, TimeToLive); }
void FileConfig::SetPartialBegin(const WideText& value) { WriteLocked(Lock, PartialBegin, value); }
WideText FileConfig::GetPartialBegin() { return ReadLocked(Lock, PartialBegin); }
void FileConfig::SetPartialEnd(const WideText& value) { WriteLocked(Lock, PartialEnd, value); }
WideText FileConfig::GetPartialEnd() { return ReadLocked(Lock, PartialEnd); }
void FileConfig::SetForceParser(const WideText& value) { WriteLocked(Lock, ForceParser, value); }
WideText FileConfig::GetForceParser() { return ReadLocked(Lock, ForceParser); }
// Setting a pointer also issues a new stamp, even when the same pointer is set again. The counter
// is shared by all FileConfig objects and starts at 1, so a stamp tells one setting from another
// across objects too.
void FileConfig::SetBufferSizeHintPointer(uint64_t* pointer) {
    static std::atomic<uint64_t> stamps{0};
    SectionLockScope scope(Lock);
    BufferSizeHintPointer = pointer;
    // Stored after the pointer and with release order. A thread that reads the new stamp with
    // acquire order also sees what was written before it.
    BufferSizeHintStamp.store(stamps.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_release);
}
uint64_t* FileConfig::GetBufferSizeHintPointer() { return ReadLocked(Lock, BufferSizeHintPointer); }
void FileConfig::SetSubFileStreamId(uint64_t id) { WriteLocked(Lock, SubFileStreamId, id); }
void FileConfig::SetParseUndecodableFrames(bool value) { WriteLocked(Lock, ParseUndecodableFrames, value); }
bool FileConfig::GetParseUndecodableFrames() { return ReadLocked(Lock, ParseUndecodableFrames); }
void FileConfig::SetMpegTsForceMenu(bool value) { WriteLocked(Lock, MpegTsForceMenu, value); }
bool FileConfig::GetMpegTsForceMenu() { return ReadLocked(Lock, MpegTsForceMenu); }
void FileConfig::SetMpegTsStreamTypeTrust(bool value) { WriteLocked(Lock, MpegTsStreamTypeTrust, value); }
bool FileConfig::GetMpegTsStreamTypeTrust() { return ReadLocked(Lock, MpegTsStreamTypeTrust); }
void FileConfig::SetMpegTsAtscTransportStreamIdTrust(bool value) {
    WriteLocked(Lock, MpegTsAtscTransportStreamIdTrust, value);
}
bool FileConfig::GetMpegTsAtscTransportStreamIdTrust() {
    return ReadLocked(Lock, MpegTsAtscTransportStreamIdTrust);
}
void FileConfig::SetBdmvParseTargetedFile(bool value) { WriteLocked(Lock, BdmvParseTargetedFile, value); }
bool FileConfig::GetBdmvParseTargetedFile() { return ReadLocked(Lock, BdmvParseTargetedFile); }
void FileConfig::SetDvDifDisableAudioIfIsInContainer(bool value) {
    WriteLocked(Lock, DvDifDisableAudioIfIsInContainer, value);
}
bool FileConfig::GetDvDifDisableAudioIfIsInContainer() {
    return ReadLocked(Lock, DvDifDisableAudioIfIsInContainer);
}
void FileConfig::SetDvDifIgnoreTransmittingFlags(bool value) {
    WriteLocked(Lock, DvDifIgnoreTransmittingFlags, value);
}
bool FileConfig::GetDvDifIgnoreTransmittingFlags() { return ReadLocked(Lock, DvDifIgnoreTransmittingFlags); }
void FileConfig::SetDvDifAnalysis(bool value) { WriteLocked(Lock, DvDifAnalysis, value); }
bool FileConfig::GetDvDifAnalysis() { return ReadLocked(Lock, DvDifAnalysis); }
void FileConfig::SetMacroblocksParse(bool value) { WriteLocked(Lock, MacroblocksParse, value); }
bool FileConfig::GetMacroblocksParse() { return ReadLocked(Lock, MacroblocksParse); }
void FileConfig::SetGrowingFileDelay(double value) { WriteLocked(Lock, GrowingFileDelay, value); }
double FileConfig::GetGrowingFileDelay() { return ReadLocked(Lock, GrowingFileDelay); }
void FileConfig::SetEia608DisplayEmptyStream(bool value) { WriteLocked(Lock, Eia608DisplayEmptyStream, value); }
bool FileConfig::GetEia608DisplayEmptyStream() { return ReadLocked(Lock, Eia608DisplayEmptyStream); }
void FileConfig::SetEia708DisplayEmptyStream(bool value) { WriteLocked(Lock, Eia708DisplayEmptyStream, value); }
bool FileConfig::GetEia708DisplayEmptyStream() { return ReadLocked(Lock, Eia708DisplayEmptyStream); }

// The set and the changed mark move together under one lock. Adding an id that is already present
// leaves the set as it was but still marks the filter as changed.
void FileConfig::AddFilterId(uint16_t id) {
    SectionLockScope scope(Lock);
    FilterIds.insert(id);
    FilterChanged = true;
}

// An empty filter lets everything through. From the first added id on, only listed ids are wanted:
// after adding 5, stream 5 passes and stream 6 does not.
bool FileConfig::IsStreamIdWanted(uint16_t id) {
    SectionLockScope scope(Lock);
    return FilterIds.empty() || FilterIds.count(id) != 0;
}

// Takes a list of targets to add or, with a leading minus, to remove. The answer holds one number
// per recognised item, joined by semicolons: the slot of an added target, or 18446744073709551615
// for a removal. If a file target cannot be written, the answer is the reason instead.
WideText FileConfig::AddDuplicateRequest(const WideText& value) {
    const WideTextList items(value);
    // A copy that would never be written is refused at once, with the reason, and
    // nothing of the request is kept: accepting it would report a copy that is not made.
    for (const WideText& item : items) {
        WideText path;
        // Removals and items that are not file targets need no check here. An item without a known
        // prefix is dropped later and leaves no number in the answer.
        if (item.empty() || item.front() == u'-' || !DuplicateFilePath(item, path)) continue;
        const WideText problem = DuplicateFileProblem(path);
        if (!problem.empty()) return u"Duplicate target \"" + item + u"\" refused: " + problem;
    }
    WideText answer;
    {
        // The file checks above ran without the lock, so other threads were not held up by them.
        // From here on the request and its targets are stored in one step, and no other thread
        // sees half of them.
        SectionLockScope scope(Lock);
        // The whole text is kept as given, removals included, and can be read back through
        // GetDuplicateRequest.
        DuplicateRequests.push_back(value);
        for (const WideText& original : items) {
            WideText item(original);
            bool removal = false;
            if (!item.empty() && item.front() == u'-') {
                item.erase(0, 1);
                removal = true;
            }
            if (!StartsWith(item, u"memory:") && !StartsWith(item, u"file:")) continue;

            uint64_t index = ~static_cast<uint64_t>(0);
            // Looked up on the text without its minus, so a removal finds the entry that the plain
            // form created. A target named twice in one request finds its own first entry and gets
            // the same number again.
            const size_t found = DuplicateTargets.FindMatch(item, u"==");
            if (removal) {
                // The slot stays so that later targets keep their numbers.
                if (found != WideTextList::npos) DuplicateTargets[found].clear();
            } else if (found != WideTextList::npos) {
                DuplicateTargets[found] = item;
                index = found;
            } else {
                // The first cleared slot is used again before the list grows. With targets A and B
                // in slots 0 and 1, removing A and adding C puts C into slot 0, while B keeps
                // number 1.
                size_t slot = 0;
                while (slot < DuplicateTargets.size() && !DuplicateTargets[slot].empty()) ++slot;
                if (slot == DuplicateTargets.size()) {
                    DuplicateTargets.push_back(item);
                } else {
                    DuplicateTargets[slot] = item;
                }
                index = slot;
            }
            answer += u';';
            answer += WoxLib::FormatUInt64(index);
        }
        // Drops the semicolon in front of the first number. A request without recognised items
        // leaves the answer empty.
        if (!answer.empty()) answer.erase(0, 1);
    }
    // Copying a stream out while the reader jumps around would give a broken copy.
    WriteLocked(Lock, IsSeekable, false);
    return answer;
}

WideText FileConfig::AddDuplicateMemoryTarget(uint8_t* area, uint64_t size) {
    WideText target(u"memory://");
    target += WoxLib::FormatUInt64(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(area)));
    target += u':';
    target += WoxLib::FormatUInt64(size);
    return AddDuplicateRequest(target);
}

// The index counts requests in the order they were accepted. It is not a slot number as returned
// by AddDuplicateRequest, since one request can hold several targets. Past the end the answer is
// an empty text.
WideText FileConfig::GetDuplicateRequest(uint64_t index) {
    SectionLockScope scope(Lock);
    if (index >= DuplicateRequests.size()) return WideText();
    return DuplicateRequests[static_cast<size_t>(index)];
}

// Gives the slot number, or -1 if the target is not listed. The text has to be the one that was
// added, without a minus.
int64_t FileConfig::FindDuplicateTarget(const WideText& target) {
    SectionLockScope scope(Lock);
    const size_t found = DuplicateTargets.FindMatch(target, u"==");
    return found == WideTextList::npos ? -1 : static_cast<int64_t>(found);
}

// Receiver and handle change under one lock, so an event is not delivered to the new receiver with
// the old handle.
void FileConfig::SetEventCallback(EventCallback receiver, uint64_t userHandle) {
    SectionLockScope scope(Lock);
    EventCallbackFn = receiver;
    EventUserHandle = userHandle;
}

// Read together with GetEventUserHandle this takes the lock twice, so the two results can come
// from different registrations. GetEventCallbackText reads both at once.
EventCallback FileConfig::GetEventCallback() { return ReadLocked(Lock, EventCallbackFn); }
uint64_t FileConfig::GetEventUserHandle() { return ReadLocked(Lock, EventUserHandle); }

WideText FileConfig::ParseEventCallbackText(const WideText& value) {
    static constexpr std::u16string_view kCallBack = u"CallBack=memory://";
    static constexpr std::u16string_view kUserHandler = u"UserHandler=memory://";

    SectionLockScope scope(Lock);
    const WideTextList items(value);
    if (items.empty()) {
        EventCallbackFn = nullptr;
        EventUserHandle = 0;
        return WideText();
    }
    for (const WideText& item : items) {
        // The prefixes are compared with their exact case, unlike option names. Either item may be
        // missing, and its member then keeps its former value.
        if (StartsWith(item, kCallBack)) {
            const uint64_t address = WideText(item.substr(kCallBack.size())).ParseUInt64();
            // The number is taken as an address in this process and is not checked. It must belong
            // to a function with the signature of EventCallback, which DeliverEvent will call.
            EventCallbackFn = reinterpret_cast<EventCallback>(static_cast<uintptr_t>(address));
        } else if (StartsWith(item, kUserHandler)) {
            EventUserHandle = WideText(item.substr(kUserHandler.size())).ParseUInt64();
        } else {
            // Items before the unreadable one have already taken effect and stay so; those after
            // it are not looked at.
            return WideText(kCallbackParseProblem);
        }
    }
    return WideText();
}

WideText FileConfig::GetEventCallbackText() {
    SectionLockScope scope(Lock);
    WideText text(u"CallBack=memory://");
    text += WoxLib::FormatUInt64(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(EventCallbackFn)));
    text += u";UserHandler=memory://";
    text += WoxLib::FormatUInt64(EventUserHandle);
    return text;
}

// The members are passed by reference, so they are read only once the lock is held. The record has
// to stay valid until this returns, and threads that call an accessor of this object meanwhile
// wait for the receiver to finish.
void FileConfig::DeliverEvent(const void* record, uint64_t size) {
    DeliverEventUnderLock(Lock, EventCallbackFn, EventUserHandle, record, size);
}

}  // namespace LumoraLib
