// What the parts of File_Wm share: the codes of the objects, stream types and payload
// extension systems it knows.
#pragma once

#include <cstdint>

namespace LumoraLib {
namespace WmCodes {

// The code of a GUID from the first three groups of its usual text form
// (Data1-Data2-Data3): its first 8 bytes as ASF stores them, read little-endian.
constexpr uint64_t Code(uint32_t data1, uint16_t data2, uint16_t data3) {
    return (static_cast<uint64_t>(data3) << 48) | (static_cast<uint64_t>(data2) << 32) | data1;
}

// Top level.
constexpr uint64_t kHeaderObject = Code(0x75B22630, 0x668E, 0x11CF);
constexpr uint64_t kDataObject = Code(0x75B22636, 0x668E, 0x11CF);
// Inside the Header Object.
constexpr uint64_t kContentDescription = Code(0x75B22633, 0x668E, 0x11CF);
constexpr uint64_t kHeaderExtension = Code(0x5FBF03B5, 0xA92E, 0x11CF);
constexpr uint64_t kFileProperties = Code(0x8CABDCA1, 0xA947, 0x11CF);
constexpr uint64_t kMarker = Code(0xF487CD01, 0xA951, 0x11CF);
constexpr uint64_t kStreamProperties = Code(0xB7DC0791, 0xA9B7, 0x11CF);
constexpr uint64_t kScriptCommand = Code(0x1EFB1A30, 0x0B62, 0x11D0);
constexpr uint64_t kCodecList = Code(0x86D15240, 0x311D, 0x11D0);
constexpr uint64_t kBitrateMutualExclusion = Code(0xD6E229DC, 0x35DA, 0x11D1);
constexpr uint64_t kStreamBitrateProperties = Code(0x7BF875CE, 0x468D, 0x11D1);
constexpr uint64_t kContentBranding = Code(0x2211B3FA, 0xBD23, 0x11D2);
constexpr uint64_t kContentEncryption = Code(0x2211B3FB, 0xBD23, 0x11D2);
constexpr uint64_t kDigitalSignature = Code(0x2211B3FC, 0xBD23, 0x11D2);
constexpr uint64_t kExtendedContentDescription = Code(0xD2D0A440, 0xE307, 0x11D2);
constexpr uint64_t kExtendedContentEncryption = Code(0x298AE614, 0x2622, 0x4C17);
// Inside the Header Extension Object.
constexpr uint64_t kIndexParameters = Code(0xD6E229DF, 0x35DA, 0x11D1);
constexpr uint64_t kExtendedStreamProperties = Code(0x14E6A5CB, 0xC672, 0x4332);
constexpr uint64_t kStreamPrioritization = Code(0xD4FED15B, 0x88D3, 0x454F);
constexpr uint64_t kAdvancedMutualExclusion = Code(0xA08649CF, 0x4775, 0x4670);
constexpr uint64_t kCompatibility = Code(0x26F18B5D, 0x4584, 0x47EC);
constexpr uint64_t kMetadata = Code(0xC5F8CBEA, 0x5BAF, 0x4877);
constexpr uint64_t kLanguageList = Code(0x7C4346A9, 0xEFE0, 0x4BFC);

// Stream types of the Stream Properties Object.
constexpr uint64_t kAudioMedia = Code(0xF8699E40, 0x5B4D, 0x11CF);
constexpr uint64_t kVideoMedia = Code(0xBC19EFC0, 0x5B4D, 0x11CF);
constexpr uint64_t kJfifMedia = Code(0xB61BE100, 0x5B4E, 0x11CF);
constexpr uint64_t kDegradableJpegMedia = Code(0x35907DE0, 0xE415, 0x11CF);
constexpr uint64_t kBinaryMedia = Code(0x3AFB65E2, 0x47EF, 0x40F2);
constexpr uint64_t kFileTransferMedia = Code(0x91BD222C, 0xF21C, 0x497A);

// The payload extension system that carries a timestamp per payload.
constexpr uint64_t kTimestampExtension = Code(0x1135BEB7, 0x3A39, 0x478A);

}  // namespace WmCodes
}  // namespace LumoraLib
