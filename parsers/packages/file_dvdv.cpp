/*
 * Decodes a DVD-Video information file in two stages: the header sector in one go, then the tables
 * behind it as elements that begin at table sectors. The header stage creates the Video, Audio and
 * Text streams in slot order and fills Pointers and SectorCount, from which ReadElementHeader
 * sizes an element and ReadElementBody picks its reader. It must run first, because program chains
 * later find streams by slot index and derive audio identifiers from the Format stored there. The
 * table readers share one cursor, which MoveTo moves forward, and stop through WalkOver when the
 * data runs out. PastTables ends the work once an element lies beyond SectorCount.
 */
#include "parsers/packages/file_dvdv.h"

#include <cstring>
#include <string>

namespace LumoraLib {

// The object is created on the heap and ownership passes to the caller.
File__Analyze* CreateFileDvdv() { return new File_Dvdv(); }

namespace {

constexpr uint64_t kSector = 2048;
constexpr uint32_t kUnknownSector = 0xFFFFFFFFu;

// Unread bytes in the buffer. The cursor test comes before the subtraction because both values are
// unsigned: a cursor past the end would otherwise wrap to a huge count and let the header code
// read outside the buffer.
uint64_t BytesHere(const File__Analyze& parser) {
    if (parser.BufferData == nullptr || parser.BufferCursor > parser.BufferLength) return 0;
    return parser.BufferLength - parser.BufferCursor;
}

// "129 (0x81)".
WoxLib::WideText IdText(uint32_t id) {
    WoxLib::WideText text = WoxLib::FormatUInt32(id);
    text += u" (0x";
    text += WoxLib::FormatUInt32(id, 16);
    text += u')';
    return text;
}

// A row describes one value of the 3-bit coding field, so the table has eight rows and needs no
// range check. An empty Format marks an undefined coding; ParseProgramChain relies on that to skip
// such rows when it looks up IdBase.
struct AudioCoding {
    const char16_t* Format;
    const char16_t* Profile;
    const char16_t* Codec;
    uint32_t IdBase;  // the stream identifier of the first stream of this coding
};

// Stream identifiers as the program streams carry them: private stream 1 sub-streams for AC-3,
// DTS and LPCM, MPEG audio streams from 0xC0.
const AudioCoding kAudioCodings[8] = {
    {u"AC-3", u"", u"AC3", 0x80},
    {u"", u"", u"", 0},
    {u"MPEG Audio", u"Version 1", u"MPEG-1A", 0xC0},
    {u"MPEG Audio", u"Version 2", u"MPEG-2A", 0xC0},
    {u"PCM", u"", u"LPCM (Big Endian)", 0xA0},
    {u"", u"", u"", 0},
    {u"DTS", u"", u"DTS", 0x88},
    {u"SDDS", u"", u"SDDS", 0},
};

const char16_t* AudioLanguageMore(uint8_t code) {
    switch (code) {
        case 2: return u"For visually impaired";
        case 3:
        case 4: return u"Director's comments";
        default: return u"";
    }
}

// Codes without a name give an empty string, as do codes of 16 and above, which would index past
// the table.
const char16_t* SubpictureLanguageMore(uint8_t code) {
    static const char16_t* const kNames[16] = {
        u"", u"Normal", u"Large", u"Children", u"", u"", u"Large", u"Children",
        u"", u"Forced", u"", u"", u"", u"Director comments", u"Director comments large", u"Director comments children"};
    return code < 16 ? kNames[code] : u"";
}

const char16_t* const kKaraokePositions[8] = {
    u"Front: L R", u"Front: C", u"Front: L R", u"Front: L C R", u"Front: L R,   Side: C", u"Front: L C R, Side: C",
    u"Front: L R,   Side: L R", u"Front: L C R, Side: L R"};
// The same layouts as kKaraokePositions, in the same order, written as channel counts: entry 4 is
// "Front: L R, Side: C" there and "2/1/0" here. Both tables are indexed by the 3-bit assignment,
// so a change to one needs the same change in the other.
const char16_t* const kKaraokePositions2[8] = {u"2/0/0", u"1/0/0", u"2/0/0", u"3/0/0",
                                               u"2/1/0", u"3/1/0", u"2/2/0", u"3/2/0"};

// Two decimal digits packed in a byte: 0x59 gives 5 * 10 + 9 = 59. Digits are not checked, so 0xFF
// gives 165.
uint32_t Bcd(uint8_t v) { return static_cast<uint32_t>(v >> 4) * 10 + (v & 0x0F); }

}  // namespace

// ---- Header ----

void File_Dvdv::ReadLeadingHeader() {
    if (BytesHere(*this) < 12) {
        SkipBytes(12);  // waits for more, or the file is too short
        return;
    }
    const uint8_t* p = BufferData + BufferCursor;
    if (std::memcmp(p, "DVDVIDEO", 8) != 0) {
        Reject();
        return;
    }
    const bool manager = std::memcmp(p + 8, "-VMG", 4) == 0;
    const bool titleSet = std::memcmp(p + 8, "-VTS", 4) == 0;
    if (!manager && !titleSet) {
        Reject();
        return;
    }
    // The whole header sector is read in one go (a shorter file is read as far as it goes).
    const bool atEnd = TotalFileSize != kNone && BufferFileOffset + BufferLength >= TotalFileSize;
    // Waits for a full sector unless the input is known to end sooner. With an unknown total size
    // atEnd stays false, so a short buffer is then taken as data still to come.
    if (BytesHere(*this) < kSector && !atEnd) {
        SkipBytes(kSector);
        return;
    }
    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"DVD Video");
    ElementCursor = 12;
    if (manager) {
        ParseMenuHeader();
    } else {
        ParseTitleSetHeader();
    }
    // A header cut by the end of the file: what it held is kept, the rest is not waited for.
    if (!IsElementIntact()) {
        ElementStack[ElementDepth].Distrusted = false;
        ElementStack[ElementDepth].CutByBufferEnd = false;
        ElementCursor = ElementLength;
    }
}

