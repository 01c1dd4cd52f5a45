// File_Gxf: sync, packet headers, the map packet, media packets and the finishing merge.
#include "parsers/mxf/file_gxf.h"

#include <cmath>
#include <cstring>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "engine/parser_factory.h"
#include "parsers/audio/file_channel_grouping.h"
#include "parsers/captions/file_ancillary.h"
#include "parsers/containers/file_riff.h"
#include "parsers/dv/file_dvdif.h"
#include "parsers/mxf/file_gxf_timecode.h"
#include "parsers/mxf/file_umf.h"
#include "parsers/video/file_mpegv.h"
#include "util/saturating.h"

namespace LumoraLib {

using WoxLib::FormatFloat64;
using WoxLib::FormatUInt64;
using WoxLib::WideText;

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);
// At 48 kHz one such packet lasts 32768 / 48000 s, about 683 ms, so where the first field falls
// inside it matters for the delay.
constexpr uint64_t kAudioPacketSamples = 32768;
constexpr double kAudioRate = 48000;
constexpr uint64_t kNoPacketCode = 0x100;  // beyond the packet types: nothing to parse

using WoxLib::SatAdd;

// Tests the fixed bytes of the 16-byte header: four zeros and a 1 in front, E1 E2 at the end. The
// type (byte 5) and the length (bytes 6 to 9) are left to the caller, who must have 16 readable
// bytes.
bool IsValidHeader(const uint8_t* h) {
    return h[0] == 0 && h[1] == 0 && h[2] == 0 && h[3] == 0 && h[4] == 1 && h[14] == 0xE1 && h[15] == 0xE2;
}

// The length is big-endian and counts the header itself, so the next header starts exactly this
// many bytes after h.
uint32_t PacketLength(const uint8_t* h) {
    return (static_cast<uint32_t>(h[6]) << 24) | (static_cast<uint32_t>(h[7]) << 16) |
           (static_cast<uint32_t>(h[8]) << 8) | h[9];
}

bool IsAudioMediaType(uint8_t type) { return type == 9 || type == 10 || type == 17 || type == 18; }
bool IsTimeCodeMediaType(uint8_t type) { return type == 7 || type == 8 || type == 24; }

uint32_t ReadBE32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

WideText LocalText(const uint8_t* p, uint64_t count) {
    WideText text;
    text.AssignLocalCounted(reinterpret_cast<const char*>(p), static_cast<size_t>(count));
    return text;
}

// Compares the first place where either ending occurs with the last three characters, so both
// endings must be three characters long. "A.M0.H0" fails: the first hit is at 1, not at 4. The
// size test keeps the subtraction from wrapping.
bool EndsWithOnly(const WideText& name, const char16_t* a, const char16_t* b) {
    if (name.size() < 3) return false;
    const size_t first = std::min(name.find(a), name.find(b));
    return first == name.size() - 3;
}

}  // namespace

// Returns 0 for a code outside 1 to 8, which callers take as "no rate"; they must test for it
// before dividing.
double GxfFrameRate(uint32_t code) {
    switch (code) {
        case 1: return 60;
        case 2: return 59.94;
        case 3: return 50;
        case 4: return 30;
        case 5: return 29.97;
        case 6: return 25;
        case 7: return 24;
        case 8: return 23.976;
        default: return 0;
    }
}

// Time code (7, 8, 24) and ancillary (21) tracks have no kind here. FinishStream depends on that:
// an ancillary track falls through to its text branch because it is neither video nor audio.
StreamKind GxfMediaTypeToStreamKind(uint8_t mediaType) {
    switch (mediaType) {
        case 3: case 4: case 11: case 12: case 13: case 14: case 15: case 16: case 20: case 22: case 23:
            return Stream_Video;
        case 9: case 10: case 17: case 18:
            return Stream_Audio;
        default:
            return Stream_None;
    }
}

File__Analyze* CreateFileGxf() { return new File_Gxf(); }

File_Gxf::File_Gxf() {
    ParserLabel = u"GXF";
    StreamIdPath.ParserIds[0] = 7;
    StreamIdPath.Widths[0] = 2;
    NeedsSync = true;
    SyncGiveUpOffset = 0x10000;
    SyncSearchLimit = kAll;
    // A whole media packet is parsed at once; the largest ones are HD video frames.
    MaxHeldBytes = kMaxPacketSize + 2 * kHeaderSize;
}

File_Gxf::~File_Gxf() = default;

bool File_Gxf::ParsingQuickly() const { return LibraryConfig::Instance().GetParseSpeed() < 1.0f; }

// ---- Sync ----

