// Descriptive metadata of QuickTime/MPEG-4 files: iTunes item lists, QuickTime keys, user-data
// texts and 3GPP asset boxes, from our own writer (every form, damaged ones included) and from
// ffmpeg checked against exiftool and ffprobe.
#include "mpeg4_test_support.h"

#include "tests/fixtures/temp_folder.h"
#include "util/base64_url.h"

using namespace Mpeg4Test;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes MakeBox(const char* type, const Bytes& payload) {
    Bytes out;
    AppendBox(out, type, payload);
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Version and flags of a full box, then the payload.
Bytes Full(const Bytes& payload) { return Join({Bytes(4, 0), payload}); }

// The four bytes of a © code.
std::string C(const char* s) { return std::string("\xA9") + s; }

Bytes MakeBoxS(const std::string& type, const Bytes& payload) { return MakeBox(type.c_str(), payload); }

// A "data" box: its value's type, the locale, the value.
Bytes Data(uint32_t kind, const Bytes& value) {
    Bytes data;
    AppendU32(data, kind);
    AppendU32(data, 0);  // locale
    data.insert(data.end(), value.begin(), value.end());
    return MakeBox("data", data);
}

// An ilst item holding one "data" value of this type.
Bytes Item(const std::string& code, uint32_t kind, const Bytes& value) { return MakeBoxS(code, Data(kind, value)); }

Bytes Handler(const char* type) {
    Bytes h(8, 0);
    const std::string t(type);
    h.insert(h.end(), t.begin(), t.end());
    h.resize(h.size() + 12, 0);
    h.push_back(0);
    return MakeBox("hdlr", h);
}

// "udta"/"meta" (a full box) with handler "mdir" and these items.
Bytes ITunes(const Bytes& items) {
    return MakeBox("udta", MakeBox("meta", Full(Join({Handler("mdir"), MakeBox("ilst", items)}))));
}

// A QuickTime text record: size, Mac language code, text.
Bytes Record(const std::string& text, uint16_t language = 0) {
    Bytes r;
    AppendU16(r, static_cast<uint16_t>(text.size()));
    AppendU16(r, language);
    r.insert(r.end(), text.begin(), text.end());
    return r;
}

// A 3GPP text: big-endian UTF-16 with its byte-order mark, zero-terminated.
Bytes Utf16(const std::u16string& s) {
    Bytes b = {0xFE, 0xFF};
    for (char16_t c : s) {
        b.push_back(static_cast<uint8_t>(c >> 8));
        b.push_back(static_cast<uint8_t>(c));
    }
    b.push_back(0);
    b.push_back(0);
    return b;
}

// 3GPP asset box payload: version, flags, packed ISO 639-2 language, the rest.
Bytes Asset(const Bytes& rest) { return Join({Bytes(4, 0), Bytes{0x15, 0xC7}, rest}); }

struct Movie {
    explicit Movie(const Bytes& extra, bool compressed = false) {
        const bool withAudio = true;
        MovDesc desc;
        desc.compressMoov = compressed;
        if (withAudio) {
            MovTrackDesc audio;
            audio.handler = "soun";
            audio.fourCc = "twos";
            audio.constantSize = 1;
            audio.timeScale = 48000;
            audio.samples.assign(2, Bytes(400, 0x11));
            desc.tracks.push_back(audio);
        }
        desc.moovExtra = extra;
        path = folder.Write("m.mov", MakeMov(desc));
        d = std::make_unique<Described>(path);
    }
    QuillonFixtures::TempFolder folder{"mpeg4meta"};
    std::string path;
    std::unique_ptr<Described> d;
    std::string General(const char* name) { return d->Field(Stream_General, 0, name); }
};

struct FieldCase {
    const char* label;
    Bytes extra;
    std::vector<std::pair<const char*, std::string>> expected;  // "" : the field is empty
};

void CheckCases(const std::vector<FieldCase>& cases) {
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.label);
        Movie m(c.extra);
        ASSERT_TRUE(m.d->Opened);
        EXPECT_EQ(m.d->Count(Stream_Audio), 1u);  // the damage stays in the metadata
        for (const auto& [name, value] : c.expected) EXPECT_EQ(m.General(name), value) << name;
    }
}

