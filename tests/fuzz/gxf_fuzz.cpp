// Feeds arbitrary bytes through the GXF parser as the program reads the file, with the DV frame
// analysis on: the first two bytes choose the chunk size (1 to 65536 bytes) and, with their low
// bit, whether mono tracks are merged by name.
#include "parsers/mxf/file_gxf.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace LumoraLib;
    if (size < 2) return 0;
    const size_t chunk = 1 + FuzzWholeFile::Selector(data);
    LibraryConfig::Instance().SetParseSpeed(FuzzWholeFile::FixedParseSpeed());
    FileConfig config;
    config.SetDvDifAnalysis(true);
    config.SetEventCallback(FuzzWholeFile::IgnoreEvent, 0);
    if (chunk & 1) config.SetOption(WoxLib::WideText(u"file_audio_mergemonostreams"), WoxLib::WideText(u"1"));
    std::unique_ptr<File__Analyze> parser(CreateFileGxf());
    parser->AttachStreamStore(&config, nullptr, nullptr);
    FuzzWholeFile::FeedAsReader(*parser, data + 2, size - 2, chunk);
    return 0;
}
