// File_Wm: the Data Object (its packets, their payloads handed to the stream parsers, the
// presentation times of video streams) and the finishing of the streams.
#include "engine/library_config.h"
#include "engine/parser_factory.h"
#include "parsers/audio/file_mpega.h"
#include "parsers/containers/file_wm.h"
#include "parsers/containers/file_wm_internal.h"
#include "parsers/video/file_vc1.h"
#include "util/saturating.h"

namespace LumoraLib {

using WoxLib::FormatFloat32;
using WoxLib::FormatFloat64;
using WoxLib::FormatUInt64;
using WoxLib::SatAdd;
using WoxLib::WideText;
using namespace WmCodes;

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);
// Video streams without a parser are measured until their presentation time has changed
// this often.
constexpr uint32_t kEnoughTimeChanges = 300;
// Below ParseSpeed 1.0, packets read before the rest of the Data Object is passed over.
constexpr uint64_t kQuickPacketCount = 1000;

}  // namespace

uint32_t File_Wm::ReadByLengthType(uint8_t type) {
    switch (type) {
        case 1: {
            uint8_t v = 0;
            ReadUInt8(v);
            return v;
        }
        case 2: {
            uint16_t v = 0;
            ReadUInt16LE(v);
            return v;
        }
        case 3: {
            uint32_t v = 0;
            ReadUInt32LE(v);
            return v;
        }
        default:
            return 0;
    }
}

void File_Wm::ReadDataObjectHeader() {
    SkipBytes(16 + 8 + 2);  // file id, total data packets, reserved
    const uint64_t bodyStart = BufferFileOffset + BufferCursor;
    const uint64_t end = ElementStack[ElementDepth].EndOffset;
    FillNamedUInt64(Stream_General, 0, "HeaderSize", bodyStart >= 24 ? bodyStart - 24 : 0, true);
    FillNamedUInt64(Stream_General, 0, "DataSize", end >= bodyStart ? end - bodyStart + 24 : 0, true);

    SearchingStreamCount = 0;
    for (auto& [number, record] : Streams) {
        if (IsDvrMs && !record.Parser && record.AverageBitRate >= 32768) {
            // DVR-MS audio is declared with a format of its own: MPEG audio is tried.
            record.Parser.reset(ParserRegistry::CreateByName(WideText(u"Mpega")));
            if (record.Parser) {
                if (auto* mpega = dynamic_cast<File_Mpega*>(record.Parser.get())) mpega->FramesToParse = 8;
                CurrentElementCode = number;
                StartSubParser(record.Parser.get(), TotalFileSize);
            }
        }
        if (record.Parser || record.Kind == Stream_Video) {
            record.SearchingPayload = true;
            ++SearchingStreamCount;
        }
    }
    PacketHeaderMode = true;
    DataObjectEnd = end;
}

void File_Wm::StopSearching(WmStreamRecord& record) {
    if (!record.SearchingPayload) return;
    record.SearchingPayload = false;
    if (SearchingStreamCount != 0) --SearchingStreamCount;
}

void File_Wm::CountPresentationTime(WmStreamRecord& record, uint32_t presentationTime) {
    if (record.PreviousPresentationTime == 0) record.PreviousPresentationTime = FilePreroll;
    if (presentationTime == record.PreviousPresentationTime) return;
    const uint32_t delta = presentationTime - record.PreviousPresentationTime;
    auto it = record.PresentationTimeDeltas.find(delta);
    if (it != record.PresentationTimeDeltas.end()) {
        ++it->second;
    } else if (record.PresentationTimeDeltas.size() < kMostPresentationTimeDeltas) {
        // Damaged or very irregular times would add a step per payload: past the limit new
        // steps are not kept (the steps that decide the frame rate are met early and often).
        record.PresentationTimeDeltas.emplace(delta, 1);
    }
    record.PreviousPresentationTime = presentationTime;
    ++record.PresentationTimeChanges;
}

