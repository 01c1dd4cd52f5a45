/*
 * Turns code numbers read from AVC headers into display names through four independent switches.
 * Nothing is stored, and the result is a string literal, so callers neither free it nor test it
 * for null. The profile lookup answers "Unknown" for a number it does not list, while the three
 * colour lookups answer an empty text.
 */
#include "parsers/video/avc_names.h"

namespace LumoraLib {

const char* NameAvcProfile(uint8_t profileIdc) {
    switch (profileIdc) {
        case 44: return "CAVLC 4:4:4 Intra";
        case 66: return "Baseline";
        case 77: return "Main";
        case 83: return "Scalable Baseline";
        case 86: return "Scalable High";
        case 88: return "Extended";
        case 100: return "High";
        case 110: return "High 10";
        case 118: return "Multiview High";
        case 122: return "High 4:2:2";
        case 128: return "Stereo High";
        case 144: return "High 4:4:4";
        case 244: return "High 4:4:4 Predictive";
        default: return "Unknown";
    }
}

// Value 2, which the standard uses for "unspecified", is not listed and so gives an empty text
// like the reserved values.
const char* NameColourPrimaries(uint8_t value) {
    switch (value) {
        case 1: return "BT.709-5, BT.1361, IEC 61966-2-4, SMPTE RP177";
        case 4: return "BT.470-6 system M, NTSC, FTC 73.682";
        case 5: return "BT.470-6 System B, BT.470-6 System G, BT.601-6 625, BT.1358 625, BT.1700 625 PAL, BT.1700 625 SECAM";
        case 6: return "BT.601-6 525, BT.1358 525, BT.1700 NTSC, SMPTE 170M";
        case 7: return "SMPTE 240M";
        case 8: return "Generic film";
        default: return "";
    }
}

// The numbers are close to those of the primaries but not the same list: 8 is "Linear" here and
// "Generic film" there.
const char* NameTransferCharacteristics(uint8_t value) {
    switch (value) {
        case 1: return "BT.709-5, BT.1361";
        case 4: return "BT.470-6 System M, NTSC, FTC 73.682, BT.1700 625 PAL, BT.1700 625 SECAM";
        case 5: return "BT.470-6 System B, BT.470-6 System G";
        case 6: return "BT.601-6 525, BT.601-6 625, BT.1358 525, BT.1358 625, BT.1700 NTSC, SMPTE 170M";
        case 7: return "SMPTE 240M";
        case 8: return "Linear";
        case 9: return "Logarithmic (100:1)";
        case 10: return "Logarithmic (316.22777:1)";
        case 11: return "IEC 61966-2-4";
        case 12: return "BT.1361 extended colour gamut system";
        default: return "";
    }
}

// Zero is a listed value here, "RGB", unlike in the two lookups above.
const char* NameMatrixCoefficients(uint8_t value) {
    switch (value) {
        case 0: return "RGB";
        case 1: return "BT.709-5, BT.1361, IEC 61966-2-4 709, SMPTE RP177";
        case 4: return "FTC 73.682";
        case 5: return "BT.470-6 System B, BT.470-6 System G, BT.601-6 625, BT.1358 625, BT.1700 625 PAL, BT.1700 625 SECAM, IEC 61966-2-4 601";
        case 6: return "BT.601-6 525, BT.1358 525, BT.1700 NTSC, SMPTE 170M";
        case 7: return "SMPTE 240M";
        case 8: return "YCgCo";
        default: return "";
    }
}

}  // namespace LumoraLib
