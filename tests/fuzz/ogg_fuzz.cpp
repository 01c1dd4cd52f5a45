// Feeds arbitrary bytes through the Ogg parser the way the file reader does: in chunks whose
// size the input's first two bytes choose, repositioning where the parser asks to go (the
// jump to the last 256 KiB included). A parser that asks for more than a bounded amount of
// input in total (a jump loop) is a failure too. Both ParseSpeeds are tried: the third byte
// chooses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/containers/file_ogg.h"

namespace {

void Ignore(const uint8_t*, uint64_t, uint64_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace LumoraLib;
    static const bool once = [] {
        LibraryConfig::Instance().EnsureDefaults();
        return true;
    }();
    (void)once;
    if (size < 3) return 0;
    const size_t chunk = 1 + ((static_cast<size_t>(data[0]) << 8 | data[1]) & 0x3FFF) * 64;
    LibraryConfig::Instance().SetParseSpeed((data[2] & 1) != 0 ? 0.5f : 1.0f);
    data += 3;
    size -= 3;

    FileConfig config;
    config.SetEventCallback(Ignore, 0);
    File_Ogg parser;
    parser.AttachStreamStore(&config, nullptr, nullptr);
    parser.StartInput(size);
    uint64_t position = 0;
    uint64_t fed = 0;
    const uint64_t budget = 64 * static_cast<uint64_t>(size) + (1u << 20);
    while (position < size && !parser.StatusBits[IsFinished]) {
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
        const size_t n = size - position < chunk ? size - position : chunk;
        parser.FeedBuffer(data + position, n);
        position += n;
        fed += n;
        if (fed > budget) std::abort();
    }
    parser.FinalizeInput();
    return 0;
}
