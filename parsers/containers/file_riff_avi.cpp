// File_Riff: the AVI header part: the form bodies, the main header, the stream lists with their
// stream headers, names and video properties, and the stream formats of video, DV type-1,
// MIDI and text streams.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "framework/fill_rules.h"
#include "parsers/containers/file_riff.h"
#include "parsers/dv/file_dvdif.h"
#include "parsers/video/file_avc.h"
#include "parsers/video/file_mpegv.h"
#include "parsers/video/file_mpeg4v.h"
#include "util/saturating.h"

namespace LumoraLib {

namespace {

constexpr int kRiffFamily = 3;
constexpr uint64_t kAviReadSize = 2 * 1024 * 1024;

constexpr uint32_t Cc(const char (&s)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) | static_cast<uint8_t>(s[3]);
}

bool IsPrintableFourCc(uint32_t code) {
    for (int shift = 0; shift < 32; shift += 8) {
        const uint8_t b = (code >> shift) & 0xFF;
        if (b < 0x20 || b > 0x7E) return false;
    }
    return true;
}

// The FourCCs that the RIFF video table describes as DV, compared without case: capture
// programs also write them in capitals ('DVSD').
bool IsDvFourCc(uint32_t code) {
    static const char* const kDv[] = {
        "AVD1", "AVDV", "CDV5", "CDVC", "CDVH", "DC25", "DCAP", "DRWX", "DSVD", "DV25", "DV50", "DVAN", "DVC ",
        "DVCP", "DVCS", "DVE2", "DVH1", "DVHD", "DVIS", "DVL ", "DVLP", "DVMA", "DVPN", "DVPP", "DVRS", "DVSD",
        "DVSL", "MDVF", "PDVC", "R411", "R420", "SDCC", "SL25", "SL50", "SLDV",
    };
    char upper[4];
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        upper[i] = c;
    }
    for (const char* dv : kDv) {
        if (std::memcmp(dv, upper, 4) == 0) return true;
    }
    return false;
}

}  // namespace

// ---- Form bodies ----

void File_Riff::ReadAviForm() {
    if (StatusBits[IsAccepted]) {
        // A second AVI form in the same file.
        SkipRestOfChunk();
        return;
    }
    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"AVI");
    FormKind = RiffFormKind::Avi;
    MaxHeldBytes = 0x2000000;
    DescendIntoElement = true;
    // Small reads while the file is not known; an AVI file is read many movi chunks at once.
    if (!IsNestedParser && PerFileConfig != nullptr) {
        if (uint64_t* readSize = PerFileConfig->GetBufferSizeHintPointer()) {
            WoxLib::SectionLockScope lock(PerFileConfig->Lock);
            if (*readSize < kAviReadSize) *readSize = kAviReadSize;
        }
    }
}

void File_Riff::ReadAvixForm() {
    if (!StatusBits[IsAccepted]) {
        // A continuation form without its AVI form: nothing to continue.
        SkipRestOfChunk();
        return;
    }
    FillFieldByName(Stream_General, 0, "Format_Profile", u"OpenDML", true);
    DescendIntoElement = true;
}

// ---- Headers ----

void File_Riff::StartStreamList() {
    DescendIntoElement = true;
    // Values of the stream header wait for the stream its format chunk creates; nothing of
    // an earlier list whose format created no stream may reach this one.
    ResetCurrentStream();
    const uint32_t n = SearchingStreamCount;
    CurrentStreamId = (static_cast<uint32_t>('0' + n / 10) << 24) | (static_cast<uint32_t>('0' + n % 10) << 16);
    ++SearchingStreamCount;
    RiffStreamRecord& record = GetOrCreateStream(CurrentStreamId);
    if (!record.Counted) {
        record.Counted = true;
    } else {
        // A list met twice (a wrapped counter): it is one stream.
        --SearchingStreamCount;
    }
}

