// Service-information texts. Character tables are decoded here, not by the machine's locale:
// the same stream gives the same texts on every system.
#include "parsers/mpegsys/mpeg_si_texts.h"

#include <cmath>

namespace LumoraLib {

namespace {

using WoxLib::WideText;

// A byte of BCD as two digits; 0x0A-0x0F, which are no BCD, print as their one letter.
void AppendBcdByte(WideText& out, uint8_t byte) {
    // Printing in base 16 makes the two BCD digits appear as they are, 0x59 as "59". Values of one
    // digit need the zero added to keep the width.
    if (byte < 0x0A) out += u'0';
    out += WoxLib::FormatUInt64(byte, 16);
}

// Pads but does not cut: 7 gives "07", while 100 would keep its three digits.
WideText TwoDigits(uint64_t value) {
    WideText text;
    if (value < 10) text += u'0';
    text += WoxLib::FormatUInt64(value);
    return text;
}

// Reads the lowest `nibbles` digits, highest first: 0x1234 with 4 gives 1, 12, 123, 1234. Nibbles
// above 9 are not rejected but counted as 10 to 15, so 0x1A with 2 gives 20. More than 8 nibbles
// would shift a 32-bit value too far.
uint64_t BcdValue(uint32_t bcd, int nibbles) {
    uint64_t value = 0;
    for (int k = nibbles - 1; k >= 0; --k) value = value * 10 + ((bcd >> (4 * k)) & 0x0F);
    return value;
}

// ISO/IEC 6937 (DVB table 00): 0xA0-0xBF and 0xD0-0xFF; 0 where the table has no character.
constexpr char16_t kLatinUpper[96] = {
    // 0xA0
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x20AC, 0x00A5, 0x0023, 0x00A7, 0x00A4, 0x2018, 0x201C, 0x00AB, 0x2190, 0x2191,
    0x2192, 0x2193,
    // 0xB0
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00D7, 0x00B5, 0x00B6, 0x00B7, 0x00F7, 0x2019, 0x201D, 0x00BB, 0x00BC, 0x00BD,
    0x00BE, 0x00BF,
    // 0xC0: the diacritical marks, handled apart
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xD0
    0x2015, 0x00B9, 0x00AE, 0x00A9, 0x2122, 0x266A, 0x00AC, 0x00A6, 0, 0, 0, 0, 0x215B, 0x215C, 0x215D, 0x215E,
    // 0xE0
    0x2126, 0x00C6, 0x0110, 0x00AA, 0x0126, 0, 0x0132, 0x013F, 0x0141, 0x00D8, 0x0152, 0x00BA, 0x00DE, 0x0166, 0x014A,
    0x0149,
    // 0xF0
    0x0138, 0x00E6, 0x0111, 0x00F0, 0x0127, 0x0131, 0x0133, 0x0140, 0x0142, 0x00F8, 0x0153, 0x00DF, 0x00FE, 0x0167,
    0x014B, 0x00AD,
};

// The combining mark of each ISO/IEC 6937 diacritic byte 0xC1-0xCF (0: none).
constexpr char16_t kDiacritics[16] = {0,      0x0300, 0x0301, 0x0302, 0x0303, 0x0304, 0x0306, 0x0307,
                                      0x0308, 0,      0x030A, 0x0327, 0,      0x030B, 0x0328, 0x030C};

// Accented letters come out decomposed: bytes 0xC2 0x65 become U+0065 followed by U+0301, two
// units and not one.
void DecodeLatin6937(const uint8_t* p, size_t n, WideText& out) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = p[i];
        if (b >= 0xC1 && b <= 0xCF) {
            // A diacritic comes before its letter: the letter, then the combining mark.
            const char16_t mark = kDiacritics[b - 0xC0];
            // Takes the next byte as the base letter only if it is printable ASCII. Otherwise, or
            // at the end of the data, the mark is dropped and the next byte is decoded by itself
            // in the next round.
            if (i + 1 < n && p[i + 1] >= 0x20 && p[i + 1] < 0x7F) {
                out += static_cast<char16_t>(p[++i]);
                // 0xC9 and 0xCC have no mark in the table, so just the plain letter is kept.
                if (mark != 0) out += mark;
            }
            continue;
        }
        if (b >= 0x20 && b < 0x80) {
            out += static_cast<char16_t>(b);
        } else if (b >= 0xA0) {
            // 0xC0 is outside the diacritic range tested above and lands here on a 0 entry, so it
            // prints as U+FFFD.
            const char16_t c = kLatinUpper[b - 0xA0];
            out += c != 0 ? c : char16_t{0xFFFD};
        } else if (b == 0x8A) {
            out += u'\n';
        }
    }
}

