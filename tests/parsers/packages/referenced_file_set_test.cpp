// The referenced-file set on hand-made trees: which written names may be opened and where
// they are looked for, loops through packages, and files that are not there (reported at
// the top however deep they lie).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "engine/nested_open.h"
#include "parsers/packages/referenced_file_set.h"
#include "tests/fixtures/dif_writer.h"
#include "tests/fixtures/mov_writer.h"
#include "tests/fixtures/temp_folder.h"
#include "util/wide_text.h"

using namespace LumoraLib;
using namespace QuillonFixtures;
using WoxLib::WideText;
namespace fs = std::filesystem;

namespace {

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void WriteDv(const fs::path& path, size_t frames) {
    DvFrameDesc first;
    first.pal = true;
    const std::vector<uint8_t> bytes = MakeDvStream(ConsecutiveDvFrames(first, frames));
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string DxwClip(const std::string& file) {
    return "<?xml version=\"1.0\"?>\n<indexFile xmlns=\"urn:digimetrics-xml-wrapper\">\n <clip file=\"" + file +
           "\" type=\"video\"/>\n</indexFile>\n";
}

struct Described {
    Lumora_Internal File;
    explicit Described(const fs::path& path) {
        LibraryConfig::Instance().EnsureDefaults();
        File.OpenByName(WideText::FromUtf8(path.string()));
    }
    std::string Get(StreamKind kind, const char* name, uint64_t number = 0) {
        return File.GetFieldByName(kind, number, WideText::FromUtf8(name)).EncodeUtf8();
    }
};

}  // namespace

// A name read from a package opens only a file inside the package's folder: every name below
// points at an existing DV file, and only the plain relative ones reach it.
TEST(ReferencedFileSet, WrittenNamesStayInThePackageFolder) {
    TempFolder folder("refnames");
    const fs::path top = folder.Path("top");
    const fs::path pkg = top / "pkg";
    WriteDv(top / "outside.dv", 2);
    WriteDv(pkg / "sub" / "inside.dv", 2);
    WriteDv(pkg / "sub" / "a b.dv", 2);
    struct Case {
        std::string written;
        bool opens;
    } cases[] = {
        {"sub/inside.dv", true},
        {"sub\\inside.dv", true},
        {"file:sub/a%20b.dv", true},
        {"file:sub/a%2520b.dv", true},  // escaped twice
        {"../outside.dv", false},
        {"sub/../../outside.dv", false},
        {"./sub/inside.dv", true},  // taken by its last folder level
        {(top / "outside.dv").string(), false},
        {"file://" + (top / "outside.dv").string(), false},
        {"file://localhost" + (top / "outside.dv").string(), false},
        {"C:\\outside.dv", false},
        {"http://example.invalid/outside.dv", false},
        {"sub//inside.dv", false},
        {"/dev/zero", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        WriteText(pkg / "index.dxw", DxwClip(c.written));
        Described d(pkg / "index.dxw");
        EXPECT_EQ(d.Get(Stream_General, "Format"), "DXW");
        EXPECT_EQ(d.Get(Stream_Video, "Source"), c.written);
        EXPECT_EQ(d.Get(Stream_Video, "Source_Info"), c.opens ? "" : "Refused");
        EXPECT_EQ(d.Get(Stream_Video, "Format"), c.opens ? "DV" : "");
    }
}

// Names whose folder is not beside the package are looked for by their file name, then by
// their last folder level; a list that does not share one folder is not.
TEST(ReferencedFileSet, NamesOfAnotherMachine) {
    TempFolder folder("refmoved");
    const fs::path pkg = folder.Path("pkg");
    WriteDv(pkg / "f1.dv", 1);
    WriteDv(pkg / "f2.dv", 1);
    WriteDv(pkg / "SUB" / "g1.dv", 1);
    const WideText owner = WideText::FromUtf8((pkg / "index.dxw").string());
    const auto resolve = [&](std::vector<const char16_t*> written) {
        std::vector<WideText> names;
        for (const char16_t* w : written) names.emplace_back(w);
        std::vector<std::string> out;
        for (const WideText& name : ReferencedFileSet::ResolveNames(owner, names)) out.push_back(name.EncodeUtf8());
        return out;
    };
    const std::string p = pkg.string() + "/";
    EXPECT_EQ(resolve({u"OLD/SUB/f1.dv", u"OLD/SUB/f2.dv"}), (std::vector<std::string>{p + "f1.dv", p + "f2.dv"}));
    EXPECT_EQ(resolve({u"D:\\OLD\\SUB\\g1.dv"}), (std::vector<std::string>{p + "SUB/g1.dv"}));
    EXPECT_EQ(resolve({u"f1.dv"}), (std::vector<std::string>{p + "f1.dv"}));
    EXPECT_TRUE(resolve({u"A/f1.dv", u"B/f2.dv"}).empty());
    EXPECT_TRUE(resolve({u"nothing.dv"}).empty() || resolve({u"nothing.dv"}).front() == p + "nothing.dv");
    // A name cut to its file part still may not climb out.
    EXPECT_TRUE(resolve({u"x/../y"}).empty());
}

// A package that names itself, or a file that names the package above it, is "Circular" and
// the analysis ends; so does a chain of packages deeper than any real one.
TEST(ReferencedFileSet, LoopsAreCut) {
    TempFolder folder("refloops");
    const fs::path dir = folder.Path("loops");
    WriteText(dir / "self.dxw", DxwClip("self.dxw"));
    WriteText(dir / "a.dxw", DxwClip("b.dxw"));
    WriteText(dir / "b.dxw", DxwClip("a.dxw"));
    for (int i = 0; i < 8; ++i) WriteText(dir / ("d" + std::to_string(i) + ".dxw"), DxwClip("d" + std::to_string(i + 1) + ".dxw"));
    WriteDv(dir / "d8.dxw", 1);  // the end of the chain is DV, whatever its name
    {
        Described d(dir / "self.dxw");
        EXPECT_EQ(d.Get(Stream_Video, "Source_Info"), "Circular");
    }
    {
        // a names b, b names a: b's stream says so, and reaches a as a stream of its own.
        Described d(dir / "a.dxw");
        EXPECT_EQ(d.Get(Stream_General, "Format"), "DXW");
        ASSERT_EQ(d.File.CountStreamsOrFields(Stream_Video), 2u);
        EXPECT_EQ(d.Get(Stream_Video, "Source"), "b.dxw");
        EXPECT_EQ(d.Get(Stream_Video, "Source_Info"), "");
        EXPECT_EQ(d.Get(Stream_Video, "Source", 1), "a.dxw");
        EXPECT_EQ(d.Get(Stream_Video, "Source_Info", 1), "Circular");
    }
    // d4 reaches the DV file in d8 four levels down; from d3 it is one level too deep, and
    // the cut, made four levels down, is reported at the top.
    EXPECT_EQ(Described(dir / "d4.dxw").Get(Stream_Video, "Format"), "DV");
    for (const char* top : {"d3.dxw", "d0.dxw"}) {
        SCOPED_TRACE(top);
        Described d(dir / top);
        EXPECT_EQ(d.Get(Stream_General, "Format"), "DXW");
        EXPECT_EQ(d.Get(Stream_Video, "Format"), "");
        const uint64_t videos = d.File.CountStreamsOrFields(Stream_Video);
        ASSERT_EQ(videos, 2u);
        EXPECT_EQ(d.Get(Stream_Video, "Source_Info", 1), "Circular");
    }
}

namespace {

std::string Dxw(const std::vector<std::string>& files, const char* type = "video") {
    std::string xml = "<?xml version=\"1.0\"?>\n<indexFile xmlns=\"urn:digimetrics-xml-wrapper\">\n";
    for (const std::string& file : files) xml += " <clip file=\"" + file + "\" type=\"" + type + "\"/>\n";
    return xml + "</indexFile>\n";
}

std::string AssetMap(const std::vector<std::string>& paths) {
    std::string xml = "<?xml version=\"1.0\"?>\n<AssetMap><AssetList>\n";
    for (const std::string& path : paths)
        xml += " <Asset><ChunkList><Chunk><Path>" + path + "</Path></Chunk></ChunkList></Asset>\n";
    return xml + "</AssetList></AssetMap>\n";
}

std::string P2Clip() {
    return "<?xml version=\"1.0\"?>\n<P2Main><ClipContent><EssenceList><Video><FrameRate>25p</FrameRate></Video>"
           "</EssenceList></ClipContent></P2Main>\n";
}

const char* kXdcamClip = "<?xml version=\"1.0\"?>\n<NonRealTimeMeta><Duration value=\"2\"/></NonRealTimeMeta>\n";

uint64_t SizeOf(const fs::path& path) { return static_cast<uint64_t>(fs::file_size(path)); }

}  // namespace

// A symbolic link inside a package is followed, and the file it leads to is opened only when
// it lies inside the package's folder and is a regular file; whichever package names it, by a
// name read from its XML or by one it builds from its own path.
TEST(ReferencedFileSet, LinksOutOfThePackageAreRefused) {
    TempFolder folder("reflinks");
    const fs::path top = folder.Path("top");
    const fs::path pkg = top / "pkg";
    WriteDv(top / "outside.dv", 2);
    WriteText(top / "secret.txt", "not for the package\n");
    WriteDv(pkg / "sub" / "inside.dv", 2);
    fs::create_symlink(top / "secret.txt", pkg / "pw");
    fs::create_symlink(top / "outside.dv", pkg / "out.dv");
    fs::create_symlink("/dev/zero", pkg / "zero.dv");
    fs::create_symlink(top, pkg / "up");
    fs::create_symlink(top / "nothing.dv", pkg / "dangling.dv");
    fs::create_symlink("sub/inside.dv", pkg / "in.dv");
    struct Case {
        const char* written;
        const char* info;  // "" when the file opens
    } cases[] = {
        {"pw", "Refused"},           {"out.dv", "Refused"},      {"zero.dv", "Refused"},
        {"up/outside.dv", "Refused"}, {"dangling.dv", "Missing"}, {"in.dv", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        WriteText(pkg / "index.dxw", DxwClip(c.written));
        Described d(pkg / "index.dxw");
        EXPECT_EQ(d.Get(Stream_Video, "Source"), c.written);
        EXPECT_EQ(d.Get(Stream_Video, "Source_Info"), c.info);
        // Only a file of the package counts in its size.
        const uint64_t own = SizeOf(pkg / "index.dxw");
        EXPECT_EQ(d.Get(Stream_General, "FileSize"),
                  std::to_string(*c.info == 0 ? own + SizeOf(pkg / "sub" / "inside.dv") : own));
        // An asset map knows no kind: the refused file is named on a Chapters stream.
        WriteText(pkg / "am.xml", AssetMap({c.written}));
        Described am(pkg / "am.xml");
        if (*c.info != 0) {
            ASSERT_EQ(am.File.CountStreamsOrFields(Stream_Chapters), 1u);
            EXPECT_EQ(am.Get(Stream_Chapters, "Source"), c.written);
            EXPECT_EQ(am.Get(Stream_Chapters, "Source_Info"), c.info);
        }
    }

    // Names a package builds from its own path are opened the same way.
    const fs::path card = pkg / "CARD" / "CONTENTS";
    WriteText(card / "CLIP" / "0001AB.XML", P2Clip());
    fs::create_directories(card / "VIDEO");
    const fs::path xdcam = pkg / "XDCAM" / "Clip";
    WriteText(xdcam / "C0001M01.XML", kXdcamClip);
    const fs::path take = pkg / "TakeA";
    WriteText(take / "info.xml", "<SEQUENCEINFO/>");
    fs::create_directories(take / "TakeA_0000");
    for (const fs::path& target : {top / "outside.dv", fs::path("/dev/zero")}) {
        SCOPED_TRACE(target.string());
        for (const fs::path& link : {card / "VIDEO" / "0001AB.MXF", xdcam / "C0001.MXF", take / "TakeA_0000" / "TakeA_000000.dv"}) {
            fs::remove(link);
            fs::create_symlink(target, link);
        }
        Described p2(card / "CLIP" / "0001AB.XML");
        EXPECT_EQ(p2.Get(Stream_General, "Format"), "P2 Clip");
        EXPECT_EQ(p2.Get(Stream_Video, "Source_Info"), "Refused");
        EXPECT_EQ(p2.Get(Stream_Video, "Format"), "");
        EXPECT_EQ(p2.Get(Stream_General, "FileSize"), std::to_string(SizeOf(card / "CLIP" / "0001AB.XML")));
        Described x(xdcam / "C0001M01.XML");
        EXPECT_EQ(x.Get(Stream_General, "Format"), "XDCAM Clip");
        EXPECT_EQ(x.File.CountStreamsOrFields(Stream_Video), 0u);
        EXPECT_EQ(x.Get(Stream_General, "FileSize"), std::to_string(SizeOf(xdcam / "C0001M01.XML")));
        Described seq(take / "info.xml");
        EXPECT_EQ(seq.Get(Stream_Video, "Source_Info"), "Refused");
        EXPECT_EQ(seq.Get(Stream_Video, "Format"), "");
    }
}

// A file that is not there, names its owner or is refused leaves its name and the reason on a
// stream of its own, Other when the package does not say what the file holds.
TEST(ReferencedFileSet, EveryFileNotOpenedIsReported) {
    TempFolder folder("refreport");
    const fs::path pkg = folder.Path("pkg");
    WriteText(pkg / "am.xml", AssetMap({"VIDEO.mxf", "am.xml", "../x.mxf"}));
    Described am(pkg / "am.xml");
    EXPECT_EQ(am.Get(Stream_General, "Format"), "DCP");
    ASSERT_EQ(am.File.CountStreamsOrFields(Stream_Chapters), 3u);
    const char* expected[][2] = {{"VIDEO.mxf", "Missing"}, {"am.xml", "Circular"}, {"../x.mxf", "Refused"}};
    for (uint64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(am.Get(Stream_Chapters, "Source", i), expected[i][0]);
        EXPECT_EQ(am.Get(Stream_Chapters, "Source_Info", i), expected[i][1]);
        EXPECT_EQ(am.Get(Stream_Chapters, "ID", i), std::to_string(i + 1));
    }
    // A DXW clip of a type it does not know.
    WriteText(pkg / "index.dxw", Dxw({"absent.dv"}, "Video"));
    Described dxw(pkg / "index.dxw");
    ASSERT_EQ(dxw.File.CountStreamsOrFields(Stream_Chapters), 1u);
    EXPECT_EQ(dxw.Get(Stream_Chapters, "Source"), "absent.dv");
    EXPECT_EQ(dxw.Get(Stream_Chapters, "Source_Info"), "Missing");
}

// Every file a package reaches and does not use is reported at the top, whatever the depth:
// the files a nested package lacks (every one of them, of every kind), a name dropped as the
// same file as an earlier one that was not used, and an XDCAM clip's missing essence.
TEST(ReferencedFileSet, FilesNotUsedBelowReachTheTop) {
    TempFolder folder("refbelow");
    const fs::path top = folder.Path("top");
    const fs::path pkg = top / "pkg";
    WriteDv(pkg / "a.dv", 1);
    WriteDv(top / "outside" / "outside.dv", 1);
    {
        // The nested package's first clip is missing: the receiving stream takes the DV file
        // after it, and both missing files get streams of their own.
        WriteText(pkg / "mid.dxw", Dxw({"gone1.dv", "a.dv", "gone2.dv"}));
        WriteText(pkg / "top.dxw", Dxw({"mid.dxw"}));
        Described d(pkg / "top.dxw");
        ASSERT_EQ(d.File.CountStreamsOrFields(Stream_Video), 3u);
        EXPECT_EQ(d.Get(Stream_Video, "Source"), "mid.dxw");
        EXPECT_EQ(d.Get(Stream_Video, "Format"), "DV");
        EXPECT_EQ(d.Get(Stream_Video, "Source_Info"), "");
        for (uint64_t i : {1u, 2u}) {
            EXPECT_EQ(d.Get(Stream_Video, "Source", i), "gone" + std::to_string(i) + ".dv");
            EXPECT_EQ(d.Get(Stream_Video, "Source_Info", i), "Missing");
        }
        EXPECT_EQ(d.Get(Stream_Video, "ID", 1), "1-1");
        EXPECT_EQ(d.Get(Stream_Video, "ID", 2), "1-3");
    }
    {
        // An asset map below an asset map: each of its Chapters streams, not only the first.
        WriteText(pkg / "inner.xml", AssetMap({"x.mxf", "y.mxf", "../z.mxf"}));
        WriteText(pkg / "outer.xml", AssetMap({"inner.xml"}));
        Described d(pkg / "outer.xml");
        ASSERT_EQ(d.File.CountStreamsOrFields(Stream_Chapters), 4u);
        const char* expected[][2] = {{"x.mxf", "Missing"}, {"y.mxf", "Missing"}, {"../z.mxf", "Refused"}};
        for (uint64_t i = 0; i < 3; ++i) {
            EXPECT_EQ(d.Get(Stream_Chapters, "Source", i + 1), expected[i][0]);
            EXPECT_EQ(d.Get(Stream_Chapters, "Source_Info", i + 1), expected[i][1]);
        }
    }
    {
        // The second name resolves to the same place as the first: both are reported.
        const std::string absolute = (top / "outside" / "outside.dv").string();
        WriteText(pkg / "dup.dxw", Dxw({absolute, "../outside/outside.dv"}));
        Described d(pkg / "dup.dxw");
        ASSERT_EQ(d.File.CountStreamsOrFields(Stream_Video), 2u);
        EXPECT_EQ(d.Get(Stream_Video, "Source", 0), absolute);
        EXPECT_EQ(d.Get(Stream_Video, "Source", 1), "../outside/outside.dv");
        EXPECT_EQ(d.Get(Stream_Video, "Source_Info", 0), "Refused");
        EXPECT_EQ(d.Get(Stream_Video, "Source_Info", 1), "Refused");
        // Named twice and read: one stream, as before.
        WriteText(pkg / "twice.dxw", Dxw({"a.dv", "a.dv"}));
        EXPECT_EQ(Described(pkg / "twice.dxw").File.CountStreamsOrFields(Stream_Video), 1u);
    }
    {
        // An XDCAM clip without its essence, and one whose essence leads out of the folder.
        const fs::path clip = pkg / "XDCAM" / "Clip";
        WriteText(clip / "C0001M01.XML", kXdcamClip);
        Described missing(clip / "C0001M01.XML");
        EXPECT_EQ(missing.Get(Stream_General, "Format"), "XDCAM Clip");
        ASSERT_EQ(missing.File.CountStreamsOrFields(Stream_Chapters), 1u);
        EXPECT_EQ(missing.Get(Stream_Chapters, "Source"), (clip / "C0001").string());
        EXPECT_EQ(missing.Get(Stream_Chapters, "Source_Info"), "Missing");
        fs::create_symlink(top / "outside" / "outside.dv", clip / "C0001.MXF");
        Described refused(clip / "C0001M01.XML");
        ASSERT_EQ(refused.File.CountStreamsOrFields(Stream_Chapters), 1u);
        EXPECT_EQ(refused.Get(Stream_Chapters, "Source"), (clip / "C0001.MXF").string());
        EXPECT_EQ(refused.Get(Stream_Chapters, "Source_Info"), "Refused");
        EXPECT_EQ(refused.File.CountStreamsOrFields(Stream_Video), 0u);
    }
}

// An XDCAM clip whose essence is an asset map naming the clip again: the loop is cut where it
// closes, as for every nested analysis (it recursed until the stack overflowed).
TEST(ReferencedFileSet, LoopThroughAnXdcamClipIsCut) {
    TempFolder folder("refxdcam");
    const fs::path dir = folder.Path("Clip");
    WriteText(dir / "C0001M01.XML", kXdcamClip);
    WriteText(dir / "C0001.MXF", AssetMap({"C0001M01.XML"}));
    Described d(dir / "C0001M01.XML");
    EXPECT_EQ(d.Get(Stream_General, "Format"), "XDCAM Clip");
    EXPECT_EQ(d.Get(Stream_Chapters, "Source"), "C0001M01.XML");
    EXPECT_EQ(d.Get(Stream_Chapters, "Source_Info"), "Circular");
    // Entered through the asset map, the same loop ends one level later.
    Described am(dir / "C0001.MXF");
    EXPECT_EQ(am.Get(Stream_General, "Format"), "DCP");
}

// A file named many times is one record, the bytes of each file count once in the total
// however many packages reach it, and one top-level open reaches a bounded number of files.
TEST(ReferencedFileSet, ReachIsBounded) {
    TempFolder folder("refreach");
    const fs::path dir = folder.Path("pkg");
    WriteDv(dir / "clip.dv", 2);
    const auto times = [](const std::string& name, size_t n) { return std::vector<std::string>(n, name); };
    WriteText(dir / "a.dxw", Dxw(times("b.dxw", 20)));
    WriteText(dir / "b.dxw", Dxw(times("c.dxw", 20)));
    WriteText(dir / "c.dxw", Dxw(times("clip.dv", 20)));
    {
        Described d(dir / "a.dxw");
        EXPECT_EQ(d.File.CountStreamsOrFields(Stream_Video), 1u);
        EXPECT_EQ(d.Get(Stream_Video, "Format"), "DV");
        EXPECT_EQ(d.Get(Stream_General, "FileSize"),
                  std::to_string(SizeOf(dir / "a.dxw") + SizeOf(dir / "b.dxw") + SizeOf(dir / "c.dxw") +
                                 SizeOf(dir / "clip.dv")));
    }
    {
        // Two packages below one name the same file: its bytes once.
        WriteText(dir / "top.dxw", Dxw({"c.dxw", "d.dxw"}));
        WriteText(dir / "d.dxw", Dxw({"clip.dv"}));
        Described d(dir / "top.dxw");
        EXPECT_EQ(d.File.CountStreamsOrFields(Stream_Video), 2u);
        EXPECT_EQ(d.Get(Stream_General, "FileSize"),
                  std::to_string(SizeOf(dir / "top.dxw") + SizeOf(dir / "c.dxw") + SizeOf(dir / "d.dxw") +
                                 SizeOf(dir / "clip.dv")));
    }
    {
        std::vector<std::string> names;
        for (size_t i = 0; i < ReferenceReach::kMaxFiles + 76; ++i) names.push_back("missing_" + std::to_string(i) + ".dv");
        WriteText(dir / "many.dxw", Dxw(names));
        Described d(dir / "many.dxw");
        ASSERT_EQ(d.File.CountStreamsOrFields(Stream_Video), ReferenceReach::kMaxFiles);
        EXPECT_EQ(d.Get(Stream_Video, "Source_Info", ReferenceReach::kMaxFiles - 1), "Missing");
        ASSERT_EQ(d.File.CountStreamsOrFields(Stream_Chapters), 1u);
        EXPECT_EQ(d.Get(Stream_Chapters, "Source"), names[ReferenceReach::kMaxFiles]);
        EXPECT_EQ(d.Get(Stream_Chapters, "Source_Info"), "Left out: 76 files from this one on (one open reaches at most 1024 files)");
    }
}

#ifdef QUILLON_BINARY
namespace {

// The program's report of a file (every frame's row, the footer).
std::string Report(const fs::path& path) {
    const std::string command = "'" QUILLON_BINARY "' --verbosity=10 --footer '" + path.string() + "' 2>&1";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

}  // namespace

// DV reached through a reference is analysed as the file is: a wrapper's clip, a reference
// movie's media (its video track alone, or its video and sound tracks both naming the file),
// a wrapper naming the file and a wrapper of it, two wrappers below one naming it. Every frame's
// row is listed once, as in the report of the DV file itself, without a frame count warning.
TEST(ReferencedFileSet, DvReachedThroughAReferenceIsAnalysedOnce) {
    TempFolder folder("refdv");
    const fs::path dir = folder.Path("pkg");
    DvFrameDesc first;
    first.pal = true;
    first.timeCode = DvTime{10, 0, 0, 0};
    first.recDate = DvDate{2005, 6, 7};
    first.recTime = DvTime{8, 9, 10, 0x3F};
    std::vector<DvFrameDesc> frames = ConsecutiveDvFrames(first, 12);
    frames[0].recStart = true;
    frames[5].timeCode = DvTime{10, 0, 7, 0};  // a time code jump, so that rows differ
    fs::create_directories(dir);
    {
        const std::vector<uint8_t> bytes = MakeDvStream(frames);
        std::ofstream(dir / "tape.dv", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    WriteText(dir / "tape.dxw", Dxw({"tape.dv"}));
    WriteText(dir / "nest.dxw", Dxw({"tape.dxw", "tape.dv"}));
    WriteText(dir / "top.dxw", Dxw({"tape.dxw", "nest.dxw"}));
    auto aliasMovie = [&](const fs::path& path, bool withSound) {
        MovDesc desc;
        MovTrackDesc video;
        video.aliasFileName = "tape.dv";
        for (size_t i = 0; i < frames.size(); ++i) video.samples.push_back(std::vector<uint8_t>(4, 0));
        desc.tracks.push_back(video);
        if (withSound) {
            MovTrackDesc sound;
            sound.handler = "soun";
            sound.fourCc = "sowt";
            sound.timeScale = 48000;
            sound.aliasFileName = "tape.dv";
            sound.samples.push_back(std::vector<uint8_t>(4, 0));
            desc.tracks.push_back(sound);
        }
        const std::vector<uint8_t> bytes = MakeMov(desc);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    aliasMovie(dir / "ref.mov", false);
    aliasMovie(dir / "both.mov", true);
    const std::string tape = Report(dir / "tape.dv");
    ASSERT_NE(tape.find("Frame Count: 12"), std::string::npos) << tape;
    for (const char* name : {"tape.dxw", "ref.mov", "both.mov", "nest.dxw", "top.dxw"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Report(dir / name), tape);
    }
}
#endif
