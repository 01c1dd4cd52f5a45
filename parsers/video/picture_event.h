// The record the video elementary-stream parsers send for every coded picture
// (for AVC every slice): where it lies in the file, its timing as known at
// that moment, the chain of container streams it came through, the parser's
// counters and the coding type. The layout is fixed to the byte because the
// record crosses the library's callback interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/events.h"
#include "framework/file_analyze.h"

namespace LumoraLib {

class FileConfig;

struct PictureEvent {
    uint32_t Code;
    uint8_t Padding1[4];
    uint64_t AbsoluteOffset;
    uint64_t Timestamps[4];  // clock (PCR), presentation, decode, duration; all bits set = unknown
    uint64_t StreamIdCount;
    const uint64_t* StreamIds;
    const uint8_t* StreamIdWidths;
    const uint8_t* StreamParserIds;
    uint64_t FrameCounters[2];  // frames, fields
    uint64_t FirstMacroblock;
    uint8_t PictureType;
    uint8_t Padding2[7];
    uint64_t Reserved;
};
static_assert(sizeof(PictureEvent) == 120);
static_assert(offsetof(PictureEvent, AbsoluteOffset) == 8);
static_assert(offsetof(PictureEvent, Timestamps) == 16);
static_assert(offsetof(PictureEvent, StreamIdCount) == 48);
static_assert(offsetof(PictureEvent, StreamIds) == 56);
static_assert(offsetof(PictureEvent, StreamIdWidths) == 64);
static_assert(offsetof(PictureEvent, StreamParserIds) == 72);
static_assert(offsetof(PictureEvent, FrameCounters) == 80);
static_assert(offsetof(PictureEvent, FirstMacroblock) == 96);
static_assert(offsetof(PictureEvent, PictureType) == 104);
static_assert(offsetof(PictureEvent, Reserved) == 112);

// Coding types of the record.
namespace PictureEventType {
inline constexpr uint8_t Intra = 0;
inline constexpr uint8_t Predicted = 1;
inline constexpr uint8_t Bidirectional = 2;
inline constexpr uint8_t Fourth = 3;  // S-VOP (MPEG-4 Visual), skipped frame (VC-1)
inline constexpr uint8_t Unknown = 0xFF;
}  // namespace PictureEventType

// Parser ids the video parsers write into their own stream-path entry.
namespace PictureEventParserId {
inline constexpr uint8_t Mpegv = 0x80;
inline constexpr uint8_t Avc = 0x81;
inline constexpr uint8_t Vc1 = 0x82;
}  // namespace PictureEventParserId

// The record from the sender's state. The path pointers point into `path`,
// which must outlive the delivery (it is the sending parser's own member).
PictureEvent MakePictureEvent(uint64_t absoluteOffset, const FrameTiming& timing,
                              const File__Analyze::StreamIdPathRecord& path, uint64_t frameCounter,
                              uint64_t fieldCounter, uint64_t firstMacroblock, uint8_t pictureType);

// Hands the record to the per-file receiver under the configuration's lock;
// nothing happens without a configuration or a receiver.
void DeliverPictureEvent(FileConfig* config, const PictureEvent& event);

// The coding types of the writers' own picture types.
uint8_t AvcSliceTypeToPictureType(uint64_t sliceType);
uint8_t MpegvPictureCodingTypeToPictureType(uint64_t pictureCodingType);

}  // namespace LumoraLib
