// Seeds of recognisers_fuzz: for each recogniser (the first byte picks it, in the order of the
// target's table) the start of a file it names, behind the two bytes of the chunk size.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Parser number, chunk size, then the bytes laid at their offsets in a file of `size` bytes.
Bytes Seed(uint8_t parser, uint8_t chunk, size_t size, std::vector<std::pair<size_t, Bytes>> parts) {
    // Bytes that no part covers stay zero, so a seed spells out just the fields it needs.
    Bytes file(size, 0);
    // Parts are laid in order, so a later one overwrites an earlier one where they overlap;
    // whatever would pass the end of the file is cut off.
    for (const auto& [offset, bytes] : parts)
        for (size_t k = 0; k < bytes.size() && offset + k < size; ++k) file[offset + k] = bytes[k];
    // The parser number leads here, unlike in packages_fuzz, because this target strips the first
    // byte and passes on the rest, chunk size in front.
    Bytes seed = {parser, 0, chunk};
    seed.insert(seed.end(), file.begin(), file.end());
    return seed;
}

// A literal converted to std::string ends at its first zero byte, so fields containing zeros are
// written as byte lists instead.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes TarHeader() {
    Bytes h(512, 0);
    const std::string name = "take.dv";
    std::copy(name.begin(), name.end(), h.begin());
    const std::string magic = "ustar  ";
    std::copy(magic.begin(), magic.end(), h.begin() + 257);
    // The tar checksum counts its own eight-byte field, offsets 148 to 155, as spaces. They are
    // added here and the loop skips the field: 256 + 685 for the name + 623 for the magic = 1564,
    // written as octal 003034.
    unsigned sum = 8 * ' ';
    for (size_t k = 0; k < 512; ++k)
        if (k < 148 || k >= 156) sum += h[k];
    char text[8];
    std::snprintf(text, sizeof text, "%06o", sum);
    // Seven bytes are the six octal digits and their zero; the space at 155 completes the field.
    std::copy(text, text + 7, h.begin() + 148);
    h[155] = ' ';
    return h;
}

