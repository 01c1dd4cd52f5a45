// File_Dpx: DPX (SMPTE 268M) and Kodak Cineon images, in either byte order. The header sections
// before the image data are read (the generic section describes one Image stream per image
// element); the image data is never examined. Cineon is reported as DPX "Version 1".
#pragma once

#include <array>
#include <cstdint>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Dpx : public File__Analyze {
public:
    File_Dpx();

protected:
    void SetUpAcceptedStreams() override;
    bool CheckLeadingSignature() override;
    bool CanReadElementHeader() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    void ReadDpxGenericSection();
    bool ReadDpxImageElement();
    void ReadDpxIndustrySection();
    void ReadDpxUserSection();
    void ReadCineonGenericSection();
    bool ReadCineonChannel();
    void ReadCineonIndustrySection();
    // Reads a 32-bit number in the file's byte order.
    void ReadNumber(uint32_t& out);
    // A fixed-width text field of `width` bytes, UTF-8 up to its first NUL.
    WoxLib::WideText ReadFixedText(uint64_t width);
    // Checks the section lengths against the offset to the image data and the total size, and
    // records the sizes of the sections that follow the generic one. False: rejected.
    bool RecordSectionSizes(uint32_t imageOffset, uint32_t fileSize, uint32_t genericLength,
                            uint32_t industryLength, uint32_t userLength);
    // The index of the next header section of non-zero size from `from` on (at most 2), or
    // kNone when the header sections are done.
    uint64_t NextHeaderSection(uint64_t from) const;
    void EndHeaderWalk();

    // Sizes of the sections in file order: generic, industry, user, gap before the image data,
    // image data.
    std::array<uint32_t, 5> SectionSizes{};
    uint64_t SectionCount = 0;
    uint64_t SectionIndex = 0;
    uint8_t Version = 0;  // 1 Cineon, 2 DPX
    bool LittleEndian = false;
    bool HeadersDone = false;
};

// The constructor function the engine registers as "Dpx".
File__Analyze* CreateFileDpx();

}  // namespace LumoraLib