// ISO/IEC 8859 part `part` for one byte at or above 0xA0 (0: not decoded here).
char16_t Iso8859High(int part, uint8_t b) {
    switch (part) {
        case 1:
            // Latin-1 has the same values as the first 256 Unicode characters.
            return b;
        case 5:  // Cyrillic
            if (b == 0xA0) return 0x00A0;
            if (b == 0xAD) return 0x00AD;
            if (b == 0xF0) return 0x2116;
            if (b == 0xFD) return 0x00A7;
            // 0xB0 gives U+0410, the first capital letter. The four tests above must stay ahead,
            // as the offset would give them wrong characters.
            return static_cast<char16_t>(0x0360 + b);
        case 6:  // Arabic
            if (b == 0xA0 || b == 0xA4 || b == 0xAD) return b;
            if (b == 0xAC) return 0x060C;
            if (b == 0xBB) return 0x061B;
            if (b == 0xBF) return 0x061F;
            // 0xC1 gives U+0621. The letters form two runs, since 0xDB to 0xDF hold no character.
            if (b >= 0xC1 && b <= 0xDA) return static_cast<char16_t>(0x0560 + b);
            if (b >= 0xE0 && b <= 0xF2) return static_cast<char16_t>(0x0560 + b);
            return 0;
        case 7:  // Greek
            if (b == 0xA1) return 0x2018;
            if (b == 0xA2) return 0x2019;
            if (b == 0xAF) return 0x2015;
            if (b == 0xB4) return 0x0384;
            if (b == 0xB5) return 0x0385;
            if (b == 0xB6) return 0x0386;
            // 0xC1 gives U+0391, capital alpha. 0xBB and 0xBD are excluded because they keep their
            // Latin-1 value below, 0xD2 and 0xFF because they are unassigned.
            if (b >= 0xB8 && b != 0xBB && b != 0xBD && b != 0xD2 && b != 0xFF) return static_cast<char16_t>(0x02D0 + b);
            if (b == 0xA0 || b == 0xA3 || (b >= 0xA6 && b <= 0xA9) || (b >= 0xAB && b <= 0xAD) ||
                (b >= 0xB0 && b <= 0xB3) || b == 0xB7 || b == 0xBB || b == 0xBD) {
                return b;
            }
            return 0;
        case 8:  // Hebrew
            if (b == 0xA0 || (b >= 0xA2 && b <= 0xA9) || (b >= 0xAB && b <= 0xB9) || (b >= 0xBB && b <= 0xBE)) return b;
            if (b == 0xAA) return 0x00D7;
            if (b == 0xBA) return 0x00F7;
            if (b == 0xDF) return 0x2017;
            // 0xE0 gives U+05D0, the first letter of the alphabet.
            if (b >= 0xE0 && b <= 0xFA) return static_cast<char16_t>(0x04F0 + b);
            return 0;
        case 9:  // Turkish: Latin-1 with six letters replaced
            switch (b) {
                case 0xD0: return 0x011E;
                case 0xDD: return 0x0130;
                case 0xDE: return 0x015E;
                case 0xF0: return 0x011F;
                case 0xFD: return 0x0131;
                case 0xFE: return 0x015F;
                default: return b;
            }
        case 15:  // Latin-9: Latin-1 with the euro sign and seven letters
            switch (b) {
                case 0xA4: return 0x20AC;
                case 0xA6: return 0x0160;
                case 0xA8: return 0x0161;
                case 0xB4: return 0x017D;
                case 0xB8: return 0x017E;
                case 0xBC: return 0x0152;
                case 0xBD: return 0x0153;
                case 0xBE: return 0x0178;
                default: return b;
            }
        default:
            // Parts without a case keep their ASCII text, but each byte from 0xA0 up turns into
            // U+FFFD.
            return 0;
    }
}

