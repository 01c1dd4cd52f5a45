// The ELF and MZ recognisers: the program's own binary is named as file(1) names it; hand-made
// headers check the kinds, processors, byte orders and the PE header offset.
#include <gtest/gtest.h>

#include "parsers/misc/file_executables.h"
#include "tests/parsers/misc/misc_test_support.h"

using namespace MiscTest;

namespace {

// The unnamed namespace keeps this name local to the file, so other test files can register an
// environment under the same name.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

// Builds a 64-byte ELF header with class byte 2 (64-bit). The fields after the 16 identification
// bytes follow `encoding`: 2 writes them big-endian, and every other value, the invalid 0
// included, little-endian. The type lands at offset 16, the processor at 18 and the version at 20.
Bytes Elf(uint8_t encoding, uint8_t identVersion, uint16_t type, uint16_t machine, uint32_t version) {
    Bytes b = {0x7F, 'E', 'L', 'F', 2, encoding, identVersion, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto put16 = [&](uint16_t v) {
        if (encoding == 2) {
            b.push_back(static_cast<uint8_t>(v >> 8));
            b.push_back(static_cast<uint8_t>(v));
        } else {
            PutLe16(b, v);
        }
    };
    put16(type);
    put16(machine);
    if (encoding == 2)
        PutBe32(b, version);
    else
        PutLe32(b, version);
    b.resize(64, 0);
    return b;
}

// A DOS header whose PE offset is `peOffset`; with `pe`, a PE header there.
Bytes Mz(uint32_t peOffset, bool pe, uint16_t machine, uint32_t time, uint16_t characteristics, size_t size = 512) {
    Bytes b(size, 0);
    b[0] = 'M';
    b[1] = 'Z';
    // The offset of the PE header is a little-endian 32-bit number at byte 60; 128 is stored as 80
    // 00 00 00.
    for (int k = 0; k < 4; ++k) b[60 + k] = static_cast<uint8_t>(peOffset >> (8 * k));
    // The header written below takes 26 bytes: 4 of signature, 20 of file header and 2 of the
    // optional header's magic. If they don't fit at `peOffset`, none is written and the area stays
    // zero.
    if (pe && peOffset + 26 <= size) {
        Bytes h = {'P', 'E', 0, 0};
        PutLe16(h, machine);
        PutLe16(h, 3);
        PutLe32(h, time);
        PutLe32(h, 0);
        PutLe32(h, 0);
        PutLe16(h, 224);
        PutLe16(h, characteristics);
        PutLe16(h, 0x020B);  // the optional header of a 64-bit program
        std::copy(h.begin(), h.end(), b.begin() + peOffset);
    }
    return b;
}

// Works on its own copy, so the caller's bytes keep their length. A size above the present one
// would append zeros instead of cutting.
Bytes Cut(Bytes b, size_t size) {
    b.resize(size);
    return b;
}

}  // namespace

#ifdef QUILLON_BINARY
TEST(ExecutableRecognisers, ProgramBinary) {
    Described d(QUILLON_BINARY);
    // Checked before the skip below, so the engine's answer is tested even where file(1) is not
    // installed.
    EXPECT_EQ(d.General("Format"), "ELF");
    const std::string says = FileSays(QUILLON_BINARY);
    if (says.empty()) GTEST_SKIP() << "file(1) is not installed";
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with "ELF ".
    ASSERT_EQ(says.rfind("ELF ", 0), 0u) << says;
    // file(1) calls a shared object that is a position-independent program a pie executable.
    const bool shared = says.find("shared object") != std::string::npos || says.find("pie executable") != std::string::npos;
    // `shared` has to be looked at first, since "pie executable" also contains "executable".
    const std::string kind = shared ? "Shared object" : says.find("executable") != std::string::npos ? "Executable" : "?";
    // A processor that none of the lines below recognises leaves "?", which makes the comparison
    // fail and print what file(1) said. An empty name means that the profile is expected to hold
    // the kind alone.
    std::string machine = "?";
    if (says.find("x86-64") != std::string::npos) machine = "AMD x86-64";
    if (says.find("Intel 80386") != std::string::npos) machine = "Intel i386";
    if (says.find("ARM aarch64") != std::string::npos) machine = "";  // beyond the names we know
    EXPECT_EQ(d.General("Format_Profile"), machine.empty() ? kind : kind + " / " + machine) << says;
}
#endif

TEST(ExecutableRecognisers, ElfHeaders) {
    // A type or processor without a known name drops out of the profile together with the
    // separator: type 4 with processor 999 gives just "Core", type 9 with processor 40 just "ARM".
    // The file cut to 22 bytes ends halfway through the version at 20 to 23. In the last case
    // "\x7F" is a literal of its own because the E after it would be read as another hex digit.
    struct Case {
        const char* what;
        Bytes data;
        const char* format;
        const char* profile;
    } const cases[] = {
        {"little-endian shared object for x86-64", Elf(1, 1, 3, 62, 1), "ELF", "Shared object / AMD x86-64"},
        {"big-endian executable for PowerPC", Elf(2, 1, 2, 20, 1), "ELF", "Executable / PowerPC"},
        {"core file of an unknown processor", Elf(1, 1, 4, 999, 1), "ELF", "Core"},
        {"unknown type of an ARM", Elf(1, 1, 9, 40, 1), "ELF", "ARM"},
        {"data encoding 0", Elf(0, 1, 3, 62, 1), "ELF", ""},
        {"version 2 against identification 1", Elf(1, 1, 2, 3, 2), "", ""},
        {"cut in the version field", Cut(Elf(1, 1, 2, 3, 1), 22), "", ""},
        {"no ELF magic", At(64, 0, Text("\x7F" "ELG")), "", ""},
    };
    for (const Case& c : cases) {
        // Chunk 0 stands for an empty list of chunk sizes. Each run gets a new parser, so no state
        // carries over from one run to the next.
        for (size_t chunk : {size_t(0), size_t(3)}) {
            auto run = AudioTest::ParseFile(CreateFileElf(), c.data, chunk ? std::vector<size_t>{chunk} : std::vector<size_t>{});
            EXPECT_EQ(run->General("Format"), c.format) << c.what << ", chunk " << chunk;
            EXPECT_EQ(run->General("Format_Profile"), c.profile) << c.what << ", chunk " << chunk;
        }
    }
}

TEST(ExecutableRecognisers, MzHeaders) {
    // The characteristics decide the kind: 0x2102 has the DLL bit 0x2000, 0x0022 does not. A time
    // of 0 gives no date. With offset 500 in a 510-byte file just 10 zero bytes follow, so there
    // is no PE header, yet the format is still MZ.
    struct Case {
        const char* what;
        Bytes data;
        const char* format;
        const char* profile;
        const char* date;
    } const cases[] = {
        {"PE library for i386", Mz(128, true, 0x014C, 1300000000, 0x2102), "MZ", "DLL / Intel i386", "UTC 2011-03-13 07:06:40"},
        {"PE program for x86-64", Mz(64, true, 0x8664, 0, 0x0022), "MZ", "Executable / AMD x86-64", ""},
        {"DOS program", Mz(0, false, 0, 0, 0), "MZ", "", ""},
        // Old DOS programs hold anything there: an offset past the file is no PE header.
        {"DOS program with an offset past the file", Mz(0x7FFFFFF0, false, 0, 0, 0), "MZ", "", ""},
        {"offset past a short file", Mz(500, false, 0, 0, 0, 510), "MZ", "", ""},
        {"cut before the offset field", At(62, 0, Text("MZ")), "", "", ""},
        {"no MZ", At(512, 0, Text("ZM")), "", "", ""},
    };
    for (const Case& c : cases) {
        for (size_t chunk : {size_t(0), size_t(7), size_t(100)}) {
            auto run = AudioTest::ParseFile(CreateFileMz(), c.data, chunk ? std::vector<size_t>{chunk} : std::vector<size_t>{});
            EXPECT_EQ(run->General("Format"), c.format) << c.what << ", chunk " << chunk;
            EXPECT_EQ(run->General("Format_Profile"), c.profile) << c.what << ", chunk " << chunk;
            EXPECT_EQ(run->General("Encoded_Date"), c.date) << c.what << ", chunk " << chunk;
        }
    }
}

// A PE program's headers: file(1) and the engine agree on it.
TEST(ExecutableRecognisers, PeFileNamedAsFileNamesIt) {
    TempFolder folder("pe");
    const std::string path = folder.Write("prog.exe", Mz(128, true, 0x8664, 1700000000, 0x0022, 1024));
    const std::string says = FileSays(path);
    Described d(path);
    EXPECT_EQ(d.General("Format"), "MZ");
    EXPECT_EQ(d.General("Format_Profile"), "Executable / AMD x86-64");
    // The engine's results are already checked by now; only the comparison with file(1) is
    // skipped.
    if (says.empty()) GTEST_SKIP() << "file(1) is not installed";
    // "PE32" is also the start of "PE32+", file(1)'s name for 64-bit programs such as this one, so
    // the search accepts both.
    EXPECT_NE(says.find("PE32"), std::string::npos) << says;
}
