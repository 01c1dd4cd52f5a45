#include "parsers/misc/file_other.h"

#include "parsers/misc/file_start_step.h"

namespace LumoraLib {

File__Analyze* CreateFileOther() { return new File_Other(); }

namespace {

// One magic row: up to two byte runs that must both match, the bytes the start must hold
// before the row is looked at, and the result (a General format name, or a stream kind
// with its format).
struct MagicPart {
    uint16_t Offset;
    const char* Bytes;
    uint8_t Count;
};

struct MagicRow {
    MagicPart First;
    MagicPart Second;  // Count 0: none
    uint16_t MinimumLength;
    StreamKind Kind;  // General: the name is the General format
    const char16_t* Format;
    bool VersionAt4 = false;  // byte 4 is the format version
};

#define M(offset, text) MagicPart{offset, text, sizeof(text) - 1}
constexpr MagicPart kNoPart{0, nullptr, 0};

const MagicRow kRows[] = {
    {M(0, "\xC5\xC6\xCB\xC3"), kNoPart, 0, Stream_General, u"RISC OS Chunk data"},
    {M(0, "\x11\x00\x00\xEF"), kNoPart, 0, Stream_General, u"RISC OS AIF executable"},
    {M(0, "Draw"), kNoPart, 0, Stream_General, u"RISC OS Draw"},
    {M(0, "FONT"), kNoPart, 0, Stream_General, u"RISC OS Font"},
    {M(0, "Maestro\r"), kNoPart, 0, Stream_General, u"RISC OS music file"},
    {M(0, "FC14"), kNoPart, 0, Stream_General, u"Amiga Future Composer"},
    {M(0, "SMOD"), kNoPart, 0, Stream_General, u"Amiga Future Composer"},
    {M(0, "AON4"), kNoPart, 0, Stream_General, u"Amiga Art Of Noise"},
    {M(1, "MUGICIAN"), kNoPart, 0, Stream_General, u"Amiga Mugician"},
    {M(58, "SIDMON I"), kNoPart, 66, Stream_General, u"Amiga Sidmon"},
    {M(0, "Synth4.0"), kNoPart, 0, Stream_General, u"Amiga Synthesis"},
    {M(0, "ARP."), kNoPart, 0, Stream_General, u"Amiga Holy Noise"},
    {M(0, "BeEp"), kNoPart, 0, Stream_General, u"Amiga JamCracker"},
    {M(0, "COSO"), kNoPart, 0, Stream_General, u"Amiga Hippel-COSO"},
    {M(0, "LSX"), kNoPart, 0, Stream_General, u"Amiga LZX"},
    {M(0, "MOVI"), kNoPart, 0, Stream_General, u"Silicon Graphics movie"},
    {M(10, "Vivo"), kNoPart, 0, Stream_General, u"Vivo"},
    {M(1, "VRML"), kNoPart, 0, Stream_General, u"VRML"},
    {M(0, "HVQM4"), kNoPart, 0, Stream_General, u"GameCube Movie"},
    {M(0, "KW-DIRAC"), kNoPart, 0, Stream_Video, u"Dirac"},
    // The POSIX tar magic follows the 257 bytes of names and numbers of the first header.
    {M(257, "ustar"), kNoPart, 262, Stream_General, u"Tar archive"},
    {M(1, "MSCB"), kNoPart, 0, Stream_General, u"MS Cabinet"},
    {M(0, ".snd"), kNoPart, 0, Stream_General, u"SUN Audio"},
    {M(0, "\x2E\x73\x64\x00"), kNoPart, 0, Stream_General, u"DEC Audio"},
    {M(0, "MThd"), kNoPart, 0, Stream_General, u"MIDI"},
    {M(0, "CTMF"), kNoPart, 0, Stream_General, u"CMF"},
    {M(0, "SBI"), kNoPart, 0, Stream_General, u"SoundBlaster"},
    {M(0, "EMOD"), kNoPart, 0, Stream_General, u"Ext. MOD"},
    {M(0, "BLENDER"), kNoPart, 0, Stream_General, u"Blender"},
    {M(0, "AC10"), kNoPart, 0, Stream_General, u"AutoCAD"},
    {M(0, "\x1F\x9D"), kNoPart, 0, Stream_General, u"Compress"},
    {M(0, "\x1F\x8B"), kNoPart, 0, Stream_General, u"GZip"},
    {M(0, "\x1F\x1E"), kNoPart, 0, Stream_General, u"Huffman"},
    {M(0, "BZh"), kNoPart, 0, Stream_General, u"BZip2"},
    {M(0, "BZ"), kNoPart, 0, Stream_General, u"BZip1"},
    {M(0, "NES"), kNoPart, 0, Stream_General, u"NES ROM"},
    {M(260, "\xCE\xED\x66\x66"), kNoPart, 264, Stream_General, u"GameBoy"},
    {M(256, "SEGA"), kNoPart, 260, Stream_General, u"MegaDrive"},
    {M(640, "EAGN"), kNoPart, 644, Stream_General, u"SupeMegaDrive"},
    {M(640, "EAMG"), kNoPart, 644, Stream_General, u"SupeMegaDrive"},
    {M(0, "\x21\x06\x80\x28"), kNoPart, 0, Stream_General, u"Dreamcast"},
    {M(0, "LCDi"), kNoPart, 0, Stream_General, u"Dreamcast"},
    {M(0, "\x37\x80\x40\x12"), kNoPart, 0, Stream_General, u"Nintendo64"},
    {M(0, "PS-X EXE"), kNoPart, 0, Stream_General, u"Playstation"},
    {M(0, "XBEH"), kNoPart, 0, Stream_General, u"X-Box"},
    {M(0, "XIP0"), kNoPart, 0, Stream_General, u"X-Box"},
    {M(0, "XTF0"), kNoPart, 0, Stream_General, u"X-Box"},
    {M(0, "\x80\x08"), kNoPart, 0, Stream_General, u"Lynx"},
    // The first cue of a SubRip file: its number, a line break, the hours of its start.
    {M(0, "1\r\n00:"), kNoPart, 0, Stream_Text, u"SRT"},
    {M(0, "RIFF"), M(8, "AMV "), 0, Stream_General, u"AMV"},
    {M(0, "RIFF"), M(8, "WEBP"), 0, Stream_Image, u"WebP"},
    {M(0, "\x41\x4D\x56\x97"), kNoPart, 0, Stream_General, u"MTV"},
    {M(0, "Z\0W\0F\0"), kNoPart, 0, Stream_Audio, u"ZWF"},
    {M(0, "ajkg"), kNoPart, 0, Stream_Audio, u"Shorten", true},
};

#undef M

bool PartMatches(const File__Analyze& parser, const MagicPart& part) {
    return part.Count == 0 || BytesAt(parser, part.Offset, part.Bytes, part.Count);
}

// "[Script Info]" in 16-bit little-endian units: "[", "S", "o" and "]" at units 0, 1, 11
// and 12, from the start or after a byte-order mark.
bool IsSsaUtf16(const File__Analyze& parser) {
    for (uint16_t start : {uint16_t(0), uint16_t(2)}) {
        if (BytesAt(parser, start, "[", 1) && BytesAt(parser, start + 2, "S", 1) &&
            BytesAt(parser, start + 22, "o", 1) && BytesAt(parser, start + 24, "]", 1))
            return true;
    }
    return false;
}

}  // namespace

void File_Other::ParseBufferChunk() {
    if (PassOverLaterBuffer(*this)) return;
    const uint64_t have = BytesHere(*this);
    const bool wholeFile = TotalFileSize != kNone && BufferFileOffset + BufferLength >= TotalFileSize;
    if (have < kBytesNeeded || (have < kBytesLooked && !wholeFile)) {
        DistrustElement();  // undecided until more bytes come
        return;
    }
    const MagicRow* found = nullptr;
    bool ssa = false;
    for (const MagicRow& row : kRows) {
        if (have < row.MinimumLength) continue;
        if (PartMatches(*this, row.First) && PartMatches(*this, row.Second)) {
            found = &row;
            break;
        }
        // The subtitle rows stand between the SubRip and the AMV rows.
        if (row.Kind == Stream_Text && IsSsaUtf16(*this)) {
            ssa = true;
            break;
        }
    }
    if (found == nullptr && !ssa) {
        Reject();
        return;
    }
    ElementCursor = ElementLength;
    MarkAccepted();
    if (ssa) {
        AddStream(Stream_Text);
        FillFieldByName(Stream_Text, 0, "Format", u"SSA");
    } else if (found->Kind == Stream_General) {
        FillFieldByName(Stream_General, 0, "Format", found->Format);
    } else {
        if (found->VersionAt4) FillNamedUInt8(Stream_General, 0, "Format_Version", BufferData[BufferCursor + 4]);
        AddStream(found->Kind);
        FillFieldByName(found->Kind, 0, "Format", found->Format);
    }
    FinishEarlyIfQuick();
}

}  // namespace LumoraLib
