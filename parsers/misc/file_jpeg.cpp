/*
 * Describes JPEG pictures and JPEG 2000 codestreams by walking their markers, as files of their
 * own or inside a container. FindSync and ConfirmSync place the cursor on a marker,
 * ReadElementHeader sizes the segment and ReadElementBody hands it to the reader for that marker.
 * The frame header (SOF) or the size segment (SIZ) creates and fills the stream. Order matters: an
 * AVI1 segment sets HeightMultiplier for a later SOF, and COD adds its field only to an existing
 * stream. After SOD, InCodedData switches the parser from markers to raw data until the end marker
 * or the end of the file.
 */
#include "parsers/misc/file_jpeg.h"

namespace LumoraLib {

File__Analyze* CreateFileJpeg() { return new File_Jpeg(); }

namespace {

// Markers without a length field.
bool IsStandalone(uint16_t marker) {
    // For these, the two bytes after the marker belong to whatever comes next; taking them as a
    // length would skip over real data. The last two are the JPEG 2000 start of codestream and
    // start of data.
    return marker == 0xFFD8 || marker == 0xFFD9 || (marker >= 0xFFD0 && marker <= 0xFFD7) || marker == 0xFF01 ||
           marker == 0xFF4F || marker == 0xFF93;
}

// The frame headers share the range C0 to CF with three other markers: C4 defines Huffman tables,
// C8 is reserved and CC defines arithmetic conditioning.
bool IsSof(uint16_t marker) {
    if (marker < 0xFFC0 || marker > 0xFFCF) return false;
    return marker != 0xFFC4 && marker != 0xFFC8 && marker != 0xFFCC;
}

}  // namespace

File_Jpeg::File_Jpeg() {
    IsElementaryInput = true;
    NeedsSync = true;
}

// A kind set in TargetStreamKind wins over the choice made from nesting.
StreamKind File_Jpeg::Target() const {
    if (TargetStreamKind != Stream_None) return TargetStreamKind;
    // The containers that carry pictures describe them as video.
    return IsNestedParser ? Stream_Video : Stream_Image;
}

// A stream of the wanted kind may already be there, for instance the video stream ReadAvi1 adds;
// it is then filled rather than doubled.
void File_Jpeg::AddTargetStream() {
    MarkAccepted();
    if (CountStreamsOrFields(Target(), kNone) == 0) AddStream(Target());
}

bool File_Jpeg::CheckLeadingSignature() {
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < 2) return false;
    const uint8_t* p = BufferData + BufferCursor;
    // FF D8 starts a JPEG picture, FF 4F a JPEG 2000 codestream.
    if (p[0] == 0xFF && (p[1] == 0xD8 || p[1] == 0x4F)) return true;
    Reject();
    return false;
}

bool File_Jpeg::FindSync() {
    const uint8_t* b = BufferData;
    const uint64_t length = b != nullptr ? BufferLength : 0;
    // The cursor is held to the buffer's length so that the unsigned length - c below cannot wrap.
    uint64_t c = BufferCursor < length ? BufferCursor : length;
    // A marker is FF followed by neither 00 (a stuffed byte) nor FF (a fill byte).
    while (length - c >= 2 && !(b[c] == 0xFF && b[c + 1] != 0x00 && b[c + 1] != 0xFF)) ++c;
    // A last lone byte is dropped unless it is FF, which may be the first half of a marker
    // completed by the next buffer.
    if (length - c == 1 && b[c] != 0xFF) ++c;
    BufferCursor = c;
    if (length - c < 2) return false;
    SyncFound = true;
    return true;
}

// Coded data is not made of markers, so it is let through untested. Elsewhere a byte other than
// FF, or FF FF, clears SyncFound but still returns true; false means only that fewer than two
// bytes are here.
bool File_Jpeg::ConfirmSync() {
    if (InCodedData) return true;
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < 2) return false;
    if (BufferData[BufferCursor] != 0xFF || BufferData[BufferCursor + 1] == 0xFF) SyncFound = false;
    return true;
}

