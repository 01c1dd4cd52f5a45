// The Matroska parser on files of general tools, against their own readers: ffmpeg's files
// (DV as V_MS/VFW/FOURCC 'dvsd' beside PCM audio, to a file and live to a pipe; PCM, ADPCM,
// AAC, AC-3 and MPEG audio tracks) against ffprobe and mkvmerge -J, and mkvmerge's files
// (lacing, zlib compression, chapters, tags, attachments) against mkvmerge -J and mkvinfo.
// The DV road: the rows of the program on DV in Matroska are those of the raw DV. ffmpeg's file
// with its Tracks moved after the clusters reads as the file it came from.
#include "tests/parsers/containers/mk_test_support.h"

using namespace MkTest;

namespace {

std::string Probe(const std::string& path, const std::string& entry, const char* stream) {
    return Shell("ffprobe -v error -count_packets -select_streams " + std::string(stream) + " -show_entries " + entry +
                 " -of default=nw=1:nk=1 '" + path + "' 2>/dev/null");
}

// One property of mkvmerge -J's first track of a type ("video", "audio").
std::string MkvmergeTrack(const std::string& path, const char* type, const char* property) {
    return Shell("mkvmerge -J '" + path + "' | python3 -c \"import json,sys; d=json.load(sys.stdin); "
                 "t=[x for x in d['tracks'] if x['type']=='" + type + "'][0]; v=t['properties'].get('" + property +
                 "', ''); print(v)\"");
}

std::string Mkvmerge(const std::string& path, const std::string& expression) {
    return Shell("mkvmerge -J '" + path + "' | python3 -c \"import json,sys; d=json.load(sys.stdin); print(" + expression + ")\"");
}

bool HaveFfmpeg() { return HaveTool("ffmpeg") && HaveTool("ffprobe"); }
bool HaveMkvtoolnix() { return HaveTool("mkvmerge") && HaveTool("mkvinfo") && HaveTool("python3"); }

}  // namespace

// DV from the DIF writer, with more frames than the frame budget of other tracks, remuxed by
// ffmpeg to a file and live to a pipe (a Segment and Clusters of unknown size): every frame
// reaches the DV analysis, and the report rows are those of the raw DV.
TEST(MkTools, DvFromFfmpegReadsAsTheRawDv) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    Folder folder;
    const size_t count = 320;
    const std::string raw = folder.Write("source.dv", Concat(DvFrames(count)));
    struct Case {
        const char* what;
        const char* output;
    };
    const Case cases[] = {{"to a file", "-f matroska '%s'"}, {"live to a pipe", "-f matroska -live 1 - > '%s'"}};
#ifdef QUILLON_BINARY
    const std::string rawRows = Rows(raw);
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.Path("dv.mkv");
        char output[512];
        std::snprintf(output, sizeof(output), c.output, path.c_str());
        const std::string command = "ffmpeg -nostdin -v quiet -y -i '" + raw + "' -c:v copy -c:a pcm_s16le " + output;
        ASSERT_EQ(std::system(command.c_str()), 0);
        Described d(path);
        EXPECT_EQ(d.General("Format"), "Matroska");
        EXPECT_EQ(d.frames, count);
        EXPECT_EQ(d.Video("Format"), "DV");
        EXPECT_EQ(d.Video("CodecID"), "dvsd");
        EXPECT_EQ(d.Video("Width"), Probe(path, "stream=width", "v:0"));
        EXPECT_EQ(d.Video("Height"), Probe(path, "stream=height", "v:0"));
        EXPECT_EQ(d.Video("DisplayAspectRatio"), "1.333");
        EXPECT_EQ(d.Audio("Format"), "PCM");
        EXPECT_EQ(d.Audio("CodecID"), "A_PCM/INT/LIT");
        EXPECT_EQ(d.Audio("SamplingRate"), Probe(path, "stream=sample_rate", "a:0"));
        EXPECT_EQ(d.Audio("Channel(s)"), Probe(path, "stream=channels", "a:0"));
        EXPECT_EQ(d.Audio("Delay"), "0");
        if (HaveMkvtoolnix()) {
            EXPECT_EQ(d.Video("UniqueID"), MkvmergeTrack(path, "video", "uid"));
            EXPECT_EQ(d.Audio("UniqueID"), MkvmergeTrack(path, "audio", "uid"));
        }
