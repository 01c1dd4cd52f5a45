// File_Mpeg4_Descriptors: the MPEG-4 Systems descriptors (ISO/IEC 14496-1) of "iods", "esds"
// and "imif" boxes: object and elementary-stream descriptors, the decoder configuration that
// names the stream's format and bit rates, the decoder-specific information handed to the
// codec parser it creates, and the SL configuration.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/file_analyze.h"

namespace LumoraLib {

struct SlConfig {
    bool UseAccessUnitStartFlag = false;
    bool UseAccessUnitEndFlag = false;
    bool UseRandomAccessPointFlag = false;
    bool HasRandomAccessUnitsOnlyFlag = false;
    bool UsePaddingFlag = false;
    bool UseTimeStampsFlag = false;
    bool UseIdleFlag = false;
    bool DurationFlag = false;
    uint32_t TimeStampResolution = 0;
    uint32_t OcrResolution = 0;
    uint8_t TimeStampLength = 0;
    uint8_t OcrLength = 0;
    uint8_t AuLength = 0;
    uint8_t InstantBitrateLength = 0;
    uint8_t DegradationPriorityLength = 0;
    uint8_t AuSeqNumLength = 0;
    uint8_t PacketSeqNumLength = 0;
    uint32_t TimeScale = 0;
    uint16_t AccessUnitDuration = 0;
    uint16_t CompositionUnitDuration = 0;
    uint64_t StartDecodingTimeStamp = 0;
    uint64_t StartCompositionTimeStamp = 0;
};

class File_Mpeg4_Descriptors : public File__Analyze {
public:
    File_Mpeg4_Descriptors();
    ~File_Mpeg4_Descriptors() override;

    StreamKind KindOfStream = Stream_None;
    bool ParserIsHandedOver = false;
    bool SlConfigIsHandedOver = false;
    File__Analyze* Parser = nullptr;
    uint16_t EsId = 0;
    SlConfig* SlConfigRecord = nullptr;
    uint8_t ObjectTypeIndication = 0;

protected:
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    void ParseObjectDescriptor(bool initial);
    void ParseEsDescriptor();
    void ParseDecoderConfig();
    void ParseDecoderSpecificInfo();
    void ParseSlConfig();
    void ReplaceParser(File__Analyze* parser);
};

}  // namespace LumoraLib
