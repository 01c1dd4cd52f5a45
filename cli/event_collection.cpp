/*
 * Keeps one file's DV frame records and their error texts in fixed-size blocks. OnLibraryEvent
 * turns raw bytes into calls on the collector its handle names, and the collector passes them to
 * Current while Collecting is set. BeginFile has to come before a file's first frame, and a system
 * record has to follow its frame, since it is applied to the last frame kept.
 */
#include "cli/event_collection.h"

#include <cstddef>
#include <cstring>

#include "engine/events.h"

namespace Quillon {

using LumoraLib::DvFrameEvent;
using LumoraLib::EventHeaderCode;

const char* FileEventList::CopyText(const char* text) {
    const size_t length = std::strlen(text) + 1;
    if (length > textLeft_) {
        // Only a text over 16384 bytes (closing zero included) that does not fit gets here. A
        // shorter one opens a new shared block, which therefore wastes less than 16384 bytes of
        // the old one.
        if (length > kTextBlockSize / 4) {
            // A long text gets a block of its own; the current block stays in use.
            texts_.push_back(std::make_unique<char[]>(length));
            std::memcpy(texts_.back().get(), text, length);
            return texts_.back().get();
        }
        texts_.push_back(std::make_unique<char[]>(kTextBlockSize));
        textFree_ = texts_.back().get();
        textLeft_ = kTextBlockSize;
    }
    char* copy = textFree_;
    std::memcpy(copy, text, length);
    textFree_ += length;
    textLeft_ -= length;
    return copy;
}

void FileEventList::push_back(const DvFrameEvent& record) {
    const size_t slot = count_ % kRecordsPerBlock;
    // At count_ 4096 the slot is 0 and 4096 / 4096 equals the one block held, so a second is
    // added. If copying the text throws, count_ has not risen and the next push uses the same
    // slot.
    if (slot == 0 && count_ / kRecordsPerBlock == records_.size())
        records_.push_back(std::make_unique<Stored[]>(kRecordsPerBlock));
    Stored& stored = records_[count_ / kRecordsPerBlock][slot];
    stored.Record = record;
    stored.System = LumoraLib::kDvSystemUnknown;
    stored.FramesPerSystemFrame = 0;
    // Points the stored record at the list's own copy, so it does not depend on the caller's
    // buffer.
    if (record.Errors) stored.Record.Errors = CopyText(record.Errors);
    ++count_;
}

void FileEventList::SetLastSystem(uint8_t system, uint8_t framesPerSystemFrame) {
    if (count_ == 0) return;
    const size_t n = count_ - 1;
    Stored& stored = records_[n / kRecordsPerBlock][n % kRecordsPerBlock];
    stored.System = system;
    stored.FramesPerSystemFrame = system == LumoraLib::kDvSystemUnknown ? 0 : framesPerSystemFrame;
}

void FileEventList::clear() {
    records_.clear();
    count_ = 0;
    texts_.clear();
    // With textLeft_ at 0 the next text opens a new block instead of writing into a freed one.
    textFree_ = nullptr;
    textLeft_ = 0;
}

void EventCollector::BeginFile() {
    Current.clear();
    Collecting = true;
}

void EventCollector::StoreFrameEvent(const DvFrameEvent& record) {
    if (Collecting) Current.push_back(record);
}

void EventCollector::StoreFrameSystem(uint8_t system, uint8_t framesPerSystemFrame) {
    if (Collecting) Current.SetLastSystem(system, framesPerSystemFrame);
}

void EventCollector::ClearEvents() {
    Current.clear();
    Collecting = false;
}

void OnLibraryEvent(const uint8_t* record, uint64_t size, uint64_t userHandle) {
    if (!record || size < 4 || !userHandle) return;
    auto* collector = reinterpret_cast<EventCollector*>(static_cast<uintptr_t>(userHandle));
    uint32_t code = 0;
    // Copied as bytes because record need not be aligned for a uint32_t.
    std::memcpy(&code, record, 4);
    if (code == EventHeaderCode::DvFrame && size == sizeof(DvFrameEvent)) {
        DvFrameEvent frame;
        std::memcpy(&frame, record, sizeof frame);
        collector->StoreFrameEvent(frame);
    } else if (code == EventHeaderCode::DvFrameV1 && size == sizeof(LumoraLib::DvFrameEventV1)) {
        // Only the system is new; the rest repeats the version-0 record just stored.
        const uint8_t system = record[offsetof(LumoraLib::DvFrameEventV1, System)];
        const uint8_t per = record[offsetof(LumoraLib::DvFrameEventV1, FramesPerSystemFrame)];
        // A per of 3 is stored as 0, not known; a system above kDvSystem625 leaves the frame's
        // entry unchanged.
        if (system <= LumoraLib::kDvSystem625) collector->StoreFrameSystem(system, per <= 2 ? per : 0);
    }
}

}  // namespace Quillon
