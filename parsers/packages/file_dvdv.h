// File_Dvdv: the information files (IFO) of a DVD-Video disc. The video-manager file describes
// the disc's menus, a title-set file its menus and titles: the header gives the video, audio and
// subpicture attributes and the sectors at which the file's tables start; the tables are then
// read sector run by sector run. Each title program chain becomes a Menu stream with its
// duration, chapters and stream lists, and gives the Audio and Text streams their identifiers.
#pragma once

#include <array>
#include <cstdint>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Dvdv : public File__Analyze {
public:
    File_Dvdv() = default;

    // Which table starts at a sector (0: none, the sector continues the one before).
    enum SectorTableCode : uint32_t {
        kNoTable = 0,
        kPartOfTitleSearch = 1,
        kTitleProgramChains = 2,
        kMenuProgramChainUnits = 3,
        kTimeMap = 4,
        kMenuCellAddresses = 5,
        kMenuVobuAddressMap = 6,
        kTitleCellAddresses = 7,
        kTitleVobuAddressMap = 8,
        kTitleSearch = 9,
        kManagerMenuProgramChainUnits = 10,
        kParentalManagement = 11,
        kTitleSetAttributes = 12,
        kTextData = 13,
        kManagerMenuCellAddresses = 14,
        kManagerMenuVobuAddressMap = 15,
    };

protected:
    void ReadLeadingHeader() override;
    bool CanReadElementHeader() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    void ParseMenuHeader();
    void ParseTitleSetHeader();
    void ReadMenuAttributes();
    // Video, the 8 audio slots and `subpictureSlots` sub-picture slots of an attribute block;
    // returns the audio stream count it announces.
    uint16_t ReadStreamAttributes(uint16_t subpictureSlots);
    void ReadVideoAttributes();
    void ReadAudioAttributes();
    void ReadSubpictureAttributes();
    void SkipMultichannelEntry();
    // The language of an attribute entry (bytes 2 to 4), with the fixes of old discs.
    WoxLib::WideText ReadLanguage();
    // Records where the tables start, given the last sector of the file and the pointers of
    // the header (codes first .. first + count - 1, in header order).
    void BuildSectorTable(uint32_t lastSector, const uint32_t* pointers, uint32_t firstCode, uint32_t count);
    uint32_t CodeOfSector(uint64_t sector) const;

    // Table readers.
    void ParsePartOfTitleTable();
    void ParseTitleProgramChains();
    void ParseMenuProgramChainUnits();
    void ParseProgramChain(uint64_t base, bool isTitle);
    void ParseTimeMapTable();
    void ParseCellAddressTable();
    void ParseMenuVobuAddressMap();
    void ParseTitleVobuAddressMap();
    void ParseTitleSetAttributeTable();
    void ReadBcdTime(uint64_t& milliseconds);
    // The end address of a table (offset of its last byte), kept inside the element.
    uint64_t CappedEnd(uint32_t end) const;
    // Moves the cursor forward to `offset` of the element (never back, at most to its end).
    void MoveTo(uint64_t offset);
    // Stops a walk: the data ran out or the cursor stands at the element end.
    bool WalkOver() const { return !IsElementIntact() || ElementCursor >= ElementLength; }

    // The sectors at which tables start, in header order (a later pointer to the same sector
    // wins), and the end of the file's sectors. No table is sized by the file: a header
    // naming 2^32 sectors, or a file of unknown size, costs nothing.
    struct SectorPointer {
        uint64_t Sector = 0;
        uint32_t Code = kNoTable;
    };
    std::array<SectorPointer, 8> Pointers{};
    size_t PointerCount = 0;
    uint64_t SectorCount = 0;  // sectors covered by the table (0: no table)
    uint64_t ElementSector = 0;
    bool AttributesMakeStreams = false;
    bool PastTables = false;
};

// The constructor function the engine registers as "Dvdv".
File__Analyze* CreateFileDvdv();

}  // namespace LumoraLib
