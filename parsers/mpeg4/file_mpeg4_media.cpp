// File_Mpeg4: the walk over the media data. Once the box walk has reached the end of the file,
// the samples of every track that has a sub-parser are visited in file order straight from the
// track's tables (no index is built), time-code tracks in a pass of their own first, and each
// sample is fed whole to its track's parser.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "framework/finish_rules.h"
#include "parsers/audio/file_channel_grouping.h"
#include "parsers/dv/file_dvdif.h"
#include "parsers/mpeg4/file_mpeg4.h"
#include "parsers/mpeg4/mpeg4_box_codes.h"
#include "util/saturating.h"

namespace LumoraLib {

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);
// An audio chunk of small samples is one entry while it stays below this size.
constexpr uint64_t kWholeChunkLimit = 0x1000000;
// A sample larger than this is fed in the pieces the buffer holds instead of being held whole.
constexpr uint64_t kWholeSampleLimit = 0x800000;
constexpr uint64_t kQuickEntryLimit = 300;
// A DV sample reached by a jump is read whole up to this size (a frame of the largest DV).
constexpr uint64_t kWholeSampleRead = 0x100000;

using WoxLib::SatAdd;
using WoxLib::SatMul;

}  // namespace

void File_Mpeg4::AdvanceWalker(SampleWalker& w) {
    Mpeg4Track& t = *w.Track;
    const bool listed = t.SampleSize == 0;
    const uint64_t listedCount = ParseSpeedSetting == 1.0f ? t.SampleSizes.size()
                                                            : std::min<uint64_t>(t.SampleSizes.size(), kQuickEntryLimit);
    // A quick read stops at a parser that has what it wants (filled: a parser inside another
    // does not finish itself), as at the cap of samples.
    if (!w.Done && ParseSpeedSetting < 1.0f && t.Parser &&
        (t.Parser->StatusBits[IsFilled] || t.Parser->StatusBits[IsFinished])) {
        w.Done = true;
        t.SamplesWalked = true;
        return;
    }
    for (;;) {
        if (w.Done) return;
        if (w.SamplesLeft == 0) {
            if (w.Started) ++w.ChunkIndex;
            w.Started = true;
            if (w.ChunkIndex >= t.ChunkOffsets.size() || t.SampleToChunk.empty() ||
                (listed && w.SampleIndex >= listedCount) || (!listed && t.SampleCount != 0 && w.Added >= t.SampleCount)) {
                w.Done = true;
                t.SamplesWalked = true;
                return;
            }
            const uint64_t c = w.ChunkIndex + 1;
            while (w.StscIndex + 1 < t.SampleToChunk.size() && c >= t.SampleToChunk[w.StscIndex + 1].FirstChunk)
                ++w.StscIndex;
            const uint64_t s = t.SampleToChunk[w.StscIndex].SamplesPerChunk;
            w.OffsetInChunk = 0;
            if (!listed && t.Kind == Stream_Audio && t.SampleSize <= w.BytesPerFrame) {
                const uint64_t bytes = SatMul(SatMul(s, t.SampleSizeMultiplier), t.SampleSize);
                if (bytes < kWholeChunkLimit) {
                    w.SamplesLeft = 0;
                    if (bytes == 0) continue;
                    w.NextOffset = t.ChunkOffsets[w.ChunkIndex];
                    w.NextSize = bytes;
                    w.Added += s;
                    return;
                }
            }
            w.SamplesLeft = s;
            if (s == 0) continue;
        }
        const uint64_t offset = SatAdd(t.ChunkOffsets[w.ChunkIndex], w.OffsetInChunk);
        uint64_t size;
        if (listed) {
            size = t.SampleSizes[w.SampleIndex++];
            if (w.SampleIndex >= listedCount) w.SamplesLeft = 1;  // this chunk ends the track
        } else {
            size = SatMul(t.SampleSize, t.SampleSizeMultiplier);
        }
        --w.SamplesLeft;
        ++w.Added;
        w.OffsetInChunk = SatAdd(w.OffsetInChunk, size);
        if (!listed && ((ParseSpeedSetting != 1.0f && w.Added >= kQuickEntryLimit) ||
                        (t.SampleCount != 0 && w.Added >= t.SampleCount))) {
            w.SamplesLeft = 0;
            w.ChunkIndex = t.ChunkOffsets.size();  // nothing after this sample
        }
        if (offset >= TotalFileSize) {
            // The rest of this chunk lies past the end of the file.
            if (listed) w.SampleIndex = std::min<uint64_t>(w.SampleIndex + w.SamplesLeft, listedCount);
            w.SamplesLeft = 0;
            continue;
        }
        if (size == 0) continue;
        w.NextOffset = offset;
        w.NextSize = size;
        return;
    }
}

