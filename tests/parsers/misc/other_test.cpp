// The minor-format recogniser: one table of magic bytes, each giving a General format name or
// a stream with its format.
#include <gtest/gtest.h>

#include "parsers/misc/file_other.h"
#include "tests/parsers/misc/misc_test_support.h"

using namespace MiscTest;

namespace {

// Cases builds small in-memory buffers with a magic at a chosen offset, and MagicTable gives each
// one to a new parser and compares the General format and the streams found. The other tests look
// at the Shorten version byte, at input too short to judge, and at files on disk described through
// the engine. The pointer below exists for its initialiser, which registers ReadWholeFiles during
// static initialisation so that it is set up before any test runs. GoogleTest owns the object, so
// it must not be deleted here.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

// A row names its result either in general or in kind and streamFormat. With general empty and
// kind left at Stream_General, the buffer must not be accepted.
struct MagicCase {
    const char* what;
    Bytes data;
    const char* general;  // General Format
    StreamKind kind = Stream_General;  // the stream added, General for none
    const char* streamFormat = "";
};

// Widens each byte with a zero high byte, low byte first, which gives valid UTF-16 only for ASCII
// text. "[Script Info]" becomes 26 bytes, or 28 with the mark.
Bytes Utf16(const char* s, bool bom) {
    Bytes b;
    if (bom) b = {0xFF, 0xFE};
    for (; *s; ++s) {
        b.push_back(static_cast<uint8_t>(*s));
        b.push_back(0);
    }
    return b;
}

// Near misses stand beside the real magics: the 259-byte MegaDrive row ends after "SEG", so a
// four-byte mark at 256 cannot be complete. Magics holding a zero byte are written as byte lists,
// because Text stops at the first NUL.
std::vector<MagicCase> Cases() {
    // WebP and AMV both begin with RIFF and a size, so only the four letters at offset 8 tell them
    // apart.
    Bytes riffWebp = At(64, 0, {'R', 'I', 'F', 'F', 0x40, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '});
    Bytes riffAmv = At(64, 0, {'R', 'I', 'F', 'F', 0x40, 0, 0, 0, 'A', 'M', 'V', ' ', 'L', 'I', 'S', 'T'});
    Bytes shorten = At(64, 0, Text("ajkg"));
    shorten[4] = 2;
    // A tar archive opens with a member's name, and its magic comes at 257. The buffer after this
    // one puts the same five letters at 0, where they must not count.
    Bytes tar = At(1024, 0, Text("take.dv"));
    std::copy_n("ustar", 5, tar.begin() + 257);
    Bytes ustarAt0 = At(1024, 0, Text("ustar"));
    return {
        {"RISC OS chunk file", At(32, 0, {0xC5, 0xC6, 0xCB, 0xC3}), "RISC OS Chunk data"},
        {"RISC OS music file", At(32, 0, Text("Maestro\r")), "RISC OS music file"},
        {"Mugician after one byte", At(32, 1, Text("MUGICIAN")), "Amiga Mugician"},
        {"Sidmon at 58", At(80, 58, Text("SIDMON I")), "Amiga Sidmon"},
        {"Vivo at 10", At(32, 10, Text("Vivo")), "Vivo"},
        {"Dirac", At(32, 0, Text("KW-DIRAC")), "", Stream_Video, "Dirac"},
        {"POSIX tar magic at 257", tar, "Tar archive"},
        {"tar magic at the start", ustarAt0, ""},
        {"MS Cabinet", At(32, 1, Text("MSCB")), "MS Cabinet"},
        {"DEC audio", At(32, 0, {0x2E, 0x73, 0x64, 0x00}), "DEC Audio"},
        {"MIDI", At(32, 0, Text("MThd")), "MIDI"},
        {"compress", At(32, 0, {0x1F, 0x9D, 0x90}), "Compress"},
        {"bzip2", At(32, 0, Text("BZh9")), "BZip2"},
        {"bzip1", At(32, 0, Text("BZ0")), "BZip1"},
        {"GameBoy at 260", At(300, 260, {0xCE, 0xED, 0x66, 0x66}), "GameBoy"},
        {"MegaDrive at 256", At(300, 256, Text("SEGA")), "MegaDrive"},
        {"MegaDrive mark in a 259-byte file", At(259, 256, Text("SEG")), ""},
        {"Super MegaDrive at 640", At(700, 640, Text("EAMG")), "SupeMegaDrive"},
        {"Playstation", At(32, 0, Text("PS-X EXE")), "Playstation"},
        {"Lynx", At(32, 0, {0x80, 0x08}), "Lynx"},
        {"SubRip", At(32, 0, Text("1\r\n00:00:01,000 --> ")), "", Stream_Text, "SRT"},
        {"SubRip with the line break the other way round", At(32, 0, Text("1\n\r00:00:01,000 --> ")), ""},
        {"SSA in UTF-16 with mark", At(64, 0, Utf16("[Script Info]", true)), "", Stream_Text, "SSA"},
        {"SSA in UTF-16 without mark", At(64, 0, Utf16("[Script Info]", false)), "", Stream_Text, "SSA"},
        {"AMV", riffAmv, "AMV"},
        {"WebP", riffWebp, "", Stream_Image, "WebP"},
        {"ZWF", At(32, 0, {'Z', 0, 'W', 0, 'F', 0}), "", Stream_Audio, "ZWF"},
        {"Shorten", shorten, "", Stream_Audio, "Shorten"},
        {"nothing known", At(64, 0, Text("nothing of the kind")), ""},
    };
}

}  // namespace

TEST(OtherRecogniser, MagicTable) {
    for (const MagicCase& c : Cases()) {
        // Zero stands for an empty list of chunk sizes. Five is shorter than magics such as the
        // eight-byte KW-DIRAC, so a match must not depend on how the input is divided.
        for (size_t chunk : {size_t(0), size_t(5)}) {
            auto run = AudioTest::ParseFile(CreateFileOther(), c.data, chunk ? std::vector<size_t>{chunk} : std::vector<size_t>{});
            // A stream alone is enough for acceptance: Dirac has an empty general but a video
            // kind, so it counts as named.
            const bool named = *c.general != 0 || c.kind != Stream_General;
            EXPECT_EQ(run->Accepted(), named) << c.what << ", chunk " << chunk;
            // A stream's format is copied to General by the framework when General has none.
            EXPECT_EQ(run->General("Format"), named && *c.general == 0 ? c.streamFormat : c.general) << c.what;
            // Going through all four kinds also catches a stream that should not be there: MIDI
            // must give zero for each, WebP one image and nothing else.
            for (StreamKind kind : {Stream_Video, Stream_Audio, Stream_Text, Stream_Image}) {
                const bool added = kind == c.kind;
                EXPECT_EQ(run->Count(kind), added ? 1u : 0u) << c.what << ", kind " << kind;
                if (added) {
                    EXPECT_EQ(run->Field(kind, "Format"), c.streamFormat) << c.what;
                }
            }
        }
    }
}

TEST(OtherRecogniser, ShortenVersionAndShortFiles) {
    Bytes shorten = At(64, 0, Text("ajkg"));
    // The byte straight after the four-letter magic is the version, reported as decimal text.
    shorten[4] = 2;
    auto run = AudioTest::ParseFile(CreateFileOther(), shorten);
    EXPECT_EQ(run->General("Format_Version"), "2");
    // Fifteen bytes decide nothing: the parser is neither accepted nor turned down by them.
    auto shortRun = AudioTest::ParseFile(CreateFileOther(), At(15, 0, Text("MThd")));
    EXPECT_FALSE(shortRun->Accepted());
    EXPECT_EQ(shortRun->General("Format"), "");
}

// Through the engine, a format no earlier parser takes reaches this table.
TEST(OtherRecogniser, EngineNamesMinorFormats) {
    TempFolder folder("other");
    Described d(folder.Write("song.mid", At(64, 0, Text("MThd\0\0\0\x06\0\0\0\x01\0\x60"))));
    EXPECT_EQ(d.General("Format"), "MIDI");
    Described p(folder.Write("game.exe", At(2048, 0, Text("PS-X EXE"))));
    EXPECT_EQ(p.General("Format"), "Playstation");
}