// Looks for FF D9 from the cursor on. When it is not found, end is the last byte of the buffer,
// not the length, because that byte has not been tested with its successor. The cursor must not be
// past the buffer's length.
bool File_Jpeg::FindCodedDataEnd(uint64_t& end) {
    const uint64_t length = BufferLength;
    uint64_t c = BufferCursor;
    while (length - c >= 2) {
        if (BufferData[c] == 0xFF && BufferData[c + 1] == 0xD9) {
            end = c;
            return true;
        }
        ++c;
    }
    end = c;
    return false;
}

void File_Jpeg::ReadElementHeader() {
    if (InCodedData) {
        if (ElementDepth != 0) ElementStack[ElementDepth - 1].Code = 0;
        uint64_t end = 0;
        CodedDataEnds = FindCodedDataEnd(end);
        // Not found: what is here is tile data; its last byte may start EOI and stays. The
        // data is passed over as it comes, so no picture is held whole.
        uint64_t n = end - BufferCursor;
        // With 1000 bytes here and no end marker, 999 are taken and the last waits for the next
        // buffer. At the end of the file no further byte can come, so the last one is taken too.
        if (!CodedDataEnds && BufferFileOffset + BufferLength >= TotalFileSize) n = BufferLength - BufferCursor;
        if (n == 0) {
            // Only a lone byte is here: wait for the next one.
            ElementStack[ElementDepth].CutByBufferEnd = true;
            return;
        }
        ElementCursor = 0;
        SetElementLength(n);
        return;
    }
    uint16_t marker = 0, length = 0;
    ReadUInt16BE(marker);
    if (ElementDepth != 0) ElementStack[ElementDepth - 1].Code = marker;
    if (IsStandalone(marker)) {
        SetElementLength(2);
        return;
    }
    ReadUInt16BE(length);
    if (!IsElementIntact()) return;
    // The length counts itself: below 2 it cannot be read as a segment.
    if (length < 2) {
        DistrustElement();
        return;
    }
    // The length leaves out the two marker bytes: a three-component SOF states 17 and takes 19
    // bytes.
    SetElementLength(static_cast<uint64_t>(length) + 2);
}

void File_Jpeg::ReadElementBody() {
    if (InCodedData) {
        // Back to markers once this piece runs up to the end marker, which is then read as an
        // ordinary element, or once the data reaches the end of the file.
        if (CodedDataEnds || BufferFileOffset + BufferCursor + ElementLength >= TotalFileSize) InCodedData = false;
        ElementCursor = ElementLength;
        return;
    }
    const uint16_t marker = static_cast<uint16_t>(CurrentElementCode);
    if (IsSof(marker)) {
        ReadSof();
    } else {
        switch (marker) {
            case 0xFFDA: ReadSos(); break;
            case 0xFFE0: ReadApp0(); break;
            case 0xFFE1: ReadApp1(); break;
            case 0xFF51: ReadSiz(); break;
            case 0xFF52: ReadCod(); break;
            case 0xFF93: ReadSod(); break;
            default: break;
        }
    }
    ElementCursor = ElementLength;
}

