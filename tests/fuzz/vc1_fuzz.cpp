// Feeds arbitrary bytes through the VC-1 parser: as a raw stream (a whole file, or nested and
// told no file size), or as a container feeds it frame by frame (WMV3 header first, or frames
// only), with picture events taken and dropped. The first byte picks the input form.
#include "parsers/video/file_vc1.h"
#include "tests/fuzz/whole_file_fuzz.h"

namespace {

int g_form = 0;

void IgnoreEvent(const uint8_t*, uint64_t, uint64_t) {}

LumoraLib::File__Analyze* CreateForm() {
    auto* parser = new LumoraLib::File_Vc1();
    switch (g_form) {
        case 1:
            parser->FramesAreComplete = true;
            break;
        case 2:
            parser->FramesAreComplete = true;
            parser->FromWmv3 = true;
            parser->NeedsSync = false;
            break;
        case 3:
            parser->FramesAreComplete = true;
            parser->OnlyFrames = true;
            parser->NeedsSync = false;
            parser->FramesToFill = 1;
            break;
        default:
            break;
    }
    return parser;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace LumoraLib;
    static const bool once = [] {
        LibraryConfig::Instance().EnsureDefaults();
        LibraryConfig::Instance().SetParseSpeed(FuzzWholeFile::FixedParseSpeed());
        return true;
    }();
    (void)once;
    if (size < 3) return 0;
    g_form = data[0] & 3;
    const size_t chunk = 1 + (FuzzWholeFile::Selector(data + 1) & 0x7FFF);
    const bool nested = g_form != 0 || (data[1] & 0x80) != 0;
    FileConfig config;
    config.SetEventCallback(IgnoreEvent, 0);
    std::unique_ptr<File__Analyze> parser(CreateForm());
    parser->AttachStreamStore(&config, nullptr, nullptr);
    FuzzWholeFile::FeedAsReader(*parser, data + 3, size - 3, chunk, nested);
    return 0;
}
