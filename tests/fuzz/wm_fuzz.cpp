// Feeds arbitrary bytes through the ASF parser as the program reads the file (the jump past the
// Data Object included), at either ParseSpeed.
#include "parsers/containers/file_wm.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzWholeFile::RunAtEitherSpeed(LumoraLib::CreateFileWm, data, size);
}
