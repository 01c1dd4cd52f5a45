// Feeds arbitrary bytes as LPCM packets through the PCM parser: the first byte chooses the
// codec identifier, each packet is preceded by its one-byte length.
#include <cstddef>
#include <cstdint>

#include "engine/file_config.h"
#include "parsers/audio/file_pcm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace LumoraLib;
    if (size < 1) return 0;
    static const char16_t* const kCodecs[] = {u"VOB", u"EVOB", u"M2TS", u"1", u"twos", u""};
    const uint8_t choice = data[0];
    ++data;
    --size;

    FileConfig config;
    File_Pcm parser;
    parser.Codec = kCodecs[choice % 6];
    parser.BitDepth = static_cast<uint16_t>(choice >> 3);
    parser.AcceptOnFirstChunk = (choice & 0x80) != 0;
    parser.AttachStreamStore(&config, nullptr, nullptr);
    parser.StartInput(File__Base::kNone);
    size_t offset = 0;
    while (offset < size && !parser.StatusBits[IsFinished]) {
        size_t n = data[offset++];
        if (n > size - offset) n = size - offset;
        parser.FeedBuffer(data + offset, n);
        offset += n;
    }
    parser.MarkFinished();
    return 0;
}
