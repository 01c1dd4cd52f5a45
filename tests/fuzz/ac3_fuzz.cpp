// Feeds arbitrary bytes to the AC-3 / E-AC-3 / TrueHD parser, as a whole file or as a nested
// parser told no file size.
#include "parsers/audio/file_ac3.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzWholeFile::RunAsFileOrNested(LumoraLib::CreateFileAc3, data, size);
}
