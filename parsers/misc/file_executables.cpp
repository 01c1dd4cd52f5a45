/*
 * Recognises ELF and MZ programs and reports the format, the kind of program, the target machine
 * and, for MZ files with a PE header, a date. Each parser first tests the magic, then reads its
 * fields from the start of the file in one pass and passes over later buffers. Values are gathered
 * in locals and filled in only after the reads prove intact, so a header cut short reports
 * nothing. The two formats number machines differently and therefore have a name table each.
 */
#include "parsers/misc/file_executables.h"

#include "parsers/misc/file_start_step.h"

namespace LumoraLib {

File__Analyze* CreateFileElf() { return new File_Elf(); }
File__Analyze* CreateFileMz() { return new File_Mz(); }

namespace {

// Starting values for fields that may never be read. Zero would not do, as it could equally have
// come from the file.
constexpr uint16_t kAbsent16 = 0xFFFF;
constexpr uint32_t kAbsent32 = 0xFFFFFFFF;

const char16_t* NameElfType(uint16_t type) {
    switch (type) {
        case 1: return u"Relocatable";
        case 2: return u"Executable";
        case 3: return u"Shared object";
        case 4: return u"Core";
        default: return u"";
    }
}

}  // namespace

// Each path returns a string literal, so callers need not test for null or free the result.
// Numbers 8 and 10 share one name.
const char16_t* NameElfMachine(uint16_t machine) {
    switch (machine) {
        case 1: return u"AT&T WE 32100";
        case 2: return u"SUN SPARC";
        case 3: return u"Intel i386";
        case 4: return u"Motorola m68k";
        case 5: return u"Motorola m88k";
        case 7: return u"Intel i860";
        case 8: return u"MIPS R3000";
        case 9: return u"IBM System/370";
        case 10: return u"MIPS R3000";
        case 15: return u"HPPA";
        case 17: return u"Fujitsu VPP500";
        case 18: return u"Sun v8plus";
        case 19: return u"Intel i960";
        case 20: return u"PowerPC";
        case 21: return u"PowerPC 64-bit";
        case 22: return u"IBM S390";
        case 36: return u"NEC V800";
        case 37: return u"Fujitsu FR20";
        case 38: return u"TRW RH-32";
        case 39: return u"Motorola RCE";
        case 40: return u"ARM";
        case 41: return u"DEC Alpha";
        case 42: return u"Hitachi SH";
        case 43: return u"SPARC v9 64-bit";
        case 44: return u"Siemens Tricore";
        case 45: return u"Argonaut RISC Core";
        case 46: return u"Hitachi H8/300";
        case 47: return u"Hitachi H8/300H";
        case 48: return u"Hitachi H8S";
        case 49: return u"Hitachi H8/500";
        case 50: return u"Intel IA64";
        case 51: return u"Stanford MIPS-X";
        case 52: return u"Motorola Coldfire";
        case 53: return u"Motorola M68HC12";
        case 54: return u"Fujitsu MMA";
        case 55: return u"Siemens PCP";
        case 56: return u"Sony nCPU";
        case 57: return u"Denso NDR1";
        case 58: return u"Motorola Start*Core";
        case 59: return u"Toyota ME16";
        case 60: return u"STMicroelectronic ST100";
        case 61: return u"Advanced Logic Corp. Tinyj";
        case 62: return u"AMD x86-64";
        case 63: return u"Sony DSP";
        case 66: return u"Siemens FX66";
        case 67: return u"STMicroelectronics ST9+";
        case 68: return u"STmicroelectronics ST7";
        case 69: return u"Motorola MC68HC16";
        case 70: return u"Motorola MC68HC11";
        case 71: return u"Motorola MC68HC08";
        case 72: return u"Motorola MC68HC05";
        case 73: return u"Silicon Graphics SVx";
        case 74: return u"STMicroelectronics ST19";
        case 75: return u"DEC VAX";
        case 76: return u"Axis Communications 32-bit";
        case 77: return u"Infineon Technologies 32-bit";
        case 78: return u"Element 14 64-bit";
        case 79: return u"LSI Logic 16-bit";
        case 80: return u"MMIX 64-bit";
        case 81: return u"Harvard University machine-independent";
        case 82: return u"SiTera Prism";
        case 83: return u"Atmel AVR 8-bit";
        case 84: return u"Fujitsu FR30";
        case 85: return u"Mitsubishi D10V";
        case 86: return u"Mitsubishi D30V";
        case 87: return u"NEC v850";
        case 88: return u"Mitsubishi M32R";
        case 89: return u"Matsushita MN10300";
        case 90: return u"Matsushita MN10200";
        case 91: return u"picoJava";
        case 92: return u"OpenRISC 32-bit";
        case 93: return u"ARC Cores Tangent-A5";
        case 94: return u"Tensilica Xtensa";
        default: return u"";
    }
}

// These are the numbers of the PE header, not those of ELF: x86-64 is 0x8664 here and 62 there.
// Without a PE header the argument is 0, which has no entry.
const char16_t* NameMzMachine(uint16_t machine) {
    switch (machine) {
        case 0x014C: return u"Intel i386";
        case 0x014D: return u"Intel i860";
        case 0x0162: return u"MIPS R3000";
        case 0x0166: return u"MIPS R4000";
        case 0x0184: return u"DEC Alpha";
        case 0x0200: return u"Intel IA64";
        case 0x8664: return u"AMD x86-64";
        default: return u"";
    }
}

// ---- ELF ----

bool File_Elf::CheckLeadingSignature() {
    if (BytesHere(*this) < 4) return false;
    // The literal is split because a hex escape takes in every hex digit that follows it; written
    // as one piece, the E would become part of the escape.
    if (!BytesAt(*this, 0, "\x7F" "ELF", 4)) {
        Reject();
        return false;
    }
    return true;
}

// The first 16 bytes are read one at a time and need no byte order. The encoding byte among them
// decides how the type, machine and version after them are read.
void File_Elf::ParseBufferChunk() {
    if (PassOverLaterBuffer(*this)) return;
    uint8_t encoding = 0, identVersion = 0;
    uint16_t type = kAbsent16, machine = kAbsent16;
    uint32_t version = kAbsent32;
    SkipBytes(4 + 1);  // magic, class
    ReadUInt8(encoding);
    ReadUInt8(identVersion);
    SkipBytes(1 + 1 + 7);  // OS ABI, ABI version, padding
    // With any other encoding, no multi-byte field is read and the locals keep their absent
    // values. The file is then still accepted as ELF, but without a profile.
    if (encoding == 1) {
        ReadUInt16LE(type);
        ReadUInt16LE(machine);
        ReadUInt32LE(version);
    } else if (encoding == 2) {
        ReadUInt16BE(type);
        ReadUInt16BE(machine);
        ReadUInt32BE(version);
    }
    if (!IsElementIntact()) return;
    ElementCursor = ElementLength;
    // The version is stored twice, as a single byte and as a 32-bit number, which also tests the
    // stated byte order. A 1 stored as 00 00 00 01 but declared little-endian reads as 16777216,
    // differs from the byte 1, and the file is rejected.
    if (version != kAbsent32 && version != identVersion) {
        Reject();
        return;
    }
    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"ELF");
    // Kind and machine go to the same field, the kind first.
    if (type != kAbsent16) FillFieldByName(Stream_General, 0, "Format_Profile", NameElfType(type));
    if (machine != kAbsent16) FillFieldByName(Stream_General, 0, "Format_Profile", NameElfMachine(machine));
    FinishEarlyIfQuick();
}

