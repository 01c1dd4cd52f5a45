// Feeds arbitrary bytes through the subtitle stream parsers as a container feeds them: buffers
// behind a one-byte length. The first byte picks the parser (DVB subtitles, Kate, CMML, PGS,
// RLE, Teletext) and the parse speed.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/captions/file_cmml.h"
#include "parsers/captions/file_dvb_subtitle.h"
#include "parsers/captions/file_kate.h"
#include "parsers/captions/file_pgs.h"
#include "parsers/captions/file_rle.h"
#include "parsers/captions/file_teletext.h"

namespace {

using namespace LumoraLib;
using Create = File__Analyze* (*)();

const Create kParsers[] = {CreateFileDvbSubtitle, CreateFileKate, CreateFileCmml,
                           CreateFilePgs,         CreateFileRle,  CreateFileTeletext};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = [] {
        LibraryConfig::Instance().EnsureDefaults();
        return true;
    }();
    (void)once;
    if (size < 1) return 0;
    const uint8_t settings = data[0];
    LibraryConfig::Instance().SetParseSpeed((settings & 0x80) != 0 ? 0.2f : 1.0f);
    FileConfig config;
    std::unique_ptr<File__Analyze> parser(kParsers[(settings & 0x7F) % (sizeof kParsers / sizeof kParsers[0])]());
    parser->AttachStreamStore(&config, nullptr, nullptr);
    parser->IsNestedParser = true;
    parser->StartInput(File__Base::kNone);
    size_t offset = 1;
    while (offset < size && !parser->StatusBits[IsFinished]) {
        size_t n = data[offset++];
        if (n > size - offset) n = size - offset;
        parser->FeedBuffer(n != 0 ? data + offset : nullptr, n);
        offset += n;
    }
    parser->MarkFinished();
    return 0;
}
