// Feeds arbitrary bytes, in chunk sizes taken from the input itself, through the OpenEXR header parser (attribute list).
#include "parsers/misc/file_exr.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzWholeFile::Run(LumoraLib::CreateFileExr, data, size);
}
