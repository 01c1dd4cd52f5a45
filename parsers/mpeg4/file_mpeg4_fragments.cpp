// File_Mpeg4: compressed movie headers, movie fragments and the descriptive metadata of
// "udta" and "meta".
#include <zlib.h>

#include <cstring>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/mpeg4/file_mpeg4.h"
#include "parsers/mpeg4/mpeg4_box_codes.h"

namespace LumoraLib {

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);
// An inflated movie header is held in memory once: its announced size is not trusted beyond
// this, nor beyond what zlib can make of the compressed bytes (about 1032 to 1).
constexpr uint64_t kMaxInflatedHeader = 64ull << 20;
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kQuickEntryLimit = 300;

uint64_t SatAdd(uint64_t a, uint64_t b) { return a > kAll - b ? kAll : a + b; }

struct MetadataCode {
    uint32_t Code;
    const char* Field;
};

constexpr uint32_t Copyright(const char (&s)[4]) {
    return (0xA9u << 24) | (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8) | static_cast<uint8_t>(s[2]);
}

const MetadataCode kMetadataCodes[] = {
    {Box("aART"), "Album/Performer"}, {Box("albm"), "Album"}, {Box("auth"), "Performer"},
    {Box("perf"), "Performer"}, {Box("cpil"), "Compilation"}, {Box("cprt"), "Copyright"},
    {Box("disk"), "Part"}, {Box("dscp"), "Title/More"}, {Box("gnre"), "Genre"},
    {Box("name"), "Title"}, {Box("pgap"), ""}, {Box("titl"), "Title"}, {Box("tmpo"), "BPM"},
    {Box("tool"), "Encoded_Application"}, {Box("trkn"), "Track"}, {Box("year"), "Recorded_Date"},
    {Copyright("ART"), "Performer"}, {Copyright("aut"), "Performer"}, {Copyright("prf"), "Performer"},
    {Copyright("PRD"), "Product"}, {Copyright("alb"), "Album"}, {Copyright("cmt"), "Comment"},
    {Copyright("req"), "Comment"}, {Copyright("cpy"), "Copyright"}, {Copyright("day"), "Recorded_Date"},
    {Copyright("des"), "Title/More"}, {Copyright("inf"), "Title/More"}, {Copyright("dir"), "Director"},
    {Copyright("dis"), "TermsOfUse"}, {Copyright("edl"), "Tagged_Date"},
    {Copyright("enc"), "Encoded_Application"}, {Copyright("swr"), "Encoded_Application"},
    {Copyright("too"), "Encoded_Application"}, {Copyright("fmt"), "Origin"}, {Copyright("gen"), "Genre"},
    {Copyright("grp"), "Grouping"}, {Copyright("hos"), "HostComputer"}, {Copyright("key"), "Keywords"},
    {Copyright("mak"), "Make"}, {Copyright("mod"), "Model"}, {Copyright("nam"), "Title"},
    {Copyright("prd"), "Producer"}, {Copyright("src"), "DistribtedBy"}, {Copyright("wrn"), "Warning"},
    {Copyright("wrt"), "Composer"},
};

std::string MapMetadataCode(uint32_t code) {
    for (const MetadataCode& m : kMetadataCodes)
        if (m.Code == code) return m.Field;
    std::string name(4, ' ');
    for (int i = 0; i < 4; ++i) name[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    return name;
}

std::string MapMetadataName(const std::string& name) {
    if (name == "com.apple.quicktime.copyright") return "Copyright";
    if (name == "com.apple.quicktime.displayname") return "Title";
    if (name == "DATE") return "Encoded_Date";
    if (name == "iTunNORM" || name == "iTunes_CDDB_IDs" || name == "iTunSMPB") return "";
    if (name == "PERFORMER") return "Performer";
    if (name == "PUBLISHER") return "Publisher";
    return name;
}

// A field name made of the file's bytes: only printable ASCII is kept.
bool UsableFieldName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c >= 0x7F) return false;
    return true;
}

}  // namespace

