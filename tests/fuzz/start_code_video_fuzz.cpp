// Feeds arbitrary bytes through the start-code video parsers (MPEG-4 Visual, AVS, Dirac,
// H.263). The first byte picks the parser (bits 0-1), a ParseSpeed of 0.5 instead of 1.0
// (bit 2, so that the quick parse and its jump run) and the nested mode of a container's
// sub-parser told no file size (bit 3); the next two give the chunk size (1 to 32768 bytes).
// Picture events are taken and dropped.
#include "parsers/video/file_avsv.h"
#include "parsers/video/file_dirac.h"
#include "parsers/video/file_h263.h"
#include "parsers/video/file_mpeg4v.h"
#include "tests/fuzz/whole_file_fuzz.h"

namespace {

LumoraLib::File__Analyze* (*const kParsers[])() = {
    LumoraLib::CreateFileMpeg4v,
    LumoraLib::CreateFileAvsV,
    LumoraLib::CreateFileDirac,
    LumoraLib::CreateFileH263,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace LumoraLib;
    static const bool once = [] {
        LibraryConfig::Instance().EnsureDefaults();
        return true;
    }();
    (void)once;
    if (size < 3) return 0;
    const size_t count = sizeof kParsers / sizeof kParsers[0];
    const uint8_t choice = data[0];
    LibraryConfig::Instance().SetParseSpeed((choice & 4) != 0 ? 0.5f : 1.0f);
    const size_t chunk = 1 + (FuzzWholeFile::Selector(data + 1) & 0x7FFF);
    FileConfig config;
    config.SetEventCallback(FuzzWholeFile::IgnoreEvent, 0);
    std::unique_ptr<File__Analyze> parser(kParsers[(choice & 3) % count]());
    parser->AttachStreamStore(&config, nullptr, nullptr);
    FuzzWholeFile::FeedAsReader(*parser, data + 3, size - 3, chunk, (choice & 8) != 0);
    return 0;
}
