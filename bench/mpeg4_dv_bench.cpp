// DV in QuickTime against raw DV: opens a raw DV file and the MOV that `ffmpeg -c copy` made of
// it through the list object exactly as the command line does (ParseSpeed 1.000, the DV analysis
// on, a receiver that counts the frame events) and prints, for each, the time, MB/s, the frames
// seen and the peak resident memory of the run (each in its own child process, so that the
// figures do not mix). The MOV must stay within 1.3 times the raw time with the same flat memory.
//
// Usage: mpeg4_dv_bench RAW.dv MOVIE.mov
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/lumora_list.h"
#include "bench/bench_support.h"

using BenchSupport::CountEvent;
using BenchSupport::g_events;
using BenchSupport::PeakRssKiB;

namespace {

double RunOne(const char* path) {
    BenchSupport::WarmCache(path);
    std::ifstream sized(path, std::ios::binary | std::ios::ate);
    const double bytes = static_cast<double>(sized.tellg());
    const double seconds = BenchSupport::AnalyseAsCommandLine(path);
    std::printf("%s: %.1f MiB, %llu frames in %.3f s, %.0f MB/s, peak RSS %ld KiB\n", path, bytes / 1048576,
                static_cast<unsigned long long>(g_events), seconds, bytes / seconds / 1e6, PeakRssKiB());
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s RAW.dv MOVIE.mov\n", argv[0]);
        return 2;
    }
    double seconds[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return 1;
        const pid_t child = fork();
        if (child == 0) {
            const double s = RunOne(argv[1 + i]);
            std::fflush(stdout);
            (void)!write(pipeFds[1], &s, sizeof s);
            _exit(0);
        }
        int status = 0;
        (void)!read(pipeFds[0], &seconds[i], sizeof seconds[i]);
        waitpid(child, &status, 0);
        close(pipeFds[0]);
        close(pipeFds[1]);
    }
    std::printf("MOV / raw time: %.2f\n", seconds[1] / seconds[0]);
    return 0;
}