// ---- Compressed movie header ----

void File_Mpeg4::ParseCmvd() {
    uint32_t size = 0;
    ReadUInt32BE(size);
    if (!IsElementIntact()) return;
    const uint64_t compressed = BytesLeft();
    if (size == 0 || size > kMaxInflatedHeader || size > compressed * kMaxInflateRatio) {
        SkipRest();
        return;
    }
    std::vector<uint8_t> inflated(size);
    uLongf length = size;
    const int result = uncompress(inflated.data(), &length, BufferData + BufferCursor + ElementCursor,
                                  static_cast<uLong>(compressed));
    SkipRest();
    if (result != Z_OK) return;

    // The inflated header is read by a parser of its own that shares this parser's streams;
    // its tracks are taken over afterwards. This parser's buffer and element state are not
    // touched, so parsing goes on after "cmvd" as if the header had been there uncompressed.
    File_Mpeg4 header;
    header.InCompressedHeader = true;
    header.AttachStreamStore(PerFileConfig, StreamValues, StreamExtras);
    header.IsNestedParser = true;
    header.InputFileName = InputFileName;
    header.StreamIdPath = StreamIdPath;
    header.StartInput(static_cast<uint64_t>(length) + 1);  // never its end: it is not finished
    header.StatusBits[IsAccepted] = true;
    header.CurrentStreamKind = CurrentStreamKind;
    header.CurrentStreamPos = CurrentStreamPos;
    header.MovieTimeScale = MovieTimeScale;
    if (!SecondaryDvConfig) SecondaryDvConfig = std::make_shared<FileConfig>();
    header.SecondaryDvConfig = SecondaryDvConfig;  // the parsers it makes outlive it
    header.FeedBuffer(inflated.data(), length);
    for (auto& [id, track] : header.Tracks) Tracks[id] = std::move(track);
    header.Tracks.clear();
    if (header.MovieTimeScale != 1) MovieTimeScale = header.MovieTimeScale;
    MdatParsingNeeded = MdatParsingNeeded || header.MdatParsingNeeded;
    if (HandlerManufacturer == 0) HandlerManufacturer = header.HandlerManufacturer;
    PendingTimeCodeTracks.insert(PendingTimeCodeTracks.end(), header.PendingTimeCodeTracks.begin(),
                                 header.PendingTimeCodeTracks.end());
    if (!header.QuickTimeVersion.empty()) QuickTimeVersion = header.QuickTimeVersion;
    // Its stream cursor is this parser's from now on (the shared store has grown).
    ResetCurrentStream();
    FillFieldByName(Stream_General, 0, "Format_Settings", u"Compressed header");
}

// ---- Movie fragments ----

void File_Mpeg4::ParseMoof() {
    if (ChunkMapBuilt) {
        SkipRest();
        return;
    }
    if (!StatusBits[IsAccepted]) {
        MarkAccepted();
        FillFieldByName(Stream_General, 0, "Format", u"QuickTime");
    }
    HasFragments = true;
    MoofOffset = BoxFileOffset();
    DescendIntoElement = true;
}

void File_Mpeg4::ParseTraf() {
    TrafBaseDataOffset = kAll;
    TrafTrack = nullptr;
    TrafDefaultSampleDuration = TrafDefaultSampleSize = 0;
    if (!Tracks.empty()) {
        TrafTrack = &Tracks.begin()->second;
        TrafDefaultSampleDuration = TrafTrack->FragmentDefaultDuration;
        TrafDefaultSampleSize = TrafTrack->FragmentDefaultSize;
    }
    DescendIntoElement = true;
}

void File_Mpeg4::ParseTrex() {
    SkipBytes(4);
    uint32_t id = 0, duration = 0, size = 0;
    ReadUInt32BE(id);
    SkipBytes(4);
    ReadUInt32BE(duration);
    ReadUInt32BE(size);
    SkipBytes(4);
    CurrentTrackId = id;
    if (!IsElementIntact()) return;
    Mpeg4Track& track = Tracks[id];
    track.FragmentDefaultDuration = duration;
    track.FragmentDefaultSize = size;
}

