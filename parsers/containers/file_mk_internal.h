// What the files of File_Mk share: element codes (identifiers without their length marker)
// and the actions of the element tree.
#pragma once

#include <cstdint>

namespace LumoraLib {
namespace MkIds {

constexpr uint64_t kPadding = 0xFFFFFFFF;  // a run of zero bytes
constexpr uint64_t kCrc32 = 0x3F;
constexpr uint64_t kVoid = 0x6C;
constexpr uint64_t kSegment = 0x8538067;
constexpr uint64_t kCluster = 0xF43B675;
constexpr uint64_t kTracks = 0x654AE6B;

// Identifiers (with their marker) of the elements that stand directly in a Segment.
constexpr bool IsTopLevelId(uint32_t id) {
    return id == 0x114D9B74 || id == 0x1549A966 || id == 0x1654AE6B || id == 0x1F43B675 || id == 0x1C53BB6B ||
           id == 0x1941A469 || id == 0x1043A770 || id == 0x1254C367;
}

enum Action : uint16_t {
    kNoAction = 0,
    // List openings
    kOpenSegment,
    kOpenSeekHead,
    kOpenSeek,
    kOpenInfo,
    kOpenTracks,
    kOpenTrackEntry,
    kOpenVideo,
    kOpenContentCompression,
    kOpenCluster,
    kOpenAttachedFile,
    kFileData,
    kOpenEdition,
    kOpenChapterAtom,
    kOpenChapterDisplay,
    kOpenTags,
    kOpenTag,
    // Values
    kDocType,
    kDocTypeVersion,
    kDocTypeReadVersion,
    kSeekId,
    kSeekPosition,
    kSegmentUid,
    kSegmentTitle,
    kMuxingApp,
    kWritingApp,
    kDateUtc,
    kTimecodeScale,
    kSegmentDuration,
    kTrackNumber,
    kTrackUid,
    kTrackType,
    kFlagDefault,
    kFlagForced,
    kFlagLacing,
    kDefaultDuration,
    kTrackName,
    kTrackLanguage,
    kCodecId,
    kCodecPrivate,
    kPixelWidth,
    kPixelHeight,
    kDisplayWidth,
    kDisplayHeight,
    kVideoFrameRate,
    kStereoMode,
    kSamplingFrequency,
    kOutputSamplingFrequency,
    kChannels,
    kBitDepth,
    kContentCompAlgo,
    kContentCompSettings,
    kClusterTimecode,
    kBlock,
    kFileDescription,
    kChapterTimeStart,
    kChapString,
    kChapLanguage,
    kTagTrackUid,
    kTagName,
    kTagString,
};

}  // namespace MkIds
}  // namespace LumoraLib
