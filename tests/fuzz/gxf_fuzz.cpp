// Feeds arbitrary bytes, in chunk sizes taken from the input itself, through the GXF parser with
// the DV frame analysis on, as the program runs it (every byte read).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/mxf/file_gxf.h"

namespace {

void CountEvent(const uint8_t*, uint64_t, uint64_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace LumoraLib;
    if (size < 2) return 0;
    // The first two bytes: the chunk size (1 to 65536 bytes), and with its low bit whether mono
    // tracks are merged by name.
    const size_t chunk = 1 + (static_cast<size_t>(data[0]) << 8 | data[1]);
    data += 2;
    size -= 2;

    LibraryConfig::Instance().SetParseSpeed(1.0f);
    FileConfig config;
    config.SetDvDifAnalysis(true);
    config.SetEventCallback(CountEvent, 0);
    if (chunk & 1) config.SetOption(WoxLib::WideText(u"file_audio_mergemonostreams"), WoxLib::WideText(u"1"));

    std::unique_ptr<File__Analyze> parser(CreateFileGxf());
    parser->AttachStreamStore(&config, nullptr, nullptr);
    parser->StartInput(size);
    for (size_t offset = 0; offset < size && !parser->StatusBits[IsFinished]; offset += chunk) {
        const size_t n = size - offset < chunk ? size - offset : chunk;
        parser->FeedBuffer(data + offset, n);
    }
    parser->FinalizeInput();
    return 0;
}
