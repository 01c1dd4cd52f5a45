// File_Iso9660: ISO 9660 disc images, named from the primary volume descriptor at sector 16.
// No file of the image is listed.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Iso9660 : public File__Analyze {
public:
    static constexpr uint64_t kDescriptorOffset = 32768;  // sector 16 of 2048-byte sectors
    static constexpr uint64_t kBytesNeeded = 65536;
    void ParseBufferChunk() override;
    bool CheckLeadingSignature() override;
    void SkipPrimaryVolumeDescriptor();
};

File__Analyze* CreateFileIso9660();

}  // namespace LumoraLib
