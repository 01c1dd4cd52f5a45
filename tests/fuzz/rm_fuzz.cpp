// Feeds arbitrary bytes through the RealMedia parser as the program reads the file (the jump over
// the data chunk included): the first two bytes choose the chunk size, the third the ParseSpeed
// (bit 0: 0.5 instead of 1.0) and the mode (bits 1-2: 1 a Matroska video header, 2 a Matroska
// audio header, else a whole file).
#include "parsers/containers/file_rm.h"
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
    const uint8_t mode = (data[2] >> 1) & 3;
    FileConfig config;
    File_Rm parser;
    parser.AttachStreamStore(&config, nullptr, nullptr);
    if (mode == 1 || mode == 2) {
        // As the Matroska parser does: the codec private data, one feed.
        parser.MatroskaStreamKind = mode == 1 ? Stream_Video : Stream_Audio;
        parser.IsNestedParser = true;
        parser.StartInput(size - 3);
        parser.FeedBuffer(data + 3, size - 3);
        parser.FinalizeInput();
        return 0;
    }
    FuzzWholeFile::FeedAsReader(parser, data + 3, size - 3, chunk);
    return 0;
}
