// Feeds arbitrary bytes, in chunk sizes taken from the input itself, through the transport
// stream parser: packet layer, table routing and the description of programs and streams.
#include "parsers/mpegsys/file_mpegts.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzWholeFile::Run(LumoraLib::CreateFileMpegTs, data, size);
}
