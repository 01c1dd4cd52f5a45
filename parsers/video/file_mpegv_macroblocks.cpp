// File_Mpegv: the macroblock walk of MPEG-2 slices ("file_macroblocks_parse").
#include "parsers/captions/file_ancillary.h"
#include "parsers/captions/file_dtvcc_transport.h"
#include "parsers/captions/file_scte20.h"
#include "parsers/video/file_afdbardata.h"
#include "parsers/video/file_mpegv.h"

namespace LumoraLib {

File_Mpegv::~File_Mpegv() {
    // A slot we filled must not point at our parser once it is gone.
    if (AncillarySlot != nullptr && OwnedAncillary && *AncillarySlot == OwnedAncillary.get()) *AncillarySlot = nullptr;
}

void File_Mpegv::BuildMacroblockTables() {
    if (!Tables) Tables = std::make_unique<MacroblockTables>();
}

void File_Mpegv::WalkSlice() { ElementCursor = ElementLength; }

}  // namespace LumoraLib
