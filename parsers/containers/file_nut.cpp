#include "parsers/containers/file_nut.h"

#include <cstring>
#include <string>

namespace LumoraLib {

File__Analyze* CreateFileNut() { return new File_Nut(); }

bool File_Nut::CheckLeadingSignature() {
    // The identification is read whole: wait for all of it (a shorter file is no NUT file).
    return BufferData != nullptr && BufferCursor <= BufferLength && BufferLength - BufferCursor >= kIdentificationSize;
}

void File_Nut::ReadLeadingHeader() {
    PushElementLevel();
    std::string id;
    ReadByteString(kIdentificationSize, id);
    PopElementLevel();
    if (!IsElementIntact()) return;
    static const char kId[kIdentificationSize + 1] = "nut/multimedia container";  // the zero byte included
    if (id.size() != kIdentificationSize || std::memcmp(id.data(), kId, kIdentificationSize) != 0) {
        Reject();
        return;
    }
    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"Nut");
    FinishEarlyIfQuick();
}

}  // namespace LumoraLib
