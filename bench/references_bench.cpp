// Packages that reference without limit: a DXW naming 8,000 files that are not there, and
// three DXW files each naming the next twenty times (8,000 paths to one DV file). Prints the
// seconds each takes, the streams it gives and its General FileSize.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "tests/fixtures/dif_writer.h"

using namespace LumoraLib;
namespace fs = std::filesystem;

namespace {

std::string Dxw(const std::string& clips) {
    return "<?xml version=\"1.0\"?>\n<indexFile xmlns=\"urn:digimetrics-xml-wrapper\">\n" + clips + "</indexFile>\n";
}

// The name goes into the attribute unescaped, so it must hold no quote, ampersand or angle
// bracket.
std::string Clip(const std::string& file) { return " <clip file=\"" + file + "\" type=\"video\"/>\n"; }

// Times only the construction of the object and OpenByName: the clock is read again before the
// streams are counted and FileSize is fetched, so those queries add nothing to the seconds.
void Run(const char* what, const fs::path& path) {
    const auto start = std::chrono::steady_clock::now();
    Lumora_Internal file;
    file.OpenByName(WoxLib::WideText::FromUtf8(path.string()));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uint64_t streams = 0;
    // Starts at Stream_Video, so the General stream is not in the count.
    for (int kind = Stream_Video; kind <= Stream_Menu; ++kind) streams += file.CountStreamsOrFields(kind);
    std::printf("%-44s %8.3f s  %5llu streams  FileSize %s\n", what, seconds, static_cast<unsigned long long>(streams),
                file.GetFieldByName(Stream_General, 0, WoxLib::WideText(u"FileSize")).EncodeUtf8().c_str());
}

}  // namespace

int main() {
    LibraryConfig::Instance().EnsureDefaults();
    // The process id keeps runs going on at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("quillon_references_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);

    std::string clips;
    // The names all differ, missing_0.mxf to missing_7999.mxf, so an answer kept for one cannot
    // serve another.
    for (int i = 0; i < 8000; ++i) clips += Clip("missing_" + std::to_string(i) + ".mxf");
    // The temporary stream closes at the end of the statement, so the file is complete before Run
    // opens it.
    std::ofstream(dir / "missing.dxw") << Dxw(clips);

    QuillonFixtures::DvFrameDesc first;
    first.pal = true;
    const std::vector<uint8_t> dv = QuillonFixtures::MakeDvStream(QuillonFixtures::ConsecutiveDvFrames(first, 10));
    std::ofstream(dir / "clip.dv", std::ios::binary).write(reinterpret_cast<const char*>(dv.data()), dv.size());
    // name[level] refers to next[level]: a.dxw to b.dxw, b.dxw to c.dxw, c.dxw to clip.dv, which
    // makes 20 * 20 * 20 = 8,000 paths.
    const char* next[] = {"b.dxw", "c.dxw", "clip.dv"};
    const char* name[] = {"a.dxw", "b.dxw", "c.dxw"};
    for (int level = 0; level < 3; ++level) {
        std::string twenty;
        for (int i = 0; i < 20; ++i) twenty += Clip(next[level]);
        std::ofstream(dir / name[level]) << Dxw(twenty);
    }

    Run("DXW naming 8,000 missing files", dir / "missing.dxw");
    Run("3 DXW naming the next 20 times (8,000 paths)", dir / "a.dxw");
    // A yardstick for the FileSize printed just above: the bytes on disk with no file counted
    // twice.
    uint64_t distinct = 0;
    for (const char* f : {"a.dxw", "b.dxw", "c.dxw", "clip.dv"}) distinct += fs::file_size(dir / f);
    std::printf("%-44s %llu\n", "sum of the four files, each once", static_cast<unsigned long long>(distinct));
    fs::remove_all(dir);
    return 0;
}
