// File_Riff: the end of the file: each stream's parser is finished and merged into the stream
// the container made, the container's own values are restored over the parser's, the audio of
// a DV type-1 stream is added, and durations, frame counts, delays and interleave figures come
// from the headers and the indexes.
#include <cmath>

#include "engine/library_config.h"
#include "parsers/audio/file_mpega.h"
#include "parsers/containers/file_riff.h"

namespace LumoraLib {

namespace {

// The id of the first stream list: the characters '00' in the two top bytes, the layout
// StartStreamList builds. The second list is 0x30310000.
constexpr uint32_t kStream00 = 0x30300000;

WideText Number(uint64_t value) {
    WideText text;
    text.AssignUInt64(value);
    return text;
}

WideText Float(double value, uint8_t decimals) {
    WideText text;
    text.AssignFloat64(value, decimals);
    return text;
}

// Turns a stream id back into the number StartStreamList encoded: 0x31320000 holds '1' and '2' and
// gives 12. A byte below '0' counts as 0, so the subtraction cannot make the result wrap. Bytes
// above '9' are not cut off: list 100 is stored as ':' and '0', and reads back as 10 * 10 + 0.
uint64_t StreamNumber(uint32_t streamId) {
    const int d0 = static_cast<int>((streamId >> 24) & 0xFF) - '0';
    const int d1 = static_cast<int>((streamId >> 16) & 0xFF) - '0';
    return static_cast<uint64_t>((d0 < 0 ? 0 : d0) * 10 + (d1 < 0 ? 0 : d1));
}

}  // namespace

// Runs its body once, however often it is called. The streams are completed first, because the
// steps after them count streams and read merged fields, including the audio streams that
// FinishDvStream adds. The records and indexes are released only after the last step that reads
// them.
void File_Riff::FinalizeStreamFields() {
    if (FinishDone) return;
    FinishDone = true;
    // A file that ends inside its index: the index lists what was read of it.
    if (Idx1PieceEnd != 0) EndLegacyIndex();

    // When an ancillary parser exists, its streams are the result: they are merged and the method
    // ends, so the stream records, MD5 values and commercial names below play no part.
    if (AncillaryParserSlot != nullptr && *AncillaryParserSlot != nullptr) {
        File__Analyze* ancillary = *AncillaryParserSlot;
        if (!ancillary->StatusBits[IsFinished]) ancillary->MarkFinished();
        MergeAllStreams(ancillary);
        return;
    }
    if (IsRf64) FillFieldByName(Stream_General, 0, "Format_Profile", u"RF64");

    for (auto& [id, record] : Streams) FinishStreamRecord(id, record);
    FinishFactDuration();

    const uint64_t videoCount = CountStreamsOrFields(Stream_Video, kNone);
    // The OpenDML total is a fallback, used only when the first video stream still has no Duration
    // after its record was finished. It then replaces the frame count of each video stream.
    if (videoCount != 0 && OdmlTotalFrames != 0 && GetFieldByName(Stream_Video, 0, "Duration").empty()) {
        for (uint64_t v = 0; v < videoCount; ++v) FillNamedUInt32(Stream_Video, v, "FrameCount", OdmlTotalFrames, true);
    }
    if (HasRecLists) FillFieldByName(Stream_General, 0, "Format_Settings", u"rec");
    // Compares the first and a later chunk of streams 00 and 01. The file is interleaved when one
    // stream starts between the two chunks of the other: with 00 at 1000 and 9000, a first 01 at
    // 5000 gives Yes; with 00 at 1000 and 2000 it gives No. If one of the four offsets is zero,
    // the field is not filled.
    if (FirstChunk00Offset != 0 && LaterChunk00Offset != 0 && FirstChunk01Offset != 0 && LaterChunk01Offset != 0) {
        const bool interleaved = (FirstChunk01Offset > FirstChunk00Offset && FirstChunk01Offset < LaterChunk00Offset) ||
                                 (FirstChunk00Offset > FirstChunk01Offset && FirstChunk00Offset < LaterChunk01Offset);
        FillFieldByName(Stream_General, 0, "Interleaved", interleaved ? u"Yes" : u"No");
    }
    FillDelayFromTimeCode(*this, u"ISMP", IsmpTimeCode);
    FillDelayFromTimeCode(*this, u"tc_A", TcATimeCode);
    FillDelayFromTimeCode(*this, u"tc_O", TcOTimeCode);

    // Checksums carry no stream number here, they are handed out by order: kind by kind from
    // Stream_Video up, then by position. With two checksums and three streams the last stream gets
    // none, and surplus checksums are dropped. Adding or reordering streams before this point
    // changes which stream gets which value.
    size_t md5 = 0;
    for (int k = Stream_Video; k < Stream_Max && md5 < Md5List.size(); ++k) {
        const StreamKind kind = static_cast<StreamKind>(k);
        const uint64_t count = CountStreamsOrFields(kind, kNone);
        for (uint64_t pos = 0; pos < count && md5 < Md5List.size(); ++pos) {
            FillFieldByName(kind, pos, "MD5", Md5List[md5++]);
        }
    }

    // The parsers and the index are not needed any more.
    Streams.clear();
    ForgetFoundStreams();
    // Swapping with an empty temporary gives the memory back, which clear() would not have to do.
    std::vector<RiffChunkIndexEntry>().swap(ChunkIndex);
    std::vector<RiffChunkIndexEntry>().swap(EarlyChunks);
    // The cursor pointed into the index that was just emptied.
    ChunkIndexCursor = kNoEntry;
    DvHeaderParser.reset();

    // The file takes its commercial name from the video only when there is exactly one video
    // stream. A name the stream already has wins, then plain DV, then the MPEG IMX test.
    if (CountStreamsOrFields(Stream_Video, kNone) == 1) {
        FinishEachStream();
        const WideText commercial = GetFieldByName(Stream_Video, 0, "Format_Commercial_IfAny");
        const WideText format = GetFieldByName(Stream_Video, 0, "Format");
        if (!commercial.empty()) {
            FillFieldByName(Stream_General, 0, "Format_Commercial_IfAny", commercial);
            FillFieldByName(Stream_General, 0, "Format_Commercial", WideText(u"AVI ") + commercial);
        } else if (format == u"DV") {
            FillFieldByName(Stream_General, 0, "Format_Commercial_IfAny", u"DV");
            FillFieldByName(Stream_General, 0, "Format_Commercial", u"AVI DV");
        } else if (format == u"MPEG Video" && GetFieldByName(Stream_Video, 0, "Format_Settings_GOP") == u"N=1" &&
                   GetFieldByName(Stream_Video, 0, "Colorimetry") == u"4:2:2") {
            // Compared as text, so only these exact rates get a name: a stream of 30000001 bit/s
            // stays unnamed.
            const WideText bitRate = GetFieldByName(Stream_Video, 0, "BitRate");
            const char16_t* name = bitRate == u"30000000"   ? u"MPEG IMX 30"
                                   : bitRate == u"40000000" ? u"MPEG IMX 40"
                                   : bitRate == u"50000000" ? u"MPEG IMX 50"
                                                            : nullptr;
            if (name != nullptr) {
                FillFieldByName(Stream_General, 0, "Format_Commercial_IfAny", name);
                FillFieldByName(Stream_Video, 0, "Format_Commercial_IfAny", name);
            }
        }
    }
}

// Completes one stream: container values first, then the merge of its parser, then corrections
// that need the merged fields, and last the figures from the index. FinishIndexedStream depends on
// that order, as it reads Format, BitDepth and SamplingRate, which the parser may have supplied.
void File_Riff::FinishStreamRecord(uint32_t streamId, RiffStreamRecord& record) {
    // Records of chunk ids that no stream list described have no stream to fill.
    if (record.StreamKind >= Stream_Max) return;
    const StreamKind kind = static_cast<StreamKind>(record.StreamKind);
    const uint64_t pos = record.StreamPos;
    if (pos >= CountStreamsOrFields(kind, kNone)) return;
    CurrentStreamKind = kind;
    CurrentStreamPos = pos;
    const WideText id = Number(StreamNumber(streamId));

    if (record.StreamSize != 0) FillNamedUInt64(kind, pos, "StreamSize", record.StreamSize);

    // Only a record with exactly one parser is merged. With none, or with several candidates still
    // left, the stream keeps the container's fields and just gets its ID.
    if (record.Parsers.size() != 1 || !record.Parsers[0]) {
        if (kind != Stream_General) FillFieldByName(kind, pos, "ID", id);
    } else {
        File__Analyze& parser = *record.Parsers[0];
        parser.NeverStopEarly = false;
        // Both values are copied before MergeStream, which may replace them, and are written back
        // after it.
        const WideText savedCodec = kind == Stream_Video ? GetFieldByName(kind, pos, "Codec") : WideText();
        const WideText savedSize = GetFieldByName(kind, pos, "StreamSize");
        // Finished once: a parser that finished already keeps what it holds.
        if (!parser.StatusBits[IsFinished]) {
            if (!parser.StatusBits[IsFilled]) parser.MarkFilled();
            parser.MarkFinished();
        }
        // Takes only the parser's first stream of this kind. The audio streams inside a DV parser
        // are added separately by FinishDvStream.
        MergeStream(&parser, kind, 0, pos, true);
        FillFieldByName(kind, pos, "ID", id);
        if (!savedSize.empty()) FillFieldByName(kind, pos, "StreamSize", savedSize, true);
        if (kind == Stream_Video && !savedCodec.empty()) FillFieldByName(kind, pos, "Codec", savedCodec, true);

        // 24 and 30 both divide 120, so a picture lasting five or four ticks gives either rate.
        // The stream is therefore shown as variable between the two, while FrameRate itself stays
        // 120.
        if (kind == Stream_Video && GetFieldByName(kind, pos, "FrameRate").ParseFloat64() == 120) {
            FillFieldByName(kind, pos, "FrameRate/String",
                            FormatNumberWithUnit(GetFieldByName(kind, pos, "FrameRate"), WideText(u" fps"), true) +
                                WideText(u" (24/30)"),
                            true);
            FillFieldByName(kind, pos, "FrameRate_Minimum", u"24", true);
            FillFieldByName(kind, pos, "FrameRate_Maximum", u"30", true);
            FillFieldByName(kind, pos, "FrameRate_Mode", u"VFR");
        }

        const uint64_t videoCount = CountStreamsOrFields(Stream_Video, kNone);
        if (kind == Stream_Audio && videoCount != 0) {
            FillFieldByName(kind, pos, "Alignment", record.ChunksAreComplete ? u"Aligned" : u"Split");
            FillFieldByName(kind, pos, "Alignment/String",
                            TranslateTerm(record.ChunksAreComplete ? WideText(u"Alignment_Aligned")
                                                                   : WideText(u"Alignment_Split")));
        }
        if (kind == Stream_Audio && videoCount == 1 && record.Rate != 0 && parser.StatusBits[IsAccepted]) {
            // Bytes the parser passed over before its first frame, at the stream's byte rate,
            // and the stream's start, in units of Scale / Rate seconds.
            const double scale = record.Scale != 0 ? record.Scale : 1;
            // The conversion to double comes first, so a large Start cannot overflow an integer
            // product. Start 10 with Scale 1 and Rate 50 gives 200 ms. Rate was checked above, and
            // a zero Scale counts as 1.
            double delay = static_cast<double>(record.Start) * 1000 * scale / record.Rate;
            const uint64_t skipped = parser.BytesBeforeFirstSync;
            if (skipped != 0) {
                // At 16000 bytes per second, 800 skipped bytes add 50 ms. Without a byte rate,
                // each byte is counted as one unit of Scale / Rate seconds.
                delay += record.AvgBytesPerSec != 0 ? static_cast<double>(skipped) * 1000 / record.AvgBytesPerSec
                                                    : static_cast<double>(skipped) * 1000 * scale / record.Rate;
            }
            FillFieldByName(kind, pos, "Delay", Float(static_cast<float>(delay), 0), true);
            FillFieldByName(kind, pos, "Delay_Source", u"Stream", true);
            // The video keeps its own delay (a DV time code): the audio's is relative to it.
        }
        if (kind == Stream_Audio) {
            const WideText format = GetFieldByName(kind, pos, "Format");
            // These codecs do not store samples at a fixed depth, so a bit depth would say nothing
            // about the stream.
            if (format == u"AAC" || format == u"MPEG Audio" || format == u"Vorbis") ClearFieldByName(kind, pos, "BitDepth");
        }
        if (kind == Stream_Video) {
            // DV can be known from the FourCC table, the parser's format or the codec field, and
            // one of them is enough. rfind with position 0 is a test for the prefix "DV".
            const WideText generic = LibraryConfig::Instance().LookupCodec(WideText().AssignFourCc(record.Compression), 4);
            const bool dv = generic.rfind(u"DV", 0) == 0 || GetFieldByName(kind, pos, "Format") == u"DV" ||
                            GetFieldByName(kind, pos, "Codec") == u"DV";
            if (dv) FinishDvStream(record, parser);
        }
    }

    if (record.IndexedChunkCount != 0) {
        FinishIndexedStream(streamId, record);
    } else if (kind == Stream_Video && IsSecondPass && ParseSpeedSetting == 1.0f && record.ChunkCount != 0 &&
               GetFieldByName(kind, pos, "FrameCount").empty()) {
        // No index (a file written to a pipe, a capture that was not closed): every chunk
        // of the stream was met in the walk.
        FillNamedUInt64(kind, pos, "FrameCount", record.ChunkCount);
    }
}

// Adds each audio stream found by the DV parser as a stream of its own, tied to the video that
// carries it. The video's ID must be filled before the call, since the audio IDs are built from
// it.
void File_Riff::FinishDvStream(RiffStreamRecord& record, File__Analyze& parser) {
    const uint64_t videoPos = record.StreamPos;
    // The first date found stays: a later DV stream does not replace it.
    if (GetFieldByName(Stream_General, 0, "Recorded_Date").empty()) {
        const WideText date = parser.GetFieldByName(Stream_General, 0, "Recorded_Date");
        if (!date.empty()) FillFieldByName(Stream_General, 0, "Recorded_Date", date);
    }
    const uint64_t audioCount = parser.CountStreamsOrFields(Stream_Audio, kNone);
    for (uint64_t i = 0; i < audioCount; ++i) {
        // Drops values still waiting for a stream, so that none of them lands in the audio stream
        // created next.
        ResetCurrentStream();
        const uint64_t pos = AddStream(Stream_Audio);
        if (pos == kNone) break;
        MergeStream(&parser, Stream_Audio, i, pos, true);
        FillFieldByName(Stream_Audio, pos, "MuxingMode", u"DV");
        FillFieldByName(Stream_Audio, pos, "Duration", GetFieldByName(Stream_Video, videoPos, "Duration"), true);
        // Positions count from 0 but the text counts from 1: the video at position 0 is "Video
        // #1".
        FillFieldByName(Stream_Audio, pos, "MuxingMode_MoreInfo",
                        WideText(u"Muxed in Video #") + Number(videoPos + 1));
        // The audio lies inside the DV frames and takes no bytes of its own in the file.
        FillFieldByName(Stream_Audio, pos, "StreamSize_Encoded", u"0");
        // Video ID 0 and parser audio ID 1 give "0-1", which keeps the audio of several DV streams
        // apart.
        FillFieldByName(Stream_Audio, pos, "ID",
                        GetFieldByName(Stream_Video, videoPos, "ID") + WideText(u"-") +
                            GetFieldByName(Stream_Audio, pos, "ID"),
                        true);
    }
    // AddStream moved the current stream to the new audio, so the video is made current again for
    // the caller.
    CurrentStreamKind = Stream_Video;
    CurrentStreamPos = videoPos;
}

// Replaces header values with figures counted from the index or a full walk. The caller must make
// sure that IndexedChunkCount is not zero, because the interleave ratio divides by it.
void File_Riff::FinishIndexedStream(uint32_t streamId, RiffStreamRecord& record) {
    const StreamKind kind = static_cast<StreamKind>(record.StreamKind);
    const uint64_t pos = record.StreamPos;
    // Looks the field up at each call, so the comparison at the end sees the Duration filled in
    // between.
    auto field = [&](const char* name) { return GetFieldByName(kind, pos, name); };

    if (kind == Stream_Video) {
        // A complete walk met every chunk of the stream, also those an index left out.
        const bool walkedAll = IsSecondPass && ParseSpeedSetting == 1.0f && record.ChunkCount > record.IndexedChunkCount;
        if (walkedAll && record.Rate != 0) {
            FillNamedUInt64(kind, pos, "FrameCount", record.ChunkCount, true);
            // 250 chunks with Scale 1 and Rate 25 give 10000 ms.
            const double duration = static_cast<double>(record.ChunkCount) * 1000 * record.Scale / record.Rate;
            FillFieldByName(kind, pos, "Duration", Float(duration, 0), true);
        } else if (record.SuperIndexDuration != 0 && record.Rate != 0) {
            // The super index duration counts units of Scale / Rate seconds: 3000 units at 1001 /
            // 30000 give 100100 ms.
            const double duration = static_cast<double>(record.SuperIndexDuration) * 1000 * record.Scale / record.Rate;
            FillFieldByName(kind, pos, "Duration", Float(duration, 0), true);
        } else {
            // Duration is left as it stands here. walkedAll can still be true when Rate is zero,
            // and then the walk's larger count is used.
            FillNamedUInt64(kind, pos, "FrameCount", walkedAll ? record.ChunkCount : record.IndexedChunkCount, true);
        }
    } else if (kind == Stream_Audio) {
        const WideText format = field("Format");
        const uint64_t bitDepth = field("BitDepth").ParseUInt32();
        const uint64_t channels = field("Channel(s)").ParseUInt32();
        const double samplingRate = field("SamplingRate").ParseFloat64();
        uint64_t samples = 0;
        const auto* mpega = record.Parsers.size() == 1 ? dynamic_cast<const File_Mpega*>(record.Parsers[0].get()) : nullptr;
        if (format == u"MPEG Audio" && mpega != nullptr && mpega->FramesToParse == record.ChunkCount) {
            const WideText profile = field("Format_Profile");
            const WideText version = field("Format_Version");
            const uint64_t perFrame = profile == u"Layer 1" ? 384
                                      : ((version == u"Version 2" || version == u"Version 2.5") && profile == u"Layer 3") ? 576
                                                                                                                       : 1152;
            // Counts one MPEG frame per indexed chunk: 1000 chunks of Version 2 Layer 3 are 576000
            // samples, or 24 seconds at 24000 Hz.
            samples = record.IndexedChunkCount * perFrame;
        } else if (format == u"PCM" && bitDepth != 0 && channels != 0) {
            // Samples per channel: 1764000 bytes of 16-bit stereo are 441000 samples, 10 seconds
            // at 44100 Hz. The condition above keeps both divisors from being zero.
            samples = record.StreamSize * 8 / bitDepth / channels;
        } else if (format == u"ADPCM" && bitDepth != 0 && channels != 0) {
            samples = static_cast<uint64_t>(static_cast<double>(record.StreamSize * 8 / bitDepth / channels) * 0.98);
            if (samplingRate > 0 && AviFrameRate != 0) {
                const double duration = samples * 1000 / samplingRate;
                const double main = static_cast<double>(AviTotalFrames) / AviFrameRate * 1000;
                if (duration > main * 0.1 && duration < main * 1.1) samples = 0;
            }
        }
        // The sample count comes first, then the super index, then the header's length. A samples
        // value of 0 means that no count is available and passes the choice on.
        if (samples != 0 && samplingRate > 0) {
            FillFieldByName(kind, pos, "Duration", Float(static_cast<float>(samples * 1000 / samplingRate), 0), true);
        } else if (record.SuperIndexDuration != 0 && record.Rate != 0) {
            FillFieldByName(kind, pos, "Duration",
                            Float(static_cast<double>(record.SuperIndexDuration) * 1000 * record.Scale / record.Rate, 0),
                            true);
        } else if (record.Rate != 0 && record.Scale != 1) {
            // Length 500 with Scale 1152 and Rate 48000 gives 12000 ms. With a Scale of 1 and no
            // better source, Duration is not touched.
            FillFieldByName(kind, pos, "Duration",
                            Float(static_cast<double>(record.Length) * 1000 * record.Scale / record.Rate, 0), true);
        }

        // Interleave: video frames per audio chunk, and the audio before the first video.
        auto video = Streams.find(kStream00);
        // Uses find, which cannot add a record while the caller is still looping over Streams.
        // Stream 00 serves as the reference and is not compared with itself.
        if (video != Streams.end() && video->second.IndexedChunkCount != 0 && streamId != kStream00) {
            // 1500 chunks of stream 00 against 500 audio chunks are 3 frames per audio chunk,
            // which at 25 fps is 120 ms.
            const float ratio = static_cast<float>(video->second.IndexedChunkCount) /
                                static_cast<float>(record.IndexedChunkCount);
            const WideText frames = Float(ratio, 2);
            FillFieldByName(kind, pos, "Interleave_VideoFrames", frames);
            const double frameRate = GetFieldByName(Stream_Video, 0, "FrameRate").ParseFloat64();
            if (frameRate != 0) {
                const WideText duration = Float(ratio * 1000 / frameRate, 0);
                FillFieldByName(kind, pos, "Interleave_Duration", duration);
                WideText text = duration + WideText(u" ") + TranslateTerm(WideText(u"ms"));
                text += WideText(u" (") + FormatNumberWithUnit(frames, WideText(u" video frames"), true) + WideText(u")");
                FillFieldByName(kind, pos, "Interleave_Duration/String", text);
            }
        }
        uint64_t preload = 0;
        // Adds up the chunks of this stream that lie before the first chunk of stream 00. 8000
        // such bytes at 16000 bytes per second are a preload of 500 ms.
        for (const RiffChunkIndexEntry& entry : EarlyChunks) {
            if (entry.StreamId == streamId && entry.Offset < FirstChunk00InIndex) preload += entry.Size;
        }
        if (preload != 0 && field("BitRate").ParseUInt64() != 0 && record.AvgBytesPerSec != 0) {
            const WideText ms = Number(preload * 1000 / record.AvgBytesPerSec);
            FillFieldByName(kind, pos, "Interleave_Preload", ms);
            FillFieldByName(kind, pos, "Interleave_Preload/String", ms + WideText(u" ") + TranslateTerm(WideText(u"ms")));
        }
    }

    // The index and the header disagree about the length. For video, 240 indexed chunks against a
    // Length of 250 at 25 fps give a source duration of 9600 ms.
    if (record.IndexedChunkCount != record.Length) {
        if (kind == Stream_Video && record.Rate != 0) {
            FillFieldByName(kind, pos, "Source_Duration",
                            Float(static_cast<double>(record.IndexedChunkCount) * 1000 * record.Scale / record.Rate, 0));
        } else if (kind == Stream_Audio && record.Rate != 0 && record.AvgBytesPerSec != 0) {
            const double source = static_cast<double>(record.StreamSize) * 1000 / record.AvgBytesPerSec;
            const double duration = field("Duration").ParseFloat64();
            // An audio Length need not count chunks, so the mismatch alone proves little. The
            // field is filled only when the byte-based duration is more than 2 ms away from
            // Duration.
            if (std::fabs(source - duration) > 2) FillFieldByName(kind, pos, "Source_Duration", Float(source, 0));
        }
    }
}

}  // namespace LumoraLib