// Offsets come from the file, so a wrong one may point behind the cursor. Ignoring it, rather than
// going back, keeps the table loops from reading the same bytes again without end.
void File_Dvdv::MoveTo(uint64_t offset) {
    if (ElementCursor < offset) ElementCursor = offset < ElementLength ? offset : ElementLength;
}

void File_Dvdv::ParseMenuHeader() {
    uint32_t lastSector = 0;
    uint16_t version = 0;
    uint32_t pointers[7] = {};
    MoveTo(28);
    ReadUInt32BE(lastSector);
    ReadUInt16BE(version);
    MoveTo(64);
    SkipBytes(32);  // provider identifier
    MoveTo(196);
    // Seven table start sectors from offset 196. Their position matters: entry k gets the code
    // kTitleSearch + k in BuildSectorTable, so the order must match the enumeration.
    for (uint32_t& pointer : pointers) ReadUInt32BE(pointer);
    MoveTo(256);
    AttributesMakeStreams = true;
    ReadMenuAttributes();
    MoveTo(kSector);
    if (!IsElementIntact()) return;
    FillFieldByName(Stream_General, 0, "Format_Profile", u"Menu");
    // With a version above 0x1F no table is built. SectorCount then stays 0, and the first element
    // after the header sets PastTables.
    if (version > 0x1F) return;
    BuildSectorTable(lastSector, pointers, kTitleSearch, 7);
}

void File_Dvdv::ParseTitleSetHeader() {
    uint32_t lastSector = 0;
    uint16_t version = 0;
    uint32_t pointers[8] = {};
    MoveTo(28);
    ReadUInt32BE(lastSector);
    ReadUInt16BE(version);
    MoveTo(200);
    for (uint32_t& pointer : pointers) ReadUInt32BE(pointer);
    MoveTo(256);
    // The menus' attributes make no stream: the titles are described.
    AttributesMakeStreams = false;
    ReadMenuAttributes();
    AttributesMakeStreams = true;
    MoveTo(512);
    // The title block has 32 sub-picture slots and takes 2 + 2 + 64 + 16 + 2 + 192 = 278 bytes.
    // The count returned here also says how many of the eight multichannel entries are in use.
    const uint16_t audioCount = ReadStreamAttributes(32);
    SkipBytes(2);
    for (uint16_t i = 0; i < 8; ++i) {
        if (i < audioCount) {
            SkipMultichannelEntry();
        } else {
            SkipBytes(24);
        }
    }
    MoveTo(kSector);
    if (!IsElementIntact()) return;
    FillFieldByName(Stream_General, 0, "Format_Profile", u"Program");
    if (version > 0x1F) return;
    BuildSectorTable(lastSector, pointers, kPartOfTitleSearch, 8);
}

// One menu block fills exactly 256 bytes: ReadStreamAttributes(1) takes 2 + 2 + 64 + 16 + 2 + 6 =
// 92, and 164 are skipped. That leads from offset 256 to offset 512, where the title attributes
// start.
void File_Dvdv::ReadMenuAttributes() {
    ReadStreamAttributes(1);
    SkipBytes(164);
}

