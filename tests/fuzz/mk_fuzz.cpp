// Feeds arbitrary bytes, in chunk sizes taken from the input itself, through the buffer entry of
// the Matroska parser, with the DV frame analysis of its DV tracks on and a counting event receiver.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/containers/file_mk.h"

namespace {

uint64_t g_events = 0;

void CountEvent(const uint8_t* record, uint64_t size, uint64_t) {
    if (record && size >= 4) ++g_events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace LumoraLib;
    if (size < 2) return 0;
    // The first two bytes choose the chunk size (1 to 65536 bytes) and the parse speed (a whole
    // read, or a quick one with its jumps served by reading on).
    size_t chunk = 1 + (static_cast<size_t>(data[0]) << 8 | data[1]);
    const bool quick = chunk & 1;
    data += 2;
    size -= 2;
    LibraryConfig::Instance().SetParseSpeed(quick ? 0.5f : 1.0f);

    FileConfig config;
    config.SetDvDifAnalysis(true);
    config.SetEventCallback(CountEvent, 0);

    std::unique_ptr<File__Analyze> parser(CreateFileMk());
    parser->AttachStreamStore(&config, nullptr, nullptr);
    parser->StartInput(size);
    size_t offset = 0;
    int jumps = 0;
    while (offset < size && !parser->StatusBits[IsFinished]) {
        size_t n = size - offset < chunk ? size - offset : chunk;
        parser->FeedBuffer(data + offset, n);
        offset += n;
        // A jump ahead is served by skipping, a jump back by starting over from there.
        if (parser->SeekTarget != File__Base::kNone) {
            const uint64_t target = parser->SeekTarget;
            // The parser must not make a reader go round for ever.
            if (target >= size || ++jumps > 1000) break;
            offset = static_cast<size_t>(target);
            parser->ReleaseBuffer();
            parser->SeekTarget = File__Base::kNone;
            parser->BufferFileOffset = target;
        }
    }
    parser->FinalizeInput();
    return 0;
}
