// Feeds arbitrary bytes to the tag parsers. The first byte chooses the parser: ID3v2, ID3v1,
// APE, Lyrics3 v1 or v2 as a file of their own, Vorbis comments as a carrier hands them over,
// or MPEG audio, whose tag helper finds and reads the tags around the frames. The next two
// bytes give the chunk size.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/audio/file_mpega.h"
#include "parsers/tags/file_apetag.h"
#include "parsers/tags/file_id3.h"
#include "parsers/tags/file_id3v2.h"
#include "parsers/tags/file_lyrics3.h"
#include "parsers/tags/file_vorbiscom.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace LumoraLib;
    static const bool configured = [] {
        LibraryConfig::Instance().EnsureDefaults();
        LibraryConfig::Instance().SetParseSpeed(FuzzWholeFile::FixedParseSpeed());
        return true;
    }();
    (void)configured;
    if (size < 3) return 0;
    const uint8_t choice = data[0] % 7;
    const size_t chunk = 1 + FuzzWholeFile::Selector(data + 1);
    data += 3;
    size -= 3;
    std::unique_ptr<File__Analyze> parser;
    bool nested = false;
    switch (choice) {
        case 0: parser = std::make_unique<File_Id3v2>(); break;
        case 1: parser = std::make_unique<File_Id3>(); break;
        case 2: parser = std::make_unique<File_ApeTag>(); break;
        case 3: parser = std::make_unique<File_Lyrics3>(); break;
        case 4: parser = std::make_unique<File_Lyrics3v2>(); break;
        case 5: {
            auto comments = std::make_unique<File_VorbisCom>();
            comments->CodecStreamKind = (data[-3] & 0x80) ? Stream_Video : Stream_Audio;
            parser = std::move(comments);
            nested = true;
            break;
        }
        default: parser = std::make_unique<File_Mpega>(); break;
    }
    FileConfig config;
    parser->AttachStreamStore(&config, nullptr, nullptr);
    if (nested) {
        // A carrier hands the whole structure over at once.
        parser->IsNestedParser = true;
        parser->StartInput(File__Base::kNone);
        parser->FeedBuffer(data, size);
        parser->FinalizeInput();
        return 0;
    }
    FuzzWholeFile::FeedAsReader(*parser, data, size, chunk);
    return 0;
}
