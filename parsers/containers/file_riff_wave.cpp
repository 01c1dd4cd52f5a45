// File_Riff: the WAVE, RF64 and Wave64 forms (format, broadcast extension, 64-bit sizes,
// sample count, the data region routed to the stream's parsers) and the AIFF and AIFF-C forms.
#include <cmath>

#include "framework/fill_rules.h"
#include "util/byte_decoders.h"
#include "parsers/containers/file_riff.h"
#include "util/saturating.h"

namespace LumoraLib {

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);
constexpr uint32_t kStream00 = 0x30300000;

constexpr uint32_t Cc(const char (&s)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) | static_cast<uint8_t>(s[3]);
}

uint64_t FieldNumber(const WideText& text) { return text.empty() ? 0 : WoxLib::SatFloatTo<uint64_t>(text.ParseFloat64()); }

}  // namespace

// ---- Form bodies ----

void File_Riff::ReadWaveForm() {
    if (StatusBits[IsAccepted]) {
        SkipRestOfChunk();
        return;
    }
    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"Wave");
    FillFieldByName(Stream_Audio, 0, "Format_Settings_Endianness", u"Little");
    FormKind = RiffFormKind::Wave;
    DescendIntoElement = true;
}

void File_Riff::ReadWave64Form() {
    if (StatusBits[IsAccepted]) {
        SkipRestOfChunk();
        return;
    }
    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"Wave64");
    DescendIntoElement = true;
}

void File_Riff::DispatchWave() {
    const uint64_t depth = ElementDepth;
    const uint32_t code = static_cast<uint32_t>(CurrentElementCode);
    if (depth == 2) {
        if (code == Cc("data")) {
            ReadWaveData();
            return;
        }
        if (code == Cc("INFO")) {
            DescendIntoElement = true;
            return;
        }
        if (code == Cc("iXML") || code == Cc("aXML") || code == Cc("JUNK") || code == Cc("PAD ") ||
            code == Cc("_PMX") || code == Cc("xmp ")) {
            SkipRestOfChunk();
            return;
        }
        if (!WaitForWholeChunk()) return;
        if (code == Cc("fmt ")) {
            ReadWaveFormatChunk();
        } else if (code == Cc("bext")) {
            ReadBroadcastExtension();
        } else if (code == Cc("ds64")) {
            ReadDataSize64();
        } else if (code == Cc("fact")) {
            ReadFactChunk();
        } else if (code == Cc("cue ")) {
            SkipCuePoints();
        } else if (code == Cc("id3 ") || code == Cc("ID3 ")) {
            ReadId3v2Chunk();
        }
        SkipRestOfChunk();
        return;
    }
    if (depth == 3 && LevelCode(2) == Cc("INFO")) {
        if (!WaitForWholeChunk()) return;
        ReadInfoItem();
        return;
    }
    SkipRestOfChunk();
}

void File_Riff::ReadWaveFormatChunk() {
    CurrentStreamId = kStream00;
    SearchingStreamCount = 1;
    RiffStreamRecord& record = GetOrCreateStream(kStream00);
    // One format per file: a second one would add a second stream for the same samples.
    if (record.StreamKind != Stream_None) return;
    record.StreamType = Cc("auds");
    record.Counted = true;
    ReadStreamFormat();
}

// ---- WAVE chunks ----

void File_Riff::ReadBroadcastExtension() {
    WideText description, originator, reference, date, time, history;
    uint64_t timeReference = 0;
    uint16_t version = 0;
    ReadTextLocal(256, description);
    ReadTextLocal(32, originator);
    ReadTextLocal(32, reference);
    ReadTextLocal(10, date);
    ReadTextLocal(8, time);
    ReadUInt64LE(timeReference);
    ReadUInt16LE(version);
    if (version == 1 && ElementLength - ElementCursor < 16) DistrustElement();
    ElementCursor = ElementLength > 602 ? 602 : ElementLength;
    if (ElementLength > ElementCursor) ReadTextLocal(ElementLength - ElementCursor, history);
    if (!IsElementIntact()) return;
    TimeReference = timeReference;
    FillFieldByName(Stream_General, 0, "Description", description);
    FillFieldByName(Stream_General, 0, "Producer", originator);
    FillFieldByName(Stream_General, 0, "Producer_Reference", reference);
    if (!date.empty() || !time.empty()) FillFieldByName(Stream_General, 0, "Encoded_Date", date + WideText(u" ") + time);
    FillFieldByName(Stream_General, 0, "Encoded_Library_Settings", history);
    FillBextDelay();
}

