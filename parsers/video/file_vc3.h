// File_Vc3: VC-3 (DNxHD) streams, a run of compressed frames that each begin with a 640-byte
// frame header. Each frame header gives the picture geometry, sample depth, scan type and
// compression ID (CID); the CID gives the size of the frame, which is one element.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Vc3 : public File__Analyze {
public:
    File_Vc3();
    ~File_Vc3() override;

    // Set by a container that knows the frame rate; only used for the bit rate.
    float FrameRate = 0;
    // Frames before the stream is filled (and, below ParseSpeed 1.0, finished).
    uint64_t FramesToFill = 2;

protected:
    void CompleteStreamFields() override;
    bool FindSync() override;
    bool ConfirmSync() override;
    bool CanReadElementHeader() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    uint16_t ActiveLines = 0;     // ALPF
    uint16_t SamplesPerLine = 0;  // SPL
    uint8_t SampleBitDepth = 0;   // SBD
    bool Interlaced = false;      // SST
    uint32_t Cid = 0;
};

// Bytes per frame of a compression ID; 0 for one whose frames have no fixed size here.
uint32_t Vc3FrameSizeOfCid(uint32_t cid);
// The five bytes that begin every frame header: 00 00 02 80 and a version byte of 1, or of 2
// or 3 for the later header layouts.
bool IsVc3HeaderPrefix(const uint8_t* bytes);

File__Analyze* CreateFileVc3();

}  // namespace LumoraLib
