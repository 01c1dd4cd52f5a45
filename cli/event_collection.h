// The store of frame events: while the library analyses a file, the DV parser
// hands every analysed frame to OnLibraryEvent, which keeps a copy until that
// file's report has been written. The list object says when a file starts, so
// every frame lands under the file that is being analysed, whatever the engine
// announces on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "parsers/dv/dv_frame_event.h"

namespace Quillon {

// A file's frames in arrival order; the position is the frame number reported.
// Each record is kept as its 24 bytes, with the frame's system beside it (from
// the version-1 event that follows it; not known until one does); the error
// texts of the frames that have one are copied into blocks owned by the list (a
// record's Errors points there). Records and texts live in fixed blocks, so
// nothing is moved while a long tape is collected and no copy of the whole list
// is ever made.
class FileEventList {
public:
    FileEventList() = default;
    FileEventList(FileEventList&&) noexcept = default;
    FileEventList& operator=(FileEventList&&) noexcept = default;

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const LumoraLib::DvFrameEvent& operator[](size_t n) const { return records_[n / kRecordsPerBlock][n % kRecordsPerBlock].Record; }
    uint8_t SystemOf(size_t n) const { return records_[n / kRecordsPerBlock][n % kRecordsPerBlock].System; }
    // 2 for a 720-line frame, 1 for another, 0 when not known (see DvFrameEventV1).
    uint8_t FramesPerSystemFrameOf(size_t n) const {
        return records_[n / kRecordsPerBlock][n % kRecordsPerBlock].FramesPerSystemFrame;
    }
    // Copies the record and, when not null, its error text.
    void push_back(const LumoraLib::DvFrameEvent& record);
    // The system of the last frame kept; nothing when the list is empty.
    void SetLastSystem(uint8_t system, uint8_t framesPerSystemFrame);
    void clear();

private:
    static constexpr size_t kRecordsPerBlock = 4096;
    static constexpr size_t kTextBlockSize = 64 * 1024;
    const char* CopyText(const char* text);

    struct Stored {
        LumoraLib::DvFrameEvent Record;
        uint8_t System = LumoraLib::kDvSystemUnknown;
        uint8_t FramesPerSystemFrame = 0;
    };
    std::vector<std::unique_ptr<Stored[]>> records_;
    size_t count_ = 0;
    std::vector<std::unique_ptr<char[]>> texts_;
    char* textFree_ = nullptr;
    size_t textLeft_ = 0;
};

class EventCollector {
public:
    // The frames of the file being analysed (or of the last one, until it is cleared).
    FileEventList Current;
    bool Collecting = false;

    // A new file starts: what was kept of the previous one is released.
    void BeginFile();
    void EndFile() { Collecting = false; }
    // Appends a copy to Current; dropped while no file is being analysed.
    void StoreFrameEvent(const LumoraLib::DvFrameEvent& record);
    // The system of the frame stored last (the version-1 record follows its frame's version 0).
    void StoreFrameSystem(uint8_t system, uint8_t framesPerSystemFrame);
    void ClearEvents();
};

// The library's event receiver; the user handle is the address of an EventCollector.
// Frame events (version 0, 24 bytes) are stored; a version-1 frame event (32 bytes)
// gives the system of the frame stored just before it; every other record (file
// starts and ends included: the list object keys files itself) is ignored.
void OnLibraryEvent(const uint8_t* record, uint64_t size, uint64_t userHandle);

}  // namespace Quillon
