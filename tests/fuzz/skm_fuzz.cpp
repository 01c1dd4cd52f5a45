// Feeds arbitrary bytes, in chunk sizes taken from the input itself, through the Skm parser.
#include "parsers/containers/file_skm.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzWholeFile::Run(LumoraLib::CreateFileSkm, data, size);
}