// Nothing is filled until the whole segment has been checked: 6 bytes plus 3 for each component
// must end exactly at the element's end. The sampling factors are kept for the first three
// components only, the rest being read just for this check.
void File_Jpeg::ReadSof() {
    uint8_t precision = 0, count = 0;
    uint16_t height = 0, width = 0;
    ReadUInt8(precision);
    ReadUInt16BE(height);
    ReadUInt16BE(width);
    ReadUInt8(count);
    uint8_t sampling[3] = {};
    for (uint16_t i = 0; i < count && IsElementIntact(); ++i) {
        uint8_t id = 0, factors = 0, table = 0;
        ReadUInt8(id);
        ReadUInt8(factors);
        ReadUInt8(table);
        if (i < 3) sampling[i] = factors;
    }
    if (!IsElementIntact()) return;
    if (ElementCursor != ElementLength) {
        DistrustElement();
        return;
    }
    if (!FirstPicture()) return;
    AddTargetStream();
    PictureDescribed = true;
    const StreamKind kind = Target();
    FillFieldByName(kind, 0, "Format", u"JPEG");
    FillFieldByName(kind, 0, "Codec", u"JPEG");
    if (kind == Stream_Image) FillFieldByName(kind, 0, "Codec/String", u"JPEG", true);
    if (kind == Stream_Video) FillFieldByName(kind, 0, "InternetMediaType", u"video/JPEG", true);
    FillFieldByName(kind, 0, "ColorSpace", u"YUV");
    FillNamedUInt8(kind, 0, "BitDepth", precision);
    // Widened first, since a 16-bit height doubled for field pictures can pass 65535.
    FillNamedUInt32(kind, 0, "Height", static_cast<uint32_t>(height) * HeightMultiplier);
    FillNamedUInt16(kind, 0, "Width", width);
    // The luma factors relative to the chroma ones, when both chroma components share
    // factors that divide the luma ones (chroma of 1 x 1 is the usual case; some encoders
    // write 1 x 2 chroma under 2 x 2 or 1 x 2 luma).
    const uint8_t ch = sampling[1] >> 4, cv = sampling[1] & 0x0F;
    const uint8_t lh = sampling[0] >> 4, lv = sampling[0] & 0x0F;
    if (count == 3 && sampling[1] == sampling[2] && ch != 0 && cv != 0 && lh % ch == 0 && lv % cv == 0) {
        const char16_t* text = nullptr;
        // Each factor fits four bits, so the pair makes one hexadecimal code. Luma 2 x 2 over
        // chroma 1 x 1 gives 0x22, 4:2:0; luma 2 x 2 over chroma 1 x 2 gives 2 and 1, so 0x21,
        // 4:2:2. A pair not listed gives no field.
        switch (((lh / ch) << 4) | (lv / cv)) {
            case 0x11: text = u"4:4:4"; break;
            case 0x21: text = u"4:2:2"; break;
            case 0x22: text = u"4:2:0"; break;
            case 0x41: text = u"4:1:1"; break;
            default: break;
        }
        if (text != nullptr) FillFieldByName(kind, 0, "ChromaSubsampling", text);
    }
}

void File_Jpeg::ReadSos() {
    uint8_t count = 0;
    ReadUInt8(count);
    // Two bytes for each component and three closing bytes: with three components the body is 1 +
    // 6 + 3 = 10 bytes, and any other size is distrusted.
    SkipBytes(2ull * count + 3);
    if (!IsElementIntact()) return;
    if (ElementCursor != ElementLength) {
        DistrustElement();
        return;
    }
    FinishEarlyIfQuick();
}

void File_Jpeg::ReadApp0() {
    uint32_t id = 0;
    ReadUInt32BE(id);
    if (!IsElementIntact()) return;
    if (id == 0x41564931) ReadAvi1();       // "AVI1"
    else if (id == 0x4A464946) ReadJfif();  // "JFIF"
}

// Does nothing once the parser is accepted, so only an AVI1 segment that comes before acceptance
// sets the scan fields.
void File_Jpeg::ReadAvi1() {
    // The body counts from the identifier.
    const uint64_t body = ElementLength;
    // Stays at 255 when the body has neither of the two known sizes; the stream is then added
    // without any scan information.
    uint8_t polarity = 255;
    if (body == 12 || body == 14) {
        ReadUInt8(polarity);
        SkipBytes(body == 12 ? 7 : 9);
    }
    if (!IsElementIntact() || !FirstPicture() || StatusBits[IsAccepted]) return;
    MarkAccepted();
    if (CountStreamsOrFields(Stream_Video, kNone) == 0) AddStream(Stream_Video);
    switch (polarity) {
        case 0:
            FillFieldByName(Stream_Video, 0, "Interlacement", u"PPF");
            FillFieldByName(Stream_Video, 0, "ScanType", u"Progressive");
            break;
        case 1:
        case 2:
            FillFieldByName(Stream_Video, 0, "Interlacement", polarity == 1 ? u"TFF" : u"BFF");
            FillFieldByName(Stream_Video, 0, "ScanType", u"Interlaced");
            FillFieldByName(Stream_Video, 0, "ScanOrder", polarity == 1 ? u"TFF" : u"BFF");
            // Each picture is a single field here, so ReadSof doubles the height it reads: 240
            // lines stored are given as 480.
            HeightMultiplier = 2;
            break;
        default: break;
    }
}