TEST(Mpeg4Metadata, ITunesItems) {
    Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0xFF, 0xD9};
    const std::string cover = WoxLib::ToBase64Text(std::string(jpeg.begin(), jpeg.end()));
    auto freeForm = [](const std::string& name, const std::string& value) {
        Bytes data;
        AppendU32(data, 1);
        AppendU32(data, 0);
        data.insert(data.end(), value.begin(), value.end());
        return MakeBox("----", Join({MakeBox("mean", Full(Text("com.apple.iTunes"))),
                                     MakeBox("name", Full(Text(name))), MakeBox("data", data)}));
    };
    CheckCases({
        {"texts and numbers",
         ITunes(Join({Item(C("nam"), 1, Text("Tape 12")), Item("trkn", 0, {0, 0, 0, 3, 0, 12, 0, 0}),
                      Item("disk", 0, {0, 0, 0, 1, 0, 2}),  // the short form, without its last two bytes
                      Item("gnre", 0, {0, 18}), Item("cpil", 21, {1}), Item("tmpo", 21, {0, 0}),
                      Item("aART", 21, {0xFF, 0xFE}), Item(C("day"), 1, Text("2009-03-14T12:30:00Z"))})),
         {{"Title", "Tape 12"},
          {"Track/Position", "3"},
          {"Track/Position_Total", "12"},
          {"Part/Position", "1"},
          {"Part/Position_Total", "2"},
          {"Genre", "Rock"},  // 18 counts from 1: the ID3 genre 17, named by the store
          {"Compilation", "Yes"},
          {"BPM", ""},
          {"Album/Performer", "-2"},
          {"Recorded_Date", "UTC 2009-03-14 12:30:00"}}},
        {"values that are not shown",
         ITunes(Join({Item("gnre", 0, {0, 0}), Item("cpil", 21, {0}), Item("tmpo", 21, {0, 0, 0}),
                      Item("pgap", 21, {1}), Item("aART", 2, Text("x")), Item(C("alb"), 30, Text("x")),
                      Item(C("ART"), 9, Text("x")), Item("tool", 0, Text("bin"))})),
         {{"Genre", ""},
          {"Compilation", ""},
          {"BPM", "Unknown kind of integer value!"},
          {"Album/Performer", "UTF-16 encoding not yet supported"},
          {"Album", "Unknown kind of value!"},
          {"Performer", "Unknown kind of value!"},
          {"Encoded_Application", "(Binary)"}}},
        {"free-form names",
         ITunes(Join({freeForm("iTunSMPB", " 00000000 00000840"), freeForm("PERFORMER", "The Band"),
                      freeForm("TAPE_ID", "A-17")})),
         {{"Performer", "The Band"}, {"iTunSMPB", ""}, {"TAPE_ID", "A-17"}}},
        // One item, a "data" box per artist: every one stands; a later item of the same code
        // takes the place of the earlier one.
        {"several values of one item",
         ITunes(Join({MakeBoxS(C("ART"), Join({Data(1, Text("First")), Data(1, Text("Second")), Data(1, Text("Third"))})),
                      Item(C("alb"), 1, Text("Old")), Item(C("alb"), 1, Text("New"))})),
         {{"Performer", "First / Second / Third"}, {"Album", "New"}}},
        {"cover", ITunes(Item("covr", 13, jpeg)), {{"Cover", "Yes"}, {"Cover_Data", cover}}},
        {"implicit cover", ITunes(Item("covr", 0, jpeg)), {{"Cover", "Yes"}, {"Cover_Data", cover}}},
        // A data box shorter than its type and locale, and a number shorter than its record.
        {"damaged",
         ITunes(Join({MakeBoxS(C("nam"), MakeBox("data", {0, 0, 0})), Item("trkn", 0, {0, 0, 0}),
                      Item(C("alb"), 1, Text("kept"))})),
         {{"Title", ""}, {"Track/Position", ""}, {"Album", "kept"}}},
    });
}

// The Nero encoder's signature describes the audio stream, not the file.
TEST(Mpeg4Metadata, NeroEncoderGoesToTheAudioStream) {
    Movie m(ITunes(Item(C("too"), 1, Text("Nero AAC codec / 1.5.4.0"))));
    ASSERT_TRUE(m.d->Opened);
    EXPECT_EQ(m.General("Encoded_Application"), "");
    EXPECT_EQ(m.d->Field(Stream_Audio, 0, "Encoded_Library/Name"), "Nero AAC codec");
    EXPECT_EQ(m.d->Field(Stream_Audio, 0, "Encoded_Library/Version"), "1.5.4.0");
}

