/*
 * Packs a parser's position, timing and counters into one fixed-layout picture record and hands it
 * to the configuration as raw bytes; two small tables turn coded picture types into the record's
 * own values.
 */
#include "parsers/video/picture_event.h"

#include <algorithm>
#include <cstring>

#include "engine/file_config.h"

namespace LumoraLib {

PictureEvent MakePictureEvent(uint64_t absoluteOffset, const FrameTiming& timing,
                              const File__Analyze::StreamIdPathRecord& path, uint64_t frameCounter,
                              uint64_t fieldCounter, uint64_t firstMacroblock, uint8_t pictureType) {
    PictureEvent event;
    // The whole struct is delivered by size, so the padding is cleared too; otherwise leftover
    // stack bytes would go out with it.
    std::memset(&event, 0, sizeof(event));
    event.Code = EventHeaderCode::Picture;
    event.AbsoluteOffset = absoluteOffset;
    event.Timestamps[0] = timing.ClockTime;
    event.Timestamps[1] = timing.PresentationTime;
    event.Timestamps[2] = timing.DecodeTime;
    event.Timestamps[3] = timing.Duration;
    // A count of 0 becomes 1, and a count above kStreamIdLevels is cut to it, so a receiver
    // looping over the path arrays stays within the levels.
    event.StreamIdCount = std::clamp<uint64_t>(path.Count, 1, File__Analyze::kStreamIdLevels);
    event.StreamIds = path.Ids;
    event.StreamIdWidths = path.Widths;
    event.StreamParserIds = path.ParserIds;
    event.FrameCounters[0] = frameCounter;
    event.FrameCounters[1] = fieldCounter;
    event.FirstMacroblock = firstMacroblock;
    event.PictureType = pictureType;
    event.Reserved = 0;
    return event;
}

void DeliverPictureEvent(FileConfig* config, const PictureEvent& event) {
    if (config == nullptr) return;
    config->DeliverEvent(&event, sizeof(event));
}

uint8_t AvcSliceTypeToPictureType(uint64_t sliceType) {
    // Types 5 to 9 repeat 0 to 4, so 7 means the same as 2, Intra. The switching types 3 and 4
    // count as Predicted and Intra.
    switch (sliceType) {
        case 0: case 3: case 5: case 8: return PictureEventType::Predicted;
        case 1: case 6: return PictureEventType::Bidirectional;
        case 2: case 4: case 7: case 9: return PictureEventType::Intra;
        default: return PictureEventType::Unknown;
    }
}

uint8_t MpegvPictureCodingTypeToPictureType(uint64_t pictureCodingType) {
    // The coded values start at 1 and the record's at 0, so a coded 1 gives 0; 0 and 4 upwards
    // give Unknown.
    switch (pictureCodingType) {
        case 1: return PictureEventType::Intra;
        case 2: return PictureEventType::Predicted;
        case 3: return PictureEventType::Bidirectional;
        default: return PictureEventType::Unknown;
    }
}

}  // namespace LumoraLib
