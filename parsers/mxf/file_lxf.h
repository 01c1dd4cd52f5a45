// File_Lxf: LXF files, the native files of a family of broadcast video servers.
//
// An LXF file is a sequence of packets, each a 72-byte little-endian header ("LEITCH" 00 00,
// version, packet type, time stamps and sizes in units of 1/720000 s) followed by its payload:
// header packets carry file metadata, video packets an optional block of ancillary data and one
// video frame, audio packets one block per mono channel present.
//
// Every DV frame size (DV25 525 and 625, DV50, DVCPRO HD) goes to the DV parser, other video
// frames to the MPEG video parser and the ancillary block to the ancillary data parser, both of
// which are asked of the parser registry by name (a video track without its parser keeps the
// stream the container can describe). Audio channels are described from the packet headers
// alone. At the end durations, frame counts and the container's overhead come from the packet
// time stamps and sizes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Lxf : public File__Analyze {
public:
    static constexpr uint64_t kHeaderSize = 72;
    static constexpr uint64_t kUnknown = ~static_cast<uint64_t>(0);
    // A packet announcing more payload than this is taken for damage.
    static constexpr uint64_t kMaxPayload = 16 * 1024 * 1024 - 2 * kHeaderSize;

    struct SubParserEntry {
        std::unique_ptr<File__Analyze> Parser;
        uint64_t Size = kUnknown;  // block bytes counted as overhead; kUnknown: essence
        bool Inert = false;        // a stream of the container's own, never fed
    };

    File_Lxf();
    ~File_Lxf() override;

    uint32_t Version = 0;
    uint8_t VideoFormat = 0;
    uint8_t AudioSampleSize = 0;
    std::vector<uint64_t> HeaderSizes;
    std::vector<uint64_t> VideoSizes;  // [0] ancillary data, [1] video frame
    std::vector<uint64_t> AudioSizes;  // one per channel present
    uint64_t VideoIndex = kUnknown;
    uint64_t AudioIndex = kUnknown;
    std::vector<SubParserEntry> VideoParsers;
    std::vector<SubParserEntry> AudioParsers;
    uint64_t VideoStart = kUnknown;
    uint64_t VideoEnd = kUnknown;
    uint64_t VideoFrameDuration = kUnknown;
    uint64_t AudioStart = kUnknown;
    uint64_t AudioEnd = kUnknown;
    uint64_t AudioPacketDuration = kUnknown;
    uint64_t ParsersToFill = 0;
    bool StopFeedingVideo = false;
    uint64_t OverheadBytes = 0;
    uint64_t* BufferSizeHint = nullptr;

    // LXF time units (1/720000 s) to nanoseconds, rounded half up; saturates.
    static uint64_t UnitsToNs(uint64_t units);
    // True for the frame sizes of DV25 (525 and 625 lines), DV50 and DVCPRO HD.
    static bool IsDvFrameSize(uint64_t size);

protected:
    void ResetAfterSeek() override;
    void CompleteStreamFields() override;
    void FinalizeStreamFields() override;
    bool FindSync() override;
    bool ConfirmSync() override;
    bool CanReadElementHeader() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    void EndBeginScan();
    void LimitResync();
    void ParseHeaderPacket();
    void ParseMetadataSection(const uint8_t* data, uint64_t size);
    void ParseVideoBlock(uint64_t index);
    void ParseAudioChannel(uint64_t channel);
    void MergeSubParser(File__Analyze* sub);
    // Moves an index past blocks of size 0; true when a block of the packet remains.
    static bool PendingBlock(const std::vector<uint64_t>& sizes, uint64_t& index);
    File__Analyze* CreateRegisteredParser(const char16_t* name);
};

// The constructor function of the registry row "Lxf".
File__Analyze* CreateFileLxf();

}  // namespace LumoraLib