void File_Jpeg::ReadJfif() {
    uint8_t w = 0, h = 0;
    SkipBytes(1 + 2 + 1 + 2 + 2);
    ReadUInt8(w);
    ReadUInt8(h);
    if (!IsElementIntact()) return;
    // An uncompressed thumbnail of three bytes a pixel, 768 bytes for 16 x 16. At 255 x 255 it
    // would be 195075 bytes, more than a segment can hold, so the step is cut to what is left.
    const uint64_t thumbnail = 3ull * w * h;
    const uint64_t left = ElementLength - ElementCursor;
    ElementCursor += thumbnail < left ? thumbnail : left;
}

void File_Jpeg::ReadApp1() {
    uint32_t id = 0;
    uint16_t zero = 0;
    ReadUInt32BE(id);
    ReadUInt16BE(zero);
    if (!IsElementIntact()) return;
    if (id == 0x45786966 && zero == 0) {  // "Exif": the TIFF byte-order header follows
        uint32_t order = 0;
        ReadUInt32BE(order);
    }
}

// The count raised here also closes the description to later COD segments, since ReadCod acts only
// while both counts are 0.
void File_Jpeg::ReadSod() {
    if (!IsElementIntact()) return;
    InCodedData = true;
    if (Interlaced) ++FieldsParsed;
    else ++FramesParsed;
    FinishEarlyIfQuick();
}

