// File_Scte20: the closed captions that SCTE 20 carries in MPEG-2 video user data (user data
// type code 0x03): per picture a list of CEA-608 byte pairs, each tagged with its television
// field and sent with its bits in reverse order. Each restored pair goes to the CEA-608
// decoder of its field; the Text streams are reported with "MuxingMode" "SCTE 20".
//
// The MPEG video parser sets the picture values below, copies its clock, presentation and
// decoding times into the parser and feeds the user data bytes after the type code, one
// picture's user data per buffer.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"
#include "parsers/captions/caption_decoders.h"

namespace LumoraLib {

class File_Scte20 : public File__Analyze {
public:
    File_Scte20();
    ~File_Scte20() override;

    // Of the picture whose user data is fed: 1 top field, 2 bottom field, 3 frame; 0 or 255
    // = not known.
    uint8_t picture_structure = 255;
    bool progressive_sequence = false;
    bool top_field_first = false;
    CaptionDecoders Decoders;

    void ResetAfterSeek() override;
    void ParseBufferChunk() override;
    void RefreshStreamFields() override;
    void FinalizeStreamFields() override;

    // The line-21 byte of a transmitted one (bit 0 becomes bit 7 and so on).
    static uint8_t ReverseBits(uint8_t value);
    // The decoder slot (0 field 1, 1 field 2) of a pair of field_number 1 to 3 in the
    // current picture; -1 when the pair is not decoded.
    int SlotOfField(uint8_t fieldNumber) const;
};

File__Analyze* CreateFileScte20();

}  // namespace LumoraLib
