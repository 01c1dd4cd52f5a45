// Seeds of bdmv_fuzz: a playlist with streams, marks and a SubPath extension, a clip
// information file, an index and a movie-object file, behind the two bytes of the chunk size.
#include <vector>

#include "tests/fixtures/bdmv_writer.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using namespace QuillonFixtures;

// With a first byte of 0 the reads stay small, 1 + chunk bytes each: 255 gives 256, 16 gives 17
// and 3 gives 4.
BdmvBytes WithChunk(uint8_t chunk, const BdmvBytes& file) {
    BdmvBytes b = {0, chunk};
    b.insert(b.end(), file.begin(), file.end());
    return b;
}

void WriteBdmvSeeds(FuzzSeeds::SeedFolder& folder) {
    const std::vector<BdmvStream> streams = {{0x1011, 0x1B, 0x61, "und"}, {0x1100, 0x81, 0x31, "eng"}, {0x1200, 0x92, 0, "fra"}};
    // Both play items share one stream list, so the parser meets the same three streams twice.
    folder.Write("playlist", WithChunk(255, BdmvFile("MPLS", {{0, BdmvBytes(14, 0)},
                                                              {1, BdmvPlayList({BdmvPlayItem("00001", 0, 45000, streams),
                                                                                BdmvPlayItem("00002", 0, 90000, streams)})},
                                                              {2, BdmvMarks({{1, 0, 0}, {1, 0, 45000}, {2, 1, 9}})},
                                                              {3, BdmvSubPathExtension({BdmvSubPlayItem("00003")})}})));
    // The stream numbers repeat those of the playlist, but the second and third have other types
    // and languages. Reads of 17 bytes end at odd places inside the fields.
    folder.Write("clip", WithChunk(16, BdmvFile("HDMV", {{2, BdmvProgramInfo({{0x1011, 0x1B, 0x63, 0x30, ""},
                                                                             {0x1100, 0x86, 0x61, 0, "jpn"},
                                                                             {0x1200, 0x90, 0, 0, "spa"}})}})));
    folder.Write("index", WithChunk(255, BdmvFile("INDX", {{0, BdmvBytes(34, 0)}, {1, BdmvBytes(30, 0)}})));
    // One object with one command: both counts are 1, and the bytes 1 to 12 are the command.
    // Adding a command means raising the second count too.
    BdmvBytes movie = BdmvFile("MOBJ", {{0, {0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}});
    folder.Write("movie_objects", WithChunk(3, movie));
}

const FuzzSeeds::Registration registration("bdmv_fuzz", WriteBdmvSeeds);

}  // namespace
