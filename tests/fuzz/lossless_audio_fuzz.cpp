// Feeds arbitrary bytes to the lossless and Ogg codec header parsers (FLAC, Vorbis, Speex,
// CELT, WavPack, TAK, APE, Musepack, ALS, LA, RK Audio, TTA), as a whole file or as a nested parser told no file size. The first byte picks
// the parser; the rest is the feeder's input.
#include "parsers/audio_other/file_ape.h"
#include "parsers/audio_other/file_flac.h"
#include "parsers/audio_other/file_lossless_headers.h"
#include "parsers/audio_other/file_mpc.h"
#include "parsers/audio_other/file_speex.h"
#include "parsers/audio_other/file_tak.h"
#include "parsers/audio_other/file_vorbis.h"
#include "parsers/audio_other/file_wvpk.h"
#include "tests/fuzz/whole_file_fuzz.h"

namespace {

using Create = LumoraLib::File__Analyze* (*)();

const Create kParsers[] = {
    LumoraLib::CreateFileFlac,
    LumoraLib::CreateFileVorbis,
    LumoraLib::CreateFileSpeex,
    LumoraLib::CreateFileCelt,
    LumoraLib::CreateFileWvpk,
    LumoraLib::CreateFileTak,
    LumoraLib::CreateFileApe,
    LumoraLib::CreateFileMpc,
    LumoraLib::CreateFileMpcSv8,
    LumoraLib::CreateFileAls,
    LumoraLib::CreateFileLa,
    LumoraLib::CreateFileRkau,
    LumoraLib::CreateFileTta,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const Create create = kParsers[data[0] % (sizeof kParsers / sizeof kParsers[0])];
    return FuzzWholeFile::RunAsFileOrNested(create, data + 1, size - 1);
}
