// Feeds arbitrary bytes, in chunk sizes taken from the input itself, through the Swf parser
// (plain and compressed bodies).
#include "parsers/containers/file_swf.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzWholeFile::Run(LumoraLib::CreateFileSwf, data, size);
}