void File_Riff::ReadAviMainHeader() {
    uint32_t microSecPerFrame = 0, totalFrames = 0;
    ReadUInt32LE(microSecPerFrame);
    SkipBytes(12);
    ReadUInt32LE(totalFrames);
    if (microSecPerFrame != 0) AviFrameRate = 1000000.0 / microSecPerFrame;
    AviTotalFrames = totalFrames;
    SkipRestOfChunk();
}

void File_Riff::ReadAviStreamHeader() {
    uint32_t type = 0, handler = 0, scale = 0, rate = 0, start = 0, length = 0;
    uint16_t left = 0, top = 0, right = 0, bottom = 0;
    ReadUInt32BE(type);
    if (type == Cc("auds")) ReadUInt32LE(handler);
    else ReadUInt32BE(handler);
    SkipBytes(12);
    ReadUInt32LE(scale);
    ReadUInt32LE(rate);
    ReadUInt32LE(start);
    ReadUInt32LE(length);
    SkipBytes(12);
    ReadUInt16LE(left);
    ReadUInt16LE(top);
    ReadUInt16LE(right);
    ReadUInt16LE(bottom);

    float frameRate = 0;
    if (rate != 0 && scale != 0) frameRate = static_cast<float>(rate) / static_cast<float>(scale);
    if (frameRate > 1.0f) {
        const double whole = std::trunc(static_cast<double>(frameRate));
        const double frac = frameRate - whole;
        if (frac < 0.01) {
            frameRate = static_cast<float>(whole);
        } else if (frac > 0.99) {
            frameRate = static_cast<float>(whole + 1);
        } else {
            const double v = static_cast<double>(frameRate) * 1001 / 1000;
            const double fv = v - std::trunc(v);
            if (fv < 0.001) frameRate = static_cast<float>(std::trunc(v) * 1000 / 1001);
            else if (fv > 0.999) frameRate = static_cast<float>((std::trunc(v) + 1) * 1000 / 1001);
        }
    }

    const StreamKind kind = CurrentStreamKind;
    const uint64_t pos = CurrentStreamPos;
    if (frameRate != 0 && AviTotalFrames != 0) {
        const float exact = static_cast<float>(length) * 1000 / frameRate;
        // A huge length over a tiny rate gives a duration past 2^64 ms: damage, so no duration.
        const uint64_t duration = WoxLib::SatRoundTo<uint64_t>(exact);
        bool store = AviFrameRate == 0 && duration != std::numeric_limits<uint64_t>::max();
        if (!store) {
            const double main = static_cast<double>(static_cast<float>(AviTotalFrames)) / AviFrameRate * 1000;
            store = duration > main * 0.9 && duration < main * 1.1;
        }
        if (store) FillNamedUInt64(kind, pos, "Duration", duration);
    }
    if (type == Cc("vids") && frameRate > 0) FillNamedFloat32(kind, pos, "FrameRate", frameRate, 3);
    if (type == Cc("vids") || type == Cc("txts")) {
        if (right > left) FillNamedUInt32(kind, pos, "Width", static_cast<uint32_t>(right - left), true);
        if (bottom > top) FillNamedUInt32(kind, pos, "Height", static_cast<uint32_t>(bottom - top), true);
    }

    RiffStreamRecord& record = GetOrCreateStream(CurrentStreamId);
    record.StreamType = type;
    record.Handler = handler;
    record.Scale = scale;
    record.Rate = rate;
    record.Start = start;
    record.Length = length;
    SkipRestOfChunk();
}

void File_Riff::ReadStreamName() {
    const WideText name = ReadBodyText();
    if (!name.empty()) FillFieldByName(CurrentStreamKind, CurrentStreamPos, "Title", name);
    SkipRestOfChunk();
}