bool File_Gxf::FindSync() {
    const uint8_t* b = BufferData;
    const uint64_t length = b != nullptr ? BufferLength : 0;
    // The cursor is clamped to the buffer, so length - c cannot wrap below zero in the loop
    // condition.
    uint64_t c = BufferCursor < length ? BufferCursor : length;
    // With an unknown file size (kAll) the input never counts as ended, and an unconfirmed
    // candidate waits for more data.
    const bool inputEndsHere = TotalFileSize != kAll && SatAdd(BufferFileOffset, length) >= TotalFileSize;

    while (length - c >= kHeaderSize) {
        if (!IsValidHeader(b + c)) {
            // Every header has 01 at its byte 4: the next candidate is 4 bytes before one.
            const void* one = std::memchr(b + c + 5, 1, static_cast<size_t>(length - c - 5));
            if (one == nullptr) {
                // No byte 4 of a header is left in the buffer, but a header may still begin in its
                // last 15 bytes. Those are kept: with 1000 bytes the search resumes at 985.
                c = length - kHeaderSize + 1;
                break;
            }
            // The search began at c + 5, so the new candidate lies after c and the loop advances:
            // from c = 100, a 01 found at 230 gives 226.
            c = static_cast<uint64_t>(static_cast<const uint8_t*>(one) - b) - 4;
            continue;
        }
        const uint64_t packet = PacketLength(b + c);
        const uint64_t at = SatAdd(BufferFileOffset, c);
        // A header pattern with an impossible length, or one that reaches past the end of the
        // file, is taken as chance bytes. The search moves on by one byte, not by the claimed
        // length.
        if (packet < kHeaderSize || packet > kMaxPacketSize ||
            (TotalFileSize != kAll && SatAdd(at, packet) > TotalFileSize)) {
            ++c;
            continue;
        }
        // Sync needs a second header right after the packet. If it is not buffered yet, the cursor
        // stays on this candidate and the search resumes there; at the end of the input no more
        // bytes can come, so the candidate is given up.
        if (length - c < packet + kHeaderSize) {
            if (inputEndsHere) {
                ++c;
                continue;
            }
            BufferCursor = c;
            return false;  // the next header is not here yet
        }
        if (!IsValidHeader(b + c + packet)) {
            ++c;
            continue;
        }
        BufferCursor = c;
        SyncFound = true;
        // Runs for the first sync alone. A later resync must keep Streams, since the parsers,
        // names and rates gathered so far live there. The other methods take a size of kTrackCount
        // as the sign that this has happened.
        if (!StatusBits[IsAccepted]) {
            MarkAccepted();
            FillFieldByName(Stream_General, 0, "Format", u"GXF", true);
            Streams.clear();
            Streams.resize(kTrackCount);
        }
        return true;
    }
    BufferCursor = c;
    return false;
}

// The result tells whether a verdict was possible: false asks for more data, while true leaves the
// verdict in SyncFound. Unlike FindSync it moves nothing, and it clears SyncFound when the header
// is bad.
bool File_Gxf::ConfirmSync() {
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < kHeaderSize) return false;
    const uint8_t* h = BufferData + BufferCursor;
    const uint64_t packet = PacketLength(h);
    if (!IsValidHeader(h) || packet < kHeaderSize || packet > kMaxPacketSize) {
        SyncFound = false;
        return true;
    }
    const uint64_t next = SatAdd(BufferFileOffset + BufferCursor, packet);
    // The last packet of a file has no room for a header after it, so its own header is enough
    // here.
    if (TotalFileSize != kAll && SatAdd(next, kHeaderSize) > TotalFileSize) return true;
    if (BufferLength - BufferCursor < packet + kHeaderSize) return false;
    if (!IsValidHeader(h + packet)) SyncFound = false;
    return true;
}

// ---- Packets ----

void File_Gxf::ReadElementHeader() {
    uint8_t type = 0;
    uint32_t length = 0;
    // Five prefix bytes, the type, four length bytes and six more make up the 16 bytes of the
    // header; the reads must keep this order and sum.
    SkipBytes(5);
    ReadUInt8(type);
    ReadUInt32BE(length);
    SkipBytes(6);
    if (ElementDepth != 0) ElementStack[ElementDepth - 1].Code = type;
    if (length < kHeaderSize || length > kMaxPacketSize) {
        // No packet is shorter than its header (or this long): the packet walk has lost its
        // way. Only the header is passed over; the next header is searched for after it.
        if (ElementDepth != 0) ElementStack[ElementDepth - 1].Code = kNoPacketCode;
        SyncFound = false;
        SetElementLength(kHeaderSize);
        return;
    }
    // The stored length includes the header, as SetElementLength(kHeaderSize) above does for a
    // packet that is passed over.
    SetElementLength(length);
}

void File_Gxf::ReadElementBody() {
    switch (CurrentElementCode) {
        case 0x00: FinishEarlyIfQuick(); break;
        case 0xBC: ParseMapPacket(); break;
        case 0xBF: ParseMediaPacket(); break;
        case 0xFC: ParseFieldLocatorTable(); break;
        case 0xFD: ParseUmfPacket(); break;
        default: break;
    }
    // Counts packets of each type, also those the switch passes over.
    ++FramesParsed;
}

// Builds a parser that is never fed: a bare File__Analyze with one stream, accepted and filled at
// once, so that FinishStream finds something to merge for a track whose content is not read. A
// null format leaves Format empty. The caller takes ownership of the result.
File__Analyze* File_Gxf::CreateInertParser(StreamKind kind, const char16_t* format, bool littleEndianPcm) {
    File__Analyze* parser = new File__Analyze();
    StartSubParser(parser, TotalFileSize);
    parser->MarkAccepted();
    parser->AddStream(kind);
    if (format != nullptr) parser->FillFieldByName(kind, 0, "Format", format);
    if (littleEndianPcm) parser->FillFieldByName(kind, 0, "Format_Settings_Endianness", u"Little");
    parser->MarkFilled();
    return parser;
}

// Callers must test the result for null and hand it to an owner; CreateTrackParser does both.
File__Analyze* File_Gxf::CreateRegisteredParser(const char16_t* name) {
    return ParserRegistry::CreateByName(WoxLib::WideText(name));
}

// stream.Parser must be set before the call. IsFed makes ParseMediaPacket pass payloads on, and
// StreamsToFill counts the parsers still awaited in a quick parse; the count stops at 0xFF.
void File_Gxf::StartFed(GxfStream& stream) {
    StartSubParser(stream.Parser.get(), TotalFileSize);
    stream.IsFed = true;
    if (StreamsToFill != 0xFF) ++StreamsToFill;
}

