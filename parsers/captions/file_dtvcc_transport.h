// File_DtvccTransport: the cc_data() structure that carries closed captions in video user
// data, in its ATSC A/53 form (MPEG-2 video user data, AVC SEI) and in the DVD-Video form.
// Every valid byte pair goes to the CEA-608 decoder of its field or to the CEA-708 decoder;
// their Text streams are reported with the carriage in "MuxingMode".
//
// The video parser creates it, starts it as a sub-parser, sets Carriage (and AspectRatio when
// it knows one), copies its clock, presentation and decoding times into it and feeds one
// cc_data() per buffer: for the A/53 form from the flag byte (process_em_data_flag ...) to the
// end of the user data, for the DVD form the bytes after "CC" 0x01 0xF8.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"
#include "parsers/captions/caption_decoders.h"

namespace LumoraLib {

class File_DtvccTransport : public File__Analyze {
public:
    static constexpr int kCarriageA53 = 1;
    static constexpr int kCarriageDvd = 2;

    File_DtvccTransport();
    ~File_DtvccTransport() override;

    // 1 = ATSC A/53 cc_data(), 2 = DVD-Video; 0 reads the A/53 layout without its trailing
    // marker byte.
    int Carriage = 0;
    // Display aspect ratio of the video (0: unknown), handed on to the CEA-708 decoder.
    double AspectRatio = 0;
    CaptionDecoders Decoders;

    void ResetAfterSeek() override;
    void ParseBufferChunk() override;
    void RefreshStreamFields() override;
    void FinalizeStreamFields() override;

private:
    const char16_t* MuxingMode() const { return Carriage == kCarriageDvd ? u"DVD-Video" : u"DTVCC Transport"; }
};

File__Analyze* CreateFileDtvccTransport();

}  // namespace LumoraLib
