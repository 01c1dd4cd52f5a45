// Feeds arbitrary bytes, in chunk sizes taken from the input itself, through the DPX and Cineon parser (header sections).
#include "parsers/misc/file_dpx.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzWholeFile::Run(LumoraLib::CreateFileDpx, data, size);
}