void File_Mpeg4::ParseMehd() { SkipRest(); }

void File_Mpeg4::ParseTfhd() {
    uint32_t flags = 0, id = 0;
    ReadUInt32BE(flags);
    flags &= 0xFFFFFF;
    ReadUInt32BE(id);
    uint64_t base = kAll;
    uint32_t duration = 0, size = 0;
    if (flags & 0x01) ReadUInt64BE(base);
    if (flags & 0x02) SkipBytes(4);
    if (flags & 0x08) ReadUInt32BE(duration);
    if (flags & 0x10) ReadUInt32BE(size);
    if (flags & 0x20) SkipBytes(4);
    CurrentTrackId = id;
    if (!IsElementIntact()) return;
    if (flags & 0x01) TrafBaseDataOffset = base;
    auto it = Tracks.find(id);
    TrafTrack = it != Tracks.end() ? &it->second : (Tracks.empty() ? nullptr : &Tracks.begin()->second);
    if (TrafTrack == nullptr) return;
    TrafDefaultSampleDuration = (flags & 0x08) ? duration : TrafTrack->FragmentDefaultDuration;
    TrafDefaultSampleSize = (flags & 0x10) ? size : TrafTrack->FragmentDefaultSize;
}

void File_Mpeg4::ParseTrun() {
    uint32_t flags = 0, count = 0;
    ReadUInt32BE(flags);
    flags &= 0xFFFFFF;
    ReadUInt32BE(count);
    uint64_t base = TrafBaseDataOffset != kAll ? TrafBaseDataOffset : MoofOffset;
    if (flags & 0x001) {
        uint32_t offset = 0;
        ReadUInt32BE(offset);
        base = SatAdd(base, offset);
    }
    if (flags & 0x004) SkipBytes(4);
    if (!IsElementIntact() || TrafTrack == nullptr) {
        SkipRest();
        return;
    }
    Mpeg4Track& track = *TrafTrack;
    // The per-sample fields the run holds bound its count; a run without them is bound by
    // what the file can hold of its default size.
    const uint64_t perSample = ((flags & 0x100) ? 4 : 0) + ((flags & 0x200) ? 4 : 0) + ((flags & 0x400) ? 4 : 0) +
                               ((flags & 0x800) ? 4 : 0);
    uint64_t n = count;
    if (perSample != 0) n = std::min<uint64_t>(n, BytesLeft() / perSample);
    if (!(flags & 0x200)) {
        const uint64_t room = TotalFileSize != kAll && TotalFileSize > base ? TotalFileSize - base : 0;
        n = std::min<uint64_t>(n, TrafDefaultSampleSize != 0 ? room / TrafDefaultSampleSize : 0);
    }
    if (n == 0) {
        SkipRest();
        return;
    }
    track.ChunkOffsets.push_back(base);
    // The run is one chunk; the table gets an entry only where the samples per chunk change.
    const uint32_t chunkNumber = static_cast<uint32_t>(track.ChunkOffsets.size());
    if (track.SampleToChunk.empty() || track.SampleToChunk.back().SamplesPerChunk != n) {
        track.SampleToChunk.push_back({chunkNumber, static_cast<uint32_t>(n)});
    }
    if (!(flags & 0x100)) AddTimeToSampleEntry(track, static_cast<uint32_t>(n), TrafDefaultSampleDuration, 0, 1);
    if (!(flags & 0x200)) {
        track.SampleSizes.insert(track.SampleSizes.end(), n, TrafDefaultSampleSize);
        track.StreamSize += n * TrafDefaultSampleSize;
    }
    for (uint64_t i = 0; i < n; ++i) {
        if (flags & 0x100) {
            uint32_t duration = 0;
            ReadUInt32BE(duration);
            AddTimeToSampleEntry(track, 1, duration, 0, 1);
        }
        if (flags & 0x200) {
            uint32_t size = 0;
            ReadUInt32BE(size);
            track.StreamSize += size;
            if (ParseSpeedSetting == 1.0f || track.SampleSizes.size() < kQuickEntryLimit) track.SampleSizes.push_back(size);
        }
        if (flags & 0x400) SkipBytes(4);
        if (flags & 0x800) SkipBytes(4);
    }
    SkipRest();
}

