// Feeds arbitrary bytes, in chunk sizes taken from the input itself, through the DVD-Video IFO
// parser (headers, attribute entries, program chains and the other tables).
#include "parsers/packages/file_dvdv.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzWholeFile::Run(LumoraLib::CreateFileDvdv, data, size);
}
