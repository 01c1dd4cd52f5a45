// Service-information records kept in the multiplex description: ATSC sources with their
// events, DVB events and the SCTE 35 record of a program. The table and descriptor parsers
// fill them; the transport stream parser shows and destroys them.
#pragma once

#include <cstdint>
#include <map>

#include "util/wide_text.h"

namespace LumoraLib {

// One event of an ATSC source (event information and extended text tables).
struct AtscEvent {
    uint32_t GpsStartTime = 0xFFFFFFFF;  // seconds since 1980-01-06 00:00:00 GPS; all ones: none yet
    WoxLib::WideText Duration;
    WoxLib::WideText Title;
    std::map<uint16_t, WoxLib::WideText> ExtendedTexts;  // by ETT table_id_extension
    // Caption-service languages: CEA-708 service number 0-63, 0x81 + line21_field for EIA-608.
    std::map<uint8_t, WoxLib::WideText> CaptionServices;
};

using AtscEventMap = std::map<uint16_t, AtscEvent>;  // by event_id

// The channel texts and events of one ATSC source_id.
struct AtscSource {
    std::map<uint16_t, WoxLib::WideText> ChannelTexts;  // by ETT table_id_extension
    std::map<uint16_t, AtscEventMap> Events;            // by the table key of the PID
    bool Updated = false;
};

// The event of that id, made with its defaults when missing (nullptr when the map is full:
// schedules of weeks must not grow the description without bound).
AtscEvent* AccessAtscEvent(AtscEventMap& events, uint16_t eventId);

// One event of a DVB event information table.
struct DvbEvent {
    WoxLib::WideText StartTime;
    WoxLib::WideText Duration;
    WoxLib::WideText RunningStatus;
    WoxLib::WideText Name;
    WoxLib::WideText Text;
    WoxLib::WideText Content;
};

// At most this many events are kept per table of a program or source: more would only be
// a schedule of days the description does not show, at the cost of memory.
inline constexpr size_t kMaxEventsPerTable = 512;

// The SCTE 35 splice information of one program.
struct MpegTsScte35Info {
    uint16_t Pid = 0xFFFF;  // the PID carrying the splice sections
};

// One duplication target of a transport stream (its PIDs, programs and output).
struct MpegTsDuplicateTarget;

// The SL configuration of an SL-packetized MPEG-4 stream.
struct SlConfig;

}  // namespace LumoraLib
