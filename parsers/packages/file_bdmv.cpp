/*
 * Reads the files of a Blu-ray disc's BDMV folder, or the folder itself, and fills stream fields
 * from them. CheckLeadingSignature holds back until the whole file is buffered; ReadLeadingHeader
 * then visits the sections in offset order and hands one Cursor to the reader of each. Files lead
 * to one another through nested engines: the folder to its longest playlist, a playlist to its
 * clip information, clip information to its stream file, with results merged back on the way up.
 * Order matters within a playlist, because the sub-path extension adds to video fields that the
 * play items filled before it, and PlaylistSectionDone marks that point.
 */
#include "parsers/packages/file_bdmv.h"

#include <cstring>

#include "engine/file_config.h"
#include "engine/lumora_internal.h"
#include "engine/nested_open.h"
#include "engine/reader_directory.h"
#include "util/file_path.h"
#include "util/folder_listing.h"
#include "parsers/mpegsys/mpegts_multiplex.h"

namespace LumoraLib {

using WoxLib::WideText;

File__Analyze* CreateFileBdmv() { return new File_Bdmv(); }

namespace {

// The disc's BDMV folder of a file in one of its sub-folders (PLAYLIST, CLIPINF, STREAM):
// what a disc's files may reach.
WideText BdmvFolderOf(const WideText& file) {
    // Two levels up: "/d/BDMV/PLAYLIST/00001.mpls" gives "/d/BDMV/PLAYLIST", then "/d/BDMV".
    return WoxLib::FilePathText::GetFolderOf(WoxLib::FilePathText::GetFolderOf(file));
}

// Indexed directly by the 4-bit video format code, so the order of the rows is part of the file
// format. Row 0 is the blank row: its zero sizes are tested by the callers and never filled.
struct VideoFormatRow {
    uint16_t Width, Height;
    const char* Interlacement;
    const char* Standard;
};
const VideoFormatRow kVideoFormats[8] = {
    {0, 0, "", ""},
    {720, 480, "Interlaced", "NTSC"},
    {720, 576, "Interlaced", "PAL"},
    {720, 480, "PPF", "NTSC"},
    {1920, 1080, "Interlaced", ""},
    {1280, 720, "PPF", ""},
    {1920, 1080, "PPF", ""},
    {720, 576, "PPF", "PAL"},
};
// Codes 8 to 15 fit in the nibble but have no row here; they share the blank row instead of
// reading past the table.
const VideoFormatRow& VideoFormatOf(uint8_t code) { return kVideoFormats[code < 8 ? code : 0]; }

// 0 means that the code gives no rate; both callers test for it and then leave FrameRate alone.
float FrameRateOf(uint8_t code) {
    switch (code) {
    case 1: return 23.976f;
    case 2: return 24.0f;
    case 3: return 25.0f;
    case 4: return 29.97f;
    case 6: return 50.0f;
    case 7: return 59.94f;
    default: return 0;
    }
}

float AspectRatioOf(uint8_t code) {
    switch (code) {
    case 2: return 1.333f;
    case 3: return 1.778f;
    case 4: return 2.21f;
    default: return 0;
    }
}

// Only the mono and stereo codes fix a channel count. For others the result is 0, and the callers
// leave "Channel(s)" unfilled.
uint8_t ChannelsOf(uint8_t presentation) { return presentation == 1 ? 1 : presentation == 3 ? 2 : 0; }

uint32_t SamplingRateOf(uint8_t code) {
    switch (code) {
    case 1: case 12: case 13: return 48000;
    case 4: return 96000;
    case 5: return 192000;
    default: return 0;
    }
}

// Tells apart coding types that NameBdmvCodingType gives the same name: 0x82, 0x85 and 0x86 are
// all "DTS", but only the latter two get a profile.
const char* ProfileOf(uint8_t codingType) {
    if (codingType == 0x85 || codingType == 0xA2) return "HD";
    if (codingType == 0x86) return "MA";
    return "";
}

// Clip names come from file content and are put into paths. Five ASCII digits can hold no
// separator, dot or wildcard, so a name that passes stays a plain file name.
bool IsFiveDigits(const WideText& s) {
    if (s.size() != 5) return false;
    for (char16_t ch : s)
        if (ch < u'0' || ch > u'9') return false;
    return true;
}

WideText Utf8(const char* s) { return WideText::FromUtf8(s); }

}  // namespace

// Has to be kept in step with ClassifyBdmvCodingType: a type named here but not classified there,
// such as 0x91, comes out as Stream_None and no stream is added for it.
const char* NameBdmvCodingType(uint8_t t) {
    switch (t) {
    case 0x01: return "MPEG-1 Video";
    case 0x02: return "MPEG-2 Video";
    case 0x03: return "MPEG-1 Audio";
    case 0x04: return "MPEG-2 Audio";
    case 0x1B: case 0x20: return "AVC";
    case 0xEA: return "VC-1";
    case 0x80: return "PCM";
    case 0x81: return "AC-3";
    case 0x82: case 0x85: case 0x86: case 0xA2: return "DTS";
    case 0x83: return "TrueHD";
    case 0x84: case 0xA1: return "E-AC-3";
    case 0x90: return "PGS";
    case 0x91: return "Interactive";
    case 0x92: return "Subtitle";
    default: return "";
    }
}

StreamKind ClassifyBdmvCodingType(uint8_t t) {
    switch (t) {
    case 0x01: case 0x02: case 0x1B: case 0x20: case 0xEA: return Stream_Video;
    case 0x03: case 0x04: case 0x80: case 0x81: case 0x82: case 0x83: case 0x84: case 0x85: case 0x86:
    case 0xA1: case 0xA2: return Stream_Audio;
    case 0x90: case 0x92: return Stream_Text;
    default: return Stream_None;
    }
}

// ---- Cursor ----

uint8_t File_Bdmv::Cursor::U8() {
    // Pos never exceeds Size, so the subtraction can't wrap; testing Pos + n against Size could
    // overflow for a large n. The other reads use the same form.
    if (Short || Size - Pos < 1) { Short = true; Pos = Size; return 0; }
    return Data[Pos++];
}
uint16_t File_Bdmv::Cursor::U16() {
    if (Short || Size - Pos < 2) { Short = true; Pos = Size; return 0; }
    const uint16_t v = static_cast<uint16_t>(Data[Pos] << 8 | Data[Pos + 1]);
    Pos += 2;
    return v;
}
uint32_t File_Bdmv::Cursor::U32() {
    if (Short || Size - Pos < 4) { Short = true; Pos = Size; return 0; }
    const uint8_t* p = Data + Pos;
    Pos += 4;
    // The bytes are widened before the shift, since a byte of 0x80 or more shifted by 24 as an int
    // would reach the sign bit.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
void File_Bdmv::Cursor::Skip(uint64_t n) {
    if (Short || Size - Pos < n) { Short = true; Pos = Size; return; }
    Pos += n;
}
// Unlike Skip, a target past the end is clamped without setting Short; the next read sets it. A
// target behind Pos is ignored, so a wrong length can't make a reader loop over the same bytes.
void File_Bdmv::Cursor::MoveTo(uint64_t target) {
    if (target > Size) target = Size;
    if (target > Pos) Pos = target;
}
WideText File_Bdmv::Cursor::Text(uint64_t n) {
    WideText out;
    if (Short || Size - Pos < n) { Short = true; Pos = Size; return out; }
    out.AssignLocalCounted(reinterpret_cast<const char*>(Data + Pos), static_cast<size_t>(n));
    Pos += n;
    return out;
}

// ---- Frame ----

bool File_Bdmv::IsFolderInput() const {
    // The first "/BDMV" of the name ends it.
    const size_t at = InputFileName.find(u"/BDMV");
    // For "/d/BDMV" the match is at 2 and 2 + 5 equals the length 7. "/d/BDMV/PLAYLIST/00001.mpls"
    // matches at 2 as well, but goes on after it and is read as a file.
    return at != WideText::npos && at + 5 == InputFileName.size();
}

bool File_Bdmv::TargetedFilesOn() const { return PerFileConfig != nullptr && PerFileConfig->GetBdmvParseTargetedFile(); }

// The folder case comes first because it is decided by the name alone, without looking at the
// buffer. With fewer than four bytes the answer is false without Reject, which leaves the decision
// open.
bool File_Bdmv::CheckLeadingSignature() {
    if (IsFolderInput()) return true;
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < 4) return false;
    const uint8_t* p = BufferData + BufferCursor;
    if (std::memcmp(p, "HDMV", 4) != 0 && std::memcmp(p, "INDX", 4) != 0 && std::memcmp(p, "MOBJ", 4) != 0 &&
        std::memcmp(p, "MPLS", 4) != 0) {
        Reject();
        return false;
    }
    // Cleared before each parse so that sub-play items met in the main playlist section are not
    // taken for those of the extension.
    PlaylistSectionDone = false;
    // The file is read whole: wait until all of it is here. A file larger than the
    // framework holds never is, and is then not described.
    if (TotalFileSize == kNone) return false;
    // The buffer has to start at file offset 0, because section offsets in the header are used
    // directly as Cursor positions.
    return BufferFileOffset == 0 && BufferCursor == 0 && BufferLength >= TotalFileSize;
}

void File_Bdmv::ReadLeadingHeader() {
    if (IsFolderInput()) {
        DescribeDiscFolder();
        ElementCursor = ElementLength;
        return;
    }
    Cursor c;
    c.Data = BufferData + BufferCursor;
    // The smaller of the two sizes bounds the reader, so bytes after the end of the file are not
    // read as sections.
    c.Size = TotalFileSize < ElementLength ? TotalFileSize : ElementLength;
    ElementCursor = ElementLength;  // the whole file is consumed here

    const WideText type = c.Text(4);
    const uint16_t version = c.U16();
    c.Skip(2);
    // The signature has already matched, so the file is accepted even if the header then turns out
    // to be cut off.
    MarkAccepted();
    if (c.Short) return;
    const char* format = type == WideText(u"INDX")   ? "Blu-ray Index"
                         : type == WideText(u"MOBJ") ? "Blu-ray Movie object"
                         : type == WideText(u"MPLS") ? "Blu-ray Playlist"
                                                     : "Blu-ray Clip info";
    FillFieldByName(Stream_General, 0, "Format", Utf8(format));
    // The two bytes are the characters "01" or "02". With any other version the file keeps its
    // Format, but no section is read, as their layout is known here only for these two.
    if (version != 0x3031 && version != 0x3032) return;

    // Keyed by offset, the map yields the sections in file order, which the forward-only cursor
    // needs. Index 0 is the section directly after the header: 4 + 2 + 2 bytes plus 8 offsets of 4
    // make 40. If two slots share an offset, the later slot wins.
    SectionIndexByOffset.clear();
    SectionIndexByOffset[40] = 0;
    for (uint64_t slot = 1; slot <= 8; ++slot) {
        const uint32_t offset = c.U32();
        SectionIndexByOffset[offset] = slot;
    }
    const char kind = static_cast<char>(type.empty() ? 0 : type[0]);
    for (const auto& [offset, index] : SectionIndexByOffset) {
        // Unused slots hold 0 and fall out here, as does a section that starts inside one already
        // read.
        if (offset < c.Pos) continue;
        c.MoveTo(offset);
        const uint64_t base = c.Pos;
        const uint32_t length = c.U32();
        // Summed in 64 bits, so a length near 4 GiB can't wrap to a position before the section.
        const uint64_t end = c.Pos + length;
        // The index is the header slot, and its meaning depends on the file type. "MOBJ" and
        // "MPLS" share their first letter, so the second one separates them. Indexes without a
        // branch are passed over by their length.
        if (kind == 'I') {
            if (index == 0) c.Skip(2 + 32);
            else if (index == 1) ReadIndexIndexes(c);
            else if (index == 2) ReadIndexExtensionData(c, base);
        } else if (kind == 'M' && type[1] == u'O') {
            if (index == 0) ReadMovieObjects(c);
        } else if (kind == 'M') {
            if (index == 0) ReadPlaylistAppInfo(c);
            else if (index == 1) ReadPlaylist(c);
            else if (index == 2) ReadPlaylistMarks(c);
            else if (index == 3) ReadPlaylistExtensionData(c, base);
        } else {
            if (index == 2) ReadClipProgramInfo(c);
            else if (index == 5) ReadClipExtensionData(c, base);
        }
        // Brings the cursor to the section's end however much its reader used. It can't pull back
        // a reader that went too far; the check at the top of the loop then drops sections already
        // passed.
        c.MoveTo(end);
    }
}

// ---- Index ----

void File_Bdmv::ReadIndexObjectReference(Cursor& c) {
    c.Skip(2);  // playback type and reserved bits
    c.Skip(6);  // movie object id, or BD-J object file name and a reserved byte
}

// Walks the fixed 12-byte entries, 4 bytes and an 8-byte object reference each. Nothing is kept,
// and the loop ends at the first short read rather than running through a false title count.
void File_Bdmv::ReadIndexIndexes(Cursor& c) {
    for (int k = 0; k < 2; ++k) {  // FirstPlayback, TopMenu
        c.Skip(4);
        ReadIndexObjectReference(c);
    }
    const uint16_t titles = c.U16();
    for (uint32_t k = 0; k < titles && !c.Short; ++k) {
        c.Skip(4);
        ReadIndexObjectReference(c);
    }
}

// Entry offsets count from base, the position of the section's own length field, and not from the
// cursor, which has already moved past it.
void File_Bdmv::ReadIndexExtensionData(Cursor& c, uint64_t base) {
    c.Skip(7);
    const uint8_t count = c.U8();
    std::map<uint64_t, uint32_t> entries;
    for (uint32_t k = 0; k < count && !c.Short; ++k) {
        c.Skip(4);
        const uint32_t start = c.U32();
        const uint32_t length = c.U32();
        entries[base + start] = length;
    }
    // As with the header, entries are collected first and then visited by position, since the
    // table need not list them in file order.
    for (const auto& [at, length] : entries) {
        if (at < c.Pos) continue;
        c.MoveTo(at);
        const uint64_t end = at + length;
        const WideText tag = c.Text(4);
        if (tag == WideText(u"IDEX")) ReadIndexExtensionIdex(c);
        else c.MoveTo(end);
        c.MoveTo(end);
    }
}

// Called just after the four tag bytes were read, so the tag position is Pos - 4, and offset2 and
// offset3 count from there. An offset of 0 means the part is absent. Nothing is stored, and the
// caller moves on to the entry's end afterwards.
void File_Bdmv::ReadIndexExtensionIdex(Cursor& c) {
    const uint64_t tag = c.Pos - 4;
    c.Skip(4);
    const uint32_t offset2 = c.U32();
    const uint32_t offset3 = c.U32();
    c.Skip(24);
    c.Skip(4 + 36 + 2 + 10 + 2);
    const uint8_t n = c.U8();
    // A counted text in a fixed field of 255 bytes: with n = 20, 20 bytes of text and 235 of
    // padding are skipped.
    c.Skip(n);
    c.Skip(255u - n);
    c.Skip(c.U32());
    if (offset2 != 0) {
        c.MoveTo(tag + offset2);
        c.Skip(c.U32());
    }
    if (offset3 != 0) {
        c.MoveTo(tag + offset3);
        const uint64_t start = c.Pos;
        const uint32_t size3 = c.U32();
        const uint32_t offset4 = c.U32();
        c.Skip(24);
        const uint8_t count = c.U8();
        c.Skip(12u * count);
        if (offset4 != 0) {
            c.MoveTo(start + offset4 - 4);
            if (size3 > offset4) c.Skip(size3 - offset4);
        }
    }
}

// Each object is 2 bytes, a command count and 12 bytes per command. The largest count, 65535,
// gives 786420 bytes, well within 32 bits.
void File_Bdmv::ReadMovieObjects(Cursor& c) {
    c.Skip(4);
    const uint16_t objects = c.U16();
    for (uint32_t k = 0; k < objects && !c.Short; ++k) {
        c.Skip(2);
        const uint16_t commands = c.U16();
        c.Skip(12u * commands);
    }
}

// ---- Clip information ----

void File_Bdmv::ReadClipProgramInfo(Cursor& c) {
    // Maps the PID of streams already known to their kind and number, so that the table below
    // completes those streams instead of adding them again.
    std::map<uint16_t, std::pair<StreamKind, uint64_t>> byPid;
    const WideText& name = InputFileName;
    if (TargetedFilesOn() && name.size() > 18) {
        // The last 10 characters are the file name and the last 18 include its folder:
        // "/d/BDMV/CLIPINF/00012.clpi" gives the clip "00012" and the stream
        // "/d/BDMV/STREAM/00012.m2ts".
        const WideText clip = name.substr(name.size() - 10, 5);
        if (IsFiveDigits(clip)) {
            const WideText stream = name.substr(0, name.size() - 18) + u"STREAM/" + clip + u".m2ts";
            Lumora_Internal nested;
            // The chain of nested files ends at the stream file, so the option is switched off for
            // it.
            nested.SetOption(WideText(u"File_Bdmv_ParseTargetedFile"), WideText(u"0"));
            NestedOpen open(PerFileConfig, InputFileName);
            if (open.OpenFile(nested, stream, BdmvFolderOf(name)) == NestedOpenResult::Opened) {
                MergeFromEngine(&nested);
                const WideText source = clip + u".m2ts";
                for (size_t kind = Stream_Video; kind <= Stream_Menu; ++kind)
                    for (uint64_t k = 0; k < CountStreamsOrFields(kind); ++k)
                        FillFieldByName(static_cast<StreamKind>(kind), k, "Source", source);
            }
        }
    }
    // Has to follow the merge: the streams it brought in are the ones the table entries should
    // find.
    for (size_t kind = Stream_Video; kind <= Stream_Menu; ++kind)
        for (uint64_t k = 0; k < CountStreamsOrFields(kind); ++k)
            byPid[GetFieldByName(static_cast<StreamKind>(kind), k, "ID").ParseUInt16()] = {static_cast<StreamKind>(kind), k};

    c.Skip(1);
    const uint8_t sequences = c.U8();
    for (uint32_t s = 0; s < sequences && !c.Short; ++s) {
        c.Skip(6);
        const uint8_t streams = c.U8();
        c.Skip(1);
        for (uint32_t k = 0; k < streams && !c.Short; ++k) {
            const uint16_t pid = c.U16();
            const uint8_t length = c.U8();
            const uint64_t start = c.Pos;
            StreamKind kind = Stream_None;
            uint64_t number = 0;
            if (const auto it = byPid.find(pid); it != byPid.end()) {
                kind = it->second.first;
                number = it->second.second;
            }
            CodingType = c.U8();
            const StreamKind coded = ClassifyBdmvCodingType(CodingType);
            if (coded == Stream_Video) {
                const uint8_t a = c.U8(), b = c.U8();
                // Format and size are filled only for a stream that was not known by its PID; for
                // a known one, the values already present are kept.
                if (!c.Short && kind == Stream_None) {
                    kind = Stream_Video;
                    number = AddStream(Stream_Video);
                    // High nibble format, low nibble rate: 0x61 selects row 6, 1920 x 1080 "PPF",
                    // and 23.976 frames per second.
                    const VideoFormatRow& row = VideoFormatOf(a >> 4);
                    FillFieldByName(kind, number, "Format", Utf8(NameBdmvCodingType(CodingType)));
                    if (row.Width != 0) FillNamedUInt16(kind, number, "Width", row.Width);
                    if (row.Height != 0) FillNamedUInt16(kind, number, "Height", row.Height);
                    FillFieldByName(kind, number, "Interlacement", Utf8(row.Interlacement));
                    FillFieldByName(kind, number, "Standard", Utf8(row.Standard));
                    if (const float rate = FrameRateOf(a & 0x0F); rate != 0) FillNamedFloat32(kind, number, "FrameRate", rate);
                    if (const float dar = AspectRatioOf(b >> 4); dar != 0) {
                        ClearFieldByName(kind, number, "DisplayAspectRatio");
                        FillNamedFloat32(kind, number, "DisplayAspectRatio", dar);
                    }
                }
            } else if (coded == Stream_Audio) {
                const uint8_t a = c.U8();
                const WideText language = c.Text(3);
                if (!c.Short) {
                    if (kind == Stream_None) {
                        kind = Stream_Audio;
                        number = AddStream(Stream_Audio);
                        FillFieldByName(kind, number, "Format", Utf8(NameBdmvCodingType(CodingType)));
                        FillFieldByName(kind, number, "Format_Profile", Utf8(ProfileOf(CodingType)));
                        // The same split for audio: 0x31 gives 2 channels and 48000 Hz.
                        if (const uint8_t ch = ChannelsOf(a >> 4); ch != 0) FillNamedUInt8(kind, number, "Channel(s)", ch);
                        if (const uint32_t sr = SamplingRateOf(a & 0x0F); sr != 0) FillNamedUInt32(kind, number, "SamplingRate", sr);
                    }
                    // The language goes to the audio stream of that number, as the clip lists it.
                    FillFieldByName(Stream_Audio, number, "Language", language);
                }
            } else if (coded == Stream_Text) {
                if (CodingType == 0x92) c.Skip(1);
                const WideText language = c.Text(3);
                if (!c.Short) {
                    if (kind == Stream_None) {
                        kind = Stream_Text;
                        number = AddStream(Stream_Text);
                        FillFieldByName(kind, number, "Format", Utf8(NameBdmvCodingType(CodingType)));
                    }
                    FillFieldByName(Stream_Text, number, "Language", language);
                }
            }
            // The entry's own length decides where the next one starts. Pos is set directly, not
            // through MoveTo, because the branches above may have read more bytes than a short
            // entry has, and the cursor must then go back.
            if (!c.Short) c.Pos = start + length < c.Size ? start + length : c.Size;
            if (!c.Short && kind != Stream_None && number != kNone) {
                FillFieldByName(kind, number, "ID", WoxLib::FormatUInt32(pid), true);
                FillFieldByName(kind, number, "ID/String", FormatDecimalAndHex(pid), true);
            }
        }
    }
}

// An entry with the ids 2 and 5 holds a second table in the layout of the program information, so
// the same reader serves both. Its streams are matched by PID against those the first table left.
void File_Bdmv::ReadClipExtensionData(Cursor& c, uint64_t base) {
    c.Skip(7);
    const uint8_t count = c.U8();
    struct Entry { uint16_t Id1, Id2; };
    std::map<uint64_t, Entry> entries;
    for (uint32_t k = 0; k < count && !c.Short; ++k) {
        const uint16_t id1 = c.U16(), id2 = c.U16();
        const uint32_t start = c.U32();
        c.Skip(4);
        entries[base + start] = {id1, id2};
    }
    for (const auto& [at, entry] : entries) {
        if (at < c.Pos) continue;
        c.MoveTo(at);
        const uint32_t n = c.U32();
        const uint64_t end = c.Pos + n;
        if (entry.Id1 == 2 && entry.Id2 == 5) ReadClipProgramInfo(c);
        c.MoveTo(end);
    }
    c.MoveTo(c.Size);
}

// ---- Playlists ----

void File_Bdmv::ReadPlaylistAppInfo(Cursor& c) { c.Skip(1 + 1 + 10 + 2); }

// The last 19 characters, as in "PLAYLIST/00001.mpls", are replaced: clip "00012" gives
// "CLIPINF/00012.clpi" in the same BDMV folder. An empty result tells the callers to open nothing.
WideText File_Bdmv::ClipInfoNameOf(const WideText& clip) const {
    const WideText& name = InputFileName;
    // Only a five-digit clip number names a clip: any other text could lead elsewhere.
    if (name.size() <= 19 || !IsFiveDigits(clip)) return WideText();
    return name.substr(0, name.size() - 19) + u"CLIPINF/" + clip + u".clpi";
}

void File_Bdmv::ReadPlaylist(Cursor& c) {
    PlaylistDurationTicks = 0;
    c.Skip(2);
    const uint16_t items = c.U16();
    const uint16_t subPaths = c.U16();
    for (uint32_t k = 0; k < items && !c.Short; ++k) ReadPlayItem(c);
    // Times count in units of 1/45000 second, so dividing by 45 gives milliseconds: 405000000
    // ticks are 9000000 ms, two and a half hours. A total of 0 leaves Duration unfilled.
    if (PlaylistDurationTicks != 0)
        FillFieldByName(Stream_General, 0, "Duration", WoxLib::FormatUInt64(PlaylistDurationTicks / 45));
    for (uint32_t k = 0; k < subPaths && !c.Short; ++k) {
        const uint32_t length = c.U32();
        const uint64_t start = c.Pos;
        c.Skip(4);
        const uint16_t count = c.U16();
        // PlaylistSectionDone is still false here, so these items are only stepped over; their
        // clips are not opened.
        for (uint32_t i = 0; i < count && !c.Short; ++i) ReadSubPlayItem(c);
        c.MoveTo(start + length);
    }
    // Set only after a complete read. From now on ReadSubPlayItem, reached through the extension
    // data, opens the clips it meets.
    if (!c.Short && !PlaylistSectionDone) {
        SubPathCount = subPaths;
        PlaylistSectionDone = true;
    }
}

void File_Bdmv::ReadPlayItem(Cursor& c) {
    const uint16_t length = c.U16();
    const uint64_t start = c.Pos;
    const WideText clip = c.Text(5);
    c.Skip(4 + 3);
    const uint32_t in = c.U32();
    const uint32_t out = c.U32();
    c.Skip(12);
    // An item whose end is not after its start adds nothing; the unsigned difference would
    // otherwise become a huge duration.
    if (out > in) PlaylistDurationTicks += out - in;
    ReadStreamNumberTable(c);
    // A clip may be used by many play items, so it is opened for the first one only.
    if (!c.Short && OpenedClipNames.find(clip) == OpenedClipNames.end()) {
        const WideText clipInfo = ClipInfoNameOf(clip);
        if (!clipInfo.empty()) {
            Lumora_Internal nested;
            // The setting is handed on. With "0" the clip information file is still opened, but it
            // leaves its stream file alone.
            nested.SetOption(WideText(u"File_Bdmv_ParseTargetedFile"), WideText(TargetedFilesOn() ? u"1" : u"0"));
            nested.SetOption(WideText(u"File_ForceParser"), WideText(u"Bdmv"));
            NestedOpen open(PerFileConfig, InputFileName);
            if (open.OpenFile(nested, clipInfo, BdmvFolderOf(InputFileName)) == NestedOpenResult::Opened)
                MergeVideoFieldsFromEngine(&nested);
        }
        // Recorded even when the file could not be named or opened, so a failing clip is not tried
        // again for each item.
        OpenedClipNames.insert(clip);
    }
    c.MoveTo(start + length);
}

void File_Bdmv::ReadStreamNumberTable(Cursor& c) {
    const uint16_t length = c.U16();
    const uint64_t end = c.Pos + length;
    // A table said to run past the file is given up as a whole. Short stays unset, so ReadPlayItem
    // still opens the clip.
    if (end > c.Size) {
        c.Pos = c.Size;
        return;
    }
    c.Skip(14);
    // An entry takes at least 16 bytes: 10 up to the end of the stream reference, 1 for the
    // attribute length and 5 of attributes. A smaller rest is passed over by the final MoveTo.
    while (!c.Short && end >= c.Pos + 16) {
        c.Skip(2);
        const uint16_t pid = c.U16();
        c.Skip(6);
        const uint8_t l = c.U8();
        const uint64_t attr = c.Pos;
        CodingType = c.U8();
        StreamKind kind = ClassifyBdmvCodingType(CodingType);
        uint64_t number = kNone;
        uint8_t a = 0;
        if (kind == Stream_Video || kind == Stream_Audio) a = c.U8();
        else if (CodingType == 0x92) c.Skip(1);
        const WideText language = c.Text(3);
        // Realigns on the attribute length, backwards if need be, because the language is read for
        // each coding type, even where the attributes are shorter.
        if (!c.Short) c.Pos = attr + l < c.Size ? attr + l : c.Size;
        if (c.Short || kind == Stream_None) continue;
        number = AddStream(kind);
        // No stream was added, so there is no valid number to fill fields under.
        if (number == kNone) continue;
        FillFieldByName(kind, number, "Format", Utf8(NameBdmvCodingType(CodingType)));
        if (kind == Stream_Video) {
            const VideoFormatRow& row = VideoFormatOf(a >> 4);
            if (row.Width != 0) FillNamedUInt16(kind, number, "Width", row.Width);
            if (row.Height != 0) FillNamedUInt16(kind, number, "Height", row.Height);
            FillFieldByName(kind, number, "Interlacement", Utf8(row.Interlacement));
            FillFieldByName(kind, number, "Standard", Utf8(row.Standard));
            if (const float rate = FrameRateOf(a & 0x0F); rate != 0) FillNamedFloat32(kind, number, "FrameRate", rate);
        } else if (kind == Stream_Audio) {
            FillFieldByName(kind, number, "Format_Profile", Utf8(ProfileOf(CodingType)));
            if (const uint8_t ch = ChannelsOf(a >> 4); ch != 0) FillNamedUInt8(kind, number, "Channel(s)", ch);
            if (const uint32_t sr = SamplingRateOf(a & 0x0F); sr != 0) FillNamedUInt32(kind, number, "SamplingRate", sr);
        }
        // A PID of 0 is taken as none given, and the ID fields stay as they are.
        if (pid != 0) {
            FillFieldByName(kind, number, "ID", WoxLib::FormatUInt32(pid), true);
            FillFieldByName(kind, number, "ID/String", FormatDecimalAndHex(pid), true);
        }
        FillFieldByName(kind, number, "Language", language);
    }
    c.MoveTo(end);
}

// The cursor is moved past the item before anything is opened, so each early return leaves it
// ready for the next item.
void File_Bdmv::ReadSubPlayItem(Cursor& c) {
    const uint16_t length = c.U16();
    const uint64_t start = c.Pos;
    const WideText clip = c.Text(5);
    c.Skip(4 + 19);
    c.MoveTo(start + length);
    if (c.Short || !PlaylistSectionDone) return;
    const WideText clipInfo = ClipInfoNameOf(clip);
    if (clipInfo.empty()) return;
    Lumora_Internal nested;
    nested.SetOption(WideText(u"File_Bdmv_ParseTargetedFile"), WideText(TargetedFilesOn() ? u"1" : u"0"));
    nested.SetOption(WideText(u"File_ForceParser"), WideText(u"Bdmv"));
    // The own values are copied before the fields are rewritten, since each new value is built
    // from the old one. They belong to video stream 0, which the play items must have filled by
    // now.
    const WideText ownId = GetFieldByName(Stream_Video, 0, "ID");
    const WideText ownIdString = GetFieldByName(Stream_Video, 0, "ID/String");
    const WideText ownProfile = GetFieldByName(Stream_Video, 0, "Format_Profile");
    const WideText ownBitRate = GetFieldByName(Stream_Video, 0, "BitRate");
    const WideText ownSource = GetFieldByName(Stream_Video, 0, "Source");
    NestedOpen open(PerFileConfig, InputFileName);
    if (open.OpenFile(nested, clipInfo, BdmvFolderOf(InputFileName)) != NestedOpenResult::Opened) return;
    const auto theirs = [&](const char16_t* field) {
        return nested.GetFieldByName(Stream_Video, 0, WideText(field));
    };
    // The dependent view is listed beside the base view: "base / dependent".
    FillFieldByName(Stream_Video, 0, "ID", theirs(u"ID") + u" / " + ownId, true);
    FillFieldByName(Stream_Video, 0, "ID/String", theirs(u"ID/String") + u" / " + ownIdString, true);
    if (!ownProfile.empty())
        FillFieldByName(Stream_Video, 0, "Format_Profile", theirs(u"Format_Profile") + u" / " + ownProfile, true);
    if (!ownBitRate.empty()) {
        // The first figure is the sum of both views: 8000000 for the sub-play item's clip and
        // 24000000 already present give "32000000 / 24000000".
        const uint32_t sum = theirs(u"BitRate").ParseUInt32() + ownBitRate.ParseUInt32();
        FillFieldByName(Stream_Video, 0, "BitRate", WoxLib::FormatUInt32(sum) + u" / " + ownBitRate, true);
    }
    if (!ownSource.empty()) FillFieldByName(Stream_Video, 0, "Source", clip + u".m2ts / " + ownSource, true);
}

void File_Bdmv::ReadPlaylistMarks(Cursor& c) {
    const uint64_t menu = AddStream(Stream_Menu);
    if (menu == kNone) return;
    // The field count before the chapters are added is where they begin; the count taken after the
    // loop is where they end. Other fields added to this menu in between would fall into that
    // range.
    FillFieldByName(Stream_Menu, menu, "Chapters_Pos_Begin", WoxLib::FormatUInt64(CountStreamsOrFields(Stream_Menu, menu)), true);
    const uint16_t marks = c.U16();
    uint32_t base = 0;
    uint32_t chapter = 1;
    for (uint32_t k = 0; k < marks && !c.Short; ++k) {
        c.Skip(1);
        const uint8_t type = c.U8();
        // Marks are 14 bytes long whatever their type. After the 2 bytes read so far, the other 12
        // are skipped to stay aligned.
        if (type != 1 && type != 2) {
            c.Skip(12);
            continue;
        }
        const uint16_t item = c.U16();
        const uint32_t stamp = c.U32();
        c.Skip(6);
        if (c.Short) break;
        // The first mark is the zero point, as clip time stamps need not start at 0. If its type
        // is neither 1 nor 2 it never gets here, and base remains 0.
        if (k == 0) base = stamp;
        // Only marks of the first play item become chapters, and only these advance the number, so
        // the numbering has no gaps.
        if (item == 0 && type == 1) {
            WideText at;
            // 45 ticks make a millisecond: with base 27000000 and stamp 40500000 the chapter lies
            // at 13500000 / 45 = 300000 ms, five minutes in.
            at.AssignDurationMs(static_cast<uint32_t>(stamp - base) / 45);
            FillFieldByName(Stream_Menu, 0, at.EncodeUtf8().c_str(), WideText(u"Chapter ") + WoxLib::FormatUInt32(chapter));
            ++chapter;
        }
    }
    FillFieldByName(Stream_Menu, menu, "Chapters_Pos_End", WoxLib::FormatUInt64(CountStreamsOrFields(Stream_Menu, menu)), true);
}

// Relies on the header visiting the sections in file order: sub-path items found here add to a
// playlist only if its main section came earlier and was read completely.
void File_Bdmv::ReadPlaylistExtensionData(Cursor& c, uint64_t base) {
    c.Skip(7);
    const uint8_t count = c.U8();
    struct Entry { uint16_t Id1, Id2; uint32_t Length; };
    std::map<uint64_t, Entry> entries;
    for (uint32_t k = 0; k < count && !c.Short; ++k) {
        const uint16_t id1 = c.U16(), id2 = c.U16();
        const uint32_t start = c.U32();
        const uint32_t length = c.U32();
        entries[base + start] = {id1, id2, length};
    }
    for (const auto& [at, entry] : entries) {
        if (at < c.Pos) continue;
        c.MoveTo(at);
        // Ids 2 and 2 mark the sub-path extension; other entries are skipped by their length.
        if (entry.Id1 == 2 && entry.Id2 == 2) ReadSubPathExtensions(c);
        c.MoveTo(at + entry.Length);
    }
    c.MoveTo(c.Size);
}

void File_Bdmv::ReadSubPathExtensions(Cursor& c) {
    const uint32_t length = c.U32();
    const uint64_t end = c.Pos + length;
    const uint16_t count = c.U16();
    // The records are read as the extension lists them, each within its own length.
    for (uint32_t k = 0; k < count && !c.Short && c.Pos < end; ++k) {
        const uint32_t recordLength = c.U32();
        const uint64_t recordEnd = c.Pos + recordLength;
        c.Skip(1);
        const uint8_t type = c.U8();
        // Only records of type 8 have their items read. The 3 bytes skipped lead to the item
        // count, and each item has the layout used in the main playlist section.
        if (type == 8) {
            c.Skip(3);
            const uint8_t items = c.U8();
            for (uint32_t i = 0; i < items && !c.Short; ++i) ReadSubPlayItem(c);
        }
        c.MoveTo(recordEnd);
    }
    c.MoveTo(end);
}

// ---- Disc folder ----

void File_Bdmv::DescribeDiscFolder() {
    MarkAccepted();
    const WideText folder = InputFileName;
    // The listing comes in name order, so the first of equally long playlists is the
    // lowest-numbered one whatever order the file system keeps.
    const WoxLib::WideTextList playlists = WoxLib::ListFolderFiles(folder + u"/PLAYLIST/*.mpls", 0);
    if (TargetedFilesOn() && !playlists.empty()) {
        // The list size serves as "none chosen". It stays so when no playlist reports a duration
        // above 0, and then none is opened in full.
        size_t chosen = playlists.size();
        uint64_t best = 0;
        for (size_t k = 0; k < playlists.size(); ++k) {
            // Each playlist is measured without reaching its clips, and released at once.
            Lumora_Internal measure;
            measure.SetOption(WideText(u"File_Bdmv_ParseTargetedFile"), WideText(u"0"));
            measure.SetOption(WideText(u"File_ForceParser"), WideText(u"Bdmv"));
            NestedOpen open(PerFileConfig, folder);
            // Once the limit on nested files is reached, measuring stops, and the longest playlist
            // found so far is used.
            if (open.OpenFile(measure, playlists[k], folder) == NestedOpenResult::OverLimit) break;
            const uint64_t duration = measure.GetFieldByName(Stream_General, 0, WideText(u"Duration")).ParseUInt64();
            // Strictly greater, so that the first of equally long playlists stays chosen.
            if (duration > best) {
                best = duration;
                chosen = k;
            }
        }
        if (chosen < playlists.size()) {
            Lumora_Internal full;
            full.SetOption(WideText(u"File_ForceParser"), WideText(u"Bdmv"));
            NestedOpen open(PerFileConfig, folder);
            if (open.OpenFile(full, playlists[chosen], folder) == NestedOpenResult::Opened) MergeFromEngine(&full);
            // These merged values describe the playlist file, not the disc. They are removed
            // before the disc's own format is filled in below.
            for (const char* name : {"Format", "Format/String", "Format/Extensions", "Format/Info", "Codec", "Codec/String",
                                     "Codec/Extensions", "FileSize"})
                ClearFieldByName(Stream_General, 0, name);
            ClearFieldByName(Stream_Video, 0, "ScanType/String");
            ClearFieldByName(Stream_Video, 0, "Bits-(Pixel*Frame)");
        }
    }
    for (const char16_t* protection : {u"/BDSVM", u"/SLYVM", u"/ANYVM"}) {
        if (IsFolderPath(folder + protection)) {
            FillFieldByName(Stream_General, 0, "Format_Profile", WideText(u"BD+"));
            break;
        }
    }
    // The folder has to contain at least one file at some depth; an empty BDJO folder doesn't
    // count as BD-Java.
    if (IsFolderPath(folder + u"/BDJO") && !WoxLib::ListFolderFiles(folder + u"/BDJO", WoxLib::kListRecurse).empty())
        FillFieldByName(Stream_General, 0, "Format_Profile", WideText(u"BD-Java"));

    // The disc as the caller named it.
    const WideText& given = GivenFileName.empty() ? folder : GivenFileName;
    // Drops the 5 characters of "/BDMV": "/media/DISC/BDMV" becomes "/media/DISC", with FolderName
    // "/media" and FileName "DISC".
    const WideText root = given.size() >= 5 ? WideText(given.substr(0, given.size() - 5)) : given;
    FillFieldByName(Stream_General, 0, "Format", WideText(u"Blu-ray movie"), true);
    FillFieldByName(Stream_General, 0, "CompleteName", root, true);
    FillFieldByName(Stream_General, 0, "FolderName", WoxLib::FilePathText::GetFolderOf(root), true);
    WideText fileName = WoxLib::FilePathText::GetStemOf(root);
    const WideText extension = WoxLib::FilePathText::GetExtensionOf(root);
    // A dot in a folder's name is no file extension, so the part after it is put back: "Film.Two"
    // would otherwise be reported as "Film".
    if (!extension.empty()) fileName += u"." + extension;
    FillFieldByName(Stream_General, 0, "FileName", fileName, true);
    // IsFolderInput answers false from here on, so this has to stay behind everything that depends
    // on the folder's name.
    InputFileName.clear();
    FinishEarlyIfQuick();
}

}  // namespace LumoraLib
