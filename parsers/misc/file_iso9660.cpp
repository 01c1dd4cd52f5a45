#include "parsers/misc/file_iso9660.h"

#include "parsers/misc/file_start_step.h"

namespace LumoraLib {

File__Analyze* CreateFileIso9660() { return new File_Iso9660(); }

bool File_Iso9660::CheckLeadingSignature() {
    if (BytesHere(*this) < kBytesNeeded) return false;
    if (!BytesAt(*this, kDescriptorOffset, "\x01" "CD001", 6)) {
        Reject();
        return false;
    }
    MarkAccepted();
    return true;
}

void File_Iso9660::ParseBufferChunk() {
    if (PassOverLaterBuffer(*this)) return;
    ElementCursor = kDescriptorOffset < ElementLength ? kDescriptorOffset : ElementLength;
    PushElementLevel();
    SkipPrimaryVolumeDescriptor();
    const bool intact = IsElementIntact();
    PopElementLevel();
    if (!intact) return;
    ElementCursor = ElementLength;
    FillFieldByName(Stream_General, 0, "Format", u"ISO 9660");
    FinishEarlyIfQuick();
}

void File_Iso9660::SkipPrimaryVolumeDescriptor() {
    // Fields that must be here: read through the element readers, which distrust the
    // element when they run short.
    auto need = [this](uint64_t count) { SkipBytes(count); };
    // Fields merely passed over.
    auto pass = [this](uint64_t count) {
        const uint64_t left = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
        ElementCursor += count < left ? count : left;
    };
    pass(1);     // descriptor type
    need(5);     // "CD001"
    pass(1);     // version
    pass(1);     // unused
    need(32);    // system identifier
    need(32);    // volume identifier
    pass(8);     // unused
    need(8);     // volume space size
    pass(32);    // unused
    pass(4);     // volume set size
    pass(4);     // volume sequence number
    pass(4);     // logical block size
    pass(8);     // path table size
    pass(16);    // path table locations
    need(34);    // root directory record
    need(128);   // volume set identifier
    need(128);   // publisher identifier
    need(128);   // data preparer identifier
    need(128);   // application identifier
    need(37);    // copyright file identifier
    need(37);    // abstract file identifier
    need(37);    // bibliographic file identifier
    pass(17);    // volume creation date
}

}  // namespace LumoraLib