// ---- MZ ----

bool File_Mz::CheckLeadingSignature() {
    if (BytesHere(*this) < 2) return false;
    if (!BytesAt(*this, 0, "MZ", 2)) {
        Reject();
        return false;
    }
    return true;
}

void File_Mz::ParseBufferChunk() {
    if (PassOverLaterBuffer(*this)) return;
    // The 4 signature bytes plus the 20 bytes read after them, up to and including the
    // characteristics.
    constexpr uint64_t kPeFieldsSize = 24;
    uint32_t peOffset = 0;
    uint16_t machine = 0, characteristics = 0;
    uint32_t timeStamp = 0;
    // Brings the cursor to offset 60, where the position of the PE header is stored.
    SkipBytes(2 + 58);
    ReadUInt32LE(peOffset);
    if (!IsElementIntact()) return;
    // A DOS program often holds anything at the place of the PE header offset: one that
    // points past the file, or further than the start of a file is ever held, names no
    // PE header instead of waiting for bytes that never come.
    const bool peInReach = peOffset <= MaxHeldBytes - kPeFieldsSize &&
                           (TotalFileSize == kNone || peOffset + kPeFieldsSize <= TotalFileSize);
    // An offset of 5000 in a file of 3000 bytes fails the test, since 5024 lies past the end. The
    // block is then skipped and the file is accepted as plain MZ.
    if (peInReach) {
        // The cursor is set outright, not moved forward, so an offset below 64 works too. It is
        // held to the element's end when the header lies beyond it.
        ElementCursor = peOffset < ElementLength ? peOffset : ElementLength;
        // Only the signature is required at this point; if the fields behind it are cut short, the
        // intact check after this block stops the parse.
        if (BytesHere(*this) < static_cast<uint64_t>(peOffset) + 4) {
            DistrustElement();
            return;
        }
        // The length is passed explicitly because the signature contains zero bytes. If something
        // else stands here, the locals stay 0 and no PE details come from it.
        if (BytesAt(*this, peOffset, "PE\0\0", 4)) {
            SkipBytes(4);
            ReadUInt16LE(machine);
            SkipBytes(2);  // number of sections
            ReadUInt32LE(timeStamp);
            SkipBytes(4 + 4 + 2);  // symbol table offset, symbol count, optional header size
            ReadUInt16LE(characteristics);
        }
    }
    if (!IsElementIntact()) return;
    ElementCursor = ElementLength;
    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"MZ");
    // The DLL bit is tested first because a DLL normally has the executable bit set as well:
    // 0x2102 contains both 0x2000 and 0x0002 and must give DLL.
    if (characteristics & 0x2000)
        FillFieldByName(Stream_General, 0, "Format_Profile", u"DLL");
    else if (characteristics & 0x0002)
        FillFieldByName(Stream_General, 0, "Format_Profile", u"Executable");
    FillFieldByName(Stream_General, 0, "Format_Profile", NameMzMachine(machine));
    // Zero means that no PE header was read or that it holds no time, and neither should be shown
    // as 1 January 1970. Other values are seconds from that day, so 86400 is 2 January 1970.
    if (timeStamp != 0) {
        WideText date;
        date.AssignDateSeconds1970(timeStamp);
        FillFieldByName(Stream_General, 0, "Encoded_Date", date);
    }
    FinishEarlyIfQuick();
}

}  // namespace LumoraLib
