// Feeds arbitrary bytes to the AC-3 / E-AC-3 / TrueHD parser, as a whole file in chunk sizes taken from
// the input itself, or as a nested parser fed one piece per chunk.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/audio/file_ac3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace LumoraLib;
    static const bool configured = [] {
        LibraryConfig::Instance().EnsureDefaults();
        LibraryConfig::Instance().SetParseSpeed(1.0f);
        return true;
    }();
    (void)configured;
    if (size < 2) return 0;
    // The first two bytes choose the chunk size (1 to 32768 bytes) and the feeding mode.
    const size_t chunk = 1 + ((static_cast<size_t>(data[0]) << 8 | data[1]) & 0x7FFF);
    const bool nested = (data[0] & 0x80) != 0;
    data += 2;
    size -= 2;

    FileConfig config;
    std::unique_ptr<File__Analyze> parser(CreateFileAc3());
    parser->AttachStreamStore(&config, nullptr, nullptr);
    parser->IsNestedParser = nested;
    parser->StartInput(nested ? File__Base::kNone : size);
    for (size_t offset = 0; offset < size && !parser->StatusBits[IsFinished]; offset += chunk) {
        if (parser->SeekTarget != File__Base::kNone) {
            if (parser->SeekTarget >= size) break;
            offset = parser->SeekTarget;
            parser->BufferFileOffset = offset;
            parser->SeekTarget = File__Base::kNone;
        }
        const size_t n = size - offset < chunk ? size - offset : chunk;
        parser->FeedBuffer(data + offset, n);
    }
    parser->FinalizeInput();
    return 0;
}