void File_Wm::ReadDataPacket() {
    ++PacketCount;
    uint8_t errorCorrection = 0, lengthTypes = 0, properties = 0;
    ReadUInt8(errorCorrection);
    if ((errorCorrection & 0x80) != 0 && ((errorCorrection >> 5) & 3) == 0 && (errorCorrection & 0x0F) == 2) {
        SkipBytes(2);  // type/number, cycle
    }
    ReadUInt8(lengthTypes);
    ReadUInt8(properties);
    MultiplePayloadsPresent = (lengthTypes & 1) != 0;
    ReplicatedDataLengthType = properties & 3;
    OffsetIntoMediaObjectLengthType = (properties >> 2) & 3;
    MediaObjectNumberLengthType = (properties >> 4) & 3;
    ReadByLengthType((lengthTypes >> 5) & 3);  // packet length
    ReadByLengthType((lengthTypes >> 1) & 3);  // sequence
    PaddingLength = ReadByLengthType((lengthTypes >> 3) & 3);
    SkipBytes(4 + 2);  // send time, duration
    if (!IsElementIntact()) return;

    uint32_t sizeOfMediaObject = 0;
    if (MultiplePayloadsPresent) {
        uint8_t payloadFlags = 0;
        ReadUInt8(payloadFlags);
        NumberOfPayloads = payloadFlags & 0x3F;
        PayloadLengthType = payloadFlags >> 6;
    } else {
        NumberOfPayloads = 1;
        sizeOfMediaObject = static_cast<uint32_t>(BytesLeft() - PaddingLength);
    }

    // The setting copied when the parser was made: no lock is taken per packet.
    const bool quick = ParseSpeedSetting < 1.0f;
    for (uint8_t payload = 0; payload < NumberOfPayloads; ++payload) {
        uint8_t streamByte = 0;
        ReadUInt8(streamByte);
        CurrentStreamNumber = streamByte & 0x7F;
        if (MediaObjectNumberLengthType == 0 || OffsetIntoMediaObjectLengthType == 0 || ReplicatedDataLengthType == 0) {
            DistrustElement();
            return;
        }
        ReadByLengthType(MediaObjectNumberLengthType);
        const uint32_t offsetIntoObject = ReadByLengthType(OffsetIntoMediaObjectLengthType);
        const uint32_t replicated = ReadByLengthType(ReplicatedDataLengthType);
        auto found = Streams.find(CurrentStreamNumber);
        if (replicated == 1) {
            SkipBytes(1);  // presentation time delta
            // Compressed payloads: the offset field is the presentation time, and the data
            // holds several whole objects, each led by its size (counted with the data below).
            if (found != Streams.end() && IsElementIntact()) NoteFirstPresentationTime(found->second, offsetIntoObject);
        } else if (replicated >= 2 && replicated <= 7) {
            SkipAtMost(replicated);
        } else if (replicated >= 8) {
            uint32_t presentationTime = 0;
            ReadUInt32LE(sizeOfMediaObject);
            ReadUInt32LE(presentationTime);
            if (replicated > 8) ReadPayloadExtensionData(replicated - 8);
            if (found != Streams.end() && IsElementIntact()) {
                if (found->second.Kind == Stream_Video) CountPresentationTime(found->second, presentationTime);
                NoteFirstPresentationTime(found->second, presentationTime);
            }
        }
        if (!IsElementIntact()) return;
        if (found != Streams.end() && offsetIntoObject == 0 && replicated != 1) ++found->second.MediaObjects;

        uint64_t payloadLength = 0;
        if (MultiplePayloadsPresent) {
            if (PayloadLengthType == 0) {
                DistrustElement();
                return;
            }
            payloadLength = ReadByLengthType(PayloadLengthType);
        } else {
            if (BytesLeft() <= PaddingLength) {
                DistrustElement();
                return;
            }
            payloadLength = BytesLeft() - PaddingLength;
        }
        if (!IsElementIntact() || payloadLength + PaddingLength > BytesLeft()) {
            DistrustElement();
            return;
        }

        if (replicated == 1 && found != Streams.end()) CountCompressedObjects(found->second, payloadLength);
        WmStreamRecord& record = Streams[CurrentStreamNumber];
        File__Analyze* parser = record.Parser.get();
        if (parser != nullptr && record.SearchingPayload) {
            bool complete = true;
            if (payloadLength != sizeOfMediaObject) {
                // One media object in several payloads: follow what is left of it.
                const uint32_t whole = MediaObjectBytesLeft != 0 ? MediaObjectBytesLeft : sizeOfMediaObject;
                MediaObjectBytesLeft = whole - static_cast<uint32_t>(payloadLength);
                complete = MediaObjectBytesLeft == 0;
            }
            // A VC-1 frame ends with the last payload of its media object.
            if (auto* vc1 = dynamic_cast<File_Vc1*>(parser)) vc1->FramesAreComplete = complete;
            CurrentElementCode = CurrentStreamNumber;
            FeedSubParser(parser, BufferData + BufferCursor + ElementCursor, payloadLength);
            ElementCursor += payloadLength;
            if (parser->StatusBits[IsFinished]) {
                StopSearching(record);
            } else if (record.PresentationTimeChanges >= kEnoughTimeChanges && quick) {
                parser->DropSyncAfterSeek();
                StopSearching(record);
            }
        } else {
            ElementCursor += payloadLength;
            if (record.SearchingPayload && record.Kind == Stream_Video &&
                record.PresentationTimeChanges >= kEnoughTimeChanges) {
                StopSearching(record);
            }
        }
    }

    SkipAtMost(PaddingLength);
    if (SearchingStreamCount == 0 || (PacketCount >= kQuickPacketCount && quick)) {
        // Packets after this one are passed over: what was counted is not all.
        if (SatAdd(SatAdd(BufferFileOffset, BufferCursor), ElementLength) < DataObjectEnd) DataSkipped = true;
        RequestSeek(DataObjectEnd);
    }
}

