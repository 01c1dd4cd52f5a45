// The ISO 9660 recogniser: images of genisoimage are named as file(1) names them; hand-made
// images check the descriptor test and the bytes waited for.
#include <gtest/gtest.h>

#include "parsers/misc/file_iso9660.h"
#include "tests/parsers/misc/misc_test_support.h"

using namespace MiscTest;

namespace {

// Checks that a disc image is recognised by its volume descriptor. One test has genisoimage or
// xorriso write a real image and reads it through the engine and through the parser alone; the
// other feeds the parser images from Image that vary the length and the descriptor type.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

// The descriptor area starts at sector 16 of 2048 bytes, 16 * 2048 = 32768. The type byte comes
// first, then the identifier CD001 and the version 1.
Bytes Image(size_t size, uint8_t type) {
    Bytes b(size, 0);
    if (size >= 32774) {
        b[32768] = type;
        std::copy_n("CD001\x01", 6, b.begin() + 32769);
    }
    return b;
}

}  // namespace

TEST(Iso9660Recogniser, ImageOfGenisoimage) {
    // With -as mkisofs xorriso takes genisoimage's options, so one command line below serves both.
    const char* tool = HaveTool("genisoimage") ? "genisoimage" : HaveTool("xorriso") ? "xorriso -as mkisofs" : nullptr;
    if (tool == nullptr) GTEST_SKIP() << "neither genisoimage nor xorriso is installed";
    TempFolder folder("iso");
    const std::string tree = folder.Path("tree");
    ASSERT_EQ(std::system(("mkdir -p '" + tree + "/clips' && echo reel > '" + tree + "/clips/reel.txt'").c_str()), 0);
    const std::string image = folder.Path("disc.iso");
    ASSERT_EQ(std::system((std::string(tool) + " -quiet -V TAPES -o '" + image + "' '" + tree + "' 2>/dev/null").c_str()), 0);
    const std::string says = FileSays(image);
    if (!says.empty()) {
        EXPECT_NE(says.find("ISO 9660"), std::string::npos) << says;
    }
    Described d(image);
    EXPECT_EQ(d.General("Format"), "ISO 9660");
    // Here 0 stands for an empty chunk list. A first chunk of 4000 bytes ends long before the
    // descriptor, so the parser has to wait for more.
    for (size_t chunk : {size_t(0), size_t(4000)}) {
        auto run = AudioTest::ParseFile(CreateFileIso9660(), ReadBytes(image), chunk ? std::vector<size_t>{chunk} : std::vector<size_t>{});
        EXPECT_EQ(run->General("Format"), "ISO 9660") << chunk;
    }
}

TEST(Iso9660Recogniser, Descriptors) {
    struct Case {
        const char* what;
        Bytes data;
        bool named;
    } const cases[] = {
        {"primary volume descriptor", Image(70000, 1), true},
        {"exactly 65536 bytes", Image(65536, 1), true},
        {"a valid descriptor in a file of 40000 bytes", Image(40000, 1), false},
        {"supplementary descriptor", Image(70000, 2), false},
        {"zeros", Bytes(70000, 0), false},
    };
    // The 40000-byte image holds its whole descriptor, which ends at 32768 + 2048 = 34816, yet
    // stays unnamed, while 65536 bytes are enough.
    for (const Case& c : cases) {
        for (size_t chunk : {size_t(0), size_t(3000)}) {
            auto run = AudioTest::ParseFile(CreateFileIso9660(), c.data, chunk ? std::vector<size_t>{chunk} : std::vector<size_t>{});
            EXPECT_EQ(run->Accepted(), c.named) << c.what << ", chunk " << chunk;
            EXPECT_EQ(run->General("Format"), c.named ? "ISO 9660" : "") << c.what << ", chunk " << chunk;
        }
    }
}
