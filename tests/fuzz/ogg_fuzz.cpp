// Feeds arbitrary bytes through the Ogg parser as the program reads the file (the jump to the last
// 256 KiB included), at either ParseSpeed.
#include "parsers/containers/file_ogg.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzWholeFile::RunAtEitherSpeed(LumoraLib::CreateFileOgg, data, size);
}