uint16_t File_Dvdv::ReadStreamAttributes(uint16_t subpictureSlots) {
    uint16_t audioCount = 0, subpictureCount = 0;
    ReadVideoAttributes();
    ReadUInt16BE(audioCount);
    // The slots are a fixed area, so unused ones must be skipped for the following fields to line
    // up. A count above 8 has no effect beyond the eighth slot.
    for (uint16_t i = 0; i < 8; ++i) {
        if (i < audioCount) {
            ReadAudioAttributes();
        } else {
            SkipBytes(8);
        }
    }
    SkipBytes(16);
    ReadUInt16BE(subpictureCount);
    for (uint16_t i = 0; i < subpictureSlots; ++i) {
        if (i < subpictureCount) {
            ReadSubpictureAttributes();
        } else {
            SkipBytes(6);
        }
    }
    return audioCount;
}

// Unpacks one 16-bit word. For 0x4C00 the coding is 1 (MPEG-2), the standard 0, the aspect 3
// (16:9) and the resolution 0, which gives 720 x 480 at 29.97 frames per second with a variable
// rate. The word is read before the flag is tested, so the cursor moves on even when no stream is
// wanted.
void File_Dvdv::ReadVideoAttributes() {
    uint16_t word = 0;
    ReadUInt16BE(word);
    if (!IsElementIntact() || !AttributesMakeStreams) return;
    const uint8_t coding = word >> 14;
    const uint8_t standard = (word >> 12) & 3;
    const uint8_t aspect = (word >> 10) & 3;
    const uint8_t resolution = (word >> 3) & 7;
    const bool constantRate = ((word >> 1) & 1) != 0;
    static const uint32_t kWidths[8] = {720, 704, 352, 352, 0, 0, 0, 0};
    static const uint32_t kHeights[2][8] = {{480, 480, 480, 240, 0, 0, 0, 0}, {576, 576, 576, 288, 0, 0, 0, 0}};
    const uint64_t stream = AddStream(Stream_Video);
    if (stream == kNone) return;
    if (coding < 2) {
        FillFieldByName(Stream_Video, stream, "Format", u"MPEG Video");
        FillFieldByName(Stream_Video, stream, "Format_Version", coding == 0 ? u"Version 1" : u"Version 2");
        FillFieldByName(Stream_Video, stream, "Codec", coding == 0 ? u"MPEG-1V" : u"MPEG-2V");
    }
    // A zero in the size tables stands for an undefined resolution, and the field is then left
    // out. The height also depends on the standard, which must be below 2 to index kHeights.
    if (kWidths[resolution] != 0) FillNamedUInt32(Stream_Video, stream, "Width", kWidths[resolution]);
    if (standard < 2 && kHeights[standard][resolution] != 0) {
        FillNamedUInt32(Stream_Video, stream, "Height", kHeights[standard][resolution]);
    }
    if (aspect == 0 || aspect == 3) {
        FillFieldByName(Stream_Video, stream, "DisplayAspectRatio",
                        WoxLib::FormatFloat32(aspect == 0 ? 4.0f / 3.0f : 16.0f / 9.0f, 3), true);
    }
    // Standards 2 and 3 are not defined: no frame rate.
    if (standard < 2) FillNamedFloat64(Stream_Video, stream, "FrameRate", standard == 0 ? 29.97 : 25.0, 3);
    FillFieldByName(Stream_Video, stream, "BitRate_Mode", constantRate ? u"CBR" : u"VBR");
    FillFieldByName(Stream_Video, stream, "ID", u"224", true);
    FillFieldByName(Stream_Video, stream, "ID/String", u"224 (0xE0)", true);
}

// Takes three bytes and cuts the text at the first zero byte, so "en" followed by 0 gives "en". A
// short read or a first byte of 0x80 or more gives an empty language.
WoxLib::WideText File_Dvdv::ReadLanguage() {
    std::string bytes;
    ReadByteString(3, bytes);
    WoxLib::WideText language;
    if (bytes.size() != 3 || static_cast<uint8_t>(bytes[0]) >= 0x80) return language;
    language.AssignLocalCounted(bytes.data(), strnlen(bytes.data(), bytes.size()));
    if (language == u"iw") language = u"he";  // the old code of Hebrew
    return language;
}