// The sub-payloads of a compressed payload, each a whole media object led by a byte of its
// size; data that does not end with the last of them leaves the objects uncounted.
void File_Wm::CountCompressedObjects(WmStreamRecord& record, uint64_t payloadLength) {
    const uint64_t start = BufferCursor + ElementCursor;
    if (start > BufferLength || payloadLength > BufferLength - start) {
        record.MediaObjectsCounted = false;
        return;
    }
    const uint8_t* data = BufferData + start;
    uint64_t at = 0, objects = 0;
    while (at < payloadLength) {
        at += 1 + static_cast<uint64_t>(data[at]);
        ++objects;
    }
    if (at != payloadLength) {
        record.MediaObjectsCounted = false;
        return;
    }
    record.MediaObjects += objects;
}

void File_Wm::ReadPayloadExtensionData(uint32_t count) {
    const uint64_t end = ElementCursor + count;
    auto found = Streams.find(CurrentStreamNumber);
    if (found != Streams.end()) {
        for (const WmPayloadExtensionSystem& system : found->second.ExtensionSystems) {
            if (system.Code != kTimestampExtension) break;
            PushElementLevel();
            ReadTimestampExtension();
            PopElementLevel();
            if (!IsElementIntact()) return;
        }
    }
    if (ElementCursor < end) SkipAtMost(end - ElementCursor);
}

void File_Wm::ReadTimestampExtension() {
    uint64_t timestamp = 0;
    SkipBytes(2 + 4 + 4);
    ReadUInt64LE(timestamp);
    SkipBytes(24);
    if (!IsElementIntact()) return;
    WmStreamRecord& record = Streams[CurrentStreamNumber];
    if (record.FirstTimestamp == WmStreamRecord::kNoTimestamp && timestamp != kAll) {
        record.FirstTimestamp = timestamp / 10000;
    }
}

// ---- Finishing ----

void File_Wm::FinishFrameRate(WmStreamRecord& record) {
    const uint64_t pos = record.StreamPos;
    std::vector<std::pair<uint32_t, uint32_t>> most;  // counted 30 times or more
    size_t problems = 0;                               // counted 5 times or more
    for (const auto& [delta, count] : record.PresentationTimeDeltas) {
        if (count >= 30) most.emplace_back(delta, count);
        if (count >= 5) ++problems;
    }
    const uint64_t atpf = record.AverageTimePerFrame;
    auto nominal = [&]() {
        if (atpf > 0) FillFieldByName(Stream_Video, pos, "FrameRate_Nominal", FormatFloat32(10000000.0f / atpf, 3), true);
    };
    if (most.empty() || (most.size() == 1 && problems > 1) || (most.size() == 2 && problems > 2)) {
        if (atpf > 0) FillFieldByName(Stream_Video, pos, "FrameRate", FormatFloat32(10000000.0f / atpf, 3), true);
    } else if (most.size() == 1) {
        if (most[0].first > 1) FillFieldByName(Stream_Video, pos, "FrameRate", FormatFloat32(1000.0f / most[0].first, 3), true);
        nominal();
    } else if (most.size() == 2) {
        const double d1 = most[0].first, d2 = most[1].first, c1 = most[0].second, c2 = most[1].second;
        FillFieldByName(Stream_Video, pos, "FrameRate", FormatFloat64(1000 / ((d1 * c1 + d2 * c2) / (c1 + c2)), 3), true);
        nominal();
    } else {
        FillFieldByName(Stream_Video, pos, "FrameRate_Mode", u"VFR");
        nominal();
    }
}

