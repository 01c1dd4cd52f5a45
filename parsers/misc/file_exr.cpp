/*
 * Recognises an image by its four magic bytes, then walks the header's attributes as a chain of
 * elements and turns a few of them into stream fields. CanReadElementHeader measures the two names
 * first and leaves their lengths in members; ReadElementHeader uses those lengths to read the
 * names and size the element, and ReadElementBody picks a reader by name and type. The empty name
 * sets HeaderDone, after which buffers are dropped unread.
 */
#include "parsers/misc/file_exr.h"

#include <cstring>

#include "parsers/misc/file_start_step.h"
#include "util/byte_decoders.h"

namespace LumoraLib {

File__Analyze* CreateFileExr() { return new File_Exr(); }

namespace {

// A second sentinel beside kNone, so that TextLength can tell "wait for more bytes" from "this can
// never be a name". Real lengths are at most 255 and cannot collide with it.
constexpr uint64_t kTooLong = File__Base::kNone - 1;
// Bit 10 of the version field (bit 2 of the flags after the version byte): the file holds
// names longer than 31 bytes, up to 255.
constexpr uint32_t kLongNamesFlag = 0x4;
constexpr uint32_t kTiledFlag = 0x2;

// The value indexes the table directly, so the order of the names matters: 3 gives ZIP. From 8 on
// the result is the empty text.
const char16_t* CompressionName(uint8_t compression) {
    static const char16_t* const kNames[] = {u"raw", u"RLZ", u"ZIPS", u"ZIP", u"PIZ", u"PXR24", u"B44", u"B44A"};
    return compression < 8 ? kNames[compression] : u"";
}

}  // namespace

File_Exr::File_Exr() { ParserLabel = u"EXR"; }

void File_Exr::SetUpAcceptedStreams() {
    FillFieldByName(Stream_General, 0, "Format", u"EXR");
    AddStream(Stream_Image);
    FillFieldByName(Stream_Image, 0, "Format", u"EXR");
    FramesTotal = 0;
    MaxHeldBytes = 67108864;
}

// With fewer than four bytes it returns false without rejecting, so the file is not ruled out;
// only a wrong magic rejects it.
bool File_Exr::CheckLeadingSignature() {
    if (BytesHere(*this) < 4) return false;
    static const uint8_t kMagic[4] = {0x76, 0x2F, 0x31, 0x01};
    if (!BytesAt(*this, 0, kMagic, 4)) {
        Reject();
        return false;
    }
    MarkAccepted();
    if (CountStreamsOrFields(Stream_Video, kNone) != 0) RequestSeek(TotalFileSize);
    return true;
}

// The flags are the upper three bytes of the version field, which is why the masks count from bit
// 0 here. MaxNameLength must be set before the first attribute is measured, since TextLength
// searches no further than it allows.
void File_Exr::ReadLeadingHeader() {
    uint8_t version = 0;
    uint32_t flags = 0;
    SkipBytes(4);
    ReadUInt8(version);
    ReadUInt24LE(flags);
    if (!IsElementIntact()) return;
    WoxLib::WideText text(u"Version ");
    text += WoxLib::FormatUInt8(version);
    FillFieldByName(Stream_General, 0, "Format_Version", text);
    FillFieldByName(Stream_Image, 0, "Format_Version", text);
    FillFieldByName(Stream_Image, 0, "Format_Profile", (flags & kTiledFlag) != 0 ? u"Tile" : u"Line");
    MaxNameLength = (flags & kLongNamesFlag) != 0 ? 255 : 31;
}

// Searches one byte more than the longest name, to leave room for the NUL. With a limit of 31 it
// looks at up to 32 bytes: a NUL at index 31 gives length 31, 32 bytes without one give kTooLong,
// and 20 bytes without one give kNone.
uint64_t File_Exr::TextLength(uint64_t offset) const {
    const uint64_t have = BytesHere(*this);
    if (offset >= have) return kNone;
    const uint8_t* p = BufferData + BufferCursor + offset;
    const uint64_t look = have - offset < MaxNameLength + 1 ? have - offset : MaxNameLength + 1;
    const void* nul = std::memchr(p, 0, look);
    if (nul != nullptr) return static_cast<uint64_t>(static_cast<const uint8_t*>(nul) - p);
    return look == MaxNameLength + 1 ? kTooLong : kNone;
}

bool File_Exr::CanReadElementHeader() {
    if (HeaderDone) {
        // The offset table and the pixel data: passed over as they come.
        BufferCursor = BufferLength;
        return false;
    }
    // Nothing is consumed when this returns false for want of bytes, so the next call measures the
    // same name again from its start.
    NameLength = TextLength(0);
    if (NameLength == kNone) return false;
    if (NameLength == kTooLong) {
        Reject();
        return false;
    }
    if (NameLength == 0) {
        // The empty name that ends the header.
        HeaderDone = true;
        if (FramesTotal != kNone) ++FramesTotal;
        FinishEarlyIfQuick();
        BufferCursor = BufferLength;
        return false;
    }
    TypeLength = TextLength(NameLength + 1);
    if (TypeLength == kNone) return false;
    if (TypeLength == kTooLong) {
        Reject();
        return false;
    }
    // Name, type, both NULs and the size, with at least one byte after them.
    return BufferCursor + NameLength + TypeLength + 6 < BufferLength;
}

// Relies on NameLength and TypeLength from CanReadElementHeader. The 6 is two NULs and the
// four-byte size: "compression" of type "compression" with a one-byte value makes 11 + 11 + 6 + 1
// = 29 bytes. AttributeSize is 64 bits wide, so a size near the 32-bit limit does not wrap the
// sum.
void File_Exr::ReadElementHeader() {
    uint32_t size = 0;
    ReadByteString(NameLength, AttributeName);
    SkipBytes(1);
    ReadByteString(TypeLength, AttributeType);
    SkipBytes(1);
    ReadUInt32LE(size);
    AttributeSize = size;
    if (ElementDepth != 0) ElementStack[ElementDepth - 1].Code = 0;
    SetElementLength(NameLength + TypeLength + 6 + AttributeSize);
}

// Name and type must both match, and fixed-size values must also have their exact size; anything
// else is passed over by moving the cursor to the end.
void File_Exr::ReadElementBody() {
    const auto is = [this](const char* name, const char* type) {
        return AttributeName == name && AttributeType == type;
    };
    if (is("comments", "string")) {
        ReadComments();
    } else if (is("compression", "compression") && AttributeSize == 1) {
        ReadCompression();
    } else if (is("dataWindow", "box2i") && AttributeSize == 16) {
        ReadDataWindow();
    } else if (is("displayWindow", "box2i") && AttributeSize == 16) {
        ReadDisplayWindow();
    } else if (is("pixelAspectRatio", "float") && AttributeSize == 4) {
        ReadPixelAspectRatio();
    }
    ElementCursor = ElementLength;
}

void File_Exr::ReadComments() {
    std::string bytes;
    ReadByteString(ElementLength - ElementCursor, bytes);
    if (!IsElementIntact() || bytes.empty()) return;
    WoxLib::WideText text;
    // The text stops at the first NUL, or at the end of the value when it holds none.
    text.AssignLocalCounted(bytes.data(), strnlen(bytes.data(), bytes.size()));
    FillFieldByName(Stream_General, 0, "Comment", text);
}

void File_Exr::ReadCompression() {
    uint8_t compression = 0;
    ReadUInt8(compression);
    if (!IsElementIntact()) return;
    FillFieldByName(Stream_Image, 0, "Format_Compression", CompressionName(compression));
}

void File_Exr::ReadDataWindow() {
    uint32_t bounds[4] = {};
    for (uint32_t& v : bounds) ReadUInt32LE(v);
}

// The bounds are inclusive, hence the + 1: 0 to 1919 is 1920 wide. Unsigned arithmetic also gives
// the right size for negative bounds: -10 to 9 wraps round to 20.
void File_Exr::ReadDisplayWindow() {
    uint32_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    ReadUInt32LE(xMin);
    ReadUInt32LE(yMin);
    ReadUInt32LE(xMax);
    ReadUInt32LE(yMax);
    if (!IsElementIntact()) return;
    FillNamedUInt32(Stream_Image, 0, "Width", xMax - xMin + 1);
    FillNamedUInt32(Stream_Image, 0, "Height", yMax - yMin + 1);
}

// The four bytes are put back in file order for the float decoder. A ratio of 0 is replaced by 1,
// and a value that could not be read is also given as 1.
void File_Exr::ReadPixelAspectRatio() {
    uint32_t bits = 0;
    ReadUInt32LE(bits);
    float ratio = 1;
    if (IsElementIntact()) {
        const uint8_t bytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                                  static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
        ratio = WoxLib::DecodeFloat32LE(bytes);
        if (ratio == 0) ratio = 1;
    }
    FillNamedFloat32(Stream_Image, 0, "PixelAspectRatio", ratio, 3);
}

}  // namespace LumoraLib
