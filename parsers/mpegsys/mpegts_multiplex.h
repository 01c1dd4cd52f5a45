// The description of one transport stream multiplex, shared by the transport stream
// parser (which owns it), the table parser and the descriptor parser (which write into
// it) and the duplication code: one record per PID, the transport streams with their
// programs, and the texts gathered from service-information tables.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/file_analyze.h"
#include "parsers/mpegsys/mpegts_service_records.h"
#include "util/wide_text.h"

namespace LumoraLib {

// "4113 (0x1011)": the value in decimal, then in upper-case hexadecimal in brackets.
WoxLib::WideText FormatDecimalAndHex(uint64_t value);

// What has been seen of one table_id_extension of a wanted table.
class File_MpegPs;

struct MpegTsSectionRecord {
    uint8_t Version = 0xFF;            // version_number last seen; 0xFF = none
    std::bitset<256> SectionsSeen;     // one bit per section_number
};

// What has been parsed of one service description table (one table_id and table_id_extension
// on one PID): whether every section of its version came and one came again.
struct MpegTsServiceTableProgress {
    uint8_t Version = 0xFF;
    uint8_t LastSectionNumber = 0;
    std::bitset<256> SectionsParsed;
    bool RepeatSeen = false;
};

// One wanted table_id of a table PID.
struct MpegTsTableFilter {
    bool AcceptAnyExtension = true;  // a table_id_extension not listed yet is wanted
    std::map<uint16_t, MpegTsSectionRecord> Extensions;
};

// Field values by field name, as descriptors and tables leave them for the refresh.
using MpegTsInfoMap = std::map<std::string, WoxLib::WideText>;

// One PID.
struct MpegTsStream {
    static constexpr uint64_t kNone = ~static_cast<uint64_t>(0);

    MpegTsStream() = default;
    MpegTsStream(const MpegTsStream&) = delete;
    MpegTsStream& operator=(const MpegTsStream&) = delete;

    // The sub-parser of this PID: a program stream parser for PES, a table parser while a
    // section is collected.
    std::unique_ptr<File__Analyze> Parser;
    // Parser seen as the program stream parser when it is one, so that no packet pays for a
    // type test; null while Parser is a table parser or empty.
    File_MpegPs* Pes = nullptr;
    std::vector<uint16_t> ProgramNumbers;
    // Indexed by table_id once a filter exists (256 entries); null = not wanted.
    std::vector<std::unique_ptr<MpegTsTableFilter>> TableFilters;
    MpegTsInfoMap Infos;
    std::map<uint16_t, MpegTsInfoMap> SubStreamInfos;
    int32_t StreamKind = 7;
    uint32_t DescriptorStreamKind = 7;
    // The stream type is one no table knows: the kind comes from the PES stream_id (video or
    // audio), and the stream is described by its stream type alone.
    bool UnknownStreamType = false;
    uint64_t StreamPos = kNone;
    int32_t Kind = 0;  // 0 nothing known, 1 PES, 2 table
    bool IsNoLongerPending = false;
    bool IsPcrPid = false;
    uint64_t FirstPcr = kNone;
    uint64_t FirstPcrOffset = kNone;
    uint64_t LastPcr = kNone;
    uint64_t LastPcrOffset = kNone;
    bool PcrUpdated = false;
    uint32_t RegistrationFormatIdentifier = 0;
    uint16_t EsId = 0;
    uint16_t AtscTableType = 0;
    uint8_t StreamType = 0xFF;
    uint8_t FormatDescriptorTag = 0xFF;
    bool IsSlPacketized = false;

    // Packets of a PID that nobody searches are skipped by the packet walk. Searching is
    // the OR of the six flags below: change them only through their setters.
    bool Searching = false;
    bool SearchingPayloadStart = false;
    bool SearchingPayload = false;
    bool SearchingFirstPcr = false;
    bool SearchingLastPcr = false;
    bool SearchingStartTimeStamp = false;
    bool SearchingEndTimeStamp = false;

