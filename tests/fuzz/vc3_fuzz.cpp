// Feeds arbitrary bytes through the VC-3 parser, as a whole file or as a nested parser told no
// file size, in chunk sizes taken from the input itself.
#include "parsers/video/file_vc3.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzWholeFile::RunAsFileOrNested(LumoraLib::CreateFileVc3, data, size);
}
