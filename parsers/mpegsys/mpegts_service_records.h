// Service-information records kept in the multiplex description: ATSC sources with their
// events, and DVB events. The transport stream parser only stores and destroys them; their
// contents belong to the table and descriptor parsers that read PSIP and EIT sections, and
// grow with those parsers.
#pragma once

#include <cstdint>

namespace LumoraLib {

// One event of an ATSC source (event information table).
struct AtscEvent {};

// The channel texts and events of one ATSC source_id.
struct AtscSource {};

// One event of a DVB event information table.
struct DvbEvent {};

// The SCTE 35 splice information of one program.
struct MpegTsScte35Info {
    uint16_t Pid = 0xFFFF;  // the PID carrying the splice sections
};

// One duplication target of a transport stream (its PIDs, programs and output).
struct MpegTsDuplicateTarget;

// The SL configuration of an SL-packetized MPEG-4 stream.
struct SlConfig;

}  // namespace LumoraLib
