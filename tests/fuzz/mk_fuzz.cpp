// Feeds arbitrary bytes through the Matroska parser as the program reads the file, with the DV
// frame analysis of its DV tracks on: the first two bytes choose the chunk size (1 to 65536 bytes)
// and, with their low bit, a whole read or a quick one with its jumps.
#include "parsers/containers/file_mk.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace LumoraLib;
    if (size < 2) return 0;
    const size_t chunk = 1 + FuzzWholeFile::Selector(data);
    LibraryConfig::Instance().SetParseSpeed((chunk & 1) != 0 ? 0.5f : 1.0f);
    FileConfig config;
    config.SetDvDifAnalysis(true);
    config.SetEventCallback(FuzzWholeFile::IgnoreEvent, 0);
    std::unique_ptr<File__Analyze> parser(CreateFileMk());
    parser->AttachStreamStore(&config, nullptr, nullptr);
    FuzzWholeFile::FeedAsReader(*parser, data + 2, size - 2, chunk);
    return 0;
}
