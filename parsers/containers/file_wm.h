// File_Wm: Advanced Systems Format files (Windows Media audio and video, DVR-MS).
//
// An ASF file is a run of objects, each a 16-byte GUID and a 64-bit size (the 24-byte header
// included). The Header Object holds the objects that describe the file and its streams (file
// properties, one Stream Properties Object per stream, codec list, content descriptions,
// metadata, markers), some of them inside a Header Extension Object; the Data Object holds
// fixed-size packets, each carrying one or more payloads of the streams; index objects come
// last. An object's code is the first 8 bytes of its GUID read as a little-endian number.
//
// MPEG audio (and the parsers not built yet, VC-1 and MPEG video, asked of the parser registry
// by name) get the payloads of their stream; the presentation times of video streams give the
// frame rate. Once no stream wants more payloads the rest of the Data Object is passed over by
// one jump. At the end each stream record becomes the stream's fields.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/file_analyze.h"

namespace LumoraLib {

struct WmPayloadExtensionSystem {
    uint64_t Code = 0;  // the first 8 bytes of the system's GUID
    uint16_t DataSize = 0;
};

struct WmCodecInfo {
    uint16_t Type = 0;  // 1 video, 2 audio
    WoxLib::WideText Info;
};

struct WmStreamRecord {
    static constexpr uint64_t kNoTimestamp = ~static_cast<uint64_t>(0);
    std::unique_ptr<File__Analyze> Parser;
    StreamKind Kind = Stream_None;
    uint64_t StreamPos = 0;
    uint64_t AverageTimePerFrame = 0;  // 100-ns units
    uint32_t AverageBitRate = 0;
    uint16_t LanguageIndex = 0xFFFF;
    std::map<std::string, WoxLib::WideText> Info;  // fields filled at the end, replacing
    bool SearchingPayload = false;
    uint32_t PreviousPresentationTime = 0;  // ms; 0: none yet
    uint32_t PresentationTimeChanges = 0;
    std::map<uint32_t, uint32_t> PresentationTimeDeltas;  // step (ms) to count
    std::vector<WmPayloadExtensionSystem> ExtensionSystems;
    uint64_t FirstTimestamp = kNoTimestamp;  // ms
    static constexpr uint32_t kNoTime = 0xFFFFFFFF;
    uint32_t FirstPresentationTime = kNoTime;  // ms, the preroll included
    // The media objects whose first payload was read; false when payloads of the stream were
    // compressed (several objects a payload).
    uint64_t MediaObjects = 0;
    bool MediaObjectsCounted = true;
};

class File_Wm : public File__Analyze {
public:
    // Lists read from the header grow within limits no real file reaches, so that a damaged
    // header cannot make them grow with the file.
    static constexpr size_t kMostExtensionSystems = 64;
    static constexpr size_t kMostLanguages = 1024;
    static constexpr size_t kMostPresentationTimeDeltas = 1024;
    static constexpr size_t kMostStreamAttributes = 256;

    File_Wm();
    ~File_Wm() override;

    std::map<uint16_t, WmStreamRecord> Streams;
    uint16_t CurrentStreamNumber = 0;
    std::vector<WoxLib::WideText> Languages;
    std::vector<WmCodecInfo> CodecInfos;
    WoxLib::WideText LanguageForAll;
    uint32_t MaximumDataPacketSize = 0xFFFFFFFF;
    uint32_t FilePreroll = 0;
    uint64_t AspectRatioX = 0;
    uint64_t AspectRatioY = 0;
    bool IsDvrMs = false;
    uint64_t PacketCount = 0;
    uint64_t SearchingStreamCount = 0;
    uint64_t DataObjectEnd = 0;
    uint32_t MediaObjectBytesLeft = 0;
    // Set from the Data Object's header on: elements inside the Data Object are packets.
    bool PacketHeaderMode = false;

    // The fields of the packet being read.
    uint32_t PaddingLength = 0;
    bool MultiplePayloadsPresent = false;
    uint8_t ReplicatedDataLengthType = 0;
    uint8_t OffsetIntoMediaObjectLengthType = 0;
    uint8_t MediaObjectNumberLengthType = 0;
    uint8_t PayloadLengthType = 0;
    uint8_t NumberOfPayloads = 1;

protected:
    void FinalizeStreamFields() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    // ---- Object layer ----
    bool InDataObject() const;
    // True when the whole object is here; otherwise the object waits for the rest.
    bool WaitForWholeObject();
    void SkipRest() { ElementCursor = ElementLength; }
    uint64_t BytesLeft() const { return ElementCursor < ElementLength ? ElementLength - ElementCursor : 0; }
    // Moves at most `count` bytes on, never past the object.
    void SkipAtMost(uint64_t count);
    // UTF-16LE text of `count` bytes, ending at its first zero unit; too short: empty and
    // the object distrusted.
    void ReadUtf16Text(uint64_t count, WoxLib::WideText& out);
    void ReadHeaderLevel2(uint64_t code);
    void ReadHeaderExtensionLevel3(uint64_t code);
    void ReadHeaderObject();
    void ReadFileProperties();
    void ReadMarker();
    void ReadScriptCommand();
    void ReadBitrateMutualExclusion();
    void ReadAdvancedMutualExclusion();
    void ReadStreamPrioritization();
    void ReadIndexParameters();

    // ---- Stream properties ----
    void ReadStreamProperties();
    void ReadAudioStreamFormat();
    void ReadAmrAudioFlags();
    void ReadVideoStreamFormat();
    void ReadJfifStreamFormat();
    void ReadDegradableJpegStreamFormat();
    void ReadBinaryStreamFormat();
    void ReadCodecList();
    void ReadExtendedStreamProperties();
    void ReadStreamBitrateProperties();
    void ReadLanguageList();

    // ---- Descriptive metadata ----
    void ReadContentDescription();
    void ReadExtendedContentDescription();
    void ReadMetadata();
    void ReadContentBranding();
    void ReadContentEncryption();
    void ReadExtendedContentEncryption();
    void ReadDigitalSignature();
    // A value of the given data type; the boolean is 4 bytes (extended content) or 2 (metadata).
    void ReadAttributeValue(uint16_t type, uint32_t length, uint8_t booleanSize, WoxLib::WideText& text,
                            uint64_t& number);
    void SkipLeakyBucketPairs(uint32_t length);
    void ApplyExtendedAttribute(const WoxLib::WideText& name, const WoxLib::WideText& text, uint64_t number);

    // ---- Data packets ----
    void ReadDataObjectHeader();
    void ReadDataPacket();
    void ReadPayloadExtensionData(uint32_t count);
    void ReadTimestampExtension();
    // A field of a packet whose width is given by a length type (0 absent, 1, 2 or 4 bytes).
    uint32_t ReadByLengthType(uint8_t type);
    void CountPresentationTime(WmStreamRecord& record, uint32_t presentationTime);
    static void NoteFirstPresentationTime(WmStreamRecord& record, uint32_t presentationTime) {
        if (record.FirstPresentationTime == WmStreamRecord::kNoTime) record.FirstPresentationTime = presentationTime;
    }
    void FinishStreamTime(const WmStreamRecord& record, StreamKind kind, uint64_t pos);
    // The packets were left before the Data Object's end (every wanted stream was done).
    bool DataSkipped = false;
    void StopSearching(WmStreamRecord& record);
    void CountCompressedObjects(WmStreamRecord& record, uint64_t payloadLength);
    void FinishFrameRate(WmStreamRecord& record);
};

File__Analyze* CreateFileWm();

}  // namespace LumoraLib
