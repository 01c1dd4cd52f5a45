// Feeds arbitrary bytes, in chunk sizes taken from the input itself, through the Dpg parser
// (with the MPEG audio parser of its audio block).
#include "parsers/containers/file_dpg.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzWholeFile::Run(LumoraLib::CreateFileDpg, data, size);
}
