// File_Mpeg4: the sample tables (chunk offsets, sample-to-chunk, sample sizes, sync samples,
// time to sample) and the hand-over of the differing sample durations to the DV parser.
#include <map>

#include "engine/library_config.h"
#include "parsers/dv/file_dvdif.h"
#include "parsers/mpeg4/file_mpeg4.h"
#include "parsers/mpeg4/mpeg4_box_codes.h"

namespace LumoraLib {

namespace {

// Below "ParseSpeed" 1.0 the tables that only locate the media keep their first entries.
constexpr uint64_t kQuickEntryLimit = 300;

// Reads four bytes, so the caller must know they are there. The casts come before the shifts
// because a byte of 0x80 or more moved up by 24 would overflow a signed int. Bytes 00 00 01 2C
// give 300.
uint32_t BigEndian32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace

// Every count below is capped by what the box holds before anything is reserved: a count
// field of 4 billion in a 20-byte box costs nothing.

void File_Mpeg4::ParseStco(bool wide) {
    SkipBytes(4);
    uint32_t count = 0;
    ReadUInt32BE(count);
    const uint64_t entrySize = wide ? 8 : 4;
    uint64_t n = std::min<uint64_t>(count, BytesLeft() / entrySize);
    // Any setting other than exactly 1.0 cuts the list: a box of 5000 chunks then leaves 300
    // offsets, so the list's length is not the track's chunk count.
    if (ParseSpeedSetting != 1.0f) n = std::min(n, kQuickEntryLimit);
    Mpeg4Track& track = CurrentTrack();
    track.ChunkOffsets.reserve(track.ChunkOffsets.size() + n);
    // A capture lists one chunk a frame or two: the entries are read where they lie when all
    // are in the buffer (the box is whole there), not one reader call each.
    const uint64_t inBuffer = BufferData != nullptr && BufferCursor <= BufferLength ? BufferLength - BufferCursor : 0;
    // The first test keeps the subtraction from wrapping, and dividing the room rather than
    // multiplying n avoids overflow. With 100 bytes in the buffer, the cursor at 8 and 8-byte
    // entries, up to 11 entries may be read in place.
    if (ElementCursor <= inBuffer && n <= (inBuffer - ElementCursor) / entrySize) {
        const uint8_t* p = BufferData + BufferCursor + ElementCursor;
        if (wide) {
            for (uint64_t i = 0; i < n; ++i, p += 8)
                track.ChunkOffsets.push_back((static_cast<uint64_t>(BigEndian32(p)) << 32) | BigEndian32(p + 4));
        } else {
            for (uint64_t i = 0; i < n; ++i, p += 4) track.ChunkOffsets.push_back(BigEndian32(p));
        }
        // The direct reads did not move the element cursor, so this passes the entries as well as
        // whatever follows them.
        SkipRest();
        return;
    }
    for (uint64_t i = 0; i < n; ++i) {
        uint64_t offset = 0;
        if (wide) {
            ReadUInt64BE(offset);
        } else {
            uint32_t o = 0;
            ReadUInt32BE(o);
            offset = o;
        }
        track.ChunkOffsets.push_back(offset);
    }
    SkipRest();
}

// Each 12-byte entry opens a run of chunks with the same number of samples, which lasts until the
// next entry's first chunk. The chunk numbers are kept as stored, counted from 1, and the sample
// description index is skipped.
void File_Mpeg4::ParseStsc() {
    SkipBytes(4);
    uint32_t count = 0;
    ReadUInt32BE(count);
    uint64_t n = std::min<uint64_t>(count, BytesLeft() / 12);
    if (ParseSpeedSetting != 1.0f) n = std::min(n, kQuickEntryLimit);
    Mpeg4Track& track = CurrentTrack();
    track.SampleToChunk.reserve(track.SampleToChunk.size() + n);
    for (uint64_t i = 0; i < n; ++i) {
        Mpeg4SampleToChunkEntry e;
        ReadUInt32BE(e.FirstChunk);
        ReadUInt32BE(e.SamplesPerChunk);
        SkipBytes(4);
        track.SampleToChunk.push_back(e);
    }
    SkipRest();
}

// Handles two layouts: one size shared by all samples, or a size per sample. The compact form has
// no shared size, so sampleSize stays 0 and the per-sample path is taken.
void File_Mpeg4::ParseStsz(bool compact) {
    SkipBytes(4);
    uint32_t sampleSize = 0;
    uint8_t fieldSize = 32;
    if (compact) {
        SkipBytes(3);
        ReadUInt8(fieldSize);
    } else {
        ReadUInt32BE(sampleSize);
    }
    uint32_t count = 0;
    ReadUInt32BE(count);
    // A header cut short leaves the track as it was.
    if (!IsElementIntact()) return;
    Mpeg4Track& track = CurrentTrack();
    const StreamKind kind = CurrentStreamKind;
    const uint64_t pos = CurrentStreamPos;

    if (sampleSize != 0) {
        if (kind == Stream_Audio) {
            const WideText codecId = GetFieldByName(kind, pos, "CodecID");
            LibraryConfig& config = LibraryConfig::Instance();
            const bool pcm = codecId == u"raw " ||
                             config.LookupCodecId(Stream_Audio, 1, codecId, 1).rfind(u"PCM", 0) == 0 ||
                             config.LookupCodec(codecId, 4).rfind(u"PCM", 0) == 0;
            if (pcm) {
                const uint64_t duration = GetFieldByName(kind, pos, "Duration").ParseUInt64();
                const uint64_t depth = GetFieldByName(kind, pos, "BitDepth").ParseUInt64();
                const uint64_t rate = GetFieldByName(kind, pos, "SamplingRate").ParseUInt64();
                const uint64_t channels = GetFieldByName(kind, pos, "Channel(s)").ParseUInt64();
                // Bytes the sound should take, with the duration in milliseconds: 2 channels at
                // 48000 Hz, 16 bits and 10000 ms give 1920000. The stream fields must be filled
                // before this box is read; an expected size of 0 matches no multiplier.
                const double expected =
                    static_cast<double>(channels * rate * depth * duration / 8 / 1000);
                // Looks for the whole number of units that brings size times count within 0.5% of
                // the expected bytes. With size 1 and count 480000, the fourth try gives 1920000,
                // so the multiplier is 4.
                for (uint64_t i = 1; i <= 32; ++i) {
                    const double t = static_cast<double>(i * sampleSize * static_cast<uint64_t>(count));
                    if (0.995 * expected < t && t < 1.005 * expected) {
                        track.SampleSizeMultiplier = i;
                        break;
                    }
                }
            }
        }
        track.StreamSize = static_cast<uint64_t>(sampleSize) * count;
        // A size of 1 may count sample frames rather than bytes, so the multiplier applies there.
        // For larger sizes it is put back to 1, even if the search found another.
        if (sampleSize == 1) {
            track.StreamSize *= track.SampleSizeMultiplier;
        } else {
            track.SampleSizeMultiplier = 1;
        }
        track.SampleSize = sampleSize;
        track.SampleCount = count;
        // A single sample says nothing about how sizes vary, and a mode already filled is kept.
        if (count > 1 && GetFieldByName(kind, pos, "BitRate_Mode").empty())
            FillFieldByName(kind, pos, "BitRate_Mode", u"CBR");
        return;
    }

    // Must come before the division below, which a width of 0 would break.
    if (fieldSize != 4 && fieldSize != 8 && fieldSize != 16 && fieldSize != 32) return;
    // Counted in bits because 4-bit sizes share a byte: 5 bytes left hold up to 10 of them. The
    // quick limit is not applied here, as StreamSize sums the sizes.
    const uint64_t bitsLeft = BytesLeft() * 8;
    const uint64_t n = std::min<uint64_t>(count, bitsLeft / fieldSize);
    track.SampleSizes.reserve(track.SampleSizes.size() + n);
    uint32_t smallest = 0xFFFFFFFF, largest = 0;
    uint8_t pending = 0;
    for (uint64_t i = 0; i < n; ++i) {
        uint32_t size = 0;
        switch (fieldSize) {
            case 32: ReadUInt32BE(size); break;
            case 16: {
                uint16_t s = 0;
                ReadUInt16BE(s);
                size = s;
                break;
            }
            case 8: {
                uint8_t s = 0;
                ReadUInt8(s);
                size = s;
                break;
            }
            default:
                // Two sizes per byte, high half first: 0x5A gives 5 at an even index, then 10 from
                // the same byte at the odd one.
                if ((i & 1) == 0) {
                    ReadUInt8(pending);
                    size = pending >> 4;
                } else {
                    size = pending & 0x0F;
                }
                break;
        }
        track.StreamSize += size;
        track.SampleSizes.push_back(size);
        if (size < smallest) smallest = size;
        if (size > largest) largest = size;
    }
    SkipRest();
    // With a sync sample table the mode is left open whichever box comes first: entries already
    // read stop this fill, and ParseStss clears the field if it comes later.
    if (track.SyncSamples.empty() && GetFieldByName(kind, pos, "BitRate_Mode").empty()) {
        // Allows a spread of just under 1%: sizes from 1000 to 1009 count as constant, 1000 to
        // 1010 as variable.
        const bool variable = largest > smallest * 1.0099999999999998;
        FillFieldByName(kind, pos, "BitRate_Mode", variable ? u"VBR" : u"CBR");
    }
}

void File_Mpeg4::ParseStss(bool partial) {
    SkipBytes(4);
    uint32_t count = 0;
    ReadUInt32BE(count);
    Mpeg4Track& track = CurrentTrack();
    // A full table replaces the list, while a partial one adds to it.
    if (!partial) track.SyncSamples.clear();
    const uint64_t n = std::min<uint64_t>(count, BytesLeft() / 4);
    track.SyncSamples.reserve(track.SyncSamples.size() + n);
    bool zeroBased = false;
    for (uint64_t i = 0; i < n; ++i) {
        uint32_t v = 0;
        ReadUInt32BE(v);
        if (i == 0 && track.SyncSamples.empty() && v == 0) zeroBased = true;
        // Kept counted from 0: 1, 31, 61 become 0, 30, 60. A list that starts with 0 is taken to
        // count from 0 already and is stored unchanged.
        track.SyncSamples.push_back(zeroBased ? v : v - 1);
    }
    SkipRest();
    ClearFieldByName(CurrentStreamKind, CurrentStreamPos, "BitRate_Mode");
}

void File_Mpeg4::AddTimeToSampleEntry(Mpeg4Track& track, uint32_t count, uint32_t duration, uint64_t index,
                                      uint64_t entryCount) {
    if (!IsElementIntact()) return;
    // Consecutive runs of one duration are kept as one run (fragments give one per sample).
    if (!track.TimeToSample.empty() && track.TimeToSample.back().SampleDuration == duration &&
        track.TimeToSample.back().SampleCount <= 0xFFFFFFFFu - count && entryCount == 1) {
        // The test above also keeps the 32-bit count from wrapping; a run that would pass the
        // limit starts a new entry instead.
        track.TimeToSample.back().SampleCount += count;
    } else {
        track.TimeToSample.push_back({count, duration});
    }
    const bool fewEntries = entryCount == 2 || entryCount == 3;
    if (duration == 0) {
        // A sample without length (some muxers end a track so) says nothing about the rate.
    } else if (index == 1 && fewEntries && track.SampleTotal == 1 && duration != track.SampleDurationMax &&
               track.SampleDurationMax <= 2 * static_cast<uint64_t>(duration) && track.MediaTimeScale != 0) {
        // An odd first sample lasts at most two of the others (a first frame a little longer
        // or shorter, or doubled); one held for longer is a frame of a variable rate (a
        // slow-motion recording's first), and the rate is not the others'.
        track.FirstSampleDuration = track.SampleDurationMax;
        // Entries of 1 x 2000 and 99 x 1000 end with a first duration of 2000 and a range of 1000
        // to 1000. With 2001 the first sample stays in the range, 1000 to 2001.
        track.SampleDurationMin = duration;
        track.SampleDurationMax = duration;
    } else if (index + 1 == entryCount && fewEntries && count == 1 &&
               track.SampleDurationMin == track.SampleDurationMax && duration != track.SampleDurationMin &&
               track.MediaTimeScale != 0) {
        // A lone odd sample at the end is kept apart: after 100 x 1000, an entry of 1 x 500 leaves
        // the range at 1000 to 1000.
        track.LastSampleDuration = duration;
    } else {
        if (duration < track.SampleDurationMin) track.SampleDurationMin = duration;
        if (duration > track.SampleDurationMax) track.SampleDurationMax = duration;
    }
    // Added after the tests above, which read SampleTotal as the samples before this entry.
    track.SampleTotal += count;
    track.MediaDurationTotal += static_cast<uint64_t>(count) * duration;
}

void File_Mpeg4::ParseStts() {
    SkipBytes(4);
    uint32_t count = 0;
    ReadUInt32BE(count);
    Mpeg4Track& track = CurrentTrack();
    // These starting values let the first nonzero duration set both ends of the range, and the
    // total must restart for the test on the first sample to hold.
    track.SampleDurationMin = 0xFFFFFFFF;
    track.SampleDurationMax = 0;
    track.SampleTotal = 0;
    const uint64_t n = std::min<uint64_t>(count, BytesLeft() / 8);
    track.TimeToSample.reserve(track.TimeToSample.size() + n);
    for (uint64_t i = 0; i < n && IsElementIntact(); ++i) {
        uint32_t c = 0, d = 0;
        ReadUInt32BE(c);
        ReadUInt32BE(d);
        // Passes the count the box states, not n, so in a table cut short the last entry read is
        // not taken for the track's last.
        AddTimeToSampleEntry(track, c, d, i, count);
    }
    SkipRest();
    if (!IsElementIntact() || CurrentStreamKind != Stream_Video) return;
    // A table without samples (an initialisation segment's) gives no count.
    WideText total;
    if (track.SampleTotal != 0)
        FillFieldByName(Stream_Video, CurrentStreamPos, "FrameCount", total.AssignUInt64(track.SampleTotal));
    HandOverSttsRanges(track);
}

void File_Mpeg4::HandOverSttsRanges(Mpeg4Track& track) {
    if (!track.IsDv || !track.Parser) return;
    File_DvDif* dv = dynamic_cast<File_DvDif*>(track.Parser.get());
    if (dv == nullptr) return;
    // The dominant duration: the one covering most samples; of equal totals, the one whose
    // entry came last.
    std::map<uint32_t, uint64_t> totals;
    uint32_t dominant = 0;
    uint64_t dominantTotal = 0;
    for (const Mpeg4TimeToSampleEntry& e : track.TimeToSample) {
        // Separate runs of one duration add up. Totals only grow, so testing after each addition
        // is enough to find the largest.
        uint64_t& t = totals[e.SampleDuration];
        t += e.SampleCount;
        if (t >= dominantTotal) {
            dominant = e.SampleDuration;
            dominantTotal = t;
        }
    }
    auto ranges = std::make_unique<SttsRangeList>();
    uint64_t frame = 0;
    for (const Mpeg4TimeToSampleEntry& e : track.TimeToSample) {
        if (e.SampleDuration != dominant && e.SampleCount != 0) {
            // The end is exclusive: runs of 10 x 1000, 5 x 1001 and 10 x 1000 give one range, 10
            // to 15 with 1001. Runs of the dominant duration are left out but still advance the
            // frame number.
            ranges->push_back({frame, frame + e.SampleCount, e.SampleDuration});
        }
        frame += e.SampleCount;
    }
    if (ranges->empty()) {
        // No list means one duration throughout; this also drops a list from an earlier table.
        dv->Analysis.SttsRanges.reset();
    } else {
        dv->Analysis.SttsRanges = std::move(ranges);
    }
    // The cursor belongs to the list just replaced, so it restarts with the new one.
    dv->Analysis.SttsRangeCursor = 0;
}

}  // namespace LumoraLib