bool File_Mpeg4::WalkerComesLater(uint32_t a, uint32_t b) const {
    // Of two tracks claiming one offset, the one with the higher id keeps it.
    const uint64_t offsetA = Walkers[a].NextOffset, offsetB = Walkers[b].NextOffset;
    return offsetA != offsetB ? offsetA > offsetB : a < b;
}

bool File_Mpeg4::NextSample(uint64_t& offset, uint64_t& size, uint32_t& trackId, Mpeg4Track*& track) {
    const auto later = [this](uint32_t a, uint32_t b) { return WalkerComesLater(a, b); };
    if (WalkerHeap.empty()) return false;
    if (WalkerHeap.size() == 1) {
        // One track left to walk (the DV track, once the others are walked or have no parser):
        // no other walker to order it against.
        SampleWalker& only = Walkers[WalkerHeap.front()];
        offset = only.NextOffset;
        size = only.NextSize;
        trackId = only.TrackId;
        track = only.Track;
        AdvanceWalker(only);
        if (only.Done) WalkerHeap.clear();
        return true;
    }
    std::pop_heap(WalkerHeap.begin(), WalkerHeap.end(), later);
    const uint32_t bestIndex = WalkerHeap.back();
    WalkerHeap.pop_back();
    SampleWalker& best = Walkers[bestIndex];
    offset = best.NextOffset;
    size = best.NextSize;
    trackId = best.TrackId;
    track = best.Track;
    // The others at that offset move past it too.
    WalkersAtOffset.clear();
    while (!WalkerHeap.empty() && Walkers[WalkerHeap.front()].NextOffset == offset) {
        std::pop_heap(WalkerHeap.begin(), WalkerHeap.end(), later);
        WalkersAtOffset.push_back(WalkerHeap.back());
        WalkerHeap.pop_back();
    }
    WalkersAtOffset.push_back(bestIndex);
    for (uint32_t index : WalkersAtOffset) {
        AdvanceWalker(Walkers[index]);
        if (Walkers[index].Done) continue;
        WalkerHeap.push_back(index);
        std::push_heap(WalkerHeap.begin(), WalkerHeap.end(), later);
    }
    return true;
}

bool File_Mpeg4::StartSamplePass(bool timeCodePass) {
    Walkers.clear();
    for (auto& [id, track] : Tracks) {
        if (!HasTrackParser(track) || track.IsTimeCodeTrack != timeCodePass) continue;
        if (track.SampleSizes.empty() && track.SampleSize == 0) continue;
        SampleWalker w;
        w.TrackId = id;
        w.Track = &track;
        if (track.Kind == Stream_Audio) {
            static const FinishRules::NamedField channelsField(u"Channel(s)"), depthField(u"BitDepth");
            const uint64_t channels = channelsField.In(*this, Stream_Audio, track.StreamPos).ParseUInt64();
            const uint64_t depth = depthField.In(*this, Stream_Audio, track.StreamPos).ParseUInt64();
            w.BytesPerFrame = static_cast<uint32_t>(channels * depth) / 8;
        }
        Walkers.push_back(w);
        AdvanceWalker(Walkers.back());
    }
    WalkerHeap.clear();
    for (uint32_t index = 0; index < Walkers.size(); ++index)
        if (!Walkers[index].Done) WalkerHeap.push_back(index);
    std::make_heap(WalkerHeap.begin(), WalkerHeap.end(),
                   [this](uint32_t a, uint32_t b) { return WalkerComesLater(a, b); });
    ChunkOffset = kAll;
    ChunkPieceContinues = false;
    uint64_t offset, size;
    uint32_t track;
    Mpeg4Track* record = nullptr;
    if (!NextSample(offset, size, track, record)) return false;
    ChunkOffset = offset;
    ChunkSize = size;
    ChunkTrackId = track;
    ChunkTrack = record;
    return true;
}