// ISO/IEC 8859-2 from 0xA0 (the letters of Central European languages).
constexpr char16_t kLatin2[96] = {
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7, 0x00A8, 0x0160, 0x015E, 0x0164, 0x0179, 0x00AD,
    0x017D, 0x017B, 0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7, 0x00B8, 0x0161, 0x015F, 0x0165,
    0x017A, 0x02DD, 0x017E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9,
    0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A,
    0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

void DecodeIso8859(int part, const uint8_t* p, size_t n, WideText& out) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = p[i];
        if (b >= 0x20 && b < 0x80) {
            out += static_cast<char16_t>(b);
        } else if (b >= 0xA0) {
            // Part 2 follows no offset and so has a full table; b - 0xA0 is at most 95, its last
            // index.
            const char16_t c = part == 2 ? kLatin2[b - 0xA0] : Iso8859High(part, b);
            out += c != 0 ? c : char16_t{0xFFFD};
        } else if (b == 0x8A) {
            out += u'\n';
        }
    }
}

void DecodeUcs2(const uint8_t* p, size_t n, WideText& out) {
    // Reads big-endian pairs; a single byte left at the end is ignored. Writing the test as i + 1
    // < n also holds for n = 0, where n - 1 would wrap around.
    for (size_t i = 0; i + 1 < n; i += 2) {
        const char16_t c = static_cast<char16_t>((p[i] << 8) | p[i + 1]);
        // Must be tested before the next branch, whose excluded range 0xE080 to 0xE09F contains
        // this line break.
        if (c == 0xE08A) {
            out += u'\n';
        } else if (c >= 0x20 && !(c >= 0xE080 && c <= 0xE09F)) {
            out += c;
        }
    }
}

// Tables this system cannot decode (Korean, Chinese): ASCII kept, the rest replaced.
void DecodeUnknown(const uint8_t* p, size_t n, WideText& out) {
    // Limits a run of undecodable bytes to one U+FFFD: 0x41 0xB0 0xA1 0x42 gives "A", one
    // replacement and "B". Printable ASCII ends the run; control bytes do not.
    bool replaced = false;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] >= 0x20 && p[i] < 0x7F) {
            out += static_cast<char16_t>(p[i]);
            replaced = false;
        } else if (p[i] >= 0x80 && !replaced) {
            out += char16_t{0xFFFD};
            replaced = true;
        }
    }
}

}  // namespace

// Converts a Modified Julian Date by the usual DVB formula, in which the year starts in March so
// that the leap day falls at its end. For 49273, y1 is 93, yDays 33968, m1 11 and day 13, giving
// 1993-10-13. The casts truncate, and the formula depends on that.
WideText FormatMjdDate(uint16_t mjd) {
    const double m = mjd;
    const int64_t y1 = static_cast<int64_t>((m - 15078.2) / 365.25);
    const int64_t yDays = static_cast<int64_t>(static_cast<double>(y1) * 365.25);
    const int64_t m1 = static_cast<int64_t>((m - 14956.1 - static_cast<double>(yDays)) / 30.6001);
    const int64_t day = static_cast<int64_t>(mjd) - 14956 - yDays - static_cast<int64_t>(static_cast<double>(m1) * 30.6001);
    // January and February come out as months 14 and 15 of the previous year. For 49353, y1 is 93
    // and m1 14, so k moves the date to 1994-01-01.
    const int64_t k = (m1 == 14 || m1 == 15) ? 1 : 0;
    const int64_t year = y1 + k + 1900;
    const int64_t month = m1 - 1 - 12 * k;
    // Negative parts are set to 0 before the cast, which would otherwise turn them into huge
    // unsigned numbers.
    WideText text = WoxLib::FormatUInt64(static_cast<uint64_t>(year < 0 ? 0 : year));
    text += u'-';
    text += TwoDigits(static_cast<uint64_t>(month < 0 ? 0 : month));
    text += u'-';
    text += TwoDigits(static_cast<uint64_t>(day < 0 ? 0 : day));
    return text;
}

