// The ADPCM and PS2 audio parsers: the texts of the codec identifiers a container gives, and
// the "SShd" / "SSbd" elements of PlayStation 2 audio payloads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/audio/file_adpcm.h"

using namespace LumoraLib;

namespace {

// Checks two small audio parsers by setting them up the way a container would: nested, with no
// known file size, and fed payload by payload. The first test gives the ADPCM parser nothing but a
// codec identifier and reads back the texts derived from it. The second builds header and body
// elements with Header and Body and checks format, rate, size and duration. The environment below
// sets the shared library defaults and full parse speed before any test runs.
class ReadWholeFiles : public ::testing::Environment {
public:
    void SetUp() override {
        LibraryConfig::Instance().EnsureDefaults();
        LibraryConfig::Instance().SetParseSpeed(1.0f);
    }
};
// GoogleTest takes ownership of the object, so nothing here deletes it. The pointer exists only to
// make the registration happen during static initialisation.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ReadWholeFiles);

// Lowest byte first: 24 becomes 18 00 00 00 in hexadecimal.
std::vector<uint8_t> Le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

std::vector<uint8_t> Header(uint32_t size, uint32_t format, uint32_t rate, uint32_t channels) {
    std::vector<uint8_t> p = {'S', 'S', 'h', 'd'};
    for (uint32_t v : {size, format, rate, channels}) {
        auto b = Le32(v);
        p.insert(p.end(), b.begin(), b.end());
    }
    // Twelve zero bytes complete the element: with format, rate and channels they make up the 24
    // bytes that a valid size field announces, after the 8 bytes of name and size.
    p.resize(p.size() + 12, 0);
    return p;
}

// The size field is independent of the data that follows. A body can announce 1536000 bytes and
// carry 32, so the tests see the announced size at work.
std::vector<uint8_t> Body(uint32_t size, size_t data = 32) {
    std::vector<uint8_t> p = {'S', 'S', 'b', 'd'};
    auto b = Le32(size);
    p.insert(p.end(), b.begin(), b.end());
    p.resize(p.size() + data, 0x33);
    return p;
}

}  // namespace

TEST(AdpcmParser, CodecIdentifierTexts) {
    struct Case {
        const char16_t* codec;
        const char* profile;
        const char* firm;
    };
    // The names are matched with their case: alaw gives a profile, ALAW does not. An identifier
    // without a profile or firm still counts as ADPCM.
    const Case cases[] = {
        {u"11", "", ""},        {u"2", "", ""},          {u"171", "U-Law", "Unisys"}, {u"172", "A-Law", "Unisys"},
        {u"102", "A-Law", ""},  {u"6", "A-Law", ""},     {u"7", "U-Law", ""},         {u"alaw", "A-Law", ""},
        {u"ulaw", "U-Law", ""}, {u"ima4", "", "IMA"},    {u"ALAW", "", ""},           {u"", "", ""},
    };
    for (const Case& c : cases) {
        // Declared before the parser, and so destroyed after it, because the parser is given a
        // pointer to it.
        FileConfig config;
        File_Adpcm parser;
        parser.Codec = c.codec;
        parser.AttachStreamStore(&config, nullptr, nullptr);
        parser.IsNestedParser = true;
        parser.StartInput(File__Base::kNone);
        // No bytes are needed, since the fields come from Codec alone, which is set before this
        // feed.
        parser.FeedBuffer(nullptr, 0);
        parser.MarkFinished();
        const std::string id = WideText(c.codec).EncodeUtf8();
        auto field = [&](const char* name) { return parser.GetFieldByName(Stream_Audio, 0, name).EncodeUtf8(); };
        EXPECT_EQ(field("Format"), "ADPCM") << id;
        EXPECT_EQ(field("Codec"), "ADPCM") << id;
        EXPECT_EQ(field("BitRate_Mode"), "CBR") << id;
        EXPECT_EQ(field("Format_Profile"), c.profile) << id;
        EXPECT_EQ(field("Format_Settings_Firm"), c.firm) << id;
        EXPECT_EQ(field("Codec_Settings_Firm"), c.firm) << id;
        EXPECT_EQ(field("Format_Settings"), c.firm) << id;
    }
}

TEST(Ps2AudioParser, HeaderAndBody) {
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> payloads;
        bool accepted;
        const char* format;
        const char* bitRate;
        const char* streamSize;
        const char* duration;
    };
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Both rates are sampling rate x channels x 16 bits: 48000 x 2 x 16 = 1536000 and 44100 x 1 x
    // 16 = 705600. The durations follow from the body size: 88200 x 8 / 705600 = 1 s. The refused
    // rows expect empty fields, even where a valid header came first.
    const Case cases[] = {
        {"ADPCM header and body", {join(Header(24, 16, 48000, 2), Body(1536000))}, true, "ADPCM", "1536000", "1536000",
         "8000"},
        {"PCM, body in the next payload", {Header(24, 1, 44100, 1), Body(88200)}, true, "PCM", "705600", "88200", "1000"},
        {"body before any header", {Body(1000)}, false, "", "", "", ""},
        {"header of another size", {Header(20, 16, 48000, 2)}, false, "", "", "", ""},
        {"short header", {std::vector<uint8_t>{'S', 'S', 'h', 'd', 24, 0}}, false, "", "", "", ""},
        {"foreign payload", {std::vector<uint8_t>{'R', 'I', 'F', 'F', 0, 0, 0, 0}}, false, "", "", "", ""},
        {"a later foreign payload removes the stream", {Header(24, 16, 48000, 2), std::vector<uint8_t>{'X', 'X', 'X', 'X'}},
         false, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileConfig config;
        File_Ps2Audio parser;
        parser.AttachStreamStore(&config, nullptr, nullptr);
        parser.IsNestedParser = true;
        parser.StartInput(File__Base::kNone);
        for (const auto& payload : c.payloads) parser.FeedBuffer(payload.data(), payload.size());
        // Acceptance is read before MarkFinished, so it reflects the payloads alone, not what the
        // end of input may add.
        EXPECT_EQ(parser.StatusBits[IsAccepted], c.accepted);
        parser.MarkFinished();
        auto field = [&](const char* name) { return parser.GetFieldByName(Stream_Audio, 0, name).EncodeUtf8(); };
        EXPECT_EQ(field("Format"), c.format);
        EXPECT_EQ(field("BitRate"), c.bitRate);
        EXPECT_EQ(field("StreamSize"), c.streamSize);
        EXPECT_EQ(field("Duration"), c.duration);
        if (c.accepted) {
            EXPECT_EQ(field("MuxingMode"), "PS2");
        }
    }
}