#ifdef QUILLON_BINARY
        EXPECT_EQ(Rows(path), rawRows);
#endif
    }
}

// The two real captures, remuxed: the same rows as the captures themselves.
TEST(MkTools, RealCapturesInMatroska) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    Folder folder;
    int found = 0;
    for (const char* name : {"sony_good_quality.dv", "sony_head_clog.dv"}) {
        const std::string source = std::string(QUILLON_CAPTURES_DIR) + "/" + name;
        ASSERT_TRUE(fs::exists(source)) << source;
        ++found;
        SCOPED_TRACE(name);
        const std::string path = folder.Path("capture.mkv");
        const std::string command = "ffmpeg -nostdin -v quiet -y -i '" + source + "' -c:v copy -c:a pcm_s16le -f matroska '" + path + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        Described d(path);
        EXPECT_EQ(d.Video("Format"), "DV");
        EXPECT_NE(d.frames, 0u);
#ifdef QUILLON_BINARY
        EXPECT_EQ(Rows(path), Rows(source));
#endif
    }
    if (found == 0) GTEST_SKIP() << "no sample captures";
}

TEST(MkTools, AudioTracksOfFfmpeg) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* encoder;
        const char* codecId;  // ours
        const char* format;
        const char* matroskaCodecId;
    };
    const Case cases[] = {
        {"pcm_s16le", "A_PCM/INT/LIT", "PCM", "A_PCM/INT/LIT"},
        {"pcm_s24le", "A_PCM/INT/LIT", "PCM", "A_PCM/INT/LIT"},
        {"adpcm_ms", "2", "ADPCM", "A_MS/ACM"},
        {"aac", "A_AAC", "AAC", "A_AAC"},
        {"ac3", "A_AC3", "AC-3", "A_AC3"},
        {"mp2", "A_MPEG/L2", "MPEG Audio", "A_MPEG/L2"},
    };
    Folder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoder);
        const std::string path = folder.Path(std::string(c.encoder) + ".mkv");
        const std::string command = std::string("ffmpeg -nostdin -v quiet -y -f lavfi -i sine=frequency=440:duration=2:sample_rate=48000 -ac 2 -c:a ") +
                                    c.encoder + " -f matroska '" + path + "'";
        if (std::system(command.c_str()) != 0) continue;  // an encoder this ffmpeg lacks
        Described d(path);
        EXPECT_EQ(d.Count(Stream_Audio), 1u);
        EXPECT_EQ(d.Audio("Format"), c.format);
        EXPECT_EQ(d.Audio("CodecID"), c.codecId);
        EXPECT_EQ(d.Audio("SamplingRate"), Probe(path, "stream=sample_rate", "a:0"));
        EXPECT_EQ(d.Audio("Channel(s)"), Probe(path, "stream=channels", "a:0"));
        const double duration = std::stod(Probe(path, "format=duration", "a:0")) * 1000;
        EXPECT_NEAR(std::stod(d.General("Duration")), duration, 1.0);
        if (HaveMkvtoolnix()) {
            EXPECT_EQ(MkvmergeTrack(path, "audio", "codec_id"), c.matroskaCodecId);
            EXPECT_EQ(d.Audio("UniqueID"), MkvmergeTrack(path, "audio", "uid"));
        }
    }
}