// Consumes the 8 bytes of one slot: two packed bytes, three of language, the extension, one
// skipped and the application byte. With first 0x80 and second 0x41, the coding is 4 (LPCM), the
// quantization 1 (20 bits), the sampling 0 (48 kHz) and the channel count 1 + 1 = 2.
void File_Dvdv::ReadAudioAttributes() {
    uint8_t first = 0, second = 0, extension = 0, application = 0;
    ReadUInt8(first);
    ReadUInt8(second);
    const WoxLib::WideText language = ReadLanguage();
    ReadUInt8(extension);
    SkipBytes(1);
    ReadUInt8(application);
    if (!IsElementIntact() || !AttributesMakeStreams) return;
    const uint8_t coding = first >> 5;
    const uint8_t applicationMode = first & 3;
    const uint8_t quantization = second >> 6;
    const uint8_t sampling = (second >> 4) & 3;
    // Bit 3 is reserved: the channel count is 3 bits.
    const uint8_t channels = (second & 7) + 1;
    const bool karaoke = applicationMode == 1;
    const uint8_t assignment = (application >> 4) & 7;

    const uint64_t stream = AddStream(Stream_Audio);
    if (stream == kNone) return;
    const AudioCoding& c = kAudioCodings[coding];
    FillFieldByName(Stream_Audio, stream, "Format", c.Format);
    FillFieldByName(Stream_Audio, stream, "Format_Profile", c.Profile);
    FillFieldByName(Stream_Audio, stream, "Codec", c.Codec);
    // 0: 48 kHz, 1: 96 kHz; 2 and 3 are not defined.
    if (sampling < 2) FillNamedUInt32(Stream_Audio, stream, "SamplingRate", sampling == 0 ? 48000 : 96000);
    FillNamedUInt8(Stream_Audio, stream, "Channel(s)", channels);
    // The quantization of LPCM: 16, 20 or 24 bits (3 is not defined); for the compressed
    // codings the field says whether dynamic range control is used, not a depth.
    if (coding == 4 && quantization < 3) {
        static const char16_t* const kDepths[3] = {u"16", u"20", u"24"};
        FillFieldByName(Stream_Audio, stream, "BitDepth", kDepths[quantization]);
    }
    FillFieldByName(Stream_Audio, stream, "Language", language);
    if (extension < 8) FillFieldByName(Stream_Audio, stream, "Language_More", AudioLanguageMore(extension));
    // The assignment bits are read as a karaoke layout just for AC-3 in karaoke mode; in other
    // cases no channel positions are given.
    if (coding == 0 && karaoke) {
        FillFieldByName(Stream_Audio, stream, "ChannelPositions", kKaraokePositions[assignment]);
        FillFieldByName(Stream_Audio, stream, "ChannelPositions/String2", kKaraokePositions2[assignment]);
    }
}

// Consumes the 6 bytes of one slot, whether or not a stream is made. Streams are added in slot
// order, which ParseProgramChain relies on when it uses a slot number as the Text stream index.
void File_Dvdv::ReadSubpictureAttributes() {
    uint8_t first = 0, extension = 0;
    ReadUInt8(first);
    SkipBytes(1);
    const WoxLib::WideText language = ReadLanguage();
    ReadUInt8(extension);
    if (!IsElementIntact() || !AttributesMakeStreams) return;
    const uint8_t coding = first >> 5;
    const uint64_t stream = AddStream(Stream_Text);
    if (stream == kNone) return;
    if (coding == 0) {
        FillFieldByName(Stream_Text, stream, "Format", u"RLE");
        FillFieldByName(Stream_Text, stream, "BitDepth", u"2");
        FillFieldByName(Stream_Text, stream, "Codec", u"2-bit RLE");
    }
    FillFieldByName(Stream_Text, stream, "Language", language);
    if (extension < 16) FillFieldByName(Stream_Text, stream, "Language_More", SubpictureLanguageMore(extension));
}

void File_Dvdv::SkipMultichannelEntry() {
    // Five bytes of flags (nothing described from them) and 19 reserved bytes.
    SkipBytes(24);
}

// ---- Sector table and elements ----

void File_Dvdv::BuildSectorTable(uint32_t lastSector, const uint32_t* pointers, uint32_t firstCode, uint32_t count) {
    uint64_t last = lastSector;
    if (TotalFileSize != kNone) {
        const uint64_t fileSectors = TotalFileSize / kSector;
        if (lastSector == kUnknownSector || last + 1 > fileSectors) last = fileSectors;
    } else if (lastSector == kUnknownSector) {
        last = kNone;  // neither the header nor the input says where the file ends
    }
    PointerCount = 0;
    uint64_t highest = 0;
    for (uint32_t k = 0; k < count && k < Pointers.size(); ++k) {
        const uint64_t sector = pointers[k];
        // Sector 0 is the header itself: a pointer of 0 names no table.
        if (sector == 0 || (last != kNone && sector > last)) continue;
        // Looks for a slot that already holds this sector. If none does, the search ends at
        // PointerCount and the list grows by one; otherwise the code in the found slot is
        // overwritten.
        size_t slot = 0;
        while (slot < PointerCount && Pointers[slot].Sector != sector) ++slot;
        if (slot == PointerCount) ++PointerCount;
        Pointers[slot].Sector = sector;
        Pointers[slot].Code = firstCode + k;
        if (sector > highest) highest = sector;
    }
    // Without a known end the last table is taken to be one sector long.
    SectorCount = last != kNone ? last + 1 : (PointerCount != 0 ? highest + 1 : 0);
}

