// File_MpegTs: the description built from the multiplex records: the General stream, one
// output stream per elementary PID, Text streams for subtitle pages, one Menu stream per
// program, and the durations measured from the PCRs.
#include <algorithm>

#include "engine/file_config.h"
#include "parsers/mpegsys/file_mpegps.h"
#include "parsers/mpegsys/file_mpegts.h"
#include "parsers/mpegsys/mpeg_descriptor_names.h"
#include "parsers/mpegsys/mpeg_stream_types.h"
#include "util/saturating.h"

namespace LumoraLib {

namespace {

// Serves two purposes here. As the index given to CountStreamsOrFields it asks for the number of
// streams of a kind, where a real index asks for the number of fields of that stream. As a value
// (StreamPos, FirstPcr, LastPcrOffset and the like) it means "not set", so it has to be tested
// before any arithmetic.
constexpr uint64_t kAll = ~static_cast<uint64_t>(0);

using WoxLib::SatAdd;
constexpr uint32_t kHdmv = 0x48444D56;

using WoxLib::WideText;

WideText Utf8(const char* text) { return WideText::FromUtf8(text); }

// The lists are built by adding a three-character separator after each item, " / " or " - ", so
// the last three characters go. An empty list stays empty. Empty items keep their slot: two of
// them give " /  / ", which becomes " / ".
void DropLastSeparator(WideText& list) {
    if (list.size() >= 3) list.resize(list.size() - 3);
}

// Programs the association table announced (or whose map came): other records of the
// transport stream never count as programs of it.
size_t AnnouncedPrograms(const MpegTsTransportStream& current) {
    size_t count = 0;
    for (const auto& entry : current.Programs) {
        if (entry.second.PmtPid != 0 || entry.second.HasPmt) ++count;
    }
    return count;
}

}  // namespace

// Null until an association table has been read, and the lookup result is passed on as it is, so
// callers test for null before they touch any program.
MpegTsTransportStream* File_MpegTs::CurrentTransportStream() {
    if (!Multiplex || !Multiplex->HasPat) return nullptr;
    return Multiplex->FindTransportStream(Multiplex->TransportStreamId);
}

// Runs the refreshes whose status bits are raised, in an order that matters: streams first,
// because programs read their fields back; then menus, so that the Menu streams exist when the PCR
// durations are written to them; time stamp durations after those, because they are checked
// against the clock's duration.
void File_MpegTs::RefreshStreamFields() {
    if (!Multiplex) return;
    if (StatusBits[19]) RefreshStreams();
    if (StatusBits[18]) {
        const uint64_t menus = CountStreamsOrFields(Stream_Menu, kAll);
        RefreshMenus();
        // A Menu stream the guide made gets its program's fields now.
        if (CountStreamsOrFields(Stream_Menu, kAll) != menus) RefreshStreams();
    }
    if (StatusBits[16]) RefreshPcrDurations();
    if (DurationsFromTimeStamps) RefreshTimeStampDurations();
    if (StatusBits[17]) {
        FillFieldByName(Stream_General, 0, "Duration_End", Multiplex->DurationEnd, true);
        Multiplex->DurationEndChanged = false;
    }
    Multiplex->MenusChanged = false;
    Multiplex->ServicesChanged = false;
}

// Writes no field itself. It concludes the PES parsers, marks their streams as updated and raises
// the status bits, so the results reach the output only when RefreshStreamFields runs afterwards.
void File_MpegTs::FinalizeStreamFields() {
    if (!Multiplex) return;
    // Every PES parser concludes on the data it was given, and is described once more.
    for (uint16_t pid : Multiplex->PidsToDescribe) {
        MpegTsStream& stream = *Multiplex->Streams[pid];
        if (stream.Kind != 1 || !stream.Parser) continue;
        File__Analyze* pes = stream.Parser.get();
        if (!pes->StatusBits[IsFinished]) {
            const uint64_t size = TotalFileSize;
            // For the empty feed alone, the file is made to end at the current read position: with
            // a size of 1000, an offset of 600 and a cursor of 88 it becomes 688. SatAdd keeps the
            // sum from wrapping to a small number that std::min would then pick. The real size
            // must be put back before anything else reads it.
            TotalFileSize = std::min(TotalFileSize, SatAdd(BufferFileOffset, BufferCursor));
            FeedSubParser(pes, nullptr, 0);
            TotalFileSize = size;
            FinishSubParserAtEnd(pes);
        }
        // Set for parsers that had already finished too, so that RefreshStreams describes them
        // even if nothing else asked for a report.
        stream.Updated = true;
    }
    // Whatever was learnt last is described now.
    DurationsFromTimeStamps = true;
    StatusBits[19] = true;
    StatusBits[16] = true;
    if (Multiplex->DurationEndChanged) StatusBits[17] = true;
    StatusBits[IsUpdated] = true;
}

// The PIDs are described before the programs, because DescribeProgram reads Format, Language and
// stream positions back from the output streams that DescribePid creates. Texts of the multiplex
// are written once and then cleared, so a later pass writes them only if new ones arrived.
void File_MpegTs::RefreshStreams() {
    MpegTsMultiplexState& mux = *Multiplex;
    MpegTsTransportStream* current = CurrentTransportStream();

    // Every stream is shown, packets or not, in a multiplex of many programs and on Blu-ray.
    bool displayAll = ForceStreamDisplay;
    if (current != nullptr) {
        // Only the programs the association table announced count.
        size_t announced = 0;
        bool allHdmv = true;
        for (const auto& [number, program] : current->Programs) {
            if (program.PmtPid == 0 && !program.HasPmt) continue;
            ++announced;
            if (number != 0 && program.RegistrationFormatIdentifier != kHdmv) allHdmv = false;
        }
        // Three announced programs are enough, whatever they are; one or two count only if they
        // all carry the HDMV registration. The test for zero is needed because allHdmv starts as
        // true and would still be true with no program at all.
        if (announced > 2 || (announced != 0 && allHdmv)) displayAll = true;
    }

    for (uint16_t pid : mux.PidsToDescribe) {
        MpegTsStream& stream = *mux.Streams[pid];
        if (displayAll || stream.NeedsReport || stream.Updated) DescribePid(pid, displayAll);
        // Both marks are dropped whether or not DescribePid produced a stream. Whoever learns
        // something new about the PID has to raise one again, unless displayAll describes every
        // PID on each pass.
        stream.NeedsReport = false;
        stream.Updated = false;
    }

    if (mux.HasPat) {
        FillFieldByName(Stream_General, 0, "ID", WoxLib::FormatUInt64(mux.TransportStreamId), true);
        FillFieldByName(Stream_General, 0, "ID/String", FormatDecimalAndHex(mux.TransportStreamId), true);
    }
    if (!mux.NetworkName.empty()) {
        FillFieldByName(Stream_General, 0, "NetworkName", mux.NetworkName, true);
        mux.NetworkName.clear();
    }
    if (!mux.OriginalNetworkName.empty()) {
        FillFieldByName(Stream_General, 0, "OriginalNetworkName", mux.OriginalNetworkName, true);
        mux.OriginalNetworkName.clear();
    }
    if (!mux.CountryTimeZones.empty()) {
        // Both lists grow in the same loop, so the item at a given place in Country belongs to the
        // item at the same place in TimeZone.
        WideText countries, zones;
        for (const auto& [country, zone] : mux.CountryTimeZones) {
            countries += country + u" / ";
            zones += zone + u" / ";
        }
        DropLastSeparator(countries);
        DropLastSeparator(zones);
        FillFieldByName(Stream_General, 0, "Country", countries, true);
        FillFieldByName(Stream_General, 0, "TimeZone", zones, true);
        mux.CountryTimeZones.clear();
    }
    if (!mux.DurationStart.empty()) {
        FillFieldByName(Stream_General, 0, "Duration_Start", mux.DurationStart, true);
        mux.DurationStart.clear();
    }
    // Everything above belongs to the multiplex and can be written without a current transport
    // stream; everything below needs its programs.
    if (current == nullptr) return;
    for (const auto& [name, value] : current->Infos) FillFieldByName(Stream_General, 0, name.c_str(), value, true);
    current->Infos.clear();
    if (current->HasSourceId) {
        auto source = mux.AtscSources.find(current->SourceId);
        if (source != mux.AtscSources.end() && !source->second.ChannelTexts.empty()) {
            WideText texts;
            for (const auto& entry : source->second.ChannelTexts) texts += entry.second + u" - ";
            DropLastSeparator(texts);
            FillFieldByName(Stream_General, 0, "ServiceProvider", texts);
        }
    }
    for (auto& [number, program] : current->Programs) {
        if (program.HasPmt) DescribeProgram(number, program, *current, displayAll);
    }

    // HDV: one MPEG video stream named HDV and its MPEG-1 Layer 2 audio at 384 kb/s.
    if (CountStreamsOrFields(Stream_Video, kAll) == 1 && CountStreamsOrFields(Stream_Audio, kAll) == 1) {
        // Runs after the PIDs were described, since it reads the finished fields. The rfind call
        // with position 0 is a prefix test: any commercial name that begins with HDV passes, and
        // the whole name is copied to the General stream.
        const WideText commercial = GetFieldByName(Stream_Video, 0, "Format_Commercial_IfAny");
        if (GetFieldByName(Stream_Video, 0, "Format") == u"MPEG Video" && commercial.rfind(u"HDV", 0) == 0 &&
            GetFieldByName(Stream_Audio, 0, "Format") == u"MPEG Audio" &&
            GetFieldByName(Stream_Audio, 0, "Format_Version") == u"Version 1" &&
            GetFieldByName(Stream_Audio, 0, "Format_Profile") == u"Layer 2" &&
            GetFieldByName(Stream_Audio, 0, "BitRate") == u"384000") {
            FillFieldByName(Stream_General, 0, "Format_Commercial_IfAny", commercial);
        }
    }
}

// Builds parallel lists over the program's elementary PIDs, then writes them to the program's Menu
// stream if it deserves one, and finally places the delay. The lists are rebuilt from the output
// streams on each call, so they reflect what DescribePid has just written.
void File_MpegTs::DescribeProgram(uint16_t number, MpegTsProgram& program, const MpegTsTransportStream& current,
                                  bool displayAll) {
    MpegTsMultiplexState& mux = *Multiplex;
    WideText formats, codecs, kinds, positions, pids, languages, descriptions, delay;
    for (uint16_t pid : program.ElementaryPids) {
        const MpegTsStream& stream = *mux.Streams[pid];
        // A PID skipped here has no slot in any list. One that passes without an output stream
        // gets an empty slot instead, which keeps the lists aligned: PID 256 with format AVC
        // followed by an undescribed 257 gives "256 / 257" in List and "AVC / " in Format.
        if (!((displayAll && stream.StreamKind != Stream_None) || stream.PayloadSeen)) continue;
        // StreamKind can hold a value outside the real kinds, and StreamPos can be unset. Both are
        // checked before the cast and before any field is read with them.
        const bool described = stream.StreamKind >= 0 && stream.StreamKind < Stream_Max && stream.StreamPos != kAll;
        const StreamKind kind = described ? static_cast<StreamKind>(stream.StreamKind) : Stream_None;
        const WideText format = described ? GetFieldByName(kind, stream.StreamPos, "Format") : WideText();
        const WideText language = described ? GetFieldByName(kind, stream.StreamPos, "Language/String") : WideText();
        formats += format + u" / ";
        codecs += (described ? GetFieldByName(kind, stream.StreamPos, "Codec") : WideText()) + u" / ";
        kinds += (described ? WoxLib::FormatUInt64(kind) : WideText()) + u" / ";
        positions += (described ? WoxLib::FormatUInt64(stream.StreamPos) : WideText()) + u" / ";
        pids += WoxLib::FormatUInt64(pid) + u" / ";
        languages += language + u" / ";
        descriptions += FormatDecimalAndHex(pid) + u" (" + format;
        if (!language.empty()) descriptions += u", " + language;
        descriptions += u") / ";
        if (stream.IsPcrPid && stream.FirstPcr != kAll) {
            // The PCR counts at 27 MHz, so 27000 ticks make a millisecond: a first PCR of 2700000
            // gives a delay of 100 ms.
            delay = WoxLib::FormatFloat64(static_cast<double>(stream.FirstPcr) / 27000.0, 6);
        }
    }
    for (WideText* list : {&formats, &codecs, &kinds, &positions, &pids, &languages, &descriptions}) DropLastSeparator(*list);

    if (program.NeedsReport || program.PmtChanged || program.StreamsRemoved) {
        const bool hasSource = program.HasSourceId && mux.AtscSources.count(program.SourceId) != 0;
        const bool forceMenu = PerFileConfig != nullptr && PerFileConfig->GetMpegTsForceMenu();
        // A lone program without descriptions, events or a known ATSC source gets no Menu stream
        // unless the configuration forces one; the General stream speaks for it.
        if (AnnouncedPrograms(current) >= 2 || !program.Infos.empty() || !program.DvbEvents.empty() || hasSource ||
            forceMenu) {
            EnsureMenuStream(number, program);
            const uint64_t menu = program.MenuPos;
            FillFieldByName(Stream_Menu, menu, "ID", WoxLib::FormatUInt64(program.PmtPid), true);
            FillFieldByName(Stream_Menu, menu, "ID/String", FormatDecimalAndHex(program.PmtPid), true);
            FillFieldByName(Stream_Menu, menu, "MenuID", WoxLib::FormatUInt64(number), true);
            FillFieldByName(Stream_Menu, menu, "MenuID/String", FormatDecimalAndHex(number), true);
            for (const auto& [name, value] : program.Infos) FillFieldByName(Stream_Menu, menu, name.c_str(), value, true);
            program.Infos.clear();
            FillFieldByName(Stream_Menu, menu, "Format", formats, true);
            FillFieldByName(Stream_Menu, menu, "Codec", codecs, true);
            FillFieldByName(Stream_Menu, menu, "List_StreamKind", kinds, true);
            FillFieldByName(Stream_Menu, menu, "List/String", descriptions, true);
            FillFieldByName(Stream_Menu, menu, "List", pids, true);
            FillFieldByName(Stream_Menu, menu, "List_StreamPos", positions, true);
            FillFieldByName(Stream_Menu, menu, "Language", languages, true);
        }
        // Must come after EnsureMenuStream, which raises PmtChanged when it creates the Menu.
        // Cleared earlier, the flag would survive and the same fields would be written again on
        // the next pass.
        program.PmtChanged = false;
        program.StreamsRemoved = false;
    }
    if (program.NeedsReport) {
        if (!delay.empty()) {
            // The program's own Menu stream, when it has one; else the file's.
            if (program.MenuPos != MpegTsProgram::kNone) {
                FillFieldByName(Stream_Menu, program.MenuPos, "Delay", delay, true);
            } else if (CountStreamsOrFields(Stream_Menu, kAll) == 0) {
                // The file as a whole gets a delay only while no Menu stream exists. With two Menu
                // streams there are two programs with their own clocks, so the General value is
                // withdrawn below.
                FillFieldByName(Stream_General, 0, "Delay", delay, true);
            }
        }
        program.NeedsReport = false;
        if (CountStreamsOrFields(Stream_Menu, kAll) == 2) ClearFieldByName(Stream_General, 0, "Delay");
    }
}

// Gives the program's Menu position, creating the stream on the first call; later calls return the
// stored position. MenuOrder holds the program numbers in the order of the Menu streams and is
// kept sorted, which is what makes the index found here the right place to insert.
uint64_t File_MpegTs::EnsureMenuStream(uint16_t number, MpegTsProgram& program) {
    MpegTsMultiplexState& mux = *Multiplex;
    if (program.MenuPos != MpegTsProgram::kNone) return program.MenuPos;
    // Menu streams stay in program_number order.
    size_t index = 0;
    while (index < mux.MenuOrder.size() && mux.MenuOrder[index] < number) ++index;
    mux.MenuOrder.insert(mux.MenuOrder.begin() + static_cast<ptrdiff_t>(index), number);
    // Inserting a stream moves those behind it, so their stored positions must follow. With
    // programs 1 and 5 at positions 0 and 1, adding program 3 gives index 1: program 5 moves to 2
    // and program 3 takes 1. The new program is still kNone during the loop and therefore is not
    // shifted itself.
    for (auto& entry : mux.TransportStreams[mux.TransportStreamId].Programs) {
        if (entry.second.MenuPos != MpegTsProgram::kNone && entry.second.MenuPos >= index) ++entry.second.MenuPos;
    }
    program.MenuPos = AddStream(Stream_Menu, index);
    program.PmtChanged = true;  // its fields are written at the next description
    return program.MenuPos;
}

// Replaces a block of guide entries in a stream. The two named fields hold the block's bounds as
// field indexes, the end being one past the last entry, so the next call can find and remove what
// this one wrote. With no entries, the old block and its bounds are removed and nothing is
// written.
void File_MpegTs::FillEpgRange(StreamKind kind, uint64_t position, const char* beginField, const char* endField,
                               const std::map<WideText, WideText>& entries) {
    const uint64_t begin = GetFieldByName(kind, position, beginField).ParseUInt64();
    const uint64_t end = GetFieldByName(kind, position, endField).ParseUInt64();
    if (begin != 0 && end > begin) {
        // Goes from the last entry down, because removing a field may move those after it: for
        // bounds 40 and 43 the indexes cleared are 42, 41 and 40. A begin of 0 is taken as "no
        // earlier block".
        for (uint64_t index = end; index-- > begin;) ClearField(kind, position, index);
    }
    ClearFieldByName(kind, position, beginField);
    ClearFieldByName(kind, position, endField);
    if (entries.empty()) return;
    // The bound is the field count before the entries are added, hence the index the first new one
    // will get. The end bound is taken the same way after the loop, so no unrelated field may be
    // added in between.
    FillNamedUInt64(kind, position, beginField, CountStreamsOrFields(kind, position), true);
    for (const auto& [name, value] : entries) {
        const std::string key = name.EncodeUtf8();
        if (!key.empty()) FillFieldByName(kind, position, key.c_str(), value, true);
    }
    FillNamedUInt64(kind, position, endField, CountStreamsOrFields(kind, position), true);
}

// Turns the collected guide events into entries keyed by start time and hands them to
// FillEpgRange: on the General stream for a source of the whole transport stream, on Menu streams
// for the programs. It may create Menu streams, which is why RefreshStreamFields counts them
// before and after.
void File_MpegTs::RefreshMenus() {
    MpegTsMultiplexState& mux = *Multiplex;
    MpegTsTransportStream* current = CurrentTransportStream();
    if (current == nullptr) return;
    auto atscEntry = [&](const AtscEvent& event, std::map<WideText, WideText>& entries) {
        WideText name;
        // Event times count from the GPS epoch, 315964800 seconds after 1970, and GPS runs ahead
        // of UTC by the leap seconds in GpsUtcOffset. A start of 1000000000 with an offset of 15
        // gives 1315964785. The sum is made in 64 signed bits so that the subtraction cannot wrap.
        name.AssignDateSeconds1970(static_cast<uint32_t>(static_cast<int64_t>(event.GpsStartTime) - mux.GpsUtcOffset + 315964800));
        WideText value = event.Title + u" / ";
        WideText texts;
        for (const auto& text : event.ExtendedTexts) texts += text.second + u" - ";
        DropLastSeparator(texts);
        // Keeps the six slots of the DVB entries built below: name, text, content, an empty one,
        // duration and running status. ATSC events fill only title, texts and duration, so the
        // other slots stay empty but keep their separators.
        value += texts + u" /  /  / " + event.Duration + u" / ";
        entries[name] = value;
    };
    if (current->HasSourceId) {
        auto source = mux.AtscSources.find(current->SourceId);
        if (source != mux.AtscSources.end()) {
            std::map<WideText, WideText> entries;
            for (const auto& table : source->second.Events) {
                for (const auto& event : table.second) {
                    // The start time is the key of the entry, so events whose start is all ones
                    // are left out. Two events with the same start share one entry, and the later
                    // one visited replaces the other.
                    if (event.second.GpsStartTime != 0xFFFFFFFF) atscEntry(event.second, entries);
                }
            }
            if (!entries.empty()) FillEpgRange(Stream_General, 0, "EPG_Positions_Begin", "EPG_Positions_End", entries);
        }
    }
    const bool forceMenu = PerFileConfig != nullptr && PerFileConfig->GetMpegTsForceMenu();
    const MpegTsProgram* first = current->Programs.empty() ? nullptr : &current->Programs.begin()->second;
    const bool firstHasGuide = first != nullptr && (!first->Infos.empty() || !first->DvbEvents.empty() ||
                                                    (first->HasSourceId && mux.AtscSources.count(first->SourceId) != 0));
    // With fewer than two announced programs, Menu streams are made only if the first program has
    // guide data or descriptions, or if the configuration asks for them.
    if (!(AnnouncedPrograms(*current) > 1 || firstHasGuide || forceMenu)) return;
    for (auto& [number, program] : current->Programs) {
        if (!program.HasPmt) continue;
        std::map<WideText, WideText> entries;
        // Tells a rebuilt guide from an unchanged one. A guide rebuilt to nothing still has to
        // reach FillEpgRange, which then removes the old entries; an unchanged one must not, or
        // its entries would be wiped.
        bool built = false;
        if (program.DvbEventsChanged) {
            for (const auto& [table, events] : program.DvbEvents) {
                for (const auto& [id, event] : events) {
                    if (event.StartTime.empty()) continue;
                    const WideText value = event.Name + u" / " + event.Text + u" / " + event.Content + u" /  / " +
                                           event.Duration + u" / " + event.RunningStatus;
                    // The present/following table is the latest word on its events.
                    if (table == 0x4E || entries.count(event.StartTime) == 0) entries[event.StartTime] = value;
                }
            }
            program.DvbEventsChanged = false;
            built = true;
        }
        if (program.HasSourceId) {
            auto source = mux.AtscSources.find(program.SourceId);
            if (source != mux.AtscSources.end()) {
                if (!source->second.ChannelTexts.empty()) {
                    WideText texts;
                    for (const auto& text : source->second.ChannelTexts) texts += text.second + u" - ";
                    DropLastSeparator(texts);
                    // Written on each pass while the source has texts, not only when its events
                    // changed, and enough by itself to give the program a Menu stream.
                    FillFieldByName(Stream_Menu, EnsureMenuStream(number, program), "ServiceProvider", texts, true);
                }
                if (source->second.Updated) {
                    for (const auto& table : source->second.Events) {
                        for (const auto& event : table.second) {
                            if (event.second.GpsStartTime != 0xFFFFFFFF) atscEntry(event.second, entries);
                        }
                    }
                    source->second.Updated = false;
                    built = true;
                }
            }
        }
        if (!built) continue;
        const uint64_t menu = EnsureMenuStream(number, program);
        program.EpgEntries = entries;
        FillEpgRange(Stream_Menu, menu, "Chapters_Pos_Begin", "Chapters_Pos_End", entries);
    }
}

// Finds or creates the output streams of one PID, then stamps them with its identity. Until the
// PID has a stream, the sources are tried in order of detail: the PES parser, the registration,
// the stream type, the descriptors. The variable created counts the streams concerned and position
// is the last of them, so together they give the range filled at the end.
void File_MpegTs::DescribePid(uint16_t pid, bool displayAll) {
    MpegTsMultiplexState& mux = *Multiplex;
    MpegTsStream& stream = *mux.Streams[pid];
    if (stream.StreamType == 0x20 && stream.PairedPid != 0) return;  // its partner carries it

    uint64_t created = 0;
    StreamKind kind = Stream_None;
    uint64_t position = kAll;
    // A parser that has not accepted its data counts as absent, which leaves the PID to what the
    // tables say about it.
    File__Analyze* parser = stream.Kind == 1 && stream.Parser && stream.Parser->StatusBits[IsAccepted] ? stream.Parser.get() : nullptr;
    const bool withCaptions = parser != nullptr && parser->CountStreamsOrFields(Stream_Video, kAll) != 0 &&
                              parser->CountStreamsOrFields(Stream_Text, kAll) != 0;
    if (stream.StreamKind == Stream_None) {
        const MpegTsProgram* program = nullptr;
        if (mux.HasPat && !stream.ProgramNumbers.empty()) program = mux.FindProgram(mux.TransportStreamId, stream.ProgramNumbers[0]);
        const uint32_t registration = program != nullptr ? program->RegistrationFormatIdentifier : 0;
        const bool shown = stream.PayloadSeen || ForceStreamDisplay || registration == kHdmv || displayAll;
        if (parser != nullptr) {
            // What the PES parser found of the stream.
            if (withCaptions) {
                // Only the video is taken over here. The Text streams inside it are handled by
                // DescribeCaptions once the video has its ID, because their own IDs are built from
                // it.
                position = AddStream(Stream_Video);
                if (position != kAll && MergeStream(parser, Stream_Video, 0, position, true)) {
                    kind = Stream_Video;
                    created = 1;
                }
            } else {
                uint64_t before[Stream_Max] = {};
                // MergeAllStreams is not asked what it added, so the counts per kind are compared
                // before and after. The first kind that grew is taken as the PID's own, and its
                // growth becomes the number of streams to stamp.
                for (int k = Stream_Video; k < Stream_Max; ++k) before[k] = CountStreamsOrFields(static_cast<StreamKind>(k), kAll);
                MergeAllStreams(parser);
                for (int k = Stream_Video; k < Stream_Max && kind == Stream_None; ++k) {
                    const uint64_t now = CountStreamsOrFields(static_cast<StreamKind>(k), kAll);
                    if (now > before[k]) {
                        kind = static_cast<StreamKind>(k);
                        created = now - before[k];
                        position = now - 1;
                    }
                }
            }
            if (kind == Stream_Audio && position != kAll) {
                // The parser may be of another class than File_MpegPs, so the cast can give null.
                // Both muxing modes are filled only where the field is still empty, so one the
                // parser already reported is kept.
                const auto* pes = dynamic_cast<const File_MpegPs*>(parser);
                if (pes != nullptr && pes->SlSettings && GetFieldByName(Stream_Audio, position, "MuxingMode").empty()) {
                    FillFieldByName(Stream_Audio, position, "MuxingMode", u"SL");
                }
                if (stream.StreamType == 0x11 && GetFieldByName(Stream_Audio, position, "MuxingMode").empty()) {
                    FillFieldByName(Stream_Audio, position, "MuxingMode", u"LATM");
                }
            }
        }
        // Deliberately empty: the parser has already provided the streams, and the branches after
        // it are fallbacks that would add a duplicate.
        if (created != 0) {
        } else if (mux.HasPat && stream.PayloadSeen && StreamKindOfRegistration(registration) != Stream_None) {
            kind = StreamKindOfRegistration(registration);
            position = AddStream(kind);
            FillFieldByName(kind, position, "Format", Utf8(NameRegistrationFormat(registration)));
            FillFieldByName(kind, position, "Codec", Utf8(NameRegistrationFormat(registration)));
            created = 1;
        } else if (mux.HasPat && StreamKindOfStreamType(stream.StreamType, registration) != Stream_None &&
                   (stream.PayloadSeen || ForceStreamDisplay || registration == kHdmv)) {
            kind = StreamKindOfStreamType(stream.StreamType, registration);
            // A stream type that maps to the General kind gets no output stream. Nothing counts as
            // created, and the PID goes on to the subtitle pages at the end.
            if (kind != Stream_General) {
                position = AddStream(kind);
                FillFieldByName(kind, position, "Format", Utf8(NameStreamTypeFormat(stream.StreamType, registration)));
                FillFieldByName(kind, position, "Codec", Utf8(NameStreamTypeCodec(stream.StreamType, registration)));
                created = 1;
            }
        } else if (stream.DescriptorStreamKind != Stream_None && shown) {
            kind = static_cast<StreamKind>(stream.DescriptorStreamKind);
            if (kind < Stream_Max) {
                position = AddStream(kind);
                created = 1;
                if (stream.UnknownStreamType && position != kAll)
                    FillFieldByName(kind, position, "CodecID", WoxLib::FormatUInt64(stream.StreamType));
            }
        }
    } else {
        kind = static_cast<StreamKind>(stream.StreamKind);
        position = stream.StreamPos;
        // The PID already has its stream, so the parser's latest findings are merged into the same
        // place instead of adding another. The position is compared with the count first, since a
        // merge needs an existing target.
        if (parser != nullptr && kind < Stream_Max && position < CountStreamsOrFields(kind, kAll)) {
            MergeStream(parser, kind, 0, position, true);
            created = 1;
        }
    }

    if (created != 0 && position != kAll && kind < Stream_Max) {
        // Steps back from the last stream to the first one: with two Audio streams present and two
        // more merged, position is 3, created is 2 and first is 2. The comparison keeps the
        // unsigned subtraction from wrapping.
        const uint64_t first = position + 1 >= created ? position + 1 - created : 0;
        // Remembering kind and position is what makes later calls update this stream rather than
        // create a new one.
        stream.StreamKind = kind;
        stream.StreamPos = first;
        for (uint64_t at = first; at <= position; ++at) {
            if (stream.ScrambledBalance > 16) FillFieldByName(kind, at, "Encryption", u"Encrypted");
            for (const auto& [name, value] : stream.Infos) {
                // Table information only fills gaps; what the parser found in the data itself is
                // kept.
                if (GetFieldByName(kind, at, name.c_str()).empty()) FillFieldByName(kind, at, name.c_str(), value);
            }
            if (created == 1) {
                FillFieldByName(kind, at, "ID", WoxLib::FormatUInt64(pid), true);
                FillFieldByName(kind, at, "ID/String", FormatDecimalAndHex(pid), true);
            } else {
                // Several streams from one PID: each keeps its own identity after the PID's.
                const WideText own = GetFieldByName(kind, at, "ID");
                const WideText ownText = GetFieldByName(kind, at, "ID/String");
                // The prefix test makes repeated descriptions harmless: on PID 256 an own ID of 1
                // becomes "256-1", and a value that already starts with "256-" is left alone.
                if (own.rfind(WoxLib::FormatUInt64(pid) + u"-", 0) != 0) {
                    FillFieldByName(kind, at, "ID", WoxLib::FormatUInt64(pid) + u"-" + own, true);
                    FillFieldByName(kind, at, "ID/String", FormatDecimalAndHex(pid) + u"-" + ownText, true);
                }
            }
            bool firstProgram = true;
            for (uint16_t number : stream.ProgramNumbers) {
                FillFieldByName(kind, at, "MenuID", WoxLib::FormatUInt64(number), firstProgram);
                FillFieldByName(kind, at, "MenuID/String", FormatDecimalAndHex(number), firstProgram);
                firstProgram = false;
            }
        }
        stream.Infos.clear();
        // Has to follow the loop above, because the captions copy the video's ID and program
        // numbers.
        if (withCaptions && kind == Stream_Video) DescribeCaptions(stream, *parser, first);
        return;
    }
    if (stream.StreamKind != Stream_None) return;

    // Nothing described the PID itself: its subtitle pages are streams of their own.
    for (auto& [page, infos] : stream.SubStreamInfos) {
        const uint64_t text = AddStream(Stream_Text);
        if (text == kAll) continue;
        FillFieldByName(Stream_Text, text, "ID", WoxLib::FormatUInt64(pid) + u"-" + WoxLib::FormatUInt64(page), true);
        FillFieldByName(Stream_Text, text, "ID/String", FormatDecimalAndHex(pid) + u"-" + WoxLib::FormatUInt64(page), true);
        bool first = true;
        for (uint16_t number : stream.ProgramNumbers) {
            FillFieldByName(Stream_Text, text, "MenuID", WoxLib::FormatUInt64(number), first);
            FillFieldByName(Stream_Text, text, "MenuID/String", FormatDecimalAndHex(number), first);
            first = false;
        }
        for (const auto& [name, value] : infos) {
            if (GetFieldByName(Stream_Text, text, name.c_str()).empty()) FillFieldByName(Stream_Text, text, name.c_str(), value);
        }
        infos.clear();
    }
}

// Gives each Text stream found inside the video an output stream of its own. It looks for one from
// an earlier call first and adds a stream only if there is none, so repeated calls refresh the
// same captions.
void File_MpegTs::DescribeCaptions(const MpegTsStream& stream, File__Analyze& parser, uint64_t video) {
    const WideText videoId = GetFieldByName(Stream_Video, video, "ID");
    const WideText videoIdText = GetFieldByName(Stream_Video, video, "ID/String");
    for (uint64_t k = 0; k < parser.CountStreamsOrFields(Stream_Text, kAll); ++k) {
        WideText rest = parser.GetFieldByName(Stream_Text, k, "ID");
        const size_t dash = rest.find(u'-');
        // Drops what precedes the first dash and puts the video's ID there instead: with a video
        // ID of 256, both "1-CC1" and "CC1" become "256-CC1".
        if (dash != WideText::npos) rest = rest.substr(dash + 1);
        const WideText id = videoId + u"-" + rest;
        const WideText muxing = parser.GetFieldByName(Stream_Text, k, "MuxingMode");
        uint64_t text = kAll;
        for (uint64_t t = 0; t < CountStreamsOrFields(Stream_Text, kAll) && text == kAll; ++t) {
            // The ID alone is not enough, as the same caption ID may occur under two muxing modes,
            // and these stay separate streams.
            if (GetFieldByName(Stream_Text, t, "ID") == id && GetFieldByName(Stream_Text, t, "MuxingMode") == muxing) text = t;
        }
        if (text == kAll) text = AddStream(Stream_Text);
        if (text == kAll) continue;
        MergeStream(&parser, Stream_Text, k, text, true);
        if (!IsNestedParser) {
            FillFieldByName(Stream_Text, text, "MuxingMode_MoreInfo", u"Muxed in Video #" + WoxLib::FormatUInt64(video + 1), true);
        }
        // Set after the merge, which can bring in the parser's own ID. The next call finds this
        // stream by exactly this value.
        FillFieldByName(Stream_Text, text, "ID", id, true);
        FillFieldByName(Stream_Text, text, "ID/String", videoIdText + u"-" + rest, true);
        for (const char* name : {"MenuID", "MenuID/String", "Duration", "Delay", "Delay_Source"}) {
            const WideText value = GetFieldByName(Stream_Video, video, name);
            if (!value.empty()) FillFieldByName(Stream_Text, text, name, value, true);
        }
    }
    (void)stream;
}

// Computes the span from the earliest start to the latest end over the Video and Audio streams, in
// milliseconds. A video with delay 1000 and duration 5000 and an audio with 900 and 5050 give 900
// to 6000. Streams without both fields are passed over; the result is false if none is left or the
// span is not positive, and the caller must then ignore begin and end.
bool File_MpegTs::SpanOfStreams(const std::vector<uint16_t>& pids, double& begin, double& end) {
    begin = 0;
    end = 0;
    bool any = false;
    for (uint16_t pid : pids) {
        const MpegTsStream& stream = *Multiplex->Streams[pid];
        if (stream.StreamKind != Stream_Video && stream.StreamKind != Stream_Audio) continue;
        const StreamKind kind = static_cast<StreamKind>(stream.StreamKind);
        if (stream.StreamPos >= CountStreamsOrFields(kind, kAll)) continue;
        const WideText delay = GetFieldByName(kind, stream.StreamPos, "Delay");
        const WideText duration = GetFieldByName(kind, stream.StreamPos, "Duration");
        if (delay.empty() || duration.empty()) continue;
        const double first = delay.ParseFloat64();
        const double last = first + duration.ParseFloat64();
        // The first usable stream sets both bounds through the any flag; compared with the initial
        // 0, a positive delay would otherwise not be taken as the start.
        if (!any || first < begin) begin = first;
        if (!any || last > end) end = last;
        any = true;
    }
    return any && end > begin;
}

void File_MpegTs::RefreshTimeStampDurations() {
    // The multiplex lasts from the first time stamp of its streams to the end of the frames of
    // the last one; the clock references stop one interval before the end.
    MpegTsMultiplexState& mux = *Multiplex;
    // Time stamps far beyond the clock references (a stream whose stamps jumped, streams of
    // unrelated origins) are not the multiplex's span: the clock's duration stays then.
    const auto fill = [this](StreamKind kind, uint64_t pos, const std::vector<uint16_t>& pids) {
        double begin = 0, end = 0;
        if (!SpanOfStreams(pids, begin, end)) return;
        const WideText clock = GetFieldByName(kind, pos, "Duration");
        // Up to ten seconds beyond the clock's duration are accepted: with a clock of 60000 ms a
        // span of 69000 is written and one of 71000 is not. Without a clock duration the span is
        // taken as it is.
        if (!clock.empty() && end - begin > clock.ParseFloat64() + 10000) return;
        FillFieldByName(kind, pos, "Duration", WoxLib::FormatFloat64(end - begin, 0), true);
    };
    fill(Stream_General, 0, std::vector<uint16_t>(mux.PidsToDescribe.begin(), mux.PidsToDescribe.end()));
    MpegTsTransportStream* current = CurrentTransportStream();
    if (current == nullptr) return;
    for (const auto& [number, program] : current->Programs) {
        if (program.MenuPos != MpegTsProgram::kNone && program.MenuPos < CountStreamsOrFields(Stream_Menu, kAll))
            fill(Stream_Menu, program.MenuPos, program.ElementaryPids);
    }
}

// Measures each PCR PID whose clock advanced since the last pass, from its first to its last
// reference, and writes the duration to the General stream and to the Menu streams of the programs
// that use the PID.
void File_MpegTs::RefreshPcrDurations() {
    MpegTsMultiplexState& mux = *Multiplex;
    for (const auto& entry : mux.PcrPidUsers) {
        MpegTsStream& stream = *mux.Streams[entry.first];
        if (!stream.PcrUpdated || stream.FirstPcr == kAll || stream.LastPcr == kAll) continue;
        uint64_t last = stream.LastPcr;
        // The limit is 300 times 2 to the 32nd, half the range of a PCR. A last value in the lower
        // half with a first one in the upper half is taken as one wrap. A first PCR 27000000 ticks
        // before the wrap and a last one 54000000 after it are then 81000000 ticks apart, which is
        // 3000 ms.
        if (last < 0x12C00000000ULL && stream.FirstPcr > 0x12C00000000ULL) last += kPcrWrap;
        // A clock that jumped back (a discontinuity) gives no duration, never a negative one;
        // a single clock reference gives none either, not one of 0.
        if (last <= stream.FirstPcr) continue;
        const double duration = static_cast<double>(last - stream.FirstPcr) / 27000.0;
        FillFieldByName(Stream_General, 0, "Duration", WoxLib::FormatFloat64(duration, 0), true);
        if (duration != 0 && stream.LastPcrOffset != kAll && stream.FirstPcrOffset != kAll &&
            stream.LastPcrOffset >= stream.FirstPcrOffset) {
            // Bytes times 8 bits times 1000, over milliseconds, gives bits per second: 3750000
            // bytes in 3000 ms are 10000000. The check above is needed because the offsets are
            // unsigned and a negative distance would become a huge rate.
            const double rate = static_cast<double>(stream.LastPcrOffset - stream.FirstPcrOffset) * 8000.0 / duration;
            FillFieldByName(Stream_General, 0, "OverallBitRate", WoxLib::FormatFloat64(rate, 0), true);
        }
        // Cleared only once a duration was written. A PID skipped above keeps its mark and is
        // tried again on the next pass.
        stream.PcrUpdated = false;
        if (CountStreamsOrFields(Stream_Menu, kAll) == 0) continue;
        if (MpegTsTransportStream* current = CurrentTransportStream()) {
            for (uint16_t number : stream.ProgramNumbers) {
                auto program = current->Programs.find(number);
                if (program == current->Programs.end() || !program->second.HasPayload ||
                    program->second.MenuPos == MpegTsProgram::kNone) {
                    continue;
                }
                FillFieldByName(Stream_Menu, program->second.MenuPos, "Duration", WoxLib::FormatFloat64(duration, 0), true);
            }
        }
    }
}

}  // namespace LumoraLib
