// Feeds arbitrary bytes to the DTS parser, as a whole file or as a nested parser told no file
// size.
#include "parsers/audio/file_dts.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzWholeFile::RunAsFileOrNested(LumoraLib::CreateFileDts, data, size);
}