// Matches the first sector of a table and nothing else. A sector inside a table, or one that no
// pointer names, gives kNoTable, and ReadElementBody then passes over the element.
uint32_t File_Dvdv::CodeOfSector(uint64_t sector) const {
    for (size_t k = 0; k < PointerCount; ++k) {
        if (Pointers[k].Sector == sector) return Pointers[k].Code;
    }
    return kNoTable;
}

bool File_Dvdv::CanReadElementHeader() {
    if (PastTables) {
        // The sectors after the tables hold nothing described.
        BufferCursor = BufferLength;
        return false;
    }
    return true;
}

void File_Dvdv::ReadElementHeader() {
    const uint64_t position = BufferFileOffset + BufferCursor;
    ElementSector = position / kSector;
    if (ElementDepth != 0) ElementStack[ElementDepth - 1].Code = 0;
    uint64_t end = ElementSector + 1;
    if (ElementSector < SectorCount) {
        // Up to the next table start, or the end of the table.
        end = SectorCount;
        // All pointers are searched for the nearest later start because they are kept in header
        // order, not sorted by sector. With tables at sectors 1 and 3, an element at sector 1 ends
        // at 3 and is 2 * 2048 = 4096 bytes long.
        for (size_t k = 0; k < PointerCount; ++k) {
            if (Pointers[k].Sector > ElementSector && Pointers[k].Sector < end) end = Pointers[k].Sector;
        }
    }
    SetElementLength(end * kSector - position);
}

void File_Dvdv::ReadElementBody() {
    // Reached at the first sector after the tables, or at once when no table was built. PastTables
    // must be set here, as CanReadElementHeader tests it before the next element.
    if (ElementSector >= SectorCount) {
        MarkAccepted();
        PastTables = true;
        ElementCursor = ElementLength;
        FinishEarlyIfQuick();
        return;
    }
    switch (CodeOfSector(ElementSector)) {
        case kPartOfTitleSearch: ParsePartOfTitleTable(); break;
        case kTitleProgramChains: ParseTitleProgramChains(); break;
        case kMenuProgramChainUnits: ParseMenuProgramChainUnits(); break;
        case kTimeMap: ParseTimeMapTable(); break;
        case kMenuCellAddresses: ParseCellAddressTable(); break;
        case kMenuVobuAddressMap: ParseMenuVobuAddressMap(); break;
        case kTitleCellAddresses: ParseCellAddressTable(); break;
        case kTitleVobuAddressMap: ParseTitleVobuAddressMap(); break;
        case kTitleSetAttributes: ParseTitleSetAttributeTable(); break;
        default: break;
    }
    // Whatever a reader left unread is passed over, so the next element starts at the next table
    // and not in the rest of this one.
    ElementCursor = ElementLength;
}

// ---- Tables ----

uint64_t File_Dvdv::CappedEnd(uint32_t end) const {
    if (ElementLength == 0) return 0;
    return end >= ElementLength ? ElementLength - 1 : end;
}

// Four bytes: hours, minutes and seconds in BCD, then the frames with the rate code in the top two
// bits. 01 02 03 C5 is 3723 seconds and 5 frames at rate code 3 (30 per second), so 3723000 + 166
// = 3723166 ms. After a failed read the result is 0.
void File_Dvdv::ReadBcdTime(uint64_t& milliseconds) {
    uint8_t b[4] = {};
    for (uint8_t& v : b) ReadUInt8(v);
    milliseconds = 0;
    if (!IsElementIntact()) return;
    static const uint64_t kDivisors[4] = {1, 25, 1, 30};
    const uint64_t seconds = (static_cast<uint64_t>(Bcd(b[0])) * 60 + Bcd(b[1])) * 60 + Bcd(b[2]);
    const uint64_t frames = static_cast<uint64_t>((b[3] >> 4) & 3) * 10 + (b[3] & 0x0F);
    milliseconds = seconds * 1000 + frames * 1000 / kDivisors[b[3] >> 6];
}

