// Feeds arbitrary bytes through the RIFF parser as the program reads the file, with the DV
// analysis on: the first two bytes choose the chunk size, or (bit 14) reads of the sizes the
// parser asks for.
#include "parsers/containers/file_riff.h"
#include "tests/fuzz/reads_as_asked_fuzz.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace LumoraLib;
    static const bool once = [] {
        LibraryConfig::Instance().EnsureDefaults();
        LibraryConfig::Instance().SetParseSpeed(FuzzWholeFile::FixedParseSpeed());
        return true;
    }();
    (void)once;
    if (size < 2) return 0;
    const size_t chunk = 1 + (FuzzWholeFile::Selector(data) & 0x3FFF) * 64;
    FileConfig config;
    config.SetDvDifAnalysis(true);
    config.SetEventCallback(FuzzWholeFile::IgnoreEvent, 0);
    File_Riff parser;
    parser.AttachStreamStore(&config, nullptr, nullptr);
    if ((FuzzWholeFile::Selector(data) & 0x4000) != 0) {
        FuzzReadsAsAsked::Feed(parser, config, data + 2, size - 2);
    } else {
        FuzzWholeFile::FeedAsReader(parser, data + 2, size - 2, chunk);
    }
    return 0;
}
