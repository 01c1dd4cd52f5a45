// describe_media: prints the library's description of each named file, every non-empty field
// of every stream, one "Kind N<TAB>name<TAB>value" line each, for comparing with ffprobe,
// exiftool and the like. A development tool, not part of quillon.
//
// Files are read whole (ParseSpeed 1). An argument "--Name=value" (or "--Name", value 1) is
// a library or per-file option, as quillon takes them, applied to every file named after
// it: "--ParseSpeed=0.5" gives the default quick read.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/library_config.h"
#include "engine/lumora_internal.h"

using namespace LumoraLib;
using WoxLib::WideText;

int main(int argc, char** argv) {
    static const char* const kKinds[] = {"General", "Video", "Audio", "Text", "Other", "Image", "Menu"};
    LibraryConfig::Instance().SetOption(u"ParseSpeed", u"1.000");
    std::vector<std::pair<WideText, WideText>> options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.size() > 2 && argument.compare(0, 2, "--") == 0) {
            const size_t equal = argument.find('=');
            const std::string name = argument.substr(2, equal == std::string::npos ? std::string::npos : equal - 2);
            const std::string value = equal == std::string::npos ? "1" : argument.substr(equal + 1);
            options.emplace_back(WideText::FromUtf8(name), WideText::FromUtf8(value));
            continue;
        }
        Lumora_Internal file;
        for (const auto& [name, value] : options) file.SetOption(name, value);
        if (file.OpenByName(WideText::FromUtf8(argument)) == 0) {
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