void File_Dvdv::ParseTitleProgramChains() {
    uint32_t end = 0, offset = 0;
    uint8_t flags = 0;
    SkipBytes(4);  // number of chains, reserved
    ReadUInt32BE(end);
    const uint64_t last = CappedEnd(end);
    ReadUInt8(flags);
    SkipBytes(3);
    ReadUInt32BE(offset);
    // The offset counts from the table start, and 4 + 4 + 1 + 3 + 4 = 16 bytes are already read. A
    // larger offset steps over the search entries of further chains.
    if (offset > 16) MoveTo(offset);
    // The chains follow one another up to the table end; each one read moves the cursor on.
    while (ElementCursor <= last && !WalkOver()) {
        const uint64_t before = ElementCursor;
        ParseProgramChain(ElementCursor, true);
        // A chain that consumed nothing would be parsed again at the same place without end.
        if (ElementCursor <= before) break;
    }
}

void File_Dvdv::ParseMenuProgramChainUnits() {
    uint16_t units = 0;
    uint32_t offset = 0;
    ReadUInt16BE(units);
    SkipBytes(2 + 4 + 3 + 1);
    ReadUInt32BE(offset);
    if (offset > 16) MoveTo(offset);
    // Every count is checked against what is left: a table that ran out ends both loops.
    for (uint16_t unit = 0; unit < units && !WalkOver(); ++unit) {
        uint16_t chains = 0;
        uint8_t flags = 0;
        uint32_t chainOffset = 0;
        ReadUInt16BE(chains);
        SkipBytes(2 + 4);
        ReadUInt8(flags);
        SkipBytes(3);
        ReadUInt32BE(chainOffset);
        // This offset counts from the start of the language unit, whose first 16 bytes have been
        // read. A value of 40 therefore moves the cursor 24 bytes on.
        if (chainOffset > 16) MoveTo(ElementCursor + (chainOffset - 16));
        for (uint16_t chain = 0; chain < chains && !WalkOver(); ++chain) {
            const uint64_t before = ElementCursor;
            ParseProgramChain(ElementCursor, false);
            if (ElementCursor <= before) break;
        }
    }
}