bool File_Mpeg4::StartNextPass() {
    while (PassStage < 2) {
        const bool timeCodePass = PassStage == 0;
        ++PassStage;
        OtherTracksPass = !timeCodePass;
        if (timeCodePass && PendingTimeCodeTracks.empty()) continue;
        if (!StartSamplePass(timeCodePass) || ChunkOffset >= TotalFileSize) continue;
        CloseAllElementLevels();
        PushElementLevel();
        InMdatEssence = true;
        NeedWholeElement = true;
        // Every jump of the walk takes a sample off it (one behind is gone back to, the bytes
        // up to one ahead passed over): however many jumps inside a buffer the table asks
        // for (frames listed in turn, all in the buffer), they end with the walk.
        PassesPerChunk = kAll;
        // Also when the sample starts right here: the jump is then served in the buffer, and
        // it keeps the framework from passing over the media data box being ended.
        RequestSeek(ChunkOffset);
        return true;
    }
    InMdatEssence = false;
    NeedWholeElement = false;
    Walkers.clear();
    WalkerHeap.clear();
    return false;
}

void File_Mpeg4::PrepareMediaWalk() {
    // IMA ADPCM: the tables count samples, the media holds 34-byte packets of 64 samples per
    // channel.
    for (auto& [id, track] : Tracks) {
        if (track.Kind != Stream_Audio) continue;
        static const FinishRules::NamedField codecIdField(u"CodecID");
        const WideText& codecId = codecIdField.In(*this, Stream_Audio, track.StreamPos);
        if (codecId != u"ima4" && codecId != u"11") continue;
        track.StreamSize = track.StreamSize / 16 * 17;
        const float nominal = GetFieldByName(Stream_Audio, track.StreamPos, "BitRate_Nominal").ParseFloat32();
        if (nominal != 0) {
            WideText t;
            FillFieldByName(Stream_Audio, track.StreamPos, "BitRate_Nominal", t.AssignFloat32(nominal * 0.0625f * 17, 0),
                            true);
        }
        const uint64_t channels = GetFieldByName(Stream_Audio, track.StreamPos, "Channel(s)").ParseUInt64();
        if (channels != 2) track.StreamSize = track.StreamSize / 2 * channels;
        for (Mpeg4SampleToChunkEntry& e : track.SampleToChunk) {
            uint32_t s = e.SamplesPerChunk / 16 * 17;
            if (channels != 2) s = static_cast<uint32_t>(s / 2 * channels);
            e.SamplesPerChunk = s;
        }
    }
    for (auto& [id, track] : Tracks) {
        if (!track.Parser) continue;
        if (track.MediaTimeScale != 0 && track.MediaDurationTotal != 0) {
            const double seconds = static_cast<double>(track.MediaDurationTotal) / track.MediaTimeScale;
            track.Parser->BitRateHint = static_cast<double>(track.StreamSize) * 8 / seconds;
        }
        // Fragments may have added samples since the tables were read.
        HandOverSttsRanges(track);
    }
}

bool File_Mpeg4::ShouldRestoreSavedPath() {
    if (!MdatParsingNeeded) return false;
    // A pass has just begun and its first jump is pending: nothing to do.
    if (InMdatEssence && SeekTarget != kAll) return false;
    if (!ChunkMapBuilt) {
        ChunkMapBuilt = true;
        PrepareMediaWalk();
    }
    // A pass cut short by the end of the file ends here; the next one starts.
    StartNextPass();
    return false;
}

