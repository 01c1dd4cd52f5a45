// File_DvbSubtitle: DVB subtitle streams, fed one PES data field at a time. The page and region
// composition segments tell where each region lies and how large it is; after a number of data
// fields one Text stream "DVB Subtitle" is filled with per-region fields. Pixel data, CLUTs and
// objects are not decoded.
#pragma once

#include <cstdint>
#include <map>

#include "framework/file_analyze.h"

namespace LumoraLib {

struct DvbSubtitleRegion {
    uint16_t region_horizontal_address = 0;
    uint16_t region_vertical_address = 0;
    uint16_t region_width = 0;
    uint16_t region_height = 0;
    uint8_t region_depth = 0;
    bool AddressesKnown = false;
    bool SizeKnown = false;
};

class File_DvbSubtitle : public File__Analyze {
public:
    // A stream names few regions; damaged or hostile data must not grow the map without end.
    static constexpr uint64_t kMaxRegions = 1024;

    File_DvbSubtitle();

    std::map<uint8_t, std::map<uint16_t, std::map<uint8_t, DvbSubtitleRegion>>> Regions;
    uint64_t RegionCount = 0;
    bool ExpectDataFieldHeader = true;
    uint8_t SubtitleStreamId = 0;
    uint16_t PageId = 0;
    uint64_t FillAfterDataFields = 32;
    uint64_t EndMarkers = 0;

    void ResetAfterSeek() override;
    void CompleteStreamFields() override;
    bool FindSync() override;
    bool ConfirmSync() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    // The record of a region of the current page; null once the map is full or reported.
    DvbSubtitleRegion* AccessRegion(uint8_t regionId);
    void ReadPageComposition();
    void ReadRegionComposition();
};

File__Analyze* CreateFileDvbSubtitle();

}  // namespace LumoraLib
