// Feeds arbitrary bytes, in chunk sizes taken from the input itself, through the Blu-ray file
// parser (playlists, clip information, index and movie-object files).
#include "parsers/packages/file_bdmv.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzWholeFile::Run(LumoraLib::CreateFileBdmv, data, size);
}
