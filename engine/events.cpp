/*
 * Fills the event records and hands them to a receiver. The Make functions return complete records
 * by value, which a caller then passes by address to the delivery function.
 */
#include "engine/events.h"

#include <cstring>
#include <string>

namespace LumoraLib {

ValueEvent MakeValueEvent(uint32_t code, uint64_t value) {
    ValueEvent record;
    // Zeroing the whole record first clears the reserved bytes too, which the receiver would
    // otherwise see with chance contents.
    std::memset(&record, 0, sizeof(record));
    record.Code = code;
    record.Value = value;
    return record;
}

FormatAcceptedEvent MakeFormatAcceptedEvent(const WoxLib::WideText& parserLabel) {
    FormatAcceptedEvent record;
    std::memset(&record, 0, sizeof(record));
    record.Code = EventHeaderCode::FormatAccepted;
    if (!parserLabel.empty()) {
        const std::string bytes = parserLabel.EncodeLocal();
        // One byte stays zero so the label is always terminated.
        const size_t count = bytes.size() < sizeof(record.ParserLabel) - 1
                                 ? bytes.size()
                                 : sizeof(record.ParserLabel) - 1;
        std::memcpy(record.ParserLabel, bytes.data(), count);
    }
    return record;
}

TextMessageEvent MakeTextMessageEvent(const char16_t* text) {
    TextMessageEvent record;
    std::memset(&record, 0, sizeof(record));
    record.Code = EventHeaderCode::TextMessage;
    record.Category = kTextMessageCategory;
    record.Marker = kTextMessageMarker;
    record.Zero = 0;
    // Only the address is stored, not the characters.
    record.Text = text;
    return record;
}

void DeliverEventUnderLock(WoxLib::SectionLock& lock, const EventCallback& receiver,
                           const uint64_t& userHandle, const void* record, uint64_t size) {
    // Taken before the receiver and handle references are read, so a change made under the same
    // lock cannot mix an old receiver with a new handle. Other users of the lock wait until the
    // receiver returns.
    WoxLib::SectionLockScope scope(lock);
    if (receiver != nullptr) {
        receiver(static_cast<const uint8_t*>(record), size, userHandle);
    }
}

}  // namespace LumoraLib