void File_Jpeg::ReadSiz() {
    uint16_t rsiz = 0, count = 0;
    uint32_t xsiz = 0, ysiz = 0, xoffset = 0, yoffset = 0;
    ReadUInt16BE(rsiz);
    ReadUInt32BE(xsiz);
    ReadUInt32BE(ysiz);
    ReadUInt32BE(xoffset);
    ReadUInt32BE(yoffset);
    // The tile size and tile offsets, four values of four bytes, which the description does not
    // use.
    SkipBytes(16);
    ReadUInt16BE(count);
    // At most 16384 components; kept in fixed arrays of the first few, which is all the
    // description uses.
    constexpr size_t kKept = 4;
    float ratios[kKept] = {};
    size_t ratioCount = 0;
    bool ratioUnknown = false;
    uint8_t maximum = 0;
    uint8_t steps[3][2] = {};  // (XRsiz, YRsiz) of the first three components
    uint8_t firstDepth = 0;
    bool oneDepth = true;
    for (uint32_t i = 0; i < count && IsElementIntact(); ++i) {
        uint8_t depth = 0, xr = 0, yr = 0;
        ReadUInt8(depth);
        ReadUInt8(xr);
        ReadUInt8(yr);
        // The top bit tells signed samples from unsigned. The rest is the depth less one, so 7
        // means 8 bits; one is added when the field is filled.
        depth &= 0x7F;
        if (i < 3) {
            steps[i][0] = xr;
            steps[i][1] = yr;
        }
        if (i == 0) firstDepth = depth;
        else if (depth != firstDepth) oneDepth = false;
        // A sampling step of 0 is outside the standard: the subsampling is then unknown.
        if (xr == 0) {
            ratioUnknown = true;
            continue;
        }
        const float ratio = static_cast<float>(yr) / xr;
        // The whole part of the largest ratio so far, used below as the scale for the text.
        if (ratio > maximum) maximum = static_cast<uint8_t>(yr / xr);
        // Components past the fourth are counted but not kept, and so do not show in the text.
        if (ratioCount < kKept) ratios[ratioCount] = ratio;
        ++ratioCount;
    }
    if (!IsElementIntact()) return;
    if (ElementCursor != ElementLength) {
        DistrustElement();
        return;
    }
    if (!FirstPicture()) return;
    AddTargetStream();
    PictureDescribed = true;
    const StreamKind kind = Target();
    FillFieldByName(kind, 0, "Format", u"JPEG 2000");
    FillFieldByName(kind, 0, "Codec", u"JPEG 2000");
    if (kind == Stream_Image) FillFieldByName(kind, 0, "Codec/String", u"JPEG 2000", true);
    // Xsiz and Ysiz are where the image area ends on the reference grid; it starts at the
    // offsets. An offset at or past the end leaves no image: its size is not given.
    if (xoffset < xsiz) FillNamedUInt32(kind, 0, "Width", xsiz - xoffset);
    if (yoffset < ysiz) {
        // 64 bits wide, because doubling a 32-bit height for interlaced pictures could overflow.
        const uint64_t height = ysiz - yoffset;
        FillNamedUInt64(kind, 0, "Height", Interlaced ? height * 2 : height);
    }
    if (count != 0 && oneDepth) FillNamedUInt8(kind, 0, "BitDepth", static_cast<uint8_t>(firstDepth + 1));
    // Three components, full-resolution first and two alike: the usual Y'CbCr layouts by
    // name. The vertical-to-horizontal ratio alone cannot tell 4:2:0 from 4:4:4.
    const char16_t* named = nullptr;
    if (count == 3 && steps[0][0] == 1 && steps[0][1] == 1 && steps[1][0] == steps[2][0] &&
        steps[1][1] == steps[2][1]) {
        switch ((steps[1][0] << 4) | steps[1][1]) {
            case 0x11: named = u"4:4:4"; break;
            case 0x21: named = u"4:2:2"; break;
            case 0x22: named = u"4:2:0"; break;
            case 0x41: named = u"4:1:1"; break;
            default: break;
        }
    }
    if (ratioUnknown) {
        FillFieldByName(kind, 0, "ChromaSubsampling", u"unknown");
    } else if (named != nullptr) {
        FillFieldByName(kind, 0, "ChromaSubsampling", named);
    } else if (ratioCount != 0) {
        const size_t shown = ratioCount < kKept ? ratioCount : kKept;
        // Doubles the ratios until the largest reaches at least 4, the usual base of the notation:
        // four components of 1 x 1 go from 1:1:1:1 to 4:4:4:4. A maximum of 0 must be kept out, as
        // doubling it would never end the loop.
        while (maximum != 0 && maximum < 4) {
            for (size_t i = 0; i < shown; ++i) ratios[i] *= 2;
            maximum = static_cast<uint8_t>(maximum * 2);
        }
        // Fewer than three components are filled up with zeros, so a lone 1 x 1 component gives
        // 4:0:0.
        const size_t parts = shown < 3 ? 3 : shown;
        WoxLib::WideText text;
        for (size_t i = 0; i < parts; ++i) {
            if (i != 0) text += u':';
            text += WoxLib::FormatFloat32(i < shown ? ratios[i] : 0.0f, 0);
        }
        FillFieldByName(kind, 0, "ChromaSubsampling", text);
    }
}

// The skipped 8 bytes lead to the wavelet kind: 1 is the reversible transform, given as lossless,
// and 0 the irreversible one, given as lossy. Other values fill nothing. SIZ must have come first,
// as no stream is created here.
void File_Jpeg::ReadCod() {
    uint8_t scod = 0, transformation = 0;
    ReadUInt8(scod);
    SkipBytes(8);
    ReadUInt8(transformation);
    if (!IsElementIntact() || !(FramesParsed == 0 && FieldsParsed == 0)) return;
    if (CountStreamsOrFields(Target(), kNone) == 0) return;
    if (transformation == 1) FillFieldByName(Target(), 0, "Compression_Mode", u"Lossless");
    else if (transformation == 0) FillFieldByName(Target(), 0, "Compression_Mode", u"Lossy");
}

}  // namespace LumoraLib