// Uses the low 24 bits, so 0x123456 gives "12:34:56"; the top byte is ignored. Digits are printed
// as sent, without a check that they form a valid time.
WideText FormatBcdTime(uint32_t bcd) {
    WideText text;
    AppendBcdByte(text, static_cast<uint8_t>(bcd >> 16));
    text += u':';
    AppendBcdByte(text, static_cast<uint8_t>(bcd >> 8));
    text += u':';
    AppendBcdByte(text, static_cast<uint8_t>(bcd));
    return text;
}

WideText FormatBcdHourMinute(uint16_t bcd) {
    WideText text;
    AppendBcdByte(text, static_cast<uint8_t>(bcd >> 8));
    text += u':';
    AppendBcdByte(text, static_cast<uint8_t>(bcd));
    // Adds seconds so that the text has the same shape as that of FormatBcdTime: 0x0930 gives
    // "09:30:00".
    text += u":00";
    return text;
}

// 0x01172500 is read as 1172500 and becomes 11725000000. That no longer fits in 32 bits, so the
// product relies on BcdValue returning 64.
WideText FormatBcdFrequency(uint32_t bcd) { return WoxLib::FormatUInt64(BcdValue(bcd, 8) * 10000); }

WideText FormatBcdOrbitalPosition(uint16_t bcd) {
    // The four digits count tenths: 0x0192 is read as 192 and divided to 19.2.
    return WoxLib::FormatFloat32(static_cast<float>(BcdValue(bcd, 4)) / 10.0f, 1);
}

// The first byte decides the character table. Null or empty input gives an empty text, and so does
// a lone selector byte, since the decoders then get a length of 0.
WideText DecodeDvbText(const uint8_t* data, size_t size) {
    WideText out;
    if (data == nullptr || size == 0) return out;
    const uint8_t first = data[0];
    // From 0x20 up there is no selector: the byte is already the first character, so it is passed
    // on with the rest.
    if (first >= 0x20) {
        DecodeLatin6937(data, size, out);
    } else if (first >= 0x01 && first <= 0x0B) {
        // The part is the selector plus 4, up to 0x0B for part 15.
        DecodeIso8859(first + 4, data + 1, size - 1, out);  // 0x01 is ISO/IEC 8859-5
    } else if (first == 0x10) {
        // This selector takes three bytes. Without the check, data[1] and data[2] could be read
        // past the end and size - 3 would wrap.
        if (size < 3) return out;
        const uint16_t part = static_cast<uint16_t>((data[1] << 8) | data[2]);
        if (part >= 1 && part <= 15) {
            DecodeIso8859(part, data + 3, size - 3, out);
        } else {
            DecodeUnknown(data + 3, size - 3, out);
        }
    } else if (first == 0x11) {
        DecodeUcs2(data + 1, size - 1, out);
    } else if (first == 0x15) {
        // The text has no terminating zero, so its length is passed along.
        out.AssignUtf8Counted(reinterpret_cast<const char*>(data + 1), size - 1);
    } else {
        // Takes the remaining selectors below 0x20, such as 0x00 or 0x12; the selector itself is
        // skipped.
        DecodeUnknown(data + 1, size - 1, out);
    }
    return out;
}

}  // namespace LumoraLib
