// describe_media: prints the library's description of each named file, every non-empty field
// of every stream, one "Kind N<TAB>name<TAB>value" line each, for comparing with ffprobe,
// exiftool and the like. A development tool, not part of quillon.
#include <cstdio>
#include <string>

#include "engine/library_config.h"
#include "engine/lumora_internal.h"

using namespace LumoraLib;

int main(int argc, char** argv) {
    static const char* const kKinds[] = {"General", "Video", "Audio", "Text", "Other", "Image", "Menu"};
    LibraryConfig::Instance().SetOption(u"ParseSpeed", u"1.000");
    for (int i = 1; i < argc; ++i) {
        Lumora_Internal file;
        if (file.OpenByName(WoxLib::WideText::FromUtf8(argv[i])) == 0) {
            std::printf("%s: not recognised\n", argv[i]);
            continue;
        }
        for (int kind = 0; kind < 7; ++kind) {
            const uint64_t streams = file.CountStreamsOrFields(kind);
            for (uint64_t s = 0; s < streams; ++s) {
                const uint64_t fields = file.CountStreamsOrFields(kind, s);
                for (uint64_t f = 0; f < fields; ++f) {
                    const std::string value = file.GetField(kind, s, f, FieldInfoKind::Value).EncodeUtf8();
                    if (value.empty()) continue;
                    const std::string name = file.GetField(kind, s, f, FieldInfoKind::Name).EncodeUtf8();
                    std::printf("%s %llu\t%s\t%s\n", kKinds[kind], static_cast<unsigned long long>(s), name.c_str(),
                                value.c_str());
                }
            }
        }
    }
    return 0;
}