void File_Riff::ReadVideoProperties() {
    uint16_t denominator = 0, numerator = 0;
    uint32_t fields = 0;
    SkipBytes(20);
    ReadUInt16LE(denominator);
    ReadUInt16LE(numerator);
    SkipBytes(8);
    ReadUInt32LE(fields);
    // The field descriptions are not used: no loop over a count read from the file.
    if (IsElementIntact() && denominator != 0 && numerator != 0) {
        FillNamedFloat32(Stream_Video, 0, "DisplayAspectRatio",
                         static_cast<float>(numerator) / static_cast<float>(denominator), 3);
    }
    SkipRestOfChunk();
}

void File_Riff::ReadOdmlHeader() {
    uint32_t totalFrames = 0;
    ReadUInt32LE(totalFrames);
    OdmlTotalFrames = totalFrames;
    SkipRestOfChunk();
}

// ---- Stream formats ----

void File_Riff::ReadStreamFormat() {
    RiffStreamRecord& record = GetOrCreateStream(CurrentStreamId);
    switch (record.StreamType) {
        case Cc("auds"): ReadAudioFormat(); break;
        case Cc("iavs"): ReadDvInfoFormat(); break;
        case Cc("mids"): ReadMidiStreamFormat(); break;
        case Cc("txts"): ReadTextStreamFormat(); break;
        case Cc("vids"): ReadVideoFormat(); break;
        default: break;
    }
    RiffStreamRecord& after = GetOrCreateStream(CurrentStreamId);
    after.StreamKind = CurrentStreamKind;
    after.StreamPos = CurrentStreamPos;
}