File__Analyze* File_Gxf::CreateAudioGrouping(uint8_t trackId) {
    // AES tracks come in pairs, the two 24-bit little-endian channels of one AES3 stream: the
    // first of a pair starts the group, the second joins it and makes no stream of its own.
    auto* parser = new File_ChannelGrouping();
    // The count covers the audio tracks created before this one, so odd means second of a pair.
    // With tracks 4 and 5 as the first audio tracks, 4 sees 0 and opens the group; 5 sees 1 and
    // joins the data shared by 4.
    if (AudioTrackCount % 2 == 1) {
        const File_ChannelGrouping* first =
            trackId != 0 && Streams[trackId - 1u].FirstOfPair
                ? dynamic_cast<const File_ChannelGrouping*>(Streams[trackId - 1u].Parser.get())
                : nullptr;
        // The partner must sit on the track number just below and hold a group already. Otherwise
        // null is returned, and CreateTrackParser gives the track an inert audio parser.
        if (first == nullptr || !first->Shared) {
            delete parser;
            return nullptr;
        }
        parser->ChannelPosition = 1;
        parser->Shared = first->Shared;
        parser->SourceStreamId = trackId - 1u;
        Streams[trackId].FillsOwnStreams = false;
    } else {
        parser->ChannelPosition = 0;
        parser->SamplingRate = 48000;
        Streams[trackId].FirstOfPair = true;
    }
    parser->ChannelTotal = 2;
    parser->ByteOrder = 'L';
    parser->SampleSize = 3;
    return parser;
}

// Called while the track has no parser. ParseMapPacket sets MediaType first and reads the track's
// tags afterwards, so rates and names are not known yet here.
void File_Gxf::CreateTrackParser(uint8_t trackId, uint8_t mediaType) {
    GxfStream& stream = Streams[trackId];
    switch (mediaType) {
        case 3: case 4:
            stream.Parser.reset(CreateInertParser(Stream_Video, u"JPEG", false));
            break;
        case 7: case 8: case 24:
            stream.Parser = std::make_unique<File_Gxf_TimeCode>();
            StartFed(stream);
            // This entry marks the track as a time code track even before a time is known.
            // ParseMapPacket may replace kNoTime with the map's time, FillContainerDelay reads it,
            // and FinishStream makes no stream for a track listed here.
            TimecodeStarts[trackId] = kNoTime;
            break;
        case 9: case 10:
            // Plain PCM has nothing to parse: its format follows from the media type, and the
            // other values come from the Infos set in ParseMapPacket. IsFed stays unset, so the
            // payloads are passed over.
            stream.Parser.reset(CreateInertParser(Stream_Audio, u"PCM", true));
            break;
        case 11: case 12: case 20: case 22: case 23:
            stream.Parser.reset(CreateRegisteredParser(u"Mpegv"));
            // Each media packet is one whole frame; the captions of the ancillary track are
            // handed on with the pictures' rate and aspect ratio.
            if (auto* mpegv = dynamic_cast<File_Mpegv*>(stream.Parser.get())) {
                mpegv->FramesAreComplete = true;
                mpegv->AncillarySlot = &AncillarySlot;
            }
            // Without a registered parser the track still shows up as MPEG Video, through an inert
            // parser that is not fed.
            if (stream.Parser) {
                StartFed(stream);
            } else {
                stream.Parser.reset(CreateInertParser(Stream_Video, u"MPEG Video", false));
            }
            break;
        case 13: case 14: case 15: case 16:
            stream.Parser = std::make_unique<File_DvDif>();
            StartFed(stream);
            break;
        case 17: case 18:
            stream.Parser.reset(CreateAudioGrouping(trackId));
            if (stream.Parser) {
                StartFed(stream);
            } else {
                stream.Parser.reset(CreateInertParser(Stream_Audio, nullptr, false));
            }
            break;
        case 21:
            // Ancillary data tracks: RIFF 'rcrd' forms whose payloads are ancillary packets of
            // 10-bit words with checksums, read by one ancillary parser of this file.
            if (!AncillaryParser) {
                auto ancillary = std::make_unique<File_Ancillary>();
                ancillary->WithTenBit = true;
                ancillary->WithChecksum = true;
                StartSubParser(ancillary.get(), TotalFileSize);
                AncillaryParser = std::move(ancillary);
                // Video and RIFF parsers are given the address of this slot, not its content. A
                // video track described before the ancillary track therefore sees the parser as
                // soon as it is set here.
                AncillarySlot = AncillaryParser.get();
            }
            stream.Parser.reset(CreateRegisteredParser(u"Riff"));
            if (auto* riff = dynamic_cast<File_Riff*>(stream.Parser.get())) riff->AncillaryParserSlot = &AncillarySlot;
            if (stream.Parser) StartFed(stream);
            AncillaryTrackID = trackId;
            // Captions may start late, so more of the file is read before ConsiderEarlyStop ends
            // it. The test bounds the growth when there are several such tracks: 0x1000000 becomes
            // 0x8000000 and then stays.
            if (EarlyStopOffset < 0x8000000) EarlyStopOffset *= 8;
            break;
        default:
            break;
    }
    // Counted after the switch, because CreateAudioGrouping needs the number of audio tracks
    // before this one.
    if (IsAudioMediaType(mediaType)) ++AudioTrackCount;
}

