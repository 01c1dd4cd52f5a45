// The archive recognisers: files made by Debian's own tools are named as file(1) names them;
// hand-made starts check the signatures, the tar checksum and the RAR block walk.
#include <gtest/gtest.h>

#include "parsers/misc/file_archives.h"
#include "tests/parsers/misc/misc_test_support.h"

using namespace MiscTest;

namespace {

// The initialiser of this constant makes the call run before main, and so before the tests start,
// which is when an environment has to be registered. GoogleTest owns the object and deletes it.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

// A tar header of our own: a name, octal numbers and the checksum over its 512 bytes.
Bytes TarHeader(const char* name, bool signedSum = false) {
    // Starting from zeros matters: the texts below are written without a terminator, and the
    // untouched byte after each ends its field.
    Bytes h(512, 0);
    for (size_t k = 0; name[k] != 0 && k < 100; ++k) h[k] = static_cast<uint8_t>(name[k]);
    // No length is checked here, so a text has to fit its field. "0000644" fills seven of the
    // eight bytes at 100.
    auto put = [&h](size_t at, const char* text) {
        for (size_t k = 0; text[k] != 0; ++k) h[at + k] = static_cast<uint8_t>(text[k]);
    };
    put(100, "0000644");
    put(108, "0001750");
    put(116, "0001750");
    put(124, "00000000012");
    put(136, "14712345670");
    h[156] = '0';
    put(257, "ustar  ");
    // 0xE0 counts as 224 unsigned and as -32 signed, so the two sums differ by 256 and the stored
    // number can match only one of them.
    if (signedSum) h[300] = 0xE0;  // a byte that counts apart in the two sums
    int64_t sum = 0;
    for (size_t k = 0; k < 512; ++k) {
        // The sum is stored inside the range it covers, so its own eight bytes, 148 to 155, count
        // as spaces. The other fields must be filled in before this loop.
        const int value = k >= 148 && k < 156 ? ' ' : (signedSum ? static_cast<int8_t>(h[k]) : h[k]);
        sum += value;
    }
    char text[8];
    // The largest unsigned sum, 512 times 255, is 377000 in octal, so six digits suffice. Byte 154
    // stays zero and 155 becomes a space, which gives the usual tar layout of digits, NUL, space.
    std::snprintf(text, sizeof text, "%06o", static_cast<unsigned>(sum));
    put(148, text);
    h[155] = ' ';
    return h;
}

// Low byte first, as RAR stores its numbers: 0x8000 becomes 00 80.
Bytes Le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes Le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}
void Append(Bytes& to, const Bytes& b) { to.insert(to.end(), b.begin(), b.end()); }

// A RAR 4 archive: marker, archive header, file blocks of `packed` bytes, end block.
Bytes Rar(const std::vector<uint32_t>& packed) {
    Bytes b = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
    // The 13 inside the block is its own length in bytes. The checksum fields at the start of the
    // blocks are left zero, so this archive suits only a reader that does not verify them.
    Append(b, {0, 0, 0x73, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0});
    for (uint32_t size : packed) {
        const char name[] = "take.dv";
        Bytes block = {0, 0, 0x74};
        // This flag says that packed data follows the header, with its length in the next size
        // field; a walk has to add that length to reach the next block.
        Append(block, Le16(0x8000));
        // The fixed fields take 32 bytes and the name 7 without its terminator, so the header is
        // 39 bytes long. Adding a field above or below means changing the 32.
        Append(block, Le16(static_cast<uint16_t>(32 + sizeof(name) - 1)));
        Append(block, Le32(size));
        Append(block, Le32(size));
        Append(block, {2, 0, 0, 0, 0, 0, 0, 0, 0, 29, 0x30});
        Append(block, Le16(sizeof(name) - 1));
        Append(block, Le32(0x20));
        Append(block, Bytes(name, name + sizeof(name) - 1));
        Append(b, block);
        // The filler stands for the packed data. With a size of 100 the next block starts 139
        // bytes after the start of this one.
        b.resize(b.size() + size, 0x5A);
    }
    Append(b, {0, 0, 0x7B, 0, 0x40, 7, 0});
    return b;
}

}  // namespace

