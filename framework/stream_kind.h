// Stream kinds and field-lookup columns shared by the stream store, the tables and the engine.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace LumoraLib {

enum StreamKind : int32_t {
    Stream_General = 0,
    Stream_Video = 1,
    Stream_Audio = 2,
    Stream_Text = 3,
    Stream_Chapters = 4,
    Stream_Image = 5,
    Stream_Menu = 6,
    Stream_None = 7,
    Stream_Max = 7,  // number of real kinds
};

// The column of a field that a lookup returns; 1 on a standard field is its stored value.
enum class FieldInfoKind : int32_t {
    Name = 0,
    Value = 1,
    Measure = 2,
    Options = 3,
    TranslatedName = 4,
    TranslatedMeasure = 5,
    Description = 6,
    DescriptionContinued = 7,
    Category = 8,
    Max = 9,
};

// ---- Parser status, element levels and frame timing (the parser base uses them;
// the engine and the parsers read them) ----

// Bit numbers of a parser's status word: StatusBits[IsAccepted] and so on. Bits 16-31
// are the parser's own update flags, cleared together with IsUpdated.
enum ParserStatusBit : uint32_t {
    IsAccepted = 0,
    IsFilled = 1,
    IsUpdated = 2,
    IsFinished = 3,
};
using ParserStatus = std::bitset<32>;

// One open element level. Offsets are absolute file offsets; all bits set = unknown.
struct ElementLevelRecord {
    uint64_t Code = 0;
    uint64_t EndOffset = ~static_cast<uint64_t>(0);
    bool CutByBufferEnd = false;    // the element must wait for more data
    bool Distrusted = false;        // the element was found wrong; its body is skipped
    bool CompleteInBuffer = false;  // all its bytes are in the buffer: short data is wrong
};

// The timing of one frame, in nanoseconds; all bits set = no value.
struct FrameTiming {
    static constexpr uint64_t kNoValue = ~static_cast<uint64_t>(0);
    uint64_t EndOffset = 0;  // buffer position up to which the record applies
    uint64_t ClockTime = kNoValue;
    uint64_t PresentationTime = kNoValue;
    uint64_t DecodeTime = kNoValue;
    uint64_t Duration = kNoValue;

    void Clear() { *this = FrameTiming(); }
    bool HasDecodeOrPresentationTime() const {
        return DecodeTime != kNoValue || PresentationTime != kNoValue;
    }
};

}  // namespace LumoraLib
