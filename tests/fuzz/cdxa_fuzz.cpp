// Feeds arbitrary bytes, in chunk sizes taken from the input itself, through the CDXA parser
// and the nested analysis of its sectors' user data.
#include "parsers/containers/file_cdxa.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzWholeFile::Run(LumoraLib::CreateFileCdxa, data, size);
}