    bool ScanDurationReached = false;
    bool Duplicate = false;
    bool PayloadSeen = false;
    bool NeedsReport = false;
    bool Updated = false;
    uint64_t ScrambledBalance = 0;  // above 16 the stream counts as encrypted
    uint16_t PairedPid = 0;

    void SetSearchingPayloadStart(bool value) { SearchingPayloadStart = value; UpdateSearching(); }
    void SetSearchingPayload(bool value) { SearchingPayload = value; UpdateSearching(); }
    void SetSearchingFirstPcr(bool value) { SearchingFirstPcr = value; UpdateSearching(); }
    void SetSearchingLastPcr(bool value) { SearchingLastPcr = value; UpdateSearching(); }
    void SetSearchingStartTimeStamp(bool value) { SearchingStartTimeStamp = value; UpdateSearching(); }
    void SetSearchingEndTimeStamp(bool value) { SearchingEndTimeStamp = value; UpdateSearching(); }

    // The filter of a table_id, made (accepting any extension) when missing.
    MpegTsTableFilter& AddTableFilter(uint8_t tableId);
    // The filter of a table_id; null when that table is not wanted.
    MpegTsTableFilter* FindTableFilter(uint8_t tableId) const {
        return tableId < TableFilters.size() ? TableFilters[tableId].get() : nullptr;
    }

private:
    void UpdateSearching() {
        Searching = SearchingPayloadStart || SearchingPayload || SearchingFirstPcr || SearchingLastPcr ||
                    SearchingStartTimeStamp || SearchingEndTimeStamp;
    }
};

// One program (by program_number).
struct MpegTsProgram {
    static constexpr uint64_t kNone = ~static_cast<uint64_t>(0);

    MpegTsInfoMap Infos;
    std::vector<uint16_t> ElementaryPids;
    uint64_t MenuPos = kNone;
    uint32_t RegistrationFormatIdentifier = 0;  // 0x48444D56 ("HDMV") marks Blu-ray content
    uint16_t PcrPid = 0;
    uint16_t SourceId = 0xFFFF;
    bool HasSourceId = false;
    bool HasPmt = false;
    bool HasPayload = false;
    bool NeedsReport = false;
    bool PmtChanged = false;
    bool StreamsRemoved = false;
    std::shared_ptr<MpegTsScte35Info> Scte35;
    std::map<WoxLib::WideText, WoxLib::WideText> EpgEntries;       // start time -> event text
    std::map<uint8_t, std::map<uint16_t, DvbEvent>> DvbEvents;      // table_id -> event_id -> event
    bool DvbEventsChanged = false;
    uint16_t PmtPid = 0;
};

// An SL-packetized stream of a transport stream: its sub-parser and SL configuration,
// handed over to the PES sub-parser of the matching PID.
struct MpegTsSlStream {
    std::unique_ptr<File__Analyze> Parser;
    std::shared_ptr<SlConfig> Config;
};

// One transport stream (by transport_stream_id).
struct MpegTsTransportStream {
    static constexpr uint64_t kNone = ~static_cast<uint64_t>(0);

    MpegTsInfoMap Infos;
    std::map<uint16_t, MpegTsProgram> Programs;
    int64_t PendingPmtCount = -1;  // -1: no program association section yet
    std::map<uint16_t, MpegTsSlStream> SlStreams;
    uint16_t SourceId = 0xFFFF;
    bool HasSourceId = false;
};

// The whole multiplex.
struct MpegTsMultiplexState {
    static constexpr uint64_t kNone = ~static_cast<uint64_t>(0);
    static constexpr size_t kPidCount = 8192;

    MpegTsMultiplexState();
    MpegTsMultiplexState(const MpegTsMultiplexState&) = delete;
    MpegTsMultiplexState& operator=(const MpegTsMultiplexState&) = delete;