// Reads two sections, each with a 16-bit length and filled with tag, length and value triples:
// material data, then track descriptions. Three passes over the tracks follow, and their order
// matters: missing rates are filled in first, since the time codes and the audio lead are computed
// from them. A file may repeat the map, so values and parsers already set are mostly kept.
void File_Gxf::ParseMapPacket() {
    const uint8_t* p = BufferData != nullptr ? BufferData + BufferCursor : nullptr;
    const uint64_t size = p != nullptr ? ElementLength : 0;
    // The packet is marked as consumed up front, so each early return below leaves the cursor at
    // its end.
    ElementCursor = ElementLength;
    if (Streams.size() != kTrackCount) return;
    if (size < 4) {
        DistrustCompleteElement();
        return;
    }
    if ((p[0] & 0xE0) != 0xE0) {
        DistrustCompleteElement();
        return;
    }
    uint64_t at = 2;
    // Does no range check: both bytes must lie inside the packet, which the size tests before each
    // call make sure of.
    auto u16 = [p](uint64_t pos) { return static_cast<uint64_t>((p[pos] << 8) | p[pos + 1]); };

    // Material data.
    uint64_t materialEnd = at + 2 + u16(at);
    at += 2;
    // A section length that runs past the packet is cut to what is there.
    if (materialEnd > size) materialEnd = size;
    while (at + 2 <= materialEnd) {
        const uint8_t tag = p[at];
        const uint64_t length = p[at + 1];
        at += 2;
        const uint64_t valueEnd = at + length;
        // A value that leaves its section ends the loop, and the track section is still read. For
        // tags 0x48 to 0x4B that run past the whole packet, the map is distrusted and dropped
        // instead.
        if (valueEnd > materialEnd) {
            if (tag >= 0x48 && tag <= 0x4B && valueEnd > size) {
                DistrustCompleteElement();
                return;
            }
            break;
        }
        const uint8_t* v = p + at;
        switch (tag) {
            case 0x40:
                FillFieldByName(Stream_General, 0, "Title", LocalText(v, length), true);
                break;
            case 0x41:
                // The first map to give the field range wins, so a repeated map cannot shift the
                // delay and audio lead derived from it.
                if (length == 4 && !FirstFieldKnown) {
                    FirstField = ReadBE32(v);
                    FirstFieldKnown = true;
                }
                break;
            case 0x42:
                if (length == 4 && !LastFieldKnown) {
                    LastField = ReadBE32(v);
                    LastFieldKnown = true;
                }
                break;
            default:
                break;
        }
        at = valueEnd;
    }
    // Continues at the declared end of the section, wherever the tag loop stopped.
    at = materialEnd;

    // Track descriptions.
    if (at + 2 > size) return;
    uint64_t tracksEnd = at + 2 + u16(at);
    at += 2;
    if (tracksEnd > size) tracksEnd = size;
    // Rate and fields per frame of the last video track of this map that states them; tracks
    // without a known rate inherit them below.
    uint32_t videoRateCode = GxfStream::kUnknown;
    uint32_t videoFieldsPerFrame = GxfStream::kUnknown;
    MapTimeCodes = {};
    while (at + 4 <= tracksEnd) {
        // The masks drop the upper bits: bytes 0x84 and 0xC5 mean media type 4 on track 5.
        const uint8_t mediaType = p[at] & 0x7F;
        const uint8_t trackId = p[at + 1] & 0x3F;
        uint64_t descriptionEnd = at + 4 + u16(at + 2);
        at += 4;
        if (descriptionEnd > tracksEnd) descriptionEnd = tracksEnd;
        GxfStream& stream = Streams[trackId];
        stream.MediaType = mediaType;
        // The parser is made at the first description of a track. A later map refreshes the media
        // type, name and rates but leaves the parser, with all it has read, in place.
        if (!stream.Parser) {
            CreateTrackParser(trackId, mediaType);
            switch (mediaType) {
                // Defaults for values the parser does not report. The bit rate is rate times depth
                // times channels: 48000 * 24 * 1 = 1152000. MergeMonoTrackNames adds them up and
                // FinishStream fills empty fields from them.
                case 9: stream.Infos = {{"BitDepth", u"24"}, {"Channel(s)", u"1"}, {"SamplingRate", u"48000"}, {"BitRate", u"1152000"}}; break;
                case 10: stream.Infos = {{"BitDepth", u"16"}, {"Channel(s)", u"1"}, {"SamplingRate", u"48000"}, {"BitRate", u"768000"}}; break;
                case 17: stream.Infos = {{"BitDepth", u"16"}, {"SamplingRate", u"48000"}}; break;
                case 18: stream.Infos = {{"BitDepth", u"24"}, {"Channel(s)", u"2"}, {"SamplingRate", u"48000"}, {"BitRate", u"2304000"}}; break;
                default: break;
            }
        }
        const StreamKind kind = GxfMediaTypeToStreamKind(mediaType);

        while (at + 2 <= descriptionEnd) {
            const uint8_t tag = p[at];
            const uint64_t length = p[at + 1];
            at += 2;
            const uint64_t valueEnd = at + length;
            // A value that leaves its description ends the loop, and the next track is read from
            // the declared end. Tag 0x4F running past the whole packet drops the rest of the map.
            if (valueEnd > descriptionEnd) {
                if (tag == 0x4F && valueEnd > size) {
                    DistrustCompleteElement();
                    return;
                }
                break;
            }
            const uint8_t* v = p + at;
            switch (tag) {
                case 0x4C:
                    stream.TrackName = LocalText(v, length);
                    break;
                case 0x4D:
                    // Taken for time code tracks alone, and when the top bit of the fourth byte is
                    // clear. The mask keeps the low five bits of that byte, 0 to 31, as the field
                    // count.
                    if (length == 8 && IsTimeCodeMediaType(mediaType) && (v[3] & 0x80) == 0) {
                        MapTimeCodes[trackId] = {true, v[0], v[1], v[2], static_cast<uint8_t>(v[3] & 0x1F)};
                    }
                    break;
                case 0x50:
                    if (length == 4) {
                        stream.FrameRateCode = ReadBE32(v);
                        // The time code parser was started before its rate was read, so the rate
                        // is handed over here, and again below if it is inherited from the video.
                        if (auto* tc = dynamic_cast<File_Gxf_TimeCode*>(stream.Parser.get())) {
                            tc->FrameRateCode = stream.FrameRateCode;
                        }
                        if (kind == Stream_Video) videoRateCode = stream.FrameRateCode;
                    }
                    break;
                case 0x52:
                    if (length == 4) {
                        stream.FieldsPerFrame = ReadBE32(v);
                        if (kind == Stream_Video) {
                            videoFieldsPerFrame = stream.FieldsPerFrame;
                            // The file-wide copy serves the delay, the audio start and the frame
                            // count, none of which belongs to a single track.
                            FieldsPerFrame = stream.FieldsPerFrame;
                        }
                    }
                    break;
                default:
                    break;
            }
            at = valueEnd;
        }
        at = descriptionEnd;
    }

    // Tracks without a rate of their own (audio, time code) run at the video's.
    for (GxfStream& stream : Streams) {
        // Both values are taken over together, so fields per frame stated by a track without a
        // valid rate are replaced too.
        if (GxfFrameRate(stream.FrameRateCode) == 0) {
            stream.FrameRateCode = videoRateCode;
            stream.FieldsPerFrame = videoFieldsPerFrame;
            if (auto* tc = dynamic_cast<File_Gxf_TimeCode*>(stream.Parser.get())) tc->FrameRateCode = videoRateCode;
        }
    }

    // Time codes at the first field. The frame byte counts fields: an interlaced track has
    // two per frame.
    for (size_t id = 0; id < kTrackCount; ++id) {
        const TrackTimeCode& tc = MapTimeCodes[id];
        if (!tc.Present) continue;
        auto known = TimecodeStarts.find(static_cast<uint8_t>(id));
        // A time from an earlier map stays; kNoTime, set when the parser was made, counts as
        // missing and is filled.
        if (known != TimecodeStarts.end() && known->second != kNoTime) continue;
        const GxfStream& stream = Streams[id];
        const double rate = GxfFrameRate(stream.FrameRateCode);
        // Zero or unknown becomes 1, which keeps the division below defined.
        const uint32_t fieldsPerFrame =
            stream.FieldsPerFrame == 0 || stream.FieldsPerFrame == GxfStream::kUnknown ? 1 : stream.FieldsPerFrame;
        const uint64_t frames = tc.Fields / fieldsPerFrame;
        // Whole frames, turned into milliseconds and rounded to nearest. 01:00:00 with field count
        // 10, two fields per frame and 25 frames per second gives 5 frames, 200 ms, and a start of
        // 3600200 ms; without a rate the frame part is 0.
        const uint64_t framePart = rate != 0 ? static_cast<uint64_t>(std::floor(frames * 1000 / rate + 0.5)) : 0;
        TimecodeStarts[static_cast<uint8_t>(id)] =
            ((static_cast<uint64_t>(tc.Hours) * 60 + tc.Minutes) * 60 + tc.Seconds) * 1000 + framePart;
    }

    // Audio packets of 32768 samples need not start at the first field.
    if (FirstFieldKnown) {
        for (GxfStream& stream : Streams) {
            if (!IsAudioMediaType(stream.MediaType)) continue;
            double packets = 0;
            if (!FirstFieldInAudioPackets(stream.FieldsPerFrame, stream.FrameRateCode, packets)) continue;
            // The fraction tells how far into its packet the first field lies; the lead is the
            // rest of that packet in nanoseconds. Field 50, at two per frame and 25 frames per
            // second, is 48000 samples or 1.46484375 packets: 17536 samples remain, 365333333 ns.
            const double fraction = packets - std::floor(packets);
            if (fraction != 0) {
                stream.FirstPacketLead = static_cast<uint64_t>(
                    std::floor((1 - fraction) * kAudioPacketSamples / kAudioRate * 1e9 + 0.5));
            }
        }
    }
}

