// File_Mk: track entries (one stream and one record per TrackEntry), the choice and settings
// of each track's parser, and the codec private data, with the Windows structures that the
// compatibility codec identifiers "A_MS/ACM" and "V_MS/VFW/FOURCC" carry.
#include <cmath>
#include <cstdio>

#include "engine/library_config.h"
#include "framework/fill_rules.h"
#include "framework/finish_rules.h"
#include "parsers/audio/file_aac.h"
#include "parsers/audio/file_ac3.h"
#include "parsers/audio/file_dts.h"
#include "parsers/audio/file_pcm.h"
#include "parsers/audio_other/file_wvpk.h"
#include "parsers/containers/file_mk.h"
#include "parsers/containers/file_mk_internal.h"
#include "parsers/containers/file_ogg.h"
#include "parsers/containers/file_riff.h"
#include "parsers/containers/file_rm.h"
#include "parsers/dv/file_dvdif.h"
#include "parsers/video/file_avc.h"
#include "parsers/video/file_vc1.h"
#include "util/unsigned128.h"
#include "parsers/video/file_mpegv.h"
#include "parsers/video/file_mpeg4v.h"

namespace LumoraLib {

using namespace std::string_view_literals;

namespace {

// A record per declared track, each with its own parser: beyond this many a file is no real
// one, and its further tracks are left undescribed.
constexpr size_t kMostTracks = 1u << 17;

// The family tells the codec lookups which kind of identifier text they are given: Matroska
// strings such as "A_AAC", or the hexadecimal tags and four-character codes of the Windows
// structures. OpenTrackEntry starts each entry in the Matroska family, and the readers of those
// structures switch it before they call SetUpTrackParser again.
constexpr uint32_t kMatroskaFamily = 0;
constexpr uint32_t kRiffFamily = 3;

WideText Decimal(uint64_t value) {
    WideText text;  // made in the text returned
    text.AssignUInt64(value);
    return text;
}

// The track fields read back by name, by reference (see FinishRules::NamedField).
const FinishRules::NamedField kCodecIdField(u"CodecID");

// RealVideo and RealAudio tracks: the codec private data is one RealMedia stream header.
File__Analyze* CreateRealMediaParser(StreamKind kind) {
    File__Analyze* created = CreateParserByName(u"Rm");
    // The cast of a null pointer gives null, so a failed lookup by name passes through here and
    // reaches the caller as null. The other parser set-ups in this file rely on the same.
    if (auto* rm = dynamic_cast<File_Rm*>(created)) rm->MatroskaStreamKind = kind;
    return created;
}

// Gives a WAVEFORMATEX format tag the text form under which it is looked up in the RIFF family:
// 0xFFFE becomes "FFFE".
WideText HexTag(uint16_t tag) {
    WideText text;
    text.AssignUInt16(tag, 16);
    text.UppercaseAll();
    return text;
}

// The same number means different things in the two numberings: 3 is "Both Eye" in the legacy one
// and "Top-Bottom (left eye first)" in the other. The caller chooses the legacy one for document
// type version 2. The bounds 4 and 15 are the table sizes and must change with them, since they
// are what keeps a larger value from reading past the end.
const char16_t* StereoModeName(uint64_t value, bool legacy) {
    if (legacy) {
        static const char16_t* const kOld[] = {u"", u"Right Eye", u"Left Eye", u"Both Eye"};
        return value < 4 ? kOld[value] : u"Unknown";
    }
    static const char16_t* const kNames[] = {
        u"",
        u"Side by Side (left eye first)",
        u"Top-Bottom (right eye first)",
        u"Top-Bottom (left eye first)",
        u"Checkboard (right eye first)",
        u"Checkboard (left eye first)",
        u"Row Interleaved (right eye first)",
        u"Row Interleaved (left eye first)",
        u"Column Interleaved (right eye first)",
        u"Column Interleaved (left eye first)",
        u"Anaglyph (cyan/red)",
        u"Side by Side (right eye first)",
        u"Anaglyph (green/magenta)",
        u"Both Eyes laced in one block (left eye first)",
        u"Both Eyes laced in one block (right eye first)",
    };
    return value < 15 ? kNames[value] : u"Unknown";
}

// The names go to the MuxingMode field; an algorithm not listed gives an empty text.
const char16_t* CompressionName(uint64_t algo) {
    switch (algo) {
        case 0: return u"zlib";
        case 1: return u"bzlib";
        case 2: return u"lzo1x";
        case 3: return u"Header stripping";
        default: return u"";
    }
}

// One AAC configuration per complete codec identifier. A null Sbr or Ps means that the identifier
// says nothing of it and no field is filled, whereas u"No" is reported as such; for the parser's
// flags SetUpTrackParser treats both as false.
struct AacRow {
    const char16_t* CodecId;
    const char16_t* Version;
    const char16_t* Profile;
    const char16_t* Sbr;
    const char16_t* Ps;
    uint8_t ObjectType;
};

const AacRow kAacRows[] = {
    {u"A_AAC/MPEG2/MAIN", u"Version 2", u"Main", nullptr, nullptr, 1},
    {u"A_AAC/MPEG2/LC", u"Version 2", u"LC", u"No", nullptr, 2},
    {u"A_AAC/MPEG2/LC/SBR", u"Version 2", u"HE-AAC / LC", u"Yes", nullptr, 2},
    {u"A_AAC/MPEG2/SSR", u"Version 2", u"SSR", nullptr, nullptr, 3},
    {u"A_AAC/MPEG4/MAIN", u"Version 4", u"Main", nullptr, nullptr, 1},
    {u"A_AAC/MPEG4/LC", u"Version 4", u"LC", u"No", nullptr, 2},
    {u"A_AAC/MPEG4/LC/SBR", u"Version 4", u"HE-AAC / LC", u"Yes", u"No", 2},
    {u"A_AAC/MPEG4/LC/SBR/PS", u"Version 4", u"HE-AACv2 / HE-AAC / LC", u"Yes", u"Yes", 2},
    {u"A_AAC/MPEG4/SSR", u"Version 4", u"SSR", nullptr, nullptr, 3},
    {u"A_AAC/MPEG4/LTP", u"Version 4", u"LTP", nullptr, nullptr, 4},
};

// The registry form of a GUID read as (first 8 bytes little-endian, last 8 bytes big-endian):
// Data1-Data2-Data3-bytes 8 and 9-bytes 10 to 15, in upper-case hexadecimal.
WideText GuidText(const WoxLib::Unsigned128& guid) {
    // 32 digits, 4 hyphens and the final zero make 37. With hi = 0x0010000000000001 and lo =
    // 0x800000AA00389B71 the text is "00000001-0000-0010-8000-00AA00389B71": Data1 is the low half
    // of hi, Data2 the next 16 bits and Data3 the top 16.
    char text[37];
    std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(guid.hi & 0xFFFFFFFF),
                  static_cast<unsigned>((guid.hi >> 32) & 0xFFFF), static_cast<unsigned>(guid.hi >> 48),
                  static_cast<unsigned>(guid.lo >> 48), static_cast<unsigned long long>(guid.lo & 0xFFFFFFFFFFFFULL));
    return WideText::FromUtf8(text);
}

// With a start position of 0, rfind can match at the beginning only, so a long text is not
// searched through.
bool StartsWith(const WideText& text, const char16_t* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// ---- Track records ----

MkTrackRecord& MkTrackBook::operator[](uint64_t number) {
    // Returns the record of a number, making it on first use. Records live in arrays of kChunk
    // that are not moved when another is added, so the pointers kept in byNumber_ and others_, and
    // references held by callers, stay good until clear().
    if (MkTrackRecord* known = find(number)) return *known;
    if (count_ == chunks_.size() * kChunk) chunks_.push_back(std::make_unique<MkTrackRecord[]>(kChunk));
    MkTrackRecord& record = At(count_);
    // Stays true as long as the numbers arrive in strictly rising order; one smaller number turns
    // it off until clear(). It must be worked out before the push, while back() is still the
    // previous number.
    ordered_ = ordered_ && (count_ == 0 || number > numbers_.back());
    numbers_.push_back(number);
    ++count_;
    // Numbers are found by index up to a bound that grows with the records (a file numbers its
    // tracks from 1 up), so that a few tracks of large numbers hold no large index.
    const uint64_t bound = std::min<uint64_t>(2 * kMostTracks, 2 * count_ + 256);
    // A number is either below the size of byNumber_ and found there, or at or above it and found
    // in others_. As the first track, number 1 is under the bound of 258 and the index grows to 2
    // entries; number 1000 is over it and goes to the map.
    if (number >= byNumber_.size() && number < bound) {
        // The index at least doubles, so that tracks numbered 1, 2, 3 and on do not resize it each
        // time, but it does not pass the bound. Since number is below the bound, the new size
        // covers it in either case.
        const size_t size = static_cast<size_t>(std::min<uint64_t>(bound, std::max<uint64_t>(number + 1, 2 * byNumber_.size())));
        byNumber_.resize(size, nullptr);
        // Those of the map the index now covers move to it.
        for (auto it = others_.begin(); it != others_.end() && it->first < size;) {
            // The loop stops at the first key outside the index, which relies on others_ being
            // walked in rising order. Numbers left behind in the map would be hidden, because the
            // index now answers for them.
            byNumber_[it->first] = it->second;
            it = others_.erase(it);
        }
    }
    if (number < byNumber_.size()) {
        byNumber_[number] = &record;
    } else {
        others_.emplace(number, &record);
    }
    return record;
}

// Destroys the records together with the parsers they own, so no reference or pointer to a record
// may be used after this.
void MkTrackBook::clear() {
    chunks_.clear();
    numbers_.clear();
    byNumber_.clear();
    others_.clear();
    count_ = 0;
    ordered_ = true;
}

void File_Mk::FillCurrent(const char* name, const WideText& value, bool replace) {
    FillTrackField(CurrentStreamKind, CurrentStreamPos, name, value, replace);
}

// ---- Track entries ----

void File_Mk::OpenTrackEntry() {
    // The identifier, type, number and sizes belong to one entry and are gathered in whatever
    // order its elements come. Leaving one of them set would let SetUpTrackParser join the codec
    // of one entry to the number of the next.
    CodecIdText.clear();
    CodecIdFamily = 0;
    TrackType = TrackNumber = kUnknown;
    DefaultDuration = DisplayWidth = DisplayHeight = 0;
    AvgBytesPerSec = 0;
    // A codec private of an earlier entry that never found its track belongs to that entry
    // only: it must not be taken for this one's.
    DeferredCodecPrivate.clear();
    HasDeferredCodecPrivate = false;
    ResetCurrentStream();
    // The language of an entry that has no language element; ReadTrackLanguage replaces it.
    FillFieldByName(Stream_None, kNone, "Language", u"eng");
    // The entry has no record yet, so the number of records made before it is its position from 0:
    // the first entry gets 0.
    FillFieldByName(Stream_None, kNone, "StreamOrder", Decimal(Tracks.size()));
}

// Ties the record to its stream once both exist. The number and type elements may come in either
// order, so both of their readers call this, and each does so only when the track number is known.
void File_Mk::BindTrackToStream() {
    MkTrackRecord& record = CurrentTrack();
    if (CurrentStreamKind != Stream_None) {
        record.Kind = CurrentStreamKind;
        record.StreamPos = CurrentStreamPos;
    }
}

void File_Mk::ReadTrackNumber() {
    const uint64_t value = ReadUInteger();
    if (!IsElementIntact()) return;
    // A record per declared track: a file declaring more than this is not a real one.
    if (Tracks.size() >= kMostTracks && Tracks.find(value) == nullptr) return;
    // Set only once the number is accepted. With kUnknown left in place for a refused track,
    // SetUpTrackParser and ReplayDeferredCodecPrivate return at once and no record is made for it.
    TrackNumber = value;
    FillCurrent("ID", Decimal(value));
    MkTrackRecord& record = CurrentTrack();
    if (CurrentStreamKind != Stream_None) BindTrackToStream();
    // The sizes may have been read before the number, when there was no record to hold the ratio.
    // A display size of 1024 by 576 gives about 1.778.
    if (DisplayWidth != 0 && DisplayHeight != 0) {
        record.DisplayAspectRatio = static_cast<float>(DisplayWidth) / static_cast<float>(DisplayHeight);
    }
    if (AvgBytesPerSec != 0) record.AvgBytesPerSec = AvgBytesPerSec;
    // The number, type and codec identifier readers each end with this pair of calls. The first
    // two do nothing until the last missing piece has come, so the parser is made at that point
    // whatever the order. The parser has to exist before the held codec private is replayed, or
    // the replay would not find it.
    SetUpTrackParser();
    ReplayDeferredCodecPrivate();
}

void File_Mk::ReadTrackType() {
    const uint64_t value = ReadUInteger();
    if (!IsElementIntact()) return;
    TrackType = value;
    if (value == 1) {
        // Types other than 1, 2 and 0x11 get no stream, but TrackType is still set, so their
        // set-up goes on without stream fields.
        AddTrackStream(Stream_Video);
        // The default duration may have been read before the type, when there was no video stream
        // to take the rate.
        FillFrameRateFromDefaultDuration();
    } else if (value == 2) {
        AddTrackStream(Stream_Audio);
    } else if (value == 0x11) {
        AddTrackStream(Stream_Text);
    }
    if (TrackNumber != kUnknown && CurrentStreamKind != Stream_None) BindTrackToStream();
    SetUpTrackParser();
    ReplayDeferredCodecPrivate();
}

void File_Mk::ReadTrackUid() {
    const uint64_t value = ReadUInteger();
    if (IsElementIntact()) FillCurrent("UniqueID", Decimal(value));
}

void File_Mk::ReadTrackName() {
    const WideText text = ReadUtf8Text();
    if (IsElementIntact()) FillCurrent("Title", text);
}

void File_Mk::ReadTrackLanguage() {
    const WideText text = ReadLocalText();
    if (IsElementIntact()) FillCurrent("Language", text, true);
}

void File_Mk::FillFrameRateFromDefaultDuration() {
    if (DefaultDuration == 0 || CurrentStreamKind != Stream_Video) return;
    // The duration is in nanoseconds per frame. 41710000 gives 23.97507, which would be written as
    // 23.975 but is taken as 23.976; 41700000 gives 23.98082, lies outside the range and is
    // written as 23.981.
    double rate = 1000000000.0 / static_cast<double>(DefaultDuration);
    if (rate >= 23.975 && rate <= 23.977) rate = 23.976;
    FillFieldByName(Stream_Video, CurrentStreamPos, "FrameRate", WideText().AssignFloat64(rate, 3), true);
}

void File_Mk::ReadDefaultDuration() {
    const uint64_t value = ReadUInteger();
    if (!IsElementIntact()) return;
    DefaultDuration = value;
    FillFrameRateFromDefaultDuration();
}

void File_Mk::ReadCodecId() {
    WideText text = ReadLocalText();
    if (!IsElementIntact()) return;
    CodecIdText = std::move(text);
    SetUpTrackParser();
    ReplayDeferredCodecPrivate();
}

void File_Mk::ReadPixelSize(bool width) {
    const uint64_t value = ReadUInteger();
    if (!IsElementIntact() || (CurrentStreamKind != Stream_Video && CurrentStreamKind != Stream_None)) return;
    FillCurrent(width ? "Width" : "Height", Decimal(value), true);
    uint64_t& display = width ? DisplayWidth : DisplayHeight;
    // The pixel size stands in for a display size not given. It does not replace one already read,
    // while ReadDisplaySize overwrites it if the display element comes later.
    if (display == 0) display = value;
}

void File_Mk::ReadDisplaySize(bool width) {
    const uint64_t value = ReadUInteger();
    if (!IsElementIntact()) return;
    (width ? DisplayWidth : DisplayHeight) = value;
    // Taken again at each display element, so the ratio follows the latest pair: with pixels of
    // 720 by 576, a DisplayWidth of 1024 changes it from 1.25 to about 1.778.
    if (TrackNumber != kUnknown && DisplayWidth != 0 && DisplayHeight != 0) {
        CurrentTrack().DisplayAspectRatio = static_cast<float>(DisplayWidth) / static_cast<float>(DisplayHeight);
    }
}

void File_Mk::ReadStereoMode() {
    const uint64_t value = ReadUInteger();
    if (!IsElementIntact() || (CurrentStreamKind != Stream_Video && CurrentStreamKind != Stream_None)) return;
    FillCurrent("MultiView_Count", u"2");
    FillCurrent("MultiView_Layout", StereoModeName(value, DocTypeVersion == 2));
}

void File_Mk::ReadSamplingFrequency(bool output) {
    const double value = ReadFloat();
    if (!IsElementIntact() || (CurrentStreamKind != Stream_Audio && CurrentStreamKind != Stream_None)) return;
    FillCurrent("SamplingRate", WideText().AssignFloat64(value, 0), true);
    if (output || CurrentStreamKind != Stream_Audio || TrackNumber == kUnknown) return;  // the later of the two wins
    // For these identifiers the parser is configured by SetUpTrackParser, perhaps before the rate
    // was read; it is handed on here when it arrives afterwards. A plain "A_AAC" does not match
    // the prefix and is left to its codec private.
    if (!StartsWith(kCodecIdField.In(*this, Stream_Audio, CurrentStreamPos), u"A_AAC/")) return;
    if (auto* aac = dynamic_cast<File_Aac*>(CurrentTrack().Parser.get())) {
        const double rounded = std::floor(value + 0.5);
        // Converting a double outside the range of uint32_t is undefined, so such a rate becomes
        // 0. A NaN fails the first comparison and becomes 0 too.
        const uint32_t rate = rounded > 0 && rounded < 4294967295.0 ? static_cast<uint32_t>(rounded) : 0;
        aac->RecordConfigFields(rate, 0xFF, false, false, false, false);
    }
}

File__Analyze* File_Mk::CreateAacParser(AacMode mode) {
    File__Analyze* created = CreateParserByName(u"Aac");
    if (auto* aac = dynamic_cast<File_Aac*>(created)) aac->Mode = mode;
    return created;
}

void File_Mk::ReadAudioValue(const char* name) {
    const uint64_t value = ReadUInteger();
    if (!IsElementIntact() || (CurrentStreamKind != Stream_Audio && CurrentStreamKind != Stream_None)) return;
    FillCurrent(name, Decimal(value), true);
}

void File_Mk::OpenContentCompression() {
    // A compression element may leave out its algorithm, which then is 0, zlib. That default is
    // set on opening, and ReadContentCompAlgo replaces it if the element is there.
    if (TrackNumber != kUnknown) CurrentTrack().ContentCompAlgo = 0;
    FillCurrent("MuxingMode", u"zlib", true);
}

void File_Mk::ReadContentCompAlgo() {
    const uint64_t value = ReadUInteger();
    if (!IsElementIntact()) return;
    if (TrackNumber != kUnknown) CurrentTrack().ContentCompAlgo = value;
    FillCurrent("MuxingMode", CompressionName(value), true);
}

void File_Mk::ReadContentCompSettings() {
    const uint64_t size = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    if (TrackNumber != kUnknown && IsElementIntact()) {
        // The bytes are copied because the record outlives the buffer they are read from. The
        // cursor moves to the end below even where nothing was copied, so that the element counts
        // as read.
        const uint8_t* p = BufferData + BufferCursor + ElementCursor;
        CurrentTrack().ContentCompSettings.assign(p, p + size);
    }
    ElementCursor = ElementLength;
}

// ---- Codec setup ----

void File_Mk::SetUpTrackParser() {
    // Makes the parser of the current track, at most once, when its type, number and codec
    // identifier are all known. The identifier is consumed: it is cleared at the end, so later
    // calls return here until a reader sets a new one. "A_MS/ACM" and "V_MS/VFW/FOURCC" use that
    // for a second pass, in which the codec private supplies the real identifier and the RIFF
    // family.
    if (TrackType == kUnknown || TrackNumber == kUnknown || CodecIdText.empty()) return;
    MkTrackRecord& record = CurrentTrack();
    if (record.Parser || record.ParserPending) return;
    const StreamKind kind = CurrentStreamKind;
    const uint64_t pos = CurrentStreamPos;
    const bool hasStream = kind != Stream_None && pos < CountStreamsOrFields(kind);
    // Filled on the first pass only. On the second pass the CodecID field already has a value, and
    // the reader of the Windows structure has filled the codec fields itself. ReadCodecPrivate
    // also takes an empty CodecID to mean that the codec is not yet known.
    if (hasStream && kCodecIdField.In(*this, kind, pos).empty()) {
        auto fills = [&] {
            FillCodecIdFields(*this, CodecIdText, kind, pos, kMatroskaFamily);
            FillFieldByName(kind, pos, "Codec", CodecIdText);
        };
        std::array<char16_t, 48> room;
        std::u16string spill;
        const std::u16string_view key = FillReplayKey(room, spill, FillBlock::CodecId, kind, u"", CodecIdText);
        ReplayFills(FillBlock::CodecId, kind, pos, key, fills);
    }
    // Column 1 of the lookup is the format name that the branches below compare with. Without a
    // stream it stays empty, and only the branches that test the identifier itself can match.
    const WideText found =
        hasStream ? LibraryConfig::Instance().LookupCodecId(kind, CodecIdFamily, CodecIdText, 1) : WideText();
    // Compared with each format below: their lengths first.
    const std::u16string_view format(found);

    // Parsers that need settings of their own only join once those can be made here (a
    // parser of a family not built yet is looked up by name: without one the track keeps the
    // container's fields).
    File__Analyze* created = nullptr;
    if (format == u"DV"sv) {
        auto* dv = new File_DvDif();
        dv->AudioInContainer = true;  // the audio has tracks of its own
        created = dv;
        record.WantsEveryFrame = true;
    } else if (format == u"MPEG-4 Visual"sv) {
        created = CreateParserByName(u"Mpeg4v");
        if (auto* mpeg4v = dynamic_cast<File_Mpeg4v*>(created)) {
            mpeg4v->FramesToParse = 1;
            mpeg4v->WholeFramesPerChunk = true;  // every block is one whole frame
        }
    } else if (format == u"VC-1"sv) {
        created = CreateParserByName(u"Vc1");
        if (auto* vc1 = dynamic_cast<File_Vc1*>(created)) {
            vc1->FramesToFill = 1;
            vc1->FramesAreComplete = true;  // every block is one whole frame
        }
    } else if (format == u"Dirac"sv) {
        created = CreateParserByName(u"Dirac");
    } else if (format == u"MPEG Video"sv) {
        created = CreateParserByName(u"Mpegv");
        // Each block is whole pictures.
        if (auto* mpegv = dynamic_cast<File_Mpegv*>(created)) mpegv->FramesAreComplete = true;
    } else if (format == u"VP8"sv) {
        created = CreateParserByName(u"Vp8");
    } else if (format == u"Theora"sv || format == u"Vorbis"sv) {
        // The codec private holds the three headers, Xiph-laced; the blocks are packets.
        created = CreateParserByName(u"Ogg");
        // File_Ogg then reads a count byte and lace sizes instead of page headers. A count of 2
        // with the laces 30, 255 and 10 gives packets of 30 and 265 bytes, and the third is what
        // remains. Neither the private nor the blocks hold an "OggS" to search for, hence no sync.
        if (auto* ogg = dynamic_cast<File_Ogg*>(created)) {
            ogg->XiphLacing = true;
            ogg->NeedsSync = false;
        }
    } else if (format == u"AVC"sv) {
        created = CreateParserByName(u"Avc");
        if (auto* avc = dynamic_cast<File_Avc*>(created)) {
            // Each block ends with a whole NAL unit; under the Matroska identifier the codec
            // private is the decoder configuration record and the NAL units carry lengths.
            avc->BufferEndsOnNalBoundary = true;
            avc->FramesTimedByContainer = true;  // the block times
            // AVC can also be reached through a four-character code, in which case CodecIdText
            // holds that code. These three settings are then left as the parser has them.
            if (CodecIdText == u"V_MPEG4/ISO/AVC") {
                avc->ConfigurationRecordPending = true;
                avc->SizedNalUnits = true;
                avc->NeedsSync = false;
            }
        }
    } else if (StartsWith(CodecIdText, u"V_REAL/")) {
        created = CreateRealMediaParser(Stream_Video);
    } else if (format == u"AC-3"sv || format == u"E-AC-3"sv || format == u"TrueHD"sv) {
        created = CreateParserByName(u"Ac3");
        if (auto* ac3 = dynamic_cast<File_Ac3*>(created)) ac3->FramesToParse = 2;
    } else if (format == u"DTS"sv) {
        created = CreateParserByName(u"Dts");
        if (auto* dts = dynamic_cast<File_Dts*>(created)) dts->FramesToParse = 2;
    } else if (CodecIdText == u"A_AAC") {
        // The two tests on the identifier must come before the one on the format name, or a
        // Matroska AAC track whose format is looked up as "AAC" would be read as ADTS. That mode
        // is for AAC reached by another identifier, such as a format tag.
        created = CreateAacParser(AacMode::AudioSpecificConfig);
    } else if (StartsWith(CodecIdText, u"A_AAC/")) {
        // The codec identifier names the configuration: there is no codec private.
        const AacRow* known = nullptr;
        // The whole identifier has to match, so the order of the rows does not matter.
        // "A_AAC/MPEG4/LC/SBR" gives object type 2 with SBR on and PS off; an identifier not in
        // the table keeps known null and passes object type 0 with both flags off.
        for (const AacRow& row : kAacRows) {
            if (CodecIdText == row.CodecId) known = &row;
        }
        if (known != nullptr) {
            FillFieldByName(kind, pos, "Format_Version", known->Version);
            FillFieldByName(kind, pos, "Format_Profile", known->Profile);
            if (known->Sbr) FillFieldByName(kind, pos, "Format_Settings_SBR", known->Sbr);
            if (known->Ps) FillFieldByName(kind, pos, "Format_Settings_PS", known->Ps);
        }
        created = CreateAacParser(AacMode::AudioSpecificConfig);
        if (auto* aac = dynamic_cast<File_Aac*>(created)) {
            const bool sbr = known != nullptr && known->Sbr != nullptr && WideText(known->Sbr) == u"Yes";
            const bool ps = known != nullptr && known->Ps != nullptr && WideText(known->Ps) == u"Yes";
            // 0 when the sampling frequency has not been read yet; ReadSamplingFrequency passes it
            // to the parser later.
            const uint32_t rate = hasStream ? GetFieldByName(kind, pos, "SamplingRate").ParseUInt32() : 0;
            aac->RecordConfigFields(rate, known != nullptr ? known->ObjectType : 0, sbr, ps, sbr, ps);
        }
    } else if (format == u"AAC"sv) {
        created = CreateAacParser(AacMode::Adts);
    } else if (format == u"MPEG Audio"sv) {
        created = CreateParserByName(u"Mpega");
    } else if (format == u"Flac"sv) {
        created = CreateParserByName(u"Flac");
    } else if (format == u"WavPack"sv) {
        // The track's frames are blocks without their header.
        created = CreateParserByName(u"Wvpk");
        if (auto* wavpack = dynamic_cast<File_Wvpk*>(created)) wavpack->FromMatroska = true;
    } else if (format == u"PCM"sv) {
        // Made as it would be here when the track first needs it (TrackParser).
        record.ParserPending = true;
        // Only a few identifiers lead to PCM: those met are looked through, up to a bound.
        const size_t known = std::min<size_t>(PendingCodecs.size(), 64);
        // When the search fails, the identifier is appended and its own index kept: with 70
        // entries and no match among the first 64, the index is 70, not 64. An identifier may thus
        // be stored twice, but each record's index still names the right text.
        size_t found = static_cast<size_t>(std::find(PendingCodecs.begin(), PendingCodecs.begin() + known, CodecIdText) -
                                           PendingCodecs.begin());
        if (found == known) {
            found = PendingCodecs.size();
            PendingCodecs.push_back(CodecIdText);
        }
        record.PendingCodec = static_cast<uint32_t>(found);
        // StartSubParser will run much later, inside another element, so the file size and element
        // code of this moment are kept for it.
        record.PendingFileSize = TotalFileSize;
        record.PendingElementCode = CurrentElementCode;
    } else if (StartsWith(CodecIdText, u"A_REAL/")) {
        created = CreateRealMediaParser(Stream_Audio);
    }
    // Done on every path that gets this far, also when no parser was made, so that the next call
    // does not go through the same identifier again.
    CodecIdText.clear();
    if (created == nullptr) return;
    // The record takes ownership before the parser is started.
    record.Parser.reset(created);
    StartSubParser(created, TotalFileSize);
}

// The way to get at a track's parser: it builds a PCM parser that SetUpTrackParser put off.
// Reading record.Parser directly gives null while ParserPending is set. The result is null for a
// track without a parser.
File__Analyze* File_Mk::TrackParser(MkTrackRecord& record) {
    if (record.ParserPending) {
        record.ParserPending = false;
        auto* pcm = new File_Pcm();
        pcm->Codec = PendingCodecs[record.PendingCodec];
        record.Parser.reset(pcm);
        // Started with what the track entry gave when it was read.
        const uint64_t savedCode = CurrentElementCode;
        CurrentElementCode = record.PendingElementCode;
        StartSubParser(pcm, record.PendingFileSize);
        CurrentElementCode = savedCode;
        // A negative value means that no bit depth was noted. ReadWaveFormatEx notes one, 0
        // included, when it finds the parser still pending.
        if (record.PendingBitDepth >= 0) pcm->BitDepth = static_cast<uint16_t>(record.PendingBitDepth);
    }
    return record.Parser.get();
}

void File_Mk::ReplayDeferredCodecPrivate() {
    // Reads a codec private that came before the elements it depends on. For the order private,
    // number, type, codec identifier, the call after the number returns here, the one after the
    // type finds no CodecID and holds the bytes again, and the one after the identifier reads
    // them.
    if (!HasDeferredCodecPrivate || TrackNumber == kUnknown || TrackType == kUnknown) return;
    // The bytes move to a local that lives until the read is over, as the buffer pointer is aimed
    // at them. The member and its flag are free meanwhile.
    std::vector<uint8_t> copy = std::move(DeferredCodecPrivate);
    DeferredCodecPrivate.clear();
    HasDeferredCodecPrivate = false;

    const uint8_t* savedData = BufferData;
    const uint64_t savedLength = BufferLength, savedCursor = BufferCursor, savedElementCursor = ElementCursor,
                   savedElementLength = ElementLength, savedOffset = BufferFileOffset;
    // The readers take their input from the current buffer and element, so the held bytes are made
    // to look like one element that fills a buffer. Everything changed here has to be put back
    // below, or parsing would go on in a vector that is gone.
    BufferData = copy.data();
    BufferLength = copy.size();
    BufferCursor = 0;
    ElementCursor = 0;
    ElementLength = copy.size();
    // Tells ReadCodecPrivate that its input is already the held copy, so that it reports through
    // DeferredAgain instead of copying the bytes once more.
    ReplayingCodecPrivate = true;
    DeferredAgain = false;
    ReadCodecPrivate();
    ReplayingCodecPrivate = false;
    BufferData = savedData;
    BufferLength = savedLength;
    BufferCursor = savedCursor;
    ElementCursor = savedElementLength;  // the current element counts as read
    ElementLength = savedElementLength;
    BufferFileOffset = savedOffset;
    (void)savedElementCursor;
    if (DeferredAgain) {
        DeferredCodecPrivate = std::move(copy);
        HasDeferredCodecPrivate = true;
    }
}

void File_Mk::ReadCodecPrivate() {
    // Uses find, so that a private which comes before its track is known does not create a record.
    MkTrackRecord* const found = TrackNumber == kUnknown ? nullptr : Tracks.find(TrackNumber);
    const uint64_t size = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    // A track with a parser gets the private as it is. The call also builds a pending PCM parser,
    // which is why found->Parser can be used directly in the next line.
    if (found != nullptr && TrackParser(*found) != nullptr) {
        FeedSubParser(found->Parser.get(), BufferData + BufferCursor + ElementCursor, size);
        ElementCursor = ElementLength;
        return;
    }
    const bool hasStream =
        found != nullptr && found->Kind != Stream_None && found->StreamPos < CountStreamsOrFields(found->Kind);
    // True until the type has given the track a stream and the identifier has filled its CodecID.
    // A track of a type without a stream stays in this state, and its private is dropped when the
    // next entry opens.
    if (!hasStream || kCodecIdField.In(*this, found->Kind, found->StreamPos).empty()) {
        if (ReplayingCodecPrivate) {
            DeferredAgain = true;
        } else if (IsElementIntact()) {
            // Kept until the entry's track number, type and codec are known.
            const uint8_t* p = BufferData + BufferCursor + ElementCursor;
            DeferredCodecPrivate.assign(p, p + size);
            HasDeferredCodecPrivate = true;
        }
        ElementCursor = ElementLength;
        return;
    }
    MkTrackRecord& record = *found;
    const WideText codecId = GetFieldByName(record.Kind, record.StreamPos, "CodecID");
    if (record.Kind == Stream_Audio && codecId == u"A_MS/ACM") {
        ReadWaveFormatEx(record);
    } else if (record.Kind == Stream_Video && codecId == u"V_MS/VFW/FOURCC") {
        ReadBitmapInfoHeader(record);
    }
    ElementCursor = ElementLength;
}

// Reads the 16 bytes up to the bit depth, then the optional extension. The tag becomes the codec
// identifier of the RIFF family, and SetUpTrackParser runs a second time with it.
void File_Mk::ReadWaveFormatEx(MkTrackRecord& record) {
    uint16_t tag = 0, channels = 0, bits = 0;
    uint32_t rate = 0, avgBytes = 0;
    ReadUInt16LE(tag);
    ReadUInt16LE(channels);
    ReadUInt32LE(rate);
    ReadUInt32LE(avgBytes);
    SkipBytes(2);
    ReadUInt16LE(bits);
    if (!IsElementIntact()) return;
    const StreamKind kind = record.Kind;
    const uint64_t pos = record.StreamPos;
    // The family and the text go together and must both be set before SetUpTrackParser, which
    // looks the text up within the family.
    CodecIdFamily = kRiffFamily;
    CodecIdText = HexTag(tag);
    FillCodecIdFields(*this, CodecIdText, kind, pos, kRiffFamily);
    FillFieldByName(kind, pos, "Codec", CodecIdText, true);
    FillFieldByName(kind, pos, "Codec/CC", CodecIdText);
    // A channel count of 5 is recorded as 6; other counts are kept.
    FillFieldByName(kind, pos, "Channel(s)", Decimal(channels == 5 ? 6 : channels), true);
    FillFieldByName(kind, pos, "SamplingRate", Decimal(rate), true);
    // Widened before the multiplication: 600000000 bytes per second make 4800000000 bits, more
    // than 32 bits hold.
    FillFieldByName(kind, pos, "BitRate", Decimal(static_cast<uint64_t>(avgBytes) * 8), true);
    if (bits != 0) FillFieldByName(kind, pos, "BitDepth", Decimal(bits));
    const WideText codec = CodecIdText;
    SetUpTrackParser();
    // A PCM parser is normally still pending at this point, so the depth waits in the record until
    // TrackParser builds it; a parser that already exists takes it directly.
    if (record.ParserPending) {
        record.PendingBitDepth = bits;
    } else if (auto* pcm = dynamic_cast<File_Pcm*>(record.Parser.get())) {
        pcm->BitDepth = bits;
    }
    record.AvgBytesPerSec = avgBytes;
    AvgBytesPerSec = avgBytes;

    // The older form of the structure ends after the bit depth, without an extension size. The
    // main fields are already filled by then.
    if (ElementLength - ElementCursor < 2) return;
    uint16_t extension = 0;
    ReadUInt16LE(extension);
    if (extension == 0) return;
    if (tag == 0xFFFE) {
        ReadWaveFormatExtensible(record, bits);
        return;
    }
    const uint64_t left = ElementLength - ElementCursor;
    // An extension size larger than what is left is cut to the element, so the cursor does not
    // pass its end.
    ElementCursor += extension < left ? extension : left;
    (void)codec;
}

// Reads the 22 bytes that follow the extension size: 2 skipped, the 4-byte channel mask and the
// 16-byte subformat GUID.
void File_Mk::ReadWaveFormatExtensible(MkTrackRecord& record, uint16_t bits) {
    uint32_t mask = 0;
    WoxLib::Unsigned128 guid;
    SkipBytes(2);
    ReadUInt32LE(mask);
    ReadGuid(guid);
    if (!IsElementIntact()) return;
    const StreamKind kind = record.Kind;
    const uint64_t pos = record.StreamPos;
    const WideText guidText = GuidText(guid);
    // Such a GUID is an old format tag set into a fixed pattern, where only the low 16 bits of
    // Data1 vary. 00000001-0000-0010-8000-00AA00389B71 carries tag 1, and the codec is then looked
    // up by that tag. Any other GUID is looked up by its own text.
    if ((guid.hi & ~static_cast<uint64_t>(0xFFFF)) == 0x0010000000000000ULL && guid.lo == 0x800000AA00389B71ULL) {
        const WideText legacy = HexTag(static_cast<uint16_t>(guid.hi & 0xFFFF));
        FillCodecIdFields(*this, legacy, kind, pos, kRiffFamily);
        // Has to follow FillCodecIdFields, which was given the tag: the replacement makes the
        // reported identifier the GUID from the file.
        FillFieldByName(kind, pos, "CodecID", guidText, true);
        FillFieldByName(kind, pos, "Codec", LibraryConfig::Instance().LookupCodec(legacy, 1), true);
        if (LibraryConfig::Instance().LookupCodecId(kind, kRiffFamily, legacy, 1) == u"PCM") {
            // A parser on the stack, run without data, works out the fields that follow from the
            // tag and bit depth alone, and they are merged into the track's stream. It is gone at
            // the end of the block, so nothing may keep a pointer to it; the track's own parser is
            // not touched.
            File_Pcm pcm;
            pcm.Codec = legacy;
            pcm.BitDepth = bits;
            StartSubParser(&pcm, TotalFileSize);
            FeedSubParser(&pcm, nullptr, 0);
            pcm.MarkFinished();
            MergeStream(&pcm, kind, 0, pos, true);
        }
    } else {
        FillCodecIdFields(*this, guidText, kind, pos, kRiffFamily);
    }
    FillFieldByName(kind, pos, "ChannelPositions", WideText::FromUtf8(FormatChannelPositions(mask)));
    FillFieldByName(kind, pos, "ChannelPositions/String2", WideText::FromUtf8(FormatChannelCounts(mask)));
}

// Reads the 40 bytes of a BITMAPINFOHEADER. What follows them in the codec private is data for the
// codec's own parser.
void File_Mk::ReadBitmapInfoHeader(MkTrackRecord& record) {
    uint32_t width = 0, height = 0, code = 0;
    uint16_t bpp = 0;
    SkipBytes(4);
    ReadUInt32LE(width);
    ReadUInt32LE(height);
    SkipBytes(2);
    ReadUInt16LE(bpp);
    // Read big-endian so that the first character is in the top byte, as the comparison below
    // builds it: "DIV3" is 0x44495633.
    ReadUInt32BE(code);
    SkipBytes(20);
    if (!IsElementIntact()) return;
    const StreamKind kind = record.Kind;
    const uint64_t pos = record.StreamPos;
    bool printable = true;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint8_t b = (code >> shift) & 0xFF;
        if (b < 0x20 || b > 0x7E) printable = false;
    }
    // Code 0 means uncompressed RGB and is let in although its bytes are not printable. For other
    // unprintable codes, such as 1, neither the identifier nor the size and depth fields are set
    // from this header.
    if (printable || code == 0) {
        CodecIdFamily = kRiffFamily;
        CodecIdText.AssignFourCc(code);
        if (code != 0) {
            FillCodecIdFields(*this, CodecIdText, kind, pos, kRiffFamily);
            FillFieldByName(kind, pos, "Codec", CodecIdText, true);
            FillFieldByName(kind, pos, "Codec/CC", CodecIdText);
        } else {
            FillFieldByName(kind, pos, "Format", u"RGB", true);
            FillFieldByName(kind, pos, "Codec", u"RGB", true);
        }
        FillFieldByName(kind, pos, "Width", Decimal(width), true);
        FillFieldByName(kind, pos, "Height", Decimal(height), true);
        LibraryConfig& config = LibraryConfig::Instance();
        const WideText colorSpace = code != 0 ? config.LookupCodecId(kind, kRiffFamily, CodecIdText, 7) : WideText();
        const WideText tableFormat = code != 0 ? config.LookupCodecId(kind, kRiffFamily, CodecIdText, 1) : WideText();
        auto is = [code](const char (&s)[5]) {
            return code == ((static_cast<uint32_t>(s[0]) << 24) | (static_cast<uint32_t>(s[1]) << 16) |
                            (static_cast<uint32_t>(s[2]) << 8) | static_cast<uint32_t>(s[3]));
        };
        const bool rgb = colorSpace.find(u"RGB") != WideText::npos;
        uint32_t depth = 0;
        bool hasDepth = true;
        // The header gives bits per pixel and the field wants bits per component. The order of the
        // tests matters: the codes with a rule of their own come first, and the last two branches
        // are left with code 0 and codes of an RGB colour space. Code 0 at 24 bits gives 24 / 3 =
        // 8, at 30 bits 10, and at 16 bits or fewer 8.
        if (bpp == 32 && is("tscc")) {
            depth = 8;
        } else if (is("DIV3")) {
            depth = 8;
        } else if (is("DXSB")) {
            depth = bpp;
        } else if (bpp > 16 && colorSpace.find(u"RGBA") != WideText::npos) {
            // Four components share the pixel here: 32 bits give 8 for each.
            depth = bpp / 4;
        } else if (code != 0 && !rgb) {
            if (is("VP62") || tableFormat == u"H.263" || tableFormat == u"VC-1") {
                depth = bpp / 3;
            } else {
                // For other compressed formats the header's figure is not taken as a depth, and
                // the field is left unfilled.
                hasDepth = false;
            }
        } else if (bpp == 32) {
            FillFieldByName(kind, pos, "Format", u"RGBA", true);
            depth = 8;
        } else {
            depth = bpp > 16 ? bpp / 3u : 8u;
        }
        if (hasDepth) FillFieldByName(kind, pos, "BitDepth", Decimal(depth));
    }
    SetUpTrackParser();
    const uint64_t rest = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    // Comes after SetUpTrackParser, which makes the parser from the code just read. The cursor
    // stands behind the 40 header bytes, so the parser receives only the codec's own data.
    if (rest != 0 && TrackParser(record) != nullptr) {
        FeedSubParser(record.Parser.get(), BufferData + BufferCursor + ElementCursor, rest);
    }
    ElementCursor = ElementLength;
}

}  // namespace LumoraLib
