// Feeds arbitrary bytes through the subtitle file parsers (EBU N19 and the text subtitle
// recogniser): the first byte of the input picks the parser, the rest is fed as a file in
// chunk sizes taken from the input itself.
#include "parsers/captions/file_n19.h"
#include "parsers/captions/file_other_text.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const auto create = (data[0] & 1) != 0 ? LumoraLib::CreateFileOtherText : LumoraLib::CreateFileN19;
    return FuzzWholeFile::Run(create, data + 1, size - 1);
}
