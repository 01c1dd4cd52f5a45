// Feeds arbitrary bytes to the DTS parser, as a whole file or as a nested parser told no file
// size: the first two bytes choose the chunk size (1 to 32768 bytes) and, with the top bit,
// the feeding mode.
#include "parsers/audio/file_dts.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace LumoraLib;
    static const bool configured = [] {
        LibraryConfig::Instance().EnsureDefaults();
        LibraryConfig::Instance().SetParseSpeed(1.0f);
        return true;
    }();
    (void)configured;
    if (size < 2) return 0;
    const size_t chunk = 1 + (FuzzWholeFile::Selector(data) & 0x7FFF);
    const bool nested = (data[0] & 0x80) != 0;
    FileConfig config;
    std::unique_ptr<File__Analyze> parser(CreateFileDts());
    parser->AttachStreamStore(&config, nullptr, nullptr);
    FuzzWholeFile::FeedAsReader(*parser, data + 2, size - 2, chunk, nested);
    return 0;
}
