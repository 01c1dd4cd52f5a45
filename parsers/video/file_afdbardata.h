// File_AfdBarData: the active format description and the bar data that video streams carry
// beside their pictures, one payload per fed buffer: the user data after "DTG1" (format 1),
// the bar_data() after "GA94" 0x06 (format 2), or the data of an SMPTE ST 2016-3 ancillary
// packet (format 3). It describes the active format in one Video stream that its creator
// merges into its own, from the first payload that reads whole.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_AfdBarData : public File__Analyze {
public:
    static constexpr int kFormatA53Afd = 1;
    static constexpr int kFormatA53BarData = 2;
    static constexpr int kFormatSmpte2016 = 3;

    File_AfdBarData() = default;

    // Set by the creator right after construction.
    int Format = 0;
    // The picture's aspect ratio when the creator knows it: 0 = 4:3, 1 = 16:9, 0xFF = none.
    uint8_t AspectRatioHint = 0xFF;

    struct Values {
        uint16_t line_number_end_of_top_bar = 0xFFFF;
        uint16_t line_number_start_of_bottom_bar = 0xFFFF;
        uint16_t pixel_number_end_of_left_bar = 0xFFFF;
        uint16_t pixel_number_start_of_right_bar = 0xFFFF;
        uint8_t active_format = 0xFF;
        uint8_t aspect_ratio = 0xFF;
    };
    // Of the last payload that read whole, and of the current one.
    Values Stored;
    Values Current;

    // The text of an active_format for a 4:3 (aspect 0) or 16:9 picture.
    static const char16_t* ActiveFormatText(uint8_t activeFormat, uint8_t aspect);

    void ParseBufferChunk() override;
    void CompleteStreamFields() override;

private:
    // False when the payload ran short or a fixed bit was wrong.
    bool ReadAfd(bool smpte);
    bool ReadBarData();
};

File__Analyze* CreateFileAfdBarData();

}  // namespace LumoraLib