void File_Mpeg4::ResetAfterSeek() {
    // A jump the walk did not ask for: the sample at the cursor is read where the reader is
    // now; the track parsers start afresh (one still to be made starts afresh anyway, but
    // one whose sample was held back was fed it before the jump).
    FeedDeferredChannelSamples();
    for (auto& [id, track] : Tracks) {
        if (track.Parser) track.Parser->DropSyncAfterSeek();
    }
}

void File_Mpeg4::ReadChunkHeader() {
    ElementLevelRecord& element = ElementStack[ElementDepth - 1];
    element.Code = ChunkTrackId;
    // Bytes between here and the sample (other tracks' chunks, box headers) are the header.
    const uint64_t here = SatAdd(BufferFileOffset, BufferCursor);
    const uint64_t gap = ChunkOffset > here ? ChunkOffset - here : 0;
    uint64_t size = ChunkSize;
    // What lies past the end of the file is not waited for.
    if (TotalFileSize != kAll && ChunkOffset < TotalFileSize && size > TotalFileSize - ChunkOffset)
        size = TotalFileSize - ChunkOffset;
    const uint64_t inBuffer = BufferLength > BufferCursor ? BufferLength - BufferCursor : 0;
    ChunkElementIsPiece = false;
    // The DV parser takes its samples in any pieces: they are read as a raw DIF stream is,
    // and a sample cut by the end of a read is fed where it lies, never held.
    const bool dv = ChunkTrack != nullptr && ChunkTrack->IsDv;
    if (dv && !EssenceReadsSet) {
        EssenceReadsSet = true;
        UseEssenceReadSize();
    }
    if (dv) PlanEssenceRead(SatAdd(ChunkOffset, size));
    if (gap + size > inBuffer && (dv || size > kWholeSampleLimit || size > MaxHeldBytes / 2)) {
        // Too large to hold whole: fed in the pieces the buffer holds.
        size = inBuffer > gap ? inBuffer - gap : 0;
        ChunkElementIsPiece = true;
    }
    // Otherwise the framework waits for the whole sample (NeedWholeElement is set in chunk
    // mode) and completes it with a copy of its missing part only.
    ElementCursor = gap;
    SetElementLength(gap + size);
}

// What the element loop does for a DV sample wholly in the buffer, of a track whose parser is
// made (its header, ParseMdatChunk and the step past it), without the trip through the loop.
// False, nothing done: the sample is left to the element loop.
bool File_Mpeg4::ReadWholeDvSample() {
    Mpeg4Track* const track = ChunkTrack;
    if (track == nullptr || !track->IsDv || !track->Parser || ParseSpeedSetting < 1.0f) return false;
    const uint64_t here = SatAdd(BufferFileOffset, BufferCursor);
    const uint64_t bufferEnd = SatAdd(BufferFileOffset, BufferLength);
    const uint64_t size = ChunkSize;
    const uint64_t end = SatAdd(ChunkOffset, size);
    ElementLevelRecord& enclosing = ElementStack[ElementDepth];
    // Cut by the end of the buffer, the level or the file, or in the way of nothing: the loop's.
    if (size == 0 || ChunkOffset < here || end > bufferEnd || end >= enclosing.EndOffset || end > TotalFileSize)
        return false;
    enclosing.Distrusted = false;
    enclosing.CompleteInBuffer = enclosing.EndOffset - here <= BufferLength - BufferCursor;
    if (!EssenceReadsSet) {
        EssenceReadsSet = true;
        UseEssenceReadSize();
    }
    if (!ShortJumpsSought) {
        ShortJumpsSought = true;
        SeekingShortJumps = !IsNestedParser && PerFileConfig != nullptr &&
                            PerFileConfig->GetBufferSizeHintPointer() != nullptr;
        if (SeekingShortJumps) PerFileConfig->SeekShortJumps.store(true, std::memory_order_relaxed);
    }
    if (NextDvSampleReadAlone(end)) {
        EssenceFrameEnd = end;  // the read after this one is planned by JumpToNextDvSample
    } else {
        PlanEssenceRead(end);
    }
    const uint64_t start = ChunkOffset - BufferFileOffset;
    CurrentElementCode = ChunkTrackId;
    HeaderLength = start - BufferCursor;
    BufferCursor = start;
    ElementCursor = 0;
    ElementLength = size;
    ChunkElementIsPiece = false;
    File__Analyze* parser = track->Parser.get();
    if (!ChunkPieceContinues) EndDvSample(*static_cast<File_DvDif*>(parser));
    if (!ChunkPieceContinues) static_cast<File_DvDif*>(parser)->StartContainerFrame(ChunkOffset);
    parser->MoreInputFollowsEnd = !track->SamplesWalked;
    if (BufferData != nullptr) {
        FeedSubParser(parser, BufferData + start, size);
        FeedRepeatsOfSample(*track, parser, BufferData + start, ChunkOffset, size);
    }
    ChunkOffset = kAll;
    ChunkPieceContinues = false;
    if (track->SamplesWalked && track->Parser) ReleaseWalkedChannels(ChunkTrackId);
    // A jump ends the pass where the element loop ends it, after the sample's header.
    if (SeekTarget != kAll || (StatusBits[IsFinished] && !NeverStopEarly)) return true;
    BufferCursor = start + size;
    HeaderLength = 0;
    ElementLength = 0;
    if (BufferCursor == BufferLength) JumpToNextDvSample();
    return true;
}

