// File_Mpega: MPEG-1, MPEG-2 and MPEG-2.5 audio, layers 1, 2 and 3, as whole files (with
// the tags around them) or as an elementary stream fed by a container.
//
// The parser synchronises on a chain of frame headers, then walks the stream frame header
// by frame header: it counts frames and bit rates, reads the VBR headers of the first frames
// (Xing / Info with the LAME tag, VBRI) and looks for an encoder name; the audio itself is
// never decoded.
#pragma once

#include <cstdint>
#include <map>

#include "framework/file_analyze.h"
#include "parsers/tags/file_tags_helper.h"

namespace LumoraLib {

// The frame header tables, indexed by the raw header codes (version id, layer code,
// bit-rate index, sampling-frequency index).
struct MpegAudioHeader {
    uint8_t Id = 0;                      // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5, 1 reserved
    uint8_t Layer = 0;                   // 3 layer 1, 2 layer 2, 1 layer 3, 0 reserved
    uint8_t BitRateIndex = 0;
    uint8_t SamplingFrequencyIndex = 0;
    bool ProtectionAbsent = false;
    bool Padding = false;
    bool Copyright = false;
    bool Original = false;
    uint8_t Mode = 0;                    // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    uint8_t ModeExtension = 0;
    uint8_t Emphasis = 0;

    static MpegAudioHeader FromBytes(const uint8_t* b);
    uint32_t SamplingRate() const;       // Hz; 0 for reserved codes
    uint32_t BitRateKbps() const;        // 0 for free-format and reserved codes
    uint32_t SamplesPerFrame() const;    // 384, 576 or 1152
    // The frame length in bytes; 0 when a table gives 0 (the header is not valid).
    uint32_t FrameLength() const;
    // As FrameLength without the padding slot.
    uint32_t FrameLengthWithoutPadding() const;
};

// Whether four bytes may start a frame: the sync bits, a bit-rate index other than 15 and
// a sampling-frequency index other than 3.
bool IsMpegAudioCandidate(const uint8_t* b);
// The length of the frame whose header starts at b (a candidate), 0 when it is not valid.
uint32_t MpegAudioFrameLengthAt(const uint8_t* b);

class File_Mpega : public File__Analyze, public File__Tags_Helper {
public:
    File_Mpega();
    ~File_Mpega() override;

    // Set by a creator before the first byte is fed.
    uint64_t FramesToParse = 128;        // frames before the parser fills
    bool DelayFromLeadingBytes = false;  // report the bytes before the first frame as Delay

    // Findings (read back by tests and creators through the streams).
    WoxLib::WideText BitRateModeText;
    WoxLib::WideText BitRateNominalText;
    WoxLib::WideText BitRateMinimumText;
    WoxLib::WideText EncodedLibrary;
    WoxLib::WideText EncodedLibrarySettings;
    std::map<uint32_t, uint64_t> BitRateHistogram;  // frames seen per bit rate (kbit/s)
    uint64_t LastFrameEnd = kNone;       // file offset just after the last frame parsed
    uint64_t StreamBytes = 0;            // audio bytes (VBR header, or computed at finish)
    uint32_t VbrFrameCount = 0;          // frame count of a Xing or VBRI header
    uint32_t VbrQuality = 0;
    uint32_t NominalBitRate = 0;         // bit/s
    uint64_t PackStartCount = 0;         // MPEG pack start codes met before the first frame
    MpegAudioHeader Header;              // the last header read

protected:
    void CompleteStreamFields() override;
    void FinalizeStreamFields() override;
    bool FindSync() override;
    bool ConfirmSync() override;
    bool CheckLeadingSignature() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    bool ReadXingHeader(const uint8_t* body, uint64_t length);
    bool ReadVbriHeader(const uint8_t* body, uint64_t length);
    void ReadLameTag(const uint8_t* body, uint64_t length, uint64_t at);
    bool DetectEncoder(const uint8_t* body, uint64_t length);
    // A byte count of a VBR header that the file can hold from the current frame on.
    bool FitsTheFile(uint64_t bytes) const;
    // Fills Delay from the bytes before the first frame (when asked for and known).
    void FillDelayFromLeadingBytes();
    // The frame reached the end of the audio data (the start of the trailing tags, or the
    // end of what a container fed).
    bool EndsAudio(uint64_t bufferPosition) const;

    bool HeaderValid = false;
    // Frames that carried a VBR header (Xing, Info, VBRI) instead of audio.
    uint64_t VbrHeaderFrames = 0;
    uint64_t VbrHeaderBytes = 0;       // the bytes of those frames
    uint64_t AudioFrameBytes = 0;      // the bytes of the audio frames walked
    bool FramesPassedOver = false;     // the walk jumped towards the end of the file
};

File__Analyze* CreateFileMpega();

}  // namespace LumoraLib
