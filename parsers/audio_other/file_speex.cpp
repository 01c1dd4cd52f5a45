/*
 * Each call of ReadElementBody gets one packet. For both formats the first packet is read as the
 * identification header, which accepts the stream and fills the audio fields, the second gives the
 * comments, and later ones are passed over. HeaderDone and PacketsAfterHeader carry that position
 * from call to call. Speex comments go through a Vorbis comment sub-parser whose streams are
 * merged into this one, while CELT comments are read here as a plain list. EndOfComments then
 * marks the stream filled and, below full parse speed, finished.
 */
#include "parsers/audio_other/file_speex.h"

#include <cstring>
#include <string>

#include "parsers/tags/file_vorbiscom.h"

namespace LumoraLib {

namespace {

// A text field of `count` bytes, cut at its first zero byte.
WoxLib::WideText FixedText(const std::string& bytes) {
    // The field need not hold a zero byte: without one, all its bytes are text. In a field of 20
    // bytes, "1.2" followed by zeros gives n = 3.
    const size_t zero = bytes.find('\0');
    const size_t n = zero == std::string::npos ? bytes.size() : zero;
    WoxLib::WideText text;
    text.AssignLocalCounted(bytes.data(), n);
    return text;
}

// Calls `each` with every text of the comment list: a u32 little-endian length, then that
// many bytes, until the element ends.
template <class Parser, class Each>
void ReadCommentList(Parser& parser, Each each) {
    // A pass reads at least the four bytes of a length, so the loop ends with the element even
    // when every length is 0.
    while (parser.ElementCursor < parser.ElementLength && parser.IsElementIntact()) {
        uint32_t length = 0;
        parser.ReadUInt32LE(length);
        if (!parser.IsElementIntact()) return;
        if (length == 0) continue;
        // The length is checked before it reaches ReadByteString. With 10 bytes left, a length of
        // 11 distrusts the element and ends the list; the texts already handed to `each` stay.
        if (length > parser.ElementLength - parser.ElementCursor) {
            parser.DistrustElement();
            return;
        }
        std::string bytes;
        parser.ReadByteString(length, bytes);
        WoxLib::WideText text;
        text.AssignLocalCounted(bytes.data(), bytes.size());
        if (!text.empty()) each(text);
    }
}

// The Speex comment packet is a Vorbis comment structure (vendor string, then key=value
// comments): its fields describe the stream and the file, never over what the header says.
void ReadSpeexComments(File__Analyze& speex) {
    // The fields are merged into the audio stream that the header added, so nothing is done before
    // acceptance. The cursor test keeps the subtraction below from wrapping.
    if (!speex.StatusBits[IsAccepted] || speex.BufferData == nullptr || speex.BufferCursor > speex.BufferLength) return;
    const uint64_t inBuffer = speex.BufferLength - speex.BufferCursor;
    // The sub-parser gets a raw pointer into this buffer, so the whole element must lie inside it,
    // with the cursor before the buffer's end.
    if (speex.ElementCursor >= inBuffer || speex.ElementLength > inBuffer) return;
    File_VorbisCom comments;
    comments.CodecStreamKind = Stream_Audio;
    comments.TrackStreamKind = Stream_Audio;
    comments.FileStreamKind = Stream_General;
    speex.StartSubParser(&comments, speex.TotalFileSize);
    speex.FeedSubParser(&comments, speex.BufferData + speex.BufferCursor + speex.ElementCursor,
                        speex.ElementLength - speex.ElementCursor);
    // This packet is all the data the sub-parser will get, so it is finished here if it has not
    // finished by itself, before its streams are merged.
    if (!comments.StatusBits[IsFinished]) comments.MarkFinished();
    if (!comments.StatusBits[IsAccepted]) return;
    speex.MergeStream(&comments, Stream_General, 0, 0, false);
    speex.MergeStream(&comments, Stream_Audio, 0, 0, false);
    if (comments.CountStreamsOrFields(Stream_Menu, File__Base::kNone) != 0)
        speex.MergeStream(&comments, Stream_Menu, 0, 0, false);
}

// After the comment list: filled, and finished unless every packet is to be read.
void EndOfComments(File__Analyze& parser) {
    // With NeverStopEarly set, the stream is not even marked filled here. Otherwise filled comes
    // before finished, and at parse speed 1.0 the stream stays open while ReadElementBody passes
    // over the audio packets.
    if (parser.StatusBits[IsFinished] || parser.NeverStopEarly) return;
    if (!parser.StatusBits[IsFilled]) parser.MarkFilled();
    if (parser.ParseSpeedSetting != 1.0f) parser.MarkFinished();
}

}  // namespace

File__Analyze* CreateFileSpeex() { return new File_Speex(); }
File__Analyze* CreateFileCelt() { return new File_Celt(); }

File_Speex::File_Speex() { ParserLabel = u"Speex"; }
File_Speex::~File_Speex() = default;

File_Celt::File_Celt() { ParserLabel = u"CELT"; }
File_Celt::~File_Celt() = default;

void File_Speex::ReadElementBody() {
    if (HeaderDone) {
        // Only the packet after the header is the comment list; audio packets follow it.
        if (PacketsAfterHeader++ == 0) {
            // The comments must be merged before EndOfComments, which may finish the stream.
            ReadSpeexComments(*this);
            EndOfComments(*this);
        }
        ElementCursor = ElementLength;
        return;
    }
    // Set before anything is checked, so a cut or unknown header still counts as the first packet.
    // The next packet then finds no accepted stream, and ReadSpeexComments returns at once.
    HeaderDone = true;
    // The reads from here on take 80 bytes: 32 up to the version id and 48 after it. A shorter
    // packet fails one of the two intact checks, and the stream is not accepted.
    SkipBytes(8);
    std::string versionBytes;
    ReadByteString(20, versionBytes);
    const WoxLib::WideText version = FixedText(versionBytes);
    uint32_t versionId = 0;
    ReadUInt32LE(versionId);
    // The layout below is read for version id 1 alone; with another id the method returns before
    // the stream is accepted.
    if (!IsElementIntact() || versionId != 1) return;
    uint32_t headerSize = 0, rate = 0, channels = 0, bitRate = 0, vbr = 0;
    ReadUInt32LE(headerSize);
    ReadUInt32LE(rate);
    SkipBytes(8);
    ReadUInt32LE(channels);
    ReadUInt32LE(bitRate);
    SkipBytes(4);
    ReadUInt32LE(vbr);
    SkipBytes(16);
    if (!IsElementIntact()) return;
    // Bytes beyond the stated header are passed over with it.
    ElementCursor = ElementLength;
    // Acceptance waits until the whole header has been read, so a cut header fills no field. The
    // audio stream must be added before fields are filled at its index 0.
    MarkAccepted();
    AddStream(Stream_Audio);
    FillFieldByName(Stream_Audio, 0, "Format", u"Speex");
    FillFieldByName(Stream_Audio, 0, "Codec", u"Speex");
    if (!version.empty()) FillFieldByName(Stream_Audio, 0, "Encoded_Library", version);
    FillNamedUInt32(Stream_Audio, 0, "SamplingRate", rate);
    FillNamedUInt32(Stream_Audio, 0, "Channel(s)", channels);
    // The rate is a signed number: the bytes FF FF FF FF read as -1, and no BitRate is filled
    // then.
    if (static_cast<int32_t>(bitRate) != -1) FillNamedInt32(Stream_Audio, 0, "BitRate", static_cast<int32_t>(bitRate));
    FillFieldByName(Stream_Audio, 0, "BitRate_Mode", vbr != 0 ? u"VBR" : u"CBR");
}

void File_Celt::ReadElementBody() {
    if (HeaderDone) {
        if (PacketsAfterHeader++ == 0) {
            ReadCommentList(*this, [this](const WoxLib::WideText& text) {
                // A text with "CELT " anywhere in it is taken as the encoder's. What
                // ExtractBetween gives for the marks "CELT " and " (" is the version, used alone
                // and again after "CELT " for the full name. Other texts become Comment fields.
                if (text.find(u"CELT ") == WoxLib::WideText::npos) {
                    FillFieldByName(Stream_Audio, 0, "Comment", text);
                    return;
                }
                const WoxLib::WideText version = text.ExtractBetween(WoxLib::WideText(u"CELT "), WoxLib::WideText(u" ("));
                FillFieldByName(Stream_Audio, 0, "Encoded_Library", WoxLib::WideText(u"CELT ") + version);
                FillFieldByName(Stream_Audio, 0, "Encoded_Library/Name", u"CELT");
                FillFieldByName(Stream_Audio, 0, "Encoded_Library/Version", version);
            });
            EndOfComments(*this);
        }
        ElementCursor = ElementLength;
        return;
    }
    HeaderDone = true;
    SkipBytes(8);
    std::string versionBytes;
    ReadByteString(20, versionBytes);
    const WoxLib::WideText version = FixedText(versionBytes);
    SkipBytes(4);
    SkipBytes(4);
    uint32_t rate = 0, channels = 0;
    ReadUInt32LE(rate);
    ReadUInt32LE(channels);
    SkipBytes(16);
    // The CELT header takes 60 bytes (8 + 20 + 4 + 4 + 4 + 4 + 16); a shorter packet is not
    // accepted.
    if (!IsElementIntact()) return;
    MarkAccepted();
    AddStream(Stream_Audio);
    FillFieldByName(Stream_Audio, 0, "Format", u"CELT");
    FillFieldByName(Stream_Audio, 0, "Codec", u"CELT");
    if (version.empty()) return;
    FillNamedUInt32(Stream_Audio, 0, "SamplingRate", rate);
    FillNamedUInt32(Stream_Audio, 0, "Channel(s)", channels);
}

}  // namespace LumoraLib
