// File_Mxf: turning the records into the description once the parse ends: the walk from the
// Preface through content storage, source packages, tracks and essences, the descriptors'
// container knowledge, the identifications, and the commercial names.
#include "parsers/mxf/file_mxf.h"

#include <set>

#include "parsers/audio/file_channel_grouping.h"
#include "parsers/dv/file_dvdif.h"

namespace LumoraLib {

namespace {

// Once parsing ends, closes the sub-parsers and turns the collected records into stream fields.
// FinalizeStreamFields drives it: it ends every sub-parser, pairs tracks with essences if no track
// numbers were seen, then walks from the Preface down to tracks and descriptors. Within a source
// package the tracks go first, because FinishEssence creates the streams and their IDs and
// FinishDescriptor then looks those up to add what the container knows. The current stream kind
// and position are shared state: FinishEssence leaves them on the stream it made, and FinishTrack
// reads them next. Done flags keep records reached twice from being reported twice. kAll serves
// both as the "count them all" argument and as "no position".
constexpr uint64_t kAll = ~static_cast<uint64_t>(0);

// Descriptors list sub-descriptors; a damaged file may make that list a cycle.
constexpr int kMaxDescriptorDepth = 8;

// Shortens the conversion of the UTF-8 names and literals used below; the name functions return ""
// for unknown labels, so the result may be empty text.
WideText Text(const char* s) { return WideText::FromUtf8(s); }

}  // namespace

// Both FinalizeStreamFields and FinishEssence end sub-parsers through here, so the IsFinished test
// makes the second call harmless. A null parser is accepted, since an essence may have none.
void File_Mxf::FinishSubParserOnce(File__Analyze* parser) {
    if (parser == nullptr || parser->StatusBits[IsFinished]) return;
    FinishSubParserAtEnd(parser);
}

// The order of the steps matters: sub-parsers must have ended before their streams are merged,
// track numbers must be bound before FinishTrack looks up essences by them, and the encoded sizes
// come last because they need the durations and bit rates filled earlier.
void File_Mxf::FinalizeStreamFields() {
    if (FinalizeDone) return;
    FinalizeDone = true;

    // Every sub-parser sees the end of its input where this parser stands.
    const uint64_t here = SatAddOffsets();
    for (auto& [number, essence] : Essences) {
        File__Analyze* parser = essence.Parser.get();
        if (parser == nullptr || parser->StatusBits[IsFinished]) continue;
        // The total size is replaced only while the sub-parser gets its empty last input, then put
        // back, so that the next sub-parser and the later steps see the real size again.
        const uint64_t savedSize = TotalFileSize;
        TotalFileSize = here;
        FeedSubParser(parser, nullptr, 0);
        TotalFileSize = savedSize;
        FinishSubParserOnce(parser);
    }

    // Without track numbers nothing ties a track to its essence, so the pairing goes by stream
    // kind: each track takes the first essence of its descriptor's kind that no earlier track has
    // taken. With two audio tracks and two audio essences, the first track gets the lower number
    // and the second the next one. A track whose descriptor is absent or has no kind stays
    // unpaired.
    if (!HasTrackNumbers) {
        if (!Tracks.empty()) {
            for (auto& [uid, track] : Tracks) {
                const MxfDescriptor* descriptor = nullptr;
                for (const auto& [duid, candidate] : Descriptors) {
                    if (candidate.LinkedTrackID == track.TrackID) {
                        descriptor = &candidate;
                        break;
                    }
                }
                if (descriptor == nullptr || descriptor->Kind == Stream_None) continue;
                for (auto& [number, essence] : Essences) {
                    if (essence.Kind == descriptor->Kind && !essence.BoundToTrack) {
                        track.TrackNumber = number;
                        // Marks the essence as taken; without it, every track of the same kind
                        // would be given the same number.
                        essence.BoundToTrack = true;
                        break;
                    }
                }
            }
        } else {
            // With no tracks at all the Preface walk can't reach any essence, so whatever the
            // sub-parsers found is merged directly.
            for (auto& [number, essence] : Essences) {
                if (essence.Parser) MergeAllStreams(essence.Parser.get());
            }
        }
    }

    ResetCurrentStream();
    FinishPreface(CurrentPrefaceUID);
    FillFieldByName(Stream_General, 0, "Format_Profile", Text(NameOperationalPattern(OperationalPattern)));
    // Runs after the Preface walk because FinishDescriptor is what gives each locator the kind and
    // position of the stream it belongs to.
    ParseLocatedEssences();
    FillCommercialNames();

    for (int kind = Stream_Video; kind <= Stream_Menu; ++kind) {
        const StreamKind k = static_cast<StreamKind>(kind);
        const uint64_t count = CountStreamsOrFields(k, kAll);
        for (uint64_t pos = 0; pos < count; ++pos) {
            // A size that is already set is kept, including the "0" that FinishEssence writes for
            // audio carried inside DV.
            if (!GetFieldByName(k, pos, "StreamSize_Encoded").empty()) continue;
            const WideText rate = GetFieldByName(k, pos, "BitRate_Encoded");
            const WideText duration = GetFieldByName(k, pos, "Duration");
            // Both values are needed, and a zero duration is treated as unknown rather than giving
            // a size of 0.
            if (rate.empty() || duration.empty() || duration.ParseFloat64() == 0) continue;
            // Duration is in milliseconds and the rate in bits per second, so the result is bytes:
            // 10000 ms at 50000000 b/s gives 10 * 50000000 * 0.125 = 62500000.
            FillFieldByName(k, pos, "StreamSize_Encoded",
                            WoxLib::FormatFloat64(duration.ParseFloat64() / 1000 * rate.ParseFloat64() * 0.125, 3));
        }
    }
}

// Gives the absolute position of the current element's cursor. Unsigned addition wraps, so a sum
// smaller than its first operand shows overflow, and kAll is returned instead.
uint64_t File_Mxf::SatAddOffsets() const {
    const uint64_t a = BufferFileOffset + BufferCursor;
    return a + ElementCursor < a ? kAll : a + ElementCursor;
}

// Content storage is finished before the identifications. An unknown UID ends the walk quietly, as
// in the other Finish methods that look up a record.
void File_Mxf::FinishPreface(const Unsigned128& uid) {
    auto it = Prefaces.find(uid);
    if (it == Prefaces.end()) return;
    // Works on a copy, so the lists being walked do not depend on the map entry while the nested
    // Finish methods run.
    const MxfPreface preface = it->second;
    FinishContentStorage(preface.ContentStorage);
    for (const Unsigned128& identification : preface.Identifications) FinishIdentification(identification);
}

void File_Mxf::FinishContentStorage(const Unsigned128& uid) {
    auto it = ContentStorages.find(uid);
    if (it == ContentStorages.end()) return;
    const std::vector<Unsigned128> packages = it->second.Packages;
    // A package listed twice is finished once.
    std::set<Unsigned128> done;
    for (const Unsigned128& package : packages) {
        if (done.insert(package).second) FinishPackage(package);
    }
}

// Only source packages are described; others are skipped.
void File_Mxf::FinishPackage(const Unsigned128& uid) {
    auto it = Packages.find(uid);
    if (it == Packages.end() || !it->second.IsSourcePackage) return;
    const MxfPackage package = it->second;
    // Tracks come before the descriptor: they create the streams, set the IDs and store StreamPos
    // in the linked descriptor. In the other order FinishDescriptor would find no stream and might
    // add one of its own.
    for (const Unsigned128& track : package.Tracks) FinishTrack(track);
    FinishDescriptor(package.Descriptor, uid, 0);
}

void File_Mxf::FinishTrack(const Unsigned128& uid) {
    auto it = Tracks.find(uid);
    if (it == Tracks.end() || it->second.FinishDone) return;
    // Set before any work, so a track listed by two packages is handled once, even if it turns out
    // to have no essence.
    it->second.FinishDone = true;
    const MxfTrack track = it->second;
    ResetCurrentStream();
    FinishEssence(track.TrackNumber, uid);
    // FinishEssence leaves the kind at Stream_None when it produced nothing, for instance for an
    // unknown track number or the silent half of a grouped pair; there is then no stream to give a
    // duration to.
    if (CurrentStreamKind == Stream_None) return;
    const StreamKind kind = CurrentStreamKind;
    const uint64_t pos = CurrentStreamPos;
    FinishComponentDuration(track.Sequence, track.EditRate);
    // A file written to a pipe gives no durations: with one element per frame, the
    // elements met over the whole file are the frame count.
    auto essence = Essences.find(track.TrackNumber);
    // The element count equals the frame count only if the whole file was parsed, hence the speed
    // test, and it is used only when neither a frame count nor a duration is known.
    if (kind == Stream_Video && essence != Essences.end() && ParseSpeedSetting >= 1.0f &&
        essence->second.ElementCount != 0 && GetFieldByName(kind, pos, "FrameCount").empty() &&
        GetFieldByName(kind, pos, "Duration").empty()) {
        bool frameWrapped = false;
        for (const auto& [duid, d] : Descriptors) {
            // A lone descriptor is taken to describe this essence even without a matching track
            // link; with several, the link must match. Clip wrapping leaves frameWrapped false,
            // since one element then holds many frames.
            if ((Descriptors.size() == 1 || d.LinkedTrackID == essence->second.TrackID) && d.Kind == Stream_Video) {
                frameWrapped = d.Info("Format_Settings_Wrapping") == u"Frame";
            }
        }
        if (frameWrapped)
        FillFieldByName(kind, pos, "FrameCount", WoxLib::FormatUInt64(essence->second.ElementCount));
    }
}

// Converts a component's length from edit units to milliseconds: 250 units at an edit rate of 25
// give 250 * 1000 / 25 = 10000. A zero edit rate would divide by zero, and an unset Duration is a
// marker rather than a length, so both leave the field alone. The target is the current stream,
// which must be set by the caller.
void File_Mxf::FinishComponentDuration(const Unsigned128& sequenceUid, double editRate) {
    auto it = Components.find(sequenceUid);
    if (it == Components.end() || editRate == 0 || it->second.Duration == kMxfUnset64) return;
    const StreamKind kind = CurrentStreamKind;
    if (kind != Stream_Video && kind != Stream_Audio && kind != Stream_Text && kind != Stream_Menu) return;
    FillFieldByName(kind, CurrentStreamPos, "Duration",
                    WoxLib::FormatFloat64(static_cast<double>(it->second.Duration) * 1000 / editRate, 0), true);
}

// Creates the streams for one essence from its sub-parser. The main kind is chosen first, its
// streams are merged at consecutive positions, IDs are built, and audio or text embedded in video
// is added as further streams. On success the current stream is the main one, whatever was added
// after it.
void File_Mxf::FinishEssence(uint32_t trackNumber, const Unsigned128& trackUid) {
    auto found = Essences.find(trackNumber);
    if (found == Essences.end()) return;
    MxfEssence& essence = found->second;
    File__Analyze* s = essence.Parser.get();
    if (essence.FinishDone || s == nullptr) return;

    if (ParseSpeedSetting <= 1.0f) s->MarkFilled();
    // Finished once: jumping the sub-parser back before finishing would run its analysis
    // (and its frame events) a second time.
    FinishSubParserOnce(s);

    // The count test comes first because operator[] on an unknown UID would insert an empty track
    // into the map.
    const MxfTrack track = Tracks.count(trackUid) ? Tracks[trackUid] : MxfTrack();
    MxfDescriptor* linked = nullptr;
    for (auto& [uid, candidate] : Descriptors) {
        if (candidate.LinkedTrackID == essence.TrackID) {
            linked = &candidate;
            break;
        }
    }

    ResetCurrentStream();
    // The second channel of a grouped pair: its partner reports the pair.
    const bool grouped = s->GetFieldByName(Stream_General, 0, "Format") == u"ChannelGrouping";
    // The pair's audio is merged through one channel only. This one is marked done and leaves the
    // current stream reset, so FinishTrack stops there and no empty audio stream appears.
    if (grouped && s->CountStreamsOrFields(Stream_Audio, kAll) == 0) {
        essence.FinishDone = true;
        return;
    }
    // What the sub-parser really found outranks the kind noted for the essence, which outranks the
    // descriptor's. Video is tested first, so DV holding both video and audio becomes a video
    // stream and its audio is added further down.
    StreamKind kind = Stream_None;
    if (s->CountStreamsOrFields(Stream_Video, kAll) != 0) kind = Stream_Video;
    else if (s->CountStreamsOrFields(Stream_Audio, kAll) != 0) kind = Stream_Audio;
    else if (s->CountStreamsOrFields(Stream_Text, kAll) != 0) kind = Stream_Text;
    else if (essence.Kind != Stream_None) kind = essence.Kind;
    else if (linked != nullptr && linked->Kind != Stream_None) kind = linked->Kind;
    if (kind == Stream_None) return;
    const uint64_t pos = AddStream(kind);
    if (pos == kAll) return;
    // Lets FinishDescriptor go straight to this stream instead of searching for it by ID.
    if (linked != nullptr && linked->Kind != Stream_None) linked->StreamPos = pos;

    for (const auto& [name, value] : essence.Infos) FillFieldByName(kind, pos, name.c_str(), value, true);

    // The start timecode is usable only if its frame base is known and a start was read. The delay
    // is in milliseconds, so a start at 3600 seconds gives 3600000.
    const bool hasDelay = TimecodeRoundedBase != 0 && TimecodeStart != kMxfUnset64;
    const WideText delay = WoxLib::FormatFloat64(TimecodeStartSeconds * 1000, 0);
    // Shared by the main stream and the embedded audio and text streams, so that all of them
    // report the same container delay.
    auto writeDelay = [&](StreamKind k, uint64_t p) {
        if (!hasDelay) return;
        FillFieldByName(k, p, "Delay", delay, true);
        FillFieldByName(k, p, "Delay_Source", Text("Container"));
    };
    writeDelay(kind, pos);
    if (SystemItemTimecodeMs != kMxfUnset64) FillFieldByName(kind, pos, "Delay_SDTI", WoxLib::FormatUInt64(SystemItemTimecodeMs));
    if (SystemScheme1TimecodeMs != kMxfUnset64) {
        FillFieldByName(kind, pos, "Delay_SystemScheme1", WoxLib::FormatUInt64(SystemScheme1TimecodeMs));
    }

    // May be 0 when the kind came from the essence or the descriptor; the stream added above then
    // stays, with container data only.
    const uint64_t made = s->CountStreamsOrFields(kind, kAll);
    for (uint64_t i = 0; i < made; ++i) {
        // The first stream already exists from the AddStream above, so only the following ones are
        // added, which keeps stream i at pos + i.
        if (i != 0) AddStream(kind);
        MergeStream(s, kind, i, pos + i, true);
    }
    CurrentStreamKind = kind;
    CurrentStreamPos = pos;
    // Text streams get the track prefix even if they already carry an ID, because that ID is only
    // unique inside the sub-parser.
    if (GetFieldByName(kind, pos, "ID").empty() || kind == Stream_Text) {
        WideText id, idString;
        if (grouped) {
            // The pair: the first channel's track and the second's, in track number order.
            auto self = Essences.find(trackNumber);
            const auto* channel = dynamic_cast<const File_ChannelGrouping*>(s);
            const bool isFirst = channel != nullptr && channel->ChannelPosition == 0;
            // The partner is the neighbouring entry in track number order: the next one for the
            // first channel, the previous one for the second. Where there is no neighbour, id
            // stays empty and the track ID is used alone.
            auto other = isFirst ? std::next(self) : (self != Essences.begin() ? std::prev(self) : Essences.end());
            if (other != Essences.end()) {
                // The first channel's track is put first whichever half is being finished, so
                // tracks 2 and 3 always give "2 / 3".
                const uint32_t a = isFirst ? essence.TrackID : other->second.TrackID;
                const uint32_t b = isFirst ? other->second.TrackID : essence.TrackID;
                id = WoxLib::FormatUInt32(a) + u" / " + WoxLib::FormatUInt32(b);
            }
        }
        if (!id.empty()) {
        } else if (track.TrackID != kMxfUnset32) {
            id = WoxLib::FormatUInt32(track.TrackID);
        } else {
            // Without a track ID the track number identifies the stream, in decimal for ID and in
            // hexadecimal for ID/String: 0x16010101 gives 369164545 and 16010101.
            id = WoxLib::FormatUInt32(trackNumber);
            idString = WoxLib::FormatUInt32(trackNumber, 16);
        }
        // A stream made from container data alone still needs an ID, so at least one is handled.
        const uint64_t count = made != 0 ? made : 1;
        for (uint64_t i = 0; i < count; ++i) {
            const WideText former = GetFieldByName(kind, pos + i, "ID");
            WideText value = id;
            // An ID from the sub-parser is kept behind the track's: track 3 with inner ID 1
            // becomes "3-1".
            if (!former.empty()) value += u'-' + former;
            FillFieldByName(kind, pos + i, "ID", value, true);
            if (!idString.empty()) FillFieldByName(kind, pos + i, "ID/String", idString, true);
            if (!track.TrackName.empty()) FillFieldByName(kind, pos + i, "Title", track.TrackName);
        }
    }

    // DV carries its audio within the video data, so those channels have no track of their own
    // here. Each becomes an audio stream that borrows duration, title and ID prefix from the
    // video.
    if (kind == Stream_Video && GetFieldByName(Stream_Video, pos, "Format") == u"DV") {
        if (GetFieldByName(Stream_General, 0, "Recorded_Date").empty()) {
            const WideText recorded = s->GetFieldByName(Stream_General, 0, "Recorded_Date");
            if (!recorded.empty()) FillFieldByName(Stream_General, 0, "Recorded_Date", recorded);
        }
        const WideText videoFormat = GetFieldByName(Stream_Video, pos, "Format");
        const WideText videoDuration = GetFieldByName(Stream_Video, pos, "Duration");
        const WideText videoId = GetFieldByName(Stream_Video, pos, "ID");
        const WideText videoIdString = GetFieldByName(Stream_Video, pos, "ID/String");
        const WideText videoTitle = GetFieldByName(Stream_Video, pos, "Title");
        const uint64_t audios = s->CountStreamsOrFields(Stream_Audio, kAll);
        for (uint64_t a = 0; a < audios; ++a) {
            ResetCurrentStream();
            const uint64_t apos = AddStream(Stream_Audio);
            if (apos == kAll) break;
            writeDelay(Stream_Audio, apos);
            MergeStream(s, Stream_Audio, a, apos, true);
            const WideText muxing = GetFieldByName(Stream_Audio, apos, "MuxingMode");
            WideText mode = videoFormat;
            if (!muxing.empty()) mode += u" / " + muxing;
            FillFieldByName(Stream_Audio, apos, "MuxingMode", mode, true);
            if (!videoDuration.empty()) FillFieldByName(Stream_Audio, apos, "Duration", videoDuration);
            // The bytes are already counted in the video stream. An explicit 0 also stops
            // FinalizeStreamFields from working out a size from the audio's bit rate and duration.
            FillFieldByName(Stream_Audio, apos, "StreamSize_Encoded", WideText(u"0"));
            const WideText audioId = GetFieldByName(Stream_Audio, apos, "ID");
            // The video ID comes first, so audio 1 inside video 2 becomes "2-1" and can't be
            // confused with a track's own ID.
            FillFieldByName(Stream_Audio, apos, "ID", videoId + u'-' + audioId, true);
            FillFieldByName(Stream_Audio, apos, "ID/String", (videoIdString.empty() ? videoId : videoIdString) + u'-' + audioId, true);
            if (!videoTitle.empty()) FillFieldByName(Stream_Audio, apos, "Title", videoTitle, true);
        }
        // Puts the video back as the current stream, because FinishTrack writes the track's
        // duration to whatever is current when this method returns.
        CurrentStreamKind = Stream_Video;
        CurrentStreamPos = pos;
    }

    // Text found inside the video, such as captions, is treated like DV audio: a stream for each,
    // tied to the video by its ID prefix.
    if (kind == Stream_Video && s->CountStreamsOrFields(Stream_Text, kAll) != 0) {
        const WideText videoDuration = GetFieldByName(Stream_Video, pos, "Duration");
        const WideText videoId = GetFieldByName(Stream_Video, pos, "ID");
        const WideText videoIdString = GetFieldByName(Stream_Video, pos, "ID/String");
        const WideText videoTitle = GetFieldByName(Stream_Video, pos, "Title");
        const uint64_t texts = s->CountStreamsOrFields(Stream_Text, kAll);
        for (uint64_t t = 0; t < texts; ++t) {
            ResetCurrentStream();
            const uint64_t tpos = AddStream(Stream_Text);
            if (tpos == kAll) break;
            writeDelay(Stream_Text, tpos);
            MergeStream(s, Stream_Text, t, tpos, true);
            if (!videoDuration.empty()) FillFieldByName(Stream_Text, tpos, "Duration", videoDuration);
            const WideText textId = GetFieldByName(Stream_Text, tpos, "ID");
            FillFieldByName(Stream_Text, tpos, "ID", videoId + u'-' + textId, true);
            FillFieldByName(Stream_Text, tpos, "ID/String", (videoIdString.empty() ? videoId : videoIdString) + u'-' + textId, true);
            if (!videoTitle.empty()) FillFieldByName(Stream_Text, tpos, "Title", videoTitle, true);
        }
        CurrentStreamKind = Stream_Video;
        CurrentStreamPos = pos;
    }

    // The essence size is reported only if this file has a single audio or video stream in total
    // at this point.
    if (CountStreamsOrFields(Stream_Audio, kAll) + CountStreamsOrFields(Stream_Video, kAll) == 1 &&
        essence.StreamSize != kMxfUnset64) {
        FillFieldByName(kind, pos, "StreamSize", WoxLib::FormatUInt64(essence.StreamSize));
    }
    essence.FinishDone = true;
}

// Adds a descriptor's container knowledge to its stream. A descriptor with sub-descriptors only
// passes the work on to them. Otherwise the stream is sought in steps: the stored position, the ID
// of the linked track, a lone stream, the source clip that refers to this package, and finally a
// newly added stream. Values of the stream itself are mostly kept, but display size, frame rate
// and aspect ratio of the container take precedence.
void File_Mxf::FinishDescriptor(const Unsigned128& descriptorUid, const Unsigned128& packageUid, int depth) {
    if (depth > kMaxDescriptorDepth) return;
    auto found = Descriptors.find(descriptorUid);
    if (found == Descriptors.end()) return;
    if (!found->second.SubDescriptors.empty()) {
        const std::vector<Unsigned128> subs = found->second.SubDescriptors;
        for (const Unsigned128& sub : subs) {
            // Skips a descriptor that lists itself; longer cycles are stopped by the depth limit.
            if (sub != descriptorUid) FinishDescriptor(sub, packageUid, depth + 1);
        }
        return;
    }
    MxfDescriptor& d = found->second;

    ResetCurrentStream();
    StreamKind kind = Stream_None;
    uint64_t pos = kAll;
    if (d.Kind != Stream_None) {
        kind = d.Kind;
        pos = d.StreamPos;
        const uint64_t count = CountStreamsOrFields(kind, kAll);
        // A stored position past the current stream count can't be used, so the search starts
        // over.
        if (pos != kAll && pos >= count) pos = kAll;
        if (pos == kAll && d.LinkedTrackID != kMxfUnset32) {
            const WideText id = WoxLib::FormatUInt32(d.LinkedTrackID);
            // FinishEssence normally uses the track ID as the stream ID, so the linked track can
            // be found by comparing the two as text.
            for (uint64_t k = 0; k < count; ++k) {
                if (GetFieldByName(kind, k, "ID") == id) {
                    pos = k;
                    break;
                }
            }
        }
        if (pos == kAll) {
            if (Descriptors.size() == 1 && CountStreamsOrFields(kind, kAll) == 1) {
                pos = 0;
            } else if (d.LinkedTrackID == kMxfUnset32) {
                // With no linked track the way leads backwards: find the clip whose
                // SourcePackageID is this package, then the sequence that lists the clip, then the
                // track that uses the sequence. That track's ID is compared with the IDs of the
                // streams of the descriptor's kind.
                auto package = Packages.find(packageUid);
                if (package != Packages.end()) {
                    for (const auto& [cuid, clip] : Components) {
                        if (!(clip.SourcePackageID == package->second.PackageUID)) continue;
                        for (const auto& [quid, sequence] : Components) {
                            bool lists = false;
                            for (const Unsigned128& ref : sequence.StructuralComponents) lists = lists || ref == cuid;
                            if (!lists) continue;
                            for (const auto& [tuid, track] : Tracks) {
                                if (!(track.Sequence == quid)) continue;
                                const WideText id = WoxLib::FormatUInt32(track.TrackID);
                                for (int k = Stream_Video; k <= Stream_Menu; ++k) {
                                    const uint64_t n = CountStreamsOrFields(static_cast<StreamKind>(k), kAll);
                                    for (uint64_t p = 0; p < n; ++p) {
                                        if (GetFieldByName(static_cast<StreamKind>(k), p, "ID") == id && k == kind) pos = p;
                                    }
                                }
                                // No stream matches, but locators point to essence held elsewhere,
                                // so a stream is created now to receive both the descriptor's
                                // values and, later, the located essence.
                                if (pos == kAll && !d.Locators.empty()) {
                                    pos = AddStream(kind);
                                    if (pos != kAll && track.TrackID != kMxfUnset32) {
                                        FillFieldByName(kind, pos, "ID", WoxLib::FormatUInt32(track.TrackID));
                                        if (!track.TrackName.empty()) FillFieldByName(kind, pos, "Title", track.TrackName);
                                    }
                                }
                            }
                        }
                    }
                }
            } else {
                if (!Locators.empty()) {
                    for (const auto& [other, candidate] : Descriptors) {
                        // Only descriptors with a smaller UID are examined, and stopping at the
                        // first other one relies on the map being walked in ascending order.
                        if (!(other < descriptorUid)) break;
                        if (candidate.LinkedTrackID == d.LinkedTrackID) {
                            ++DuplicateLinkedTrackCount;
                            break;
                        }
                    }
                }
                pos = AddStream(kind);
                if (pos != kAll) {
                    // Shifts the ID when several descriptors share a linked track: if video and
                    // audio both link to track 2, the one with the lower UID gets "2" and the
                    // other "3". The counter is a member, so it carries over to later descriptors.
                    FillFieldByName(kind, pos, "ID",
                                    WoxLib::FormatUInt64(static_cast<uint64_t>(d.LinkedTrackID) + DuplicateLinkedTrackCount));
                }
            }
        }
    }

    if (pos != kAll) {
        for (const Unsigned128& ref : d.Locators) {
            auto locator = Locators.find(ref);
            // Text locators and those without a location name no essence to open, so they get no
            // stream.
            if (locator == Locators.end() || locator->second.IsTextLocator || locator->second.EssenceLocator.empty()) continue;
            locator->second.Kind = kind;
            locator->second.StreamPos = pos;
        }
    }

    // Last resort for a file with one essence: its only video stream or, failing that, its only
    // audio stream, whatever kind the descriptor states.
    if (pos == kAll && Essences.size() == 1) {
        if (CountStreamsOrFields(Stream_Video, kAll) == 1) {
            kind = Stream_Video;
            pos = 0;
        } else if (CountStreamsOrFields(Stream_Audio, kAll) == 1) {
            kind = Stream_Audio;
            pos = 0;
        }
    }
    if (pos == kAll || kind == Stream_None) return;
    CurrentStreamKind = kind;
    CurrentStreamPos = pos;

    // Here both heights give 1152 lines for interlaced 720-wide video. With the display height set
    // to 576, geometry reports 576 and keeps a stream height of 1152 as Height_Original.
    if (d.Info("ScanType") == u"Interlaced" && d.Height == 1152 && d.Height_Display == 1152 && d.Width == 720) {
        d.Height_Display = 576;
    }
    // Fills a dimension from the stored size if the stream has none, then lets the display size
    // win. With stored 1088 and display 1080, an empty Height becomes 1088, then Height_Original
    // gets 1088 and Height 1080. The pixel aspect ratio belonged to the former size, so it is
    // saved once, which keeps the second call from overwriting it, and then cleared.
    auto geometry = [&](const char* field, uint32_t stored, uint32_t display, uint32_t offset, const char* original,
                        const char* offsetField) {
        if (stored != kMxfUnset32 && GetFieldByName(kind, pos, field).empty()) {
            FillFieldByName(kind, pos, field, WoxLib::FormatUInt32(stored), true);
        }
        if (display != kMxfUnset32 && GetFieldByName(kind, pos, field).ParseUInt32() != display) {
            FillFieldByName(kind, pos, original, GetFieldByName(kind, pos, field), true);
            if (GetFieldByName(kind, pos, "PixelAspectRatio_Original").empty()) {
                FillFieldByName(kind, pos, "PixelAspectRatio_Original", GetFieldByName(kind, pos, "PixelAspectRatio"), true);
            }
            ClearFieldByName(kind, pos, "PixelAspectRatio");
            FillFieldByName(kind, pos, field, WoxLib::FormatUInt32(display), true);
            if (offset != kMxfUnset32) FillFieldByName(kind, pos, offsetField, WoxLib::FormatUInt32(offset), true);
        }
    };
    if (kind == Stream_Video || kind == Stream_Image) {
        geometry("Width", d.Width, d.Width_Display, d.Width_Display_Offset, "Width_Original", "Width_Offset");
        geometry("Height", d.Height, d.Height_Display, d.Height_Display_Offset, "Height_Original", "Height_Offset");
    }
    // A copy, so that removing FrameRate for audio leaves the descriptor itself unchanged.
    MxfInfoMap infos = d.Infos;
    if (kind == Stream_Audio) infos.erase("FrameRate");
    for (const auto& [name, value] : infos) {
        // The general values only fill gaps; what the sub-parser read from the stream stays.
        if (GetFieldByName(kind, pos, name.c_str()).empty()) FillFieldByName(kind, pos, name.c_str(), value, true);
    }
    if (kind == Stream_Audio && GetFieldByName(kind, pos, "Format") == u"PCM") {
        const uint64_t rate = GetFieldByName(kind, pos, "SamplingRate").ParseUInt64();
        // Tested before the general formula, which then finds BitRate filled and does nothing. At
        // 48000 Hz the result is 48000 * 256 = 12288000.
        if (GetFieldByName(kind, pos, "BitRate").empty() &&
            GetFieldByName(kind, pos, "Format_Settings_Wrapping").find(u"D-10") != WideText::npos && rate != 0) {
            FillFieldByName(kind, pos, "BitRate", WoxLib::FormatUInt64(rate * 256));
        }
        const uint64_t channels = GetFieldByName(kind, pos, "Channel(s)").ParseUInt64();
        const uint64_t depth = GetFieldByName(kind, pos, "BitDepth").ParseUInt64();
        // The limits keep the product below 2^10 * 2^32 * 2^10 = 2^52, so it can't overflow 64
        // bits. A usual case is 2 * 48000 * 24 = 2304000.
        if (GetFieldByName(kind, pos, "BitRate").empty() && channels != 0 && rate != 0 && depth != 0 &&
            channels < 1024 && rate < (1ull << 32) && depth < 1024) {
            FillFieldByName(kind, pos, "BitRate", WoxLib::FormatUInt64(channels * rate * depth));
        }
    }
    if (kind == Stream_Video) {
        if (GetFieldByName(kind, pos, "BitRate").empty()) {
            const WideText nominal = GetFieldByName(kind, pos, "BitRate_Nominal");
            if (!nominal.empty()) FillFieldByName(kind, pos, "BitRate", nominal);
        }
        const WideText frameRate = d.Info("FrameRate");
        const WideText streamRate = GetFieldByName(kind, pos, "FrameRate");
        // The container's frame rate replaces a differing one from the stream, which is kept as
        // FrameRate_Original. A stream that had none already took the container's value above, so
        // nothing differs then.
        if (d.HasInfo("FrameRate") && !frameRate.empty() && frameRate != streamRate) {
            if (!streamRate.empty()) FillFieldByName(kind, pos, "FrameRate_Original", streamRate);
            FillFieldByName(kind, pos, "FrameRate", frameRate, true);
        }
        const WideText dar = d.Info("DisplayAspectRatio");
        const WideText streamDar = GetFieldByName(kind, pos, "DisplayAspectRatio");
        if (!dar.empty() && dar != streamDar) {
            // The pixel aspect ratio went with the former display aspect ratio and would
            // contradict the new one.
            ClearFieldByName(kind, pos, "PixelAspectRatio");
            FillFieldByName(kind, pos, "DisplayAspectRatio", dar, true);
            if (!streamDar.empty()) FillFieldByName(kind, pos, "DisplayAspectRatio_Original", streamDar);
        }
        if (d.ActiveFormat != 255 && GetFieldByName(kind, pos, "ActiveFormatDescription").empty()) {
            FillFieldByName(Stream_Video, 0, "ActiveFormatDescription", WoxLib::FormatUInt8(d.ActiveFormat));
            FillFieldByName(Stream_Video, 0, "ActiveFormatDescription/String", WoxLib::FormatUInt8(d.ActiveFormat));
        }
    }
    // The container label can name the format only if there is one descriptor and one stream of
    // this kind; otherwise it could belong to another stream.
    if (GetFieldByName(kind, pos, "Format").empty() && Descriptors.size() == 1 && CountStreamsOrFields(kind, kAll) == 1) {
        FillFieldByName(kind, pos, "Format", Text(NameEssenceContainer(SingleEssenceContainer)));
    }
}

// Builds the application text as company, product and version, leaving out empty parts.
// ProductVersion is preferred to VersionString. The fields are replaced, so with several
// identifications the last one in the Preface that has a product name decides.
void File_Mxf::FinishIdentification(const Unsigned128& uid) {
    auto it = Identifications.find(uid);
    if (it == Identifications.end()) return;
    const MxfIdentification& id = it->second;
    if (!id.ProductName.empty()) {
        WideText name = id.ProductName;
        if (!id.CompanyName.empty()) name = id.CompanyName + u' ' + id.ProductName;
        WideText version = id.ProductVersion.empty() ? id.VersionString : id.ProductVersion;
        FillFieldByName(Stream_General, 0, "Encoded_Application", version.empty() ? name : WideText(name + u' ' + version), true);
        FillFieldByName(Stream_General, 0, "Encoded_Library/Name", name, true);
        FillFieldByName(Stream_General, 0, "Encoded_Library/Version", version, true);
    }
    for (const auto& [name, value] : id.Infos) FillFieldByName(Stream_General, 0, name.c_str(), value, true);
}

// Derives a marketing name from format, GOP structure, chroma and bit rate. It needs exactly one
// video stream, since the name is also given to the file as a whole.
void File_Mxf::FillCommercialNames() {
    if (CountStreamsOrFields(Stream_Video, kAll) != 1) return;
    FinishEachStream();
    // A name the video stream already has is passed up to the file, and the rules below are not
    // tried.
    const WideText commercial = GetFieldByName(Stream_Video, 0, "Format_Commercial_IfAny");
    if (!commercial.empty()) {
        FillFieldByName(Stream_General, 0, "Format_Commercial_IfAny", commercial);
        FillFieldByName(Stream_General, 0, "Format_Commercial", u"MXF " + commercial);
        return;
    }
    const WideText format = GetFieldByName(Stream_Video, 0, "Format");
    const bool intra = GetFieldByName(Stream_Video, 0, "Format_Settings_GOP") == u"N=1";
    const WideText colorimetry = GetFieldByName(Stream_Video, 0, "Colorimetry");
    const WideText rates[3] = {GetFieldByName(Stream_Video, 0, "BitRate"), GetFieldByName(Stream_Video, 0, "BitRate_Nominal"),
                               GetFieldByName(Stream_Video, 0, "BitRate_Maximum")};
    // Compares whole texts, so a rate must match to the last digit. MPEG Video may match by its
    // actual, nominal or maximum rate, while the AVC rules look only at BitRate.
    auto anyRate = [&rates](const char16_t* value) {
        for (const WideText& rate : rates) {
            if (rate == value) return true;
        }
        return false;
    };
    const char16_t* name = nullptr;
    int form = 0;  // 1: DV, 2: AVC-Intra, 3: IMX / XDCAM
    if (format == u"DV") {
        name = u"DV";
        form = 1;
    } else if (format == u"AVC" && intra && colorimetry == u"4:2:0" && rates[0] == u"56064000") {
        name = u"AVC-Intra 50";
        form = 2;
    } else if (format == u"AVC" && intra && colorimetry == u"4:2:2" && rates[0] == u"113664000") {
        name = u"AVC-Intra 100";
        form = 2;
    } else if (format == u"MPEG Video" && intra && colorimetry == u"4:2:2") {
        if (anyRate(u"30000000")) name = u"IMX 30";
        else if (anyRate(u"40000000")) name = u"IMX 40";
        else if (anyRate(u"50000000")) name = u"IMX 50";
        form = 3;
    } else if (format == u"MPEG Video" && !intra && colorimetry == u"4:2:0") {
        if (anyRate(u"18000000")) name = u"XDCAM HD 18";
        else if (anyRate(u"25000000")) name = u"XDCAM HD 25";
        else if (anyRate(u"35000000")) name = u"XDCAM HD 35";
        form = 3;
    } else if (format == u"MPEG Video" && !intra && colorimetry == u"4:2:2") {
        if (anyRate(u"50000000")) name = u"XDCAM HD422";
        form = 3;
    }
    // An MPEG Video branch may set form without a rate having matched; nothing is written in that
    // case.
    if (name == nullptr) return;
    FillFieldByName(Stream_General, 0, "Format_Commercial_IfAny", WideText(name));
    if (form == 1) FillFieldByName(Stream_General, 0, "Format_Commercial", WideText(u"MXF DV"));
    if (form == 2) FillFieldByName(Stream_General, 0, "Format_Commercial", u"MXF " + WideText(name));
    // DV gets its name only at file level. AVC-Intra fills both file fields and the video stream,
    // and IMX and XDCAM fill Format_Commercial_IfAny in both places but not Format_Commercial.
    if (form >= 2) FillFieldByName(Stream_Video, 0, "Format_Commercial_IfAny", WideText(name));
}

}  // namespace LumoraLib
