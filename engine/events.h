// Event records: what the library tells the embedding program while it
// analyses, handed to a receiver function the program registered.
//
// Every record begins with a 32-bit code (parser id, event id, version) and is
// handed over by address together with its size in bytes and the user handle
// chosen at registration. Records are plain little-endian structures in the
// process's memory; they and anything they point to live only for the call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/section_lock.h"
#include "util/wide_text.h"

namespace LumoraLib {

// The receiver: (record, size of the record in bytes, user handle).
using EventCallback = void (*)(const uint8_t* record, uint64_t size, uint64_t userHandle);

// The code at the first byte of every record: parser id in bits 24-31, event
// id in bits 8-23, version in bits 0-7. Parser id 0 marks the library's own
// general records.
struct EventHeaderCode {
    static constexpr uint32_t TextMessage = 0x000F0000;
    static constexpr uint32_t ParseStart = 0x00700100;
    static constexpr uint32_t ParseEnd = 0x00700200;
    static constexpr uint32_t FormatAccepted = 0x00700300;
    static constexpr uint32_t OffsetChanged = 0x00700500;
    static constexpr uint32_t Picture = 0x00780100;
    static constexpr uint32_t DvFrame = 0x03B00100;
    static constexpr uint32_t DvFrameV1 = 0x03B00101;  // the frame event with the frame's system

    static constexpr uint32_t Make(uint8_t parserId, uint16_t eventId, uint8_t version) {
        return (static_cast<uint32_t>(parserId) << 24) | (static_cast<uint32_t>(eventId) << 8) |
               version;
    }
    static constexpr uint8_t ParserId(uint32_t code) { return static_cast<uint8_t>(code >> 24); }
    static constexpr uint16_t EventId(uint32_t code) { return static_cast<uint16_t>(code >> 8); }
    static constexpr uint8_t Version(uint32_t code) { return static_cast<uint8_t>(code); }
};

static_assert(EventHeaderCode::Make(0, 0x0F00, 0) == EventHeaderCode::TextMessage);
static_assert(EventHeaderCode::Make(0, 0x7001, 0) == EventHeaderCode::ParseStart);
static_assert(EventHeaderCode::Make(0, 0x7002, 0) == EventHeaderCode::ParseEnd);
static_assert(EventHeaderCode::Make(0, 0x7003, 0) == EventHeaderCode::FormatAccepted);
static_assert(EventHeaderCode::Make(0, 0x7005, 0) == EventHeaderCode::OffsetChanged);
static_assert(EventHeaderCode::Make(0, 0x7801, 0) == EventHeaderCode::Picture);
static_assert(EventHeaderCode::Make(3, 0xB001, 0) == EventHeaderCode::DvFrame);
static_assert(EventHeaderCode::Make(3, 0xB001, 1) == EventHeaderCode::DvFrameV1);

// The value every "none" of a ValueEvent carries.
inline constexpr uint64_t kEventValueNone = ~static_cast<uint64_t>(0);

// ParseStart (a file size), ParseEnd (bytes parsed) or OffsetChanged (a file
// offset); all bits set means none.
struct ValueEvent {
    uint32_t Code;
    uint8_t Reserved[4];
    uint64_t Value;
};
static_assert(sizeof(ValueEvent) == 16);
static_assert(offsetof(ValueEvent, Code) == 0);
static_assert(offsetof(ValueEvent, Value) == 8);

// A parser accepted the input. The label is the parser's label in the local
// code page, cut to 15 bytes; the last byte is always zero.
struct FormatAcceptedEvent {
    uint32_t Code;
    char ParserLabel[16];
};
static_assert(sizeof(FormatAcceptedEvent) == 20);
static_assert(offsetof(FormatAcceptedEvent, Code) == 0);
static_assert(offsetof(FormatAcceptedEvent, ParserLabel) == 4);

// A text for a person (only the library-wide receiver gets it).
struct TextMessageEvent {
    uint32_t Code;
    uint8_t Category;  // 0xC0
    uint8_t Marker;    // 0xFF
    uint8_t Reserved1[2];
    uint32_t Zero;     // always 0
    uint8_t Reserved2[4];
    const char16_t* Text;  // NUL-terminated, valid only during the call
};
static_assert(sizeof(void*) == 8, "event records carry 64-bit addresses");
static_assert(sizeof(TextMessageEvent) == 24);
static_assert(offsetof(TextMessageEvent, Code) == 0);
static_assert(offsetof(TextMessageEvent, Category) == 4);
static_assert(offsetof(TextMessageEvent, Marker) == 5);
static_assert(offsetof(TextMessageEvent, Zero) == 8);
static_assert(offsetof(TextMessageEvent, Text) == 16);

inline constexpr uint8_t kTextMessageCategory = 0xC0;
inline constexpr uint8_t kTextMessageMarker = 0xFF;

// Records with every byte set: reserved bytes zero, the rest as given.
ValueEvent MakeValueEvent(uint32_t code, uint64_t value);
FormatAcceptedEvent MakeFormatAcceptedEvent(const WoxLib::WideText& parserLabel);
// The text must outlive the delivery of the record.
TextMessageEvent MakeTextMessageEvent(const char16_t* text);

// The delivery both configurations use: under the lock, hand the record to the
// receiver when one is registered; the receiver runs with the lock held, on the
// caller's thread. Without a receiver nothing happens. The caller passes its
// own receiver and handle members, which are read only under the lock.
void DeliverEventUnderLock(WoxLib::SectionLock& lock, const EventCallback& receiver,
                           const uint64_t& userHandle, const void* record, uint64_t size);

}  // namespace LumoraLib