// ffmpeg's video tracks start a few milliseconds in (x264 21-23 ms, MPEG-4 5, VP8 3) and the
// Segment ends with the longest track: a video track lasts from its first block, holding the
// frames ffprobe counts; with a SubRip track beside it as well.
TEST(MkTools, VideoTracksThatStartLater) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    Folder folder;
    const std::string srt = folder.Path("cues.srt");
    std::ofstream(srt) << "1\n00:00:00,500 --> 00:00:01,000\nHello\n\n2\n00:00:01,200 --> 00:00:01,800\nWorld\n";
    const struct {
        const char* name;
        const char* codecs;
        bool subtitles;
    } cases[] = {
        {"x264_aac_srt", "-c:v libx264 -c:a aac -c:s srt", true},
        {"mpeg4_ac3", "-c:v mpeg4 -c:a ac3", false},
        {"vp8_vorbis", "-c:v libvpx -c:a libvorbis", false},
        {"ffv1_flac", "-c:v ffv1 -c:a flac", false},  // from 0: as before
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Path(std::string(c.name) + ".mkv");
        const std::string command = "ffmpeg -nostdin -v quiet -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi "
                                    "-i sine=sample_rate=48000 " + (c.subtitles ? "-i '" + srt + "' -map 0 -map 1 -map 2 " : std::string()) +
                                    "-t 2 -ac 2 " + c.codecs + " '" + path + "'";
        if (std::system(command.c_str()) != 0) continue;  // an encoder this ffmpeg lacks
        Described d(path);
        ASSERT_EQ(d.Count(Stream_Video), 1u);
        EXPECT_EQ(d.Video("FrameCount"), Probe(path, "stream=nb_read_packets", "v:0"));
        // ffprobe's first and last presentation times, and one frame.
        const std::string times = Shell("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" +
                                        path + "' | sort -g | sed -n '1p;$p'");
        const size_t line = times.find('\n');
        ASSERT_NE(line, std::string::npos);
        const double first = std::stod(times.substr(0, line)) * 1000, last = std::stod(times.substr(line + 1)) * 1000;
        EXPECT_NEAR(std::stod(d.Video("Duration")), last - first + 40, 1.0);
        EXPECT_NEAR(std::stod(d.Video("Delay")), first, 1.0);
        EXPECT_NEAR(std::stod(d.General("Duration")), std::stod(Probe(path, "format=duration", "v:0")) * 1000, 1.0);
    }
}

// ffmpeg writes the artist of the file and of a track as ARTIST tags (ffprobe reads them back
// as the "artist" tag): both are the Performer.
TEST(MkTools, ArtistTagsArePerformers) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    Folder folder;
    const std::string path = folder.Path("artist.mkv");
    const std::string command = "ffmpeg -nostdin -v quiet -y -f lavfi -i sine=duration=1 -c:a pcm_s16le "
                                "-metadata artist='Some One' -metadata:s:a:0 artist=Player "
                                "-f matroska '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(Probe(path, "format_tags=artist", "a:0"), "Some One");
    EXPECT_EQ(Probe(path, "stream_tags=artist", "a:0"), "Player");
    Described d(path);
    EXPECT_EQ(d.General("Performer"), "Some One");
    EXPECT_EQ(d.General("ARTIST"), "");
    EXPECT_EQ(d.Audio("Performer"), "Player");
}

// Vorbis and Theora tracks carry their three Xiph headers, laced, as codec private: the
// tracks are described from those headers (the setup header's floor, the encoder's vendor).
TEST(MkTools, XiphTracksDescribedFromTheirHeaders) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    Folder folder;
    const std::string vorbis = folder.Path("vorbis.mkv");
    const std::string theora = folder.Path("theora.mkv");
    if (std::system(("ffmpeg -nostdin -v quiet -y -f lavfi -i sine=r=44100 -t 2 -c:a libvorbis '" + vorbis + "'").c_str()) == 0) {
        Described d(vorbis);
        EXPECT_EQ(d.Audio("Format"), "Vorbis");
        EXPECT_EQ(d.Audio("Format_Settings_Floor"), "1");
        EXPECT_EQ(d.Audio("SamplingRate"), Probe(vorbis, "stream=sample_rate", "a:0"));
    }
    if (std::system(("ffmpeg -nostdin -v quiet -y -f lavfi -i testsrc=size=160x120:rate=25 -t 1 -c:v libtheora '" + theora + "'").c_str()) == 0) {
        Described d(theora);
        EXPECT_EQ(d.Video("Format"), "Theora");
        EXPECT_EQ(d.Video("Width"), Probe(theora, "stream=width", "v:0"));
        EXPECT_EQ(d.Video("Height"), Probe(theora, "stream=height", "v:0"));
        EXPECT_NE(d.Video("Encoded_Library").find("libtheora"), std::string::npos);
    }
}

