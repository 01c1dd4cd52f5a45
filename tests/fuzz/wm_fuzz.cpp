// Feeds arbitrary bytes through the ASF parser as the program reads the file (the jump past the
// Data Object included): the first two bytes choose the chunk size, the third the ParseSpeed
// (1.0 or 0.5).
#include "parsers/containers/file_wm.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace LumoraLib;
    static const bool once = [] {
        LibraryConfig::Instance().EnsureDefaults();
        return true;
    }();
    (void)once;
    if (size < 3) return 0;
    const size_t chunk = 1 + (FuzzWholeFile::Selector(data) & 0x3FFF) * 64;
    LibraryConfig::Instance().SetParseSpeed((data[2] & 1) != 0 ? 0.5f : 1.0f);
    FileConfig config;
    config.SetEventCallback(FuzzWholeFile::IgnoreEvent, 0);
    File_Wm parser;
    parser.AttachStreamStore(&config, nullptr, nullptr);
    FuzzWholeFile::FeedAsReader(parser, data + 3, size - 3, chunk);
    return 0;
}
