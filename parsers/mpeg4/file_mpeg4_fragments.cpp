// File_Mpeg4: compressed movie headers and movie fragments.
#include <zlib.h>

#include <cstring>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/mpeg4/file_mpeg4.h"
#include "parsers/mpeg4/mpeg4_box_codes.h"
#include "util/saturating.h"

namespace LumoraLib {

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);
// An inflated movie header is held in memory once: its announced size is not trusted beyond
// this, nor beyond what zlib can make of the compressed bytes (about 1032 to 1).
constexpr uint64_t kMaxInflatedHeader = 64ull << 20;
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kQuickEntryLimit = 300;

using WoxLib::SatAdd;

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
        track.SampleSizes.append(n, TrafDefaultSampleSize);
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

}  // namespace LumoraLib
