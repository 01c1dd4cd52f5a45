// The name tables of the MPEG system parsers: stream types with their registration
// groups, registrations, DVB genres, service types and networks, MPEG-4 audio profiles.
#include <gtest/gtest.h>

#include <string>

#include "parsers/mpegsys/mpeg_descriptor_names.h"
#include "parsers/mpegsys/mpeg_stream_types.h"

using namespace LumoraLib;

namespace {

// The first three are four ASCII letters packed with the first in the highest byte: 48 44 4D 56 is
// "HDMV". kNone serves as a registration that belongs to no group, which is not the same as 0:
// type 0x81 is AC-3 under 0 and unknown under kNone.
constexpr uint32_t kHdmv = 0x48444D56, kGa94 = 0x47413934, kTshv = 0x54534856, kNone = 0xFFFFFFFF;

struct StreamTypeCase {
    uint8_t Type;
    uint32_t Registration;
    const char* Format;
    const char* Codec;
    StreamKind Kind;
};

TEST(MpegStreamTypes, FormatCodecAndKindFollowTheRegistrationGroup) {
    // One type can mean different things by group: 0x82 is text under kGa94, DTS under kHdmv and
    // nothing under 0. Name and kind are separate answers that need not come together: 0xA0 under
    // kTshv has a kind but no name, and 0x80 has a name but no kind.
    const StreamTypeCase cases[] = {
        {0x1B, 0, "AVC", "AVC", Stream_Video},
        {0x1B, kNone, "AVC", "AVC", Stream_Video},  // system types ignore the registration
        {0x02, kHdmv, "MPEG Video", "MPEG-2V", Stream_Video},
        {0x81, 0, "AC-3", "AC3", Stream_Audio},
        {0x81, kNone, "", "", Stream_None},
        {0x90, kHdmv, "PGS", "PGS", Stream_Text},
        {0x90, 0, "", "", Stream_None},
        {0x82, kGa94, "Text", "Text", Stream_Text},
        {0x82, kHdmv, "DTS", "DTS", Stream_Audio},
        {0x82, 0, "", "", Stream_None},
        {0x83, kHdmv, "AC-3", "AC3+", Stream_Audio},  // the two Blu-ray texts differ on purpose
        {0x84, kHdmv, "E-AC-3", "", Stream_Audio},
        {0xEA, kHdmv, "VC-1", "VC1", Stream_Video},
        {0x88, 0, "VC-1", "VC-1", Stream_Video},
        {0xA0, kTshv, "", "", Stream_General},
        {0x80, kTshv, "MPEG Video", "MPEG-2V", Stream_None},
        {0x06, 0, "", "", Stream_None},
        {0x06, kHdmv, "", "", Stream_None},
        {0x00, 0, "", "", Stream_None},
    };
    for (const StreamTypeCase& c : cases) {
        // The type is cast to int because a uint8_t would be printed as a character.
        SCOPED_TRACE(testing::Message() << "type " << int(c.Type) << " registration " << std::hex << c.Registration);
        EXPECT_STREQ(NameStreamTypeFormat(c.Type, c.Registration), c.Format);
        EXPECT_STREQ(NameStreamTypeCodec(c.Type, c.Registration), c.Codec);
        EXPECT_EQ(StreamKindOfStreamType(c.Type, c.Registration), c.Kind);
    }
}

TEST(MpegDescriptorNames, TablesGiveTheirTexts) {
    EXPECT_STREQ(NameDvbContent(0x1, 0x4), "comedy");
    EXPECT_STREQ(NameDvbContent(0x1, 0x9), "reserved for future use");
    EXPECT_STREQ(NameDvbContent(0x1, 0xF), "user defined");
    EXPECT_STREQ(NameDvbContent(0x0, 0x7), "undefined");
    EXPECT_STREQ(NameDvbContent(0xD, 0x0), "reserved for future use");
    EXPECT_STREQ(NameDvbContent(0xB, 0x3), "live broadcast");
    EXPECT_STREQ(NameDvbServiceType(0x19), "advanced codec HD digital television");
    EXPECT_STREQ(NameDvbServiceType(0x12), "reserved for future use");
    // The user defined range that holds 0x80 does not reach the last value: 0xFF is reserved
    // again.
    EXPECT_STREQ(NameDvbServiceType(0xFF), "reserved for future use");
    EXPECT_STREQ(NameDvbServiceType(0x80), "user defined");

    EXPECT_STREQ(NameRegistrationFormat(0x44545332), "DTS");
    EXPECT_EQ(StreamKindOfRegistration(0x44545332), Stream_Audio);
    EXPECT_STREQ(NameRegistrationFormat(0x56432D31), "VC-1");
    EXPECT_EQ(StreamKindOfRegistration(0x56432D31), Stream_Video);
    EXPECT_STREQ(NameRegistrationFormat(kHdmv), "Blu-ray");
    // A registration may have a name without a stream kind: this one tells where the stream comes
    // from, not what it holds.
    EXPECT_EQ(StreamKindOfRegistration(kHdmv), Stream_None);
    EXPECT_STREQ(NameRegistrationFormat(0x12345678), "");

    EXPECT_STREQ(NameMpeg4AudioProfileLevel(0x52), "LC@L3");
    EXPECT_STREQ(NameMpeg4AudioProfileLevel(0x5A), "HE-AAC@L4 / LC@L4");
    EXPECT_STREQ(NameMpeg4AudioProfileLevel(0x63), "HE-AACv2@L5 / HE-AAC@L5 / LC@L5");
    EXPECT_STREQ(NameMpeg4AudioProfileLevel(0x14), "");

    // The dash is written as its three UTF-8 bytes. The space after \x93 matters, since a hex
    // escape goes on for as long as hex digits follow.
    EXPECT_EQ(std::string(NameDvbOriginalNetwork(0x0031)), "Hispasat \xE2\x80\x93 VIA DIGITAL");
    EXPECT_STREQ(NameDvbOriginalNetwork(0x0003), "Astra 1");
    EXPECT_STREQ(NameDvbOriginalNetwork(0x0019), "Astra 23");
    EXPECT_STREQ(NameDvbOriginalNetwork(0x0034), "Hispasat Network 9");
    EXPECT_STREQ(NameDvbOriginalNetwork(0x00C7), "Canal+");
    EXPECT_STREQ(NameDvbOriginalNetwork(0x233A), "UK Digital Terrestrial Television");
    // An id without an entry gives an empty string, not null, even this close to known neighbours
    // such as 0x0034.
    EXPECT_STREQ(NameDvbOriginalNetwork(0x0036), "");
}

}  // namespace