// Turns the first field into seconds, then into 48 kHz packets of 32768 samples. Returns false and
// leaves packets alone when the field, the rate or the fields per frame is unknown or zero, so
// callers must test the result.
bool File_Gxf::FirstFieldInAudioPackets(uint32_t fieldsPerFrame, uint32_t rateCode, double& packets) const {
    const double rate = GxfFrameRate(rateCode);
    if (!FirstFieldKnown || rate == 0 || fieldsPerFrame == 0 || fieldsPerFrame == GxfStream::kUnknown) return false;
    packets = static_cast<double>(FirstField) / fieldsPerFrame / rate * kAudioRate / kAudioPacketSamples;
    return true;
}

void File_Gxf::ParseMediaPacket() {
    uint8_t mediaType = 0;
    uint8_t trackByte = 0;
    uint32_t fieldNumber = 0;
    ReadUInt8(mediaType);
    ReadUInt8(trackByte);
    ReadUInt32BE(fieldNumber);
    // With the type, the track and the field number this makes a 16-byte preamble; the payload
    // starts after it.
    SkipBytes(10);
    if (!IsElementIntact() || Streams.size() != kTrackCount) return;
    GxfStream& stream = Streams[trackByte & 0x3F];

    // Concerns the packet stamped with the first field, and a track for which the map found that
    // field inside a packet. Later packets are fed whole.
    if (IsAudioMediaType(mediaType) && FirstFieldKnown && fieldNumber == FirstField &&
        GxfFrameRate(stream.FrameRateCode) != 0 && stream.FirstPacketLead != 0) {
        // The first sample fed is the one of the first field.
        const uint64_t payload = ElementLength - ElementCursor;
        // A payload of 98304 bytes gives 3 bytes per sample. One shorter than 32768 bytes gives 0,
        // and nothing is skipped.
        const uint64_t bytesPerSample = payload / kAudioPacketSamples;
        double packets = 0;
        if (bytesPerSample != 0 && FirstFieldInAudioPackets(FieldsPerFrame, stream.FrameRateCode, packets)) {
            const double fraction = packets - std::floor(packets);
            // Rounded down to whole samples, or the parser would start in the middle of one and
            // misread all that follow. A 65536-byte payload and a fraction of 0.46484375 skip
            // 30464 bytes, 15232 samples of 2 bytes.
            const uint64_t skip = static_cast<uint64_t>(fraction * static_cast<double>(payload)) / bytesPerSample * bytesPerSample;
            SkipBytes(skip);
        }
    }

    // Covers tracks with inert parsers, tracks the map never described, and tracks already filled
    // in a quick parse; their payload is passed over.
    if (!stream.IsFed || !stream.Parser) {
        ElementCursor = ElementLength;
        return;
    }
    File__Analyze* sub = stream.Parser.get();
    // Copied when known, so that a time the track parser holds is not overwritten by "no value".
    if (CurrentTiming.DecodeTime != FrameTiming::kNoValue) sub->CurrentTiming.DecodeTime = CurrentTiming.DecodeTime;
    FeedElementToSubParser(sub);

    // In a quick parse a filled track is no longer fed. When the last awaited one is filled, the
    // rest of the file need not be read; the test for zero keeps the count from wrapping.
    if (ParsingQuickly() && sub->StatusBits[IsFilled]) {
        stream.IsFed = false;
        if (StreamsToFill != 0) --StreamsToFill;
        if (StreamsToFill == 0) FinishEarlyIfQuick();
    }
}

