// Texts of DVB and ATSC service information: dates, BCD times and numbers, and DVB text
// fields with their character tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/wide_text.h"

namespace LumoraLib {

// A Modified Julian Date as year-month-day ("2011-02-14").
WoxLib::WideText FormatMjdDate(uint16_t mjd);
// 24 bits of BCD as hours:minutes:seconds ("12:34:56").
WoxLib::WideText FormatBcdTime(uint32_t bcd);
// 16 bits of BCD hours and minutes as "HH:MM:00".
WoxLib::WideText FormatBcdHourMinute(uint16_t bcd);
// Eight BCD digits in units of 10 kHz, as a frequency in Hz.
WoxLib::WideText FormatBcdFrequency(uint32_t bcd);
// Four BCD digits in tenths of a degree, with one decimal ("19.2").
WoxLib::WideText FormatBcdOrbitalPosition(uint16_t bcd);

// A DVB text field (character table selector, then the text). The default table is the
// DVB Latin table (ISO/IEC 6937 with the euro sign); the ISO/IEC 8859 tables, UCS-2 and
// UTF-8 are decoded; a table this system cannot decode keeps its ASCII bytes and turns the
// others into U+FFFD. Control codes (0x80-0x9F: emphasis, line break) are dropped, except
// the line break, which becomes a line feed.
WoxLib::WideText DecodeDvbText(const uint8_t* data, size_t size);

}  // namespace LumoraLib
