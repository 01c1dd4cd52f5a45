// File_Gxf: General eXchange Format files (SMPTE 360M), the native files of a family of
// broadcast video servers.
//
// A GXF file is a sequence of packets, each behind a 16-byte header (00 00 00 00 01, packet
// type, big-endian length including the header, 4 reserved bytes, E1 E2). The map packet
// describes the material (name, first and last field) and its tracks (media type, track ID,
// name, frame rate, fields per frame, time code at the first field); media packets carry the
// data of one track each; field locator tables, UMF packets and the end-of-stream packet
// complete the format.
//
// For every track the map packet creates a sub-parser by media type: DV (13-16) goes to the DV
// parser, time code (7, 8, 24) to File_Gxf_TimeCode, JPEG and PCM tracks get a stream of their
// own that is never fed. Parsers of families this build lacks (MPEG video, RIFF) are asked of
// the parser registry by name; without a row such a track still gets the stream the container
// can describe. Pairs of mono AES tracks (17, 18) are joined by the channel-grouping parser
// into one stream (a compressed burst, or PCM); a second channel without a first keeps a
// stream of its own. At the end the sub-parsers' streams are merged into this description
// with the container's delays, names, track IDs and the frame count of the map.
//
// Sync needs two valid headers in a row (the second at the first's length); a packet length
// below 16 bytes or beyond what this parser can hold is no header.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Gxf_TimeCode;
class File_Umf;

// The GXF frame rate code of a track (tag 0x50) in frames per second; 0 when unknown.
double GxfFrameRate(uint32_t code);
// The stream kind a track of this media type is described as (Stream_None: no stream).
StreamKind GxfMediaTypeToStreamKind(uint8_t mediaType);

struct GxfStream {
    static constexpr uint32_t kUnknown = 0xFFFFFFFF;

    std::unique_ptr<File__Analyze> Parser;
    // Audio only: nanoseconds from the first field to the start of the next 32768-sample
    // audio packet; 0 when the first field starts a packet.
    uint64_t FirstPacketLead = 0;
    uint32_t FrameRateCode = kUnknown;   // tag 0x50
    uint32_t FieldsPerFrame = kUnknown;  // tag 0x52
    uint8_t MediaType = 0xFF;            // 0xFF: no track, or merged into another track
    bool IsFed = false;
    bool FirstOfPair = false;
    bool FillsOwnStreams = true;
    WoxLib::WideText TrackName;  // tag 0x4C
    // Default field values of the track's stream (audio: bit depth, channels, rates).
    std::map<std::string, WoxLib::WideText> Infos;
};

class File_Gxf : public File__Analyze {
public:
    static constexpr uint64_t kNoTime = ~static_cast<uint64_t>(0);
    static constexpr size_t kTrackCount = 64;
    static constexpr uint64_t kHeaderSize = 16;
    // Packets longer than this are taken for damage: nothing this parser feeds is larger,
    // and waiting for one would hold that much of a damaged file.
    static constexpr uint64_t kMaxPacketSize = 16 * 1024 * 1024;

    File_Gxf();
    ~File_Gxf() override;

    // One record per track ID 0-63 once the file is accepted.
    std::vector<GxfStream> Streams;
    // One entry per time-code track: its start time in milliseconds, kNoTime until known.
    std::map<uint8_t, uint64_t> TimecodeStarts;
    uint32_t FirstField = 0;  // material tag 0x41
    uint32_t LastField = 0;   // material tag 0x42
    bool FirstFieldKnown = false;
    bool LastFieldKnown = false;
    uint32_t FieldsPerFrame = 1;  // of the video tracks
    uint8_t StreamsToFill = 0;
    uint8_t AudioTrackCount = 0;
    uint8_t AncillaryTrackID = 0xFF;
    std::unique_ptr<File__Analyze> AncillaryParser;
    // The slot the RIFF parsers of ancillary tracks feed: AncillaryParser, not owned.
    File__Analyze* AncillarySlot = nullptr;
    std::unique_ptr<File_Umf> UmfParser;
    uint64_t EarlyStopOffset = 0x1000000;

protected:
    void ResetAfterSeek() override;
    void FinalizeStreamFields() override;
    bool FindSync() override;
    bool ConfirmSync() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;
    void ConsiderEarlyStop() override;

private:
    void ParseMapPacket();
    void ParseMediaPacket();
    void ParseFieldLocatorTable();
    void ParseUmfPacket();
    // The sub-parser of a track described for the first time (none for some media types).
    void CreateTrackParser(uint8_t trackId, uint8_t mediaType);
    // A started parser of our own with one stream of the kind, accepted and filled; never fed.
    File__Analyze* CreateInertParser(StreamKind kind, const char16_t* format, bool littleEndianPcm);
    // A started parser of a registry row by name, or none when the row does not exist.
    File__Analyze* CreateRegisteredParser(const char16_t* name);
    File__Analyze* CreateAudioGrouping(uint8_t trackId);
    void FinishStream(uint8_t trackId);
    // The container's delay of a stream: from the time-code tracks, else from the first field.
    void FillContainerDelay(StreamKind kind, uint64_t position);
    // The names of mono audio tracks "X.A0", "X.A1" ... merged into one track "X".
    void MergeMonoTrackNames();
    void StartFed(GxfStream& stream);
    // The first field's position in 32768-sample audio packets; false when it has no value.
    bool FirstFieldInAudioPackets(uint32_t fieldsPerFrame, uint32_t rateCode, double& packets) const;
    bool ParsingQuickly() const;

    // The time code of the first field as read from a track's tag 0x4D (applied after the
    // track list, when the track's rate and fields per frame are known).
    struct TrackTimeCode {
        bool Present = false;
        uint8_t Fields = 0;
        uint8_t Seconds = 0;
        uint8_t Minutes = 0;
        uint8_t Hours = 0;
    };
    std::array<TrackTimeCode, kTrackCount> MapTimeCodes{};
};

// The constructor function of the registry row "Gxf".
File__Analyze* CreateFileGxf();

}  // namespace LumoraLib