void File_Mpeg4::FeedRepeatsOfSample(Mpeg4Track& track, File__Analyze* parser, const uint8_t* data, uint64_t offset,
                                     uint64_t size) {
    // Each repeat is a sample of the track as any other (a DV frame gets its row), read once:
    // a jump back inside the buffer for each would also be bounded by the jumps a buffer serves.
    while (!WalkerHeap.empty() && SeekTarget == kAll && !parser->StatusBits[IsFinished]) {
        const SampleWalker& next = Walkers[WalkerHeap.front()];
        if (next.Track != &track || next.NextOffset != offset || next.NextSize != size) return;
        uint64_t nextOffset, nextSize;
        uint32_t nextTrackId;
        Mpeg4Track* nextTrack = nullptr;
        if (!NextSample(nextOffset, nextSize, nextTrackId, nextTrack)) return;
        if (track.IsDv) {
            File_DvDif* dv = static_cast<File_DvDif*>(parser);
            if (parser->HeldBytes != 0 || dv->Analysis.HoldsCutBlock()) {
                // Not a whole number of DIF blocks: the tail is dropped, as before any sample.
                parser->ReleaseBuffer();
                if (PerFileConfig != nullptr) dv->Analysis.EndCutPacket(*PerFileConfig);
            }
            dv->StartContainerFrame(offset);
            parser->MoreInputFollowsEnd = !track.SamplesWalked;
        }
        FeedSubParser(parser, data, size);
    }
}

bool File_Mpeg4::NextDvSampleReadAlone(uint64_t end) const {
    if (!SeekingShortJumps || WalkerHeap.empty() || end != SatAdd(BufferFileOffset, BufferLength)) return false;
    // The walk's next sample (the heap's first), not taken yet.
    const SampleWalker& next = Walkers[WalkerHeap.front()];
    return next.Track != nullptr && next.Track->IsDv && next.NextSize != 0 && next.NextOffset >= end &&
           next.NextOffset < TotalFileSize;
}

void File_Mpeg4::JumpToNextDvSample() {
    const uint64_t bufferEnd = SatAdd(BufferFileOffset, BufferLength);
    if (!NextDvSampleReadAlone(bufferEnd)) return;
    const SampleWalker& next = Walkers[WalkerHeap.front()];
    // The bytes up to it (the sound chunk between two frames) are no track's: the reader goes
    // to the sample. It reads the sample alone, so that the next read begins at the sample
    // after it again, whether a sound chunk lies between them or not.
    if (next.NextOffset != bufferEnd) {
        RequestSeek(next.NextOffset);
        if (SeekTarget != next.NextOffset) return;
    }
    WishReadSize(std::min(next.NextSize, kWholeSampleRead));
}

