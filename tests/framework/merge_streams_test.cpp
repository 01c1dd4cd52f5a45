// Merging streams: a sub-parser's stream folded into a container's, every stream of a
// sub-parser appended, and the description of a nested analysis copied in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "framework/file_analyze.h"

using namespace LumoraLib;
using WoxLib::WideText;

namespace {

// Each test fills parsers with named fields, merges one into another and reads the result back as
// text. TestParser is both ends of that path: Set and SetAll make the streams and fill them, Get
// and ExtraOptions read them back. The merges go from parser to parser, stream by stream or all at
// once, and from an engine whose stores a TestParser has filled. The parser that is merged into
// has to be accepted first, and what it already holds decides which value stays in force and which
// is kept beside it or dropped.
constexpr uint64_t kNone = File__Base::kNone;

struct FieldValue {
    StreamKind Kind;
    uint64_t Position;
    const char* Name;
    const char* Value;
};

class TestParser : public File__Analyze {
public:
    // The stores are attached before acceptance, because accepting already makes a General stream
    // that needs a place to stand. The nested analysis test passes an engine's own stores here, so
    // what this parser fills becomes the engine's description.
    explicit TestParser(bool accept = true, StreamValueStore* values = nullptr, StreamExtraStore* extras = nullptr) {
        AttachStreamStore(nullptr, values, extras);
        if (accept)
            MarkAccepted();
    }
    // Makes the missing streams up to `position` first: position 2 of an empty kind adds three.
    // The loop ends only once AddStream has raised the count, so call it on an accepted parser, as
    // the tests here do.
    void Set(StreamKind kind, uint64_t position, const char* name, const char* value) {
        while (CountStreamsOrFields(kind) <= position)
            AddStream(kind);
        FillFieldByName(kind, position, name, WideText::FromUtf8(value), true);
    }
    // Fills in list order. The extra-field cases rely on this: listing Bar before Foo gives the
    // sub-parser another row order than the container has.
    void SetAll(const std::vector<FieldValue>& values) {
        for (const FieldValue& v : values)
            Set(v.Kind, v.Position, v.Name, v.Value);
    }
    std::string Get(StreamKind kind, uint64_t position, const char* name) {
        return GetFieldByName(kind, position, name).EncodeUtf8();
    }
    // Reads the Options cell of an extra field, found by its name. A missing row gives "(none)",
    // so that it can be told from a row whose options are empty. The stream itself must exist, as
    // it is indexed directly.
    std::string ExtraOptions(StreamKind kind, uint64_t position, const char* name) {
        const StreamExtraFields& extras = (*StreamExtras)[kind][position];
        const size_t row = extras.FindRow(WideText::FromUtf8(name), 0);
        return row == StreamExtraFields::npos
                   ? std::string("(none)")
                   : extras.GetCell(row, static_cast<size_t>(FieldInfoKind::Options)).EncodeUtf8();
    }
};

class MergeStreamsTest : public ::testing::Test {
protected:
    // Runs before each test, so no test depends on another one having set up the library
    // configuration.
    void SetUp() override { LibraryConfig::Instance().EnsureDefaults(); }
};

// Merges `sub` stream 0 into `container` stream 0 of the kind and checks the results.
struct MergeCase {
    // Shown with a failure through SCOPED_TRACE, which is how a failing row of the table is found.
    const char* What;
    StreamKind Kind;
    // Handed to MergeStream: with false, a field the container has filled keeps its value and only
    // empty ones are taken over.
    bool Overwrite;
    std::vector<FieldValue> Container;
    std::vector<FieldValue> Sub;
    // Only the fields listed here are compared. A field that must stay empty therefore has to be
    // listed with an empty value.
    std::vector<FieldValue> Want;
};

// Width, frame rate and source keep the container's value, and a differing one from the sub-parser
// goes to the matching _Original field: 704 against 720 gives Width 704 and Width_Original 720.
// The delay follows Delay_Source instead. Whichever side says "Container" wins and the other
// becomes the original, and with equal sources the sub-parser's 200 simply replaces 100 and no
// original is kept.
TEST_F(MergeStreamsTest, ContainerGeometryDelayAndSourceStayInForce) {
    // Without overwrite no _Original is written either: the container keeps Width 704 and the 720
    // is dropped. Rows with an empty Width_Original also pin that equal or newly gained widths
    // leave no trace there.
    const MergeCase cases[] = {
        {"differing width", Stream_Video, true,
         {{Stream_Video, 0, "Width", "704"}},
         {{Stream_Video, 0, "Width", "720"}},
         {{Stream_Video, 0, "Width", "704"}, {Stream_Video, 0, "Width_Original", "720"}}},
        {"equal width", Stream_Video, true,
         {{Stream_Video, 0, "Width", "720"}},
         {{Stream_Video, 0, "Width", "720"}},
         {{Stream_Video, 0, "Width", "720"}, {Stream_Video, 0, "Width_Original", ""}}},
        {"no width of its own", Stream_Video, true,
         {{Stream_Video, 0, "Title", "x"}},
         {{Stream_Video, 0, "Width", "720"}},
         {{Stream_Video, 0, "Width", "720"}, {Stream_Video, 0, "Width_Original", ""}}},
        {"frame rate and mode", Stream_Video, true,
         {{Stream_Video, 0, "FrameRate", "25.000"}, {Stream_Video, 0, "FrameRate_Mode", "CFR"}},
         {{Stream_Video, 0, "FrameRate", "50.000"}, {Stream_Video, 0, "FrameRate_Mode", "VFR"}},
         {{Stream_Video, 0, "FrameRate", "25.000"},
          {Stream_Video, 0, "FrameRate_Original", "50.000"},
          {Stream_Video, 0, "FrameRate_Mode", "CFR"},
          {Stream_Video, 0, "FrameRate_Mode_Original", "VFR"}}},
        {"without overwrite filled fields keep their values", Stream_Video, false,
         {{Stream_Video, 0, "Width", "704"}, {Stream_Video, 0, "Title", "mine"}},
         {{Stream_Video, 0, "Width", "720"}, {Stream_Video, 0, "Title", "theirs"}, {Stream_Video, 0, "Format", "DV"}},
         {{Stream_Video, 0, "Width", "704"},
          {Stream_Video, 0, "Width_Original", ""},
          {Stream_Video, 0, "Title", "mine"},
          {Stream_Video, 0, "Format", "DV"}}},
        // The streams' extra fields stand in different orders: they are matched by name.
        {"without overwrite extra fields by name", Stream_Audio, false,
         {{Stream_Audio, 0, "Foo", "mine"}},
         {{Stream_Audio, 0, "Bar", "theirs"}, {Stream_Audio, 0, "Foo", "theirs"}},
         {{Stream_Audio, 0, "Foo", "mine"}, {Stream_Audio, 0, "Bar", "theirs"}}},
        {"with overwrite extra fields by name", Stream_Audio, true,
         {{Stream_Audio, 0, "Foo", "mine"}},
         {{Stream_Audio, 0, "Bar", "theirs"}, {Stream_Audio, 0, "Foo", "theirs"}},
         {{Stream_Audio, 0, "Foo", "theirs"}, {Stream_Audio, 0, "Bar", "theirs"}}},
        // The sub-parser reports the container's delay back: it is the one in force.
        {"delay from the container", Stream_Audio, true,
         {{Stream_Audio, 0, "Delay", "100"},
          {Stream_Audio, 0, "Delay_Settings", "x"},
          {Stream_Audio, 0, "Delay_Source", "Stream"}},
         {{Stream_Audio, 0, "Delay", "200"},
          {Stream_Audio, 0, "Delay_Settings", "y"},
          {Stream_Audio, 0, "Delay_Source", "Container"},
          {Stream_Audio, 0, "Format", "PCM"}},
         {{Stream_Audio, 0, "Delay", "200"},
          {Stream_Audio, 0, "Delay_Settings", "y"},
          {Stream_Audio, 0, "Delay_Source", "Container"},
          {Stream_Audio, 0, "Delay_Original", "100"},
          {Stream_Audio, 0, "Delay_Original_Settings", "x"},
          {Stream_Audio, 0, "Delay_Original_Source", "Stream"}}},
        {"delay of another source", Stream_Audio, true,
         {{Stream_Audio, 0, "Delay", "100"},
          {Stream_Audio, 0, "Delay_Settings", "a"},
          {Stream_Audio, 0, "Delay_Source", "Container"}},
         {{Stream_Audio, 0, "Delay", "200"},
          {Stream_Audio, 0, "Delay_Settings", "b"},
          {Stream_Audio, 0, "Delay_Source", "Stream"}},
         {{Stream_Audio, 0, "Delay", "100"},
          {Stream_Audio, 0, "Delay_Settings", "a"},
          {Stream_Audio, 0, "Delay_Source", "Container"},
          {Stream_Audio, 0, "Delay_Original", "200"},
          {Stream_Audio, 0, "Delay_Original_Settings", "b"},
          {Stream_Audio, 0, "Delay_Original_Source", "Stream"}}},
        {"delay of the same source", Stream_Audio, true,
         {{Stream_Audio, 0, "Delay", "100"}, {Stream_Audio, 0, "Delay_Source", "Stream"}},
         {{Stream_Audio, 0, "Delay", "200"}, {Stream_Audio, 0, "Delay_Source", "Stream"}},
         {{Stream_Audio, 0, "Delay", "200"}, {Stream_Audio, 0, "Delay_Original", ""}}},
        {"source", Stream_Audio, true,
         {{Stream_Audio, 0, "Source", "a.mov"}, {Stream_Audio, 0, "Source_Kind", "Main"}},
         {{Stream_Audio, 0, "Source", "b.dv"}, {Stream_Audio, 0, "Source_Kind", "Sub"}},
         {{Stream_Audio, 0, "Source", "a.mov"},
          {Stream_Audio, 0, "Source_Original", "b.dv"},
          {Stream_Audio, 0, "Source_Kind", "Main"},
          {Stream_Audio, 0, "Source_Original_Kind", "Sub"}}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.What);
        // Both parsers are new for each case, so a field left by one row cannot satisfy the next.
        TestParser container;
        TestParser sub;
        container.SetAll(c.Container);
        sub.SetAll(c.Sub);
        // A refused merge ends the whole test here, since comparing fields after it would only add
        // misleading failures.
        ASSERT_TRUE(container.MergeStream(&sub, c.Kind, 0, 0, c.Overwrite));
        for (const FieldValue& w : c.Want)
            EXPECT_EQ(container.Get(w.Kind, w.Position, w.Name), w.Value) << w.Name;
    }
}

// Fields that tell where a stream stands belong to the parser holding it. They are worked out anew
// for the target, while ordinary values, extra fields and their options travel with the stream.
TEST_F(MergeStreamsTest, StreamPlaceIsNotCopiedAndCountAndOptionsFollow) {
    TestParser container;
    TestParser sub;
    sub.SetAll({{Stream_Audio, 0, "StreamOrder", "5"}, {Stream_Audio, 0, "Format", "PCM"},
                {Stream_Audio, 0, "Foo", "bar"}});
    sub.Set(Stream_Audio, 1, "Format", "AC-3");  // sub's StreamCount 2, StreamKindID 0
    {
        // The options are written straight into the cell. The row is there because Foo was filled
        // just above; FindRow's result is used unchecked, so this must stay after SetAll.
        StreamExtraFields& extras = (*sub.StreamExtras)[Stream_Audio][0];
        extras.AccessCell(extras.FindRow(u"Foo", 0), static_cast<size_t>(FieldInfoKind::Options)) = u"N NI";
    }
    // Beyond this parser's streams: the missing ones are made first.
    ASSERT_TRUE(container.MergeStream(&sub, Stream_Audio, 0, 2, true));
    // Target position 2 in a parser without audio makes streams 0, 1 and 2. The assertion guards
    // the reads of position 2 below, above all ExtraOptions, which indexes directly.
    ASSERT_EQ(container.CountStreamsOrFields(Stream_Audio), 3u);
    EXPECT_EQ(container.Get(Stream_Audio, 2, "Format"), "PCM");
    // Streams 0 and 1 were made only to reach the position, so the merged values must not land in
    // them.
    EXPECT_EQ(container.Get(Stream_Audio, 0, "Format"), "");
    EXPECT_EQ(container.Get(Stream_Audio, 2, "Foo"), "bar");
    EXPECT_EQ(container.ExtraOptions(Stream_Audio, 2, "Foo"), "N NI");
    // The sub-parser had "5" here: its order among its own streams means nothing in the container.
    EXPECT_EQ(container.Get(Stream_Audio, 2, "StreamOrder"), "");
    // The sub-parser's stream had StreamKindID 0 and StreamCount 2; after the merge the
    // container's own numbering, 2 of 3 streams, must hold.
    EXPECT_EQ(container.Get(Stream_Audio, 2, "StreamKindID"), "2");
    EXPECT_EQ(container.Get(Stream_Audio, 2, "StreamCount"), "3");
    // Compared with the live number of fields instead of a constant, so the test holds when the
    // field tables grow. It fails if Count is not brought up to date after the merged fields are
    // added.
    EXPECT_EQ(container.Get(Stream_Audio, 2, "Count"),
              std::to_string(container.CountStreamsOrFields(Stream_Audio, 2)));
}

// Each row breaks one condition of MergeStream, and the container must come out without any audio
// or video stream.
TEST_F(MergeStreamsTest, RefusalsChangeNothing) {
    TestParser sub;
    sub.Set(Stream_Video, 0, "Format", "DV");
    // Accepted first and stripped of its stores afterwards, so the missing store is the only
    // reason left for a refusal.
    TestParser bare(true);
    bare.StreamValues = nullptr;
    bare.StreamExtras = nullptr;
    struct Case {
        const char* What;
        bool Accepted;
        File__Analyze* Other;
        StreamKind Kind;
        uint64_t Source;
        uint64_t Target;
    };
    // The sub-parser has a single Video stream, so source 1 lies just past the end and Audio has
    // no stream at all. The last row passes kNone as target, which must not be taken for a
    // position to make streams up to.
    const Case cases[] = {
        {"not accepted", false, &sub, Stream_Video, 0, 0},
        {"no other parser", true, nullptr, Stream_Video, 0, 0},
        {"kind None", true, &sub, Stream_None, 0, 0},
        {"kind beyond None", true, &sub, static_cast<StreamKind>(9), 0, 0},
        {"other without a store", true, &bare, Stream_Video, 0, 0},
        {"source beyond the other's streams", true, &sub, Stream_Video, 1, 0},
        {"source of a kind the other lacks", true, &sub, Stream_Audio, 0, 0},
        {"no target position", true, &sub, Stream_Video, 0, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TestParser container(c.Accepted);
        EXPECT_FALSE(container.MergeStream(c.Other, c.Kind, c.Source, c.Target, true));
        // Zero streams also shows that the checks come before the missing target streams are made.
        EXPECT_EQ(container.CountStreamsOrFields(Stream_Video), 0u);
        EXPECT_EQ(container.CountStreamsOrFields(Stream_Audio), 0u);
    }
}

// Streams are appended behind those already there and are not folded into them, unlike with
// MergeStream. The General stream describes the file as a whole and is left out.
TEST_F(MergeStreamsTest, MergeAllStreamsAppendsEveryStreamButGeneral) {
    TestParser container;
    container.Set(Stream_Video, 0, "Title", "own");
    TestParser sub;
    sub.SetAll({{Stream_General, 0, "Title", "sub file"},
                {Stream_Video, 0, "Width", "720"},
                {Stream_Video, 1, "Width", "1920"},
                {Stream_Audio, 0, "Format", "PCM"},
                {Stream_Menu, 0, "Format", "X"}});
    // Two Video, one Audio and one Menu stream make 4; the General stream is not counted.
    EXPECT_EQ(container.MergeAllStreams(&sub), 4u);
    ASSERT_EQ(container.CountStreamsOrFields(Stream_Video), 3u);
    EXPECT_EQ(container.Get(Stream_Video, 0, "Title"), "own");
    // The container's own stream 0 had no width and must not gain one: the sub-parser's two widths
    // go to positions 1 and 2.
    EXPECT_EQ(container.Get(Stream_Video, 0, "Width"), "");
    EXPECT_EQ(container.Get(Stream_Video, 1, "Width"), "720");
    EXPECT_EQ(container.Get(Stream_Video, 2, "Width"), "1920");
    EXPECT_EQ(container.Get(Stream_Audio, 0, "Format"), "PCM");
    EXPECT_EQ(container.CountStreamsOrFields(Stream_Menu), 1u);
    EXPECT_EQ(container.Get(Stream_General, 0, "Title"), "");

    // A parser that is not accepted adds nothing but still counts the other's streams.
    TestParser refused(false);
    EXPECT_EQ(refused.MergeAllStreams(&sub), 4u);
    EXPECT_EQ(refused.CountStreamsOrFields(Stream_Video), 0u);
    // Without another parser there is nothing to count, so the result is 0.
    EXPECT_EQ(container.MergeAllStreams(nullptr), 0u);
}

// Compares two ways of taking over an engine's description: MergeFromEngine copies whole streams
// but spares the outer file's identity, and MergeVideoFieldsFromEngine adds filled Video fields
// only.
TEST_F(MergeStreamsTest, NestedAnalysisIsCopiedWithoutTheFileIdentity) {
    Lumora_Internal engine;
    {
        // The nested analysis's description, written as its parser would.
        TestParser filler(true, &engine.StreamValues, &engine.StreamExtras);
        filler.SetAll({{Stream_General, 0, "CompleteName", "/media/nested.dv"},
                       {Stream_General, 0, "Format", "DV"},
                       {Stream_General, 0, "FileSize", "1000"},
                       {Stream_General, 0, "Duration", "5000"},
                       {Stream_General, 0, "OverallBitRate", "1600"},
                       {Stream_Video, 0, "Width", "720"},
                       {Stream_Video, 0, "StreamOrder", "3"},
                       {Stream_Video, 0, "Nested_Note", "n"}});
    }
    // The filler is gone by now. The stream is still there because the fields were written to the
    // engine's stores and not to the parser's.
    ASSERT_EQ(engine.CountStreamsOrFields(Stream_Video), 1u);

    TestParser outer;
    outer.SetAll({{Stream_General, 0, "CompleteName", "/media/outer.mov"},
                  {Stream_General, 0, "Format", "QuickTime"},
                  {Stream_General, 0, "FileSize", "9999"},
                  {Stream_Video, 0, "Title", "left empty there"}});
    // Has a Title that the engine's Video stream lacks, to show that an empty field there does not
    // clear a filled one here.
    TestParser videoOnly;
    videoOnly.Set(Stream_Video, 0, "Title", "kept");

    // The engine holds one General and one Video stream, which makes 2. General counts here,
    // unlike in MergeAllStreams.
    EXPECT_EQ(outer.MergeFromEngine(&engine), 2u);
    EXPECT_EQ(outer.Get(Stream_General, 0, "CompleteName"), "/media/outer.mov");
    EXPECT_EQ(outer.Get(Stream_General, 0, "Format"), "QuickTime");
    EXPECT_EQ(outer.Get(Stream_General, 0, "FileSize"), "9999");
    // Duration and OverallBitRate do come over from the nested General stream, although its name,
    // format and size do not.
    EXPECT_EQ(outer.Get(Stream_General, 0, "Duration"), "5000");
    EXPECT_EQ(outer.Get(Stream_General, 0, "OverallBitRate"), "1600");
    EXPECT_EQ(outer.Get(Stream_Video, 0, "Width"), "720");
    EXPECT_EQ(outer.Get(Stream_Video, 0, "Nested_Note"), "n");
    // Empty there, empty here.
    EXPECT_EQ(outer.Get(Stream_Video, 0, "Title"), "");

    // Only the filled Video fields, and none of the stream's place.
    EXPECT_TRUE(videoOnly.MergeVideoFieldsFromEngine(&engine));
    EXPECT_EQ(videoOnly.Get(Stream_Video, 0, "Width"), "720");
    EXPECT_EQ(videoOnly.Get(Stream_Video, 0, "Title"), "kept");
    // The engine's stream has StreamOrder 3, which must not be taken over as the position in this
    // parser.
    EXPECT_EQ(videoOnly.Get(Stream_Video, 0, "StreamOrder"), "");
    EXPECT_EQ(videoOnly.Get(Stream_Video, 0, "Nested_Note"), "n");
    EXPECT_EQ(videoOnly.MergeFromEngine(nullptr), 0u);
}

}  // namespace
