// Feeds arbitrary bytes through the XML package parsers (P2 and XDCAM clips, DCP asset maps,
// DXW wrappers, Smooth Streaming manifests, image-sequence sidecars): the third byte picks the
// parser, the first two the chunk size. Fed from memory, a package has no folder, so the
// files it names are never looked for.
#include <vector>

#include "parsers/packages/file_package_xml.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace LumoraLib;
    static File__Analyze* (*const kParsers[])() = {CreateFileP2_Clip, CreateFileXdcam_Clip, CreateFileDcp,
                                                    CreateFileDxw,     CreateFileIsm,        CreateFileSequenceInfo};
    if (size < 3) return 0;
    uint8_t head[2] = {data[0], data[1]};
    // The chooser byte goes; the chunk-size bytes stay in front.
    std::vector<uint8_t> input(head, head + 2);
    input.insert(input.end(), data + 3, data + size);
    return FuzzWholeFile::Run(kParsers[data[2] % 6], input.data(), input.size());
}