// mkvmerge's files: laced blocks (its default when remuxing MPEG audio) describe the track as
// unlaced ones do; zlib compression, chapters, tags and attachments as mkvmerge -J lists them.
TEST(MkTools, MkvmergeLacingCompressionChaptersTagsAttachments) {
    if (!HaveFfmpeg() || !HaveMkvtoolnix()) GTEST_SKIP() << "ffmpeg or mkvtoolnix is not installed";
    Folder folder;
    const std::string source = folder.Path("source.mkv");
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v quiet -y -f lavfi -i sine=frequency=440:duration=3:sample_rate=48000 -ac 2 -c:a mp2 -b:a 192k -f matroska '" +
                           source + "'").c_str()),
              0);
    std::ofstream(folder.Path("chapters.txt")) << "CHAPTER01=00:00:00.000\nCHAPTER01NAME=Intro\nCHAPTER02=00:00:01.500\nCHAPTER02NAME=Middle\n";
    std::ofstream(folder.Path("tags.xml")) << "<?xml version=\"1.0\"?>\n<Tags><Tag><Targets/><Simple><Name>DIRECTOR</Name><String>Someone</String>"
                                              "<Simple><Name>COMMENT</Name><String>inner</String></Simple></Simple></Tag></Tags>\n";
    std::ofstream(folder.Path("cover.jpg")) << std::string(2000, 'j');

    const std::string laced = folder.Path("laced.mkv");
    const std::string unlaced = folder.Path("unlaced.mkv");
    const std::string full = folder.Path("full.mkv");
    ASSERT_EQ(std::system(("mkvmerge -q -o '" + laced + "' '" + source + "'").c_str()), 0);
    ASSERT_EQ(std::system(("mkvmerge -q -o '" + unlaced + "' --disable-lacing '" + source + "'").c_str()), 0);
    ASSERT_EQ(std::system(("mkvmerge -q -o '" + full + "' --compression 0:zlib --chapters '" + folder.Path("chapters.txt") +
                           "' --global-tags '" + folder.Path("tags.xml") + "' --attachment-description 'Cover (front)' --attach-file '" +
                           folder.Path("cover.jpg") + "' --attach-file '" + folder.Path("tags.xml") + "' '" + source + "'")
                              .c_str()),
              0);
    ASSERT_NE(Shell("mkvinfo -v -v '" + laced + "' | grep -c '8 frame(s)'"), "0");  // laced indeed

    Described a(laced), b(unlaced);
    for (const char* field : {"Format", "Format_Profile", "BitRate", "SamplingRate", "Channel(s)", "Delay", "CodecID"}) {
        SCOPED_TRACE(field);
        EXPECT_EQ(a.Audio(field), b.Audio(field));
    }
    EXPECT_EQ(a.Audio("Format_Profile"), "Layer 2");
    EXPECT_EQ(a.Audio("BitRate"), "192000");

    Described d(full);
    EXPECT_EQ(d.Audio("MuxingMode"), "zlib");
    EXPECT_EQ(d.Audio("Format"), "MPEG Audio");
    EXPECT_EQ(d.Audio("Delay"), "0");
    EXPECT_EQ(d.Audio("BitRate"), "");  // compressed frames are not read
    EXPECT_EQ(Mkvmerge(full, "len(d['chapters']) and d['chapters'][0]['num_entries']"), "2");
    ASSERT_EQ(d.Count(Stream_Menu), 1u);
    EXPECT_EQ(d.Menu("00:00:00.000"), "en:Intro");
    EXPECT_EQ(d.Menu("00:00:01.500"), "en:Middle");
    EXPECT_EQ(Mkvmerge(full, "d['global_tags'][0]['num_entries']"), "2");  // the nested one counts
    EXPECT_EQ(d.General("DIRECTOR"), "Someone");
    EXPECT_EQ(d.General("DIRECTOR/Comment"), "inner");
    EXPECT_EQ(Mkvmerge(full, "len(d['attachments'])"), "2");
    EXPECT_EQ(d.General("Cover"), Mkvmerge(full, "d['attachments'][0]['description']"));
    EXPECT_EQ(d.General("Attachment"), "Yes");
    EXPECT_EQ(d.General("Encoded_Application"), Mkvmerge(full, "d['container']['properties']['writing_application']"));
    // The ENCODER tag that mkvmerge kept from ffmpeg's file names the library, as a tag replaces
    // what the segment information said.
    EXPECT_EQ(d.General("Encoded_Library"), a.General("Encoded_Library"));
}

