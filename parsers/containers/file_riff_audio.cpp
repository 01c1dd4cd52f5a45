// File_Riff: audio stream formats (WAVEFORMATEX and its extensions) and the parsers that
// describe or read each audio stream.
#include <cmath>
#include <cstdio>

#include "engine/library_config.h"
#include "util/unsigned128.h"
#include "framework/fill_rules.h"
#include "parsers/audio/file_aac.h"
#include "parsers/audio/file_ac3.h"
#include "parsers/audio/file_adpcm.h"
#include "parsers/audio/file_aes3.h"
#include "parsers/audio/file_dts.h"
#include "parsers/audio/file_mpega.h"
#include "parsers/audio/file_pcm.h"
#include "parsers/containers/file_ogg.h"
#include "parsers/containers/file_riff.h"

namespace LumoraLib {

namespace {

constexpr int kRiffFamily = 3;

WideText HexTag(uint16_t tag) {
    WideText text;
    text.AssignUInt16(tag, 16);
    text.UppercaseAll();
    return text;
}

// The registry form of a GUID read as (first 8 bytes little-endian, last 8 bytes big-endian):
// Data1-Data2-Data3-bytes 8 and 9-bytes 10 to 15, in upper-case hexadecimal.
WideText GuidText(uint64_t high, uint64_t low) {
    char text[37];
    std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(high & 0xFFFFFFFF),
                  static_cast<unsigned>((high >> 32) & 0xFFFF), static_cast<unsigned>(high >> 48),
                  static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
    return WideText::FromUtf8(text);
}

}  // namespace

void File_Riff::RunFillOnlyAudioParser(File__Analyze& parser) {
    // Fed once with nothing: it describes the stream from its settings alone.
    StartSubParser(&parser, TotalFileSize);
    FeedSubParser(&parser, nullptr, 0);
    parser.MarkFinished();
    MergeStream(&parser, CurrentStreamKind, 0, CurrentStreamPos, true);
}

void File_Riff::ReadAudioFormat() {
    RiffStreamRecord& record = GetOrCreateStream(CurrentStreamId);
    WaveBitsPerSample = 0;
    uint16_t tag = 0, channels = 0, bits = 0;
    uint32_t rate = 0, avgBytes = 0;
    ReadUInt16LE(tag);
    ReadUInt16LE(channels);
    ReadUInt32LE(rate);
    ReadUInt32LE(avgBytes);
    WaveSamplesPerSec = rate;
    WaveBlockAlign = 0;
    WaveSamplesPerBlock = 0;
    if (ElementLength - ElementCursor >= 2) ReadUInt16LE(WaveBlockAlign);
    if (ElementLength - ElementCursor >= 2) ReadUInt16LE(bits);
    WaveBitsPerSample = bits;
    // A variable bit rate stream (MPEG audio from some muxers) says 0 bytes per second: it
    // is a stream all the same, only without a nominal bit rate.
    if (channels == 0 || rate == 0) {
        SkipRestOfChunk();
        return;
    }

    const uint64_t pos = AddStream(Stream_Audio);
    record.Compression = tag;
    const WideText codec = HexTag(tag);
    FillCodecIdFields(*this, codec, Stream_Audio, pos, kRiffFamily);
    FillFieldByName(Stream_Audio, pos, "Codec", codec);
    FillFieldByName(Stream_Audio, pos, "Codec/CC", codec);
    FillNamedUInt32(Stream_Audio, pos, "Channel(s)", channels == 5 && tag != 0xFFFE ? 6u : channels);
    FillNamedUInt32(Stream_Audio, pos, "SamplingRate", rate);
    if (avgBytes != 0) FillNamedUInt64(Stream_Audio, pos, "BitRate", static_cast<uint64_t>(avgBytes) * 8);
    if (bits != 0) FillNamedUInt32(Stream_Audio, pos, "BitDepth", bits);
    record.AvgBytesPerSec = avgBytes;

    FillBextDelay();

    // The parser of the stream's data. Those of families not built yet are looked up by
    // name: without one the stream keeps the container's fields.
    const WideText format = LibraryConfig::Instance().LookupCodecId(Stream_Audio, kRiffFamily, codec, 1);
    const bool wave = GetFieldByName(Stream_General, 0, "Format") == u"Wave";
    auto append = [&record](File__Analyze* parser) {
        if (parser == nullptr) return;
        parser->NeverStopEarly = true;
        record.Parsers.emplace_back(parser);
    };
    if (format == u"MPEG Audio") {
        auto* mpega = new File_Mpega();
        mpega->DelayFromLeadingBytes = true;
        append(mpega);
    } else if (format == u"AC-3") {
        auto* ac3 = new File_Ac3();
        ac3->FramesToParse = 2;
        ac3->DelayFromLeadingBytes = true;
        append(ac3);
    } else if (format == u"DTS" || (tag == 1 && wave)) {
        AddBurstParsers(record, rate, avgBytes, channels);
        if (format == u"PCM") {
            // The candidates may give up: the stream is described as PCM all the same.
            File_Pcm pcm;
            pcm.Codec = codec;
            pcm.BitDepth = WaveBitsPerSample;
            RunFillOnlyAudioParser(pcm);
        }
    } else if (format == u"AAC") {
        auto* aac = new File_Aac();
        aac->Mode = AacMode::Adts;
        aac->FramesToParse = 1;
        append(aac);
    } else if (format == u"PCM" || format == u"ADPCM") {
        // The description comes from the codec identifier alone; the parser stays with the
        // stream, finished, so that the stream gets the alignment and delay of a stream read
        // by a parser while no sample is read.
        File__Analyze* parser;
        if (format == u"PCM") {
            auto* pcm = new File_Pcm();
            pcm->Codec = codec;
            pcm->BitDepth = WaveBitsPerSample;
            parser = pcm;
        } else {
            auto* adpcm = new File_Adpcm();
            adpcm->Codec = codec;
            parser = adpcm;
        }
        record.Parsers.emplace_back(parser);
        RunFillOnlyAudioParser(*parser);
    } else if (format == u"Vorbis" && tag != 0x566F) {
        append(CreateParserByName(u"Ogg"));
    }
    for (auto& parser : record.Parsers) {
        if (parser && !parser->StatusBits[IsFinished]) StartSubParser(parser.get(), TotalFileSize);
    }

    if (ElementLength - ElementCursor < 2) {
        SkipRestOfChunk();
        return;
    }
    uint16_t extension = 0;
    ReadUInt16LE(extension);
    if (extension == 0) {
        SkipRestOfChunk();
        return;
    }
    const uint64_t left = ElementLength - ElementCursor;
    // IMA and Microsoft ADPCM: the samples of one block lead the extension.
    if ((tag == 0x11 || tag == 0x02) && extension >= 2 && left >= 2) {
        WaveSamplesPerBlock = static_cast<uint16_t>(BufferData[BufferCursor + ElementCursor] |
                                                    (BufferData[BufferCursor + ElementCursor + 1] << 8));
    }
    if (format == u"MPEG Audio") {
        ElementCursor += extension < left ? extension : left;
    } else if (codec == u"AAC" || codec == u"FF" || codec == u"8180") {
        ReadAacConfigExtension();
    } else if (tag == 0x566F) {
        ReadVorbisHeaderPackets();
    } else if (tag == 0x6750) {
        ReadVorbisExtension();
    } else if (tag == 0xFFFE) {
        ReadExtensibleFormat();
    } else {
        ElementCursor += extension < left ? extension : left;
    }
    SkipRestOfChunk();
}

void File_Riff::AddBurstParsers(RiffStreamRecord& record, uint32_t rate, uint32_t avgBytes, uint16_t channels) {
    if (rate == 0 || channels == 0) return;
    File__Analyze* dts = CreateParserByName(u"Dts");
    if (auto* parser = dynamic_cast<File_Dts*>(dts)) parser->FramesToParse = 2;
    auto* aes3 = new File_Aes3();
    aes3->ContainerSampleRate = rate;
    aes3->WordPairSize = avgBytes / rate;
    aes3->ContainerQuantizationBits = avgBytes * 8 / rate / channels;
    for (File__Analyze* parser : {dts, static_cast<File__Analyze*>(aes3)}) {
        if (parser == nullptr) continue;
        parser->NeverStopEarly = true;
        record.Parsers.emplace_back(parser);
    }
}

void File_Riff::ReadAacConfigExtension() {
    // The AudioSpecificConfig describes the stream at once; the ADTS parser of the stream
    // stays for the data.
    File_Aac config;
    config.Mode = AacMode::AudioSpecificConfig;
    StartSubParser(&config, TotalFileSize);
    FeedSubParser(&config, BufferData + BufferCursor + ElementCursor, ElementLength - ElementCursor);
    ElementCursor = ElementLength;
    config.MarkFinished();
    MergeStream(&config, Stream_Audio, 0, CurrentStreamPos, true);
}

void File_Riff::ReadVorbisHeaderPackets() {
    // A count n, n packet sizes, then the packets back to back, the last taking the rest.
    uint8_t count = 0;
    ReadUInt8(count);
    uint8_t sizes[256];
    uint64_t sum = 0;
    for (unsigned i = 0; i < count; ++i) {
        ReadUInt8(sizes[i]);
        sum += sizes[i];
    }
    if (!IsElementIntact()) return;
    const uint64_t left = ElementLength - ElementCursor;
    if (sum > left) return;  // a table that claims more than the chunk holds: not read
    File_Ogg_SubElement setup;
    StartSubParser(&setup, TotalFileSize);
    for (unsigned i = 0; i <= count; ++i) {
        const uint64_t size = i < count ? sizes[i] : left - sum;
        FeedSubParser(&setup, BufferData + BufferCursor + ElementCursor, size);
        FeedSubParser(&setup, nullptr, 0);
        ElementCursor += size;
    }
    FinishSubParserAtEnd(&setup);
    setup.MarkFinished();
    MergeStream(&setup, Stream_Audio, 0, CurrentStreamPos, true);
    ClearFieldByName(Stream_Audio, CurrentStreamPos, "BitDepth");
}

void File_Riff::ReadVorbisExtension() {
    ElementCursor += ElementLength - ElementCursor < 8 ? ElementLength - ElementCursor : 8;
    RiffStreamRecord& record = GetOrCreateStream(CurrentStreamId);
    if (record.Parsers.empty() || !record.Parsers[0]) {
        ElementCursor = ElementLength;
        return;
    }
    File__Analyze* ogg = record.Parsers[0].get();
    FeedSubParser(ogg, BufferData + BufferCursor + ElementCursor, ElementLength - ElementCursor);
    FeedSubParser(ogg, nullptr, 0);
    ElementCursor = ElementLength;
    FinishSubParserAtEnd(ogg);
    ogg->MarkFinished();
    MergeStream(ogg, Stream_Audio, 0, CurrentStreamPos, true);
}

void File_Riff::ReadExtensibleFormat() {
    uint32_t mask = 0;
    WoxLib::Unsigned128 guid;
    SkipBytes(2);
    ReadUInt32LE(mask);
    ReadGuid(guid);
    if (!IsElementIntact()) return;
    const uint64_t pos = CurrentStreamPos;
    const uint64_t high = guid.hi;
    const uint64_t low = guid.lo;
    const WideText guidText = GuidText(high, low);
    if ((high & ~static_cast<uint64_t>(0xFFFF)) == 0x0010000000000000ULL && low == 0x800000AA00389B71ULL) {
        const WideText legacy = HexTag(static_cast<uint16_t>(high & 0xFFFF));
        FillCodecIdFields(*this, legacy, Stream_Audio, pos, kRiffFamily);
        FillFieldByName(Stream_Audio, pos, "CodecID", guidText, true);
        FillFieldByName(Stream_Audio, pos, "Codec", LibraryConfig::Instance().LookupCodec(legacy, 1), true);
        if (LibraryConfig::Instance().LookupCodecId(Stream_Audio, kRiffFamily, legacy, 1) == u"PCM") {
            File_Pcm pcm;
            pcm.Codec = legacy;
            pcm.BitDepth = WaveBitsPerSample;
            RunFillOnlyAudioParser(pcm);
            // Integer PCM under the extensible tag (what is written for more than 16 bits or
            // 2 channels) may carry bursts as plain PCM does.
            RiffStreamRecord& record = GetOrCreateStream(CurrentStreamId);
            if ((high & 0xFFFF) == 1 && GetFieldByName(Stream_General, 0, "Format") == u"Wave" &&
                record.Parsers.empty()) {
                const uint32_t channels =
                    static_cast<uint32_t>(GetFieldByName(Stream_Audio, pos, "Channel(s)").ParseUInt64());
                AddBurstParsers(record, WaveSamplesPerSec, record.AvgBytesPerSec, static_cast<uint16_t>(channels));
                for (auto& parser : record.Parsers) {
                    if (parser && !parser->StatusBits[IsFinished]) StartSubParser(parser.get(), TotalFileSize);
                }
            }
        }
    } else {
        FillCodecIdFields(*this, guidText, Stream_Audio, pos, kRiffFamily);
    }
    FillFieldByName(Stream_Audio, pos, "ChannelPositions", WideText::FromUtf8(FormatChannelPositions(mask)));
    FillFieldByName(Stream_Audio, pos, "ChannelPositions/String2", WideText::FromUtf8(FormatChannelCounts(mask)));
}

}  // namespace LumoraLib
