// File_Ogg: Ogg bitstreams ('OggS' pages split into packets by their segment tables), and the
// packet forms other containers carry Ogg codecs in (16-bit length-prefixed packets, Xiph
// lacing).
//
// Every logical stream (serial number) gets a File_Ogg_SubElement that identifies its codec
// from the first packet and feeds the later ones to the codec's parser, asked of the parser
// registry by name; a codec whose parser is not built is described by its name alone. The
// first 256 KiB identify the streams; the last 256 KiB give the last granule positions, and so
// the audio durations.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Vorbis;

class File_Ogg_SubElement : public File__Analyze {
public:
    File_Ogg_SubElement();
    ~File_Ogg_SubElement() override;

    StreamKind IdentifiedKind = Stream_None;
    bool MultipleStreams = false;
    bool InAnotherContainer = false;
    uint64_t GranuleResolution = 0;
    // Theora granule positions: the key frame number above GranuleShift bits, the frames
    // since it below; frames last FrameRateDenominator / FrameRateNumerator seconds.
    bool TheoraGranules = false;
    uint8_t GranuleShift = 0;
    bool GranuleCountsFromOne = false;  // Theora 3.2.1 and later
    uint32_t FrameRateNumerator = 0;
    uint32_t FrameRateDenominator = 0;
    std::unique_ptr<File__Analyze> Parser;
    uint64_t LastBufferSize = 0;
    bool Identified = false;
    bool WithType = true;

protected:
    void CompleteStreamFields() override;
    void FinalizeStreamFields() override;
    void ReadLeadingHeader() override;
    bool CanReadElementHeader() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    void IdentifyStream();
    void ReadTheoraGranuleLayout(const uint8_t* p, uint64_t size);
    // A codec whose parser is asked of the registry by name; without it, a stream of the kind
    // named after the codec.
    void StartCodec(StreamKind kind, const char16_t* parserName, const char16_t* format);
    void AddNamedStream(StreamKind kind, const char16_t* format);
    void ReadOgmVideoHeader();
    void ReadOgmAudioHeader();
    void SkipSkeletonHead();
    void SkipSkeletonBone();
    void ReadCommentPacket();
    void FeedPacket();
    void MergeCodecParser();
};

struct OggStreamRecord {
    std::unique_ptr<File_Ogg_SubElement> Parser;
    StreamKind Kind = Stream_None;
    uint64_t Pos = ~static_cast<uint64_t>(0);
    bool SearchingPayload = true;
    uint64_t GranulePosition = 0;
    uint64_t GranuleResolution = 0;
    // Theora: where the stream starts, for a stream cut from a longer one. The granule
    // position of the first page on which a frame (data packet) ends, and the frames ending
    // on it; whether the packet left open at the end of a page is a frame.
    bool FirstFramesSeen = false;
    uint64_t FirstFramesGranule = 0;
    uint64_t FirstFramesCount = 0;
    bool OpenPacketIsFrame = false;
    // Vorbis: the same start, in samples. The samples the audio packets decode up to the
    // first granule position (each packet a quarter of its block and of the one before),
    // the block size of the last packet and of the packet left open at the end of a page
    // (0: not an audio packet); the first sample, once a granule position was met.
    uint64_t SamplesDecoded = 0;
    uint32_t PreviousBlock = 0;
    uint32_t OpenPacketBlock = 0;
    uint64_t FirstSample = 0;
    // The stream's parser is done, its start not yet placed: the stream is still to do.
    bool AwaitingStart = false;
};

class File_Ogg : public File__Analyze {
public:
    File_Ogg();
    ~File_Ogg() override;

    bool SizedBlocks = false;
    bool XiphLacing = false;
    uint32_t StreamsToDo = 0;
    bool ParsingEnd = false;
    bool Continued = false;
    bool EndOfStream = false;
    std::vector<uint64_t> ChunkSizes;
    bool LastChunkComplete = true;
    uint64_t PageGranule = ~static_cast<uint64_t>(0);  // of the page being read; -1: no packet ends on it
    std::map<uint64_t, OggStreamRecord> OggStreams;

protected:
    void CompleteStreamFields() override;
    void FinalizeStreamFields() override;
    bool FindSync() override;
    bool ConfirmSync() override;
    bool CheckLeadingSignature() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    // Whether the first pages of the stream give where it starts (Theora, Vorbis).
    bool CanPlaceStart(const File_Ogg_SubElement& sub) const;
    void NoteFirstTheoraFrames(OggStreamRecord& record);
    void NoteFirstVorbisSamples(OggStreamRecord& record, const File_Vorbis& vorbis, uint64_t packetsStart);
};

File__Analyze* CreateFileOgg();

}  // namespace LumoraLib