// Archives of Debian's tools, named by the engine as file(1) names them.
TEST(ArchiveRecognisers, FilesOfDebianTools) {
    struct Case {
        const char* tool;
        const char* command;  // %s: the output, the input is "in.txt" beside it
        const char* name;
        const char* fileSays;
        const char* format;
        const char* profile;
    };
    const Case cases[] = {
        {"gzip", "gzip -9 -c in.txt > '%s'", "a.gz", "gzip compressed data", "GZip", "deflate"},
        {"bzip2", "bzip2 -c in.txt > '%s'", "a.bz2", "bzip2 compressed data", "BZip2", ""},
        {"tar", "tar --format=gnu -cf '%s' in.txt", "gnu.tar", "tar archive", "Tar", ""},
        {"tar", "tar --format=posix -cf '%s' in.txt", "posix.tar", "tar archive", "Tar", ""},
        {"7z", "7z a -bd -bso0 '%s' in.txt", "a.7z", "7-zip archive data", "7-Zip", ""},
    };
    TempFolder folder("archives");
    Bytes text;
    for (int k = 0; k < 2000; ++k) Append(text, Text("a line of a log of a capture\n"));
    folder.Write("in.txt", text);
    for (const Case& c : cases) {
        if (!HaveTool(c.tool)) {
            std::printf("%s is not installed: its case is passed over\n", c.tool);
            continue;
        }
        const std::string out = folder.Path(c.name);
        char command[512];
        std::snprintf(command, sizeof command, c.command, out.c_str());
        // An output left from before must go first, since "7z a" adds to an existing archive
        // instead of starting anew.
        std::remove(out.c_str());
        // Changing into the folder lets the tools find in.txt by its bare name and store it so. A
        // failed command ends the test here, as there would be no archive to describe.
        ASSERT_EQ(std::system(("cd '" + folder.Path("") + "' && " + command).c_str()), 0) << command;
        const std::string says = FileSays(out);
        // When file(1) gives no answer, this cross-check is left out and the engine's description
        // is still tested.
        if (!says.empty()) {
            EXPECT_NE(says.find(c.fileSays), std::string::npos) << says;
        }
        Described d(out);
        EXPECT_EQ(d.General("Format"), c.format) << command;
        EXPECT_EQ(d.General("Format_Profile"), c.profile) << command;
    }
}

TEST(ArchiveRecognisers, Signatures) {
    struct Case {
        const char* what;
        // A function pointer and not a parser, because each run below needs a fresh one.
        File__Analyze* (*create)();
        Bytes data;
        const char* format;  // "": not accepted
    };
    Bytes ace = At(64, 0, {0x12, 0x34, 0x1F, 0x00, 0x00, 0x00, 0x90});
    Bytes aceMark = Text("**ACE**");
    Bytes aceAt7 = ace;
    // The mark takes bytes 7 to 13. The cut case keeps 12 bytes and so ends inside it.
    std::copy(aceMark.begin(), aceMark.end(), aceAt7.begin() + 7);
    Bytes gzipMethod9 = At(40, 0, {0x1F, 0x8B, 9, 0, 0, 0, 0, 0, 0, 3});
    // The marker differs from RAR 4 in its seventh byte, 1 instead of 0, and is expected to be
    // refused.
    Bytes rar5 = At(64, 0, {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00});
    const Case cases[] = {
        {"7-Zip", CreateFile7z, At(64, 0, {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4}), "7-Zip"},
        {"7-Zip cut in its signature", CreateFile7z, {'7', 'z', 0xBC, 0xAF}, ""},
        {"ACE mark after the header's first fields", CreateFileAce, aceAt7, "ACE"},
        {"ACE mark at the start", CreateFileAce, At(64, 0, aceMark), ""},
        {"ACE cut before the end of its mark", CreateFileAce, Bytes(aceAt7.begin(), aceAt7.begin() + 12), ""},
        {"bzip2", CreateFileBzip2, At(64, 0, Text("BZh91AY&SY")), "BZip2"},
        {"gzip with method 9", CreateFileGzip, gzipMethod9, "GZip"},
        {"gzip cut in its header", CreateFileGzip, {0x1F, 0x8B, 8, 0, 0}, ""},
        {"not gzip", CreateFileGzip, At(40, 0, {0x1F, 0x8C}), ""},
        {"RAR 4", CreateFileRar, Rar({100, 3000}), "RAR"},
        {"RAR 5", CreateFileRar, rar5, ""},
    };
    for (const Case& c : cases) {
        // Pieces of one byte split all the signatures; pieces of five split the six bytes of 7-Zip
        // after the fifth and the ACE mark at byte 10.
        for (size_t chunk : {size_t(0), size_t(1), size_t(5)}) {
            auto run = AudioTest::ParseFile(c.create(), c.data, chunk ? std::vector<size_t>{chunk} : std::vector<size_t>{});
            // An empty expected format means refusal, and the next check then also requires that
            // no format was reported.
            EXPECT_EQ(run->Accepted(), *c.format != 0) << c.what << ", chunk " << chunk;
            EXPECT_EQ(run->General("Format"), c.format) << c.what << ", chunk " << chunk;
        }
    }
    auto gzip = AudioTest::ParseFile(CreateFileGzip(), gzipMethod9);
    EXPECT_EQ(gzip->General("Format_Profile"), "deflate");
}

