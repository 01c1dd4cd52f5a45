/*
 * Parses the single text header line of a YUV4MPEG2 file and derives the stream's fields from it,
 * without reading a frame. CheckLeadingSignature matches the signature and looks for the line feed
 * that ends the header, leaving its offset in HeaderEnd. ReadLeadingHeader depends on that offset:
 * it takes that many bytes, splits them at spaces and fills one field or more per known tag. Frame
 * count and bit rate are then calculated from the picture size, the chroma layout and the file
 * size.
 */
#include "parsers/video/file_y4m.h"

#include <cstring>

#include "util/wide_text_list.h"

namespace LumoraLib {

namespace {

constexpr char kSignature[] = "YUV4MPEG2 ";
// Leaves out the literal's terminating zero but includes its trailing space, so the word must be
// followed by a space to match.
constexpr uint64_t kSignatureSize = 10;
// Every frame begins with "FRAME" and a line feed.
constexpr uint64_t kFrameLineSize = 6;

// The two parts of an "n:d" value; a part that does not parse is 0.
void SplitRatio(const WideText& value, double& numerator, double& denominator) {
    const size_t colon = value.find(u':');
    if (colon == WideText::npos) {
        numerator = WideText(value).ParseFloat64();
        // A zero denominator makes both callers drop the value, so "25" without a colon fills
        // nothing, while "30000:1001" gives 29.970.
        denominator = 0;
        return;
    }
    numerator = WideText(value.substr(0, colon)).ParseFloat64();
    denominator = WideText(value.substr(colon + 1)).ParseFloat64();
}

}  // namespace

File__Analyze* CreateFileY4m() { return new File_Y4m(); }

File_Y4m::File_Y4m() {
    ParserLabel = u"YUV4MPEG2";
    IsElementaryInput = true;
    // No frame counter: the frames are never read, so a count of them would say 0.
}

File_Y4m::~File_Y4m() = default;

void File_Y4m::SetUpAcceptedStreams() {
    FillFieldByName(Stream_General, 0, "Format", u"YUV4MPEG2");
    AddStream(Stream_Video);
    FillFieldByName(Stream_Video, 0, "Format", u"YUV");
    FillFieldByName(Stream_Video, 0, "ColorSpace", u"YUV");
}

bool File_Y4m::CheckLeadingSignature() {
    // Too few bytes to compare is not a mismatch: it returns false without rejecting, as does a
    // header whose line feed has not arrived. HeaderEnd keeps its place between calls, so the
    // search resumes there.
    if (BufferData == nullptr || BufferLength <= 9) return false;
    if (BufferLength < kSignatureSize || std::memcmp(BufferData, kSignature, kSignatureSize) != 0) {
        Reject();
        return false;
    }
    while (HeaderEnd < BufferLength && BufferData[HeaderEnd] != 0x0A) ++HeaderEnd;
    if (HeaderEnd >= BufferLength) return false;
    MarkAccepted();
    return true;
}

void File_Y4m::ReadLeadingHeader() {
    WideText header;
    // The first comparison keeps the unsigned subtraction from wrapping. On failure the header
    // stays empty, so no tag is read and both sides remain 0.
    if (ElementLength < ElementCursor || ElementLength - ElementCursor < HeaderEnd) {
        DistrustElement();
    } else {
        header.AssignLocalCounted(reinterpret_cast<const char*>(BufferData + BufferCursor + ElementCursor),
                                  static_cast<size_t>(HeaderEnd));
        ElementCursor += HeaderEnd;
    }

    WideTextList items;
    items.ChangeSeparator(WideText(u" "));
    items.SplitText(header);

    uint64_t width = 0, height = 0, chromaFactor = 0, chromaDivisor = 1;
    double frameRate = 0;
    // Item 0 is the signature word, so tags start at 1.
    for (size_t k = 1; k < items.size(); ++k) {
        const WideText& item = items[k];
        // Two spaces in a row give an empty item, which has no tag letter to read.
        if (item.empty()) continue;
        const WideText value(item.substr(1));
        switch (item[0]) {
            case u'W':
                width = value.ParseUInt64();
                FillNamedUInt64(Stream_Video, 0, "Width", width);
                break;
            case u'H':
                height = value.ParseUInt64();
                FillNamedUInt64(Stream_Video, 0, "Height", height);
                break;
            case u'F': {
                double n = 0, d = 0;
                SplitRatio(value, n, d);
                if (n != 0 && d != 0) {
                    frameRate = n / d;
                    FillNamedFloat64(Stream_Video, 0, "FrameRate", frameRate, 3);
                }
                break;
            }
            case u'A': {
                double n = 0, d = 0;
                SplitRatio(value, n, d);
                if (n != 0 && d != 0) FillNamedFloat64(Stream_Video, 0, "PixelAspectRatio", n / d, 3);
                break;
            }
            case u'I':
                if (item.size() != 2) break;
                if (item[1] == u'p') {
                    FillFieldByName(Stream_Video, 0, "ScanType", u"Progressive");
                } else if (item[1] == u't') {
                    FillFieldByName(Stream_Video, 0, "ScanType", u"Interlaced");
                    FillFieldByName(Stream_Video, 0, "ScanOrder", u"TFF");
                } else if (item[1] == u'b') {
                    FillFieldByName(Stream_Video, 0, "ScanType", u"Interlaced");
                    FillFieldByName(Stream_Video, 0, "ScanOrder", u"BFF");
                } else if (item[1] == u'm') {
                    FillFieldByName(Stream_Video, 0, "ScanType", u"Mixed");
                }
                break;
            case u'C':
                // Factor over divisor is the bytes per pixel at 8 bits: 3/2, 2 or 3. With any
                // other layout, or no C tag, the factor stays 0 and neither frame count nor bit
                // rate is filled.
                if (item == u"C420jpeg" || item == u"C420paldv" || item == u"C420") {
                    FillFieldByName(Stream_Video, 0, "ChromaSubsampling", u"4:2:0");
                    chromaFactor = 3;
                    chromaDivisor = 2;
                } else if (item == u"C422") {
                    FillFieldByName(Stream_Video, 0, "ChromaSubsampling", u"4:2:2");
                    chromaFactor = 2;
                    chromaDivisor = 1;
                } else if (item == u"C444") {
                    FillFieldByName(Stream_Video, 0, "ChromaSubsampling", u"4:4:4");
                    chromaFactor = 3;
                    chromaDivisor = 1;
                }
                break;
            default:
                break;
        }
    }

    // Sides are bounded, so the product stays far inside 64 bits and is never 0 here.
    if (width != 0 && height != 0 && chromaFactor != 0 && width <= kMaxSide && height <= kMaxSide) {
        // Multiplying first keeps 3/2 from truncating to 1: 352x288 in 4:2:0 gives 288 * 3 * 352 /
        // 2 = 152064 bytes.
        const uint64_t frameSize = height * chromaFactor * width / chromaDivisor;
        if (TotalFileSize != kNone) {
            // The file size includes the header line, but the integer division drops it as long as
            // it is shorter than one frame with its "FRAME" line.
            FillNamedUInt64(Stream_Video, 0, "FrameCount", TotalFileSize / (frameSize + kFrameLineSize));
        }
        if (frameRate != 0) {
            FillNamedFloat64(Stream_Video, 0, "BitRate", static_cast<double>(frameSize) * 8 * frameRate, 3);
        }
    }
    FinishEarlyIfQuick();
}

}  // namespace LumoraLib
