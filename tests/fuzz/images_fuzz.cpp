// Feeds arbitrary bytes through the still-image parsers: the first byte picks the parser, the
// rest goes through the shared whole-file feeder (its first two bytes giving the chunk size).
#include "parsers/misc/file_bmp.h"
#include "parsers/misc/file_gif.h"
#include "parsers/misc/file_jpeg.h"
#include "parsers/misc/file_png.h"
#include "tests/fuzz/whole_file_fuzz.h"

namespace {

LumoraLib::File__Analyze* (*const kParsers[])() = {
    LumoraLib::CreateFilePng,
    LumoraLib::CreateFileGif,
    LumoraLib::CreateFileBmp,
    LumoraLib::CreateFileJpeg,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t count = sizeof kParsers / sizeof kParsers[0];
    return FuzzWholeFile::Run(kParsers[data[0] % count], data + 1, size - 1);
}