void File_Mpeg4::EndDvSample(File_DvDif& parser) {
    // The sample before was not a whole number of DIF blocks: its tail is dropped so that this
    // sample starts on a block boundary. Whole blocks the analysis still holds (it waits for the
    // blocks after a damaged one) are read with this sample's, as the blocks of a raw stream
    // are: the bytes the element loop kept are its own and dropped alone.
    const bool cut = parser.Analysis.HoldsCutBlock();
    if (parser.HeldBytes != 0 || cut) parser.ReleaseBuffer();
    if (cut && PerFileConfig != nullptr) parser.Analysis.EndCutPacket(*PerFileConfig);
}

void File_Mpeg4::ParseMdatChunk() {
    const uint64_t length = ElementLength;
    auto it = Tracks.find(ChunkTrackId);
    if (it != Tracks.end() && HasTrackParser(it->second)) {
        Mpeg4Track& track = it->second;
        if (DeferChannelSample(it)) {
            ElementCursor = length;
            ChunkOffset = kAll;
            ChunkPieceContinues = false;
            return;
        }
        File__Analyze* parser = TrackParser(it->first, track);
        if (track.IsDv && !ChunkPieceContinues) EndDvSample(*static_cast<File_DvDif*>(parser));
        if (track.IsDv) {
            if (!ChunkPieceContinues) static_cast<File_DvDif*>(parser)->StartContainerFrame(ChunkOffset);
            // A sample that ends the file while the walk still lists samples of this track (a
            // frame listed again, behind it) must not finish the parser: they are fed after it.
            parser->MoreInputFollowsEnd = !track.SamplesWalked;
        }
        const bool whole = !ChunkElementIsPiece && !ChunkPieceContinues && length == ChunkSize;
        FeedElementToSubParser(parser);
        if (whole && BufferData != nullptr && BufferCursor <= BufferLength && length <= BufferLength - BufferCursor)
            FeedRepeatsOfSample(track, parser, BufferData + BufferCursor, ChunkOffset, length);
    }
    ElementCursor = length;
    if (ChunkElementIsPiece && length < ChunkSize) {
        ChunkOffset += length;
        ChunkSize -= length;
        ChunkPieceContinues = true;
    } else {
        ChunkOffset = kAll;
        ChunkPieceContinues = false;
        if (it != Tracks.end() && it->second.SamplesWalked && it->second.Parser) ReleaseWalkedChannels(it->first);
        SeekSampleBehindFileEnd(SatAdd(SatAdd(BufferFileOffset, BufferCursor), length));
    }
}

void File_Mpeg4::SeekSampleBehindFileEnd(uint64_t end) {
    // After a sample that ends the file the element loop stops and would end the walk: a next
    // sample that lies before that end (a frame listed again, the media data after the movie
    // header) is gone back for now.
    if (TotalFileSize == kAll || end < TotalFileSize || WalkerHeap.empty() ||
        Walkers[WalkerHeap.front()].NextOffset >= end)
        return;
    if (!NextSampleInBuffer() || SeekTarget != kAll || ChunkOffset == kAll) return;
    RequestSeek(ChunkOffset);
}

