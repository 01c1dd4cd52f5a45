// ASF forms no tool writes, hand-built: file properties, markers with lying counts, stream
// properties of every kind (encrypted, DVR-MS, JPEG, binary), codec list, languages, named
// attributes of the file and of streams, payload timestamps, packets of every layout and
// presentation times giving frame rates, the jump past the Data Object and input in pieces.
#include <gtest/gtest.h>

#include "parsers/containers/file_wm.h"
#include "tests/fixtures/asf_writer.h"
#include "tests/parsers/mxf/gxf_lxf_test_support.h"

using namespace GxfLxfTest;
using namespace QuillonFixtures;

namespace {

// Both the size declared in the File Properties Object and the size VideoPackets builds at; the
// two must agree, or the parser would look for packets at the wrong offsets. Tests with larger
// payloads pass 1024 or 2048 in both places instead.
constexpr uint32_t kPacketSize = 512;
// 2009-10-14 13:20:00 UTC in 100-ns units since 1601.
constexpr uint64_t kCreation = 129000000000000000ULL;

// Joins the parts in the order given, with nothing between them. It serves whole files as well as
// single payloads made of several frames.
AsfBytes Cat(std::initializer_list<AsfBytes> parts) {
    AsfBytes out;
    for (const AsfBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One MPEG-1 layer III frame: 128 kb/s, 44.1 kHz, 417 bytes.
AsfBytes Mp3Frame() {
    // With no padding the length is 144 * 128000 / 44100 = 417.96, cut to 417.
    AsfBytes f = {0xFF, 0xFB, 0x90, 0x00};
    // The length has to be exact: frames are laid back to back in the payloads, and the next
    // header must stand where the parser expects it.
    f.resize(417, 0);
    return f;
}

// The low bits of flags are the stream number and the top bit marks encryption, so 0x8003 is
// stream 3, encrypted. The picture is 320x240 throughout.
AsfBytes VideoStream(uint16_t flags, const char* compression = "WMV2", uint16_t bits = 24) {
    return AsfStreamProperties(AsfGuids::kVideoMedia, flags, AsfVideoFormat(320, 240, bits, compression));
}

// The format gives 16000 bytes per second, that is 128000 bit/s, to match Mp3Frame. Its bits per
// sample are 0, which must not turn into a BitDepth.
AsfBytes Mp3Stream(uint16_t flags) {
    return AsfStreamProperties(AsfGuids::kAudioMedia, flags, AsfAudioFormat(0x55, 2, 44100, 16000, 0, AsfBytes(12, 0)));
}

// Video payloads of stream 1 at the given presentation times, one per packet.
std::vector<AsfBytes> VideoPackets(const std::vector<uint32_t>& times) {
    std::vector<AsfBytes> packets;
    // The 0 after the data is the media object size, left unset where a payload is not split;
    // MpegAudioPayloadsGoToTheirParser shows the split case.
    for (uint32_t t : times) packets.push_back(AsfPacket({AsfPayload{1, t, AsfBytes(100, 0x11), 0, {}}}, kPacketSize));
    return packets;
}

// Gives count times, hence count - 1 steps, going round the pattern as often as needed.
// Steps(3000, {33, 34}, 4) gives 3000, 3033, 3067, 3100. The pattern must not be empty, since its
// size is the divisor.
std::vector<uint32_t> Steps(uint32_t start, const std::vector<uint32_t>& pattern, size_t count) {
    std::vector<uint32_t> times;
    uint32_t t = start;
    for (size_t k = 0; k < count; ++k) {
        times.push_back(t);
        t += pattern[k % pattern.size()];
    }
    return times;
}

// What is passed as after stands behind the Data Object, so that the parser has something to go on
// to once it leaves the packets. By default the file ends with the Data Object.
AsfBytes File(const std::vector<AsfBytes>& header, const std::vector<AsfBytes>& packets, const AsfBytes& after = {}) {
    return Cat({AsfHeader(header), AsfDataObject(packets), after});
}

// chunks holds the sizes of the pieces the input is fed in. The default speed of 1.0 has the
// packets read to the end, which the tests on PacketCount and FramesParsed rely on.
std::unique_ptr<ParsedFile<File_Wm>> Parse(const AsfBytes& data, const std::vector<size_t>& chunks = {},
                                           float parseSpeed = 1.0f) {
    // Done on each call, so that no test depends on another one having set up the shared
    // configuration first.
    LibraryConfig::Instance().EnsureDefaults();
    return ParseBytes<File_Wm>(data, chunks, false, parseSpeed);
}

// Reads a field by its name from the parser itself, for attributes kept under the name they have
// in the file. It looks at the first stream of the kind only.
std::string Extra(const ParsedFile<File_Wm>& run, StreamKind kind, const char* name) {
    return U8(run.Instance->GetFieldByName(kind, 0, name));
}

}  // namespace

TEST(WmFixture, FilePropertiesAloneAndPreroll) {
    struct Case {
        // The play duration is in 100-ns units and the preroll in ms: 60000000 / 10000 - 1000 =
        // 5000 ms. In the second case 3000 - 5000 would be negative, and an unsigned subtraction
        // would wrap to a huge duration.
        uint64_t playDuration, preroll;
        const char* duration;
    } const cases[] = {
        {60000000, 1000, "5000"},  // 6 s minus the preroll
        {30000000, 5000, ""},      // the preroll is longer: no duration
    };
    for (const Case& c : cases) {
        auto run = Parse(AsfHeader({AsfFileProperties(kCreation, c.playDuration, c.preroll, kPacketSize, 256000)}));
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->Desc.General("Format"), "Windows Media");
        EXPECT_EQ(run->Desc.General("Encoded_Date"), "UTC 2009-10-14 13:20:00.000");
        EXPECT_EQ(run->Desc.General("Duration"), c.duration);
        EXPECT_EQ(run->Desc.General("OverallBitRate_Maximum"), "256000");
        // With no video stream the type is the audio one, even though no audio stream is declared
        // either.
        EXPECT_EQ(run->Desc.General("InternetMediaType"), "audio/x-ms-wma");
    }
}

TEST(WmFixture, NotAcceptedWithoutHeaderObject) {
    // A well-formed object, so the rejection below comes from the missing Header Object and not
    // from a bad size.
    const AsfBytes other = AsfObject(AsfGuids::kPadding, AsfBytes(100, 0));
    EXPECT_FALSE(Parse(Cat({other, other}))->Accepted());
    // An object too small for its own header: no ASF file, whatever follows.
    EXPECT_FALSE(Parse(Cat({AsfBytes(4096, 0), AsfHeader({})}))->Accepted());
    // A Header Object after another object still accepts.
    EXPECT_TRUE(Parse(Cat({other, AsfHeader({})}))->Accepted());
}

TEST(WmFixture, MarkerCountsAreCappedByTheObject) {
    struct Case {
        // count is what the object declares, written is the number of markers that really follow.
        // A loop that trusted 0xFFFFFFFF would run four billion times past the end of the object.
        uint32_t count, written;
        size_t menus;
    } const cases[] = {{0, 0, 0}, {3, 3, 1}, {0xFFFFFFFF, 2, 1}, {1000000, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        auto run = Parse(AsfHeader({AsfFileProperties(kCreation, 0, 0, kPacketSize), AsfMarkers(c.count, c.written)}));
        // A declared count other than 0 gives one Menu stream however many markers can be read:
        // 1000000 declared and none written still gives one.
        EXPECT_EQ(run->Desc.Count(Stream_Menu), c.menus);
        EXPECT_EQ(run->Desc.General("Format"), "Windows Media");
    }
}

TEST(WmFixture, StreamPropertiesOfEveryKind) {
    // Width, height and a third number left at 0, each a 32-bit little-endian value.
    const AsfBytes jfif = [] {
        AsfBytes b;
        PutAsfLe32(b, 640);
        PutAsfLe32(b, 480);
        PutAsfLe32(b, 0);
        return b;
    }();
    const AsfBytes binary(16 + 16 + 12 + 16 + 4, 0);
    // A type GUID the parser has no case for, declared as stream 6.
    const AsfBytes unknownType = AsfStreamProperties(AsfGuid{0x01020304, 5, 6, {}}, 6, AsfBytes(20, 0));
    // The streams are declared in the order 3, 4, 1, 2, 5, 6 on purpose: IDs must come from the
    // flags and not from the position, while streams of one kind keep the order of declaration.
    auto run = Parse(AsfHeader({
        AsfFileProperties(kCreation, 0, 0, kPacketSize),
        VideoStream(0x8003, "WMV2", 24),
        VideoStream(4, "WMV1", 16),
        AsfStreamProperties(AsfGuids::kAudioMedia, 1, AsfAudioFormat(0x161, 2, 48000, 16000, 16, AsfBytes(10, 0))),
        AsfStreamProperties(AsfGuids::kJfifMedia, 2, jfif),
        AsfStreamProperties(AsfGuids::kBinaryMedia, 5, binary),
        unknownType,
    }));
    const Description& d = run->Desc;
    ASSERT_EQ(d.Count(Stream_Video), 2u);
    EXPECT_EQ(d.Video("ID"), "3");
    EXPECT_EQ(d.Video("Encryption"), "Encrypted");
    EXPECT_EQ(d.Video("Format"), "WMV2");
    EXPECT_EQ(d.Video("CodecID"), "WMV2");
    EXPECT_EQ(d.Video("Width"), "320");
    EXPECT_EQ(d.Video("BitDepth"), "8");  // 24 bits per pixel: three components
    EXPECT_EQ(d.Video("ID", 1), "4");
    // 16 bits per pixel are not divided by three as 24 are, but reported as they stand.
    EXPECT_EQ(d.Video("BitDepth", 1), "16");
    EXPECT_EQ(d.Video("Encryption", 1), "");
    ASSERT_EQ(d.Count(Stream_Audio), 1u);
    EXPECT_EQ(d.Audio("ID"), "1");
    EXPECT_EQ(d.Audio("CodecID"), "161");
    EXPECT_EQ(d.Audio("Format"), "WMA");
    EXPECT_EQ(d.Audio("Channel(s)"), "2");
    EXPECT_EQ(d.Audio("SamplingRate"), "48000");
    // The format's 16000 bytes per second times 8.
    EXPECT_EQ(d.Audio("BitRate"), "128000");
    ASSERT_EQ(d.Count(Stream_Image), 1u);
    EXPECT_EQ(d.Get(Stream_Image, 0, "Format"), "JPEG");
    EXPECT_EQ(d.Get(Stream_Image, 0, "Width"), "640");
    EXPECT_EQ(d.Get(Stream_Image, 0, "ID"), "2");
    // Binary and unknown stream types add no stream.
    EXPECT_EQ(d.Count(Stream_Text), 0u);
    // Video decides the type even with audio and an image in the same file.
    EXPECT_EQ(d.General("InternetMediaType"), "video/x-ms-wmv");
}

TEST(WmFixture, AspectRatioAttributesApplyToLaterVideo) {
    struct Case {
        // The same two attributes are read as a display ratio or as a pixel ratio depending on
        // their value: 4:3 and 16:9 describe the display, 8:9 = 0.889 the pixel. An empty string
        // here means that the field is not checked, not that it must be empty.
        uint64_t x, y;
        const char* display;
        const char* pixel;
    } const cases[] = {{4, 3, "1.333", ""}, {16, 9, "1.778", ""}, {8, 9, "", "0.889"}};
    for (const Case& c : cases) {
        // The attributes come before the stream in the header. The order matters, because the
        // ratio is held until a video stream follows.
        auto run = Parse(AsfHeader({AsfExtendedContentDescription({AsfNumber("AspectRatioX", 3, c.x),
                                                                   AsfNumber("AspectRatioY", 3, c.y)}),
                                    VideoStream(1)}));
        if (*c.display != 0) {
            EXPECT_EQ(run->Desc.Video("DisplayAspectRatio"), c.display);
        }
        if (*c.pixel != 0) {
            EXPECT_EQ(run->Desc.Video("PixelAspectRatio"), c.pixel);
        }
    }
}

TEST(WmFixture, CodecListLanguagesAndBitRates) {
    // The audio rate is given three times with two values: 8000 * 8 = 64000 in the format, 64000
    // in the bit rate object and 65000 in the extended properties. The odd one out shows which
    // source wins.
    auto run = Parse(AsfHeader({
        AsfFileProperties(kCreation, 0, 0, kPacketSize),
        VideoStream(1),
        AsfStreamProperties(AsfGuids::kAudioMedia, 2, AsfAudioFormat(0x161, 2, 44100, 8000, 16)),
        AsfCodecList({{1, "Windows Media Video 8", ""}, {2, "Windows Media Audio 9.2", "64 kbps, 44 kHz, stereo"}}),
        AsfStreamBitrates({{1, 300000}, {2, 64000}}),
        AsfHeaderExtension({
            AsfObject(AsfGuid{0x11111111, 2, 3, {}}, AsfBytes(10, 0)),  // unknown: passed over
            AsfLanguageList({"en-us", "", "fr"}),
            AsfExtendedStreamProperties(2, 65000, 2, 0),
            AsfExtendedStreamProperties(1, 0, 1, 400000),
        }),
    }));
    const Description& d = run->Desc;
    // An entry with an empty description gives the name alone, without the " - " that joins the
    // two parts for the audio.
    EXPECT_EQ(d.Video("CodecID_Description"), "Windows Media Video 8");
    EXPECT_EQ(d.Audio("CodecID_Description"), "Windows Media Audio 9.2 - 64 kbps, 44 kHz, stereo");
    // The extended properties override the bit rate object, even with a rate of 0.
    EXPECT_EQ(d.Audio("BitRate"), "65000");
    EXPECT_EQ(d.Video("BitRate"), "");
    // Records of length 0 repeat the language before them: en-us, en-us, fr.
    EXPECT_EQ(d.Audio("Language"), "fr");
    // The video has language index 1, whose record is empty and so takes over "en-us"; the audio
    // has index 2.
    EXPECT_EQ(d.Video("Language"), "en-us");
    // 400000 units of 100 ns are 40 ms per frame, so 25 frames per second; there are no packets to
    // measure.
    EXPECT_EQ(d.Video("FrameRate"), "25.000");  // from the time per frame alone
}

TEST(WmFixture, CodecListCountIsCappedByTheObject) {
    // The second argument replaces the true count of one entry. Space reserved from that number
    // unchecked would run to billions of entries.
    auto run = Parse(AsfHeader({VideoStream(1), AsfCodecList({{1, "V", ""}}, 0xFFFFFFFF)}));
    // No more entries than the object can hold; the one entry written is kept.
    EXPECT_LE(run->Instance->CodecInfos.size(), 8u);
    EXPECT_EQ(run->Desc.Video("CodecID_Description"), "V");
}

TEST(WmFixture, ContentDescriptionAndAttributes) {
    // Several attributes compete for one field here, and the expected values record which one
    // wins. AttributeEdgeCases gives some of the losers alone.
    auto run = Parse(AsfHeader({
        AsfContentDescription("Title", "Author", "(c) Us", "About", "G"),
        AsfExtendedContentDescription({
            AsfText("WM/TrackNumber", "7"),
            AsfText("WM/Track", "5"),
            AsfText("WM/ToolName", "Encoder"),
            AsfText("WM/ToolVersion", "9.0"),
            AsfText("WM/UniqueFileIdentifier", "AMG_a;b;c"),
            AsfNumber("IsVBR", 2, 1),
            AsfNumber("WM/EncodingTime", 4, kCreation),
            AsfText("WM/AlbumTitle", "Album"),
            AsfText("WM/AlbumArtist", "Artist"),
            AsfText("WM/Genre", "Jazz"),
            AsfText("WM/GenreID", "Rock"),
            AsfText("WM/Year", "2009"),
            AsfText("WMFSDKVersion", "12.0"),
            AsfText("Custom Name", "custom value"),
            AsfAttribute{"WM/Picture", 1, AsfBytes(50, 1)},
            AsfText("", ""),
        }),
        AsfContentEncryption("http://licence.example.com/"),
    }));
    const Description& d = run->Desc;
    EXPECT_EQ(d.General("Title"), "Title");
    EXPECT_EQ(d.General("Performer"), "Artist");  // the album artist replaces the author
    EXPECT_EQ(d.General("Copyright"), "(c) Us");
    // WM/Track comes later in the list but does not replace WM/TrackNumber.
    EXPECT_EQ(d.General("Track/Position"), "7");
    EXPECT_EQ(d.General("Encoded_Application"), "Encoder 9.0");
    // Only the first semicolon separates the two parts; later ones stay in the value.
    EXPECT_EQ(d.General("UniqueID"), "AMG_a / b;c");
    EXPECT_EQ(d.General("OverallBitRate_Mode"), "VBR");
    // Taken from WM/EncodingTime, as this header has no file properties. This way the text has no
    // milliseconds, unlike the date in FilePropertiesAloneAndPreroll.
    EXPECT_EQ(d.General("Encoded_Date"), "UTC 2009-10-14 13:20:00");
    EXPECT_EQ(d.General("Album"), "Album");
    // WM/GenreID fills the field only when there is no WM/Genre.
    EXPECT_EQ(d.General("Genre"), "Jazz");
    EXPECT_EQ(d.General("Recorded_Date"), "2009");
    // The picture attribute is reported as present; its bytes are not checked here.
    EXPECT_EQ(d.General("Cover"), "Y");
    EXPECT_EQ(d.General("Encryption"), "http://licence.example.com/");
    EXPECT_EQ(Extra(*run, Stream_General, "Custom Name"), "custom value");
    // A known attribute that is left out on purpose, whereas an unknown name such as "Custom Name"
    // is kept.
    EXPECT_EQ(Extra(*run, Stream_General, "WMFSDKVersion"), "");
}

TEST(WmFixture, AttributeEdgeCases) {
    // WM/Track counts from 0, so 5 becomes position 6, while WM/TrackNumber is used unchanged. An
    // identifier with nothing before its semicolon gives no UniqueID at all.
    struct Case {
        std::vector<AsfAttribute> attributes;
        const char* field;
        const char* value;
    } const cases[] = {
        {{AsfText("WM/Track", "5")}, "Track/Position", "6"},
        {{AsfText("WM/UniqueFileIdentifier", ";x")}, "UniqueID", ""},
        {{AsfText("IsVBR", "1")}, "OverallBitRate_Mode", "CBR"},  // a string counts as 0
        {{AsfNumber("IsVBR", 2, 0)}, "OverallBitRate_Mode", "CBR"},
        {{AsfText("WM/GenreID", "Rock")}, "Genre", "Rock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        auto run = Parse(AsfHeader({AsfExtendedContentDescription(c.attributes)}));
        EXPECT_EQ(run->Desc.General(c.field), c.value);
    }
}

TEST(WmFixture, StreamMetadataAttributes) {
    // The last argument of each attribute is the number of the stream it belongs to. The numbers
    // here are written as text and must still be read as numbers.
    auto run = Parse(AsfHeader({
        VideoStream(1),
        VideoStream(2),
        AsfHeaderExtension({AsfMetadata({
            AsfText("AspectRatioX", "10", 1),
            AsfText("AspectRatioY", "11", 2),
            AsfText("DeviceConformanceTemplate", "MP@ML", 1),
            AsfText("DeviceConformanceTemplate", "@", 2),
            AsfNumber("IsVBR", 2, 1, 2),
            AsfText("WM/WMADRCPeakReference", "1", 1),
            AsfText("Stream Label", "Main", 1),
        })}),
    }));
    const Description& d = run->Desc;
    // 10 / 11 = 0.909. X comes from a record of stream 1 and Y from one of stream 2: the pair is
    // complete at the second record, and its stream takes the result.
    EXPECT_EQ(d.Video("PixelAspectRatio", 1), "0.909");  // the later record gets the ratio
    EXPECT_EQ(d.Video("Format_Profile"), "MP@ML");
    // A template of "@" alone names neither profile nor level, so it gives no profile.
    EXPECT_EQ(d.Video("Format_Profile", 1), "");
    EXPECT_EQ(d.Video("BitRate_Mode", 1), "VBR");
    EXPECT_EQ(U8(run->Instance->GetFieldByName(Stream_Video, 0, "Stream Label")), "Main");
    EXPECT_EQ(U8(run->Instance->GetFieldByName(Stream_Video, 0, "WM/WMADRCPeakReference")), "");

    // 1e30 / 1e-30 is 1e60, beyond the range of a 32-bit float. Such a ratio must be dropped and
    // not printed.
    auto huge = Parse(AsfHeader({VideoStream(1), AsfHeaderExtension({AsfMetadata({
                                     AsfText("AspectRatioX", "1e30", 1), AsfText("AspectRatioY", "1e-30", 1)})})}));
    EXPECT_EQ(huge->Desc.Video("PixelAspectRatio"), "1.000");  // square, as for any picture without one
}

TEST(WmFixture, FrameRateFromPresentationTimes) {
    struct Case {
        const char* name;
        // Steps in ms between pictures, repeated. Two neighbouring values are taken as rounding of
        // one rate: 33 and 34 average 33.5, and 1000 / 33.5 = 29.851. Widely spread steps give no
        // measured rate.
        std::vector<uint32_t> pattern;
        // In 100-ns units, 0 for none declared: 416667 gives 24.000. Where the steps are
        // irregular, the declared time stands in as the frame rate (333667 gives 29.970); with
        // none declared, the stream is called VFR.
        uint64_t timePerFrame;
        const char* frameRate;
        const char* nominal;
        const char* mode;
    } const cases[] = {
        // A nominal rate equal to the measured one is not repeated.
        {"40 ms", {40}, 400000, "25.000", "", ""},
        {"40 ms, 24 fps declared", {40}, 416667, "25.000", "24.000", ""},
        {"33 and 34 ms", {33, 34}, 0, "29.851", "", ""},
        {"three steps", {20, 40, 60}, 0, "", "", "VFR"},
        {"irregular", {40, 40, 40, 40, 40, 40, 45, 50}, 333667, "29.970", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 121 times make 120 steps, and the first time equals the preroll of 3000 ms declared
        // below.
        const std::vector<uint32_t> times = Steps(3000, c.pattern, 121);
        auto run = Parse(File({AsfFileProperties(kCreation, 0, 3000, kPacketSize), VideoStream(1),
                               AsfHeaderExtension({AsfExtendedStreamProperties(1, 0, 0, c.timePerFrame)})},
                              VideoPackets(times)));
        EXPECT_EQ(run->Desc.Video("FrameRate"), c.frameRate);
        EXPECT_EQ(run->Desc.Video("FrameRate_Nominal"), c.nominal);
        EXPECT_EQ(run->Desc.Video("FrameRate_Mode"), c.mode);
    }
}

TEST(WmFixture, DistinctPresentationStepsKeepMemoryFlat) {
    // Every payload a new step: the list of steps stops growing, the file is read on.
    std::vector<uint32_t> times;
    uint32_t t = 0;
    // The times are 1, 3, 6, 10 and so on, so no step occurs twice. The last is 3000 * 3001 / 2 =
    // 4501500, well within 32 bits.
    for (uint32_t k = 0; k < 3000; ++k) times.push_back(t += k + 1);
    auto run = Parse(File({AsfFileProperties(kCreation, 0, 0, kPacketSize), VideoStream(1)}, VideoPackets(times)));
    ASSERT_TRUE(run->Accepted());
    // Streams is keyed by stream number, not by position; at() throws if the stream was never
    // recorded.
    const WmStreamRecord& record = run->Instance->Streams.at(1);
    EXPECT_LE(record.PresentationTimeDeltas.size(), File_Wm::kMostPresentationTimeDeltas);
    // Once the list is cut off it no longer describes the stream, so the mode is left empty
    // although every step differs.
    EXPECT_EQ(run->Desc.Video("FrameRate_Mode"), "");
}

TEST(WmFixture, PacketLayouts) {
    // 0x82: two error correction bytes follow; 0x81: none. A replicated data length type of
    // 0 distrusts the packet, and the next one is read.
    const AsfBytes payload(50, 0x22);
    struct Case {
        const char* name;
        uint8_t firstByte, propertyFlags;
        bool multiple;
        // 60 packets 40 ms apart have 59 changes of time, as the first has nothing before it.
        uint32_t changes;
    } const cases[] = {
        {"0x82", 0x82, 0x5D, false, 59},
        {"0x81", 0x81, 0x5D, false, 59},
        {"multiple payloads", 0x82, 0x5D, true, 59},
        {"no replicated data length", 0x82, 0x5C, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<AsfBytes> packets;
        for (uint32_t k = 0; k < 60; ++k) {
            packets.push_back(AsfPacket({AsfPayload{1, 1000 + 40 * k, payload, 0, {}}}, kPacketSize, c.multiple, c.firstByte,
                                        c.propertyFlags));
        }
        auto run = Parse(File({AsfFileProperties(kCreation, 0, 1000, kPacketSize), VideoStream(1)}, packets));
        // A distrusted packet still counts: the fixed packet size leads to the next one whatever
        // the payload headers say.
        EXPECT_EQ(run->Instance->PacketCount, 60u);
        EXPECT_EQ(run->Instance->Streams.at(1).PresentationTimeChanges, c.changes);
        EXPECT_EQ(run->Desc.Video("FrameRate"), c.changes != 0 ? "25.000" : "");
    }
}

// Compressed payloads (several whole media objects in one, each led by its size, as some
// writers store small frames) count every object they hold: mixed with plain payloads, the
// video's FrameCount is every frame; a compressed payload whose sizes overrun its data leaves
// the count out rather than giving a wrong one.
TEST(WmFixture, CompressedPayloadsCountEveryObject) {
    struct Case {
        const char* name;
        bool damaged;
        const char* frames;
    } const cases[] = {{"whole", false, "26"}, {"sizes past the data", true, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<AsfBytes> packets;
        // Ten plain frames at 1000 to 1360 ms. With the four compressed packets of four objects
        // each, that makes 10 + 4 * 4 = 26 frames.
        for (uint32_t k = 0; k < 10; ++k)
            packets.push_back(AsfPacket({AsfPayload{1, 1000 + 40 * k, AsfBytes(60, 0x11), 0, {}}}, kPacketSize));
        // Each packet covers four frames of 40 ms, hence steps of 160 ms from 1400 on. The payload
        // data is 4 * (1 + 30) = 124 bytes, so a size of 200 in the damaged packet runs past it.
        for (uint32_t k = 0; k < 4; ++k) {
            AsfBytes packet = AsfCompressedPacket(1, 1400 + 160 * k, std::vector<AsfBytes>(4, AsfBytes(30, 0x22)), kPacketSize);
            // The first object's size byte stands after the 24 bytes of packet and payload headers.
            if (c.damaged && k == 2) packet[24] = 200;
            packets.push_back(packet);
        }
        auto run = Parse(File({AsfFileProperties(kCreation, 0, 1000, kPacketSize), VideoStream(1)}, packets));
        ASSERT_TRUE(run->Accepted());
        // Packets are counted even where a payload is damaged; only the frame count is given up.
        EXPECT_EQ(run->Instance->PacketCount, 14u);
        EXPECT_EQ(run->Desc.Video("FrameCount"), c.frames);
    }
}

TEST(WmFixture, MpegAudioPayloadsGoToTheirParser) {
    // Four frames per packet payload, split over two payloads of one media object.
    std::vector<AsfBytes> packets;
    AsfBytes frames;
    for (int k = 0; k < 4; ++k) frames = Cat({frames, Mp3Frame()});
    for (uint32_t k = 0; k < 40; ++k) {
        // The object is 4 * 417 = 1668 bytes. The cut at 1000 falls inside the third frame (834 to
        // 1250), so its two halves must reach the audio parser in order and without a gap.
        const AsfBytes first(frames.begin(), frames.begin() + 1000);
        const AsfBytes second(frames.begin() + 1000, frames.end());
        // Both payloads state the size of the whole object, not their own.
        const uint32_t size = static_cast<uint32_t>(frames.size());
        packets.push_back(AsfPacket({AsfPayload{2, 100 * k, first, size, {}}, AsfPayload{2, 100 * k, second, size, {}}}, 2048,
                                    true));
    }
    const AsfBytes data = File({AsfFileProperties(kCreation, 0, 0, 2048), Mp3Stream(2)}, packets,
                               AsfObject(AsfGuids::kSimpleIndex, AsfBytes(40, 0)));
    // Once in one piece and once in irregular pieces: the results must not depend on where the
    // input is cut.
    for (const std::vector<size_t>& chunks : {std::vector<size_t>{}, RandomChunks(5, 700)}) {
        auto run = Parse(data, chunks);
        const Description& d = run->Desc;
        ASSERT_EQ(d.Count(Stream_Audio), 1u);
        EXPECT_EQ(d.Audio("Format"), "MPEG Audio");
        EXPECT_EQ(d.Audio("Format_Profile"), "Layer 3");
        EXPECT_EQ(d.Audio("CodecID"), "55");
        EXPECT_EQ(d.Audio("ID"), "2");
        EXPECT_EQ(d.Audio("BitDepth"), "");  // 0 bits per sample is no bit depth
        // At ParseSpeed 1.0 every frame of the stream reaches the parser.
        EXPECT_EQ(run->Instance->Streams.at(2).Parser->FramesParsed, 160u);
        EXPECT_EQ(d.General("InternetMediaType"), "audio/x-ms-wma");
        EXPECT_EQ(run->Instance->PacketCount, 40u);
    }
}

TEST(WmFixture, TimestampExtensionGivesTheDelay) {
    AsfBytes extension(2 + 4 + 4, 0);
    // 1234 ms in 100-ns units, placed after ten bytes of other fields.
    PutAsfLe64(extension, 1234 * 10000ULL);
    extension.resize(extension.size() + 24, 0);
    std::vector<AsfBytes> packets;
    for (uint32_t k = 0; k < 10; ++k) {
        packets.push_back(AsfPacket({AsfPayload{2, 100 * k, Cat({Mp3Frame(), Mp3Frame()}), 0, extension}}, 1024));
    }
    auto run = Parse(File({AsfFileProperties(kCreation, 0, 0, 1024), Mp3Stream(2),
                           AsfHeaderExtension({AsfExtendedStreamProperties(
                               2, 128000, 0xFFFF, 0, {{AsfGuids::kTimestampExtension, 48}})})},
                          packets));
    // The packets' own presentation times start at 0, so this delay can only come from the
    // extension.
    EXPECT_EQ(run->Desc.Audio("Delay"), "1234");
    EXPECT_EQ(run->Desc.Audio("Delay_Source"), "Container");
    EXPECT_EQ(run->Desc.Audio("BitRate"), "128000");
}

TEST(WmFixture, DvrMsAudioIsTriedAsMpegAudio) {
    // The embedded Stream Properties Object of an extended stream properties object declares
    // a stream of an unknown type; its bit rate makes it a candidate for MPEG audio.
    const AsfBytes hidden = AsfStreamProperties(AsfGuid{0x31178C9D, 0x03E1, 0x4528, {}}, 3, AsfBytes(20, 0));
    std::vector<AsfBytes> packets;
    for (uint32_t k = 0; k < 20; ++k) {
        packets.push_back(AsfPacket({AsfPayload{3, 100 * k, Cat({Mp3Frame(), Mp3Frame()}), 0, {}}}, 1024));
    }
    auto run = Parse(File({AsfFileProperties(kCreation, 0, 0, 1024), VideoStream(1, "DVR "),
                           AsfHeaderExtension({AsfExtendedStreamProperties(3, 128000, 0xFFFF, 0, {}, hidden)})},
                          packets));
    const Description& d = run->Desc;
    EXPECT_TRUE(run->Instance->IsDvrMs);
    EXPECT_EQ(d.Video("CodecID"), "DVR ");
    // The declared type alone would add no stream, as in StreamPropertiesOfEveryKind; this one
    // exists because the payloads were recognised as MPEG audio.
    ASSERT_EQ(d.Count(Stream_Audio), 1u);
    EXPECT_EQ(d.Audio("Format"), "MPEG Audio");
    EXPECT_EQ(d.Audio("ID"), "3");
    EXPECT_EQ(d.Audio("BitRate"), "128000");
}

TEST(WmFixture, WithoutFilePropertiesAPacketIsTheRestOfTheDataObject) {
    auto run = Parse(File({VideoStream(1)}, VideoPackets({0, 40, 80})));
    ASSERT_TRUE(run->Accepted());
    // Three packets were written, but without a declared size nothing separates them, and they are
    // read as one.
    EXPECT_EQ(run->Instance->PacketCount, 1u);
}

TEST(WmFixture, QuickParseStopsAfterAThousandPackets) {
    // Video at 25 fps without a parser and an MPEG audio stream that is never done.
    std::vector<AsfBytes> packets;
    for (uint32_t k = 0; k < 1500; ++k) {
        // One audio frame per packet, so FramesParsed can be compared directly with the number of
        // packets. 20 + 417 bytes of data leave room for the headers in 512.
        packets.push_back(AsfPacket({AsfPayload{1, 40 * k, AsfBytes(20, 0), 0, {}}, AsfPayload{2, 40 * k, Mp3Frame(), 0, {}}}, 512,
                                    true));
    }
    const AsfBytes data = File({AsfFileProperties(kCreation, 0, 0, 512), VideoStream(1), Mp3Stream(2)}, packets,
                               AsfObject(AsfGuids::kSimpleIndex, AsfBytes(40, 0)));
    // At half speed the limit has to end the packets, since the audio parser alone would ask for
    // more. The pieces of 4096 bytes do not line up with the packets, yet the count stops at
    // exactly 1000.
    auto quick = Parse(data, {4096}, 0.5f);
    EXPECT_EQ(quick->Instance->PacketCount, 1000u);
    EXPECT_EQ(quick->Desc.Video("FrameRate"), "25.000");
    EXPECT_EQ(quick->Desc.Audio("Format"), "MPEG Audio");
    // At full speed the limit does not apply and all 1500 packets are read.
    auto whole = Parse(data, {4096}, 1.0f);
    EXPECT_EQ(whole->Instance->PacketCount, 1500u);
    EXPECT_EQ(whole->Instance->Streams.at(2).Parser->FramesParsed, 1500u);
}

TEST(WmFixture, DamagedHeadersEndCleanly) {
    const AsfBytes good = File({AsfFileProperties(kCreation, 60000000, 0, kPacketSize), VideoStream(1),
                                AsfExtendedContentDescription({AsfText("WM/Year", "2001")})},
                               VideoPackets(Steps(0, {40}, 50)));
    // Every prefix and a few overwritten sizes: a description or a rejection, never a crash.
    for (size_t cut = 0; cut < good.size(); cut += 37) {
        AsfBytes part(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        Parse(part);
    }
    // 16 is the size of the Header Object, just after its GUID. The Header Object's own fields
    // take 30 bytes, so 30 + 16 is the size of the first object inside it.
    for (size_t at : {16u, 30u + 16u, 130u}) {
        AsfBytes bad = good;
        // Eight bytes of 0xFF make a 64-bit size of 2^64 - 1, which overflows when it is added to
        // an offset without a check.
        for (size_t k = 0; k < 8; ++k) bad[at + k] = 0xFF;
        auto run = Parse(bad, {333});
        (void)run;
    }
    // The undamaged file, read in irregular pieces, still gives its values, which shows that the
    // damaged copies started from a readable file.
    auto run = Parse(good, RandomChunks(9, 300));
    EXPECT_EQ(run->Desc.General("Recorded_Date"), "2001");
    EXPECT_EQ(run->Desc.Video("FrameRate"), "25.000");
}
