// Feeds arbitrary bytes to the small video header parsers (YUV4MPEG2, FLIC, Fraps, Lagarith,
// VP8, Theora), as a whole file or as a nested parser told no file size, each chunk being one
// frame or packet as a container hands them over. The first byte picks the parser.
#include "parsers/video/file_flic.h"
#include "parsers/video/file_fraps.h"
#include "parsers/video/file_theora.h"
#include "parsers/video/file_vp8.h"
#include "parsers/video/file_y4m.h"
#include "tests/fuzz/whole_file_fuzz.h"

namespace {

using Create = LumoraLib::File__Analyze* (*)();

const Create kParsers[] = {
    LumoraLib::CreateFileY4m,      LumoraLib::CreateFileFlic, LumoraLib::CreateFileFraps,
    LumoraLib::CreateFileLagarith, LumoraLib::CreateFileVp8,  LumoraLib::CreateFileTheora,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const Create create = kParsers[data[0] % (sizeof kParsers / sizeof kParsers[0])];
    return FuzzWholeFile::RunAsFileOrNested(create, data + 1, size - 1);
}
