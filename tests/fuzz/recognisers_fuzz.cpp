// Feeds arbitrary bytes through the recognisers of archives, executables, disc images, minor
// formats and the small audio formats: the first byte of the input picks the parser, the rest
// is fed as a file in chunk sizes taken from the input itself.
#include "parsers/audio_other/file_au.h"
#include "parsers/audio_other/file_modules.h"
#include "parsers/audio_other/file_twinvq.h"
#include "parsers/misc/file_archives.h"
#include "parsers/misc/file_executables.h"
#include "parsers/misc/file_iso9660.h"
#include "parsers/misc/file_other.h"
#include "parsers/misc/file_zip.h"
#include "tests/fuzz/whole_file_fuzz.h"

namespace {

using Create = LumoraLib::File__Analyze* (*)();

const Create kParsers[] = {
    LumoraLib::CreateFile7z,  LumoraLib::CreateFileAce, LumoraLib::CreateFileBzip2, LumoraLib::CreateFileGzip,
    LumoraLib::CreateFileTar, LumoraLib::CreateFileRar, LumoraLib::CreateFileElf,   LumoraLib::CreateFileMz,
    LumoraLib::CreateFileOther, LumoraLib::CreateFileAu,    LumoraLib::CreateFileTwinVQ,
    LumoraLib::CreateFileImpulseTracker, LumoraLib::CreateFileModule, LumoraLib::CreateFileScreamTracker3,
    LumoraLib::CreateFileExtendedModule, LumoraLib::CreateFileZip, LumoraLib::CreateFileIso9660,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const Create create = kParsers[data[0] % (sizeof kParsers / sizeof kParsers[0])];
    return FuzzWholeFile::Run(create, data + 1, size - 1);
}