void File_Riff::FillBextDelay() {
    if (WaveSamplesPerSec == 0 || TimeReference == kAll) return;
    // Milliseconds, rounded, in integers wide enough for any time reference; one beyond what a
    // delay can be (a damaged chunk) gives none.
    const unsigned __int128 rate = WaveSamplesPerSec;
    const unsigned __int128 delay = (static_cast<unsigned __int128>(TimeReference) * 2000 + rate) / (2 * rate);
    if (delay > kAll) return;
    FillNamedUInt64(Stream_Audio, 0, "Delay", static_cast<uint64_t>(delay));
    FillFieldByName(Stream_Audio, 0, "Delay_Source", u"Container (bext)");
}

void File_Riff::ReadDataSize64() {
    uint64_t dataSize = 0;
    uint32_t tableLength = 0;
    SkipBytes(8);
    ReadUInt64LE(dataSize);
    SkipBytes(8);
    ReadUInt32LE(tableLength);
    if (IsElementIntact()) Ds64DataSize = dataSize;
}

void File_Riff::ReadFactChunk() {
    uint32_t samples = 0;
    ReadUInt32LE(samples);
    if (!IsElementIntact()) return;
    const uint64_t rate = FieldNumber(GetFieldByName(Stream_Audio, 0, "SamplingRate"));
    if (rate == 0) return;
    const uint64_t duration = static_cast<uint64_t>(samples) * 1000 / rate;
    if (TotalFileSize != kAll && WaveBlockAlign != 0 && WaveSamplesPerBlock != 0) {
        // ADPCM: the blocks the file can hold give at most so many samples (the bytes per
        // second in the format are often a guess of the writer).
        const double blocks = std::ceil(static_cast<double>(samples) / WaveSamplesPerBlock);
        if (blocks * WaveBlockAlign > 1.1 * static_cast<double>(TotalFileSize)) return;
    } else if (TotalFileSize != kAll) {
        const uint64_t bitRate = FieldNumber(GetFieldByName(Stream_Audio, 0, "BitRate"));
        // Without a bit rate (a byte rate of 0 in the format) the sample count cannot be
        // checked against the file size yet: the frames' own rate checks it at the end.
        if (bitRate == 0) {
            WaveFactDuration = duration;
            return;
        }
        const double fromSize = static_cast<double>(TotalFileSize) * 8000 / static_cast<double>(bitRate);
        if (fromSize > 1.1 * static_cast<double>(duration) || fromSize < 0.9 * static_cast<double>(duration)) return;
    }
    FillNamedUInt64(Stream_Audio, 0, "Duration", duration);
}

void File_Riff::FinishFactDuration() {
    if (WaveFactDuration == kNone || CountStreamsOrFields(Stream_Audio, kNone) == 0 ||
        !GetFieldByName(Stream_Audio, 0, "Duration").empty())
        return;
    // The rate the frames gave (MP3 in WAVE with a byte rate of 0) checks the sample count as
    // the format's rate would have; with no rate at all, nothing contradicts it.
    const uint64_t bitRate = FieldNumber(GetFieldByName(Stream_Audio, 0, "BitRate"));
    const uint64_t size = WaveDataSize != 0 ? WaveDataSize : TotalFileSize;
    if (bitRate != 0 && size != kNone) {
        const double fromSize = static_cast<double>(size) * 8000 / static_cast<double>(bitRate);
        const double duration = static_cast<double>(WaveFactDuration);
        if (fromSize > 1.1 * duration || fromSize < 0.9 * duration) return;
    }
    if (WaveFactDuration != 0) FillNamedUInt64(Stream_Audio, 0, "Duration", WaveFactDuration);
}

