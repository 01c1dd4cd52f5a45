// File_Tga: Truevision TGA images. The format has no magic number: the whole file is waited for,
// the 18-byte header, the image identification and the optional TGA 2.0 footer are read, and a
// file without the footer must have a plausible header. The image data is never decoded.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Tga : public File__Analyze {
public:
    File_Tga();
    void ParseBufferChunk() override;

protected:
    bool CheckLeadingSignature() override;
    void CompleteStreamFields() override;

private:
    void ReadHeader();
    void ReadImageData();
    void ReadFooter();
    bool IsPlausible() const;

    uint8_t IdLength = 0;
    uint8_t ColorMapType = 0;
    uint8_t ImageType = 0;
    uint16_t FirstEntryIndex = 0;
    uint16_t ColorMapLength = 0;
    uint8_t ColorMapEntrySize = 0;
    uint16_t Width = 0;
    uint16_t Height = 0;
    uint8_t PixelDepth = 0;
    uint8_t ImageDescriptor = 0;
    WoxLib::WideText ImageId;
    uint8_t Version = 1;  // 2 with the TGA 2.0 footer
};

// The format name of an image type (empty for an unknown type).
const char16_t* NameTgaImageType(uint8_t imageType);

// The constructor function the engine registers as "Tga".
File__Analyze* CreateFileTga();

}  // namespace LumoraLib
