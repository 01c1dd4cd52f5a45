// Names of MPEG-2 stream_type values (ISO/IEC 13818-1 and the private range), shown for a
// stream before, or instead of, its elementary stream being parsed. The registration
// format identifier that applies to the stream (0 when none is known, 0xFFFFFFFF to keep
// the private range silent) chooses among the private meanings.
#pragma once

#include <cstdint>

#include "framework/stream_kind.h"

namespace LumoraLib {

// Static texts; the empty text when the pair has no name.
const char* NameStreamTypeFormat(uint8_t streamType, uint32_t formatIdentifier);
const char* NameStreamTypeCodec(uint8_t streamType, uint32_t formatIdentifier);
// General, Video, Audio, Text, or None when the pair is not known.
StreamKind StreamKindOfStreamType(uint8_t streamType, uint32_t formatIdentifier);

}  // namespace LumoraLib
