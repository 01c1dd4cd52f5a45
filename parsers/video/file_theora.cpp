/*
 * Describes a Theora stream from one packet and then lets the rest go by. ReadElementBody uses the
 * accepted status as its switch: until it is set, a packet is read as the identification header,
 * and afterwards packets are skipped and just drive filling and finishing. ReadIdentification
 * reads the fields into locals first and accepts the stream after the whole header proved intact.
 */
#include "parsers/video/file_theora.h"

namespace LumoraLib {

namespace {

// The lowest version whose header layout is read here (3.2.0).
constexpr uint32_t kVersionBits = 0x030200;

}  // namespace

File__Analyze* CreateFileTheora() { return new File_Theora(); }

File_Theora::File_Theora() = default;
File_Theora::~File_Theora() = default;

void File_Theora::ReadElementBody() {
    if (!StatusBits[IsAccepted]) {
        ReadIdentification();
        return;
    }
    ElementCursor = ElementLength;
    if (StatusBits[IsFinished] || NeverStopEarly) return;
    if (!StatusBits[IsFilled]) MarkFilled();
    // At a parse speed of 1.0 the parser is not finished here and goes on passing over packets.
    if (ParseSpeedSetting != 1.0f) MarkFinished();
}

void File_Theora::ReadIdentification() {
    // Joins 8 and 16 bits: 0x03 and 0x0201 give 0x030201.
    auto read24 = [this](uint32_t& out) {
        uint8_t high = 0;
        uint16_t low = 0;
        ReadUInt8(high);
        ReadUInt16BE(low);
        out = (static_cast<uint32_t>(high) << 16) | low;
    };
    SkipBytes(7);  // packet type and "theora"
    uint32_t version = 0;
    read24(version);
    // Tests bits, not order: 0x030201 contains both 0x030000 and 0x000200 and is known, while
    // 0x030100 lacks the latter.
    const bool known = (version & kVersionBits) == kVersionBits;
    uint32_t width = 0, height = 0, rateNumerator = 0, rateDenominator = 0, aspectNumerator = 0,
             aspectDenominator = 0, nominalBitRate = 0;
    if (known) {
        SkipBytes(4);  // frame size in macroblocks
        read24(width);
        read24(height);
        SkipBytes(2);  // picture offsets
        ReadUInt32BE(rateNumerator);
        ReadUInt32BE(rateDenominator);
        read24(aspectNumerator);
        read24(aspectDenominator);
        SkipBytes(1);  // colour space
        read24(nominalBitRate);
        SkipBytes(2);  // quality, key-frame granule shift, pixel format, reserved
    }
    if (!IsElementIntact()) return;

    MarkAccepted();
    AddStream(Stream_Video);
    FillFieldByName(Stream_Video, 0, "Format", u"Theora");
    FillFieldByName(Stream_Video, 0, "Codec", u"Theora");
    // With an unknown layout the stream still gets its format, but no sizes or rates.
    if (!known) return;

    if (rateNumerator != 0 && rateDenominator != 0) {
        FillNamedFloat32(Stream_Video, 0, "FrameRate",
                         static_cast<float>(rateNumerator) / static_cast<float>(rateDenominator), 3);
    }
    // A zero on either side means square pixels.
    const double pixelAspect = aspectNumerator != 0 && aspectDenominator != 0
                                   ? static_cast<double>(aspectNumerator) / aspectDenominator
                                   : 1.0;
    FillNamedUInt32(Stream_Video, 0, "Width", width);
    FillNamedUInt32(Stream_Video, 0, "Height", height);
    if (height != 0) {
        FillFieldByName(Stream_Video, 0, "DisplayAspectRatio",
                        WoxLib::FormatFloat64(static_cast<double>(width) / height * pixelAspect, 3), true);
    }
    if (nominalBitRate != 0) FillNamedUInt32(Stream_Video, 0, "BitRate_Nominal", nominalBitRate);
}

}  // namespace LumoraLib
