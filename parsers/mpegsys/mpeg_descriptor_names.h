// Names of codes of the MPEG and DVB standards and of the registration authority, as the
// MPEG system parsers store them. Pure functions; the texts are constant UTF-8.
#pragma once

#include <cstdint>

#include "framework/stream_kind.h"

namespace LumoraLib {

// DVB content_descriptor genre (both nibbles 0 to 15).
const char* NameDvbContent(uint8_t level1, uint8_t level2);
// DVB service_type.
const char* NameDvbServiceType(uint8_t serviceType);
// Registration descriptor format_identifier (four letters read big-endian); "" when unknown.
const char* NameRegistrationFormat(uint32_t formatIdentifier);
// The stream kind a registration implies; None when it implies none.
StreamKind StreamKindOfRegistration(uint32_t formatIdentifier);
// MPEG-4 audio profile_and_level indication; "" when unknown.
const char* NameMpeg4AudioProfileLevel(uint8_t value);
// DVB original_network_id; "" when unknown.
const char* NameDvbOriginalNetwork(uint16_t originalNetworkId);

}  // namespace LumoraLib
