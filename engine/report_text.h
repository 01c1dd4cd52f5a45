// The report text of a stream: the value of its field "Inform".
//
// Every field of the stream worth showing, one per line, in one of the standard forms
// chosen by the library option "inform" (plain text with aligned names, "HTML" table
// rows, "XML" elements, "CSV" name and value), or, when the embedding program has given
// report templates, the template of the stream's kind filled in.
//
// The per-file object builds it when its field "Inform" is asked for
// (Lumora_Internal::GetFieldByName, for a kind below 7 and an existing stream), outside
// its own lock: every read made here takes the per-file or the library lock by itself.
// The caller stores the text as the stream's "Inform" value and answers it.
#pragma once

#include <cstdint>

#include "framework/stream_kind.h"
#include "util/wide_text.h"

namespace LumoraLib {

class Lumora_Internal;

// The report text of one stream; empty for a kind of 7 or more, a stream that does not
// exist or a stream with nothing to show. Asked again from inside a report of the same
// thread (a template naming %Inform%), it answers an empty text instead of recursing.
WoxLib::WideText BuildStreamReport(Lumora_Internal& file, StreamKind kind, uint64_t number);

// The template form: the template of the stream's kind filled in with its fields (empty
// when the kind has no template). Used by BuildStreamReport whenever any kind has one.
WoxLib::WideText BuildTemplateReport(Lumora_Internal& file, StreamKind kind, uint64_t number);

// The name made usable as an XML element name: "_" before a leading digit, separators
// turned into "_", anything else outside A-Z, a-z, 0-9 and "_" dropped, "Unknown" when
// nothing is left.
WoxLib::WideText MakeXmlElementName(const WoxLib::WideText& name);

// Escapes the text in place for use as XML element content: the five markup characters
// as entities, control units below 0x20 as "&#xHH;".
void EscapeXmlContent(WoxLib::WideText& text);

// The line handling both forms end with: the escapes \r\n, \r and \n and real carriage
// returns become line feeds, then every line feed the line separator. Backslashes of
// values must be protected by a marker before, or their escapes would break lines.
void ApplyReportLineHandling(WoxLib::WideText& text, const WoxLib::WideText& lineSeparator);

}  // namespace LumoraLib
