// A QuickTime DV movie whose sample table lists one frame N times at one offset (an edit that
// holds a frame writes it so): each listed sample is a frame of the movie, and each must cost
// what a frame read once costs, whatever N. Writes the movie for three N with the fixture
// writers, opens it through the list object as the command line does (ParseSpeed 1.000, the DV
// analysis on) and prints, for each N, the frame events, the time and the time per listed
// sample, which must stay flat as N grows and at most that of three frames listed in turn.
//
// Usage: mpeg4_repeated_sample_bench [N1 N2 N3] [folder]   (default 10000 100000 1000000 in
// $TMPDIR or /tmp)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tests/fixtures/dif_writer.h"
#include "tests/fixtures/mov_writer.h"

using BenchSupport::g_events;

int main(int argc, char** argv) {
    std::vector<size_t> counts = {10000, 100000, 1000000};
    if (argc >= 4) {
        for (int i = 0; i < 3; ++i) counts[i] = std::strtoull(argv[1 + i], nullptr, 10);
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = argc >= 5 ? argv[4] : (tmp != nullptr ? tmp : "/tmp");
    const std::string path = folder + "/mpeg4_repeated_sample_bench.mov";

    QuillonFixtures::DvFrameDesc frame;
    frame.pal = true;
    frame.timeCode = QuillonFixtures::DvTime{1, 0, 0, 0};
    QuillonFixtures::MovTrackDesc video;
    video.fourCc = "dvcp";
    video.timeScale = 25;
    for (const QuillonFixtures::DvFrameDesc& f : QuillonFixtures::ConsecutiveDvFrames(frame, 3))
        video.samples.push_back(QuillonFixtures::MakeDvFrame(f));
    // The yardstick: the same count of samples over three frames in turn, each a frame read
    // after a jump back as a table out of file order makes it.
    for (const size_t frames : {size_t(1), size_t(3)}) {
        std::printf("%s\n", frames == 1 ? "one PAL frame listed N times" : "three PAL frames listed in turn, N in all");
        for (size_t n : counts) {
            QuillonFixtures::MovDesc desc;
            desc.tracks.push_back(video);
            desc.tracks[0].listed.resize(n);
            for (size_t i = 0; i < n; ++i) desc.tracks[0].listed[i] = i % frames;
            const std::vector<uint8_t> movie = QuillonFixtures::MakeMov(desc);
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
            BenchSupport::WarmCache(path);
            const double seconds = BenchSupport::AnalyseAsCommandLine(path);
            std::printf("  N %8zu: %8llu frames in %7.3f s, %6.2f us per listed sample\n", n,
                        static_cast<unsigned long long>(g_events), seconds, seconds * 1e6 / static_cast<double>(n));
        }
    }
    std::remove(path.c_str());
    return 0;
}
