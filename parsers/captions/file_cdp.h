// File_Cdp: SMPTE 334 caption distribution packets: a header, then sections for time code,
// caption data (cc_data pairs of CEA-608 and CEA-708), caption service information and a
// footer. Every valid caption pair goes to the CEA-608 decoder of its field or to the CEA-708
// decoder; their Text streams are reported with "MuxingMode" "CDP".
//
// The creator (the ancillary data parser, or QuickTime for its CEA-708 caption tracks) starts
// it as a sub-parser and feeds one whole packet per buffer, after copying its own timing into
// it.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"
#include "parsers/captions/caption_decoders.h"

namespace LumoraLib {

class File_Cdp : public File__Analyze {
public:
    static constexpr uint16_t kCdpIdentifier = 0x9669;

    File_Cdp();
    ~File_Cdp() override;

    // Each buffer starts with an atom header (4-byte size, type "ccdp"), as in the caption
    // tracks of Final Cut files; the format is then "Final Cut CDP".
    bool WithAppleHeader = false;
    // Display aspect ratio (0: unknown), handed on to the CEA-708 decoder.
    double AspectRatio = 0;
    CaptionDecoders Decoders;
    uint64_t FilledDecoderCount = 0;

    void ResetAfterSeek() override;
    void ParseBufferChunk() override;
    void SetUpAcceptedStreams() override;
    void RefreshStreamFields() override;
    void FinalizeStreamFields() override;

private:
    // Each returns false when the rest of the packet is not to be read.
    bool ReadCdpHeader(CaptionByteReader& r);
    void ReadCcDataSection(CaptionByteReader& r, uint64_t cursorAtStart);
    const char16_t* AppleMuxingMode() const { return WithAppleHeader ? u"Final Cut" : nullptr; }
};

File__Analyze* CreateFileCdp();

}  // namespace LumoraLib
