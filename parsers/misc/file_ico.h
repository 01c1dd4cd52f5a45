// File_Ico: Windows icon (ICO) and cursor (CUR) files. The directory is read entry by entry;
// the file is accepted only when the header, the directory and the image sizes it declares,
// laid end to end, make exactly the file size. Of the images only the first bytes are looked
// at, when the buffer that ends the directory holds them: they tell PNG from a bitmap.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Ico : public File__Analyze {
public:
    File_Ico() = default;

protected:
    void CompleteStreamFields() override;
    bool CheckLeadingSignature() override;
    void ReadLeadingHeader() override;
    bool CanReadElementHeader() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    struct Entry {
        uint32_t Size = 0;
        uint32_t Offset = 0;
        uint16_t BitsPerPixel = 0;
        uint8_t Width = 0;
        uint8_t Height = 0;
        const char16_t* Coding = nullptr;  // "PNG" or "Bitmap" when the image start was seen
    };
    void NoteImageCodings();

    uint16_t IconType = 0;  // 1 icon, 2 cursor
    uint16_t RemainingCount = 0;
    uint64_t DataSizeSum = 0;
    bool DirectoryDone = false;
    std::vector<Entry> Entries;
};

// The constructor function the engine registers as "Ico".
File__Analyze* CreateFileIco();

}  // namespace LumoraLib
