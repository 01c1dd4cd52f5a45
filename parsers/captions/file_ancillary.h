// File_Ancillary: SMPTE 291 ancillary data packets as broadcast containers (MXF, GXF, LXF)
// and MPEG video carry them. Caption distribution packets (DID 0x61, SDID 0x01) go to a
// File_Cdp; active format description and bar data packets (DID 0x41, SDID 0x05) are kept
// for the video parser to take; every other packet is read over. The captions' Text streams
// are reported with "MuxingMode" "Ancillary data / " and the caption parser's own mode.
//
// The creator starts it as a sub-parser, sets the flags below, and feeds the packets; a
// buffer may hold several packets, and a packet cut by the end of its buffer is dropped.
// A video parser sets AspectRatio and FrameRate from its sequence header and, once the
// parser is accepted, feeds it an empty buffer at every picture, then takes the oldest
// AFD/bar data packet with TakeAfdBarData.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Cdp;

class File_Ancillary : public File__Analyze {
public:
    // Caption packets held while the video's rate is unknown or pictures are reordered; past
    // this many the oldest is handed on at once, so that memory stays flat all file long.
    static constexpr size_t kMaxHeldCdpPackets = 64;
    // AFD/bar data packets waiting for the video parser; later ones are dropped when it
    // takes none (only the oldest is used anyway).
    static constexpr size_t kMaxAfdBarDataPackets = 16;

    File_Ancillary();
    ~File_Ancillary() override;

    // Every 8-bit value of a packet occupies two bytes, of which the first is used.
    bool WithTenBit = false;
    // Each packet ends with a checksum word.
    bool WithChecksum = false;
    // Caption packets are held for a later release (pictures with B frames).
    bool HoldCdpPackets = false;
    // Caption packets go to the caption parser at once.
    bool FeedCdpImmediately = false;
    // Of the video; 0 = unknown.
    double AspectRatio = 0;
    double FrameRate = 0;

    std::deque<std::vector<uint8_t>> HeldCdpPackets;
    std::unique_ptr<File_Cdp> CdpParser;
    std::deque<std::vector<uint8_t>> AfdBarDataPackets;
    uint8_t DataID = 0;
    uint8_t SecondaryDataID = 0;
    uint8_t DataCount = 0;

    // The decoding time of held caption packet `index` of `count`, released at decoding time
    // `now`: one frame duration apart, the newest one frame before now; an unknown time
    // stays unknown and no time goes below zero.
    static uint64_t HeldPacketDecodeTime(uint64_t now, double frameRate, size_t count, size_t index);

    // Moves the oldest AFD/bar data packet's user data words into `out`; false when none.
    bool TakeAfdBarData(std::vector<uint8_t>& out);

    void ResetAfterSeek() override;
    void ParseBufferChunk() override;
    void FinalizeStreamFields() override;
    bool FindSync() override;

private:
    // The user data words of the packet being read (reused: no allocation per packet).
    std::vector<uint8_t> Words;

    // Reads the packet at `offset` of the buffer data; returns its length, 0 when it is not
    // whole in the buffer.
    uint64_t ReadPacket(const uint8_t* data, uint64_t size, uint64_t offset, uint64_t bufferOffset);
    void HandleCdpPacket(uint64_t packetOffset);
    void FeedCdp(const std::vector<uint8_t>& words, uint64_t decodeTime);
    void ReleaseHeldCdpPackets();
    // Feeds every held packet now, wherever the input stands.
    void FeedHeldCdpPacketsNow();
    void CreateCdpParser();
};

File__Analyze* CreateFileAncillary();

}  // namespace LumoraLib
