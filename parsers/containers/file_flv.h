// File_Flv: Flash Video files.
//
// A 9-byte file header ("FLV", version, audio/video flags, data offset), then a run of tags,
// each preceded by the size of the tag before it. One element per tag: the 4-byte previous
// tag size, the 11-byte tag header and the tag data. Audio and video tags begin with a codec
// byte that describes the stream; AVC video, MPEG audio and AAC audio are handed to their
// stream parsers, asked of the parser registry by name (a stream whose parser is not built
// keeps what the container says). Script-data tags carry AMF0 metadata (onMetaData). The tag
// timestamps give the durations, delays and the frame rate.
//
// With every byte wanted (ParseSpeed 1.0) the tags are read from first to last; at a lower
// ParseSpeed, once each stream is identified, the parser jumps to the end and walks back
// through the previous-tag sizes to find the last timestamps.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/file_analyze.h"

namespace LumoraLib {

struct FlvStreamRecord {
    static constexpr uint32_t kUnset = 0xFFFFFFFF;
    std::unique_ptr<File__Analyze> Parser;  // the stream parser, when one was created
    uint32_t TimeStampStart = kUnset;
    uint32_t TimeStampEnd = kUnset;
    // The positive steps between a tag's timestamp and the one before, kept as a running sum
    // so that a long file costs no memory.
    uint64_t TimeStampGapSum = 0;
    uint64_t TimeStampGapCount = 0;
    // The tags of this kind that carry a frame, counted while walking forwards.
    uint64_t FrameTags = 0;
};

class File_Flv : public File__Analyze {
public:
    // The end marker: the last previous-tag size of the file, met while walking backwards.
    static constexpr uint64_t kEndMarkerCode = ~static_cast<uint64_t>(0);
    // Objects and arrays nested deeper than this end the reading of the script tag.
    static constexpr uint32_t kMaxAmfNesting = 32;
    // The largest element: a 24-bit data size and the 15 bytes before the data.
    static constexpr uint64_t kLargestElement = 0xFFFFFF + 15;

    File_Flv();
    ~File_Flv() override;

    FlvStreamRecord Streams[3];  // indexed by StreamKind: General (unused), Video, Audio
    bool VideoStillNeeded = false;
    bool AudioStillNeeded = false;
    bool FrameRateDetected = false;
    std::vector<uint32_t> VideoTimeStamps;
    uint32_t CurrentTimeStamp = 0;
    bool SearchingLastTag = false;
    // The walk back from the end was taken: not every tag was read.
    bool WalkedBack = false;
    // The kind whose frame the current audio or video tag carries (Stream_Max: none).
    StreamKind FrameTagKind = Stream_Max;
    // The latest end of the video and audio streams (ms from 0).
    uint64_t LastStreamEnd = 0;
    bool MetaDataUntrusted = false;
    uint32_t PreviousTagSize = 0xFFFFFFFF;
    double MetaDuration = 0;
    uint8_t AmfDepth = 0;
    std::map<uint8_t, bool> AmfObjectEnded;

protected:
    void ResetAfterSeek() override;
    void CompleteStreamFields() override;
    void FinalizeStreamFields() override;
    bool FindSync() override;
    void ReadLeadingHeader() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    void ReadRealMediaTag();
    void FinishStreamDuration(StreamKind kind);
    void DecideAfterTag();
    void JumpToLastTag();
    void ReadUInt24BE(uint32_t& out);
    void SkipRest() { ElementCursor = ElementLength; }
    bool DataLeft() const { return ElementCursor < ElementLength; }
    const uint8_t* RestData() const { return BufferData + BufferCursor + ElementCursor; }
    uint64_t RestSize() const { return ElementLength - ElementCursor; }
    // Creates the registry's parser of that name as the stream's parser; false when it is not built.
    bool CreateStreamParser(StreamKind kind, const char16_t* name);
    void FeedRest(File__Analyze* parser);

    // ---- Script data ----
    void ReadScriptDataTag();
    void ReadScriptDataPair();
    void ReadAmfProperty(const std::string& prefix);
    void ReadAmfValue(const std::string& name);
    // The object-end marker (empty name, marker 9) that closes an ECMA array, when it is next.
    void SkipAmfEndMarker();
    void ApplyAmfNumber(const std::string& name, double v);
    void ApplyAmfString(const std::string& name, std::string text, bool longString);
    uint32_t AmfNesting = 0;

    // ---- Audio and video tags ----
    void ReadVideoTag();
    void ReadAudioTag();
    void ReadSorensonH263Header();
    void ReadScreenVideoHeader(int version);
    void ReadVp6Header(bool withAlpha);
    void ReadAvcPacket();
    void FeedMpegAudio();
    void ReadAacPacket();
};

File__Analyze* CreateFileFlv();

}  // namespace LumoraLib
