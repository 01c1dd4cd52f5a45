// Text helpers of the XML writers: escaping into UTF-8 character data and
// attribute values that are well-formed whatever the text holds, the
// normalisation of error texts and the file URL of a path.
#pragma once

#include <string>

#include "cli/report_stream.h"
#include "util/wide_text.h"

namespace Quillon {

// "&", "<" and ">" escaped. Characters XML cannot carry (control characters
// other than TAB, LF and CR, lone surrogates such as those standing for
// undecodable file-name bytes, U+FFFE and U+FFFF) become U+FFFD.
void AppendXmlText(std::string& out, const WoxLib::WideText& text);
std::string XmlText(const WoxLib::WideText& text);
void AppendXmlText(ReportStream& out, const WoxLib::WideText& text);
// A file name as element text that gives its bytes back: as AppendXmlText, but a CR as
// "&#13;" (a reader would make a raw one a LF), and what XML cannot carry at all (control
// characters, a byte that is no UTF-8, U+FFFE and U+FFFF) as "\xHH" for each byte, as the
// messages on standard error show them.
void AppendXmlFileName(ReportStream& out, const WoxLib::WideText& name);
// As AppendXmlText, and the double quote, TAB, LF and CR as references, so a
// reader gets the value back unchanged.
void AppendXmlAttribute(std::string& out, const WoxLib::WideText& text);
void AppendXmlAttribute(ReportStream& out, const WoxLib::WideText& text);

// Blanks stripped at both ends, runs of blanks reduced to one, "( " to "(".
WoxLib::WideText NormaliseErrorText(WoxLib::WideText text);

// "file://localhost" followed by the absolute path, percent-encoded byte by
// byte from the name's bytes on disk. A relative name is taken from the
// current folder.
std::string FileUrlOfPath(const WoxLib::WideText& completeName);

}  // namespace Quillon