void File_Gxf::ParseFieldLocatorTable() {
    uint32_t count = 0;
    SkipBytes(4);
    ReadUInt32LE(count);
    // The entries are not needed; a count beyond the packet ends with it.
    const uint64_t left = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    // Takes the smaller of the stated count and the number of whole 4-byte entries left: a count
    // of 1000 with 42 bytes left passes over 10 entries.
    const uint64_t entries = count < left / 4 ? count : left / 4;
    ElementCursor += entries * 4;
}

void File_Gxf::ParseUmfPacket() {
    SkipBytes(1);
    SkipBytes(4);
    if (!IsElementIntact()) return;
    // One parser serves all UMF packets and is made at the first, so it keeps what it learned from
    // one packet to the next.
    if (!UmfParser) {
        UmfParser = std::make_unique<File_Umf>();
        StartSubParser(UmfParser.get(), TotalFileSize);
    }
    FeedElementToSubParser(UmfParser.get());
}

// Compares the end of the buffered data with the limit. The fields are filled before the parser is
// marked finished; at parse speed 1.0 they are filled, but reading goes on to the end.
void File_Gxf::ConsiderEarlyStop() {
    if (SatAdd(BufferFileOffset, BufferLength) < EarlyStopOffset || StatusBits[IsFinished]) return;
    if (!StatusBits[IsFilled] && !NeverStopEarly) MarkFilled();
    if (!NeverStopEarly && ParseSpeedSetting != 1.0f) MarkFinished();
}

// After a jump the next bytes do not continue the earlier ones, so each track parser has to find
// its own sync again instead of joining two unrelated pieces.
void File_Gxf::ResetAfterSeek() {
    for (GxfStream& stream : Streams) {
        if (stream.Parser) stream.Parser->DropSyncAfterSeek();
    }
}

// ---- Finishing ----

void File_Gxf::MergeMonoTrackNames() {
    // The setting governs the audio names; the video suffixes below are trimmed either way.
    const bool mergeMono = PerFileConfig != nullptr && PerFileConfig->GetAudioMergeMonoStreams();
    for (size_t id = 0; id < Streams.size(); ++id) {
        GxfStream& stream = Streams[id];
        const StreamKind kind = GxfMediaTypeToStreamKind(stream.MediaType);
        WideText& name = stream.TrackName;
        if (kind == Stream_Video) {
            // "Clip.M0" becomes "Clip", while a name that also holds one of the two suffixes
            // further in front is kept whole.
            if (EndsWithOnly(name, u".M0", u".H0")) name.resize(name.size() - 3);
            continue;
        }
        if (kind != Stream_Audio || !mergeMono || name.size() < 3 || name.compare(name.size() - 3, 3, u".A0") != 0) {
            continue;
        }
        const WideText base = name.substr(0, name.size() - 3);
        // The number in the name must equal the distance in tracks: with "Clip.A0" on track 4,
        // "Clip.A2" is expected on track 6. A track that does not match is skipped without ending
        // the search.
        for (size_t k = 1; id + k < Streams.size(); ++k) {
            GxfStream& other = Streams[id + k];
            WideText expected = base;
            expected += u".A";
            expected += FormatUInt64(k);
            if (other.TrackName != expected || other.MediaType == 0xFF) continue;
            stream.TrackName = base;
            if (stream.Parser && other.Parser) {
                // Tracks that carry no value of their own count with their defaults.
                auto value = [](GxfStream& s, const char* field) {
                    WideText text = s.Parser->GetFieldByName(Stream_Audio, 0, field);
                    if (text.empty()) {
                        auto it = s.Infos.find(field);
                        if (it != s.Infos.end()) text = it->second;
                    }
                    return text.ParseUInt64();
                };
                for (const char* field : {"Channel(s)", "BitRate"}) {
                    // The sum is written back into the first track's parser, so the next match
                    // adds to a running total: three mono tracks give 2, then 3 channels. This has
                    // to happen before FinishStream merges that parser.
                    const uint64_t sum = value(stream, field) + value(other, field);
                    if (sum != 0) stream.Parser->FillFieldByName(Stream_Audio, 0, field, FormatUInt64(sum), true);
                }
            }
            // 0xFF takes the absorbed track out: FinishStream returns at once for it, and it has
            // no kind when this loop reaches it.
            other.MediaType = 0xFF;
        }
    }
}

