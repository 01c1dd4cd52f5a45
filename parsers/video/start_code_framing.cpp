#include "parsers/video/start_code_framing.h"

#include <cstring>

namespace LumoraLib {

namespace {

constexpr uint64_t kNone = File__Base::kNone;

// The cursor steps over bytes that cannot be the second zero of a pattern: every pattern
// holds two zeros in a row, so testing every other byte finds them all.
template <class IsPattern>
uint64_t StepSearch(const uint8_t* bytes, uint64_t length, uint64_t from, uint64_t need,
                    uint64_t& resume, IsPattern isPattern) {
    uint64_t cursor = from;
    if (bytes == nullptr || cursor > length) {
        resume = from;
        return kNone;
    }
    while (length - cursor >= need) {
        if (isPattern(bytes + cursor)) {
            resume = 0;
            return cursor;
        }
        cursor += 2;
        while (cursor < length && bytes[cursor] != 0) cursor += 2;
        if (cursor >= length || bytes[cursor - 1] == 0) --cursor;
        if (cursor > length) cursor = length;
    }
    resume = cursor;
    return kNone;
}

}  // namespace

void FindEmulationPreventionBytes(const uint8_t* bytes, uint64_t from, uint64_t end, std::vector<uint64_t>& positions) {
    if (bytes == nullptr || from >= end || end - from < 3) return;
    // An escape's own 03 is not a zero, so the two bytes before a later 03 are both zeros only
    // when no escape lies between them and it: testing those two bytes is the whole rule.
    uint64_t k = from + 2;
    while (k < end) {
        const void* hit = std::memchr(bytes + k, 3, end - k);
        if (hit == nullptr) break;
        k = static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - bytes);
        if (bytes[k - 1] == 0 && bytes[k - 2] == 0) positions.push_back(k);
        ++k;
    }
}

uint64_t FindStartCodeIn(const uint8_t* bytes, uint64_t from, uint64_t last) {
    if (bytes == nullptr || from > last || last > kNone - 3) return kNone;
    uint64_t one = from + 2;  // where the 01 of a pattern starting at `from` lies
    const uint64_t end = last + 3;
    while (one < end) {
        const void* hit = std::memchr(bytes + one, 1, end - one);
        if (hit == nullptr) return kNone;
        one = static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - bytes);
        if (bytes[one - 1] == 0 && bytes[one - 2] == 0) return one - 2;
        ++one;
    }
    return kNone;
}

uint64_t FindStartCodeFrom(const uint8_t* bytes, uint64_t length, uint64_t from, uint64_t need,
                           uint64_t& resume) {
    if (need < 3) need = 3;
    if (bytes == nullptr || from > length || length - from < need) {
        resume = from;
        return kNone;
    }
    const uint64_t last = length - need;
    const uint64_t found = FindStartCodeIn(bytes, from, last);
    resume = found == kNone ? last + 1 : 0;
    return found;
}

uint64_t FindPictureStartFrom(const uint8_t* bytes, uint64_t length, uint64_t from, uint64_t& resume) {
    return StepSearch(bytes, length, from, 3, resume,
                      [](const uint8_t* b) { return b[0] == 0 && b[1] == 0 && (b[2] & 0xFC) == 0x80; });
}

void ReadStartCodeElementHeader(File__Analyze& parser, bool wholeFramesPerChunk) {
    if (parser.ElementDepth == 0) return;
    ElementLevelRecord& element = parser.ElementStack[parser.ElementDepth - 1];
    const uint64_t available =
        parser.BufferData != nullptr && parser.BufferCursor <= parser.BufferLength ? parser.BufferLength - parser.BufferCursor : 0;
    const uint8_t* start = parser.BufferData != nullptr ? parser.BufferData + parser.BufferCursor : nullptr;
    uint8_t code = 0;
    if (available < 4) {
        parser.ElementCursor = available < 3 ? available : 3;
        parser.DistrustElement();
        element.Code = 0;
        return;
    }
    code = start[3];
    parser.ElementCursor = 4;

    uint64_t from = 4;
    if (parser.ScanResumeOffset >= 4 && parser.ScanResumeOffset <= available) from = parser.ScanResumeOffset;
    uint64_t resume = 0;
    const uint64_t next = FindStartCodeFrom(start, available, from, 4, resume);
    if (next != kNone) {
        parser.ScanResumeOffset = 0;
        element.Code = code;
        parser.SetElementLength(next);
        return;
    }
    // A prefix found with fewer than its 4 bytes at the very end still ends this element
    // once the buffer is the last one.
    if (wholeFramesPerChunk || BufferReachesFileEnd(parser)) {
        parser.ScanResumeOffset = 0;
        element.Code = code;
        parser.SetElementLength(available);
        return;
    }
    parser.ScanResumeOffset = resume;
    element.Code = code;
    parser.ElementStack[parser.ElementDepth].CutByBufferEnd = true;
}

}  // namespace LumoraLib
