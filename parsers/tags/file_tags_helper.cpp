// File__Tags_Helper: finding and passing over the tags around an audio stream.
#include "parsers/tags/file_tags_helper.h"

#include <cstring>

namespace LumoraLib {

namespace {

constexpr uint64_t kNone = File__Base::kNone;

uint64_t SatAdd(uint64_t a, uint64_t b) { return a > kNone - b ? kNone : a + b; }

// The bytes at hand are a beginning of `signature` (all of them, or as many as there are).
bool StartsLike(const uint8_t* bytes, uint64_t available, const char* signature, uint64_t length) {
    const uint64_t n = available < length ? available : length;
    return std::memcmp(bytes, signature, n) == 0;
}

}  // namespace

uint64_t File__Tags_Helper::AudioEndOffset() const {
    const uint64_t size = TagsOwner->TotalFileSize;
    if (size == kNone) return kNone;
    return TrailingTagsSize < size ? size - TrailingTagsSize : 0;
}

uint64_t File__Tags_Helper::TagSizeAt(uint64_t position) const {
    const File__Analyze& o = *TagsOwner;
    if (o.BufferData == nullptr || position >= o.BufferLength) return 0;
    const uint8_t* b = o.BufferData + position;
    const uint64_t available = o.BufferLength - position;
    const uint64_t offset = SatAdd(o.BufferFileOffset, position);
    const uint64_t size = o.TotalFileSize;
    // All of the file is here: a signature cut by the end is no tag.
    const bool fileEndHere = size != kNone && SatAdd(offset, available) >= size;
    const uint64_t rest = size != kNone && size > offset ? size - offset : 0;

    // ID3v2: "ID3", version, revision, flags, a 28-bit size in four 7-bit bytes.
    if (StartsLike(b, available, "ID3", 3)) {
        if (available < 10) return fileEndHere ? 0 : kNone;
        if (b[3] == 0xFF || b[4] == 0xFF || ((b[6] | b[7] | b[8] | b[9]) & 0x80) != 0) return 0;
        const uint64_t body = (static_cast<uint64_t>(b[6]) << 21) | (static_cast<uint64_t>(b[7]) << 14) |
                              (static_cast<uint64_t>(b[8]) << 7) | b[9];
        return 10 + body + ((b[5] & 0x10) != 0 ? 10 : 0);
    }

    // The tags that end a file belong to a top-level file only; from the first of them on
    // everything is tags.
    if (o.IsNestedParser || size == kNone || rest == 0) return 0;
    if (StartsLike(b, available, "TAG", 3)) {
        if (available < 3) return fileEndHere ? 0 : kNone;
        return rest == 128 ? rest : 0;
    }
    if (StartsLike(b, available, "APETAGEX", 8)) {
        if (available < 32) return fileEndHere ? 0 : kNone;
        const uint64_t items = static_cast<uint64_t>(b[12]) | (static_cast<uint64_t>(b[13]) << 8) |
                               (static_cast<uint64_t>(b[14]) << 16) | (static_cast<uint64_t>(b[15]) << 24);
        const bool header = (b[23] & 0x20) != 0;  // flags bit 29: this is the tag's header
        return header && SatAdd(items, 32) <= rest ? rest : 0;
    }
    if (StartsLike(b, available, "LYRICSBEGIN", 11)) {
        if (available < 11) return fileEndHere ? 0 : kNone;
        return rest;
    }
    return 0;
}

bool File__Tags_Helper::CheckTagsAt(bool& tagHere, uint64_t position) {
    tagHere = false;
    const File__Analyze& o = *TagsOwner;
    const uint64_t end = AudioEndOffset();
    if (end != kNone && SatAdd(o.BufferFileOffset, position) >= end) {
        tagHere = true;
        return true;
    }
    const uint64_t size = TagSizeAt(position);
    if (size == kNone) return false;
    tagHere = size != 0;
    return true;
}

void File__Tags_Helper::Skip(uint64_t size) {
    File__Analyze& o = *TagsOwner;
    const uint64_t available = o.BufferCursor < o.BufferLength ? o.BufferLength - o.BufferCursor : 0;
    const uint64_t n = size < available ? size : available;
    o.BufferCursor += n;
    PendingSkip = size - n;
}

bool File__Tags_Helper::ParseTags() {
    File__Analyze& o = *TagsOwner;
    if (PendingSkip != 0) {
        Skip(PendingSkip);
        if (PendingSkip != 0) return false;
    }
    const uint64_t available = o.BufferCursor < o.BufferLength ? o.BufferLength - o.BufferCursor : 0;
    if (available < 4) return o.IsNestedParser;
    const uint64_t size = TagSizeAt(o.BufferCursor);
    if (size == kNone) return false;
    if (size == 0) return true;

    const uint64_t offset = SatAdd(o.BufferFileOffset, o.BufferCursor);
    const uint64_t end = AudioEndOffset();
    const bool trailing = end != kNone && SatAdd(offset, size) >= o.TotalFileSize && o.FramesParsed != 0;
    if (trailing) {
        if (o.TotalFileSize - offset > TrailingTagsSize) TrailingTagsSize = o.TotalFileSize - offset;
    } else {
        LeadingTagsSize = SatAdd(LeadingTagsSize, size);
    }
    // Tag bytes are no bytes searched in vain for a frame.
    o.SyncGiveUpOffset = SatAdd(o.SyncGiveUpOffset, size);
    o.SyncSearchLimit = SatAdd(o.SyncSearchLimit, size);
    Skip(size);
    return PendingSkip == 0 && o.BufferCursor < o.BufferLength;
}

void File__Tags_Helper::RequestSeekFromEnd(uint64_t count, const char16_t* parserName) {
    (void)parserName;
    File__Analyze& o = *TagsOwner;
    const uint64_t size = o.TotalFileSize;
    if (size == kNone || size < count || o.IsNestedParser) {
        o.FinishEarlyIfQuick();
        return;
    }
    const uint64_t here = SatAdd(o.BufferFileOffset, o.BufferCursor);
    if (size - count > here) o.RequestSeek(size - count);
}

void File__Tags_Helper::FinishStreamSizes() {
    File__Analyze& o = *TagsOwner;
    if (o.IsNestedParser) return;
    const uint64_t tags = SatAdd(LeadingTagsSize, TrailingTagsSize);
    if (tags == 0) return;
    const WideText general = o.GetFieldByName(Stream_General, 0, "StreamSize");
    if (!general.empty()) o.FillNamedUInt64(Stream_General, 0, "StreamSize", SatAdd(general.ParseUInt64(), tags), true);
    if (o.CountStreamsOrFields(Stream_Audio, kNone) != 0 && o.GetFieldByName(Stream_Audio, 0, "StreamSize").empty() &&
        o.TotalFileSize != kNone && o.TotalFileSize > tags) {
        o.FillNamedUInt64(Stream_Audio, 0, "StreamSize", o.TotalFileSize - tags, true);
    }
}

}  // namespace LumoraLib
