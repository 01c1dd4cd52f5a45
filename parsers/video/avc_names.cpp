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

}  // namespace LumoraLib
