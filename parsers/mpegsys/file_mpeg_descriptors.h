// File_Mpeg_Descriptors: one descriptor loop of an MPEG-2 PSI, DVB, ATSC or SCTE 35 section.
// The table parser builds one per loop, copies the loop's context into it (which table,
// program, stream or event the loop belongs to), feeds it exactly the loop's bytes and
// destroys it. What a descriptor tells goes into the shared multiplex records; the parser
// fills no fields of its own.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"
#include "parsers/mpegsys/mpegts_multiplex.h"

namespace LumoraLib {

class File_Mpeg_Descriptors : public File__Analyze {
public:
    File_Mpeg_Descriptors();

    // The loop's context, as the table parser has it.
    MpegTsMultiplexState* Multiplex = nullptr;  // not owned
    uint16_t LoopTransportStreamId = 0;
    uint16_t Pid = 0;
    uint8_t TableId = 0;
    uint16_t TableIdExtension = 0;
    uint16_t ElementaryPid = 0;
    uint16_t ProgramNumber = 0;
    uint8_t StreamType = 0;
    uint16_t EventId = 0;
    bool InElementaryStreamLoop = false;
    bool InProgramLoop = false;
    bool InEventLoop = false;

protected:
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    // The families of tags a table understands.
    void ReadMpegDescriptor(uint8_t tag);
    void ReadSpliceDescriptor(uint8_t tag);
    // True when the tag is one of the family's (and was read).
    bool ReadDvbDescriptor(uint8_t tag);
    bool ReadAtscDescriptor(uint8_t tag);

    // MPEG-2 systems descriptors.
    void ParseVideoStreamDescriptor();
    void ParseAudioStreamDescriptor();
    void ParseRegistrationDescriptor();
    void ParseGridOrWindowDescriptor();
    void ParseCaDescriptor();
    void ParseLanguageDescriptor();
    void ParseSystemClockDescriptor();
    void ParseCopyrightDescriptor();
    void ParseMaximumBitrateDescriptor();
    void ParseSmoothingBufferDescriptor();
    void ParseStdDescriptor();
    void ParseMpeg4AudioDescriptor();
    void ParseIodDescriptor();
    void ParseFmcDescriptor();
    void ParseAvcVideoDescriptor();
    void ParseAvcTimingHrdDescriptor();
    void ParseAuxiliaryVideoDescriptor();

    // DVB service information descriptors.
    void ParseNetworkNameDescriptor();
    void ParseServiceListDescriptor();
    void ParseSatelliteDeliveryDescriptor();
    void ParseServiceDescriptor();
    void ParseLinkageDescriptor();
    void ParseShortEventDescriptor();
    void ParseContentDescriptor();
    void ParseLocalTimeOffsetDescriptor();
    void ParseMultilingualServiceNameDescriptor();
    void ParsePartialTransportStreamDescriptor();
    // DVB elementary stream descriptors.
    void ParseComponentDescriptor();
    void ParseTeletextDescriptor();
    void ParseSubtitlingDescriptor();
    void ParseAc3Descriptor(bool enhanced);
    void ParseDtsDescriptor();
    void ParseAacDescriptor();
    // ATSC and SCTE 35 descriptors.
    void ParseAtscAc3AudioDescriptor();
    void ParseCaptionServiceDescriptor();
    void ParseExtendedChannelNameDescriptor();
    void ParseServiceLocationDescriptor();
    void ParseComponentNameDescriptor();
    void ParseSegmentationDescriptor();

    // One DVB text field of `length` bytes.
    void ReadDvbText(uint64_t length, WoxLib::WideText& out);
    // Three bytes of text (a language or country code), as ISO 8859-1.
    void ReadCodeText(WoxLib::WideText& out);
    // A 24-bit ISO 639 code in its two-letter form when the table knows it.
    WoxLib::WideText ReadLanguage();
    // A service of a transport stream: those of the current one only when its association
    // table has them (a descriptor never makes a program).
    MpegTsProgram* Service(uint16_t transportStreamId, uint16_t programNumber) const;
    DvbEvent* CurrentDvbEvent() const;
    AtscEvent* CurrentAtscEvent() const;
    void MarkDvbEventChanged() const;

    // Passes up to `count` bytes, never past the descriptor's end and without doubting it.
    void PassBytes(uint64_t count);
    // The stream of the current elementary-stream entry.
    MpegTsStream* CurrentStream() const;
    // The program of the program map being read, or null (never created by a lookup).
    MpegTsProgram* PmtProgram() const;
    // The transport stream of the current program association (made when missing).
    MpegTsTransportStream& CurrentTransportStream() const;
    bool InProgramMapStreamLoop() const { return TableId == 0x02 && InElementaryStreamLoop; }
};

}  // namespace LumoraLib