void File_Wm::FinishStreamTime(const WmStreamRecord& record, StreamKind kind, uint64_t pos) {
    if (kind != Stream_Video && kind != Stream_Audio) return;
    // Every packet was read: a video stream holds the media objects counted (one a frame).
    const bool counted = !DataSkipped && record.MediaObjectsCounted && record.MediaObjects != 0;
    if (kind == Stream_Video && counted)
        FillFieldByName(kind, pos, "FrameCount", FormatUInt64(record.MediaObjects), true);
    // A stream whose first object is presented after the preroll lasts from it to the end of
    // the file's play time, not the whole of it.
    if (record.FirstPresentationTime == WmStreamRecord::kNoTime || record.FirstPresentationTime <= FilePreroll ||
        !GetFieldByName(kind, pos, "Duration").empty())
        return;
    const uint64_t play = GetFieldByName(Stream_General, 0, "Duration").ParseUInt64();
    const uint64_t start = record.FirstPresentationTime - FilePreroll;
    if (play <= start) return;
    const double rate = kind == Stream_Video ? GetFieldByName(kind, pos, "FrameRate").ParseFloat64() : 0;
    if (rate > 0) {
        // The whole frames of that time, the duration following from them.
        if (GetFieldByName(kind, pos, "FrameCount").empty())
            FillFieldByName(kind, pos, "FrameCount", WideText().AssignFloat64(static_cast<double>(play - start) * rate / 1000, 0));
    } else {
        FillFieldByName(kind, pos, "Duration", FormatUInt64(play - start));
    }
}

void File_Wm::FinalizeStreamFields() {
    for (auto& [number, record] : Streams) {
        File__Analyze* parser = record.Parser.get();
        // A stream the header gave no kind to shows only what its parser found in it.
        if (record.Kind == Stream_None) {
            if (parser == nullptr || parser->CountStreamsOrFields(Stream_Audio, kNone) == 0) continue;
            record.StreamPos = AddStream(Stream_Audio);
            record.Kind = Stream_Audio;
        }
        const StreamKind kind = record.Kind;
        const uint64_t pos = record.StreamPos;
        if (pos >= CountStreamsOrFields(kind, kNone)) continue;

        for (const auto& [name, value] : record.Info) FillFieldByName(kind, pos, name.c_str(), value, true);
        for (const WmCodecInfo& info : CodecInfos) {
            if ((kind == Stream_Video && info.Type == 1) || (kind == Stream_Audio && info.Type == 2)) {
                FillFieldByName(kind, pos, "CodecID_Description", info.Info, true);
                FillFieldByName(kind, pos, "Codec_Description", info.Info, true);
            }
        }
        if (kind == Stream_Video) FinishFrameRate(record);
        if (record.AverageBitRate > 0) FillNamedUInt32(kind, pos, "BitRate", record.AverageBitRate, true);
        if (record.LanguageIndex != 0xFFFF && record.LanguageIndex < Languages.size()) {
            FillFieldByName(kind, pos, "Language", Languages[record.LanguageIndex]);
        } else if (!LanguageForAll.empty()) {
            FillFieldByName(kind, pos, "Language", LanguageForAll);
        }

        if (parser != nullptr) {
            const WideText profile = kind == Stream_Video ? GetFieldByName(Stream_Video, pos, "Format_Profile") : WideText();
            FinishSubParserAtEnd(parser);
            if (parser->GetFieldByName(Stream_Video, 0, "Format") == u"MPEG Video") {
                for (const char* name : {"Width", "Height", "PixelAspectRatio", "DisplayAspectRatio"}) {
                    ClearFieldByName(Stream_Video, pos, name);
                }
            }
            if (record.FirstTimestamp != WmStreamRecord::kNoTimestamp) {
                FillNamedUInt64(kind, pos, "Delay", record.FirstTimestamp);
                FillFieldByName(kind, pos, "Delay_Source", u"Container");
            }
            MergeStream(parser, kind, 0, pos, true);
            if (!profile.empty() && profile.starts_with(GetFieldByName(Stream_Video, pos, "Format_Profile"))) {
                FillFieldByName(Stream_Video, pos, "Format_Profile", profile, true);
            }
        }
        FinishStreamTime(record, kind, pos);
    }
    if (CountStreamsOrFields(Stream_Video, kNone) == 0 && CountStreamsOrFields(Stream_Image, kNone) == 0) {
        FillFieldByName(Stream_General, 0, "InternetMediaType", u"audio/x-ms-wma", true);
    }
    if (!SourceFileName.empty()) Streams.clear();
}

}  // namespace LumoraLib
