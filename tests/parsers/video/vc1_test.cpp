// VC-1: advanced-profile streams and Simple/Main (WMV3) headers built here with a small bit
// writer, read as raw files, checked against ffprobe where it reads them, fed by the ASF and
// Matroska parsers and described from a QuickTime track's "dvc1" configuration (also as ffmpeg
// copies it, with "colr" and "pasp" after it); picture events, pulldown, frame rates, aspect ratios, HRD buffer sizes,
// and the damaged forms (a frame rate of 0, B pictures without end, reserved values).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/file_config.h"
#include "parsers/video/file_vc1.h"
#include "parsers/video/picture_event.h"
#include "tests/fixtures/asf_writer.h"
#include "tests/fixtures/mk_writer.h"
#include "tests/fixtures/mov_writer.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/parsers/audio/audio_test_support.h"
#include "tests/parsers/containers/small_test_support.h"

namespace {

using namespace LumoraLib;
using AudioTest::ParseFile;
using AudioTest::ParserRun;
using Bytes = std::vector<uint8_t>;

// The variable exists so that the registration runs during static initialization, before any test
// starts. GoogleTest takes ownership of the environment, so nothing here deletes it.
const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

std::string Video(const ParserRun& run, const char* name) { return run.Field(Stream_Video, name); }

// Most significant bit first; Finish adds the trailing 1 bit and pads with zeros.
class BitWriter {
public:
    // Writes the lowest `bits` bits of the value, highest first, and drops anything above them:
    // Put(6, 3) appends 1, 1, 0. A value too large for its field is cut without notice.
    BitWriter& Put(uint32_t value, int bits) {
        for (int k = bits - 1; k >= 0; --k) PutBit((value >> k) & 1);
        return *this;
    }
    BitWriter& PutBit(uint32_t bit) {
        // used_ is the number of bits taken in the last byte, and 0 means that a new byte has to
        // be started. The third bit of a byte finds used_ at 2 and sets 0x80 >> 2 = 0x20.
        if (used_ == 0) bytes_.push_back(0);
        if (bit) bytes_.back() |= static_cast<uint8_t>(0x80 >> used_);
        used_ = (used_ + 1) & 7;
        return *this;
    }
    // The 1 bit is written even when the data ends on a byte boundary, and then adds a whole byte
    // 0x80. The zero padding needs no code, since bytes start out as 0; resetting used_ makes a
    // later Put begin a new byte.
    Bytes Finish() {
        PutBit(1);
        used_ = 0;
        return bytes_;
    }
    Bytes Raw() const { return bytes_; }

private:
    Bytes bytes_;
    int used_ = 0;
};

// The choices a test can make for a stream. The same object has to go to SequenceHeader,
// EntryPoint and FrameBdu, because its flags decide which bits are present in the entry point and
// the frames. The defaults give a progressive 1920x1080 stream of level 3 with a display extension
// but no frame rate.
struct Sequence {
    uint8_t level = 3;
    uint16_t width = 1920, height = 1080;
    bool pulldown = false, interlace = false, frameCounter = false, psf = false;
    bool display = true;
    int aspect = -1;  // -1: no aspect ratio
    uint8_t aspectH = 0, aspectV = 0;
    int rateMode = 0;  // 0 none, 1 numerator/denominator, 2 exponent
    // These are table codes, not numbers of frames: numerator code 2 with denominator code 1 is 25
    // frames per second, and denominator code 2 divides by 1001 instead of 1000.
    uint8_t rateNr = 2, rateDr = 1;
    uint16_t rateExp = 0;
    std::vector<uint16_t> hrdBuffers;  // empty: no HRD parameters
    uint8_t bufferSizeExponent = 3;
};

// Puts the 00 00 01 prefix and the unit's code before the body. The body is copied as it is, with
// no emulation-prevention bytes added.
Bytes Bdu(uint8_t code, const Bytes& body) {
    Bytes b = {0, 0, 1, code};
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes SequenceHeader(const Sequence& s) {
    BitWriter w;
    // These fields fill exactly 16 bits, starting with profile 3 (advanced), the level and chroma
    // format 1 (4:2:0). At level 3 the first byte is 11 011 01 1, or 0xDB, with the profile in its
    // top two bits.
    w.Put(3, 2).Put(s.level, 3).Put(1, 2).Put(7, 3).Put(31, 5).Put(1, 1);
    // The coded size is stored in units of two pixels, less one: 1920 becomes 959 and 1080 becomes
    // 539. Odd sizes are rounded down, and 12 bits reach up to 8192.
    w.Put((s.width - 2) / 2, 12).Put((s.height - 2) / 2, 12);
    w.Put(s.pulldown, 1).Put(s.interlace, 1).Put(s.frameCounter, 1).Put(0, 1).Put(1, 1).Put(s.psf, 1);
    w.Put(s.display, 1);
    if (s.display) {
        // Unlike the coded size, the display size is stored in single pixels less one, so 1920 is
        // written as 1919.
        w.Put(s.width - 1, 14).Put(s.height - 1, 14);
        w.Put(s.aspect >= 0, 1);
        if (s.aspect >= 0) {
            w.Put(static_cast<uint32_t>(s.aspect), 4);
            if (s.aspect == 15) w.Put(s.aspectH, 8).Put(s.aspectV, 8);
        }
        // One flag announces a frame rate in either form, and the bit after it tells them apart: 0
        // for the two table codes, 1 for the 16-bit exponent form.
        w.Put(s.rateMode != 0, 1);
        if (s.rateMode == 1) w.Put(0, 1).Put(s.rateNr, 8).Put(s.rateDr, 4);
        if (s.rateMode == 2) w.Put(1, 1).Put(s.rateExp, 16);
        w.Put(1, 1).Put(1, 8).Put(1, 8).Put(1, 8);  // colour format
    }
    w.Put(!s.hrdBuffers.empty(), 1);
    if (!s.hrdBuffers.empty()) {
        // The bucket count has 5 bits, so at most 31 buckets can be written. The two 4-bit
        // exponents are shared by the buckets, while every bucket has its own 16-bit rate and
        // buffer size.
        w.Put(static_cast<uint32_t>(s.hrdBuffers.size()), 5).Put(5, 4).Put(s.bufferSizeExponent, 4);
        for (uint16_t buffer : s.hrdBuffers) w.Put(0x5555, 16).Put(buffer, 16);
    }
    return Bdu(0x0F, w.Finish());
}

// Builds the entry-point header that belongs to the sequence header made from the same Sequence.
Bytes EntryPoint(const Sequence& s) {
    BitWriter w;
    w.Put(0, 1).Put(1, 1).Put(0, 1).Put(1, 1).Put(1, 1).Put(1, 1).Put(0, 1);  // ... EXTENDED_MV 0
    w.Put(1, 2).Put(1, 1).Put(1, 1).Put(1, 2);
    // One fullness byte follows for each bucket of the sequence header. With a different count, a
    // reader would take the flags after them from the wrong bits.
    for (size_t k = 0; k < s.hrdBuffers.size(); ++k) w.Put(0x81, 8);
    // Three flags left at 0: no coded size of its own and no range mapping for luma or chroma, so
    // no further fields follow them.
    w.Put(0, 1).Put(0, 1).Put(0, 1);
    return Bdu(0x0E, w.Finish());
}

enum class Pic { I, P, B, BI, Skipped };

struct Frame {
    Pic type = Pic::I;
    int fcm = 0;  // 0 progressive, 1 frame-interlaced, 2 field-interlaced
    bool tff = true, rff = false;
    size_t payload = 40;  // bytes of picture data after the header bits
    int fieldType = -1;   // FPTYPE for field pictures; -1: from type
};

Bytes FrameBdu(const Sequence& s, const Frame& f) {
    BitWriter w;
    // The coding mode is present only in interlaced sequences and has a variable length: 0 for
    // progressive, 10 for frame-interlaced and 11 for field-interlaced.
    if (s.interlace) {
        if (f.fcm == 0) w.Put(0, 1);
        else w.Put(f.fcm == 1 ? 2 : 3, 2);
    }
    if (f.fcm == 2) {
        const int fp = f.fieldType >= 0 ? f.fieldType : f.type == Pic::I ? 0 : f.type == Pic::P ? 3 : 4;
        w.Put(static_cast<uint32_t>(fp), 3);
    } else {
        // The type is a prefix code, so a reader stops at the first 0 or after four 1 bits: 0 is
        // P, 10 is B, 110 is I, 1110 is BI and 1111 is a skipped picture.
        switch (f.type) {
            case Pic::P: w.Put(0, 1); break;
            case Pic::B: w.Put(2, 2); break;
            case Pic::I: w.Put(6, 3); break;
            case Pic::BI: w.Put(14, 4); break;
            case Pic::Skipped: w.Put(15, 4); break;
        }
    }
    // A skipped picture carries no frame counter, even when the sequence announces one.
    if (f.type != Pic::Skipped && s.frameCounter) w.Put(0xA5, 8);
    if (s.pulldown) {
        // With pulldown, an interlaced sequence that is not segmented-frame has separate
        // top-field-first and repeat-field bits. The other sequences have a 2-bit repeat count in
        // the same place, so tff and rff have no effect there.
        if (s.interlace && !s.psf) w.Put(f.tff, 1).Put(f.rff, 1);
        else w.Put(1, 2);
    }
    Bytes body = w.Finish();
    // The filler runs from 0x41 to 0x72 and starts again. It holds no zero byte, so it cannot form
    // a start code inside the frame.
    for (size_t k = 0; k < f.payload; ++k) body.push_back(static_cast<uint8_t>(0x41 + k % 50));
    return Bdu(0x0D, body);
}

// Joins the units in stream order: sequence header, entry point, frames. Passing false for
// entryPoint leaves out the middle one, which the acceptance test relies on.
Bytes Stream(const Sequence& s, const std::vector<Frame>& frames, bool entryPoint = true) {
    Bytes b = SequenceHeader(s);
    if (entryPoint) {
        const Bytes e = EntryPoint(s);
        b.insert(b.end(), e.begin(), e.end());
    }
    for (const Frame& f : frames) {
        const Bytes fb = FrameBdu(s, f);
        b.insert(b.end(), fb.begin(), fb.end());
    }
    return b;
}

// The count is the total number of frames, not of rounds through the pattern: two pictures and a
// count of 8 give four pairs. The pattern must not be empty unless the count is 0, because its
// size is the divisor.
std::vector<Frame> Repeat(const std::vector<Frame>& pattern, size_t count) {
    std::vector<Frame> frames;
    for (size_t k = 0; k < count; ++k) frames.push_back(pattern[k % pattern.size()]);
    return frames;
}

// Shorthand for a frame with the default 40-byte payload. The field flags reach the stream only if
// the sequence has both pulldown and interlace set and psf clear.
Frame Picture(Pic type, bool tff = true, bool rff = false, int fcm = 0) {
    Frame f;
    f.type = type, f.tff = tff, f.rff = rff, f.fcm = fcm;
    return f;
}

// Checks the lookup functions at both ends of their tables and just outside them. Numerator codes
// 0 and 8 give 0, and aspect code 14 falls back to square pixels.
TEST(Vc1, Tables) {
    EXPECT_EQ(NameVc1FrameRateNumerator(1), 24000u);
    EXPECT_EQ(NameVc1FrameRateNumerator(7), 72000u);
    EXPECT_EQ(NameVc1FrameRateNumerator(0), 0u);
    EXPECT_EQ(NameVc1FrameRateNumerator(8), 0u);
    EXPECT_FLOAT_EQ(Vc1PixelAspectRatio(0, 0, 0), 1.0f);
    EXPECT_FLOAT_EQ(Vc1PixelAspectRatio(2, 0, 0), 12.0f / 11);
    EXPECT_FLOAT_EQ(Vc1PixelAspectRatio(13, 0, 0), 160.0f / 99);
    EXPECT_FLOAT_EQ(Vc1PixelAspectRatio(14, 0, 0), 1.0f);
    // The explicit sizes are stored less one: 0 is 1 and 255 is 256.
    EXPECT_FLOAT_EQ(Vc1PixelAspectRatio(15, 4, 3), 5.0f / 4);
    EXPECT_FLOAT_EQ(Vc1PixelAspectRatio(15, 4, 0), 5.0f);
    EXPECT_FLOAT_EQ(Vc1PixelAspectRatio(15, 0, 0), 1.0f);
    EXPECT_FLOAT_EQ(Vc1PixelAspectRatio(15, 255, 0), 256.0f);
}

// Varies one part of the sequence header at a time and expects the remaining fields to stay the
// same, so an optional field read with the wrong length shows up in those after it.
TEST(Vc1, SequenceHeaderFields) {
    struct Case {
        const char* name;
        Sequence seq;
        const char* frameRate;
        const char* pixelAspect;
        const char* bufferSize;
    };
    Sequence exp959;
    // The exponent form counts in 1/32 frame per second, less one: (959 + 1) / 32 = 30.
    exp959.rateMode = 2, exp959.rateExp = 959;
    Sequence ntscPal;
    // Numerator code 2 is 25000 and denominator code 2 is 1001, which gives 24.975.
    ntscPal.rateMode = 1, ntscPal.rateNr = 2, ntscPal.rateDr = 2;
    Sequence nr0;
    nr0.rateMode = 1, nr0.rateNr = 0;
    Sequence nr8;
    nr8.rateMode = 1, nr8.rateNr = 8;
    Sequence dr3;
    dr3.rateMode = 1, dr3.rateDr = 3;
    Sequence explicitAspect;
    explicitAspect.aspect = 15, explicitAspect.aspectH = 4, explicitAspect.aspectV = 3;
    Sequence explicitSquare;
    explicitSquare.aspect = 15, explicitSquare.aspectH = 0, explicitSquare.aspectV = 0;
    Sequence aspect13;
    // Code 1 over code 2 is 24000 / 1001 = 23.976, and aspect code 13 is 160 / 99 = 1.616.
    aspect13.aspect = 13, aspect13.rateMode = 1, aspect13.rateNr = 1, aspect13.rateDr = 2;
    Sequence twoBuckets;
    twoBuckets.hrdBuffers = {1000, 0x7FFF};
    Sequence hugeBucket;
    hugeBucket.hrdBuffers = {0xFFFF};
    hugeBucket.bufferSizeExponent = 15;
    Sequence noDisplay;
    // Without the display extension the size can only come from the coded size fields, and the
    // same 1920x1080 is still expected.
    noDisplay.display = false;
    const Case cases[] = {
        {"FRAMERATEEXP 959", exp959, "30.000", "1.000", ""},
        {"25000/1001", ntscPal, "24.975", "1.000", ""},
        {"FRAMERATENR 0", nr0, "", "1.000", ""},
        {"FRAMERATENR 8", nr8, "", "1.000", ""},
        {"FRAMERATEDR 3", dr3, "", "1.000", ""},
        // Sizes 4 and 3 stored less one: 5:4.
        {"aspect 15, sizes 5 and 4", explicitAspect, "", "1.250", ""},
        {"aspect 15, sizes 1 and 1", explicitSquare, "", "1.000", ""},
        {"aspect 13", aspect13, "23.976", "1.616", ""},
        // (HRD_BUFFER + 1) x 2^(exponent + 1): 1001 x 16 and 32768 x 16.
        {"two leaky buckets", twoBuckets, "", "1.000", "16016 / 524288"},
        // 65536 x 65536 does not fit 32 bits.
        {"largest bucket", hugeBucket, "", "1.000", "4294967296"},
        {"no display extension", noDisplay, "", "1.000", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = ParseFile(CreateFileVc1(), Stream(c.seq, Repeat({Picture(Pic::I), Picture(Pic::P)}, 8)));
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(Video(*run, "Format"), "VC-1");
        EXPECT_EQ(Video(*run, "Codec"), "VC-1");
        EXPECT_EQ(Video(*run, "Format_Profile"), "AP@L3");
        EXPECT_EQ(Video(*run, "Colorimetry"), "4:2:0");
        EXPECT_EQ(Video(*run, "BitDepth"), "8");
        EXPECT_EQ(Video(*run, "Width"), "1920");
        EXPECT_EQ(Video(*run, "Height"), "1080");
        EXPECT_EQ(Video(*run, "FrameRate"), c.frameRate);
        EXPECT_EQ(Video(*run, "PixelAspectRatio"), c.pixelAspect);
        EXPECT_EQ(Video(*run, "BufferSize"), c.bufferSize);
        EXPECT_EQ(Video(*run, "ScanType"), "Progressive");
        EXPECT_EQ(run->parser->FramesParsed, 8u);
    }
}

// Shows what a raw stream needs before it is accepted: a sequence header with a readable profile
// and an entry point after it.
TEST(Vc1, AcceptanceNeedsAnEntryPoint) {
    Sequence s;
    EXPECT_FALSE(ParseFile(CreateFileVc1(), Stream(s, Repeat({Picture(Pic::I)}, 5), false))->Accepted());
    // Frames before the first sequence header are passed over.
    Bytes late = FrameBdu(s, Picture(Pic::I));
    // One frame stands before the headers and three after them. The count of 3 below shows that
    // the early frame is neither counted nor in the way of acceptance.
    const Bytes rest = Stream(s, Repeat({Picture(Pic::I)}, 3));
    late.insert(late.end(), rest.begin(), rest.end());
    const auto run = ParseFile(CreateFileVc1(), late, {7});
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(run->parser->FramesParsed, 3u);
    // A reserved profile is never read.
    Bytes reserved = Stream(s, Repeat({Picture(Pic::I)}, 3));
    // Index 4 is the first byte after 00 00 01 0F. The mask keeps its low six bits and the OR sets
    // the top two to 10, turning 0xDB into 0x9B.
    reserved[4] = static_cast<uint8_t>((reserved[4] & 0x3F) | 0x80);  // PROFILE 2
    EXPECT_FALSE(ParseFile(CreateFileVc1(), reserved)->Accepted());
}

// Scan type comes from the coding mode of the pictures and scan order from their field flags, so
// the cases combine the two. Where a pulldown pattern is found, the expected frame rate is that of
// the film frames, not the rate in the header.
TEST(Vc1, ScanTypeAndPulldown) {
    struct Case {
        const char* name;
        Sequence seq;
        std::vector<Frame> frames;
        const char* scanType;
        const char* scanOrder;
        const char* frameRate;
    };
    Sequence interlaced;
    // Numerator code 3 over denominator code 2 is 30000 / 1001 = 29.970.
    interlaced.interlace = true, interlaced.rateMode = 1, interlaced.rateNr = 3, interlaced.rateDr = 2;
    Sequence pulldown = interlaced;
    pulldown.pulldown = true;
    Sequence pal = pulldown;
    pal.rateNr = 2, pal.rateDr = 1;
    std::vector<Frame> palPattern;
    // Eleven frames of two fields and one of three make 25 fields. That odd number flips the field
    // order, so the second dozen starts with the bottom field. The 24 frames last 50 fields, one
    // second at 25 frames per second, which gives the expected 24.000.
    for (int k = 0; k < 12; ++k) palPattern.push_back(Picture(Pic::P, true, k == 11));
    for (int k = 0; k < 12; ++k) palPattern.push_back(Picture(Pic::P, false, k == 11));
    // In the 2:3 cases four frames last 2 + 3 + 2 + 3 = 10 fields, the time of five frames at
    // 29.970, so the rate becomes 29.970 x 4 / 5 = 23.976. In the B picture case the three-field P
    // is decoded first but shown after its two-field B, which gives the same display order. A
    // single picture with the bottom field first is enough for BFF.
    const Case cases[] = {
        {"progressive pictures", interlaced, Repeat({Picture(Pic::I), Picture(Pic::P)}, 6), "Progressive", "TFF", "29.970"},
        {"interlaced pictures", interlaced, Repeat({Picture(Pic::I, true, false, 1), Picture(Pic::P, true, false, 2)}, 6),
         "Interlaced", "TFF", "29.970"},
        {"mixed pictures", interlaced, Repeat({Picture(Pic::I, true, false, 1), Picture(Pic::P)}, 6), "Mixed", "TFF",
         "29.970"},
        {"one picture with bottom field first", pulldown,
         {Picture(Pic::I, true, false, 1), Picture(Pic::P, false, false, 1), Picture(Pic::P, true, false, 1)},
         "Interlaced", "BFF", "29.970"},
        // In display order T2 T3 B2 B3: 2:3 pulldown of 23.976 frames per second.
        {"2:3 pulldown", pulldown,
         Repeat({Picture(Pic::P, true, false), Picture(Pic::P, true, true), Picture(Pic::P, false, false),
                 Picture(Pic::P, false, true)},
                16),
         "Progressive", "2:3 Pulldown", "23.976"},
        // The same in decode order with B pictures, which display before their reference.
        {"2:3 pulldown with B pictures", pulldown,
         Repeat({Picture(Pic::P, true, true), Picture(Pic::B, true, false), Picture(Pic::P, false, true),
                 Picture(Pic::B, false, false)},
                16),
         "Progressive", "2:3 Pulldown", "23.976"},
        {"2:2:...:3 pulldown", pal, Repeat(palPattern, 48), "Progressive", "2:2:2:2:2:2:2:2:2:2:2:3 Pulldown", "24.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = ParseFile(CreateFileVc1(), Stream(c.seq, c.frames));
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(Video(*run, "ScanType"), c.scanType);
        EXPECT_EQ(Video(*run, "ScanOrder"), c.scanOrder);
        EXPECT_EQ(Video(*run, "FrameRate"), c.frameRate);
    }
}

// B pictures wait for a reference picture to settle the display order, and here none comes after
// the first I. The lists behind that reordering must stay within kPulldownEntries, however long
// the run of B pictures is.
TEST(Vc1, BPicturesWithoutReferenceKeepTheListBounded) {
    Sequence s;
    // Both flags are needed for the frames to carry field flags; without them the B pictures would
    // bring no pulldown data to store.
    s.interlace = true, s.pulldown = true;
    std::vector<Frame> frames = {Picture(Pic::I)};
    for (int k = 0; k < 2000; ++k) frames.push_back(Picture(Pic::B, k % 2 == 0, false));
    // Kept as a File_Vc1 pointer because the pulldown counts are read from it after parsing.
    auto* parser = new File_Vc1();
    const auto run = ParseFile(parser, Stream(s, frames));
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(parser->FramesParsed, 2001u);
    EXPECT_LE(parser->PendingPulldownCount, File_Vc1::kPulldownEntries);
    EXPECT_LE(parser->PulldownHistoryCount, File_Vc1::kPulldownEntries);
}

std::vector<PictureEvent> g_events;

// Keeps picture events and passes over other records. The size is compared first, so that the
// copies below never read past a shorter record, and memcpy makes no demand on the record's
// alignment.
void Collect(const uint8_t* record, uint64_t size, uint64_t) {
    if (size != sizeof(PictureEvent)) return;
    uint32_t code;
    std::memcpy(&code, record, 4);
    if (code != 0x00780100) return;
    PictureEvent event;
    std::memcpy(&event, record, sizeof event);
    g_events.push_back(event);
}

// Follows five pictures, one of each type, through the event callback and checks type, count,
// decode time and file position.
TEST(Vc1, PictureEventsAndDecodeTimes) {
    struct Case {
        const char* name;
        Sequence seq;
        uint64_t step;  // expected DTS advance per frame, ns
    };
    Sequence rate25;
    // 25 frames per second means 1 / 25 s per frame, the 40000000 ns expected as the step.
    rate25.rateMode = 1, rate25.rateNr = 2, rate25.rateDr = 1;
    Sequence rate0;
    rate0.rateMode = 1, rate0.rateNr = 0, rate0.rateDr = 1;  // signalled, but no rate
    Sequence rateNone;
    const Case cases[] = {{"25 fps", rate25, 40000000}, {"rate code 0", rate0, 0}, {"no rate", rateNone, 0}};
    const std::vector<Frame> frames = {Picture(Pic::I), Picture(Pic::P), Picture(Pic::B), Picture(Pic::BI),
                                       Picture(Pic::Skipped)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = Stream(c.seq, frames);
        // The list is global and still holds the events of the previous case.
        g_events.clear();
        auto run = std::make_unique<ParserRun>();
        // The parser is driven by hand because the callback has to be in place before the first
        // bytes are fed; events sent earlier would be missed.
        run->config->SetEventCallback(&Collect, 0);
        run->parser.reset(CreateFileVc1());
        run->parser->AttachStreamStore(run->config.get(), nullptr, nullptr);
        run->parser->StartInput(stream.size());
        run->parser->FeedBuffer(stream.data(), stream.size());
        run->parser->FinalizeInput();
        ASSERT_EQ(g_events.size(), frames.size());
        // B and BI share type 2 and a skipped picture is 3, so these numbers are not the positions
        // in Pic.
        const uint8_t types[] = {0, 1, 2, 2, 3};
        for (size_t k = 0; k < g_events.size(); ++k) {
            SCOPED_TRACE(k);
            const PictureEvent& e = g_events[k];
            EXPECT_EQ(e.PictureType, types[k]);
            EXPECT_EQ(e.FrameCounters[0], k + 1);
            EXPECT_EQ(e.StreamParserIds[0], 0x82);
            // The event already includes its own frame's duration: at 25 frames per second the
            // first one has 40000000 and the fifth 200000000. Without a usable rate the time stays
            // at 0.
            EXPECT_EQ(e.Timestamps[2], c.step * (k + 1));  // the decode time starts at 0
            // The body of the frame BDU: just past its start code.
            ASSERT_LT(e.AbsoluteOffset, stream.size());
            EXPECT_EQ(stream[e.AbsoluteOffset - 1], 0x0D);
            EXPECT_EQ(stream[e.AbsoluteOffset - 2], 0x01);
        }
        // The skipped picture counts as a frame too.
        EXPECT_EQ(run->Field(Stream_Video, "FrameCount"), "5");
    }
}

// The result must not depend on how the input is cut, so the same stream is parsed several times
// with different piece sizes.
TEST(Vc1, StreamInPiecesAndLargeFrames) {
    Sequence s;
    s.rateMode = 1, s.rateNr = 2, s.rateDr = 1;
    std::vector<Frame> frames;
    for (int k = 0; k < 40; ++k) {
        Frame f = Picture(k % 3 == 0 ? Pic::I : Pic::P);
        // Every fifth frame has 3 payload bytes, which with the start code and one header byte
        // makes a unit of 8 bytes. The others run from 5097 to 8783 bytes, so they span several
        // buffers even with pieces of 4096.
        f.payload = k % 5 == 0 ? 3 : 5000 + 97 * k;  // some frames shorter than the 16 bytes read
        frames.push_back(f);
    }
    const Bytes stream = Stream(s, frames);
    // With pieces of 1 byte each start code is split across buffers; the last size hands over the
    // whole stream at once.
    for (const size_t chunk : {size_t{1}, size_t{5}, size_t{4096}, stream.size()}) {
        SCOPED_TRACE(chunk);
        const auto run = ParseFile(CreateFileVc1(), stream, {chunk});
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->parser->FramesParsed, 40u);
        EXPECT_EQ(Video(*run, "FrameRate"), "25.000");
    }
}

// WMV3: the container gives the 4-byte Simple/Main sequence header, then frames.
Bytes Wmv3Header(uint8_t profile) {
    BitWriter w;
    // The 2 and 29 bits make 31, and the 1 bit from Finish completes the fourth byte. That closing
    // bit is therefore the last bit of the header, which has to be 1.
    w.Put(profile, 2).Put(0x0C2A5A1, 29);
    return w.Finish();
}

// Feeds the parser as a container would: the header as the first buffer, then one buffer per
// frame. There are no start codes in this data, so the parser must be told not to look for them,
// and the flags are set before anything is fed.
TEST(Vc1, Wmv3HeaderFromTheContainer) {
    for (const uint8_t profile : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(profile));
        auto* vc1 = new File_Vc1();
        vc1->FromWmv3 = true;
        vc1->NeedsSync = false;
        vc1->FramesAreComplete = true;
        const Bytes header = Wmv3Header(profile);
        ASSERT_EQ(header.size(), 4u);
        const auto run = AudioTest::ParseNested(vc1, {header, Bytes(300, 0x5A), Bytes(200, 0x3C)});
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(Video(*run, "Codec"), "WMV3");
        EXPECT_EQ(Video(*run, "Format"), "VC-1");
        EXPECT_EQ(Video(*run, "Format_Profile"), profile == 0 ? "SP" : "MP");
        EXPECT_EQ(Video(*run, "BitDepth"), "8");
        // The buffers after the header are frames.
        EXPECT_EQ(vc1->FramesParsed, 2u);
    }
    // The last header bit must be 1.
    auto* vc1 = new File_Vc1();
    vc1->FromWmv3 = true;
    vc1->NeedsSync = false;
    Bytes header = Wmv3Header(1);
    // Clears the bit that Finish wrote, leaving the rest of the header valid.
    header[3] &= 0xFE;
    EXPECT_FALSE(AudioTest::ParseNested(vc1, {header})->Accepted());
}

// ---- Containers ----

using namespace QuillonFixtures;

// Makes an ASF file with one video track and one packet per frame, so a frame has to fit into a
// packet of 4096 bytes. The track is described as 720x480 whatever the codec data says.
AsfBytes AsfVc1File(const char* compression, const AsfBytes& codecData, const std::vector<Bytes>& frames) {
    constexpr uint32_t kPacketSize = 4096;
    const AsfBytes video = AsfStreamProperties(AsfGuids::kVideoMedia, 1, AsfVideoFormat(720, 480, 24, compression, codecData));
    std::vector<AsfBytes> packets;
    uint32_t time = 0;
    for (const Bytes& frame : frames) {
        packets.push_back(AsfPacket({AsfPayload{1, time, frame, 0, {}}}, kPacketSize));
        time += 40;
    }
    AsfBytes file = AsfHeader({AsfFileProperties(0, 0, 0, kPacketSize), video});
    const AsfBytes data = AsfDataObject(packets);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// Covers the two ways ASF carries this format: WVC1 with start-code units and WMV3 with the bare
// 4-byte header.
TEST(Vc1, FedByAsf) {
    QuillonFixtures::TempFolder folder("vc1asf");
    {
        Sequence s;
        s.width = 720, s.height = 480, s.rateMode = 1, s.rateNr = 3, s.rateDr = 2;
        // Both headers go into the codec data and the packets hold frame units only, so profile
        // and level can be known only if the codec data is parsed.
        Bytes codecData = SequenceHeader(s);
        const Bytes e = EntryPoint(s);
        codecData.insert(codecData.end(), e.begin(), e.end());
        std::vector<Bytes> frames;
        for (int k = 0; k < 8; ++k) frames.push_back(FrameBdu(s, Picture(k == 0 ? Pic::I : Pic::P)));
        SmallTest::Described d(folder.Write("wvc1.wmv", AsfVc1File("WVC1", codecData, frames)));
        EXPECT_EQ(d.Video("Format"), "VC-1");
        EXPECT_EQ(d.Video("Format_Profile"), "AP@L3");
        EXPECT_EQ(d.Video("Width"), "720");
        EXPECT_EQ(d.Video("Height"), "480");
    }
    {
        std::vector<Bytes> frames(6, Bytes(120, 0x5A));
        SmallTest::Described d(folder.Write("wmv3.wmv", AsfVc1File("WMV3", Wmv3Header(1), frames)));
        EXPECT_EQ(d.Video("Format"), "VC-1");
        EXPECT_EQ(d.Video("Codec"), "WMV3");
        EXPECT_EQ(d.Video("Format_Profile"), "MP");
        // The 4-byte header has no picture size, so this width comes from the ASF video format.
        EXPECT_EQ(d.Video("Width"), "720");
    }
}

TEST(Vc1, FedByMatroska) {
    QuillonFixtures::TempFolder folder("vc1mk");
    Sequence s;
    s.width = 1280, s.height = 720, s.rateMode = 1, s.rateNr = 2, s.rateDr = 1;
    // The CodecPrivate below holds only the bitmap header, without any VC-1 headers. The first
    // block therefore has to bring the sequence header and entry point ahead of its frame.
    Bytes first = SequenceHeader(s);
    const Bytes e = EntryPoint(s);
    first.insert(first.end(), e.begin(), e.end());
    const Bytes f0 = FrameBdu(s, Picture(Pic::I));
    first.insert(first.end(), f0.begin(), f0.end());
    Bytes blocks = MkSimpleBlock(1, 0, {first});
    for (int k = 1; k < 5; ++k) {
        const Bytes b = MkSimpleBlock(1, static_cast<int16_t>(40 * k), {FrameBdu(s, Picture(Pic::P))});
        blocks.insert(blocks.end(), b.begin(), b.end());
    }
    const Bytes track = Ebml(MkId::TrackEntry, Cat({EbmlUInt(MkId::TrackNumber, 1), EbmlUInt(MkId::TrackType, 1),
                                                     EbmlText(MkId::CodecID, "V_MS/VFW/FOURCC"),
                                                     Ebml(MkId::CodecPrivate, BitmapInfoHeader(1280, 720, 24, "WVC1")),
                                                     Ebml(MkId::Video, Cat({EbmlUInt(MkId::PixelWidth, 1280),
                                                                            EbmlUInt(MkId::PixelHeight, 720)}))}));
    const Bytes file = Cat({MkEbmlHeader(), Ebml(MkId::Segment, Cat({Ebml(MkId::Tracks, track), MkCluster(0, blocks)}))});
    SmallTest::Described d(folder.Write("vc1.mkv", file));
    EXPECT_EQ(d.Video("Format"), "VC-1");
    EXPECT_EQ(d.Video("Format_Profile"), "AP@L3");
    EXPECT_EQ(d.Video("FrameRate"), "25.000");
}

// A QuickTime "vc-1" track: its "dvc1" box (advanced profile, level, then the sequence and
// entry-point headers) describes the stream; ffprobe reads the same box.
TEST(Vc1, FromTheQuickTimeConfiguration) {
    QuillonFixtures::TempFolder folder("vc1mov");
    Sequence s;
    s.width = 1280, s.height = 720, s.rateMode = 1, s.rateNr = 2, s.rateDr = 1;
    // At level 3 the first two bytes are 0xC0 | 6 = 0xC6 and 3 << 5 = 0x60. The last four bytes
    // are a big-endian 25, matching the rate given by codes 2 and 1 above.
    Bytes dvc1 = {static_cast<uint8_t>(0xC0 | (s.level << 1)), static_cast<uint8_t>(s.level << 5), 0x06, 0, 0, 0, 25};
    for (const Bytes& header : {SequenceHeader(s), EntryPoint(s)}) dvc1.insert(dvc1.end(), header.begin(), header.end());
    QuillonFixtures::MovDesc desc;
    QuillonFixtures::MovTrackDesc video;
    video.fourCc = "vc-1";
    video.width = 1280;
    video.height = 720;
    QuillonFixtures::AppendBox(video.entryChildren, "dvc1", dvc1);
    // The samples hold frames without sequence headers, which leaves the box as the source of the
    // profile.
    for (int k = 0; k < 3; ++k) video.samples.push_back(FrameBdu(s, Picture(k == 0 ? Pic::I : Pic::P)));
    desc.tracks.push_back(std::move(video));
    const std::string path = folder.Write("vc1.mov", QuillonFixtures::MakeMov(desc));
    SmallTest::Described d(path);
    EXPECT_EQ(d.Video("Format"), "VC-1");
    EXPECT_EQ(d.Video("Format_Profile"), "AP@L3");
    EXPECT_EQ(d.Video("Width"), "1280");
    EXPECT_EQ(d.Video("Height"), "720");
    // The checks above stand on their own; the comparison with ffprobe is added only where the
    // tool is installed.
    if (AudioTest::HaveTool("ffprobe")) {
        EXPECT_EQ(AudioTest::Probe(path, "stream=codec_name", "v:0"), "vc1");
        EXPECT_EQ(d.Video("Width"), AudioTest::Probe(path, "stream=width", "v:0"));
    }
}

TEST(Vc1, RawStreamAgainstFfprobe) {
    if (!AudioTest::HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    QuillonFixtures::TempFolder folder("vc1raw");
    Sequence s;
    s.width = 720, s.height = 576, s.rateMode = 1, s.rateNr = 2, s.rateDr = 1;
    // An explicit pixel aspect ratio of 5:4, its sizes stored less one.
    s.aspect = 15, s.aspectH = 4, s.aspectV = 3;
    const std::string path = folder.Write("stream.vc1", Stream(s, Repeat({Picture(Pic::I), Picture(Pic::P)}, 10)));
    const std::string width = AudioTest::Probe(path, "stream=width", "v:0");
    // An ffprobe that cannot read the hand-made stream leads to a skip, since there would be
    // nothing to compare with.
    if (width.empty() || width == "0") GTEST_SKIP() << "ffprobe does not read this stream";
    SmallTest::Described d(path);
    EXPECT_EQ(d.General("Format"), "VC-1");
    EXPECT_EQ(d.Video("Width"), width);
    EXPECT_EQ(d.Video("Height"), AudioTest::Probe(path, "stream=height", "v:0"));
    EXPECT_EQ(AudioTest::Probe(path, "stream=sample_aspect_ratio", "v:0"), "5:4");
    EXPECT_EQ(d.Video("PixelAspectRatio"), "1.250");
}

// A raw stream of ours copied by ffmpeg into QuickTime and MPEG-4: the "dvc1" box alone
// describes the stream, and the "colr" and "pasp" boxes after it are read as in any sample
// description (when the parser was fed all of it, nothing of the headers was described).
TEST(Vc1, CopiedByFfmpegIntoQuickTimeAndMpeg4) {
    if (!AudioTest::HaveTool("ffmpeg") || !AudioTest::HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    QuillonFixtures::TempFolder folder("vc1copy");
    Sequence s;
    s.width = 720, s.height = 576, s.rateMode = 1, s.rateNr = 2, s.rateDr = 1;
    const std::string raw = folder.Write("stream.vc1", Stream(s, Repeat({Picture(Pic::I), Picture(Pic::P)}, 20)));
    // Counts the copies that ffmpeg managed to make. One refused container is passed over, and the
    // test is skipped only if both are refused.
    size_t made = 0;
    for (const char* name : {"copy.mov", "copy.mp4"}) {
        SCOPED_TRACE(name);
        const std::string path = folder.Path(name);
        if (!AudioTest::Ffmpeg("-i '" + raw + "' -c copy '" + path + "'")) continue;
        ++made;
        // Ends the test at once on a mismatch, because the comparisons below mean nothing if the
        // copy holds another codec.
        ASSERT_EQ(AudioTest::Probe(path, "stream=codec_name", "v:0"), "vc1");
        SmallTest::Described d(path);
        EXPECT_EQ(d.Video("Format"), "VC-1");
        EXPECT_EQ(d.Video("Format_Profile"), "AP@L3");
        EXPECT_EQ(d.Video("ChromaSubsampling"), "4:2:0");
        EXPECT_EQ(d.Video("ScanType"), "Progressive");
        EXPECT_EQ(d.Video("Width"), AudioTest::Probe(path, "stream=width", "v:0"));
        EXPECT_EQ(d.Video("Height"), AudioTest::Probe(path, "stream=height", "v:0"));
        EXPECT_EQ(d.Video("FrameCount"), AudioTest::Probe(path, "stream=nb_read_packets", "v:0"));
        // The track's samples, not the configuration's bytes.
        EXPECT_EQ(d.Video("BitRate"), AudioTest::Probe(path, "stream=bit_rate", "v:0"));
        // "colr" (nclc 1, 1, 1) and "pasp" (1:1), as ffprobe reads them.
        EXPECT_EQ(AudioTest::Probe(path, "stream=color_primaries", "v:0"), "bt709");
        // rfind with position 0 matches only at the start, so this is a prefix test and further
        // text after BT.709 is accepted.
        EXPECT_EQ(d.Video("colour_primaries").rfind("BT.709", 0), 0u) << d.Video("colour_primaries");
        EXPECT_EQ(d.Video("matrix_coefficients").rfind("BT.709", 0), 0u) << d.Video("matrix_coefficients");
        EXPECT_EQ(AudioTest::Probe(path, "stream=sample_aspect_ratio", "v:0"), "1:1");
        EXPECT_EQ(d.Video("PixelAspectRatio"), "1.000");
    }
    if (made == 0) GTEST_SKIP() << "this ffmpeg does not copy VC-1";
}

}  // namespace
