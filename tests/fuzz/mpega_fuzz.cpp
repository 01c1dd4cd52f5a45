// Feeds arbitrary bytes to the MPEG audio parser, as a whole file or as a nested parser told no
// file size.
#include "parsers/audio/file_mpega.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzWholeFile::RunAsFileOrNested(LumoraLib::CreateFileMpega, data, size);
}
