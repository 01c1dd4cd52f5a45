// Feeds arbitrary bytes through the MPEG-1/2 video parser: the first two bytes give the chunk
// size (1 to 32768 bytes) and, with the top bit, the nested mode of a container's sub-parser;
// the third byte its options: bit 0 the macroblock walk, bit 1 ParseSpeed 0.5 (the fill and the
// jump to the end), bit 2 whole pictures per chunk.
#include "parsers/video/file_mpegv.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace LumoraLib;
    static const bool once = [] {
        LibraryConfig::Instance().EnsureDefaults();
        return true;
    }();
    (void)once;
    if (size < 3) return 0;
    const size_t chunk = 1 + (FuzzWholeFile::Selector(data) & 0x7FFF);
    const bool nested = (data[0] & 0x80) != 0;
    const uint8_t options = data[2];
    LibraryConfig::Instance().SetParseSpeed((options & 2) != 0 ? 0.5f : 1.0f);
    FileConfig config;
    config.SetMacroblocksParse((options & 1) != 0);
    config.SetEventCallback(FuzzWholeFile::IgnoreEvent, 0);
    File_Mpegv parser;
    parser.FramesAreComplete = (options & 4) != 0;
    parser.AttachStreamStore(&config, nullptr, nullptr);
    FuzzWholeFile::FeedAsReader(parser, data + 3, size - 3, chunk, nested);
    return 0;
}