void File_Riff::ReadVideoFormat() {
    RiffStreamRecord& record = GetOrCreateStream(CurrentStreamId);
    uint32_t width = 0, height = 0, compression = 0;
    uint16_t bitCount = 0;
    SkipBytes(4);
    ReadUInt32LE(width);
    ReadUInt32LE(height);
    SkipBytes(2);
    ReadUInt16LE(bitCount);
    ReadUInt32BE(compression);
    SkipBytes(20);
    record.Compression = compression;
    // Top-down bitmaps store a negative height.
    const uint32_t rows = static_cast<int32_t>(height) < 0 ? 0u - height : height;

    const bool legacy = compression <= 0x03000000 && (compression & 0x00FFFFFF) == 0;
    if (!IsPrintableFourCc(compression) && !legacy) {
        AddStream(Stream_Video);
        record.StreamKind = CurrentStreamKind;
        for (auto& parser : record.Parsers) {
            if (parser) StartSubParser(parser.get(), TotalFileSize);
        }
        SkipRestOfChunk();
        return;
    }

    const bool divxSubtitles = compression == Cc("DXSB");
    StreamKind kind = Stream_Video;
    if (divxSubtitles) {
        FillFieldByName(Stream_General, 0, "Format", u"DivX", true);
        kind = Stream_Text;
    }
    const uint64_t pos = AddStream(kind);
    WideText codecId;
    if (legacy) {
        codecId = u"0x0000000";
        codecId += static_cast<char16_t>(u'0' + (compression >> 24));
    } else {
        codecId.AssignFourCc(compression);
    }
    FillCodecIdFields(*this, codecId, kind, pos, kRiffFamily);
    FillFieldByName(kind, pos, "Codec", codecId);
    FillFieldByName(kind, pos, "Codec/CC", codecId);
    FillNamedUInt32(kind, pos, "Width", width, true);
    FillNamedUInt32(kind, pos, "Height", rows, true);

    LibraryConfig& config = LibraryConfig::Instance();
    const WideText colorSpace = config.LookupCodecId(kind, kRiffFamily, codecId, 7);
    const WideText tableFormat = config.LookupCodecId(kind, kRiffFamily, codecId, 1);
    auto contains = [](const WideText& text, const char16_t* part) {
        return text.find(part) != WideText::npos;
    };
    uint32_t bitDepth = 0;
    if ((bitCount == 32 && compression == Cc("tscc")) || compression == Cc("DIV3")) {
        bitDepth = 8;
    } else if (divxSubtitles) {
        bitDepth = bitCount;
    } else if (contains(colorSpace, u"RGBA")) {
        bitDepth = bitCount / 4;
    } else if (compression == 0 || contains(colorSpace, u"RGB")) {
        if (bitCount == 32) {
            FillFieldByName(kind, pos, "Format", u"RGBA", true);
            bitDepth = 8;
        } else {
            bitDepth = bitCount > 16 ? bitCount / 3 : 8;
        }
    } else if (compression == Cc("VP62") || tableFormat == u"H.263" || tableFormat == u"VC-1") {
        bitDepth = bitCount / 3;
    }
    if (bitDepth != 0) FillNamedUInt32(kind, pos, "BitDepth", bitDepth);
    record.StreamKind = CurrentStreamKind;

    // The parser that reads the stream's chunks. Parsers of families not built yet are looked
    // up by name: without one the stream keeps the container's fields.
    const WideText format = GetFieldByName(kind, pos, "Format");
    File__Analyze* created = nullptr;
    if (format == u"MPEG Video") {
        created = CreateParserByName(u"Mpegv");
        // Each chunk is whole pictures; AVI writers' GOP time codes are not to be trusted.
        if (auto* mpegv = dynamic_cast<File_Mpegv*>(created)) {
            mpegv->FramesAreComplete = true;
            mpegv->IgnoreGopTimeCode = true;
        }
    } else if (format == u"MPEG-4 Visual") {
        created = CreateParserByName(u"Mpeg4v");
        record.IsMpeg4Visual = true;
        if (created && ParseSpeedSetting >= 0.5f) created->NeverStopEarly = true;
        // Each chunk ends with a whole picture: its last one needs no next start code.
        if (auto* mpeg4v = dynamic_cast<File_Mpeg4v*>(created)) mpeg4v->WholeFramesPerChunk = true;
    } else if (format == u"AVC") {
        created = CreateParserByName(u"Avc");
        // Each chunk holds a whole frame.
        if (auto* avc = dynamic_cast<File_Avc*>(created)) avc->BufferEndsOnNalBoundary = true;
    } else if (format == u"JPEG") {
        created = CreateParserByName(u"Jpeg");
    } else if (format == u"DV" || IsDvFourCc(compression)) {
        auto* dv = new File_DvDif();
        dv->AudioInContainer = true;  // the audio comes from the 'auds' streams
        created = dv;
        record.TakesPieces = true;
        StreamsTakePieces = true;
    } else if (compression == Cc("FPS1")) {
        created = CreateParserByName(u"Fraps");
    } else if (compression == Cc("LAGS")) {
        created = CreateParserByName(u"Lagarith");
    } else if (compression == Cc("HFYU")) {
        const char16_t* space = bitCount == 16 ? u"YUV" : bitCount == 24 ? u"RGB" : bitCount == 32 ? u"RGBA" : nullptr;
        if (space != nullptr) {
            FillFieldByName(kind, pos, "ColorSpace", space);
            if (bitCount == 16) FillFieldByName(kind, pos, "ChromaSubsampling", u"4:2:2");
            FillFieldByName(kind, pos, "BitDepth", u"8");
        }
    }
    if (created != nullptr) record.Parsers.emplace_back(created);
    for (auto& parser : record.Parsers) {
        if (parser) StartSubParser(parser.get(), TotalFileSize);
    }

    if (HasElementDataLeft() && format == u"AVC" && !record.Parsers.empty() && record.Parsers[0]) {
        ReadVideoFormatExtraData();
    }
    SkipRestOfChunk();
}

