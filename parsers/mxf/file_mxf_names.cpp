// Names of MXF universal labels: operational patterns, essence container mappings, wrappings,
// picture and sound codings. Labels are compared byte by byte; unknown labels give "".
#include "parsers/mxf/file_mxf.h"

#include <cstdio>

namespace LumoraLib {

namespace {

// Bytes 0-6 are 06 0E 2B 34 04 01 01 (byte 7, the registry version, is not looked at).
bool HasLabelPrefix(const Unsigned128& label) { return (label.hi >> 8) == 0x060E2B34040101ull; }

}  // namespace

// Bytes 12 and 13 select the row and column of the table: 0x01 and 0x02 give kNames[0][1],
// "OP-1b". Byte 12 equal to 0x10 is tested first, since it lies outside the table and names
// OP-Atom whatever byte 13 holds.
const char* NameOperationalPattern(const Unsigned128& label) {
    const uint8_t item = LabelByte(label, 12), package = LabelByte(label, 13);
    if (item == 0x10) return "OP-Atom";
    // Keeps both indices within 0 to 2; a zero byte would otherwise index before the table.
    if (item < 1 || item > 3 || package < 1 || package > 3) return "";
    static const char* const kNames[3][3] = {{"OP-1a", "OP-1b", "OP-1c"},
                                             {"OP-2a", "OP-2b", "OP-2c"},
                                             {"OP-3a", "OP-3b", "OP-3c"}};
    return kNames[item - 1][package - 1];
}

// Bytes 8 to 12 choose the family of labels and byte 13 the mapping within it. The low half of the
// label holds bytes 8 to 15, so shifting out 24 bits drops bytes 13 to 15: 0D 01 03 01 02 06 01 00
// leaves 0x0D01030102 with kind 0x06, "PCM".
const char* NameEssenceContainer(const Unsigned128& label) {
    if (!HasLabelPrefix(label)) return "";
    const uint64_t bytes8to12 = label.lo >> 24;
    const uint8_t kind = LabelByte(label, 13);
    if (bytes8to12 == 0x0D01030102ull) {
        switch (kind) {
            case 0x01: return "D-10 Audio";
            case 0x02: return "DV";
            case 0x04: return "MPEG ES mappings with Stream ID";
            case 0x05: return "Uncompressed pictures";
            case 0x06: return "PCM";
            case 0x0A: return "A-law";
            case 0x0C: return "JPEG 2000";
            case 0x10: return "AVC";
            case 0x11: return "VC-3";
            case 0x16: return "AVC";
            default: return "";
        }
    }
    // In this second family the same byte 13 value 0x06 means VC-3 and not PCM, so the two
    // families can't share one switch.
    if (bytes8to12 == 0x0E04030102ull && kind == 0x06) return "VC-3";
    return "";
}

// Byte 13, the mapping kind, decides which later byte tells the wrapping: byte 14 for PCM, A-law,
// JPEG 2000 and VC-3, byte 15 for the others that look further. FinishTrack tests wrapping text
// for exactly "Frame" and FinishDescriptor searches it for "D-10", so these spellings matter
// beyond display.
const char* NameEssenceWrapping(uint8_t byte13, uint8_t byte14, uint8_t byte15) {
    switch (byte13) {
        case 0x01: return "Frame (D-10)";
        case 0x02:
            return byte15 == 0x01 ? "Frame" : byte15 == 0x02 ? "Clip" : "";
        case 0x04: case 0x07: case 0x08: case 0x09: case 0x10: case 0x15:
            switch (byte15) {
                case 0x01: return "Frame";
                case 0x02: return "Clip";
                case 0x03: return "Custom: Stripe";
                case 0x04: return "Custom: PES";
                case 0x05: return "Custom: Fixed Audio Size";
                case 0x06: return "Custom: Splice";
                case 0x07: return "Custom: Closed GOP";
                case 0x08: return "Custom: Slave";
                case 0x7F: return "Custom";
                default: return "";
            }
        case 0x05:
            return byte15 == 0x01 ? "Frame" : byte15 == 0x02 ? "Clip" : byte15 == 0x03 ? "Line" : "";
        case 0x06:
            switch (byte14) {
                case 0x01: return "Frame (BWF)";
                case 0x02: return "Clip (BWF)";
                case 0x03: return "Frame (AES)";
                case 0x04: return "Clip (AES)";
                case 0x08: return "Custom (BWF)";
                case 0x09: return "Custom (AES)";
                default: return "";
            }
        case 0x0A:
            switch (byte14) {
                case 0x01: return "Frame";
                case 0x02: return "Clip";
                case 0x03: return "?";
                case 0x07: return "Custom";
                default: return "";
            }
        case 0x0C: case 0x11:
            return byte14 == 0x01 ? "Frame" : byte14 == 0x02 ? "Clip" : "";
        default: return "";
    }
}

// Walks the label from byte 8 onwards, narrowing at each byte, and gives "" as soon as a value is
// unknown. Byte 9 separates pictures (0x01) from sound (0x02). For example, bytes 8 to 13 of 04 01
// 02 02 01 31 lead to "AVC".
const char* NameEssenceCompression(const Unsigned128& label) {
    if (!HasLabelPrefix(label)) return "";
    const uint8_t b8 = LabelByte(label, 8), b9 = LabelByte(label, 9), b10 = LabelByte(label, 10),
                  b11 = LabelByte(label, 11), b12 = LabelByte(label, 12), b13 = LabelByte(label, 13),
                  b14 = LabelByte(label, 14);
    if (b8 == 0x0E) {
        // The shift leaves bytes 8 to 13, so bytes 14 and 15 may hold anything.
        return (label.lo >> 16) == 0x0E0402010204ull ? "VC-3" : "";
    }
    if (b8 != 0x04) return "";
    if (b9 == 0x01 && b10 == 0x02) {
        if (b11 == 0x01 && b12 == 0x01) return "YUV";
        if (b11 != 0x02) return "";
        switch (b12) {
            case 0x01:
                if (b13 == 0x01 || b13 == 0x02 || b13 == 0x03 || b13 == 0x04 || b13 == 0x11) return "MPEG Video";
                if (b13 == 0x20) return "MPEG-4 Visual";
                if (b13 == 0x31 || b13 == 0x32) return "AVC";
                return "";
            case 0x02: return "DV";
            case 0x03: return b13 == 0x01 ? "JPEG 2000" : "";
            case 0x71: return "VC-3";
            default: return "";
        }
    }
    if (b9 == 0x02 && b10 == 0x02) {
        if (b11 == 0x01) return (b12 == 0x00 || b12 == 0x01 || b12 == 0x7E || b12 == 0x7F) ? "PCM" : "";
        if (b11 != 0x02 || b12 != 0x03) return "";
        switch (b13) {
            case 0x01:
                return b14 == 0x01 ? "A-law" : b14 == 0x10 ? "DV Audio" : "";
            case 0x02:
                switch (b14) {
                    case 0x01: return "AC-3";
                    case 0x04: return "MPEG-1 Audio Layer 1";
                    case 0x05: return "MPEG-1 Audio Layer 2 or 3";
                    case 0x06: return "MPEG-2 Audio Layer 1";
                    case 0x1C: return "Dolby E";
                    default: return "";
                }
            case 0x03: return b14 == 0x01 ? "AAC version 2" : "";
            case 0x04: {
                static const char* const kProfiles[8] = {
                    "MPEG-4 Speech Profile",          "MPEG-4 Synthesis Profile",
                    "MPEG-4 Scalable Profile",        "MPEG-4 Main Profile",
                    "MPEG-4 High Quality Audio Profile", "MPEG-4 Low Delay Audio Profile",
                    "MPEG-4 Natural Audio Profile",   "MPEG-4 Mobile Audio Internetworking Profile"};
                // Byte 14 counts from 1 and the table from 0, so 0x04 gives kProfiles[3], "MPEG-4
                // Main Profile". The range test also turns away 0, which would index before the
                // table.
                return b14 >= 1 && b14 <= 8 ? kProfiles[b14 - 1] : "";
            }
            default: return "";
        }
    }
    return "";
}

// Complements NameEssenceCompression with a version for MPEG Video and MPEG audio, reading the
// same bytes. Codings without a version, such as AVC at byte 13 equal to 0x31, give "". The prefix
// and byte 8 are not tested here.
const char* NameEssenceCompressionVersion(const Unsigned128& label) {
    const uint8_t b9 = LabelByte(label, 9), b10 = LabelByte(label, 10), b11 = LabelByte(label, 11),
                  b12 = LabelByte(label, 12), b13 = LabelByte(label, 13), b14 = LabelByte(label, 14);
    if (b9 == 0x01 && b10 == 0x02 && b11 == 0x02 && b12 == 0x01) {
        if (b13 >= 0x01 && b13 <= 0x04) return "Version 2";
        if (b13 == 0x11) return "Version 1";
        return "";
    }
    if (b9 == 0x02 && b10 == 0x02 && b11 == 0x02 && b12 == 0x03 && b13 == 0x02) {
        if (b14 == 0x04 || b14 == 0x05) return "Version 1";
        if (b14 == 0x06) return "Version 2";
    }
    return "";
}

// Formats the fields as given, without checking their ranges, so a month of 0 prints as "00". The
// last argument counts units of 4 ms: 25 becomes ".100", and the largest value, 255, becomes
// ".1020" with four digits. Even with every field at its maximum the text fits easily in the
// buffer.
WideText MxfTimestampText(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                          uint8_t second, uint8_t quarterMs) {
    char text[64];
    std::snprintf(text, sizeof text, "%u-%02u-%02u %02u:%02u:%02u.%03u", unsigned(year), unsigned(month),
                  unsigned(day), unsigned(hour), unsigned(minute), unsigned(second), unsigned(quarterMs) * 4);
    return WideText::FromUtf8(text);
}

}  // namespace LumoraLib
