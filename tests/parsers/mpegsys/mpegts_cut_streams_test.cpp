// Transport streams cut in the middle of a group of pictures, as a recording of a broadcast
// begins: the frames before the first picture the video parser can read are frames of the
// stream, their time stamps say how long it lasts. ffmpeg's files against ffprobe's packets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/parsers/mxf/gxf_lxf_test_support.h"

using namespace GxfLxfTest;
using namespace QuillonFixtures;

namespace {

std::string Probe(const std::string& path, const std::string& entry) {
    std::string out;
    if (FILE* pipe = popen(("ffprobe -v error -count_packets -select_streams v:0 -show_entries " + entry +
                            " -of default=nw=1:nk=1 '" + path + "' 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        pclose(pipe);
    }
    return out.substr(0, out.find('\n'));
}

}  // namespace

// AVC with a non-IDR key frame every 2 s (an open GOP) and MPEG-2 video, each cut after a
// fifth of its packets: the frame count is ffprobe's packets, the duration theirs.
TEST(MpegTsCutStreams, FramesBeforeTheFirstReadablePicture) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0 || std::system("ffprobe -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    TempFolder folder("mpegts_cut");
    const struct {
        const char* name;
        const char* codec;
    } cases[] = {
        {"avc", "-c:v libx264 -x264-params open-gop=1:keyint=50 -pix_fmt yuv420p"},
        {"mpeg2", "-c:v mpeg2video -g 50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = folder.Path(std::string(c.name) + ".ts");
        if (std::system(("ffmpeg -nostdin -v quiet -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 15 " + std::string(c.codec) +
                         " '" + whole + "'").c_str()) != 0)
            continue;  // an encoder this ffmpeg lacks
        std::ifstream in(whole, std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t cut = data.size() / 188 / 5 * 188;
        const std::string path = folder.Path(std::string(c.name) + "_cut.ts");
        std::ofstream(path, std::ios::binary) << data.substr(cut);
        const Description d = Describe(path);
        const std::string packets = Probe(path, "stream=nb_read_packets");
        EXPECT_EQ(d.Video("FrameCount"), packets);
        // The packets' frames at 25 fps (ffprobe's duration adds the reordering of the last
        // presented frame).
        EXPECT_EQ(d.Video("Duration"), std::to_string(std::stoi(packets) * 40));
    }
}