void File_Riff::ReadVideoFormatExtraData() {
    RiffStreamRecord& record = GetOrCreateStream(CurrentStreamId);
    File__Analyze* parser = record.Parsers[0].get();
    const uint64_t start = ElementCursor;
    const uint64_t count = ElementLength > start ? ElementLength - start : 0;
    if (count == 0) return;
    // Parameter sets behind start codes, as most writers store them...
    parser->NeedsSync = true;
    FeedSubParser(parser, BufferData + BufferCursor + start, count);
    ElementCursor = ElementLength;
    if (parser->StatusBits[IsAccepted]) return;
    // ... or a decoder configuration record, the frames then being length-prefixed NAL units.
    auto avc = std::make_unique<File_Avc>();
    avc->BufferEndsOnNalBoundary = true;
    avc->ConfigurationRecordPending = true;
    avc->SizedNalUnits = true;
    avc->NeedsSync = false;
    StartSubParser(avc.get(), TotalFileSize);
    FeedSubParser(avc.get(), BufferData + BufferCursor + start, count);
    record.Parsers[0] = std::move(avc);
}

void File_Riff::ReadDvInfoFormat() {
    const uint64_t chunkLength = ElementLength;
    if (chunkLength == 72) {
        // A bitmap header in front of the DV information: it names the compression, but the
        // DV frames are read by the one DV parser below, which carries the container's audio
        // flag, so the stream is one Video stream.
        SkipBytes(40);
    }
    if (ElementLength - ElementCursor < 32) {
        SkipRestOfChunk();
        return;
    }
    auto header = std::make_unique<File_DvDif>();
    StartSubParser(header.get(), TotalFileSize);
    static constexpr struct {
        uint8_t Pack;
        uint64_t Offset;
    } kPacks[] = {{0x50, 0}, {0x51, 4}, {0x60, 16}, {0x61, 20}};
    const uint64_t base = ElementCursor;
    for (const auto& pack : kPacks) {
        header->AuxPackCode = pack.Pack;
        ElementCursor = base + pack.Offset;
        FeedSubParser(header.get(), BufferData + BufferCursor + ElementCursor, 4);
    }
    ElementCursor = base + 24;
    if (ElementLength - ElementCursor >= 8) ElementCursor += 8;
    FinishSubParserAtEnd(header.get());
    DvHeaderParser = std::move(header);

    AddStream(Stream_Video);
    RiffStreamRecord& record = GetOrCreateStream(CurrentStreamId);
    record.StreamKind = Stream_Video;
    record.Compression = record.Handler;
    record.Parsers.clear();
    record.Parsers.emplace_back(new File_DvDif());
    record.TakesPieces = true;
    StreamsTakePieces = true;
    StartSubParser(record.Parsers.back().get(), TotalFileSize);
    SkipRestOfChunk();
}

void File_Riff::ReadMidiStreamFormat() {
    AddStream(Stream_Audio);
    FillFieldByName(Stream_Audio, CurrentStreamPos, "Format", u"MIDI");
    FillFieldByName(Stream_Audio, CurrentStreamPos, "Codec", u"Midi");
    SkipRestOfChunk();
}

void File_Riff::ReadTextStreamFormat() {
    const uint64_t length = ElementLength;
    WideText name;
    if (length != 0) {
        const uint64_t n = length < 10 ? length : 10;
        const uint8_t* p = BufferData + BufferCursor;
        size_t textLength = 0;
        while (textLength < n && p[textLength] != 0) ++textLength;
        name.AssignLatin1Counted(reinterpret_cast<const char*>(p), textLength);
        if (length < 10) {
            DistrustElement();
        } else {
            ElementCursor = 10;
            ElementCursor += length - 10 < 22 ? length - 10 : 22;
        }
    }
    if (ElementCursor == length && IsElementIntact()) {
        const uint64_t pos = AddStream(Stream_Text);
        if (length != 0) {
            FillFieldByName(Stream_Text, pos, "Format", name);
        } else {
            // The subtitle format is recognised from the data chunks, by the text parser.
            RiffStreamRecord& record = GetOrCreateStream(CurrentStreamId);
            if (File__Analyze* text = CreateParserByName(u"OtherText")) {
                record.Parsers.emplace_back(text);
                StartSubParser(text, TotalFileSize);
            }
        }
    } else if (IsElementIntact()) {
        DistrustElement();
    }
    SkipRestOfChunk();
}

}  // namespace LumoraLib
