// Feeds arbitrary bytes, in chunk sizes taken from the input itself, through the TIFF directory parser (directories, values stored elsewhere, next-directory chains).
#include "parsers/misc/file_tiff.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzWholeFile::Run(LumoraLib::CreateFileTiff, data, size);
}