void WriteRecogniserSeeds(FuzzSeeds::SeedFolder& folder) {
    folder.Write("7z", Seed(0, 255, 64, {{0, {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4}}}));
    folder.Write("ace", Seed(1, 3, 64, {{0, {0x12, 0x34, 0x1F, 0, 0, 0, 0x90}}, {7, Text("**ACE**")}}));
    folder.Write("bzip2", Seed(2, 255, 64, {{0, Text("BZh91AY&SY")}}));
    folder.Write("gzip", Seed(3, 255, 64, {{0, {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3}}}));
    folder.Write("tar", Seed(4, 100, 1024, {{0, TarHeader()}}));
    // Block sizes chain the offsets: the 7-byte marker plus a 13-byte main header gives 20, and
    // the 40-byte file header plus 16 packed bytes gives 76, where the end block starts. Changing
    // a size means moving the parts after it.
    folder.Write("rar", Seed(5, 9, 120,
                             {{0, {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00, 0, 0, 0x73, 0, 0, 13, 0}},
                              {20, {0, 0, 0x74, 0, 0x81, 40, 0, 16, 0, 0, 0, 16, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0,
                                    29, 0x30, 8, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
                              {76, {0, 0, 0x7B, 0, 0x40, 7, 0}}}));
    folder.Write("elf", Seed(6, 255, 64, {{0, {0x7F, 'E', 'L', 'F', 2, 1, 1, 0}}, {16, {3, 0, 62, 0, 1, 0, 0, 0}}}));
    // The little-endian value at offset 60 points to the PE header, so it must match the 128 at
    // which that part is laid.
    folder.Write("mz_pe", Seed(7, 7, 512,
                               {{0, Text("MZ")}, {60, {128, 0, 0, 0}},
                                {128, {'P', 'E', 0, 0, 0x4C, 0x01, 3, 0, 0, 0, 0x80, 0x4D, 0, 0, 0, 0, 0, 0, 0, 0, 224, 0,
                                       0x02, 0x21}}}));
    folder.Write("other_sega", Seed(8, 255, 300, {{256, Text("SEGA")}}));
    // UTF-16 little-endian text behind its byte order mark.
    folder.Write("other_ssa", Seed(8, 5, 64, {{0, {0xFF, 0xFE, '[', 0, 'S', 0, 'c', 0, 'r', 0, 'i', 0, 'p', 0, 't', 0,
                                                  ' ', 0, 'I', 0, 'n', 0, 'f', 0, 'o', 0, ']', 0}}}));
    // The annotation fills bytes 24 to 31, up to the data offset of 32; the rate 0x1F40 is 8000
    // Hz.
    folder.Write("au", Seed(9, 7, 200, {{0, {'.', 's', 'n', 'd', 0, 0, 0, 32, 0, 0, 0, 100, 0, 0, 0, 3, 0, 0, 0x1F, 0x40,
                                              0, 0, 0, 2, 't', 'a', 'k', 'e', ' ', '1', 0, 0}}}));
    // Chunk sizes are big-endian and leave out the 8-byte chunk header: COMM at 16 with 16 bytes
    // ends at 40, NAME with 4 ends at 52, and DATA with 100 ends at 160, inside the 200-byte file.
    folder.Write("twinvq", Seed(10, 13, 200,
                                {{0, Text("TWIN97012000")},
                                 {16, {'C', 'O', 'M', 'M', 0, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0, 48, 0, 0, 0, 44, 0, 0, 0, 0}},
                                 {40, {'N', 'A', 'M', 'E', 0, 0, 0, 4, 'T', 'a', 'p', 'e'}},
                                 {52, {'D', 'A', 'T', 'A', 0, 0, 0, 100}}}));
    folder.Write("it", Seed(11, 255, 200, {{0, Text("IMPMsong")}, {40, {0x14, 2, 0, 2, 1, 0}}}));
    // The tag sits at offset 1080, so the file has to be longer than the other module seeds.
    folder.Write("mod", Seed(12, 255, 1200, {{0, Text("song")}, {1080, Text("M.K.")}}));
    folder.Write("s3m", Seed(13, 9, 200, {{0, Text("song")}, {28, {0x1A, 16, 0, 0, 4, 0, 1, 0, 1, 0}},
                                          {40, {0x20, 0x13}}, {44, Text("SCRM")}}));
    folder.Write("xm", Seed(14, 11, 400, {{0, Text("Extended Module: song")}, {37, {0x1A}},
                                          {58, {4, 1}}, {68, {8, 0, 20, 0, 5, 0, 1, 0, 6, 0, 125, 0}}}));
    // A stored member, its directory entry and the end record.
    Bytes zip = {'P', 'K', 3, 4, 20, 0, 8, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 'a',
                 'h', 'e', 'l', 'l', 'o', 'P', 'K', 7, 8, 1, 2, 3, 4, 5, 0, 0, 0, 5, 0, 0, 0,
                 'P', 'K', 1, 2, 30, 3, 20, 0, 8, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0,
                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a',
                 'P', 'K', 5, 6, 0, 0, 0, 0, 1, 0, 1, 0, 47, 0, 0, 0, 52, 0, 0, 0, 0, 0};
    // The end record holds the directory's offset, 52 (30 header + 1 name + 5 data + 16
    // descriptor), and its length, 47 (46 + 1 name). Both must follow any change to the member.
    folder.Write("zip", Seed(15, 11, zip.size(), {{0, zip}}));
    folder.Write("zip_whole", Seed(15, 255, zip.size(), {{0, zip}}));
    // The volume descriptor is in sector 16 of 2048 bytes, at 32768, with the label 40 bytes into
    // it.
    folder.Write("iso9660", Seed(16, 255, 70000, {{32768, {1, 'C', 'D', '0', '0', '1', 1}}, {32808, Text("TAPES")}}));
    folder.Write("other_shorten", Seed(8, 255, 64, {{0, {'a', 'j', 'k', 'g', 2}}}));
}

const FuzzSeeds::Registration registration("recognisers_fuzz", WriteRecogniserSeeds);

}  // namespace
