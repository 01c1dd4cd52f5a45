// DvFrameEvent: the record of one analysed DV frame, handed to the event receiver.
//
// 24 bytes, little-endian, delivered by address with its size (24). The receiver copies what it
// keeps: the record and the error text it points to live only for the call.
//
//   offset  field          content
//   0       Code           0x03B00100 (EventHeaderCode::DvFrame)
//   4       TimeCode       bits 0-5 frames; bit 7 drop-frame (525/60 only); bits 8-26 seconds of
//                          day ((h x 60 + m) x 60 + s); bit 30 non-consecutive; bit 31 repeated.
//                          No time code: bits 0-26 = 0x07FFFF3F (and the word is exactly that,
//                          since a frame without one is neither repeated nor non-consecutive).
//   8       RecDateTime    bits 0-16 recording time as seconds of day (none: 0x1FFFF);
//                          bits 17-23 two-digit year (none: 0x7F); bit 28 REC END;
//                          bit 29 REC START; bit 30 date/time jump.
//   12      RecDateFrames  bits 0-6 frame number of the recording time (none: 0x7F);
//                          bits 7-11 day (1-31) and bits 12-15 month (1-12) of the recording
//                          date; no date: bits 8-15 all ones and bit 7 clear. (A month of 15
//                          cannot occur, so a real date never reads as "no date".)
//   14     ArbitraryBits   bits 0-3 dominant value; bit 4 value valid; bit 6 non-consecutive;
//                          bit 7 repeated; 0 when the frame had no video block.
//   15     Level           10, 9, 5 or 3: the lowest report level that lists the frame.
//   16     Errors          NUL-terminated text of the ten error columns (each followed by a
//                          TAB), 8-bit local code page; null when no column fired.
//
// Every bit not listed is 0.
//
// DvFrameEventV1: version 1 of the same event (0x03B00101, 32 bytes), sent right after the
// version-0 record of every frame. Its first 24 bytes are the version-0 record (its code aside,
// the Errors text the same and as short-lived); byte 24 is the frame's own system (0 not known,
// 1 525/60, 2 625/50: a tape may join both, and each frame lasts its own system's time); bytes
// 25-31 are 0. A receiver written for version 0 tells it apart by its code and size and passes
// it over, so it sees every frame as before; one that reads version 1 takes the system from it.
//
// The helpers below are the one place that knows the packing.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/events.h"

