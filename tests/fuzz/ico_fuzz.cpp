// Feeds arbitrary bytes, in chunk sizes taken from the input itself, through the ICO and CUR directory parser.
#include "parsers/misc/file_ico.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzWholeFile::Run(LumoraLib::CreateFileIco, data, size);
}
