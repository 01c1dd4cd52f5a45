/*
 * Rejects the input on the first parse call, without examining any bytes.
 */
#include "parsers/containers/file_amv.h"

namespace LumoraLib {

File__Analyze* CreateFileAmv() { return new File_Amv(); }

void File_Amv::ParseBufferChunk() { Reject(); }

}  // namespace LumoraLib
