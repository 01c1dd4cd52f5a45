// The referenced-file set on hand-made trees: which written names may be opened and where
// they are looked for, loops through packages, and files that are not there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "parsers/packages/referenced_file_set.h"
#include "tests/fixtures/dif_writer.h"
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
        EXPECT_EQ(d.Get(Stream_Video, "Source_Info"), c.opens ? "" : "Missing");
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
        // a names b, b names a: b's stream says so, and reaches a as the nested stream's.
        Described d(dir / "a.dxw");
        EXPECT_EQ(d.Get(Stream_General, "Format"), "DXW");
        EXPECT_EQ(d.Get(Stream_Video, "Source"), "b.dxw");
        EXPECT_EQ(d.Get(Stream_Video, "Source_Original"), "a.dxw");
        EXPECT_EQ(d.Get(Stream_Video, "Source_Original_Info"), "Circular");
    }
    // d4 reaches the DV file in d8 four levels down; from d3 it is one level too deep.
    EXPECT_EQ(Described(dir / "d4.dxw").Get(Stream_Video, "Format"), "DV");
    {
        Described d(dir / "d3.dxw");
        EXPECT_EQ(d.Get(Stream_General, "Format"), "DXW");
        EXPECT_EQ(d.Get(Stream_Video, "Format"), "");
    }
    EXPECT_EQ(Described(dir / "d0.dxw").Get(Stream_Video, "Format"), "");
}