Bytes Keys(const std::vector<std::string>& names) {
    Bytes k(8, 0);
    k[7] = static_cast<uint8_t>(names.size());
    for (const std::string& n : names) k = Join({k, MakeBox("mdta", Text(n))});
    return MakeBox("keys", k);
}

// QuickTime keys: items take the keys in their order, whatever index their type carries; the
// movie's "meta" with or without the version and flags of the ISO form.
TEST(Mpeg4Metadata, QuickTimeKeys) {
    const Bytes items = Join({Item(std::string("\0\0\0\x07", 4), 1, Text("A-17")),
                              Item(std::string("\0\0\0\x01", 4), 1, Text("7.7.3 (2826.19) 0x7738000")),
                              Item(std::string("\0\0\0\x02", 4), 1, Text("Shot on a rainy day")),
                              Item(std::string("\0\0\0\x03", 4), 1, Text("Winter"))});
    const Bytes keys = Keys({"org.example.tape", "com.apple.quicktime.version", "com.apple.quicktime.comment",
                             "com.apple.quicktime.displayname"});
    const Bytes inside = Join({Handler("mdta"), keys, MakeBox("ilst", items)});
    for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE(form);
        const Bytes meta = form == 0   ? MakeBox("meta", inside)
                           : form == 1 ? MakeBox("meta", Full(inside))
                                       : MakeBox("udta", MakeBox("meta", Full(inside)));  // as ffmpeg writes it
        Movie m(meta);
        ASSERT_TRUE(m.d->Opened);
        EXPECT_EQ(m.General("org.example.tape"), "A-17");
        EXPECT_EQ(m.General("Comment"), "Shot on a rainy day");
        EXPECT_EQ(m.General("Title"), "Winter");
        EXPECT_EQ(m.d->Mpeg4()->QuickTimeVersion, WideText(u"7.7.3"));
    }
    // Keys under an iTunes handler are not taken: the box is distrusted, the items go by code.
    Movie wrong(MakeBox("meta", Join({Handler("mdir"), keys, MakeBox("ilst", Item(C("nam"), 1, Text("T")))})));
    ASSERT_TRUE(wrong.d->Opened);
    EXPECT_TRUE(wrong.d->Mpeg4()->MetaKeys.empty());
    EXPECT_EQ(wrong.General("Title"), "T");
}

