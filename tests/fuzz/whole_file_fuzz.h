// Shared by the fuzz targets of parsers that read a file on their own: the file is fed as the
// program reads it, in chunks of a size the target takes from its input, every byte of it, the
// parser's jumps honoured the way the engine honours them (bytes held from before a jump are
// dropped unless the jump lands right after them). A parser that makes the harness feed more
// than a bounded multiple of the file (a jump loop) is a finding, not a hang.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "framework/file_analyze.h"

namespace FuzzWholeFile {

inline void IgnoreEvent(const uint8_t*, uint64_t, uint64_t) {}

// The ParseSpeed of a target that does not take one from its input: 1.0 (every byte read), or
// what QUILLON_FUZZ_PARSE_SPEED gives, "default" being the library's own (a quick parse with its
// jumps, as a program that sets none gets). The fuzz run tries each target both ways.
inline float FixedParseSpeed() {
    static const float speed = [] {
        const char* text = std::getenv("QUILLON_FUZZ_PARSE_SPEED");
        if (text == nullptr || *text == '\0') return 1.0f;
        if (std::strcmp(text, "default") == 0) {
            LumoraLib::LibraryConfig::Instance().EnsureDefaults();
            return LumoraLib::LibraryConfig::Instance().GetParseSpeed();
        }
        return std::strtof(text, nullptr);
    }();
    return speed;
}

// The first two bytes of a fuzz input as one number, which targets turn into a chunk size
// and their own choices.
inline uint32_t Selector(const uint8_t* data) { return static_cast<uint32_t>(data[0]) << 8 | data[1]; }

// A nested parser is told no file size, as a container's sub-parser is not.
inline void FeedAsReader(LumoraLib::File__Analyze& parser, const uint8_t* data, size_t size, size_t chunk,
                         bool nested = false) {
    using namespace LumoraLib;
    if (chunk == 0) chunk = 1;
    parser.IsNestedParser = nested;
    parser.StartInput(nested ? File__Base::kNone : size);
    uint64_t position = 0;
    uint64_t fed = 0;
    const uint64_t budget = 64 * static_cast<uint64_t>(size) + (1u << 20);
    // A jump asked for with the last bytes is still made, as the file reader does.
    while ((position < size || parser.SeekTarget != File__Base::kNone) && !parser.StatusBits[IsFinished]) {
        if (parser.SeekTarget != File__Base::kNone) {
            const uint64_t target = parser.SeekTarget;
            if (target >= size) break;
            const uint64_t held = parser.HeldBytes;
            if (held != 0 && (target < held || parser.BufferFileOffset != target - held)) {
                parser.ReleaseBuffer();
                parser.BufferFileOffset = target;
            } else {
                parser.BufferFileOffset = target - held;
            }
            parser.SeekTarget = File__Base::kNone;
            position = target;
        }
        const size_t n = size - position < chunk ? static_cast<size_t>(size - position) : chunk;
        parser.FeedBuffer(data + position, n);
        position += n;
        fed += n;
        if (fed > budget) std::abort();
    }
    parser.FinalizeInput();
}

// The whole road for one parser: defaults loaded, the fixed ParseSpeed, a fresh per-file
// configuration (with the DV frame analysis on when asked, for containers that carry DV), the
// first two bytes giving the chunk size (1 to 65536 bytes).
inline int Run(LumoraLib::File__Analyze* (*create)(), const uint8_t* data, size_t size, bool dvAnalysis = false) {
    using namespace LumoraLib;
    static const bool once = [] {
        LibraryConfig::Instance().EnsureDefaults();
        return true;
    }();
    (void)once;
    if (size < 2) return 0;
    const size_t chunk = 1 + Selector(data);
    LibraryConfig::Instance().SetParseSpeed(FixedParseSpeed());
    FileConfig config;
    if (dvAnalysis) {
        config.SetDvDifAnalysis(true);
        config.SetEventCallback(IgnoreEvent, 0);
    }
    std::unique_ptr<File__Analyze> parser(create());
    parser->AttachStreamStore(&config, nullptr, nullptr);
    FeedAsReader(*parser, data + 2, size - 2, chunk);
    return 0;
}

// For containers whose quick parse jumps (to an index, to the end): the first two bytes give
// the chunk size (1 to about 1 MiB in steps of 64 bytes), the third the ParseSpeed (bit 0: 0.5
// instead of 1.0); frame events are taken and dropped.
inline int RunAtEitherSpeed(LumoraLib::File__Analyze* (*create)(), const uint8_t* data, size_t size) {
    using namespace LumoraLib;
    static const bool once = [] {
        LibraryConfig::Instance().EnsureDefaults();
        return true;
    }();
    (void)once;
    if (size < 3) return 0;
    const size_t chunk = 1 + (Selector(data) & 0x3FFF) * 64;
    LibraryConfig::Instance().SetParseSpeed((data[2] & 1) != 0 ? 0.5f : 1.0f);
    FileConfig config;
    config.SetEventCallback(IgnoreEvent, 0);
    std::unique_ptr<File__Analyze> parser(create());
    parser->AttachStreamStore(&config, nullptr, nullptr);
    FeedAsReader(*parser, data + 3, size - 3, chunk);
    return 0;
}

// For elementary stream parsers, which containers also feed as nested parsers told no file
// size: the first two bytes give the chunk size (1 to 32768 bytes) and, with the top bit, that
// nested mode.
inline int RunAsFileOrNested(LumoraLib::File__Analyze* (*create)(), const uint8_t* data, size_t size) {
    using namespace LumoraLib;
    static const bool once = [] {
        LibraryConfig::Instance().EnsureDefaults();
        LibraryConfig::Instance().SetParseSpeed(FixedParseSpeed());
        return true;
    }();
    (void)once;
    if (size < 2) return 0;
    const size_t chunk = 1 + (Selector(data) & 0x7FFF);
    const bool nested = (data[0] & 0x80) != 0;
    FileConfig config;
    std::unique_ptr<File__Analyze> parser(create());
    parser->AttachStreamStore(&config, nullptr, nullptr);
    FeedAsReader(*parser, data + 2, size - 2, chunk, nested);
    return 0;
}

}  // namespace FuzzWholeFile