    uint16_t TransportStreamId = 0xFFFF;
    bool HasPat = false;
    WoxLib::WideText OriginalNetworkName;
    WoxLib::WideText NetworkName;
    WoxLib::WideText DurationStart;
    WoxLib::WideText DurationEnd;
    bool DurationEndChanged = false;
    std::map<WoxLib::WideText, WoxLib::WideText> CountryTimeZones;
    std::map<uint16_t, MpegTsTransportStream> TransportStreams;
    // One per PID, indexed by PID; filled at the first sync point.
    std::vector<std::unique_ptr<MpegTsStream>> Streams;
    int64_t PendingStreamCount = -1;  // -1: no stream announced yet
    // Service information came while streams were still pending: the begin scan then ends
    // only once that information is complete too (ServiceInformationComplete) or at its limit.
    bool ServiceInformationAwaited = false;
    // What tells whether the service information parsed is all there is: a table other than
    // a service description (events, times, networks, ATSC or splice tables, whose content
    // grows or changes as the stream goes on), services whose events the service description
    // announces, a network PID in the association table (broadcast service information, its
    // time tables up to half a minute apart), and the service descriptions parsed so far.
    bool OtherServiceInformation = false;
    bool EventInformationAnnounced = false;
    bool HasNetworkPid = false;
    std::map<uint64_t, MpegTsServiceTableProgress> ServiceDescriptions;  // by ServiceTableKey
    std::map<uint16_t, uint16_t> PcrPidUsers;  // PCR_PID -> programs using it, each once
    uint64_t PcrPidCount = 0;
    uint64_t PcrPidsAtDurationCount = 0;
    uint8_t GpsUtcOffset = 0;
    std::map<uint16_t, AtscSource> AtscSources;
    bool MenusChanged = false;
    bool ServicesChanged = false;
    bool NoPatMode = false;
    // Duplication targets: owned by request text and by index; per PID the targets that
    // take its packets (not owning).
    std::map<WoxLib::WideText, std::shared_ptr<MpegTsDuplicateTarget>> DuplicateTargetsByText;
    std::vector<std::shared_ptr<MpegTsDuplicateTarget>> DuplicateTargetsByIndex;
    std::vector<std::vector<MpegTsDuplicateTarget*>> DuplicateTargetsByPid;
    std::array<std::vector<uint64_t>, 7> StreamsToRemove;  // per stream kind
    std::set<uint16_t> PidsToDescribe;
    std::vector<uint16_t> MenuOrder;

    // Fills Streams with `count` fresh records (one per PID; a program stream map uses
    // one per stream_id).
    void CreateStreams(size_t count = kPidCount);
    // The transport stream of that id, or null: a lookup never creates one.
    MpegTsTransportStream* FindTransportStream(uint16_t id);
    // The program of the current transport stream, or null.
    MpegTsProgram* FindProgram(uint16_t transportStreamId, uint16_t programNumber);
    // Once every program map is known: the service-information PIDs nobody claimed are
    // searched for their tables.
    void OpenServiceInformationPids();
    // A service description section was parsed, or one already parsed came again.
    static uint64_t ServiceTableKey(uint16_t pid, uint8_t tableId, uint16_t extension) {
        return (static_cast<uint64_t>(pid) << 24) | (static_cast<uint64_t>(tableId) << 16) | extension;
    }
    void NoteServiceDescription(uint16_t pid, uint8_t tableId, uint16_t extension, uint8_t version, uint8_t sectionNumber,
                                uint8_t lastSectionNumber);
    void NoteRepeatedSection(uint16_t pid, uint8_t tableId, uint16_t extension, uint8_t version, uint8_t sectionNumber);
    // The service information parsed holds only service descriptions announcing no events,
    // with no network PID, and each of them was seen whole and then once more (its cycle in
    // the multiplex passed): reading on would add nothing to the description.
    bool ServiceInformationComplete() const;
    // Whether a duplication output asks for the packets of this PID.
    bool HasDuplicateRequest(uint16_t pid) const {
        return pid < DuplicateTargetsByPid.size() && !DuplicateTargetsByPid[pid].empty();
    }
};

}  // namespace LumoraLib