namespace LumoraLib {

static_assert(std::endian::native == std::endian::little,
              "DvFrameEvent is laid out for little-endian hosts");

struct DvFrameEvent {
    uint32_t Code = EventHeaderCode::DvFrame;
    uint32_t TimeCode = 0;
    uint32_t RecDateTime = 0;
    uint16_t RecDateFrames = 0;
    uint8_t ArbitraryBits = 0;
    uint8_t Level = 0;
    const char* Errors = nullptr;
};
static_assert(sizeof(DvFrameEvent) == 24);
static_assert(offsetof(DvFrameEvent, Code) == 0);
static_assert(offsetof(DvFrameEvent, TimeCode) == 4);
static_assert(offsetof(DvFrameEvent, RecDateTime) == 8);
static_assert(offsetof(DvFrameEvent, RecDateFrames) == 12);
static_assert(offsetof(DvFrameEvent, ArbitraryBits) == 14);
static_assert(offsetof(DvFrameEvent, Level) == 15);
static_assert(offsetof(DvFrameEvent, Errors) == 16);

inline constexpr uint64_t kDvFrameEventSize = sizeof(DvFrameEvent);

inline constexpr uint8_t kDvSystemUnknown = 0, kDvSystem525 = 1, kDvSystem625 = 2;

struct DvFrameEventV1 {
    DvFrameEvent Frame{EventHeaderCode::DvFrameV1};
    uint8_t System = kDvSystemUnknown;
    // Frames of this frame's kind in the time of one frame of its system: 2 for a 720-line frame
    // (DVCPRO HD 720p, 50 or 59.94 frames a second), 1 for the others; 0 when the system is not
    // known.
    uint8_t FramesPerSystemFrame = 0;
    uint8_t Reserved[6] = {};
};
static_assert(sizeof(DvFrameEventV1) == 32);
static_assert(offsetof(DvFrameEventV1, Frame) == 0);
static_assert(offsetof(DvFrameEventV1, System) == 24);
static_assert(offsetof(DvFrameEventV1, FramesPerSystemFrame) == 25);

inline constexpr uint64_t kDvFrameEventV1Size = sizeof(DvFrameEventV1);

// ----- TimeCode -----
inline constexpr uint32_t kDvTimeCodeNone = 0x07FFFF3F;
inline constexpr uint32_t kDvTimeCodeValueMask = 0x07FFFFFF;
inline constexpr uint32_t kDvTimeCodeDropFrame = 1u << 7;
inline constexpr uint32_t kDvTimeCodeNonConsecutive = 1u << 30;
inline constexpr uint32_t kDvTimeCodeRepeated = 1u << 31;

constexpr bool DvEventHasTimeCode(uint32_t timeCode) {
    return (timeCode & kDvTimeCodeValueMask) != kDvTimeCodeNone;
}
constexpr uint8_t DecodeTimeCodeFrames(uint32_t timeCode) { return timeCode & 0x3F; }
constexpr bool DecodeTimeCodeDropFrame(uint32_t timeCode) { return timeCode & kDvTimeCodeDropFrame; }
constexpr uint32_t DecodeTimeCodeSecondsOfDay(uint32_t timeCode) { return (timeCode >> 8) & 0x7FFFF; }

// ----- RecDateTime -----
inline constexpr uint32_t kDvRecTimeNone = 0x1FFFF;
inline constexpr uint32_t kDvRecYearNone = 0x7F;
inline constexpr uint32_t kDvRecEnd = 1u << 28;
inline constexpr uint32_t kDvRecStart = 1u << 29;
inline constexpr uint32_t kDvRecDateTimeJump = 1u << 30;

constexpr bool DvEventHasRecTime(uint32_t recDateTime) { return (recDateTime & 0x1FFFF) != kDvRecTimeNone; }
constexpr uint32_t DecodeRecTimeSecondsOfDay(uint32_t recDateTime) { return recDateTime & 0x1FFFF; }
// Two-digit year (0-99); the century follows the usual rule: below 75 is 20xx.
constexpr uint8_t DecodeRecDateYear(uint32_t recDateTime) { return (recDateTime >> 17) & 0x7F; }

// ----- RecDateFrames -----
inline constexpr uint16_t kDvRecFramesNone = 0x7F;
inline constexpr uint16_t kDvRecDateNone = 0xFF00;  // bits 8-15, bit 7 clear

constexpr uint16_t EncodeRecDateMonthDay(uint8_t month, uint8_t day) {
    return static_cast<uint16_t>(((month & 0x0F) << 12) | ((day & 0x1F) << 7));
}
constexpr bool DvEventHasRecDate(uint16_t recDateFrames) {
    return (recDateFrames & 0xFF00) != kDvRecDateNone;
}
constexpr uint8_t DecodeRecDateMonth(uint16_t recDateFrames) { return recDateFrames >> 12; }
constexpr uint8_t DecodeRecDateDay(uint16_t recDateFrames) { return (recDateFrames >> 7) & 0x1F; }
constexpr bool DvEventHasRecFrames(uint16_t recDateFrames) { return (recDateFrames & 0x7F) != kDvRecFramesNone; }
constexpr uint8_t DecodeRecTimeFrames(uint16_t recDateFrames) { return recDateFrames & 0x7F; }

static_assert(DvEventHasRecDate(EncodeRecDateMonthDay(12, 31)));
static_assert(DvEventHasRecDate(EncodeRecDateMonthDay(1, 1)));
static_assert(DecodeRecDateMonth(EncodeRecDateMonthDay(7, 31)) == 7);
static_assert(DecodeRecDateDay(EncodeRecDateMonthDay(7, 31)) == 31);

// ----- ArbitraryBits -----
inline constexpr uint8_t kDvArbitraryValid = 0x10;
inline constexpr uint8_t kDvArbitraryNonConsecutive = 0x40;
inline constexpr uint8_t kDvArbitraryRepeated = 0x80;

constexpr bool DvEventHasArbitraryBits(uint8_t arbitraryBits) { return arbitraryBits & kDvArbitraryValid; }
constexpr uint8_t DecodeArbitraryBitsValue(uint8_t arbitraryBits) { return arbitraryBits & 0x0F; }

}  // namespace LumoraLib
