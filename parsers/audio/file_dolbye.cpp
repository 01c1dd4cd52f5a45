// File_DolbyE: see file_dolbye.h.
#include "parsers/audio/file_dolbye.h"

namespace LumoraLib {

File__Analyze* CreateFileDolbyE() { return new File_DolbyE(); }

File_DolbyE::File_DolbyE() {
    ParserLabel = u"DolbyE";
    NeedsSync = true;
    SyncGiveUpOffset = 32768;
}

bool File_DolbyE::CheckLeadingSignature() {
    StatusBits[IsAccepted] = false;
    StatusBits[IsFinished] = true;
    ClearAllStreams();
    return true;
}

}  // namespace LumoraLib