// ---- Metadata ----

void File_Mpeg4::ParseUdtaText(uint32_t code) {
    // QuickTime text atoms: (u16 length, u16 language, text) repeated; the first is kept.
    if ((code >> 24) != 0xA9) return;
    uint16_t length = 0;
    ReadUInt16BE(length);
    SkipBytes(2);
    std::string text;
    ReadByteString(std::min<uint64_t>(length, BytesLeft()), text);
    SkipRest();
    if (!IsElementIntact()) return;
    const std::string field = MapMetadataCode(code);
    if (field.empty() || !UsableFieldName(field)) return;
    WideText value;
    value.AssignUtf8(text.c_str());
    if (value.empty()) value.AssignLocal(text.c_str());
    FillFieldByName(Stream_General, 0, field.c_str(), value);
}

void File_Mpeg4::ParseMetaHdlr() {
    SkipBytes(8);
    ReadUInt32BE(MetaHandlerType);
    SkipRest();
}

void File_Mpeg4::ParseMetaKeys() {
    SkipBytes(4);
    uint32_t count = 0;
    ReadUInt32BE(count);
    const uint64_t n = std::min<uint64_t>(count, BytesLeft() / 8);
    for (uint64_t i = 0; i < n && IsElementIntact(); ++i) {
        uint32_t size = 0, ns = 0;
        ReadUInt32BE(size);
        ReadUInt32BE(ns);
        std::string name;
        ReadByteString(size >= 8 ? std::min<uint64_t>(size - 8, BytesLeft()) : 0, name);
        MetaKeys.push_back(name);
    }
    SkipRest();
}

void File_Mpeg4::ParseIlstItemData(uint32_t itemCode) {
    uint32_t kind = 0;
    ReadUInt32BE(kind);
    SkipBytes(4);
    std::string bytes;
    ReadByteString(BytesLeft(), bytes);
    if (!IsElementIntact()) return;
    std::string field;
    if (MetaHandlerType == Box("mdta")) {
        // Items refer to the keys by their 1-based position.
        if (itemCode == 0 || itemCode > MetaKeys.size()) return;
        field = MapMetadataName(MetaKeys[itemCode - 1]);
        if (MetaKeys[itemCode - 1] == "com.apple.quicktime.version" || field == "com.apple.quicktime.version") {
            QuickTimeVersion.AssignUtf8(bytes.c_str());
            return;
        }
    } else if (itemCode == Box("----")) {
        field = MapMetadataName(IlstItemName);
    } else {
        field = MapMetadataCode(itemCode);
    }
    if (field.empty() || !UsableFieldName(field)) return;
    WideText value;
    if (kind == 1) {
        value.AssignUtf8(bytes.c_str());
    } else if (kind == 21 && !bytes.empty() && bytes.size() <= 8) {
        int64_t v = static_cast<int8_t>(bytes[0]);
        for (size_t i = 1; i < bytes.size(); ++i) v = (v << 8) | static_cast<uint8_t>(bytes[i]);
        value.AssignInt64(v);
    } else if ((itemCode == Box("trkn") || itemCode == Box("disk")) && bytes.size() >= 4) {
        value.AssignUInt32((static_cast<uint8_t>(bytes[2]) << 8) | static_cast<uint8_t>(bytes[3]));
    } else {
        return;
    }
    FillFieldByName(Stream_General, 0, field.c_str(), value);
}

}  // namespace LumoraLib
