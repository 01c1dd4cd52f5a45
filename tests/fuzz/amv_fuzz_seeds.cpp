// Seeds of amv_fuzz: the start of an AMV file, behind the two bytes of the chunk size.
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"

namespace {

void WriteAmvSeeds(FuzzSeeds::SeedFolder& folder) {
    folder.Write("riff_amv", {0, 255, 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'M', 'V', ' ', 'L', 'I', 'S', 'T', 0, 0});
}

const FuzzSeeds::Registration registration("amv_fuzz", WriteAmvSeeds);

}  // namespace