void File_Gxf::FillContainerDelay(StreamKind kind, uint64_t position) {
    // Without time code tracks the delay is the start of the first field, counted in whole frames:
    // field 50 at two per frame and 25 frames per second gives 1000 ms. The rate is that of track
    // 0.
    if (TimecodeStarts.empty()) {
        const double rate = Streams.empty() ? 0 : GxfFrameRate(Streams[0].FrameRateCode);
        if (!FirstFieldKnown || rate == 0 || FieldsPerFrame == 0) return;
        const double delay = static_cast<double>(FirstField / FieldsPerFrame) / rate * 1000;
        FillFieldByName(kind, position, "Delay", FormatFloat64(delay, 0), true);
        FillFieldByName(kind, position, "Delay_Source", u"Container", true);
        return;
    }
    for (const auto& [trackId, start] : TimecodeStarts) {
        uint64_t value = start;
        if (trackId < Streams.size()) {
            if (auto* tc = dynamic_cast<File_Gxf_TimeCode*>(Streams[trackId].Parser.get())) {
                // A time read from the time code track itself takes precedence over the one stated
                // in the map.
                if (tc->FirstTimecodeMs != File_Gxf_TimeCode::kNoTime) value = tc->FirstTimecodeMs;
            }
        }
        if (value == kNoTime) continue;
        FillFieldByName(kind, position, "Delay", FormatUInt64(value));
        FillFieldByName(kind, position, "Delay_Source", u"Container");
    }
}

