// The multiplex records and the decimal-and-hexadecimal identifier text.
#include "parsers/mpegsys/mpegts_multiplex.h"

namespace LumoraLib {

// Both conversions start from the same value, so the two halves of the text cannot disagree; zero
// reads "0 (0x0)".
WoxLib::WideText FormatDecimalAndHex(uint64_t value) {
    WoxLib::WideText text = WoxLib::FormatUInt64(value, 10);
    text += u" (0x";
    text += WoxLib::FormatUInt64(value, 16);
    text += u')';
    return text;
}

MpegTsTableFilter& MpegTsStream::AddTableFilter(uint8_t tableId) {
    // All 256 entries are made at once, so the uint8_t index on the next line is in range. The new
    // entries are null, which FindTableFilter reports as not wanted.
    if (TableFilters.size() < 256) TableFilters.resize(256);
    std::unique_ptr<MpegTsTableFilter>& filter = TableFilters[tableId];
    if (!filter) filter = std::make_unique<MpegTsTableFilter>();
    return *filter;
}

MpegTsMultiplexState::MpegTsMultiplexState() : DuplicateTargetsByPid(kPidCount) {}

void MpegTsMultiplexState::CreateStreams(size_t count) {
    // Destroys the old records, so a pointer or reference to an MpegTsStream taken earlier dangles
    // after this call.
    Streams.clear();
    Streams.reserve(count);
    for (size_t pid = 0; pid < count; ++pid) Streams.push_back(std::make_unique<MpegTsStream>());
}

MpegTsTransportStream* MpegTsMultiplexState::FindTransportStream(uint16_t id) {
    auto found = TransportStreams.find(id);
    return found != TransportStreams.end() ? &found->second : nullptr;
}

MpegTsProgram* MpegTsMultiplexState::FindProgram(uint16_t transportStreamId, uint16_t programNumber) {
    MpegTsTransportStream* stream = FindTransportStream(transportStreamId);
    if (stream == nullptr) return nullptr;
    auto found = stream->Programs.find(programNumber);
    return found != stream->Programs.end() ? &found->second : nullptr;
}

void MpegTsMultiplexState::NoteServiceDescription(uint16_t pid, uint8_t tableId, uint16_t extension, uint8_t version,
                                                   uint8_t sectionNumber, uint8_t lastSectionNumber) {
    // The key packs the three numbers side by side: PID 0x0011, table 0x42 and extension 0x0001
    // give 0x11420001. Missing entries are made here with Version 0xFF, so the first section takes
    // the reset branch below.
    MpegTsServiceTableProgress& table = ServiceDescriptions[ServiceTableKey(pid, tableId, extension)];
    if (table.Version != version) {
        // A new version starts over: its sections are awaited anew.
        table = MpegTsServiceTableProgress{};
        table.Version = version;
    } else if (table.SectionsParsed.test(sectionNumber)) {
        // A repeat counts within one version: the reset above clears RepeatSeen, so the cycle has
        // to come round again after a change.
        table.RepeatSeen = true;
    }
    table.SectionsParsed.set(sectionNumber);
    table.LastSectionNumber = lastSectionNumber;
}

void MpegTsMultiplexState::NoteRepeatedSection(uint16_t pid, uint8_t tableId, uint16_t extension, uint8_t version,
                                                uint8_t sectionNumber) {
    // Uses find, since creating an entry for a table never parsed would keep
    // ServiceInformationComplete false.
    auto found = ServiceDescriptions.find(ServiceTableKey(pid, tableId, extension));
    if (found != ServiceDescriptions.end() && found->second.Version == version &&
        found->second.SectionsParsed.test(sectionNumber)) {
        found->second.RepeatSeen = true;
    }
}

bool MpegTsMultiplexState::ServiceInformationComplete() const {
    if (OtherServiceInformation || EventInformationAnnounced || HasNetworkPid || ServiceDescriptions.empty()) return false;
    for (const auto& entry : ServiceDescriptions) {
        const MpegTsServiceTableProgress& table = entry.second;
        if (!table.RepeatSeen) return false;
        // The last section number is inclusive: a value of 2 needs bits 0, 1 and 2. The counter is
        // wider than 8 bits, so 255 still ends the loop.
        for (unsigned section = 0; section <= table.LastSectionNumber; ++section) {
            if (!table.SectionsParsed.test(section)) return false;
        }
    }
    return true;
}

void MpegTsMultiplexState::OpenServiceInformationPids() {
    struct Watch {
        uint16_t Pid;
        uint8_t FirstTable;
        uint8_t LastTable;
        uint8_t OtherTable;  // 0 = none
    };
    static constexpr Watch kWatches[] = {
        {0x0010, 0x40, 0x40, 0x00},  // network information
        {0x0011, 0x42, 0x42, 0x00},  // service description
        {0x0012, 0x50, 0x5F, 0x4E},  // event information
        {0x0014, 0x70, 0x70, 0x73},  // time and date, time offset
        {0x1FFB, 0xC7, 0xC7, 0xCD},  // ATSC master guide, system time
    };
    for (const Watch& watch : kWatches) {
        if (watch.Pid >= Streams.size()) continue;
        MpegTsStream& stream = *Streams[watch.Pid];
        // A PID already known as PES or table keeps its role and its filters.
        if (stream.Kind != 0) continue;
        stream.Kind = 2;
        stream.SetSearchingPayloadStart(true);
        // The counter is wider than the table number, so a range ending at 0xFF would end too.
        for (unsigned table = watch.FirstTable; table <= watch.LastTable; ++table) {
            stream.AddTableFilter(static_cast<uint8_t>(table)).AcceptAnyExtension = true;
        }
        if (watch.OtherTable != 0) stream.AddTableFilter(watch.OtherTable).AcceptAnyExtension = true;
    }
}

}  // namespace LumoraLib

namespace LumoraLib {

AtscEvent* AccessAtscEvent(AtscEventMap& events, uint16_t eventId) {
    auto found = events.find(eventId);
    if (found != events.end()) return &found->second;
    // The limit applies to new events; one already stored was returned above, even from a full
    // map.
    if (events.size() >= kMaxEventsPerTable) return nullptr;
    return &events[eventId];
}

}  // namespace LumoraLib