// Reads one chain whose inner offsets count from `base`, its first byte, and leaves the cursor
// behind its last part, where the callers expect the next chain. The parts are visited in the
// order commands, program map, cells, positions, because MoveTo cannot go back. Menu chains are
// walked for their length and create no streams.
void File_Dvdv::ParseProgramChain(uint64_t base, bool isTitle) {
    uint8_t programs = 0, cells = 0;
    uint64_t playback = 0;
    SkipBytes(2);
    ReadUInt8(programs);
    ReadUInt8(cells);
    ReadBcdTime(playback);
    SkipBytes(4);  // prohibited user operations
    const bool titleTable = CodeOfSector(ElementSector) == kTitleProgramChains;

    std::array<uint8_t, 8> audio{};
    size_t audioCount = 0;
    for (uint64_t i = 0; i < 8; ++i) {
        uint8_t control = 0;
        ReadUInt8(control);
        SkipBytes(1);
        if ((control & 0x80) == 0 || !IsElementIntact()) continue;
        const uint8_t number = control & 0x7F;
        // Used slots are packed together for the Menu lists, while the loop index i stays the slot
        // number and serves as the Audio stream index.
        audio[audioCount++] = number;
        if (!titleTable) continue;
        // The first chain that uses a slot sets the identifier; later chains leave it as it is.
        if (i < CountStreamsOrFields(Stream_Audio, kNone) && !GetFieldByName(Stream_Audio, i, "ID").empty()) continue;
        // A chain may use a slot for which the header announced no stream. The missing streams up
        // to index i are added, and the check after the loop covers a failed AddStream.
        while (CountStreamsOrFields(Stream_Audio, kNone) <= i) {
            if (AddStream(Stream_Audio) == kNone) break;
        }
        if (i >= CountStreamsOrFields(Stream_Audio, kNone)) continue;
        const WoxLib::WideText format = GetFieldByName(Stream_Audio, i, "Format");
        uint32_t idBase = 0;
        for (const AudioCoding& c : kAudioCodings) {
            if (c.Format[0] != u'\0' && format == c.Format) idBase = c.IdBase;
        }
        // The identifier is the base of the coding plus the stream number: AC-3 stream 1 gives
        // 0x80 + 1 = 129. A stream without a known Format keeps base 0.
        const WoxLib::WideText id = IdText(idBase + number);
        FillFieldByName(Stream_Audio, i, "ID", id, true);
        FillFieldByName(Stream_Audio, i, "ID/String", id, true);
    }

    std::array<uint8_t, 32> narrow{}, wide{}, letterbox{}, panScan{};
    size_t subpictureCount = 0;
    for (uint64_t j = 0; j < 32; ++j) {
        uint8_t control[4] = {};
        for (uint8_t& v : control) ReadUInt8(v);
        if ((control[0] & 0x80) == 0 || !IsElementIntact()) continue;
        narrow[subpictureCount] = control[0] & 0x7F;
        wide[subpictureCount] = control[1];
        letterbox[subpictureCount] = control[2];
        panScan[subpictureCount] = control[3];
        ++subpictureCount;
        if (!titleTable) continue;
        if (j < CountStreamsOrFields(Stream_Text, kNone) && !GetFieldByName(Stream_Text, j, "ID").empty()) continue;
        while (CountStreamsOrFields(Stream_Text, kNone) <= j) {
            if (AddStream(Stream_Text) == kNone) break;
        }
        if (j >= CountStreamsOrFields(Stream_Text, kNone)) continue;
        // The number for wide display is used for the identifier; the numbers for the other
        // display modes appear in the Menu lists alone.
        const WoxLib::WideText id = IdText(0x20u + control[1]);
        FillFieldByName(Stream_Text, j, "ID", id, true);
        FillFieldByName(Stream_Text, j, "ID/String", id, true);
    }

    uint16_t commandOffset = 0, mapOffset = 0, cellOffset = 0, positionOffset = 0;
    SkipBytes(8);   // next, previous and upper chains, playback mode, still time
    SkipBytes(64);  // colour lookup table
    // The four offsets sit at bytes 228 to 235 of the chain, after 12 bytes of header, 16 of audio
    // control, 128 of sub-picture control, 8 and 64. An offset of 0 means that the part is absent.
    ReadUInt16BE(commandOffset);
    ReadUInt16BE(mapOffset);
    ReadUInt16BE(cellOffset);
    ReadUInt16BE(positionOffset);

    if (commandOffset != 0) {
        uint16_t pre = 0, post = 0, cell = 0;
        MoveTo(base + commandOffset);
        ReadUInt16BE(pre);
        ReadUInt16BE(post);
        ReadUInt16BE(cell);
        SkipBytes(2);
        // A command takes 8 bytes: counts of 1, 0 and 2 skip 24 bytes.
        SkipBytes(8 * (static_cast<uint64_t>(pre) + post + cell));
    }
    std::array<uint8_t, 256> map{};
    size_t mapCount = 0;
    if (mapOffset != 0) {
        MoveTo(base + mapOffset);
        for (uint8_t k = 0; k < programs && IsElementIntact(); ++k) {
            ReadUInt8(map[mapCount]);
            // An entry is counted after its read succeeded, so a cut map does not add a false zero
            // cell number.
            if (IsElementIntact()) ++mapCount;
        }
    }
    std::array<uint64_t, 256> durations{};
    size_t durationCount = 0;
    if (cellOffset != 0) {
        MoveTo(base + cellOffset);
        for (uint8_t k = 0; k < cells && IsElementIntact(); ++k) {
            uint64_t duration = 0;
            SkipBytes(4);
            ReadBcdTime(duration);
            SkipBytes(16);
            if (IsElementIntact()) durations[durationCount++] = duration;
        }
    }
    // Nothing is kept from the positions, but they must be skipped so that the cursor reaches the
    // next chain.
    if (positionOffset != 0) {
        MoveTo(base + positionOffset);
        SkipBytes(4 * static_cast<uint64_t>(cells));
    }
    // A chain cut short makes no Menu stream, though identifiers set above remain.
    if (!IsElementIntact() || !isTitle) return;

    const uint64_t menu = AddStream(Stream_Menu);
    if (menu == kNone) return;
    FillNamedUInt64(Stream_Menu, menu, "Chapters_Pos_Begin", CountStreamsOrFields(Stream_Menu, menu), true);
    uint64_t start = 0;
    // A chapter is a program, named by its start time, and lasts from its first cell up to the
    // first cell of the next program. With map 1, 3 and cells of 10, 20, 30 and 40 seconds,
    // chapter 1 starts at 0 and chapter 2 at 10 + 20 = 30 seconds.
    for (size_t k = 0; k < mapCount; ++k) {
        WoxLib::WideText name;
        name.AssignDurationMs(start);
        WoxLib::WideText value(u"Chapter ");
        value += WoxLib::FormatUInt32(static_cast<uint32_t>(k + 1));
        FillFieldByName(Stream_Menu, menu, name.EncodeLocal().c_str(), value);
        const uint8_t first = map[k];
        const uint8_t limit = k + 1 < programs ? map[k + 1] : static_cast<uint8_t>(cells + 1);
        for (uint32_t c = first; c < limit; ++c) {
            // Cell numbers start at 1 and come from the file, so those without a stored duration
            // are ignored and add no time.
            if (c >= 1 && c <= durationCount) start += durations[c - 1];
        }
    }
    FillNamedUInt64(Stream_Menu, menu, "Chapters_Pos_End", CountStreamsOrFields(Stream_Menu, menu), true);
    // The duration is the playback time from the chain header, not the sum of the cells.
    FillNamedUInt64(Stream_Menu, menu, "Duration", playback);
    for (size_t k = 0; k < audioCount; ++k) FillNamedUInt8(Stream_Menu, menu, "List (Audio)", audio[k]);
    for (size_t k = 0; k < subpictureCount; ++k) FillNamedUInt8(Stream_Menu, menu, "List (Subtitles 4/3)", narrow[k]);
    for (size_t k = 0; k < subpictureCount; ++k) FillNamedUInt8(Stream_Menu, menu, "List (Subtitles Wide)", wide[k]);
    for (size_t k = 0; k < subpictureCount; ++k) {
        FillNamedUInt8(Stream_Menu, menu, "List (Subtitles Letterbox)", letterbox[k]);
    }
    for (size_t k = 0; k < subpictureCount; ++k) {
        FillNamedUInt8(Stream_Menu, menu, "List (Subtitles Pan&Scan)", panScan[k]);
    }
}

