// The store of frame events: while the library analyses the named files, the
// DV parser hands every analysed frame to OnLibraryEvent, which keeps a copy
// per file until the report writers have read them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "parsers/dv/dv_frame_event.h"

namespace Quillon {

// One stored frame: a copy of the record whose Errors (when not null) points
// to ErrorsCopy, the store's own copy of the error text.
struct StoredFrameEvent {
    LumoraLib::DvFrameEvent Record;
    std::unique_ptr<char[]> ErrorsCopy;
};

// A file's frames in arrival order; the position is the frame number reported.
using FileEventList = std::vector<StoredFrameEvent>;

class EventCollector {
public:
    // One list per file-start event received, in arrival order.
    std::vector<FileEventList> FileEvents;

    void StartFileEvents();
    // Appends a copy to the last list; dropped while no file was started.
    void StoreFrameEvent(const LumoraLib::DvFrameEvent& record);
    void ClearEvents();
};

// The library's event receiver; the user handle is the address of an EventCollector.
void OnLibraryEvent(const uint8_t* record, uint64_t size, uint64_t userHandle);

}  // namespace Quillon
