// File_Wm: the object layer (object headers, the routing of each object by its path of codes)
// and the readers of the structural objects.
#include "parsers/containers/file_wm.h"

#include "parsers/containers/file_wm_internal.h"
#include "util/unsigned128.h"

namespace LumoraLib {

using WoxLib::WideText;
using namespace WmCodes;

File__Analyze* CreateFileWm() { return new File_Wm(); }

File_Wm::File_Wm() {
    ParserLabel = u"Wm";
    StreamIdPath.ParserIds[0] = 13;
    StreamIdPath.Widths[0] = 2;
    // Each object is waited for whole only when its reader needs it.
    NeedWholeElement = false;
    // A header object holding a picture can be several megabytes long.
    MaxHeldBytes = 8 * 1048576;
}

File_Wm::~File_Wm() = default;

// ---- Helpers ----

bool File_Wm::InDataObject() const { return ElementDepth >= 1 && ElementStack[1].Code == kDataObject; }

bool File_Wm::WaitForWholeObject() {
    if (ElementStack[ElementDepth].CompleteInBuffer) return true;
    ElementStack[ElementDepth].CutByBufferEnd = true;
    return false;
}

void File_Wm::SkipAtMost(uint64_t count) { ElementCursor += count < BytesLeft() ? count : BytesLeft(); }

void File_Wm::ReadUtf16Text(uint64_t count, WideText& out) {
    out.clear();
    if (count == 0) return;
    if (count > BytesLeft() || BufferCursor + ElementCursor + count > BufferLength) {
        DistrustElement();
        return;
    }
    out.AssignUtf16LE(BufferData + BufferCursor + ElementCursor, count);
    ElementCursor += count;
}

// ---- Object headers ----

void File_Wm::ReadElementHeader() {
    ElementLevelRecord& element = ElementStack[ElementDepth - 1];
    // The header level sits two above the enclosing element: a packet is a child of the Data
    // Object, itself at level 1.
    if (PacketHeaderMode && ElementDepth == 3 && ElementStack[1].Code == kDataObject) {
        element.Code = 0;
        SetElementLength(MaximumDataPacketSize);
        return;
    }
    PacketHeaderMode = false;
    WoxLib::Unsigned128 guid;
    uint64_t size = 0;
    ReadGuid(guid);
    ReadUInt64LE(size);
    if (!IsElementIntact()) return;
    if (!StatusBits[IsAccepted] && ElementDepth == 2) {
        // Not an ASF file (yet): an object too small for its own header, or no Header Object
        // within the first megabyte, ends the search instead of walking the whole input.
        const uint64_t here = BufferFileOffset + BufferCursor;
        if (size < 24 || here >= SyncGiveUpOffset) {
            Reject();
            return;
        }
    }
    element.Code = guid.hi;
    SetElementLength(size);
}

// ---- Routing ----

void File_Wm::ReadElementBody() {
    const uint64_t code = CurrentElementCode;
    const uint64_t depth = ElementDepth;
    if (depth == 1) {
        // Until a Header Object has accepted the parser every object is passed over.
        if (code != kHeaderObject && !StatusBits[IsAccepted]) {
            SkipRest();
            return;
        }
        switch (code) {
            case kHeaderObject:
                DescendIntoElement = true;
                ReadHeaderObject();
                return;
            case kDataObject:
                DescendIntoElement = true;
                ReadDataObjectHeader();
                return;
            default:
                // Indexes and unknown objects: nothing of them is used.
                SkipRest();
                return;
        }
    }
    if (depth == 2 && ElementStack[1].Code == kHeaderObject) {
        ReadHeaderLevel2(code);
        return;
    }
    if (depth == 2 && ElementStack[1].Code == kDataObject) {
        if (!WaitForWholeObject()) return;
        ReadDataPacket();
        return;
    }
    if (depth == 3 && ElementStack[1].Code == kHeaderObject && ElementStack[2].Code == kHeaderExtension) {
        ReadHeaderExtensionLevel3(code);
        return;
    }
    SkipRest();
}

void File_Wm::ReadHeaderLevel2(uint64_t code) {
    if (code == kHeaderExtension) {
        DescendIntoElement = true;
        SkipBytes(22);  // reserved GUID, reserved word, data size
        return;
    }
    void (File_Wm::*reader)() = nullptr;
    switch (code) {
        case kContentDescription: reader = &File_Wm::ReadContentDescription; break;
        case kFileProperties: reader = &File_Wm::ReadFileProperties; break;
        case kMarker: reader = &File_Wm::ReadMarker; break;
        case kStreamProperties: reader = &File_Wm::ReadStreamProperties; break;
        case kScriptCommand: reader = &File_Wm::ReadScriptCommand; break;
        case kCodecList: reader = &File_Wm::ReadCodecList; break;
        case kBitrateMutualExclusion: reader = &File_Wm::ReadBitrateMutualExclusion; break;
        case kStreamBitrateProperties: reader = &File_Wm::ReadStreamBitrateProperties; break;
        case kContentBranding: reader = &File_Wm::ReadContentBranding; break;
        case kContentEncryption: reader = &File_Wm::ReadContentEncryption; break;
        case kDigitalSignature: reader = &File_Wm::ReadDigitalSignature; break;
        case kExtendedContentDescription: reader = &File_Wm::ReadExtendedContentDescription; break;
        case kExtendedContentEncryption: reader = &File_Wm::ReadExtendedContentEncryption; break;
        default:
            // Error correction, padding and unknown objects hold nothing to read.
            SkipRest();
            return;
    }
    if (!WaitForWholeObject()) return;
    (this->*reader)();
    SkipRest();
}

void File_Wm::ReadHeaderExtensionLevel3(uint64_t code) {
    void (File_Wm::*reader)() = nullptr;
    switch (code) {
        case kIndexParameters: reader = &File_Wm::ReadIndexParameters; break;
        case kExtendedStreamProperties: reader = &File_Wm::ReadExtendedStreamProperties; break;
        case kStreamPrioritization: reader = &File_Wm::ReadStreamPrioritization; break;
        case kAdvancedMutualExclusion: reader = &File_Wm::ReadAdvancedMutualExclusion; break;
        case kMetadata: reader = &File_Wm::ReadMetadata; break;
        case kLanguageList: reader = &File_Wm::ReadLanguageList; break;
        case kCompatibility:
            if (!WaitForWholeObject()) return;
            SkipBytes(2);  // profile, mode
            SkipRest();
            return;
        default:
            // Bandwidth sharing, mutual exclusion groups, padding, the index and encryption
            // parameters and unknown objects hold nothing to read.
            SkipRest();
            return;
    }
    if (!WaitForWholeObject()) return;
    (this->*reader)();
    SkipRest();
}

// ---- Structural objects ----

void File_Wm::ReadHeaderObject() {
    MarkAccepted();
    SkipBytes(4 + 2);  // number of header objects, two reserved bytes
    if (IsElementIntact()) FillFieldByName(Stream_General, 0, "Format", u"Windows Media", true);
}

void File_Wm::ReadFileProperties() {
    uint64_t creation = 0, playDuration = 0, preroll = 0;
    uint32_t maximumPacketSize = 0, maximumBitRate = 0;
    SkipBytes(16 + 8);  // file id, file size
    ReadUInt64LE(creation);
    SkipBytes(8);  // data packets count
    ReadUInt64LE(playDuration);
    SkipBytes(8);  // send duration
    ReadUInt64LE(preroll);
    SkipBytes(4 + 4);  // flags, minimum data packet size
    ReadUInt32LE(maximumPacketSize);
    ReadUInt32LE(maximumBitRate);
    if (!IsElementIntact()) return;

    if (maximumBitRate != 0) FillNamedUInt32(Stream_General, 0, "OverallBitRate_Maximum", maximumBitRate);
    FillFieldByName(Stream_General, 0, "Encoded_Date", WideText().AssignDateMs1601(creation / 10000));
    if (playDuration / 10000 > preroll) FillNamedUInt64(Stream_General, 0, "Duration", playDuration / 10000 - preroll);
    MaximumDataPacketSize = maximumPacketSize;
    FilePreroll = static_cast<uint32_t>(preroll);
}

void File_Wm::ReadMarker() {
    uint32_t count = 0;
    uint16_t nameLength = 0;
    SkipBytes(16);  // reserved GUID
    ReadUInt32LE(count);
    SkipBytes(2);
    ReadUInt16LE(nameLength);
    SkipBytes(nameLength);
    if (!IsElementIntact() || count == 0) return;
    AddStream(Stream_Menu);
    // The count is not trusted: the markers end with the object (each takes at least 30 bytes).
    for (uint32_t k = 0; k < count && IsElementIntact() && BytesLeft() >= 30; ++k) {
        uint32_t descriptionLength = 0;
        SkipBytes(8 + 8 + 2 + 4 + 4);  // offset, presentation time, entry length, send time, flags
        ReadUInt32LE(descriptionLength);
        SkipBytes(static_cast<uint64_t>(descriptionLength) * 2);
    }
}

void File_Wm::ReadScriptCommand() {
    uint16_t commands = 0, types = 0;
    SkipBytes(16);
    ReadUInt16LE(commands);
    ReadUInt16LE(types);
    for (uint16_t k = 0; k < types && IsElementIntact(); ++k) {
        uint16_t length = 0;
        ReadUInt16LE(length);
        SkipBytes(static_cast<uint64_t>(length) * 2);
    }
    for (uint16_t k = 0; k < commands && IsElementIntact(); ++k) {
        uint16_t length = 0;
        SkipBytes(4 + 2);  // presentation time, type index
        ReadUInt16LE(length);
        SkipBytes(static_cast<uint64_t>(length) * 2);
    }
}

void File_Wm::ReadBitrateMutualExclusion() {
    uint16_t count = 0;
    SkipBytes(16);
    ReadUInt16LE(count);
    SkipBytes(static_cast<uint64_t>(count) * 2);
}

void File_Wm::ReadAdvancedMutualExclusion() {
    uint16_t count = 0;
    SkipBytes(16);
    ReadUInt16LE(count);
    SkipBytes(static_cast<uint64_t>(count) * 2);
}

void File_Wm::ReadStreamPrioritization() {
    uint16_t count = 0;
    ReadUInt16LE(count);
    SkipBytes(static_cast<uint64_t>(count) * 4);
}

void File_Wm::ReadIndexParameters() {
    uint16_t count = 0;
    SkipBytes(4);  // index entry time interval
    ReadUInt16LE(count);
    SkipBytes(static_cast<uint64_t>(count) * 4);
}

}  // namespace LumoraLib
