// The rules that run when a field is filled: derived fields (aspect ratios, frame and
// bit rates, delays, languages, format and codec look-ups, General summaries), the
// human-readable companion fields and the codec-id description of a stream.
//
// All of these work through the parser's public filling and reading operations, so
// every field they write gets the same treatment in turn.
#pragma once

#include <cstdint>

#include "framework/nominal_rates.h"
#include "framework/stream_kind.h"
#include "util/wide_text.h"

namespace LumoraLib {

class File__Analyze;

// ---- Human-readable companions: the rows that follow a field in its kind's table ----
// Each takes the filled field (kind, stream position, parameter index), reads its
// stored text back and writes the companions; an empty value writes nothing.

// Measure " byte": rows +1 to +5; for the stream-size fields also +6 and the
// proportion field when the General FileSize is known.
void FillSizeStrings(File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index);
// Measure " bps" or " Hz": row +1, one text per " / " item.
void FillRateStrings(File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index);
// Measure " ms": rows +1 to +4 (short, long, short, clock form), one per item.
void FillDurationStrings(File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index);
// Measure "Yes": row +1, the translated value.
void FillTranslatedCopy(File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index);
// Any other non-empty Measure: row +1, each item with its translated unit.
void FillMeasuredList(File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index);
// Picks one of the five above by the field's Measure; nothing for an empty Measure.
// Does not look at "readbyhuman": the caller decides.
void FillCompanionFields(File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index);

// ---- Codec identifiers ----
// Describes stream (kind, position) from a container's codec identifier and the
// codec-id table of the family (0 Matroska, 1 MPEG-4/QuickTime, 2 RealMedia, 3 RIFF).
void FillCodecIdFields(File__Analyze& parser, const WoxLib::WideText& codecId, StreamKind kind,
                       uint64_t position, int family);

// ---- The rule groups FillField runs after a store, in this order ----
// value: the given text; replace: the effective replace flag of the fill.
namespace FillRules {

// Display / pixel aspect ratio of Video and Image (runs in nested parsers too).
void ApplyAspectRatioRules(File__Analyze& parser, StreamKind kind, uint64_t position,
                           uint64_t index, const WoxLib::WideText& value, bool replace);
// The General <Kind>_Codec_List, _Language_List, _Format_List, _Format_WithHint_List: a
// fill of what they list has them rebuilt, written at the next settle of the streams.
void ApplyGeneralListRules(File__Analyze& parser, StreamKind kind, uint64_t position,
                           uint64_t index, const WoxLib::WideText& value, bool replace);
// The lists (File__Analyze::GeneralLists bits) a field of a stream shows in; 0 for none.
uint8_t GeneralListsOfField(StreamKind kind, uint64_t index);
// A stream's item in one list (a single GeneralLists bit).
WoxLib::WideText GeneralListItem(File__Analyze& parser, StreamKind kind, uint64_t position, uint8_t list);
// Human-readable companions, BitRate_Mode/String, Encoded_Library/String and the
// translated companions; only while "readbyhuman" is on.
void ApplyHumanReadableRules(File__Analyze& parser, StreamKind kind, uint64_t position,
                             uint64_t index, const WoxLib::WideText& value, bool replace);
// The part of those that is words of their own rather than what the field's unit makes
// (all but the unit companions); ApplyHumanReadableRules runs it for the rows that have them.
void ApplyHumanReadableWords(File__Analyze& parser, StreamKind kind, uint64_t position,
                             uint64_t index, const WoxLib::WideText& value, bool replace);
// A stream's Format copied to General stream 0 while that has none.
void ApplyGeneralFormatCopy(File__Analyze& parser, StreamKind kind, uint64_t position,
                            uint64_t index, const WoxLib::WideText& value, bool replace);
// Format table fields, General Codec copies, codec table fields, CodecID_Description.
void ApplyFormatAndCodecRules(File__Analyze& parser, StreamKind kind, uint64_t position,
                              uint64_t index, const WoxLib::WideText& value, bool replace);
// A nominal or maximum bit rate close to the measured one replaces it.
void ApplyBitRateRules(File__Analyze& parser, StreamKind kind, uint64_t position,
                       uint64_t index, const WoxLib::WideText& value, bool replace);
// Size companions again after General FileSize; Video_Delay and Video0_Delay.
void ApplyFileSizeAndDelayRules(File__Analyze& parser, StreamKind kind, uint64_t position,
                                uint64_t index, const WoxLib::WideText& value, bool replace);
// Language normalisation and companions; ServiceName / ServiceProvider prefixes.
void ApplyLanguageRules(File__Analyze& parser, StreamKind kind, uint64_t position,
                        uint64_t index, const WoxLib::WideText& value, bool replace);
// Video frame rates, aspect ratio names and bits per pixel; Image aspect ratio names;
// AMR channel count; audio bit rate snapping (always the last rule of a fill).
void ApplyVideoAudioRules(File__Analyze& parser, StreamKind kind, uint64_t position,
                          uint64_t index, const WoxLib::WideText& value, bool replace);

}  // namespace FillRules

}  // namespace LumoraLib