TEST(Mpeg4Metadata, UserDataTexts) {
    Bytes chpl = {1, 0, 0, 0, 0, 0, 0, 0, 2};
    AppendU32(chpl, 0);
    AppendU32(chpl, 900000000);  // 90 s in 100 ns units
    chpl.push_back(5);
    chpl = Join({chpl, Text("Intro"), Bytes(8, 0), Bytes{3}, Text("Cut")});  // a chapter at 0
    Bytes kywd = Asset({3});
    kywd = Join({kywd, Bytes{4}, Text("tape"), Bytes{8, 0xFE, 0xFF, 0, 'D', 0, 'V', 0, '1'}});
    kywd = Join({kywd, Bytes{200}, Text("short")});  // runs past the box: not kept
    Bytes rtng(4, 0);
    rtng = Join({rtng, Text("MPAA"), Text("PG13"), Bytes{0x15, 0xC7}, Text("Some violence"), Bytes{0}});
    Bytes clsf(4, 0);
    clsf = Join({clsf, Text("ABCD"), Bytes{0, 7}, Bytes{0x15, 0xC7}, Utf16(u"Archive")});
    CheckCases({
        {"QuickTime texts",
         MakeBox("udta", Join({MakeBoxS(C("day"), Join({Record("2009"), Record("2010", 1)})),
                               MakeBox("XYZW", Record("Tape label")), MakeBoxS(C("cmt"), Join({Record("one"), Bytes{0}})),
                               MakeBoxS(C("nam"), Full(Text("Tape 12"))), MakeBoxS(C("wrt"), {0x40, 0, 0, 0, 'x'}),
                               MakeBoxS(C("dir"), {0, 0}), MakeBoxS(C("mak"), Join({Record("Sony"), Bytes{0, 9}}))})),
         {{"Recorded_Date", "2009"},
          {"XYZW", "Tape label"},
          {"Comment", "one"},
          {"Title", "Tape 12"},
          {"Composer", ""},
          {"Director", ""},
          {"Make", "Sony"}}},
        {"3GPP assets",
         MakeBox("udta", Join({MakeBox("titl", Asset(Utf16(u"Tape \u00E9t\u00E9"))), MakeBox("titl", Asset(Text("Second"))),
                               MakeBox("perf", Asset(Text(std::string("Band\0", 5)))), MakeBox("albm", Asset(Join({Text("Alb"), Bytes{0, 3}}))),
                               MakeBox("dscp", Asset(Text("About"))), MakeBox("cprt", Asset(Text("(c) Us"))),
                               MakeBox("gnre", Asset(Text("Doc"))), MakeBox("yrrc", Bytes{0, 0, 0, 0, 0x07, 0xD9}),
                               MakeBox("kywd", kywd), MakeBox("rtng", rtng), MakeBox("clsf", clsf),
                               MakeBox("loci", Asset(Text("Home"))), MakeBox("ID32", Asset(Text("ID3")))})),
         {{"Title", "Tape \xC3\xA9t\xC3\xA9"},
          {"Performer", "Band"},
          {"Album", "Alb"},
          {"Title/More", "About"},
          {"Copyright", "(c) Us"},
          {"Genre", "Doc"},
          {"Released_Date", "2009"},
          {"Keywords", "tape / DV1"},
          {"LawRating", "PG13"},
          {"LawRating_Reason", "Some violence"},
          {"Classification", "ABCD"},
          {"Classification_Reason", "Archive"},
          {"loci", ""},
          {"ID32", ""}}},
        // Vendor boxes are passed over, whatever they hold.
        {"vendor boxes",
         MakeBox("udta", Join({MakeBox("DcMD", Join({MakeBox("Cmbo", {0, 1}),
                                                     MakeBox("DcME", Join({MakeBox("Keyw", Text("k")), MakeBox("Rate", {0, 3})}))})),
                               MakeBox("hnti", MakeBox("rtp ", Text("sdp"))), MakeBox("MCPS", Text("Mainconcept")),
                               MakeBox("tags", Join({MakeBox("meta", Text("m")), MakeBox("tseg", MakeBox("tshd", Text("t")))})),
                               MakeBox("ptv ", Bytes(8, 0)), MakeBox("hinf", Record("x")), MakeBox("bxml", Full(Text("<x/>"))),
                               MakeBox("chpl", chpl)})),
         {{"DcMD", ""}, {"MCPS", ""}, {"hinf", ""}, {"tags", ""}, {"bxml", ""}}},
    });
    Movie m(MakeBox("udta", MakeBox("chpl", chpl)));
    ASSERT_EQ(m.d->Count(Stream_Menu), 1u);
    EXPECT_EQ(m.d->Field(Stream_Menu, 0, "00:01:30.000"), "Intro");
    EXPECT_EQ(m.d->Field(Stream_Menu, 0, "00:00:00.000"), "Cut");
    EXPECT_FALSE(m.d->Field(Stream_Menu, 0, "Chapters_Pos_Begin").empty());
    EXPECT_EQ(std::stoi(m.d->Field(Stream_Menu, 0, "Chapters_Pos_End")),
              std::stoi(m.d->Field(Stream_Menu, 0, "Chapters_Pos_Begin")) + 2);
}

// The metadata of a compressed movie header reads as that of a plain one.
TEST(Mpeg4Metadata, InsideACompressedHeader) {
    const Bytes extra = Join({ITunes(Join({Item(C("nam"), 1, Text("Packed")), Item("trkn", 0, {0, 0, 0, 2, 0, 9, 0, 0})})),
                              MakeBox("udta", Join({MakeBox("perf", Asset(Text("Band"))), MakeBoxS(C("day"), Record("2011"))})),
                              MakeBox("meta", Join({Handler("mdta"), Keys({"org.example.tape"}),
                                                    MakeBox("ilst", Item(std::string("\0\0\0\x01", 4), 1, Text("A-17")))}))});
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed);
        Movie m(extra, compressed);
        ASSERT_TRUE(m.d->Opened);
        EXPECT_EQ(m.General("Format_Settings") == "Compressed header", compressed);
        EXPECT_EQ(m.General("Title"), "Packed");
        EXPECT_EQ(m.General("Track/Position_Total"), "9");
        EXPECT_EQ(m.General("Performer"), "Band");
        EXPECT_EQ(m.General("Recorded_Date"), "2011");
        EXPECT_EQ(m.General("org.example.tape"), "A-17");
    }
}