void File_Dvdv::ParsePartOfTitleTable() {
    uint32_t end = 0, offset = 0;
    SkipBytes(4);
    ReadUInt32BE(end);
    ReadUInt32BE(offset);
    if (offset != ElementCursor) MoveTo(offset);
    const uint64_t last = CappedEnd(end);
    while (ElementCursor < last + 1 && !WalkOver()) SkipBytes(4);  // chain and program numbers
}

void File_Dvdv::ParseTimeMapTable() {
    uint32_t end = 0, offset = 0;
    SkipBytes(4);
    ReadUInt32BE(end);
    const uint64_t last = CappedEnd(end);
    ReadUInt32BE(offset);
    if (offset > 12) MoveTo(offset);
    while (ElementCursor <= last && !WalkOver()) {
        uint16_t entries = 0;
        SkipBytes(2);  // time unit, reserved
        ReadUInt16BE(entries);
        // A time map is 4 bytes plus 4 per entry, so 100 entries take 404 bytes. The next map
        // follows directly.
        SkipBytes(4 * static_cast<uint64_t>(entries));
    }
}

// Menu and title cell address tables have one layout: object and cell numbers, start and
// end sectors per entry.
void File_Dvdv::ParseCellAddressTable() {
    uint32_t end = 0;
    SkipBytes(4);
    ReadUInt32BE(end);
    const uint64_t last = CappedEnd(end);
    while (ElementCursor <= last && !WalkOver()) SkipBytes(12);
}

// This table begins with its end address, so no bytes are skipped before it as they are in the
// cell address tables.
void File_Dvdv::ParseMenuVobuAddressMap() {
    uint32_t end = 0;
    ReadUInt32BE(end);
    const uint64_t last = CappedEnd(end);
    while (ElementCursor <= last && !WalkOver()) SkipBytes(4);
}

void File_Dvdv::ParseTitleVobuAddressMap() {
    uint32_t end = 0;
    ReadUInt32BE(end);
    while (!WalkOver()) SkipBytes(4);
}

void File_Dvdv::ParseTitleSetAttributeTable() {
    uint32_t end = 0, offset = 0;
    SkipBytes(4);
    ReadUInt32BE(end);
    const uint64_t last = CappedEnd(end);
    ReadUInt32BE(offset);
    if (offset > 12) MoveTo(offset);
    while (ElementCursor <= last && !WalkOver()) {
        uint32_t entryEnd = 0;
        ReadUInt32BE(entryEnd);
        SkipBytes(4);
        // The entry's end address is the offset of its last byte, so the entry is entryEnd + 1
        // bytes long, of which 8 are read. An end of 775 leaves 776 - 8 = 768 bytes to pass. Below
        // 7 the value cannot cover the bytes already read, and the walk is ended by moving to the
        // element end.
        if (entryEnd >= 7) {
            MoveTo(ElementCursor + (static_cast<uint64_t>(entryEnd) - 7));
        } else {
            MoveTo(ElementLength);
        }
    }
}

}  // namespace LumoraLib
