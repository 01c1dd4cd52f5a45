#include "cli/event_collection.h"

#include <cstring>

#include "engine/events.h"

namespace Quillon {

using LumoraLib::EventHeaderCode;

void EventCollector::StartFileEvents() { FileEvents.emplace_back(); }

void EventCollector::StoreFrameEvent(const LumoraLib::DvFrameEvent& record) {
    if (FileEvents.empty()) return;
    StoredFrameEvent stored{record, nullptr};
    if (record.Errors) {
        const size_t length = std::strlen(record.Errors);
        stored.ErrorsCopy = std::make_unique<char[]>(length + 1);
        std::memcpy(stored.ErrorsCopy.get(), record.Errors, length + 1);
        stored.Record.Errors = stored.ErrorsCopy.get();
    }
    FileEvents.back().push_back(std::move(stored));
}

void EventCollector::ClearEvents() { FileEvents.clear(); }

void OnLibraryEvent(const uint8_t* record, uint64_t size, uint64_t userHandle) {
    if (!record || size < 4 || !userHandle) return;
    auto* collector = reinterpret_cast<EventCollector*>(static_cast<uintptr_t>(userHandle));
    uint32_t code = 0;
    std::memcpy(&code, record, 4);
    if (code == EventHeaderCode::ParseStart && size == 16) {
        collector->StartFileEvents();
    } else if (code == EventHeaderCode::DvFrame && size == sizeof(LumoraLib::DvFrameEvent)) {
        LumoraLib::DvFrameEvent frame;
        std::memcpy(&frame, record, sizeof frame);
        collector->StoreFrameEvent(frame);
    }
}

}  // namespace Quillon
