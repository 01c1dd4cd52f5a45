// File_Ac3: Dolby AC-3, Enhanced AC-3 and the Dolby TrueHD / MLP access units, as whole
// files or as the elementary stream of a container (also from the MPEG-4 dac3 / dec3
// configuration records).
//
// Frames are found by their sync word in either byte order and confirmed by their CRC; a
// byte-swapped frame is read from a swapped copy. The parser reads the header fields that
// describe the stream and the loudness words of every frame (dialogue normalisation,
// compression and dynamic range), and counts frames; no audio is decoded.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "framework/file_analyze.h"

namespace LumoraLib {

// The AC-3 frame size in bytes of a frame-size code and a sampling-rate code; 0 for codes
// that name none.
uint16_t ComputeAc3FrameSize(uint8_t frmsizecod, uint8_t fscod);
// The CRC-16 (x^16 + x^15 + x^2 + 1) register after the bytes, starting from `crc`.
uint16_t Ac3Crc16(const uint8_t* data, size_t size, uint16_t crc = 0);

class File_Ac3 : public File__Analyze {
public:
    File_Ac3();
    ~File_Ac3() override;

    // Set by a creator before the first byte is fed.
    uint64_t FramesToParse = 32;
    bool MustParseDac3 = false;          // the input is a dac3 record, then frames
    bool MustParseDec3 = false;          // the input is a dec3 record, then frames
    bool DelayFromLeadingBytes = false;  // report the bytes before the first frame as Delay

    // The loudness words of the first frame (0xFF: absent).
    struct Levels {
        uint8_t Dialnorm = 0xFF, Compr = 0xFF, Dynrng = 0xFF;
        bool ComprPresent = false, DynrngPresent = false;
        uint8_t Dialnorm2 = 0xFF, Compr2 = 0xFF, Dynrng2 = 0xFF;
        bool Compr2Present = false, Dynrng2Present = false;
    };
    Levels FirstFrameLevels;
    // Frames per code; the "Used" flags say whether a histogram was ever touched.
    std::array<uint64_t, 32> DialnormCounts{};
    std::array<uint64_t, 32> Dialnorm2Counts{};
    std::array<uint64_t, 256> ComprCounts{};
    std::array<uint64_t, 256> DynrngCounts{};
    bool DialnormUsed = false, Dialnorm2Used = false, ComprUsed = false, DynrngUsed = false;
    // AC-3 frames per sampling-rate code and per frame-size code.
    std::array<uint64_t, 4> FscodCounts{};
    std::array<uint64_t, 64> FrmsizecodCounts{};
    uint64_t TrueHdAccessUnits = 0;

    // Header fields of the last frame.
    uint8_t fscod = 0, fscod2 = 0, frmsizecod = 0, bsid = 0, bsmod = 0, acmod = 0, dsurmod = 0, numblkscod = 0;
    bool lfeon = false;
    uint16_t chanmap = 0, frmsiz = 0;
    // TrueHD / MLP major sync.
    uint8_t FormatSync = 0, SubstreamCount = 0, SamplingRateCode1 = 0, SamplingRateCode2 = 0;
    uint8_t Quantization1 = 0, Quantization2 = 0, Channels6Assignment = 0;
    uint16_t Channels8Assignment = 0, PeakDataRate = 0;
    bool VariableRate = false;

    bool TrueHdSeen = false;
    bool Ac3Seen = false;
    bool DynrngSeen = false;
    bool BigEndian = true;

    // Time-stamp blocks of 16 bytes in front of every frame (some capture equipment).
    bool TimeStampPresent = false;
    bool TimeStampNext = false;
    bool TimeStampDone = false;
    bool DropFrameKnown = false;
    bool DropFrame = false;
    double TimeStampSeconds = 0;

protected:
    void ParseBufferChunk() override;
    void CompleteStreamFields() override;
    void FinalizeStreamFields() override;
    bool FindSync() override;
    bool ConfirmSync() override;
    bool CheckLeadingSignature() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    // The size of the frame at the cursor (0 for reserved codes, 65535 for unknown stream
    // types); `count` adds it to the code histograms.
    uint16_t ComputeFrameSize(bool count);
    // Whether the cursor is a frame start (sets SyncFound); false when more bytes are
    // needed. `searching`: looking for sync, where a TrueHD access unit counts only with a
    // major sync.
    bool TestSyncPoint(bool searching);
    static bool CheckFrameCrc(const uint8_t* frame, size_t size, uint8_t bsid);
    // A 16-byte time-stamp block at buffer position `at`.
    bool IsTimeStampBlock(uint64_t at) const;

    void ReadSyncFrame();
    void ReadTrueHdAccessUnit();
    void ReadTimeStamp();
    void ReadDac3Record();
    void ReadDec3Record();
    // The counters and timing of a frame (AC-3 frame or access unit) found intact.
    void CountFrame();
    void FillExtra(const char* name, const WoxLib::WideText& value);

    // The byte-swapped copy of the frame at file offset SwappedOffset.
    std::vector<uint8_t> Swapped;
    uint64_t SwappedOffset = kNone;
    uint16_t ExtendedBitRateKbps = 0;  // E-AC-3 rate of the last frame, kbit/s x 1000 / 1000
};

File__Analyze* CreateFileAc3();

// TrueHD channel texts of a 13-bit channel assignment.
WoxLib::WideText DescribeTrueHdChannelPositions(uint16_t assignment);
WoxLib::WideText DescribeTrueHdChannelLayout(uint16_t assignment);

}  // namespace LumoraLib