// A size worked out from a rate is never more than the file: libvorbis's nominal rate (80 kb/s
// for a half second of a sine, VBR) times the duration promised more bytes than the short file
// has, in Matroska, WebM and Ogg alike, and is left unsaid. A constant rate's size, which the
// file holds, is still the rate times the duration.
TEST(MkTools, StreamSizeFromARateFitsTheFile) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* name;  // its extension picks ffmpeg's container
        const char* encoder;
        bool constantRate;
    };
    const Case cases[] = {
        {"vorbis.mka", "libvorbis", false}, {"vorbis.webm", "libvorbis", false}, {"vorbis.ogg", "libvorbis", false},
        {"ac3.mka", "ac3", true},           {"mp3.mka", "libmp3lame -b:a 128k", true}, {"speex.ogg", "libspeex", true},
    };
    Folder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Path(c.name);
        const std::string command = std::string("ffmpeg -nostdin -v quiet -y -f lavfi -i sine=frequency=440:duration=0.5 -c:a ") +
                                    c.encoder + " '" + path + "'";
        if (std::system(command.c_str()) != 0) continue;  // an encoder this ffmpeg lacks
        const uint64_t fileSize = std::filesystem::file_size(path);
        Described d(path);
        ASSERT_EQ(d.Count(Stream_Audio), 1u);
        const std::string size = d.Audio("StreamSize");
        if (!size.empty()) {
            EXPECT_LE(std::stoull(size), fileSize);
        }
        if (c.constantRate) {
            EXPECT_EQ(d.Audio("BitRate_Mode"), "CBR");
            ASSERT_FALSE(size.empty());
            EXPECT_EQ(std::stoull(size), std::stoull(d.Audio("Duration")) * std::stoull(d.Audio("BitRate")) / 8000);
        } else {
            EXPECT_FALSE(d.Audio("BitRate").empty());  // the nominal rate is still told
        }
    }
}

