// Peak memory of the quillon program itself, whatever the form of the report: a DV
// file in which every frame has errors (so every frame is reported at verbosity 10
// and carries an error text) is analysed at two lengths in every report form, and
// a folder of many small files at two counts. The program runs as a child with
// its report going to /dev/null; its peak resident memory comes from the system.
// Prints the peaks and the growth per frame (which must stay near the 24-byte
// record plus the error text) and per file (which must stay near zero).
//
// Usage: report_memory_bench [path to quillon] [frames]   (defaults: build/quillon, 6000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/dif_writer.h"

namespace fs = std::filesystem;
using namespace QuillonFixtures;

namespace {

// Frames whose every DIF sequence has concealed blocks and audio errors.
void WriteDamagedTape(const std::string& path, uint64_t frames) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    DvFrameDesc desc;
    desc.pal = true;
    desc.timeCode = DvTime{1, 0, 0, 0};
    desc.recDate = DvDate{2009, 3, 14};
    desc.recTime = DvTime{12, 30, 0, 0x3F};
    for (uint64_t done = 0; done < frames; done += 250) {
        const uint64_t n = frames - done < 250 ? frames - done : 250;
        std::vector<DvFrameDesc> descs = ConsecutiveDvFrames(desc, n + 1);
        desc = descs.back();
        descs.pop_back();
        for (DvFrameDesc& d : descs) {
            d.sta = 0xA;
            d.staSequenceMask = 0xFFF;
            d.audioErrorSequenceMask = 0x3F;
        }
        const std::vector<uint8_t> bytes = MakeDvStream(descs);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    }
    std::fclose(f);
}

// Runs the program with the arguments, standard output to /dev/null; its peak RSS in KiB.
long PeakOfRun(const std::string& program, const std::vector<std::string>& arguments) {
    std::fflush(stdout);  // the child must not print what the parent has buffered
    const pid_t child = fork();
    if (child == 0) {
        FILE* null = std::freopen("/dev/null", "w", stdout);
        (void)null;
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "run failed (status %d)\n", status);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 1 ? argv[1] : "build/quillon";
    const uint64_t frames = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 6000;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path dir = fs::path(tmp ? tmp : "/tmp") / "quillon_report_memory_bench";
    fs::remove_all(dir);
    fs::create_directories(dir);

    const std::string shortTape = (dir / "short.dv").string(), longTape = (dir / "long.dv").string();
    WriteDamagedTape(shortTape, frames / 4);
    WriteDamagedTape(longTape, frames);
    std::printf("report_memory_bench: every frame with errors, %llu and %llu frames, verbosity 10\n",
                static_cast<unsigned long long>(frames / 4), static_cast<unsigned long long>(frames));
    const char* forms[] = {"--header", "--xml", "--AppleXMLIFv5"};
    for (const char* form : forms) {
        const long small = PeakOfRun(program, {"--verbosity=10", "--footer", form, shortTape});
        const long large = PeakOfRun(program, {"--verbosity=10", "--footer", form, longTape});
        const double perFrame = (large - small) * 1024.0 / static_cast<double>(frames - frames / 4);
        std::printf("  %-15s peak %6ld KiB / %6ld KiB, growth %.0f bytes per frame\n", form, small, large, perFrame);
    }
    // The same with a log file: both destinations written as the report is built.
    {
        const std::string log = (dir / "run.log").string();
        const long large = PeakOfRun(program, {"--verbosity=10", "--xml", "--LogFile=" + log, longTape});
        std::printf("  %-15s peak %6ld KiB (long tape)\n", "--xml + log", large);
    }

    // Many small files: the peak must not follow the count.
    const uint64_t counts[] = {250, 2500};
    long peaks[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        const fs::path folder = dir / ("files" + std::to_string(counts[k]));
        fs::create_directories(folder);
        DvFrameDesc desc;
        desc.pal = true;
        desc.timeCode = DvTime{1, 0, 0, 0};
        const std::vector<uint8_t> bytes = MakeDvStream(ConsecutiveDvFrames(desc, 3));
        for (uint64_t i = 0; i < counts[k]; ++i) {
            FILE* f = std::fopen((folder / ("f" + std::to_string(i) + ".dv")).c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        peaks[k] = PeakOfRun(program, {"--xml", folder.string()});
    }
    std::printf("  small files: %llu files peak %ld KiB, %llu files peak %ld KiB, growth %.0f bytes per file\n",
                static_cast<unsigned long long>(counts[0]), peaks[0], static_cast<unsigned long long>(counts[1]),
                peaks[1], (peaks[1] - peaks[0]) * 1024.0 / static_cast<double>(counts[1] - counts[0]));
    fs::remove_all(dir);
    return 0;
}
