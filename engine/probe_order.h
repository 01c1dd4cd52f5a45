// The probe order: when neither the forced format nor the file's extension gave a parser
// that accepted the file, every probe-order parser (ParserRegistry::ProbeOrder) is tried
// on the whole file in turn, each a fresh object starting at the range start, until one
// accepts. The last candidate, File_Unknown, accepts any file that can be read.
#pragma once

#include "util/wide_text.h"

namespace LumoraLib {

class Lumora_Internal;
class Reader_File;

// The probe loop on the file with the object's reader. 1 when a candidate accepted the
// file. A file that cannot be opened skips to the last candidate (which cannot read it
// either): 0, with File_Unknown left as the parser. A stop request ends the loop: 0.
int RunProbeOrder(Lumora_Internal& file, Reader_File& reader, const WoxLib::WideText& name);

}  // namespace LumoraLib