namespace {

// One element of the bytes at `at`: its identifier (with its length marker) and its whole
// span; false when no element of a known size starts there.
bool EbmlElementAt(const Bytes& b, size_t at, uint32_t& id, size_t& span, size_t& payload) {
    if (at >= b.size() || b[at] == 0) return false;
    size_t idLength = 1;
    while (idLength <= 4 && !(b[at] & (0x80 >> (idLength - 1)))) ++idLength;
    if (idLength > 4 || at + idLength >= b.size()) return false;
    id = 0;
    for (size_t k = 0; k < idLength; ++k) id = id << 8 | b[at + k];
    const size_t s = at + idLength;
    size_t sizeLength = 1;
    while (sizeLength <= 8 && !(b[s] & (0x80 >> (sizeLength - 1)))) ++sizeLength;
    if (sizeLength > 8 || s + sizeLength > b.size()) return false;
    uint64_t size = b[s] & (0xFF >> sizeLength);
    for (size_t k = 1; k < sizeLength; ++k) size = size << 8 | b[s + k];
    payload = s + sizeLength;
    if (size > b.size() - payload) return false;
    span = payload + static_cast<size_t>(size) - at;
    return true;
}

// ffmpeg's Matroska file with its Tracks moved after the last cluster, as a writer that knows
// its tracks only at the end leaves them: a SeekHead (its positions in 8 bytes) lists the Info,
// the Tracks and the Cues; the EBML header and every other element are kept as they were.
Bytes WithTracksAfterTheClusters(const Bytes& file) {
    uint32_t id = 0;
    size_t span = 0, payload = 0;
    if (!EbmlElementAt(file, 0, id, span, payload) || id != 0x1A45DFA3) return {};
    const Bytes header(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(span));
    if (!EbmlElementAt(file, span, id, span, payload) || id != MkId::Segment) return {};
    std::vector<std::pair<uint32_t, Bytes>> kept;
    Bytes tracks;
    for (size_t at = payload; at < file.size();) {
        size_t childSpan = 0, childPayload = 0;
        if (!EbmlElementAt(file, at, id, childSpan, childPayload)) return {};
        Bytes element(file.begin() + static_cast<std::ptrdiff_t>(at),
                      file.begin() + static_cast<std::ptrdiff_t>(at + childSpan));
        if (id == MkId::Tracks) {
            tracks = element;
        } else if (id != MkId::SeekHead && id != MkId::Void) {
            kept.emplace_back(id, element);
        }
        at += childSpan;
    }
    if (tracks.empty()) return {};
    size_t last = 0;
    for (size_t k = 0; k < kept.size(); ++k)
        if (kept[k].first == MkId::Cluster) last = k + 1;
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(last), {MkId::Tracks, tracks});
    auto seekHead = [&](uint64_t headSize) {
        Bytes seeks;
        uint64_t position = headSize;
        for (const auto& [code, element] : kept) {
            if (code == MkId::Info || code == MkId::Tracks || code == MkId::Cues) {
                Bytes value(8);
                for (int i = 0; i < 8; ++i) value[static_cast<size_t>(i)] = static_cast<uint8_t>(position >> (56 - 8 * i));
                AppendBytes(seeks, Ebml(MkId::Seek, Cat({Ebml(MkId::SeekID, EbmlId(code)), Ebml(MkId::SeekPosition, value)})));
            }
            position += element.size();
        }
        return Ebml(MkId::SeekHead, seeks, 8);
    };
    Bytes body = seekHead(seekHead(0).size());
    for (const auto& entry : kept) AppendBytes(body, entry.second);
    return Cat({header, Ebml(MkId::Segment, body, 8)});
}

}  // namespace

// Tracks after the clusters, listed by the SeekHead: ffprobe finds them there, and so does the
// parser, which reads them first and the clusters after: every stream and what its blocks give
// are as in the same file with the Tracks before the clusters, at every parse speed.
TEST(MkTools, TracksAfterTheClusters) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    Folder folder;
    const std::string source = folder.Path("source.mkv"), late = folder.Path("late.mkv");
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v quiet -y -f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi "
                           "-i sine=duration=2:sample_rate=48000 -c:v mpeg4 -c:a pcm_s16le '" + source + "'").c_str()),
              0);
    std::ifstream in(source, std::ios::binary);
    const Bytes original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Bytes moved = WithTracksAfterTheClusters(original);
    ASSERT_FALSE(moved.empty());
    std::ofstream(late, std::ios::binary).write(reinterpret_cast<const char*>(moved.data()),
                                                static_cast<std::streamsize>(moved.size()));
    EXPECT_EQ(Probe(late, "stream=codec_name", "v:0"), "mpeg4");
    EXPECT_EQ(Probe(late, "stream=nb_read_packets", "v:0"), "50");
    EXPECT_EQ(Probe(late, "stream=codec_name", "a:0"), "pcm_s16le");
    if (HaveMkvtoolnix()) {
        EXPECT_EQ(Mkvmerge(late, "len(d['tracks'])"), "2");
    }
    const char* const fields[] = {"Format", "CodecID", "Duration", "FrameCount", "FrameRate", "Width", "Height",
                                  "SamplingRate", "Channel(s)", "BitDepth", "StreamSize", "UniqueID"};
    for (const char* speed : {"0", "0.5", "1.000"}) {
        SCOPED_TRACE(speed);
        Described before(source, speed), after(late, speed);
        ASSERT_EQ(after.Count(Stream_Video), 1u);
        ASSERT_EQ(after.Count(Stream_Audio), 1u);
        EXPECT_EQ(after.Video("FrameCount"), "50");
        for (const char* field : fields) {
            EXPECT_EQ(after.Video(field), before.Video(field)) << field;
            EXPECT_EQ(after.Audio(field), before.Audio(field)) << field;
        }
    }
}
