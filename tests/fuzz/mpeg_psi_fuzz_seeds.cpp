// Seeds of mpeg_psi_fuzz: a program association, program maps with descriptors, a changed
// version and a conditional access table, each behind its length byte; and a program
// stream map.
#include <vector>

#include "tests/fixtures/ts_writer.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Clips a unit to 255 bytes and stores the clipped count first, so the length byte matches the
// bytes behind it. The target steps by that byte, and a mismatch would shift all later units.
void Append(Bytes& out, const Bytes& unit) {
    out.push_back(static_cast<uint8_t>(unit.size() < 255 ? unit.size() : 255));
    out.insert(out.end(), unit.begin(), unit.begin() + (unit.size() < 255 ? unit.size() : 255));
}

void WriteMpegPsiSeeds(FuzzSeeds::SeedFolder& folder) {
    using namespace QuillonFixtures;
    const Bytes language = {0x0A, 0x04, 'f', 'r', 'e', 0x00};
    const Bytes video = {0x02, 0x03, 0x18, 0x48, 0x5F};
    const Bytes registration = {0x05, 0x04, 'C', 'U', 'E', 'I'};
    // Both modes keep the low bit clear, for transport stream tables; 0x02 also feeds each unit in
    // two pieces.
    for (uint8_t mode : {0x00, 0x02}) {
        Bytes seed = {mode};
        Append(seed, MakePatPayload(1, 0, 0, {{1, 0x100}, {2, 0x200}, {0, 0x10}}));
        Append(seed, MakePmtPayload(1, 0, 0x101, registration, {{0x02, 0x101, video}, {0x86, 0x102, {}}}));
        Append(seed, MakePmtPayload(2, 0, 0x201, {}, {{0x03, 0x201, language}, {0x0F, 0x202, {0x1C, 0x01, 0x52}}}));
        // Must follow the first map of program 1: PID 0x101 goes from type 0x02 to 0x81 and 0x102
        // disappears.
        Append(seed, MakePmtPayload(1, 1, 0x102, {}, {{0x81, 0x101, {0x28, 0x04, 100, 0, 41, 0x3F}}}));
        // Program 1, listed by the first unit, is left out here.
        Append(seed, MakePatPayload(1, 1, 0, {{2, 0x200}}));
        Bytes cat = MakeLongSection(0x01, 0xFFFF, 0, {0x09, 0x04, 0x00, 0x01, 0xE1, 0x01});
        // Pointer field of 0: the section starts at the next byte.
        cat.insert(cat.begin(), 0x00);
        Append(seed, cat);
        folder.Write(mode == 0 ? "programs" : "programs_split", seed);
    }
    Bytes map = {0x01};
    // 24 bytes without a pointer field, so the length byte is 0x18.
    Append(map, {0x80, 0xFF, 0x00, 0x00, 0x00, 0x0E, 0x02, 0xE0, 0x00, 0x00, 0x03, 0xC0, 0x00, 0x00,
                 0xEA, 0xFD, 0x00, 0x02, 0x99, 0x00, 0x1B, 0xE1, 0x00, 0x00});
    folder.Write("program_stream_map", map);
}

const FuzzSeeds::Registration registration("mpeg_psi_fuzz", WriteMpegPsiSeeds);

}  // namespace