// XML boxes are taken only under the MPEG-7 handlers; a "meta" of a later version is not read.
TEST(Mpeg4Metadata, XmlBoxesAndMetaVersions) {
    Movie xml(MakeBox("meta", Join({Handler("mp7t"), MakeBox("xml ", Full(Text("<Mpeg7/>"))),
                                   MakeBox("ilst", Item(C("nam"), 1, Text("not an iTunes list")))})));
    ASSERT_TRUE(xml.d->Opened);
    EXPECT_EQ(xml.General("Title"), "");
    Bytes later = Join({Bytes{1, 0, 0, 0}, Handler("mdir"), MakeBox("ilst", Item(C("nam"), 1, Text("T")))});
    Movie v1(MakeBox("udta", MakeBox("meta", later)));
    ASSERT_TRUE(v1.d->Opened);
    EXPECT_EQ(v1.General("Title"), "");
    // Without a handler box of its own, a user-data "meta" list goes by item codes.
    Movie bare(MakeBox("udta", MakeBox("meta", Full(MakeBox("ilst", Item(C("nam"), 1, Text("Bare")))))));
    EXPECT_EQ(bare.General("Title"), "Bare");
}

// QuickTime writes "udta"/"meta" as a plain container, without the version and flags of the
// ISO form: its items are read all the same, as ffprobe reads them; a box whose first bytes
// are no child header (a later version) is still passed over.
TEST(Mpeg4Metadata, UserDataMetaWithoutVersionAndFlags) {
    const Bytes artist = Item(C("ART"), 1, Text("Foo artist"));
    struct Case {
        const char* label;
        Bytes meta;
        const char* performer;
        bool probed;  // ffprobe reads it (it looks for the handler box)
    } cases[] = {
        {"handler, then the items", MakeBox("meta", Join({Handler("mdir"), MakeBox("ilst", artist)})), "Foo artist", true},
        {"the items alone", MakeBox("meta", MakeBox("ilst", artist)), "Foo artist", false},
        // A child of size 0 is no child header: the ISO form's version 0 and flags 0.
        {"the ISO form", MakeBox("meta", Full(Join({Handler("mdir"), MakeBox("ilst", artist)}))), "Foo artist", true},
        {"a child larger than the box", MakeBox("meta", Join({Bytes{0, 0, 1, 0}, Text("hdlr"), MakeBox("ilst", artist)})),
         "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Movie m(MakeBox("udta", c.meta));
        ASSERT_TRUE(m.d->Opened);
        EXPECT_EQ(m.d->Count(Stream_Audio), 1u);
        EXPECT_EQ(m.General("Performer"), c.performer);
        if (!HaveTool("ffprobe") || !c.probed) continue;
        std::string probed;
        RunCommand("ffprobe -v quiet -show_entries format_tags=artist -of default=nw=1:nk=1 '" + m.path + "'", probed);
        EXPECT_EQ(probed, std::string(c.performer) + "\n");
    }
}

// The user's own mapping renames a code, as "custommapping" says.
TEST(Mpeg4Metadata, CustomMapping) {
    LibraryConfig& config = LibraryConfig::Instance();
    config.EnsureDefaults();
    config.SetOption(u"CustomMapping", u"MP4,XYZW,TapeLabel");
    Movie m(MakeBox("udta", MakeBox("XYZW", Record("A-17"))));
    // Mapping the code to its own text is the same as no mapping.
    config.SetOption(u"CustomMapping", u"MP4,XYZW,XYZW");
    ASSERT_TRUE(m.d->Opened);
    EXPECT_EQ(m.General("TapeLabel"), "A-17");
    EXPECT_EQ(m.General("XYZW"), "");
}

// Files made by ffmpeg: what exiftool (and ffprobe) read, we read.
TEST(Mpeg4Metadata, AgreesWithExiftoolOnFfmpegFiles) {
    if (!HaveTool("ffmpeg") || !HaveTool("exiftool")) GTEST_SKIP() << "ffmpeg or exiftool not installed";
    QuillonFixtures::TempFolder folder("mpeg4meta_ffmpeg");
    const std::string tags =
        "-metadata title='Tape 12' -metadata artist='The Band' -metadata album=Alb -metadata genre=Doc "
        "-metadata comment='A comment' -metadata copyright='(c) Us' -metadata track=3/12 -metadata author=Someone ";
    struct Case {
        const char* file;
        const char* options;
        std::vector<std::pair<const char*, const char*>> fields;  // our field, exiftool tag
    } cases[] = {
        {"a.mov", "-c:v mjpeg -f mov",
         {{"Title", "UserData:Title"}, {"Performer", "UserData:Artist"}, {"Album", "UserData:Album"},
          {"Genre", "UserData:Genre"}, {"Comment", "UserData:Comment"}, {"Copyright", "UserData:Copyright"},
          {"Encoded_Application", "UserData:SoftwareVersion"}}},
        {"a.mp4", "-c:v mjpeg -f mp4",
         {{"Title", "ItemList:Title"}, {"Performer", "ItemList:Artist"}, {"Album", "ItemList:Album"},
          {"Genre", "ItemList:Genre"}, {"Comment", "ItemList:Comment"}, {"Copyright", "ItemList:Copyright"},
          {"Encoded_Application", "ItemList:Encoder"}}},
        {"a.3gp", "-s 176x144 -c:v h263 -metadata year=2009 -f 3gp",
         {{"Title", "UserData:Title"}, {"Performer", "UserData:Performer"}, {"Genre", "UserData:Genre"},
          {"Title/More", "UserData:Description"}, {"Copyright", "UserData:Copyright"}}},
        {"k.mov", "-c:v mjpeg -metadata tape_id=A-17 -movflags use_metadata_tags -f mov",
         {{"title", "Keys:Title"}, {"artist", "Keys:Artist"}, {"tape_id", "Keys:TapeId"}, {"encoder", "Keys:Encoder"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = folder.Path(c.file);
        if (!Ffmpeg("-f lavfi -i testsrc=size=176x144:rate=5:duration=1 " + tags + c.options + " '" + path + "'"))
            GTEST_SKIP() << "this ffmpeg cannot write " << c.file;
        Described d(path);
        ASSERT_TRUE(d.Opened);
        std::string json;
        ASSERT_TRUE(RunCommand("exiftool -j -G1 '" + path + "'", json));
        for (const auto& [ours, theirs] : c.fields) {
            const std::string key = std::string("\"") + theirs + "\": ";
            const size_t at = json.find(key);
            ASSERT_NE(at, std::string::npos) << theirs;
            size_t start = at + key.size();
            std::string value;
            if (json[start] == '"') {
                const size_t end = json.find('"', start + 1);
                value = json.substr(start + 1, end - start - 1);
            } else {
                value = json.substr(start, json.find_first_of(",\n}", start) - start);
            }
            EXPECT_EQ(d.Field(Stream_General, 0, ours), value) << ours;
        }
        if (std::string(c.file) == "a.mp4") {
            EXPECT_EQ(d.Field(Stream_General, 0, "Track/Position"), "3");
            EXPECT_EQ(d.Field(Stream_General, 0, "Track/Position_Total"), "12");
        }
        // ffprobe's format tags say the same title (it does not read the 3GPP boxes).
        if (std::string(c.file) == "a.3gp") continue;
        std::string probed;
        RunCommand("ffprobe -v quiet -show_entries format_tags=title -of default=nw=1:nk=1 '" + path + "'", probed);
        EXPECT_EQ(d.Field(Stream_General, 0, c.file[0] == 'k' ? "title" : "Title") + "\n", probed);
    }
}

// A cover picture too large to hold is passed over; what follows it, the media included, is
// still read.
TEST(Mpeg4Metadata, HugeCoverIsPassedOver) {
    QuillonFixtures::TempFolder folder("mpeg4meta_cover");
    Described plain(folder.Write("p.mov", MakeMov(DvMovie(4, {{4, 1}}))), true);
    ASSERT_NE(plain.Dv(1), nullptr);
    const uint64_t frames = plain.Dv(1)->Analysis.AnalysedFrameCount;
    for (const size_t size : {size_t(3) << 20, size_t(20) << 20}) {
        SCOPED_TRACE(size);
        MovDesc desc = DvMovie(4, {{4, 1}});
        desc.moovExtra = ITunes(Join({Item("covr", 13, Bytes(size, 0x55)), Item(C("nam"), 1, Text("After"))}));
        const std::string path = folder.Write("c.mov", MakeMov(desc));
        Described d(path, true);
        ASSERT_TRUE(d.Opened);
        EXPECT_EQ(d.Field(Stream_General, 0, "Title"), "After");
        EXPECT_EQ(d.Field(Stream_General, 0, "Cover"), size < (16u << 20) ? "Yes" : "");
        ASSERT_NE(d.Dv(1), nullptr);
        EXPECT_EQ(d.Dv(1)->Analysis.AnalysedFrameCount, frames);
    }
}

}  // namespace