void File_Riff::ReadWaveData() {
    const bool intact = IsElementIntact() && DataBegin != kAll && DataEnd >= DataBegin;
    const uint64_t size = intact ? WaveDataSize : 0;
    if (intact) {
        FillNamedUInt64(Stream_Audio, 0, "StreamSize", size);
        RiffStreamRecord& record = GetOrCreateStream(kStream00);
        record.StreamSize = 0;
    }
    // The samples streamed after this header go to the parsers of stream "00".
    CurrentElementCode = Cc("00wb");
    ElementStack[ElementDepth].Code = Cc("00wb");
    WaveDataRegion = true;
    if (!intact) return;
    const uint64_t duration = FieldNumber(GetFieldByName(Stream_Audio, 0, "Duration"));
    const uint64_t bitRate = FieldNumber(GetFieldByName(Stream_Audio, 0, "BitRate"));
    if (duration != 0) {
        const uint64_t fromSize = size > kAll / 8000 ? kAll : size * 8000 / duration;
        if (static_cast<double>(fromSize) < 0.95 * static_cast<double>(bitRate) ||
            static_cast<double>(fromSize) > 1.05 * static_cast<double>(bitRate)) {
            FillNamedUInt64(Stream_Audio, 0, "BitRate", fromSize, true);
        }
    } else if (bitRate != 0) {
        uint64_t z = size;
        if (IsNestedParser && BufferCursor >= 4) {
            const uint8_t* p = BufferData + BufferCursor - 4;
            z = static_cast<uint64_t>(p[0]) | (static_cast<uint64_t>(p[1]) << 8) | (static_cast<uint64_t>(p[2]) << 16) |
                (static_cast<uint64_t>(p[3]) << 24);
        }
        const uint64_t d = z > kAll / 8000 ? kAll / bitRate : z * 8000 / bitRate;
        FillNamedUInt64(Stream_General, 0, "Duration", d, true);
        FillNamedUInt64(Stream_Audio, 0, "Duration", d, true);
    }
}

void File_Riff::SkipCuePoints() {
    uint32_t count = 0;
    ReadUInt32LE(count);
    SkipRestOfChunk();
}

void File_Riff::ReadId3v2Chunk() { ReadTagChunk(u"Id3v2"); }

// An ID3v1 tag as an item of an AVI INFO list.
void File_Riff::ReadId3Chunk() { ReadTagChunk(u"Id3"); }

void File_Riff::ReadTagChunk(const char16_t* parserName) {
    // The tag parser is looked up by name: without it the chunk is passed over.
    std::unique_ptr<File__Analyze> tag(CreateParserByName(parserName));
    if (tag) {
        StartSubParser(tag.get(), TotalFileSize);
        FeedSubParser(tag.get(), BufferData + BufferCursor + ElementCursor, ElementLength - ElementCursor);
        FinishSubParserAtEnd(tag.get());
        tag->MarkFinished();
        MergeStream(tag.get(), Stream_General, 0, 0, true);
    }
    SkipRestOfChunk();
}

// One piece of the WAVE data region: fed to the candidates of stream "00" while it is searched.
void File_Riff::FeedWaveDataPiece() {
    auto found = Streams.find(kStream00);
    if (found == Streams.end()) return;
    RiffStreamRecord& record = found->second;
    if (!record.SearchingPayload) return;
    if (record.Parsers.empty()) {
        StopSearching(record);
        return;
    }
    ++record.ChunkCount;
    FeedChunkToStream(record, false);  // pieces of the data region
    // A candidate that gave up is dropped, even the last one: the stream keeps the format's fields.
    for (size_t i = 0; i < record.Parsers.size();) {
        File__Analyze* parser = record.Parsers[i].get();
        if (parser == nullptr || (!parser->StatusBits[IsAccepted] && parser->StatusBits[IsFinished])) {
            record.Parsers.erase(record.Parsers.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
    }
    if (record.Parsers.empty() || record.Parsers[0]->StatusBits[IsFinished]) StopSearching(record);
}

// ---- AIFF and AIFF-C ----

void File_Riff::ReadAiffForm() {
    if (StatusBits[IsAccepted]) {
        SkipRestOfChunk();
        return;
    }
    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"AIFF");
    FormKind = RiffFormKind::Aiff;
    DescendIntoElement = true;
}

void File_Riff::ReadAifcForm() {
    if (StatusBits[IsAccepted]) {
        SkipRestOfChunk();
        return;
    }
    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"AIFF");
    DescendIntoElement = true;
}

void File_Riff::DispatchAiff() {
    const uint32_t code = static_cast<uint32_t>(CurrentElementCode);
    if (ElementDepth != 2) {
        SkipRestOfChunk();
        return;
    }
    if (code == Cc("SSND")) {
        ReadAiffSoundData();
        return;
    }
    if (code == Cc("FVER") || code == Cc("APPL") || code == Cc("MARK") || code == Cc("INST") || code == Cc("CHAN")) {
        SkipRestOfChunk();
        return;
    }
    if (!WaitForWholeChunk()) return;
    if (code == Cc("COMM")) {
        ReadAiffCommon();
    } else if (code == Cc("COMT")) {
        ReadAiffComments();
    } else if (code == Cc("ID3 ") && LevelCode(1) == Cc("AIFF")) {
        ReadId3v2Chunk();
    } else {
        ReadAiffTextChunk();
    }
    SkipRestOfChunk();
}

