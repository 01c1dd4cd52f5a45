// File_Mpeg4: sample descriptions (sound, visual, text, time code), the sub-parser each
// track gets, and the child boxes of a sample description.
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "framework/fill_rules.h"
#include "parsers/audio/file_aac.h"
#include "parsers/audio/file_ac3.h"
#include "parsers/audio/file_adpcm.h"
#include "parsers/audio/file_amr.h"
#include "parsers/audio/file_channel_grouping.h"
#include "parsers/audio/file_pcm.h"
#include "parsers/captions/file_cdp.h"
#include "parsers/mpeg4/file_mpeg4.h"
#include "parsers/mpeg4/file_mpeg4_timecode.h"
#include "parsers/mpeg4/mpeg4_box_codes.h"
#include "parsers/video/file_avc.h"
#include "parsers/video/file_mpegv.h"
#include "parsers/video/file_vc1.h"

namespace LumoraLib {

namespace {


// Turns a box or codec code into its four characters, the form in which codecs are looked up and
// reported here.
WideText FourCcText(uint32_t code) {
    WideText t;
    t.AssignFourCc(code);
    return t;
}

// Writes the number in base 16, the form used for the 16-bit WAVE format codes that follow an 'ms'
// prefix.
WideText HexText(uint32_t v) {
    WideText t;
    t.AssignUInt32(v, 16);
    return t;
}

WideText Decimal(uint64_t v) {
    WideText t;
    t.AssignUInt64(v);
    return t;
}

// The range from 'A' to 'z' also takes in the six punctuation characters between 'Z' and 'a', '_'
// among them. A space is outside it, so a type padded with a space does not pass.
bool IsBoxTypeByte(uint8_t c) { return (c >= 'A' && c <= 'z') || (c >= '0' && c <= '9'); }

// A vendor without a name of its own is reported by its four characters, so the result still
// identifies it.
WideText NameCodecVendor(uint32_t vendor) {
    switch (vendor) {
        case Box("FFMP"): return WideText(u"FFMpeg");
        case Box("MOTO"):
        case Box("moto"): return WideText(u"Motorola");
        case Box("PHLP"): return WideText(u"Philips");
        case Box("appl"): return WideText(u"Apple");
        case Box("noki"): return WideText(u"Nokia");
        default: return FourCcText(vendor);
    }
}

// An unknown label gives "?" rather than an empty text, so the layout ParseChan builds keeps one
// word for each channel description, in file order.
const char* ChannelLabelName(uint32_t label) {
    switch (label) {
        case 1: return "L";
        case 2: return "R";
        case 3: return "C";
        case 4: return "LFE";
        case 5: return "Ls";
        case 6: return "Rs";
        case 7: return "Lc";
        case 8: return "Rc";
        case 9: return "Cs";
        case 10: return "Lsd";
        case 11: return "Rsd";
        case 12: return "Tcs";
        case 13: return "Vhl";
        case 14: return "Vhc";
        case 15: return "Vhr";
        case 16:
        case 17:
        case 18: return "Trs";
        case 33: return "Lrs";
        case 34: return "Rrs";
        case 35: return "Lw";
        case 36: return "Rw";
        case 37: return "LFE2";
        case 38: return "Lt";
        case 39: return "Rt";
        case 200: return "W";
        case 201:
        case 206: return "X";
        case 202:
        case 207: return "Y";
        case 203: return "Z";
        case 204: return "M";
        case 205: return "S";
        default: return "?";
    }
}

// Bits count from 0 where labels count from 1: bit 0 is L as label 1 is, and bit 8 is Cs as label
// 9 is. ParseChan asks for bits up to 17, so the bound check is what keeps bits 11 to 17 inside
// the array.
const char* ChannelBitName(unsigned bit) {
    static const char* const kNames[] = {"L", "R", "C", "LFE", "Ls", "Rs", "?", "?", "Cs", "Lsd", "Rsd"};
    return bit < 11 ? kNames[bit] : "?";
}

// One predefined channel layout. Tag is the upper 16 bits of the layout tag in the "chan" box; the
// lower 16 bits hold the channel count and are not part of the match. Positions goes to
// ChannelPositions and Layout, which follows the channel order, to ChannelLayout.
struct LayoutTagText {
    uint16_t Tag;
    const char* Positions;
    const char* Layout;
};

// Two tags may share their positions and differ in channel order, as 117 and 120 do, so entries
// cannot be merged by Positions. The search takes the first match, so a tag must appear once; the
// ascending order is for the reader.
const LayoutTagText kLayoutTags[] = {
    {100, "Front: C", "C"},
    {101, "Front: L R", "L R"},
    {102, "Front: L R (Headphones)", "L R"},
    {103, "Front: L R (Matrix)", "Lt Rt"},
    {104, "Front: C S", "M S"},
    {105, "Front: X Y", "X Y"},
    {106, "Front: L R (Binaural)", "L R"},
    {107, "Front: W X Y Z", "W X Y Z"},
    {108, "Front: L R, Side: L R", "L R Ls Rs"},
    {109, "Front: L C R, Rear: L R", "L R Lrs Rrs C"},
    {110, "Front: L C R, Rear: L C R", "L R Lrs Rrs C Cs"},
    {111, "Front: L C R, Side: L R, Rear: L C R", "L R Lrs Rrs C Crs, Ls, Rs"},
    {112, "Front: L R, TopFront: L R, Rear: L R, TopRear: L R", "L R Lrs Rrs Vhl Vhr, Vhlrs, Vhrrs"},
    {113, "Front: L C R", "L R C"},
    {114, "Front: L C R", "C L R"},
    {115, "Front: L C R, Rear: C", "L R C Cs"},
    {116, "Front: L C R, Rear: C", "C L R Cs"},
    {117, "Front: L C R, Side: L R", "L R C Ls Rs"},
    {118, "Front: L C R, Side: L R", "L R Ls Rs C"},
    {119, "Front: L C R, Side: L R", "L C R Ls Rs"},
    {120, "Front: L C R, Side: L R", "C L R Ls Rs"},
    {121, "Front: L C R, Side: L R, LFE", "L R C LFE Ls Rs"},
    {122, "Front: L C R, Side: L R, LFE", "L R Ls Rs C LFE"},
    {123, "Front: L C R, Side: L R, LFE", "L C R Ls Rs LFE"},
    {124, "Front: L C R, Side: L R, LFE", "C L R Ls Rs LFE"},
    {125, "Front: L C R, Side: L C R", "L R C LFE Ls Rs Cs"},
    {126, "Front: L Lc C Rc R, Side: L R", "L R C LFE Ls Rs Lc Rc"},
    {127, "Front: L Lc Rc R, Side: L R, LFE", "C Lc Rc L R Ls Rs LFE"},
    {128, "Front: L C R, Side: L R, Rear: L R, LFE", "L R C LFE Ls R Rls Rrs"},
    {129, "Front: L C R, Side: L R, Rear: L R, LFE", "L R Ls Rs C LFE Lc Rc"},
    {130, "Front: L C R, Side: L R, LFE / L R (Matrix)", "L R C LFE Ls Rs Lt Rt"},
    {131, "Front: L R, Rear: C", "L R Cs"},
    {132, "Front: L R, Side: L R", "L R Ls Rs"},
    {133, "Front: L R, LFE", "L R LFE"},
    {134, "Front: L R, Rear: C, LFE", "L R LFE Cs"},
    {135, "Front: L C R, Side: L R, LFE", "L R LFE Ls Rs"},
    {136, "Front: L C R, LFE", "L R C LFE"},
    {137, "Front: L C R, Rear: C, LFE", "L R C LFE Cs"},
    {138, "Front: L R, Rear: L R, LFE", "L R Ls Rs LFE"},
    {139, "Front: L C R, Rear: L R, LFE", "L R Ls Rs C Cs"},
    {140, "Front: L C R, Side: L R, Rear: L R", "L R Ls Rs C Rls Rrs"},
    {141, "Front: L C R, Side: L R, Rear: C", "C L R Ls Rs Cs "},
    {142, "Front: L C R, Side: L R, Rear: C, LFE", "C L R Ls Rs Cs LFE"},
    {143, "Front: L C R, Side: L R, Rear: L R", "C L R Ls Rs Rls Rrs"},
    {144, "Front: L C R, Side: L R, Rear: L C R", "C L R Ls Rs Rls Rrs Cs"},
    {145, "Front: Lw L C R Rw, TopFront: L C R, Side: L R, Rear: L C Cd R, LFE: L R",
     "L R C Vhc Lsd Rsd Ls Rs Vhl Vhr Lw Rw Csd Cs LFE1 LFE2"},
    {146, "Front: Lw L Lc C Rc R Rw, TopFront: L C R, Side: L R, Rear: L C Cd R, LFE: L R, HI, VI, Haptic",
     "L R C Vhc Lsd Rsd Ls Rs Vhl Vhr Lw Rw Csd Cs LFE1 LFE2 Lc Rc HI VI Haptic"},
};

// Expects the tag already shifted down by 16. The caller must handle null, which stands for a tag
// outside the table.
const LayoutTagText* FindLayoutTag(uint32_t tag) {
    for (const LayoutTagText& t : kLayoutTags)
        if (t.Tag == tag) return &t;
    return nullptr;
}

// Bit n of the mask stands for channel label n. The words come in spatial order, not channel
// order: labels 1 to 6 give mask 0x7E and the text "Front: L C R, Back: L R, LFE". Labels without
// a test here, such as 7 or 12, add nothing.
std::string LabelMaskPositions(uint64_t mask) {
    auto bit = [mask](unsigned n) { return (mask >> n) & 1; };
    std::string text;
    if (bit(1) || bit(2) || bit(3)) {
        text += "Front:";
        if (bit(1)) text += " L";
        if (bit(3)) text += " C";
        if (bit(2)) text += " R";
    }
    if (bit(10) || bit(11)) {
        text += ", Side:";
        if (bit(10)) text += " L";
        if (bit(11)) text += " R";
    }
    if (bit(5) || bit(6) || bit(9)) {
        text += ", Back:";
        if (bit(5)) text += " L";
        if (bit(9)) text += " C";
        if (bit(6)) text += " R";
    }
    if (bit(4)) text += ", LFE";
    return text;
}

// The WAVE channel-mask text of the front, side, back and LFE bits the QuickTime bitmap shares.
std::string ChannelMaskPositions(uint32_t mask) {
    // Same idea as LabelMaskPositions, but each bit is one lower: bitmap 0x3F sets bits 0 to 5 and
    // gives "Front: L C R, Back: L R, LFE".
    std::string text;
    auto has = [mask](unsigned n) { return (mask >> n) & 1; };
    if (has(0) || has(1) || has(2)) {
        text += "Front:";
        if (has(0)) text += " L";
        if (has(2)) text += " C";
        if (has(1)) text += " R";
    }
    if (has(9) || has(10)) {
        // The comma is written only after an earlier group, so a bitmap without front channels
        // starts with "Side:" itself.
        text += text.empty() ? "Side:" : ", Side:";
        if (has(9)) text += " L";
        if (has(10)) text += " R";
    }
    if (has(4) || has(5) || has(8)) {
        text += text.empty() ? "Back:" : ", Back:";
        if (has(4)) text += " L";
        if (has(8)) text += " C";
        if (has(5)) text += " R";
    }
    if (has(3)) text += text.empty() ? "LFE" : ", LFE";
    return text;
}

}  // namespace

// ---- Starting a track's parser ----

void File_Mpeg4::StartTrackParser(Mpeg4Track& track) {
    // Callers come here whether or not they chose a parser. A track whose channel parser is still
    // pending also has none yet, and gets its start in TrackParser instead.
    if (!track.Parser) return;
    // The sub-parser is started with the track's id as the current element code. The box's own
    // code has to be back afterwards, because the caller is still in the middle of reading that
    // box.
    const uint64_t saved = CurrentElementCode;
    CurrentElementCode = CurrentTrackId;
    StartSubParser(track.Parser.get(), TotalFileSize);
    CurrentElementCode = saved;
    // Set only when a parser really exists, since it is the parser that needs the media data.
    MdatParsingNeeded = true;
}

// Merges into the current stream what a parser says of a codec. Returns false when no parser can
// be made, otherwise the result of the merge; the PCM callers then fill in the codec themselves.
// The file size is part of the key because the parser is started with it.
bool File_Mpeg4::DescribeWithTemporaryParser(const char16_t* name, const WideText& codec, uint16_t bitDepth) {
    // Described from the codec identifier alone: the parser is fed no sample, so what it
    // says depends on nothing else, and a description made once serves every later track
    // of the same codec. A file of many codecs keeps the first few.
    const auto key = std::make_tuple(std::u16string(name), codec, bitDepth, TotalFileSize);
    auto known = CodecDescriptions.find(key);
    std::unique_ptr<File__Analyze> temporary;
    File__Analyze* parser = known != CodecDescriptions.end() ? known->second.get() : nullptr;
    if (parser == nullptr) {
        temporary.reset(CreateParserByName(name));
        if (!temporary) return false;
        // At most one of these three casts fits the parser just made. The codec has to be set
        // before the parser is started and finished, as its description is drawn from it.
        if (auto* pcm = dynamic_cast<File_Pcm*>(temporary.get())) {
            pcm->Codec = codec;
            pcm->BitDepth = bitDepth;
        }
        if (auto* adpcm = dynamic_cast<File_Adpcm*>(temporary.get())) adpcm->Codec = codec;
        if (auto* amr = dynamic_cast<File_Amr*>(temporary.get())) amr->ContainerCodec = codec;
        StartSubParser(temporary.get(), TotalFileSize);
        FeedSubParser(temporary.get(), nullptr, 0);
        parser = temporary.get();
        // Moving the pointer into the map leaves the object where it is, so `parser` stays valid.
        // When the map is full the parser stays in `temporary`, which lives until after the merge
        // below.
        if (CodecDescriptions.size() < kMaxCodecDescriptions) CodecDescriptions[key] = std::move(temporary);
    }
    // Finishing a finished parser again leaves it as it is; what finishing does to this
    // parser's element is done for every track.
    FinishSubParserAtEnd(parser);
    // The source is always stream 0 of the parser; the target is the track's own stream.
    return MergeStream(parser, CurrentStreamKind, 0, CurrentStreamPos, true);
}

// Describes a PCM entry either by running the fills or by replaying what the same fills did for an
// earlier track. The replay is sound only if everything the fills depend on is in the key or is
// ruled out by the checks before it, so a new input to `fills` needs a place in the key too.
void File_Mpeg4::DescribePcmSoundEntry(uint32_t type, const WideText& codec, uint32_t sampleSize, uint32_t channels,
                                       uint32_t sampleRate) {
    const StreamKind kind = CurrentStreamKind;
    const uint64_t pos = CurrentStreamPos;
    const uint16_t bitDepth = static_cast<uint16_t>(sampleSize);
    const auto descriptionKey = std::make_tuple(std::u16string(u"Pcm"), codec, bitDepth, TotalFileSize);
    // The order matters: the codec fields come first, then the merged description, then the values
    // of the sample entry, which can see what the merge left empty.
    auto fills = [&] {
        FillCodecIdFields(*this, codec, kind, pos, 1);
        FillFieldByName(kind, pos, "Codec/CC", codec, true);
        const bool merged = DescribeWithTemporaryParser(u"Pcm", codec, bitDepth);
        // Without a merged description nothing else names the codec, so it is filled here, with
        // "raw " reported as PCM.
        if (!merged) FillFieldByName(kind, pos, "Codec", type == Box("raw ") ? WideText(u"PCM") : codec, true);
        FillFieldByName(kind, pos, "Channel(s)", Decimal(channels), true);
        // A depth given by the merged description wins; the entry's own is used only when there is
        // none and it is not zero.
        if (sampleSize != 0 && GetFieldByName(kind, pos, "BitDepth").empty())
            FillFieldByName(kind, pos, "BitDepth", Decimal(sampleSize));
        FillFieldByName(kind, pos, "SamplingRate", Decimal(sampleRate));
        // Replayed only while the description it merged is kept.
        return merged && CodecDescriptions.count(descriptionKey) != 0;
    };
    // The fills reach outside the stream in two ways: a stream's format goes to General while
    // that has none, and the General lists of the format, the codec in words and the
    // codec-id hint are noted.
    if (kind != Stream_Audio || StreamCountOf(Stream_General) == 0 ||
        std::as_const((*StreamValues)[Stream_General][0])[GetKindTableInfo(Stream_General).Format].empty()) {
        // The fills run directly here and nothing is recorded, because for a first format they may
        // also write to General, which a record of one stream's block would not cover.
        fills();
        return;
    }
    const KindTableInfo& info = GetKindTableInfo(kind);
    // Works out which General lists the block noted. The format's list always counts; those of the
    // codec text and the hint count only if this stream has the field filled.
    auto noted = [&] {
        uint8_t lists = FillRules::GeneralListsOfField(kind, info.Format);
        for (const char16_t* name : {u"Codec/String", u"CodecID/Hint"}) {
            const size_t row = info.Table->FindRow(WideText(name), 0);
            if (row != FieldDefinitionTable::npos && !std::as_const((*StreamValues)[kind][pos])[row].empty())
                lists |= FillRules::GeneralListsOfField(kind, row);
        }
        return lists;
    };
    // The codec, then a 0 and the numbers in 16-bit words, low word first; put together at
    // once, not a character at a time.
    char16_t words[11] = {u'\0'};
    // Starts at 1 so that the leading 0 stays as the separator after the codec. The array is
    // filled exactly: 1 separator, 3 numbers of 2 words and 4 words of file size make 11.
    size_t used = 1;
    for (const uint32_t value : {sampleSize, channels, sampleRate}) {
        // For 16 bits, 2 channels and 48000 Hz the words are 16, 0, 2, 0, 48000, 0. Splitting each
        // value in two keeps numbers above 65535 distinct.
        words[used++] = static_cast<char16_t>(value);
        words[used++] = static_cast<char16_t>(value >> 16);
    }
    // The file size is 64 bits wide, hence four words, with shifts of 0, 16, 32 and 48.
    for (int shift = 0; shift < 64; shift += 16) words[used++] = static_cast<char16_t>(TotalFileSize >> shift);
    // A reference to a member, so the string's storage can be used again from track to track;
    // assign() drops the previous key.
    std::u16string& key = ReplayKey;
    key.assign(codec).append(words, used);
    FillReplayBlock block;
    block.Kind = kind;
    block.Pos = pos;
    block.EndsWithCount = true;
    block.ListsAllowed = GeneralLists::Formats | GeneralLists::FormatsWithHint | GeneralLists::Codecs;
    if (!ReplayFillBlock(SoundEntryReplays, key, block, fills, noted)) return;
    // The shared description is finished again, as before each merge of it (a record is
    // made only of a description kept, and kept descriptions stay).
    const auto description = CodecDescriptions.find(descriptionKey);
    if (description != CodecDescriptions.end()) FinishSubParserAtEnd(description->second.get());
}

// Two mono PCM tracks side by side may be the two channels of one AES3 stream (a compressed
// burst): the first of a pair opens a channel group that the next track joins. The channel
// parsers are made when first needed (see TrackParser).
void File_Mpeg4::PairMonoPcmTrack(Mpeg4Track& track, uint64_t channels, uint32_t sampleRate) {
    // Only a mono track can be half of a pair; any other count leaves the track as it was.
    if (channels != 1) return;
    // The pair is chosen by the parity of the audio stream's position: streams 0 and 1 go
    // together, then 2 and 3. An odd position closes a pair and an even one opens it.
    if (CurrentStreamPos % 2 == 1) {
        // Closing a pair needs an open one just before.
        const Mpeg4Track* first = nullptr;
        // The partner is the track whose id is one lower. The test for 0 keeps the subtraction
        // from wrapping to the largest id.
        if (CurrentTrackId != 0) {
            auto previous = Tracks.find(CurrentTrackId - 1);
            if (previous != Tracks.end() && previous->second.PcmPairFirst) first = &previous->second;
        }
        if (first == nullptr) return;
        // If the first track already has its parser, it must still be a channel grouping with a
        // shared group to join. If it has none, the parser must at least be pending. Otherwise
        // this track stays unpaired.
        if (first->Parser) {
            const auto* made = dynamic_cast<const File_ChannelGrouping*>(first->Parser.get());
            if (made == nullptr || !made->Shared) return;
        } else if (!first->ChannelParserPending) {
            return;
        }
    } else {
        // Kept on the track because the parser that needs the rate is made later, in TrackParser.
        track.ChannelSamplingRate = sampleRate;
        track.PcmPairFirst = true;
    }
    // The parser must go before the pending mark is of use: TrackParser returns an existing parser
    // at once and would not look at the mark.
    track.Parser.reset();
    track.ChannelParserPending = true;
    // StartTrackParser sets this only for a track with a parser, and this one has none yet, so the
    // need for media data is recorded here.
    MdatParsingNeeded = true;
}

// The way to reach a track's parser when it may still be pending. It makes the channel parser on
// the first call and returns it as it is on later ones; null means the track has no parser and
// none is due.
File__Analyze* File_Mpeg4::TrackParser(uint32_t id, Mpeg4Track& track) {
    if (track.Parser || !track.ChannelParserPending) return track.Parser.get();
    track.ChannelParserPending = false;
    auto* parser = new File_ChannelGrouping();
    parser->ChannelTotal = 2;
    parser->SampleSize = kChannelWordSize;
    // The first of a pair feeds channel 0 and carries the sampling rate. The second feeds channel
    // 1 and takes its group from the first.
    if (track.PcmPairFirst) {
        parser->ChannelPosition = 0;
        parser->SamplingRate = track.ChannelSamplingRate;
    } else {
        parser->ChannelPosition = 1;
        parser->SourceStreamId = id - 1;
        auto previous = Tracks.find(id - 1);
        // Asking through TrackParser makes the first track's parser if it is still pending, so its
        // group exists before this one joins it. The recursion ends there, since the first of a
        // pair takes the other branch.
        const auto* first = previous != Tracks.end()
                                ? dynamic_cast<const File_ChannelGrouping*>(TrackParser(id - 1, previous->second))
                                : nullptr;
        // The first channel's parser released or replaced since: this channel was never
        // fed (it would have been made then), and a channel never fed finishes alike in a
        // group of its own.
        if (first != nullptr && first->ChannelPosition == 0) parser->Shared = first->Shared;
    }
    // The track owns the parser from here on; the plain pointer is used for the rest of the
    // function.
    track.Parser.reset(parser);
    // Same exchange of the element code as in StartTrackParser, but with the id passed in, because
    // the track asked for need not be the current one.
    const uint64_t saved = CurrentElementCode;
    CurrentElementCode = id;
    StartSubParser(parser, TotalFileSize);
    CurrentElementCode = saved;
    // A sample that arrived while the parser was pending was kept on the track and must reach the
    // parser before any later one.
    if (track.ChannelSampleDeferred) {
        // The sample held back is fed now as it was read then: from its place in the file.
        track.ChannelSampleDeferred = false;
        --DeferredChannelSamples;
        // All three parts of the reading position are replaced, so that together they give the
        // sample's own file offset, and are put back afterwards. Without that, the box being read
        // now would continue from the wrong place.
        const uint64_t offset = BufferFileOffset, cursor = BufferCursor, elementCursor = ElementCursor;
        BufferFileOffset = track.DeferredSampleOffset;
        BufferCursor = 0;
        ElementCursor = 0;
        FeedSubParser(parser, track.DeferredSample, track.DeferredSampleSize);
        BufferFileOffset = offset;
        BufferCursor = cursor;
        ElementCursor = elementCursor;
    }
    return parser;
}

// Tells whether a track other than the given one is DV. The track is compared by address, because
// its own IsDv is already set when ParseVisualEntry asks.
bool File_Mpeg4::OtherDvTrackExists(const Mpeg4Track& track) {
    // The hint saves a walk over the tracks but is only a guess: the track may have lost its DV
    // mark since, as in ParseAvcConfiguration, so it is checked again before use.
    const auto hint = Tracks.find(DvTrackHint);
    if (hint != Tracks.end() && hint->second.IsDv && &hint->second != &track) return true;
    for (const auto& [id, other] : Tracks) {
        if (other.IsDv && &other != &track) {
            DvTrackHint = id;
            return true;
        }
    }
    return false;
}

// ---- Sample descriptions ----

void File_Mpeg4::ParseStsdEntry() {
    // The code of the current element is the codec's identifier, as a sample description is a box
    // named after its codec.
    const uint32_t type = static_cast<uint32_t>(CurrentElementCode);
    // Six reserved bytes and the 16-bit data reference index, common to every kind of sample
    // entry.
    SkipBytes(8);
    // With no stream made for the track so far, two codes are enough to tell its kind. Any other
    // leaves the kind unset and goes to the default case below.
    if (CurrentStreamKind == Stream_None) {
        if (type == Box("mp4a")) AddStream(Stream_Audio);
        else if (type == Box("mp4v")) AddStream(Stream_Video);
    }
    switch (CurrentStreamKind) {
        case Stream_Video:
            ParseVisualEntry(type);
            break;
        case Stream_Audio:
            ParseSoundEntry(type);
            break;
        case Stream_Text:
            ParseTextKindEntry(type);
            break;
        default:
            // A system stream's entry is opened only for the first description and only if a child
            // box may follow the header.
            if (type == Box("mp4s") && SampleEntryCount == 0 && IsElementIntact() && BytesLeft() > 8) {
                DescendIntoElement = true;
            } else {
                SkipRest();
            }
            break;
    }
    // A damaged entry is not counted, so the entry after it is still treated as the first.
    if (!IsElementIntact()) return;
    Mpeg4Track& track = CurrentTrack();
    // Once the entry has been marked as encrypted, the parser is finished here, before the child
    // boxes are read. Going through TrackParser also covers a channel parser that is still
    // pending.
    if (HasTrackParser(track) && !GetFieldByName(CurrentStreamKind, CurrentStreamPos, "Encryption").empty()) {
        FinishSubParserAtEnd(TrackParser(CurrentTrackId, track));
    }
    // Raised after the entry's own fields and before its child boxes are visited. So the entry
    // parsers test for 0 to find the first description, while the parsers of its children test for
    // less than 2.
    ++SampleEntryCount;
}

void File_Mpeg4::ParseSoundEntry(uint32_t type) {
    // The layout depends on this version: 0 and 1 share the 16-bit fields and 1 adds 16 bytes,
    // while 2 moves the real values into wider fields further on. With another version the fields
    // cannot be located, and the entry is skipped.
    uint16_t version = 0;
    ReadUInt16BE(version);
    SkipBytes(6);
    uint32_t channels = 0, sampleSize = 0, sampleRate = 0;
    if (version <= 1) {
        uint16_t c = 0, s = 0, r = 0;
        ReadUInt16BE(c);
        ReadUInt16BE(s);
        SkipBytes(4);
        // The rate is a 16.16 fixed-point number: the whole part is read and the 2 bytes of
        // fraction are passed over. 48000 Hz is stored as 0xBB800000 and read as 0xBB80.
        ReadUInt16BE(r);
        SkipBytes(2);
        if (version == 1) SkipBytes(16);
        channels = c;
        sampleSize = s;
        sampleRate = r;
    } else if (version == 2) {
        // The old fields are still present in version 2, but with fixed values, so they are
        // skipped together with the structure size.
        SkipBytes(16);
        double rate = 0;
        ReadFloat64BE(rate);
        ReadUInt32BE(channels);
        SkipBytes(4);
        ReadUInt32BE(sampleSize);
        SkipBytes(12);
        // Converting a double outside the range of the integer is undefined, so such a rate
        // becomes 0. A NaN fails both comparisons and ends as 0 as well.
        sampleRate = rate >= 0 && rate < 4294967296.0 ? static_cast<uint32_t>(rate) : 0;
    } else {
        SkipRest();
        return;
    }
    // Only the first description describes the stream; the fields above are read in any case but
    // dropped for later ones.
    if (SampleEntryCount != 0 || !IsElementIntact()) {
        SkipRest();
        return;
    }
    Mpeg4Track& track = CurrentTrack();
    // Narrow-band AMR is mono at 8000 Hz by definition, so the entry's own numbers are not used.
    if (type == Box("samr")) {
        sampleRate = 8000;
        channels = 1;
    }
    // A rate of 1 is no usable rate for linear PCM; the media time scale is taken in its place.
    if (type == Box("lpcm") && sampleRate == 1) sampleRate = track.MediaTimeScale;

    const StreamKind kind = Stream_Audio;
    const uint64_t pos = CurrentStreamPos;
    // Codes that begin with 'ms' carry a WAVE format code in their lower 16 bits: 0x6D730055 gives
    // the code 0x55, looked up and reported in hexadecimal instead of as four characters.
    const bool msCode = (type >> 16) == ((static_cast<uint32_t>('m') << 8) | 's');
    const WideText codec = msCode ? HexText(type & 0xFFFF) : FourCcText(type);
    // Remembers the last lookup, as the tracks of one file often repeat a codec. The separate flag
    // is needed because a fresh LastSoundCodec cannot be told from a real one by its value.
    if (!LastSoundCodecKnown || LastSoundCodec != codec) {
        LastSoundFormat = LibraryConfig::Instance().LookupCodecId(Stream_Audio, 1, codec, 1);
        LastSoundCodec = codec;
        LastSoundCodecKnown = true;
    }
    const WideText format = LastSoundFormat;
    // A PCM identifier of QuickTime's own table is described in one go, which a later track
    // of the same description may replay.
    const bool pcmEntry = !msCode && format == u"PCM" && type != Box("mp4a") && type != Box("drms") &&
                          type != Box("enca");
    if (pcmEntry) {
        // The bytes of one sample over all channels: 16 bits and 2 channels give 4. The product is
        // formed in 64 bits so that large fields do not overflow, and a result below one byte,
        // such as 4 bits mono, is raised to 1 so the multiplier is never zero.
        track.SampleSizeMultiplier = static_cast<uint64_t>(sampleSize) * channels / 8;
        if (track.SampleSizeMultiplier == 0) track.SampleSizeMultiplier = 1;
        // Pairing comes before the start: it drops the parser of a track that joins a pair, and
        // StartTrackParser then has nothing to start for it.
        PairMonoPcmTrack(track, channels, sampleRate);
        StartTrackParser(track);
        DescribePcmSoundEntry(type, codec, sampleSize, channels, sampleRate);
        // More than 8 bytes means room for a box header and some content; anything shorter is not
        // opened.
        if (BytesLeft() > 8) DescendIntoElement = true;
        return;
    }
    if (msCode) {
        FillCodecIdFields(*this, codec, kind, pos, 3);
        FillFieldByName(kind, pos, "Codec", codec);
        FillFieldByName(kind, pos, "Codec/CC", codec);
    } else {
        // "mp4a" says only that the stream is described by MPEG-4 descriptors, which name the real
        // codec, so it is not filled as the codec's identifier.
        if (type != Box("mp4a")) FillCodecIdFields(*this, codec, kind, pos, 1);
        // The PCM description merged below replaces the codec with its own: the FourCC
        // would be written, and all it derives, only to be written over.
        if (format != u"PCM") FillFieldByName(kind, pos, "Codec", type == Box("raw ") ? WideText(u"PCM") : codec, true);
        FillFieldByName(kind, pos, "Codec/CC", codec, true);
        if (type == Box("drms")) FillFieldByName(kind, pos, "Encryption", u"iTunes");
        if (type == Box("enca")) FillFieldByName(kind, pos, "Encryption", u"Encrypted");
    }

    if (version == 2 && type == Box("mp4a")) {
        track.Parser.reset(CreateParserByName(u"Aac"));
        if (auto* aac = dynamic_cast<File_Aac*>(track.Parser.get())) {
            // Raw access units, each fed whole, of the configuration the description gives.
            aac->Mode = AacMode::Payload;
            aac->FrameIsAlwaysComplete = true;
            aac->RecordConfigFields(sampleRate, 2, false, false, false, false);
        }
    } else if (format == u"AMR") {
        // AMR is mono; 3GPP sample entries carry a fixed 2 in their channel count.
        channels = 1;
        DescribeWithTemporaryParser(u"Amr", codec, 0);
    } else if (format == u"ADPCM") {
        DescribeWithTemporaryParser(u"Adpcm", codec, 0);
    } else if (format == u"PCM") {
        track.SampleSizeMultiplier = static_cast<uint64_t>(sampleSize) * channels / 8;
        if (track.SampleSizeMultiplier == 0) track.SampleSizeMultiplier = 1;
        // The fallback for a missing PCM description. It makes up for the Codec fill held back
        // above, which the 'ms' codes did not hold back, so they are left out here.
        if (!DescribeWithTemporaryParser(u"Pcm", codec, static_cast<uint16_t>(sampleSize)) && !msCode)
            FillFieldByName(kind, pos, "Codec", type == Box("raw ") ? WideText(u"PCM") : codec, true);
        PairMonoPcmTrack(track, channels, sampleRate);
    } else if (format == u"MPEG Audio") {
        track.Parser.reset(CreateParserByName(u"Mpega"));
    }
    // Using up the rest leaves nothing for the size check at the end, so the content of this entry
    // is not opened as child boxes.
    if (type == Box("owma")) SkipRest();
    StartTrackParser(track);

    FillFieldByName(kind, pos, "Channel(s)", Decimal(channels), true);
    // The entry's depth is not used for "mp4a" or for the 'ms' codes, and for the others only if
    // the merged description gave none.
    if (sampleSize != 0 && type != Box("mp4a") && !msCode && GetFieldByName(kind, pos, "BitDepth").empty())
        FillFieldByName(kind, pos, "BitDepth", Decimal(sampleSize));
    FillFieldByName(kind, pos, "SamplingRate", Decimal(sampleRate));
    if (BytesLeft() > 8) DescendIntoElement = true;
}

void File_Mpeg4::ParseVisualEntry(uint32_t type) {
    // Version, revision, vendor and the two quality values, none of which is reported.
    SkipBytes(16);
    uint16_t width = 0, height = 0;
    ReadUInt16BE(width);
    ReadUInt16BE(height);
    // The two resolutions take 8 bytes, the data size 4 and the frame count 2.
    SkipBytes(14);
    // The compressor name sits in a fixed field of 32 bytes, a length byte and 31 more. All 31 are
    // skipped whatever the length says.
    uint8_t nameLength = 0;
    ReadUInt8(nameLength);
    SkipBytes(std::min<uint64_t>(31, BytesLeft()));
    SkipBytes(2);
    uint16_t colorTable = 0;
    ReadUInt16BE(colorTable);
    // Id 0 announces a colour table stored in the entry itself. The skip is limited to what is
    // left, so a short entry is not overrun.
    if (colorTable == 0 && width != 0 && height != 0) SkipBytes(std::min<uint64_t>(32, BytesLeft()));
    // As for sound, later descriptions are stepped over; the size and codec reported are those of
    // the first.
    if (SampleEntryCount != 0 || !IsElementIntact()) {
        SkipRest();
        return;
    }
    const StreamKind kind = Stream_Video;
    const uint64_t pos = CurrentStreamPos;
    const WideText codec = FourCcText(type);
    if (type != Box("mp4v")) FillCodecIdFields(*this, codec, kind, pos, 1);
    FillFieldByName(kind, pos, "Codec", codec, true);
    FillFieldByName(kind, pos, "Codec/CC", codec, true);
    if (type == Box("drms")) FillFieldByName(kind, pos, "Encryption", u"iTunes");
    if (type == Box("encv")) FillFieldByName(kind, pos, "Encryption", u"Encrypted");
    if (width != 0) FillFieldByName(kind, pos, "Width", Decimal(width), true);
    if (height != 0) FillFieldByName(kind, pos, "Height", Decimal(height), true);
    // The track header's ratio is reported only where it differs from that of the stored pixels.
    // For 720x576 shown at 16:9, 1.25 differs from 1.778, and the pixel ratio becomes 1.778 / 720
    // * 576 = 1.422.
    if (TkhdDisplayAspectRatio != 0 && height != 0 &&
        TkhdDisplayAspectRatio != static_cast<float>(width) / static_cast<float>(height)) {
        WideText t;
        FillFieldByName(kind, pos, "DisplayAspectRatio", t.AssignFloat32(TkhdDisplayAspectRatio, 3), true);
        FillFieldByName(kind, pos, "PixelAspectRatio",
                        t.AssignFloat32(TkhdDisplayAspectRatio / width * height, 3), true);
    }
    {
        WideText t;
        // The rotation is filled even when it is 0; the text with the degree sign is added only
        // for a turned picture.
        FillFieldByName(kind, pos, "Rotation", t.AssignFloat32(TkhdRotation, 3));
        if (TkhdRotation != 0) {
            t.AssignFloat32(TkhdRotation, 0);
            t.push_back(u'\u00B0');
            FillFieldByName(kind, pos, "Rotation/String", t);
        }
    }

    Mpeg4Track& track = CurrentTrack();
    // A parser set up earlier for this track is kept, and the codec does not choose another.
    if (!HasTrackParser(track)) {
        const WideText format = LibraryConfig::Instance().LookupCodecId(Stream_Video, 1, codec, 1);
        const bool mxf = type == Box("mx3n") || type == Box("mx3p") || type == Box("mx5p");
        if (format == u"DV") {
            track.Parser.reset(CreateParserByName(u"DvDif"));
            track.IsDv = track.Parser != nullptr;
            // DV tracks after the first share one separate configuration instead of the main one.
            // It is handed over as a plain pointer, so SecondaryDvConfig has to be kept as long as
            // those parsers are in use.
            if (track.Parser && OtherDvTrackExists(track)) {
                if (!SecondaryDvConfig) SecondaryDvConfig = std::make_shared<FileConfig>();
                track.Parser->AttachStreamStore(SecondaryDvConfig.get(), nullptr, nullptr);
            }
            // Set after the check above, so that the next DV track finds this one without walking
            // over all tracks.
            if (track.IsDv) DvTrackHint = CurrentTrackId;
        } else if (mxf) {
            FillFieldByName(kind, pos, "MuxingMode", u"MXF");
            track.Parser.reset(CreateParserByName(u"Mxf"));
        } else if (format == u"H.263") {
            track.Parser.reset(CreateParserByName(u"H263"));
        } else if (format == u"MPEG Video") {
            track.Parser.reset(CreateParserByName(u"Mpegv"));
            // Each sample is whole pictures.
            if (auto* mpegv = dynamic_cast<File_Mpegv*>(track.Parser.get())) mpegv->FramesAreComplete = true;
        } else if (format == u"VC-1") {
            // Behind a "dvc1" box (and the boxes after it) the configuration is read as a
            // child box; otherwise the sequence headers follow the description as they are.
            if (!AtChildBox()) DescribeVc1(pos);
        } else if (format == u"VC-3") {
            track.Parser.reset(CreateParserByName(u"Vc3"));
        } else if (format == u"JPEG") {
            track.Parser.reset(CreateParserByName(u"Jpeg"));
        } else if (format == u"JPEG 2000") {
            // JPEG 2000 files are built of boxes too, so the samples get a nested parser of this
            // same class.
            track.Parser.reset(new File_Mpeg4());
        }
        StartTrackParser(track);
        HandOverSttsRanges(track);
    }
    // What follows the fixed fields is either child boxes, visited one by one later, or plain
    // descriptors, read at once. The four type characters decide which.
    if (AtChildBox()) {
        DescendIntoElement = true;
        return;
    }
    if (BytesLeft() != 0) ParseDescriptors();
}

// Looks ahead without moving the cursor. The first 4 bytes would be the box size, which is not
// checked; the next 4 must look like a type. With fewer than 8 bytes left the answer is no, which
// also keeps the reads inside the element.
bool File_Mpeg4::AtChildBox() {
    if (BytesLeft() < 8) return false;
    const uint8_t* p = BufferData + BufferCursor + ElementCursor;
    return IsBoxTypeByte(p[4]) && IsBoxTypeByte(p[5]) && IsBoxTypeByte(p[6]) && IsBoxTypeByte(p[7]);
}

// Feeds the rest of the element to a parser that lives only for this call, then merges its result.
// The track gets no parser from here, so the stream is described by its configuration alone.
void File_Mpeg4::DescribeVc1(uint64_t pos) {
    std::unique_ptr<File__Analyze> created(CreateParserByName(u"Vc1"));
    auto* vc1 = dynamic_cast<File_Vc1*>(created.get());
    if (vc1 == nullptr) {
        SkipRest();
        return;
    }
    vc1->FramesAreComplete = true;
    StartSubParser(vc1, TotalFileSize);
    FeedElementToSubParser(vc1);
    FinishSubParserAtEnd(vc1);
    // The bytes it read are the configuration's, no size of the stream.
    vc1->ClearFieldByName(Stream_Video, 0, "StreamSize");
    MergeStream(vc1, Stream_Video, 0, pos, true);
}

// PathCode(7) is the sample entry that encloses this box, so the codec is taken from the
// description, not from "dvc1" itself. A track that already has a parser keeps that one.
void File_Mpeg4::ParseDvc1() {
    // Only the first description's, of a track described as VC-1 by its codec.
    if (SampleEntryCount >= 2 || CurrentStreamKind != Stream_Video || HasTrackParser(CurrentTrack()) ||
        LibraryConfig::Instance().LookupCodecId(Stream_Video, 1, FourCcText(PathCode(7)), 1) != u"VC-1") {
        SkipRest();
        return;
    }
    DescribeVc1(CurrentStreamPos);
}

// Only the first description counts. The codec's format decides the parser; formats other than the
// two below get none, and StartTrackParser then does nothing.
void File_Mpeg4::ParseTextKindEntry(uint32_t type) {
    if (SampleEntryCount != 0 || !IsElementIntact()) {
        SkipRest();
        return;
    }
    const WideText codec = FourCcText(type);
    FillCodecIdFields(*this, codec, Stream_Text, CurrentStreamPos, 1);
    const WideText format = LibraryConfig::Instance().LookupCodecId(Stream_Text, 1, codec, 1);
    Mpeg4Track& track = CurrentTrack();
    if (format == u"EIA-608") {
        // The samples of these caption tracks are made of boxes themselves, so a nested parser of
        // this class reads them.
        track.Parser.reset(new File_Mpeg4());
    } else if (format == u"EIA-708") {
        // Final Cut caption tracks wrap each packet in an atom; their pictures are 16:9.
        auto cdp = std::make_unique<File_Cdp>();
        cdp->WithAppleHeader = true;
        // The division is done in float and then widened, so the stored value is the float's
        // rounding of 16/9, not the nearest double.
        cdp->AspectRatio = static_cast<double>(16.0f / 9.0f);
        track.Parser = std::move(cdp);
    }
    StartTrackParser(track);
    if (BytesLeft() > 8) DescendIntoElement = true;
}

void File_Mpeg4::ParseQuickTimeText() {
    SkipBytes(8 + 50);
    uint8_t length = 0;
    ReadUInt8(length);
    // The font name's length is limited to the bytes left, so a wrong length cannot lead outside
    // the element.
    SkipBytes(std::min<uint64_t>(length, BytesLeft()));
    SkipRest();
    // Checked after all reads, so a truncated entry fills nothing.
    if (!IsElementIntact() || CurrentStreamKind != Stream_Text) return;
    FillCodecIdFields(*this, WideText(u"text"), Stream_Text, CurrentStreamPos, 1);
    FillFieldByName(Stream_Text, CurrentStreamPos, "Codec", u"text", true);
}

void File_Mpeg4::ParseTx3g() {
    SkipRest();
    if (!IsElementIntact() || CurrentStreamKind != Stream_Text) return;
    FillCodecIdFields(*this, WideText(u"tx3g"), Stream_Text, CurrentStreamPos, 1);
    FillFieldByName(Stream_Text, CurrentStreamPos, "Codec", u"tx3g", true);
}

void File_Mpeg4::ParseTimeCodeEntry() {
    // The 8 bytes common to all sample entries and 4 reserved ones.
    SkipBytes(12);
    uint32_t flags = 0, scale = 0, duration = 0;
    uint8_t frames = 0;
    ReadUInt32BE(flags);
    ReadUInt32BE(scale);
    ReadUInt32BE(duration);
    ReadUInt8(frames);
    SkipBytes(1);
    if (!IsElementIntact()) return;
    // These two values together would mean a quarter of a frame per second. Raising the scale to
    // 2500 gives 2500 / 100 = 25.
    if (scale == 25 && duration == 100) scale = 2500;
    Mpeg4Track& track = CurrentTrack();
    auto info = std::make_unique<Mpeg4TimeCodeInfo>();
    info->TimeScale = scale;
    info->FrameDuration = duration;
    info->NumberOfFrames = frames;
    // The flag bits are 1 for drop frame, 2 for a 24-hour wrap and 4 for negative times.
    info->DropFrame = (flags & 1) != 0;
    info->Max24Hours = (flags & 2) != 0;
    info->NegativeTimesOk = (flags & 4) != 0;
    auto* parser = new File_Mpeg4_TimeCode();
    // A zero duration gives a rate of 0 instead of a division by zero.
    double rate = duration != 0 ? static_cast<double>(scale) / duration : 0;
    // Time codes without drop frame count whole frames, so the rate is rounded to the nearest
    // integer: 30000 / 1001 = 29.97 becomes 30. With drop frame it stays 29.97.
    if (!info->DropFrame) rate = std::floor(rate) + (rate - std::floor(rate) >= 0.5 ? 1 : 0);
    parser->FrameRate = rate;
    parser->NegativeTimesOk = info->NegativeTimesOk;
    // The track owns both the details and the parser; `info` must not be used after this move,
    // while `parser` is a plain pointer that stays valid.
    track.TimeCodeInfo = std::move(info);
    track.Parser.reset(parser);
    StartSubParser(parser, TotalFileSize);
    MdatParsingNeeded = true;
    PendingTimeCodeTracks.push_back(CurrentTrackId);
    track.IsTimeCodeTrack = true;
    if (BytesLeft() > 8) DescendIntoElement = true;
}

void File_Mpeg4::ParseTcmi() {
    uint32_t flags = 0;
    ReadUInt32BE(flags);
    SkipBytes(20);
    uint8_t length = 0;
    ReadUInt8(length);
    // Only the lowest flag bit is used, after the whole box has been read without error. It tells
    // whether the time code is meant to be seen.
    SkipBytes(std::min<uint64_t>(length, BytesLeft()));
    if (IsElementIntact()) CurrentTrack().TimeCodeVisual = (flags & 1) != 0;
}

// ---- Children of a sample description ----

void File_Mpeg4::DispatchSampleEntryChild() {
    // Routes a box by its depth: 8 is a direct child of the sample entry and 9 a box inside one of
    // the containers opened below. PathCode(7) is the entry and PathCode(8) the container.
    const uint64_t d = ElementDepth;
    const uint32_t code = static_cast<uint32_t>(CurrentElementCode);
    const uint32_t entry = PathCode(7);
    // The entry has already been counted when its children arrive, so a count of 1 still belongs
    // to the first description.
    const bool first = SampleEntryCount < 2;
    if (d == 8 && entry == Box("tmcd")) {
        if (code == Box("name") && WholeBox()) {
            uint16_t length = 0;
            ReadUInt16BE(length);
            SkipBytes(2);
            uint64_t n = std::min<uint64_t>(length, BytesLeft());
            // A first byte below 32 is no printable character; it is skipped and taken off the
            // length, so that the read below does not run one byte too far.
            if (n != 0 && BufferData[BufferCursor + ElementCursor] < 32) {
                SkipBytes(1);
                --n;
            }
            std::string text;
            ReadByteString(n, text);
            WideText name;
            // Passing a C string ends the name at its first zero byte, which drops any padding.
            name.AssignLocal(text.c_str());
            if (IsElementIntact()) FillFieldByName(Stream_General, 0, "OriginalSourceMedium", name);
        }
        return;
    }
    if (d == 8) {
        switch (code) {
            // Handlers run only if WholeBox() holds, as they read the box in one go. Some called
            // without the `first` test, such as ParseChan and ParseEsds, check the description
            // count themselves, so check the handler before moving that test.
            case Box("alac"): if (WholeBox()) ParseAlac(); return;
            case Box("dfLa"): if (WholeBox() && first) ParseDfla(); return;
            case Box("avcC"): if (WholeBox() && first) ParseAvcConfiguration(); return;
            case Box("dac3"):
            case Box("dec3"):
            case Box("ddts"):
            case Box("d263"):
            case Box("damr"):
                // These five share one check; "ddts" has no handler and is passed over.
                if (!WholeBox()) return;
                if (code == Box("d263") && first) ParseD263();
                if (code == Box("damr") && first) ParseDamr();
                if (code == Box("dac3") || code == Box("dec3")) ParseAc3Specific(code == Box("dec3"));
                return;
            case Box("bitr"): if (WholeBox() && first) ParseBitr(); return;
            case Box("btrt"): if (WholeBox() && first) ParseBtrt(); return;
            case Box("chan"): if (WholeBox()) ParseChan(); return;
            case Box("clap"): if (WholeBox() && first) ParseClap(); return;
            case Box("colr"): if (WholeBox()) ParseColr(); return;
            case Box("dvc1"): if (WholeBox()) ParseDvc1(); return;
            case Box("esds"): if (WholeBox()) ParseEsds(); return;
            case Box("fiel"): if (WholeBox() && first) ParseFiel(); return;
            case Box("pasp"): if (WholeBox() && first) ParsePasp(); return;
            case Box("sinf"):
            case Box("wave"):
            case Box("jp2h"):
                // Containers need not be complete: their children are visited one at a time and
                // make their own check.
                DescendIntoElement = true;
                return;
            default:
                return;
        }
    }
    if (d == 9) {
        const uint32_t parent = PathCode(8);
        if (!WholeBox()) return;
        // For protected content "frma" holds the codec as it was before protection, so the
        // identifier filled is that of the real format instead of the "drms" or "enca" of the
        // entry.
        if (parent == Box("sinf")) {
            if (code == Box("frma")) {
                uint32_t original = 0;
                ReadUInt32BE(original);
                if (IsElementIntact())
                    FillCodecIdFields(*this, FourCcText(original), CurrentStreamKind, CurrentStreamPos, 1);
            } else if (code == Box("imif")) {
                SkipBytes(4);
                ParseDescriptors();
            }
        } else if (parent == Box("wave")) {
            if (code == Box("frma")) {
                ParseFrma(true);
            } else if (code == Box("enda")) {
                ParseEnda();
            } else if (code == Box("esds")) {
                ParseEsds();
            } else if (code == Box("samr")) {
                uint32_t vendor = 0;
                uint8_t version = 0;
                ReadUInt32BE(vendor);
                ReadUInt8(version);
                SkipRest();
                // The vendor and version describe the encoder and are filled only from the first
                // description.
                if (first && IsElementIntact()) FillEncoderFields(Stream_Audio, vendor, version);
            } else if ((code >> 16) == ((static_cast<uint32_t>('m') << 8) | 's')) {
                ParseWaveMsFormat();
            }
        } else if (parent == Box("jp2h") && code == Box("colr")) {
            ParseJp2hColr();
        }
    }
}

void File_Mpeg4::ParseAc3Specific(bool enhanced) {
    // The AC-3 parser will report the channels.
    FillFieldByName(Stream_Audio, CurrentStreamPos, "Channel(s)", WideText(), true);
    Mpeg4Track& track = CurrentTrack();
    // The "sac3" codec is set apart because its "dac3" box is not the usual AC-3 configuration:
    // only the version byte is read, it must be 1, and the box is not given to the parser.
    const bool sac3 = GetFieldByName(Stream_Audio, CurrentStreamPos, "CodecID") == u"sac3";
    if (sac3 && !enhanced) {
        uint8_t version = 0;
        ReadUInt8(version);
        SkipRest();
        if (version != 1 || HasTrackParser(track)) return;
    } else if (SampleEntryCount >= 2 || HasTrackParser(track) || !IsElementIntact()) {
        SkipRest();
        return;
    }
    track.Parser.reset(CreateParserByName(u"Ac3"));
    // The cast confirms the type before the AC-3 settings are touched; otherwise the track is left
    // without a parser rather than with one not configured.
    auto* ac3 = dynamic_cast<File_Ac3*>(track.Parser.get());
    if (ac3 == nullptr) {
        track.Parser.reset();
        SkipRest();
        return;
    }
    ac3->FramesToParse = 2;
    if (!sac3) {
        // Exactly one of the two is set, telling the parser which box layout it is about to be
        // fed. For "sac3" neither is set and nothing is fed.
        ac3->MustParseDac3 = !enhanced;
        ac3->MustParseDec3 = enhanced;
    }
    StartSubParser(ac3, TotalFileSize);
    MdatParsingNeeded = true;
    if (!sac3) FeedElementToSubParser(ac3);
}

void File_Mpeg4::ParseAvcConfiguration() {
    uint8_t version = 0;
    ReadUInt8(version);
    // The layout is known for version 1 only; with another version the track keeps the parser it
    // had.
    if (version != 1 || !IsElementIntact()) {
        SkipRest();
        return;
    }
    std::unique_ptr<File__Analyze> created(CreateParserByName(u"Avc"));
    auto* avc = dynamic_cast<File_Avc*>(created.get());
    if (avc == nullptr) {
        SkipRest();
        return;
    }
    // A later record of the track replaces what an earlier one set up.
    Mpeg4Track& track = CurrentTrack();
    track.Parser = std::move(created);
    // The parser is now one for AVC. Leaving the mark set would make OtherDvTrackExists count this
    // track as DV.
    track.IsDv = false;
    // The record first (from the byte after its version), then samples of length-prefixed
    // NAL units, each sample whole.
    avc->ConfigurationRecordPending = true;
    avc->NeedsSync = false;
    avc->BufferEndsOnNalBoundary = true;
    StartTrackParser(track);
    FeedElementToSubParser(avc);
    // Switched on only after the record has been fed, because the length prefixes belong to the
    // samples.
    avc->SizedNalUnits = true;
}

void File_Mpeg4::ParseAlac() {
    // 28 bytes are the 4 of version and flags and the 24 of the ALAC configuration. Any other
    // length means a different layout, so no field is read.
    if (ElementLength != 28) {
        DistrustCompleteElement();
        return;
    }
    // Version and flags, the 4-byte frame length and the compatible version. The skips further
    // down pass the three tuning parameters, then the maximum run and maximum frame size.
    SkipBytes(9);
    uint8_t depth = 0, channels = 0;
    uint32_t bitRate = 0, rate = 0;
    ReadUInt8(depth);
    SkipBytes(3);
    ReadUInt8(channels);
    SkipBytes(6);
    ReadUInt32BE(bitRate);
    ReadUInt32BE(rate);
    if (!IsElementIntact()) return;
    const uint64_t pos = CurrentStreamPos;
    // A zero counts as not given and leaves the value from the sample entry in place.
    if (depth) FillFieldByName(Stream_Audio, pos, "BitDepth", Decimal(depth), true);
    if (channels) FillFieldByName(Stream_Audio, pos, "Channel(s)", Decimal(channels), true);
    if (bitRate) FillFieldByName(Stream_Audio, pos, "BitRate_Nominal", Decimal(bitRate), true);
    if (rate) FillFieldByName(Stream_Audio, pos, "SamplingRate", Decimal(rate), true);
}

void File_Mpeg4::ParseDfla() {
    // FLAC specific box: full-box header, then FLAC metadata blocks, STREAMINFO first. The sample
    // entry's 16-bit rate cannot hold rates above 65535, so STREAMINFO holds the real one.
    SkipBytes(4);
    uint32_t blockHeader = 0;
    ReadUInt32BE(blockHeader);
    // The top bit of the header marks the last metadata block and is masked off; type 0 is
    // STREAMINFO. The length and the bytes left must both cover its first 18 bytes, which hold
    // everything read below.
    if (((blockHeader >> 24) & 0x7F) != 0 || (blockHeader & 0xFFFFFF) < 18 || BytesLeft() < 18) {
        SkipRest();
        return;
    }
    SkipBytes(10);  // block sizes and frame sizes
    uint32_t packed = 0;
    ReadUInt32BE(packed);
    SkipRest();
    if (!IsElementIntact()) return;
    // The word packs 20 bits of rate, 3 of channels less one, 5 of depth less one and 4 bits of
    // the sample count. 0x17700370 gives 96000 Hz, 1 + 1 = 2 channels and 23 + 1 = 24 bits.
    const uint32_t rate = packed >> 12;
    const uint32_t channels = ((packed >> 9) & 0x7) + 1;
    const uint32_t depth = ((packed >> 4) & 0x1F) + 1;
    const uint64_t pos = CurrentStreamPos;
    if (rate) FillFieldByName(Stream_Audio, pos, "SamplingRate", Decimal(rate), true);
    FillFieldByName(Stream_Audio, pos, "Channel(s)", Decimal(channels), true);
    FillFieldByName(Stream_Audio, pos, "BitDepth", Decimal(depth), true);
}

void File_Mpeg4::ParseBitr() {
    uint32_t average = 0, maximum = 0;
    ReadUInt32BE(average);
    ReadUInt32BE(maximum);
    if (!IsElementIntact()) return;
    // Zero means not given for both rates, so neither is filled as 0.
    if (average) FillFieldByName(CurrentStreamKind, CurrentStreamPos, "BitRate", Decimal(average));
    if (maximum) FillFieldByName(CurrentStreamKind, CurrentStreamPos, "BitRate_Maximum", Decimal(maximum));
}

void File_Mpeg4::ParseBtrt() {
    uint32_t maximum = 0;
    // Buffer size first, then the maximum rate, then the average; only the maximum is reported.
    SkipBytes(4);
    ReadUInt32BE(maximum);
    SkipBytes(4);
    if (IsElementIntact() && maximum)
        FillFieldByName(CurrentStreamKind, CurrentStreamPos, "BitRate_Maximum", Decimal(maximum));
}

// The layout tag selects one of three forms: 0 lists a label for each channel, 0x10000 uses the
// bitmap, and higher values name a predefined layout. Values between 0 and 0x10000 fill nothing.
void File_Mpeg4::ParseChan() {
    SkipBytes(4);
    uint32_t tag = 0, bitmap = 0, count = 0;
    ReadUInt32BE(tag);
    ReadUInt32BE(bitmap);
    ReadUInt32BE(count);
    std::string layout;
    uint64_t labelMask = 0;
    bool labelsUsable = true;
    if (tag == 0) {
        // Each channel description takes 20 bytes: the label, then 16 bytes of flags and
        // coordinates. Limiting the count by the bytes left keeps an oversized count from causing
        // a long loop.
        const uint64_t n = std::min<uint64_t>(count, BytesLeft() / 20);
        for (uint64_t i = 0; i < n; ++i) {
            uint32_t label = 0;
            ReadUInt32BE(label);
            SkipBytes(16);
            layout += ChannelLabelName(label);
            layout += ' ';
            // The mask takes labels up to 31. A higher one, such as 33, cannot be placed in it,
            // and a text without that channel would mislead, so positions and layout are then both
            // left out.
            if (label <= 31) labelMask |= 1ull << label;
            else labelsUsable = false;
        }
        if (!layout.empty()) layout.pop_back();
    }
    if (SampleEntryCount >= 2 || !IsElementIntact()) return;
    const uint64_t pos = CurrentStreamPos;
    if (tag == 0) {
        // This is the count the box states, even if fewer descriptions were present.
        FillFieldByName(Stream_Audio, pos, "Channel(s)", Decimal(count), true);
        if (labelsUsable) {
            FillFieldByName(Stream_Audio, pos, "ChannelPositions", WideText::FromUtf8(LabelMaskPositions(labelMask)), true);
            FillFieldByName(Stream_Audio, pos, "ChannelLayout", WideText::FromUtf8(layout), true);
        }
    } else if (tag == 0x10000) {
        std::string text;
        uint32_t channels = 0;
        for (unsigned b = 0; b < 18; ++b) {
            if (bitmap & (1u << b)) {
                text += ChannelBitName(b);
                text += ' ';
                ++channels;
            }
        }
        // An empty bitmap says nothing about the channels, so the earlier values stay; the test
        // also makes sure there is a trailing space to remove.
        if (channels != 0) {
            FillFieldByName(Stream_Audio, pos, "Channel(s)", Decimal(channels), true);
            FillFieldByName(Stream_Audio, pos, "ChannelPositions", WideText::FromUtf8(ChannelMaskPositions(bitmap)), true);
            text.pop_back();
            FillFieldByName(Stream_Audio, pos, "ChannelLayout", WideText::FromUtf8(text), true);
        }
    } else if (tag > 0x10000) {
        // The lower half of the tag is the channel count and the upper half the layout. 0x00790006
        // means layout 121 with 6 channels, "L R C LFE Ls Rs".
        FillFieldByName(Stream_Audio, pos, "Channel(s)", Decimal(tag & 0xFFFF), true);
        const LayoutTagText* t = FindLayoutTag(tag >> 16);
        // For a tag outside the table the positions are filled with an empty text, while the
        // layout is not touched.
        FillFieldByName(Stream_Audio, pos, "ChannelPositions", WideText::FromUtf8(t ? t->Positions : ""), true);
        if (t) FillFieldByName(Stream_Audio, pos, "ChannelLayout", WideText::FromUtf8(t->Layout));
    }
}

void File_Mpeg4::ParseClap() {
    uint32_t wn = 0, wd = 0, hn = 0, hd = 0;
    ReadUInt32BE(wn);
    ReadUInt32BE(wd);
    ReadUInt32BE(hn);
    ReadUInt32BE(hd);
    // The horizontal and vertical offsets of the aperture, each a numerator and a denominator, are
    // not used.
    SkipBytes(16);
    if (!IsElementIntact()) return;
    // A zero denominator gives no aperture rather than an infinite one.
    Mpeg4Track& track = CurrentTrack();
    // Kept on the track, not written to the stream here. The sizes are fractions, so 1408 / 2
    // gives a width of 704.
    track.CleanApertureWidth = wd != 0 ? static_cast<float>(wn) / static_cast<float>(wd) : 0;
    track.CleanApertureHeight = hd != 0 ? static_cast<float>(hn) / static_cast<float>(hd) : 0;
}

void File_Mpeg4::ParseColr() {
    SkipBytes(4);
    uint16_t primaries = 0, transfer = 0, matrix = 0;
    ReadUInt16BE(primaries);
    ReadUInt16BE(transfer);
    ReadUInt16BE(matrix);
    // The box is read before the kind is checked, and tracks other than video fill nothing.
    if (!IsElementIntact() || CurrentStreamKind != Stream_Video) return;
    const uint64_t pos = CurrentStreamPos;
    // Each code is turned into the names of the standards that use it; a code without an entry
    // gives an empty text.
    const char* p = primaries == 1 || primaries == 6 ? "BT.709-2, SMPTE 274M, SMPTE 296M"
                    : primaries == 5 ? "SMPTE RP145, SMPTE 170M, SMPTE 240M, SMPTE 274M, SMPTE 293M"
                                     : "";
    const char* t = transfer == 1   ? "BT.709-2, SMPTE 170M, SMPTE 274M, SMPTE 293M, SMPTE 296M"
                    : transfer == 7 ? "SMPTE 240M, SMPTE 274M"
                                    : "";
    const char* m = matrix == 1   ? "BT.709-2, SMPTE 274M, SMPTE 296M"
                    : matrix == 6 ? "BT.470-4 System B, BT.470-4 System G, BT.601-4, SMPTE 170M, SMPTE 293M"
                    : matrix == 7 ? "SMPTE 240M, SMPTE 274M"
                                  : "";
    FillFieldByName(Stream_Video, pos, "colour_primaries", WideText::FromUtf8(p));
    FillFieldByName(Stream_Video, pos, "transfer_characteristics", WideText::FromUtf8(t));
    FillFieldByName(Stream_Video, pos, "matrix_coefficients", WideText::FromUtf8(m));
}

void File_Mpeg4::FillEncoderFields(StreamKind kind, uint32_t vendor, uint8_t version) {
    const uint64_t pos = CurrentStreamPos;
    FillFieldByName(kind, pos, "Encoded_Library/Name", NameCodecVendor(vendor));
    FillFieldByName(kind, pos, "Encoded_Library/Version", Decimal(version));
    // Read back from the field, so the texts built below agree with the name the stream actually
    // holds.
    const WideText name = GetFieldByName(kind, pos, "Encoded_Library/Name");
    WideText library = name;
    // Vendor "appl" with version 2 gives the library "Apple 2" and the text "Apple Revision 2".
    // Version 0 still shows in the library but is left out of the text.
    library += u" ";
    library += Decimal(version);
    FillFieldByName(kind, pos, "Encoded_Library", library);
    WideText text = name;
    if (version != 0) {
        text += u" Revision ";
        text += Decimal(version);
    }
    FillFieldByName(kind, pos, "Encoded_Library/String", text, true);
}

void File_Mpeg4::ParseD263() {
    uint32_t vendor = 0;
    uint8_t version = 0, level = 0, profile = 0;
    ReadUInt32BE(vendor);
    ReadUInt8(version);
    ReadUInt8(level);
    ReadUInt8(profile);
    if (!IsElementIntact()) return;
    WideText text = profile == 0 ? WideText(u"BaseLine") : Decimal(profile);
    text += u"@";
    WideText l;
    text += l.AssignFloat32(level / 10.0f, 1);
    FillFieldByName(Stream_Video, CurrentStreamPos, "Format_Profile", text);
    FillEncoderFields(Stream_Video, vendor, version);
}

void File_Mpeg4::ParseDamr() {
    uint32_t vendor = 0;
    uint8_t version = 0;
    ReadUInt32BE(vendor);
    ReadUInt8(version);
    // The mode set, the mode change period and the frames per sample are not reported.
    SkipBytes(4);
    if (IsElementIntact()) FillEncoderFields(Stream_Audio, vendor, version);
}

void File_Mpeg4::ParseEsds() {
    uint8_t version = 0;
    ReadUInt8(version);
    SkipBytes(3);
    // Only version 0 has a known layout. The count test is made here because both the entry itself
    // and its "wave" box can bring an "esds".
    if (version != 0 || SampleEntryCount >= 2 || !IsElementIntact()) {
        SkipRest();
        return;
    }
    ParseDescriptors();
    Mpeg4Track& track = CurrentTrack();
    // Same step as at the end of ParseStsdEntry, needed again because the track may have gained
    // its parser since then, from the descriptors just read.
    if (HasTrackParser(track) && !GetFieldByName(CurrentStreamKind, CurrentStreamPos, "Encryption").empty())
        FinishSubParserAtEnd(TrackParser(CurrentTrackId, track));
}

void File_Mpeg4::ParseFiel() {
    uint8_t count = 0, order = 0;
    ReadUInt8(count);
    ReadUInt8(order);
    if (!IsElementIntact()) return;
    const uint64_t pos = CurrentStreamPos;
    // The first byte is the number of fields in a frame and the second their order. An order
    // outside the four values below leaves ScanOrder unfilled, and a count other than 1 or 2 fills
    // nothing.
    if (count == 1) {
        FillFieldByName(Stream_Video, pos, "ScanType", u"Progressive", true);
    } else if (count == 2) {
        FillFieldByName(Stream_Video, pos, "ScanType", u"Interlaced", true);
        if (order == 1 || order == 9) FillFieldByName(Stream_Video, pos, "ScanOrder", u"TFF", true);
        if (order == 6 || order == 14) FillFieldByName(Stream_Video, pos, "ScanOrder", u"BFF", true);
    }
}

void File_Mpeg4::ParsePasp() {
    uint32_t h = 0, v = 0;
    ReadUInt32BE(h);
    ReadUInt32BE(v);
    // A zero vertical spacing would divide by zero, so the box is then ignored as a whole.
    if (!IsElementIntact() || v == 0) return;
    const float ratio = static_cast<float>(h) / static_cast<float>(v);
    // The display ratio set from the track header no longer fits once the pixel ratio changes, so
    // it is removed before the new one goes in.
    ClearFieldByName(Stream_Video, CurrentStreamPos, "DisplayAspectRatio");
    WideText t;
    FillFieldByName(Stream_Video, CurrentStreamPos, "PixelAspectRatio", t.AssignFloat32(ratio, 3), true);
    CurrentTrack().PixelAspectRatio = ratio;
}

void File_Mpeg4::ParseFrma(bool /*inWave*/) {
    const bool first = SampleEntryCount < 2;
    // Two bytes are looked at without reading them, since the two forms share their first 4 bytes:
    // "ms" and a 16-bit code, or four characters. The length test keeps the look inside the box.
    if (BytesLeft() >= 2 && BufferData[BufferCursor + ElementCursor] == 'm' &&
        BufferData[BufferCursor + ElementCursor + 1] == 's') {
        SkipBytes(2);
        uint16_t code = 0;
        ReadUInt16BE(code);
        if (!first || !IsElementIntact()) return;
        const WideText text = HexText(code);
        FillCodecIdFields(*this, text, Stream_Audio, CurrentStreamPos, 3);
        FillFieldByName(Stream_Audio, CurrentStreamPos, "Codec", text, true);
        FillFieldByName(Stream_Audio, CurrentStreamPos, "Codec/CC", text, true);
        return;
    }
    uint32_t type = 0;
    ReadUInt32BE(type);
    if (!first || !IsElementIntact()) return;
    const WideText text = FourCcText(type);
    // As in the sample entry, "mp4a" leaves the codec's identifier to the descriptors.
    if (type != Box("mp4a")) FillCodecIdFields(*this, text, Stream_Audio, CurrentStreamPos, 1);
    FillFieldByName(Stream_Audio, CurrentStreamPos, "Codec", text, true);
    FillFieldByName(Stream_Audio, CurrentStreamPos, "Codec/CC", text, true);
}

void File_Mpeg4::ParseEnda() {
    uint16_t flag = 0;
    ReadUInt16BE(flag);
    if (SampleEntryCount >= 2 || !IsElementIntact()) return;
    // Byte order matters to PCM alone, and the format must already be filled when this box comes.
    // Any nonzero flag means little-endian.
    if (GetFieldByName(Stream_Audio, CurrentStreamPos, "Format") == u"PCM")
        FillFieldByName(Stream_Audio, CurrentStreamPos, "Format_Settings_Endianness", flag ? u"Little" : u"Big", true);
}

void File_Mpeg4::ParseWaveMsFormat() {
    uint16_t channels = 0;
    uint32_t rate = 0, bytesPerSecond = 0;
    // The content is a WAVE format header, little-endian unlike the boxes around it. Its format
    // code is skipped, since the box type already carries it.
    SkipBytes(2);
    ReadUInt16LE(channels);
    ReadUInt32LE(rate);
    ReadUInt32LE(bytesPerSecond);
    SkipBytes(4);
    if (!IsElementIntact()) return;
    const uint64_t pos = CurrentStreamPos;
    // A count of 5 is reported as 6; every other count passes unchanged.
    FillFieldByName(Stream_Audio, pos, "Channel(s)", Decimal(channels == 5 ? 6 : channels), true);
    FillFieldByName(Stream_Audio, pos, "SamplingRate", Decimal(rate), true);
    // Bytes per second become bits in 64-bit arithmetic: 176400 gives 1411200, and a value of
    // 536870912 or more would not fit in 32 bits.
    FillFieldByName(Stream_Audio, pos, "BitRate_Nominal", Decimal(static_cast<uint64_t>(bytesPerSecond) * 8), true);
    // The size of the extra data is optional; when present, the skip is limited to what is left of
    // the box.
    if (BytesLeft() >= 2) {
        uint16_t extra = 0;
        ReadUInt16LE(extra);
        SkipBytes(std::min<uint64_t>(extra, BytesLeft()));
    }
}

}  // namespace LumoraLib