// The checksum covers the whole 512-byte header; a matching one keeps the file named.
TEST(ArchiveRecognisers, TarChecksum) {
    Bytes plain = TarHeader("take1.dv");
    plain.resize(1024, 0);
    Bytes signedSum = TarHeader("take2.dv", true);
    signedSum.resize(2048, 0);
    // The copy keeps the stored sum, while the flipped bit turns a zero into a one, so the bytes
    // now add up to one more than the header says.
    Bytes wrong = plain;
    wrong[400] ^= 1;  // a byte past the first 257 that the checksum covers
    Bytes shortFile = TarHeader("take3.dv");
    // The byte cut off is a zero, so the remaining bytes still add up to the stored sum and the
    // length alone decides. The all-zero case fails differently: its blanked checksum field alone
    // adds up to 256, and no such number is stored.
    shortFile.resize(511);
    struct Case {
        const char* what;
        Bytes data;
        bool named;
    } const cases[] = {
        {"unsigned sum", plain, true},
        {"signed sum", signedSum, true},
        {"a changed byte at 400", wrong, false},
        {"shorter than a header", shortFile, false},
        {"zeros", Bytes(1024, 0), false},
    };
    for (const Case& c : cases) {
        // With pieces of 100 bytes the header is complete only in the sixth, so the checksum has
        // to wait for it.
        for (size_t chunk : {size_t(0), size_t(100)}) {
            auto run = AudioTest::ParseFile(CreateFileTar(), c.data, chunk ? std::vector<size_t>{chunk} : std::vector<size_t>{});
            EXPECT_EQ(run->General("Format"), c.named ? "Tar" : "") << c.what << ", chunk " << chunk;
            EXPECT_EQ(run->Accepted(), c.named) << c.what;
        }
    }
}

// Packed data beyond the buffer is jumped over; the walk reads every block header.
TEST(ArchiveRecognisers, RarBlocksAcrossChunks) {
    // Block headers start at 20, 70059 and 70110, and the end block at 370149. The 12-byte entry
    // puts two headers close together between the long jumps.
    const Bytes rar = Rar({70000, 12, 300000});
    TempFolder folder("rar");
    const std::string path = folder.Write("a.rar", rar);
    Described d(path);
    EXPECT_EQ(d.General("Format"), "RAR");
    for (size_t chunk : {size_t(7), size_t(4096)}) {
        auto run = AudioTest::ParseFile(CreateFileRar(), rar, {chunk});
        EXPECT_EQ(run->General("Format"), "RAR") << chunk;
    }
    // A block whose header size reaches past the file waits and ends undescribed but
    // accepted: the marker block was read.
    Bytes cut = Rar({});
    // Taking off the seven bytes of the end block leaves the marker and the archive header, 20
    // bytes.
    cut.resize(cut.size() - 7);
    // The header size reads 0xFFFF, 65535 bytes, while nine are present.
    Append(cut, {0, 0, 0x74, 0, 0x80, 0xFF, 0xFF, 1, 2});
    auto run = AudioTest::ParseFile(CreateFileRar(), cut, {3});
    EXPECT_EQ(run->General("Format"), "RAR");
}