// Ends the track's parser, merges what it found into streams of this file, then stamps the track
// number and name on the current stream. FinalizeStreamFields calls it in ascending track order,
// so a track sees the streams of lower tracks alone.
void File_Gxf::FinishStream(uint8_t trackId) {
    GxfStream& stream = Streams[trackId];
    File__Analyze* sub = stream.Parser.get();
    if (stream.MediaType == 0xFF || sub == nullptr || !sub->StatusBits[IsAccepted]) return;

    // Leaves no stream current, so a track that adds none cannot stamp its ID and title on the
    // previous track's stream at the end.
    AddStream(Stream_None);
    auto finish = [this](File__Analyze* parser) {
        // The second track of a pair may already have been finished through the first; a second
        // call then does nothing.
        if (parser->StatusBits[IsFinished]) return;
        if (ParseSpeedSetting <= 1.0f) {
            parser->MarkFilled();
            parser->DropSyncAfterSeek();
        }
        FinishSubParserAtEnd(parser);
    };
    finish(sub);

    // Time code tracks stop here: they are finished so that their first time is available, but
    // they add no stream.
    if (TimecodeStarts.count(trackId) != 0) return;

    if (stream.FillsOwnStreams) {
        const StreamKind kind = GxfMediaTypeToStreamKind(stream.MediaType);
        auto addTextStreams = [&](bool titled) {
            const uint64_t texts = sub->CountStreamsOrFields(Stream_Text);
            const uint64_t videos = CountStreamsOrFields(Stream_Video);
            for (uint64_t t = 0; t < texts; ++t) {
                const uint64_t pos = AddStream(Stream_Text);
                if (pos == kNone) break;
                MergeStream(sub, Stream_Text, t, pos, true);
                // The ID joins the ancillary track and the caption's own ID: track 5 and "CC1"
                // give "5-CC1".
                WideText id = FormatUInt64(AncillaryTrackID);
                id += u'-';
                id += sub->GetFieldByName(Stream_Text, t, "ID");
                FillFieldByName(Stream_Text, pos, "ID", id, true);
                FillFieldByName(Stream_Text, pos, "ID/String", id, true);
                // Captions run with the picture, so they take the delays of the last video added
                // so far. With no video yet, these fields are left alone.
                if (videos != 0) {
                    for (const char* field : {"Delay", "Delay_Source", "Delay_Original", "Delay_Original_Source"}) {
                        FillFieldByName(Stream_Text, pos, field, GetFieldByName(Stream_Video, videos - 1, field), true);
                    }
                }
                if (titled) FillFieldByName(Stream_Text, pos, "Title", stream.TrackName, true);
            }
        };

        // Sound carried inside the video (DV): streams of their own, named after the video.
        auto addInnerAudioStreams = [&](uint64_t videoPos) {
            const WideText videoFormat = GetFieldByName(Stream_Video, videoPos, "Format");
            const WideText videoDuration = GetFieldByName(Stream_Video, videoPos, "Duration");
            const uint64_t audios = sub->CountStreamsOrFields(Stream_Audio);
            for (uint64_t a = 0; a < audios; ++a) {
                const uint64_t pos = AddStream(Stream_Audio);
                if (pos == kNone) break;
                FillContainerDelay(Stream_Audio, pos);
                MergeStream(sub, Stream_Audio, a, pos, true);
                const WideText muxing = GetFieldByName(Stream_Audio, pos, "MuxingMode");
                WideText mode = videoFormat;
                if (!muxing.empty()) {
                    mode += u" / ";
                    mode += muxing;
                }
                FillFieldByName(Stream_Audio, pos, "MuxingMode", mode, true);
                if (!videoDuration.empty()) FillFieldByName(Stream_Audio, pos, "Duration", videoDuration, true);
                // These bytes are part of the video stream; counting them again for the sound
                // would make the sizes add up to too much.
                FillFieldByName(Stream_Audio, pos, "StreamSize_Encoded", WideText(u"0"), true);
                WideText id = FormatUInt64(trackId);
                id += u'-';
                id += GetFieldByName(Stream_Audio, pos, "ID");
                FillFieldByName(Stream_Audio, pos, "ID", id, true);
                FillFieldByName(Stream_Audio, pos, "ID/String", id, true);
                FillFieldByName(Stream_Audio, pos, "Title", stream.TrackName);
            }
        };

        if (kind == Stream_Video) {
            if (sub->CountStreamsOrFields(Stream_Video) != 0) {
                const uint64_t pos = AddStream(Stream_Video);
                if (pos != kNone) {
                    FillContainerDelay(Stream_Video, pos);
                    MergeStream(sub, Stream_Video, 0, pos, true);
                    addTextStreams(false);
                    addInnerAudioStreams(pos);
                    // The text and audio streams added just above are now current. The video is
                    // made current again, so that the ID and title below go to it.
                    CurrentStreamKind = Stream_Video;
                    CurrentStreamPos = pos;
                }
            }
        } else if (kind == Stream_Audio) {
            // The channel that completed the pair's first burst reports the pair: that may
            // be the second track.
            if (stream.FirstOfPair && sub->CountStreamsOrFields(Stream_Audio) == 0 && trackId + 1u < Streams.size()) {
                File__Analyze* partner = Streams[trackId + 1u].Parser.get();
                // The neighbour is used if it joined this track's group and was accepted; its
                // parser then stands in for this one in the merge below.
                if (partner != nullptr && !Streams[trackId + 1u].FillsOwnStreams && partner->StatusBits[IsAccepted]) {
                    finish(partner);
                    sub = partner;
                }
            }
            const uint64_t audios = sub->CountStreamsOrFields(Stream_Audio);
            for (uint64_t a = 0; a < audios; ++a) {
                const uint64_t pos = AddStream(Stream_Audio);
                if (pos == kNone) break;
                FillContainerDelay(Stream_Audio, pos);
                MergeStream(sub, Stream_Audio, a, pos, false);
                for (const auto& [field, value] : stream.Infos) {
                    // The media type's defaults fill the gaps and never replace a value the parser
                    // found.
                    if (GetFieldByName(Stream_Audio, pos, field.c_str()).empty()) {
                        FillFieldByName(Stream_Audio, pos, field.c_str(), value, true);
                    }
                }
            }
        } else if (sub->CountStreamsOrFields(Stream_Text) != 0) {
            addTextStreams(true);
            // The captions already have their joined IDs; with no stream current, the plain track
            // number below cannot replace them.
            AddStream(Stream_None);
        }
    }

    if (CurrentStreamKind < Stream_Max && CurrentStreamPos != kNone) {
        FillFieldByName(CurrentStreamKind, CurrentStreamPos, "ID", FormatUInt64(trackId), true);
        FillFieldByName(CurrentStreamKind, CurrentStreamPos, "Title", stream.TrackName);
        if (stream.FirstOfPair && trackId + 1u < Streams.size()) {
            // One stream for both tracks: both names and both IDs, joined visibly (the
            // appending fill may have no separator, which would read "1" and "2" as "12").
            auto join = [this](const char* field, const WideText& more) {
                WideText value = GetFieldByName(CurrentStreamKind, CurrentStreamPos, field);
                if (more.empty()) return;
                if (!value.empty()) value += u" / ";
                // Tracks 3 and 4 of one pair give the ID "3 / 4"; an empty second name leaves the
                // first unchanged.
                value += more;
                FillFieldByName(CurrentStreamKind, CurrentStreamPos, field, value, true);
            };
            join("Title", Streams[trackId + 1u].TrackName);
            join("ID", FormatUInt64(trackId + 1u));
        }
    }
}

void File_Gxf::FinalizeStreamFields() {
    if (Streams.size() != kTrackCount) return;
    // Runs before the tracks are finished, since it sums channels and bit rates in the parsers and
    // takes absorbed tracks out.
    MergeMonoTrackNames();
    for (size_t id = 0; id < kTrackCount; ++id) FinishStream(static_cast<uint8_t>(id));
    AddStream(Stream_None);

    // The map's field range gives the frame count; a range that runs backwards, or video
    // without fields per frame, has none.
    if (FirstFieldKnown && LastFieldKnown && LastField > FirstField && FieldsPerFrame != 0 &&
        CountStreamsOrFields(Stream_Video) != 0) {
        // Both ends of the range count, hence the + 1, done in 64 bits so that it cannot overflow.
        // Fields 0 to 499 at two per frame give 250 frames, and at 25 frames per second a duration
        // of 10000 ms.
        const uint64_t frames = (static_cast<uint64_t>(LastField) - FirstField + 1) / FieldsPerFrame;
        FillFieldByName(Stream_Video, 0, "FrameCount", FormatUInt64(frames), true);
        const double rate = GxfFrameRate(Streams[0].FrameRateCode);
        if (rate != 0) {
            FillFieldByName(Stream_Video, 0, "Duration", FormatFloat64(static_cast<double>(frames) / rate * 1000, 0), true);
        }
    }
    if (GetFieldByName(Stream_Video, 0, "Format") == u"MPEG Video") {
        FillFieldByName(Stream_Video, 0, "BitRate", GetFieldByName(Stream_Video, 0, "BitRate_Nominal"));
    }
}

}  // namespace LumoraLib