void File_Riff::ReadAiffCommon() {
    // One description per file: a second 'COMM' would add a second stream for the same
    // samples. The sound data may come first and have added the stream already.
    if (AiffCommonRead) return;
    AiffCommonRead = true;
    const uint64_t pos = CountStreamsOrFields(Stream_Audio, kNone) != 0 ? 0 : AddStream(Stream_Audio);
    uint16_t channels = 0, bits = 0;
    uint32_t frames = 0;
    ReadUInt16BE(channels);
    ReadUInt32BE(frames);
    ReadUInt16BE(bits);
    double rate = 0;
    if (ElementLength - ElementCursor >= 10) {
        rate = WoxLib::DecodeFloat80BE(BufferData + BufferCursor + ElementCursor);
        ElementCursor += 10;
    } else {
        DistrustElement();
        ElementCursor = ElementLength;
    }
    if (!(rate > 0 && rate < 1e12)) rate = 0;  // also NaN and infinities of a damaged chunk
    if (ElementCursor >= ElementLength) {
        FillFieldByName(Stream_Audio, pos, "Format", u"PCM");
        FillFieldByName(Stream_Audio, pos, "Codec", u"PCM");
    } else {
        uint32_t compression = 0;
        ReadUInt32BE(compression);
        SkipPascalStringEven();
        WideText codec;
        codec.AssignFourCc(compression);
        FillCodecIdFields(*this, codec, Stream_Audio, pos, 1);
        FillFieldByName(Stream_Audio, pos, "Codec", codec);
        // IEEE floating-point samples ("fl32", "fl64", also written in capitals): PCM.
        const bool float32 = compression == Cc("fl32") || compression == Cc("FL32");
        if (float32 || compression == Cc("fl64") || compression == Cc("FL64")) {
            FillFieldByName(Stream_Audio, pos, "Format", u"PCM", true);
            FillFieldByName(Stream_Audio, pos, "Format_Settings_Sign", u"Float", true);
        }
    }
    FillFieldByName(Stream_Audio, pos, "BitRate_Mode", u"CBR");
    FillNamedUInt32(Stream_Audio, pos, "Channel(s)", channels);
    FillNamedUInt32(Stream_Audio, pos, "BitDepth", bits);
    if (rate != 0) FillNamedFloat64(Stream_Audio, pos, "Duration", static_cast<double>(frames) / rate * 1000, 0);
    // The sample frames are counted here: no count back from the rounded duration.
    if (rate != 0) FillNamedUInt64(Stream_Audio, pos, "SamplingCount", frames);
    FillNamedFloat64(Stream_Audio, pos, "SamplingRate", rate, 0);
}

void File_Riff::ReadAiffComments() {
    uint16_t count = 0;
    ReadUInt16BE(count);
    for (uint16_t i = 0; i < count && ElementCursor < ElementLength; ++i) {
        uint16_t length = 0;
        WideText text;
        SkipBytes(6);
        ReadUInt16BE(length);
        ReadTextLocal(length, text);
        if (length & 1) SkipBytes(1);
        if (!IsElementIntact()) break;
        if (!text.empty()) FillFieldByName(Stream_General, 0, "Comment", text);
    }
}

void File_Riff::ReadAiffSoundData() {
    // The samples are not read: the region after this header is passed over.
    const uint64_t size = DataEnd >= DataBegin && DataBegin != kAll ? DataEnd - DataBegin : 0;
    SkipDataRegion = true;
    SkipRestOfChunk();
    if (CountStreamsOrFields(Stream_Audio, kNone) == 0) AddStream(Stream_Audio);
    FillNamedUInt64(Stream_Audio, 0, "StreamSize", size);
    FillFieldByName(Stream_Audio, 0, "Format_Settings_Endianness", u"Big");
}

void File_Riff::ReadAiffTextChunk() {
    const uint32_t code = static_cast<uint32_t>(CurrentElementCode);
    const char* field = code == Cc("NAME")   ? "Title"
                        : code == Cc("AUTH") ? "Performer"
                        : code == Cc("(c) ") ? "Copyright"
                        : code == Cc("ANNO") ? "Comment"
                                             : nullptr;
    if (field == nullptr) return;
    WideText text;
    ReadTextLocal(ElementLength - ElementCursor, text);
    if (!text.empty()) FillFieldByName(Stream_General, 0, field, text);
}

}  // namespace LumoraLib
