/*
 * Reads one active format or bar data payload per buffer and turns it into fields of a Video
 * stream. The Format set by the creator picks the layout, and the two readers write what they find
 * into Current. A payload that reads whole is copied to Stored, while one that fails leaves Stored
 * as it was. When the fields are written, the active format number and the picture's aspect ratio
 * together select the text.
 */
#include "parsers/video/file_afdbardata.h"

#include "engine/library_config.h"

namespace LumoraLib {

File__Analyze* CreateFileAfdBarData() { return new File_AfdBarData(); }

namespace {

// Indexed by the 4-bit active_format for a 4:3 picture, hence sixteen entries with the reserved
// codes spelled out.
const char16_t* const kAfd4x3[16] = {
    u"",
    u"Reserved",
    u"Letterbox 16:9 image (top)",
    u"Letterbox 14:9 image (top)",
    u"Letterbox image with an aspect ratio greater than 16:9",
    u"Reserved",
    u"Reserved",
    u"Reserved",
    u"Full frame 4:3 image",
    u"Full frame 4:3 image",
    u"Letterbox 16:9 image",
    u"Letterbox 14:9 image",
    u"Reserved",
    u"Full frame 4:3 image, with alternative 14:9 center",
    u"Letterbox 16:9 image, with alternative 14:9 center",
    u"Letterbox 16:9 image, with alternative 4:3 center",
};

const char16_t* const kAfd16x9[16] = {
    u"",
    u"Reserved",
    u"Letterbox 16:9 image (top)",
    u"Pillarbox 14:9 image (top)",
    u"Letterbox image with an aspect ratio greater than 16:9",
    u"Reserved",
    u"Reserved",
    u"Reserved",
    u"Full frame 16:9 image",
    u"Pillarbox 4:3 image",
    u"Letterbox 16:9 image",
    u"Pillarbox 14:9 image",
    u"Reserved",
    u"Full frame 4:3 image, with alternative 14:9 center",
    u"Letterbox 16:9 image, with alternative 14:9 center",
    u"Letterbox 16:9 image, with alternative 4:3 center",
};

}  // namespace

const char16_t* File_AfdBarData::ActiveFormatText(uint8_t activeFormat, uint8_t aspect) {
    // The value 0xFF, which marks an active format that was not read, also ends here and gives an
    // empty text.
    if (activeFormat >= 16) return u"";
    return aspect == 0 ? kAfd4x3[activeFormat] : kAfd16x9[activeFormat];
}

// Reads one byte for SMPTE and one or two for A/53. The SMPTE byte 0x44 gives active format 8 and
// aspect 1. The A/53 bytes 41 F8 have the flag set and give active format 8 with no aspect.
bool File_AfdBarData::ReadAfd(bool smpte) {
    FastBitReader& r = BitReader;
    if (smpte) {
        r.SkipBits(1);
        const uint8_t activeFormat = r.ReadUpTo8Bits(4);
        const uint8_t aspect = r.ReadUpTo8Bits(1);
        r.SkipBits(2);
        if (r.Overrun) return false;
        Current.active_format = activeFormat;
        Current.aspect_ratio = aspect;
    } else {
        const uint8_t zero = r.ReadUpTo8Bits(1);
        const bool flag = r.ReadUpTo8Bits(1) != 0;
        r.SkipBits(6);
        if (r.Overrun || zero != 0) return false;
        // Without the flag the payload is still whole: it returns true and active_format stays at
        // 0xFF.
        if (flag) {
            r.SkipBits(4);
            const uint8_t activeFormat = r.ReadUpTo8Bits(4);
            if (r.Overrun) return false;
            Current.active_format = activeFormat;
        }
    }
    // Byte-aligned: the reads above end on a byte boundary.
    return true;
}

bool File_AfdBarData::ReadBarData() {
    FastBitReader& r = BitReader;
    const bool top = r.ReadUpTo8Bits(1) != 0;
    const bool bottom = r.ReadUpTo8Bits(1) != 0;
    const bool left = r.ReadUpTo8Bits(1) != 0;
    const bool right = r.ReadUpTo8Bits(1) != 0;
    r.SkipBits(4);
    if (r.Overrun) return false;
    // A bar value is two set marker bits and 14 bits of number: C0 14 gives 20. The field is
    // written after both checks, so a bad value leaves it at 0xFFFF.
    auto value = [&r](uint16_t& out) {
        if (r.ReadUpTo8Bits(2) != 3) return false;
        const uint16_t v = r.ReadUpTo16Bits(14);
        if (r.Overrun) return false;
        out = v;
        return true;
    };
    // The values follow in the order of their flags, and an absent one takes no space, so the
    // order of these four lines is the layout itself.
    if (top && !value(Current.line_number_end_of_top_bar)) return false;
    if (bottom && !value(Current.line_number_start_of_bottom_bar)) return false;
    if (left && !value(Current.pixel_number_end_of_left_bar)) return false;
    if (right && !value(Current.pixel_number_start_of_right_bar)) return false;
    if (!top && !bottom && !left && !right) {
        r.SkipBits(32);
        if (r.Overrun) return false;
    }
    return true;
}

void File_AfdBarData::ParseBufferChunk() {
    // Starts from the "none" values, so that nothing of the payload before shows through.
    Current = Values();
    if (Format != kFormatA53Afd && Format != kFormatA53BarData && Format != kFormatSmpte2016) {
        ElementCursor = ElementLength;
        return;
    }
    AttachFastBitReader();
    bool ok;
    if (Format == kFormatA53Afd) {
        ok = ReadAfd(false);
    } else if (Format == kFormatA53BarData) {
        ok = ReadBarData();
    } else {
        ok = ReadAfd(true);
        if (ok) {
            // Two bytes lie between the active format byte and the bar flags.
            BitReader.SkipBits(16);
            ok = !BitReader.Overrun && ReadBarData();
        }
    }
    BitReader.Detach();
    // One payload per buffer: whatever it held is used up, whole or not.
    ElementCursor = ElementLength;
    if (!ok) return;
    Stored = Current;
    if (!StatusBits[IsAccepted]) {
        MarkAccepted();
        MarkFilled();
    }
    if (LibraryConfig::Instance().GetParseSpeed() < 1.0f) FinishEarlyIfQuick();
}

void File_AfdBarData::CompleteStreamFields() {
    AddStream(Stream_Video);
    if (Current.active_format != 0xFF) FillNamedUInt8(Stream_Video, 0, "ActiveFormatDescription", Stored.active_format);
    uint8_t aspect = Current.aspect_ratio;
    // The A/53 payloads carry no aspect ratio, so the creator's hint has to choose the table. With
    // neither, the text and the muxing mode are left out.
    if (aspect == 0xFF) {
        aspect = AspectRatioHint;
        Current.aspect_ratio = aspect;
    }
    if (aspect == 0xFF) return;
    if (Stored.active_format != 0xFF)
        FillFieldByName(Stream_Video, 0, "ActiveFormatDescription/String",
                        ActiveFormatText(Stored.active_format, aspect));
    if (Format == kFormatA53Afd) FillFieldByName(Stream_Video, 0, "ActiveFormatDescription_MuxingMode", u"A/53");
    if (Format == kFormatSmpte2016)
        FillFieldByName(Stream_Video, 0, "ActiveFormatDescription_MuxingMode", u"SMPTE ST 2016-3");
}

}  // namespace LumoraLib