bool File_Mpeg4::DeferChannelSample(std::map<uint32_t, Mpeg4Track>::iterator at) {
    const uint32_t id = at->first;
    Mpeg4Track& track = at->second;
    // Its only sample (the walk is over for it) and whole here, the parser not made yet, and
    // a parser that finishes as plain PCM let go after the walk. Held, a sample shorter than a
    // word is neither interleaved nor counted as parsed, at any speed.
    if (track.Parser || !track.ChannelParserPending || !track.SamplesWalked || ChunkElementIsPiece ||
        ChunkPieceContinues || track.Kind != Stream_Audio)
        return false;
    if (!TrackParsersReleased()) return false;
    const uint64_t start = SatAdd(BufferCursor, ElementCursor);
    const uint64_t size = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    if (BufferData == nullptr || size == 0 || size >= kChannelWordSize || start > BufferLength ||
        size > BufferLength - start || size != ChunkSize)
        return false;
    // A sample that ends the file would finish its parser.
    const uint64_t offset = SatAdd(BufferFileOffset, start);
    if (TotalFileSize == kAll || offset >= TotalFileSize || size >= TotalFileSize - offset) return false;
    auto hold = [&] {
        track.ChannelSampleDeferred = true;
        track.DeferredSampleSize = static_cast<uint8_t>(size);
        std::memcpy(track.DeferredSample, BufferData + start, size);
        track.DeferredSampleOffset = offset;
        ++DeferredChannelSamples;
    };
    if (track.PcmPairFirst) {
        // Its partner joins the pair and has its sample still to come.
        const auto next = std::next(at);
        if (id == kNoTrack - 1 || next == Tracks.end() || next->first != id + 1) return false;
        const Mpeg4Track& partner = next->second;
        if (partner.Parser || !partner.ChannelParserPending || partner.PcmPairFirst || partner.SamplesWalked) return false;
        hold();
        return true;
    }
    // The second channel of a pair whose first was held back: neither parser would have
    // interleaved a word, and both would be let go now, when their streams say plain PCM.
    if (id == 0 || at == Tracks.begin()) return false;
    const auto previous = std::prev(at);
    if (previous->first != id - 1 || !previous->second.ChannelSampleDeferred) return false;
    Mpeg4Track& first = previous->second;
    if (first.Kind != Stream_Audio || !StreamSaysPlainPcm(first.StreamPos) || !StreamSaysPlainPcm(track.StreamPos))
        return false;
    first.ChannelSampleDeferred = false;
    --DeferredChannelSamples;
    for (Mpeg4Track* t : {&first, &track}) {
        t->ChannelParserPending = false;
        t->ChannelConfirmedPlainPcm = true;
    }
    return true;
}

bool File_Mpeg4::TrackParsersReleased() {
    if (TrackParsersReleasedKnown < 0) {
        TrackParsersReleasedKnown =
            PerFileConfig != nullptr && !PerFileConfig->GetKeepInfo() && !PerFileConfig->GetIsSub() ? 1 : 0;
    }
    return TrackParsersReleasedKnown == 1;
}

void File_Mpeg4::FeedDeferredChannelSamples() {
    if (DeferredChannelSamples == 0) return;
    for (auto& [id, track] : Tracks) {
        if (track.ChannelSampleDeferred) TrackParser(id, track);
    }
}

void File_Mpeg4::ReleaseWalkedChannels(uint32_t id) {
    if (!TrackParsersReleased()) return;
    const auto channelOf = [](const Mpeg4Track& t) { return dynamic_cast<const File_ChannelGrouping*>(t.Parser.get()); };
    const File_ChannelGrouping* self = channelOf(Tracks[id]);
    if (self == nullptr || !self->Shared) return;
    const uint32_t firstId = self->ChannelPosition == 0 ? id : id - 1;
    const std::shared_ptr<ChannelGroupingShared> shared = self->Shared;
    // Both channels: made and of this group, or the partner still to be made, and walked.
    Mpeg4Track* members[2] = {nullptr, nullptr};
    for (uint32_t k = 0; k < 2; ++k) {
        const auto found = Tracks.find(firstId + k);
        if (found == Tracks.end()) continue;
        Mpeg4Track& t = found->second;
        const File_ChannelGrouping* channel = channelOf(t);
        const bool joins = channel != nullptr ? channel->Shared == shared && channel->ChannelPosition == k
                                              : !t.Parser && t.ChannelParserPending && (k == 1) != t.PcmPairFirst;
        if (!joins) continue;
        if (!t.SamplesWalked) return;
        members[k] = &t;
    }
    for (Mpeg4Track* t : members) {
        const File_ChannelGrouping* channel = t != nullptr ? channelOf(*t) : nullptr;
        if (channel == nullptr || t->Kind != Stream_Audio || !channel->FinishesAsPlainPcm() ||
            !StreamSaysPlainPcm(t->StreamPos))
            continue;
        t->Parser.reset();
        t->ChannelConfirmedPlainPcm = true;
    }
}

}  // namespace LumoraLib
