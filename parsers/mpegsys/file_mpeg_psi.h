// File_Mpeg_Psi: MPEG-2 program-specific information sections and the service-information
// tables written in the same syntax. The transport stream parser runs one instance per
// payload unit of a table PID (pointer_field, then whole sections); the program stream
// parser runs one over a program_stream_map. Everything learnt goes into the shared
// multiplex records; the parser fills no fields of its own.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"
#include "parsers/mpegsys/mpegts_multiplex.h"

namespace LumoraLib {

// CRC-32 of MPEG-2 sections (polynomial 0x04C11DB7, MSB first, initial all ones, no final
// inversion). Over a whole section, CRC_32 field included, it is 0.
uint32_t MpegSectionCrc32(const uint8_t* data, uint64_t size);

// Reads one ATSC multiple_string_structure at the parser's element cursor and appends
// "language:text" items, joined by " - ", to `result`. Serves the table parser and the
// descriptor parser alike.
void ReadMultipleStringStructure(File__Analyze& parser, WoxLib::WideText& result);

class File_Mpeg_Psi : public File__Analyze {
public:
    File_Mpeg_Psi();

    // Sections from a transport stream PID; false for a program stream's program_stream_map.
    bool FromTransportStream = true;
    // Owned by the creating parser; set before the first byte is fed.
    MpegTsMultiplexState* Multiplex = nullptr;
    uint16_t Pid = 0xFFFF;

    // The context of the section and entry being read, handed to descriptor loops.
    uint16_t DescriptorsLength = 0;
    uint16_t LoopTransportStreamId = 0;
    uint16_t TableIdExtension = 0;
    uint16_t ElementaryPid = 0;
    uint16_t ProgramNumber = 0;
    uint8_t StreamType = 0;
    uint16_t EventId = 0;
    uint8_t TableId = 0;
    uint8_t VersionNumber = 0;
    uint8_t SectionNumber = 0;
    uint8_t LastSectionNumber = 0;
    bool CurrentNextIndicator = false;
    bool SectionSyntaxIndicator = false;
    // Each describes exactly the next descriptor loop; cleared after every loop.
    bool InElementaryStreamLoop = false;
    bool InProgramLoop = false;
    bool InEventLoop = false;
    bool TableC1Seen = false;
    bool ForceStreamDisplay = false;

protected:
    void ReadLeadingHeader() override;
    bool CanReadElementHeader() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    // Runs the descriptor loop of DescriptorsLength bytes at the element cursor.
    void RunDescriptorLoop();

    void ParseProgramAssociation();
    void ParseProgramMap();
    void ParseProgramStreamMap();

    // DVB service information.
    void ParseNetworkInformation();
    void ParseServiceDescription();
    void ParseEventInformation();
    void ParseTimeDate();
    void ParseTimeOffset();
    void ParseSelectionInformation();
    // UTC_time (MJD and BCD) as "UTC date time"; empty when the section ran short.
    WoxLib::WideText ReadUtcTime();
    void StoreStreamTime(const WoxLib::WideText& time);

    // ATSC PSIP and SCTE 35.
    void ParseTableC1();
    void ParseMasterGuide();
    void ParseVirtualChannel();
    void ParseRatingRegion();
    void ParseAtscEventInformation(bool withProtocolVersion);
    void ParseExtendedText();
    void ParseSystemTime();
    void ParseAggregateEventInformation();
    void ParseSpliceInfo();
    void ParseSpliceInsert();
    void ParseBreakDuration();
    void ParseSpliceTime();
    void ReadSegmentedText(uint8_t length, WoxLib::WideText& result);
    // A length byte, then that many bytes, passed (never past the section body).
    void PassBytes(uint64_t count);

    void RegisterAssociationEntry();
    void RemoveProgram();
    void RegisterElementaryStream();
    void RemoveElementaryStream();
    // The Blu-ray playlist of a stereoscopic (MVC) stream file names the PID of its base view.
    void LookUpPlaylistPairing(MpegTsProgram& program);

    // Pending-stream bookkeeping of the multiplex.
    void CountStream();
    void UncountStream(const MpegTsStream& stream);
    // A fresh record in place of the PID's; its output stream, if any, is queued for removal.
    void ResetStream(uint16_t pid, bool queueOutputRemoval);
    MpegTsStream* StreamOf(uint16_t pid) const;
};

}  // namespace LumoraLib
