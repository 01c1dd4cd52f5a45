// Feeds arbitrary bytes through the FLV parser as the program reads the file (the walk back from
// the end included), at either ParseSpeed.
#include "parsers/containers/file_flv.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzWholeFile::RunAtEitherSpeed(LumoraLib::CreateFileFlv, data, size);
}
