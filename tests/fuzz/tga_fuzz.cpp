// Feeds arbitrary bytes, in chunk sizes taken from the input itself, through the TGA parser (header, image ID, footer).
#include "parsers/misc/file_tga.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzWholeFile::Run(LumoraLib::CreateFileTga, data, size);
}
