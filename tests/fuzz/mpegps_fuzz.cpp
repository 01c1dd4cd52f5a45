// Feeds arbitrary bytes, in chunk sizes taken from the input itself, through the program
// stream parser: sync, pack, system and PES headers, sub-stream routing to the audio and
// subtitle parsers, and the description with its durations.
#include "parsers/mpegsys/file_mpegps.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzWholeFile::Run(LumoraLib::CreateFileMpegPs, data, size);
}
