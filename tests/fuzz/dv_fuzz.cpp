// Feeds arbitrary bytes, in chunk sizes taken from the input itself, through the buffer entry of
// the DV parser with the frame analysis on and a counting event receiver.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/file_config.h"
#include "framework/file_analyze.h"
#include "parsers/dv/file_dvdif.h"

namespace {

uint64_t g_events = 0;

void CountEvent(const uint8_t* record, uint64_t size, uint64_t) {
    if (record && size >= 4) ++g_events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace LumoraLib;
    if (size < 2) return 0;
    // The first two bytes choose the chunk size (1 to 65536 bytes) and whether a receiver is
    // registered (without one the analysis collects report lines instead).
    size_t chunk = 1 + (static_cast<size_t>(data[0]) << 8 | data[1]);
    bool withReceiver = chunk & 1;
    data += 2;
    size -= 2;

    FileConfig config;
    config.SetDvDifAnalysis(true);
    if (withReceiver) config.SetEventCallback(CountEvent, 0);

    std::unique_ptr<File__Analyze> parser(CreateFileDvDif());
    parser->AttachStreamStore(&config, nullptr, nullptr);
    parser->StartInput(size);
    for (size_t offset = 0; offset < size && !parser->StatusBits[IsFinished]; offset += chunk) {
        size_t n = size - offset < chunk ? size - offset : chunk;
        parser->FeedBuffer(data + offset, n);
    }
    parser->FinalizeInput();
    return 0;
}
