// File__Tags_Helper: finding the tags around an audio stream and merging what they say.
#include "parsers/tags/file_tags_helper.h"

#include <cstring>

#include "parsers/tags/file_apetag.h"
#include "parsers/tags/file_id3.h"
#include "parsers/tags/file_id3v2.h"
#include "parsers/tags/file_lyrics3.h"
#include "parsers/tags/tag_text.h"
#include "util/saturating.h"

namespace LumoraLib {

namespace {

constexpr uint64_t kNone = File__Base::kNone;

using WoxLib::SatAdd;

// The bytes at hand are a beginning of `signature` (all of them, or as many as there are).
bool StartsLike(const uint8_t* bytes, uint64_t available, const char* signature, uint64_t length) {
    const uint64_t n = available < length ? available : length;
    return std::memcmp(bytes, signature, n) == 0;
}

// A Lyrics3 v1 tag can hold at most 5100 bytes of lyrics.
constexpr uint64_t kLyrics3MaxSize = 5100 + 20;

}  // namespace

namespace {
// The bytes before the end that are kept while the end of the file is awaited: they hold
// every tag footer the backward search reads (a Lyrics3 v1 tag is searched in its last 5120).
constexpr uint64_t kTrailingSearchBytes = 65536;
}  // namespace

File__Tags_Helper::~File__Tags_Helper() = default;

uint64_t File__Tags_Helper::AudioEndOffset() const {
    const uint64_t size = TagsOwner->TotalFileSize;
    if (size == kNone) return kNone;
    return TrailingTagsSize < size ? size - TrailingTagsSize : 0;
}

void File__Tags_Helper::SearchTrailingTags() {
    const File__Analyze& o = *TagsOwner;
    if (TrailingSearchDone || o.IsNestedParser || o.TotalFileSize == kNone || o.BufferData == nullptr) return;
    const uint64_t size = o.TotalFileSize;
    if (SatAdd(o.BufferFileOffset, o.BufferLength) != size) return;  // the end is not here yet
    TrailingSearchDone = true;
    const uint64_t start = o.BufferFileOffset;
    const uint8_t* b = o.BufferData;
    // The bytes [at, at + n) of the file, when the buffer holds them.
    auto bytes = [&](uint64_t at, uint64_t n) -> const uint8_t* {
        if (at < start || n > size || at > size - n) return nullptr;
        return b + (at - start);
    };
    // Tags never reach into the leading tags.
    const uint64_t floor = LeadingTagsSize;
    uint64_t end = size;
    auto record = [&](TagKind kind, uint64_t tagSize) {
        end -= tagSize;
        Trailing[TrailingCount++] = {kind, end, tagSize};
    };

    if (end >= 128 && end - 128 >= floor) {
        const uint8_t* p = bytes(end - 128, 128);
        if (p != nullptr && std::memcmp(p, "TAG", 3) == 0) {
            const uint8_t* q = end >= 355 && end - 355 >= floor ? bytes(end - 355, 4) : nullptr;
            record(TagKind::Id3v1, q != nullptr && std::memcmp(q, "TAG+", 4) == 0 ? 355 : 128);
        }
    }
    bool foundLyrics = false, foundApe = false;
    for (bool more = true; more && TrailingCount < 4;) {
        more = false;
        if (!foundLyrics && end >= floor + 15 + 11) {
            const uint8_t* p = bytes(end - 15, 15);
            if (p != nullptr && std::memcmp(p + 6, "LYRICS200", 9) == 0) {
                uint64_t digits = 0;
                bool valid = true;
                for (int i = 0; i < 6; ++i) {
                    if (p[i] < '0' || p[i] > '9') valid = false;
                    digits = digits * 10 + static_cast<uint64_t>(p[i] - '0');
                }
                // The size (without the footer) must leave the tag inside the file.
                const uint64_t tagSize = digits + 15;
                const uint8_t* begin = valid && tagSize <= end - floor ? bytes(end - tagSize, 11) : nullptr;
                if (begin != nullptr && std::memcmp(begin, "LYRICSBEGIN", 11) == 0) {
                    record(TagKind::Lyrics3v2, tagSize);
                    foundLyrics = more = true;
                    continue;
                }
            }
            p = bytes(end - 9, 9);
            if (p != nullptr && std::memcmp(p, "LYRICSEND", 9) == 0) {
                // Searched in the tail only: a version 1 tag is at most 5100 bytes of lyrics.
                const uint64_t from = end - floor > kLyrics3MaxSize ? end - kLyrics3MaxSize : floor;
                const uint8_t* area = bytes(from, end - 9 - from);
                if (area != nullptr) {
                    for (uint64_t i = 0; i + 11 <= end - 9 - from; ++i) {
                        if (std::memcmp(area + i, "LYRICSBEGIN", 11) == 0) {
                            record(TagKind::Lyrics3, end - (from + i));
                            foundLyrics = more = true;
                            break;
                        }
                    }
                    if (more) continue;
                }
            }
        }
        if (!foundApe && end >= floor + 32) {
            const uint8_t* p = bytes(end - 32, 32);
            if (p != nullptr && std::memcmp(p, "APETAGEX", 8) == 0) {
                const uint64_t tagSize = ReadLE32(p + 12);  // items and footer
                // A size that does not hold the footer or reaches before the audio is no tag.
                if (tagSize >= 32 && tagSize <= end - floor) {
                    uint64_t total = tagSize;
                    // The header: announced by the footer's flags (bit 31), or found in place.
                    const bool fits = tagSize + 32 <= end - floor;
                    const uint8_t* header = fits ? bytes(end - tagSize - 32, 8) : nullptr;
                    const bool announced = (ReadLE32(p + 20) & 0x80000000u) != 0;
                    if (fits && (announced || (header != nullptr && std::memcmp(header, "APETAGEX", 8) == 0))) total += 32;
                    record(TagKind::Ape, total);
                    foundApe = more = true;
                }
            }
        }
    }
    // Tags already read forwards (the end was not in the buffer then) stay counted.
    if (size - end > TrailingTagsSize) TrailingTagsSize = size - end;
}

uint64_t File__Tags_Helper::TagSizeAt(uint64_t position, TagKind& kind) const {
    kind = TagKind::None;
    const File__Analyze& o = *TagsOwner;
    if (o.BufferData == nullptr || position >= o.BufferLength) return 0;
    const uint8_t* b = o.BufferData + position;
    const uint64_t available = o.BufferLength - position;
    const uint64_t offset = SatAdd(o.BufferFileOffset, position);
    const uint64_t size = o.TotalFileSize;
    // All of the file is here: a signature cut by the end is no tag.
    const bool fileEndHere = size != kNone && SatAdd(offset, available) >= size;
    const uint64_t rest = size != kNone && size > offset ? size - offset : 0;

    for (uint8_t i = 0; i < TrailingCount; ++i) {
        if (Trailing[i].Offset == offset) {
            kind = Trailing[i].Kind;
            return Trailing[i].Size;
        }
    }

    // ID3v2: "ID3", version, revision, flags, a 28-bit size in four 7-bit bytes.
    if (StartsLike(b, available, "ID3", 3)) {
        if (available < 10) return fileEndHere || o.IsNestedParser ? 0 : kNone;
        if (b[3] == 0xFF || b[4] == 0xFF || ((b[6] | b[7] | b[8] | b[9]) & 0x80) != 0) return 0;
        kind = TagKind::Id3v2;
        return 10 + static_cast<uint64_t>(SyncSafe28(b + 6)) + ((b[3] == 4 && (b[5] & 0x10) != 0) ? 10 : 0);
    }

    // The tags that end a file belong to a top-level file only; from the first of them on
    // everything is tags.
    if (o.IsNestedParser || size == kNone || rest == 0) return 0;
    if (StartsLike(b, available, "TAG", 3)) {
        if (available < 4) return fileEndHere ? 0 : kNone;
        if (rest == 128 || (rest == 355 && b[3] == '+')) {
            kind = TagKind::Id3v1;
            return rest;
        }
        return 0;
    }
    if (StartsLike(b, available, "APETAGEX", 8)) {
        if (available < 32) return fileEndHere ? 0 : kNone;
        const uint64_t items = ReadLE32(b + 12);
        const bool header = (b[23] & 0x20) != 0;  // flags bit 29: this is the tag's header
        // The size counts the items and the footer; the header comes on top. Whatever
        // follows the footer (an ID3v1 tag) is a tag of its own.
        if (header && SatAdd(items, 32) <= rest) {
            kind = TagKind::Ape;
            return SatAdd(items, 32);
        }
        return 0;
    }
    if (StartsLike(b, available, "LYRICSBEGIN", 11)) {
        if (available < 11) return fileEndHere ? 0 : kNone;
        kind = TagKind::Lyrics3v2;
        return rest;
    }
    return 0;
}

bool File__Tags_Helper::CheckTagsAt(bool& tagHere, uint64_t position) {
    tagHere = false;
    if (HoldSeekForTags()) return false;
    SearchTrailingTags();
    const File__Analyze& o = *TagsOwner;
    const uint64_t end = AudioEndOffset();
    if (end != kNone && SatAdd(o.BufferFileOffset, position) >= end) {
        tagHere = true;
        return true;
    }
    TagKind kind = TagKind::None;
    const uint64_t size = TagSizeAt(position, kind);
    if (size == kNone) return false;
    tagHere = size != 0;
    return true;
}

void File__Tags_Helper::StartTag(TagKind kind, uint64_t size) {
    File__Analyze* parser = nullptr;
    switch (kind) {
        case TagKind::Id3v2: parser = new File_Id3v2(); break;
        case TagKind::Id3v1: parser = new File_Id3(); break;
        case TagKind::Lyrics3: {
            auto* p = new File_Lyrics3();
            p->TagSize = size;
            parser = p;
            break;
        }
        case TagKind::Lyrics3v2: {
            auto* p = new File_Lyrics3v2();
            p->TagSize = size;
            parser = p;
            break;
        }
        case TagKind::Ape: {
            auto* p = new File_ApeTag();
            p->TagSize = size;
            parser = p;
            break;
        }
        case TagKind::None: break;
    }
    ActiveTagParser.reset(parser);
    ActiveTagBytesLeft = size;
    if (parser != nullptr) TagsOwner->StartSubParser(parser, TagsOwner->TotalFileSize);
}

void File__Tags_Helper::MergeTag(File__Analyze& tag) {
    File__Analyze& o = *TagsOwner;
    if (!tag.StatusBits[IsAccepted] || tag.CountStreamsOrFields(Stream_General, kNone) == 0) return;
    tag.PrepareStreamsForMerge();
    o.MergeStream(&tag, Stream_General, 0, 0, false);
    if (tag.CountStreamsOrFields(Stream_Audio, kNone) != 0 && o.CountStreamsOrFields(Stream_Audio, kNone) != 0)
        o.MergeStream(&tag, Stream_Audio, 0, 0, false);
}

void File__Tags_Helper::CompleteActiveTag() {
    std::unique_ptr<File__Analyze> tag = std::move(ActiveTagParser);
    ActiveTagBytesLeft = 0;
    if (tag == nullptr) return;
    if (!tag->StatusBits[IsFinished]) tag->MarkFinished();
    if (TagsOwner->StatusBits[IsAccepted]) {
        // A tag held from before comes first: the tags are merged in file order.
        MergeKeptTags();
        MergeTag(*tag);
    } else if (HeldTagParser == nullptr) {
        HeldTagParser = std::move(tag);
    }
}

void File__Tags_Helper::MergeKeptTags() {
    std::unique_ptr<File__Analyze> tag = std::move(HeldTagParser);
    if (tag != nullptr && TagsOwner->StatusBits[IsAccepted]) MergeTag(*tag);
}

bool File__Tags_Helper::ParseTags() {
    File__Analyze& o = *TagsOwner;
    if (ActiveTagParser == nullptr && HoldSeekForTags()) return false;
    SearchTrailingTags();
    for (;;) {
        if (ActiveTagBytesLeft != 0) {
            const uint64_t available = BytesAtCursor(o);
            const uint64_t n = ActiveTagBytesLeft < available ? ActiveTagBytesLeft : available;
            if (ActiveTagParser != nullptr && !ActiveTagParser->StatusBits[IsFinished] && n != 0)
                o.FeedSubParser(ActiveTagParser.get(), o.BufferData + o.BufferCursor, n);
            o.BufferCursor += n;
            ActiveTagBytesLeft -= n;
            TotalTagBytes = SatAdd(TotalTagBytes, n);
            if (ActiveTagBytesLeft != 0) return false;  // the rest of the tag is still to come
            CompleteActiveTag();
            if (o.BufferCursor >= o.BufferLength) return false;
        }
        const uint64_t available = BytesAtCursor(o);
        // Too few bytes to tell: a stream inside a container has no more, a file waits.
        if (available < 4) return o.IsNestedParser || available == 0 ? o.IsNestedParser : false;
        TagKind kind = TagKind::None;
        const uint64_t size = TagSizeAt(o.BufferCursor, kind);
        if (size == kNone) return false;
        if (size == 0 || kind == TagKind::None) return true;

        const uint64_t offset = SatAdd(o.BufferFileOffset, o.BufferCursor);
        const uint64_t end = AudioEndOffset();
        if (kind != TagKind::Id3v2 || (end != kNone && offset >= end)) {
            // A trailing tag the search did not find (its end was not in the buffer).
            const uint64_t rest = o.TotalFileSize != kNone && o.TotalFileSize > offset ? o.TotalFileSize - offset : 0;
            if (rest > TrailingTagsSize) TrailingTagsSize = rest;
        } else {
            LeadingTagsSize = SatAdd(LeadingTagsSize, size);
            // Tag bytes are no bytes searched in vain for a frame.
            o.SyncGiveUpOffset = SatAdd(o.SyncGiveUpOffset, size);
            o.SyncSearchLimit = SatAdd(o.SyncSearchLimit, size);
        }
        StartTag(kind, size);
    }
}

void File__Tags_Helper::RequestSeekFromEnd(uint64_t count, const char16_t* parserName) {
    (void)parserName;
    File__Analyze& o = *TagsOwner;
    const uint64_t size = o.TotalFileSize;
    if (size == kNone || size < count || o.IsNestedParser) {
        o.FinishEarlyIfQuick();
        return;
    }
    // Already there: the owner reads on and meets the trailing tags itself.
    const uint64_t here = SatAdd(o.BufferFileOffset, o.BufferCursor);
    if (size - count <= here) return;
    RequestSeekWithTags(size - count);
}

void File__Tags_Helper::RequestSeekWithTags(uint64_t offset) {
    File__Analyze& o = *TagsOwner;
    if (o.IsNestedParser || o.TotalFileSize == kNone) {
        o.RequestSeek(offset);
        return;
    }
    if (!SeekHeldForTags) {
        WantedSeekOffset = offset;
        SeekFloor = SatAdd(o.BufferFileOffset, o.BufferCursor);
    }
    SearchTrailingTags();
    if (TrailingSearchDone) {
        SeekHeldForTags = false;
        // Counted from before the trailing tags; never behind where the owner already was,
        // which would have it read its audio twice.
        uint64_t target = WantedSeekOffset > TrailingTagsSize ? WantedSeekOffset - TrailingTagsSize : 0;
        if (target < SeekFloor) target = SeekFloor;
        o.RequestSeek(target);
        return;
    }
    // First the end of the file, where the tags' footers are: the owner waits in its looks
    // for tags (CheckTagsAt, ParseTags) until the buffer holds it.
    const uint64_t size = o.TotalFileSize;
    const uint64_t tail = size > kTrailingSearchBytes ? size - kTrailingSearchBytes : 0;
    const uint64_t here = SatAdd(o.BufferFileOffset, o.BufferCursor);
    const bool firstTime = !SeekHeldForTags;
    SeekHeldForTags = true;
    if (firstTime && tail > here) {
        o.RequestSeek(tail);
        if (o.SeekTarget == kNone) {
            // Jumps are ignored (the owner reads everything): the tags come by anyway.
            SeekHeldForTags = false;
        }
    }
}

// Called while a jump of the owner waits for the trailing tags: true when it still waits
// (the owner must wait for more data). Only the last bytes of the file are kept meanwhile.
bool File__Tags_Helper::HoldSeekForTags() {
    if (!SeekHeldForTags) return false;
    RequestSeekWithTags(WantedSeekOffset);
    if (!SeekHeldForTags) return true;  // the jump is asked for now
    File__Analyze& o = *TagsOwner;
    const uint64_t inBuffer = BytesAtCursor(o);
    if (inBuffer > kTrailingSearchBytes) o.BufferCursor = o.BufferLength - kTrailingSearchBytes;
    return true;
}

void File__Tags_Helper::FinishAndSearchTags(const char16_t* parserName) {
    (void)parserName;
    File__Analyze& o = *TagsOwner;
    if (!o.StatusBits[IsAccepted]) {
        o.Reject();
        return;
    }
    if (!o.StatusBits[IsFilled]) o.MarkFilled();
    SearchingTrailingTags = true;
    const uint64_t size = o.TotalFileSize;
    if (o.IsNestedParser || size == kNone) {
        o.FinishEarlyIfQuick();
        return;
    }
    const uint64_t here = SatAdd(o.BufferFileOffset, o.BufferCursor);
    const uint64_t target = size > kTrailingSearchBytes ? size - kTrailingSearchBytes : 0;
    if (target > here && (o.BufferData == nullptr || target - o.BufferFileOffset > o.BufferLength)) o.RequestSeek(target);
}

void File__Tags_Helper::ContinueTrailingTags() {
    File__Analyze& o = *TagsOwner;
    const uint64_t inBuffer = BytesAtCursor(o);
    // Called from the owner's whole-buffer step or before one of its elements: what is passed
    // over is passed over by the cursor itself.
    auto passOver = [&] {
        o.BufferCursor = o.BufferLength;
        o.ElementCursor = 0;
    };
    // The buffer is kept from the cursor on, and more is asked for.
    auto wait = [&] { o.ElementStack[o.ElementDepth].CutByBufferEnd = true; };
    const uint64_t size = o.TotalFileSize;
    if (o.IsNestedParser || size == kNone) {
        passOver();
        return;
    }
    SearchTrailingTags();
    if (!TrailingSearchDone) {
        // The end is still to come: only the last bytes may hold tag footers.
        if (inBuffer > kTrailingSearchBytes) o.BufferCursor = o.BufferLength - kTrailingSearchBytes;
        wait();
        return;
    }
    const uint64_t end = AudioEndOffset();
    const uint64_t here = SatAdd(o.BufferFileOffset, o.BufferCursor);
    if (TrailingCount == 0 || end == kNone || here >= size) {
        passOver();
        o.MarkFinished();
        return;
    }
    if (here < end) {
        if (end - o.BufferFileOffset > o.BufferLength) {
            passOver();
            o.RequestSeek(end);
            return;
        }
        o.BufferCursor = end - o.BufferFileOffset;
    } else if (here > end && !TrailingReadStarted) {
        // The first tag starts before what is held (a tag larger than the bytes kept).
        passOver();
        o.RequestSeek(end);
        return;
    }
    TrailingReadStarted = true;
    if (!ParseTags()) {
        if (SatAdd(o.BufferFileOffset, o.BufferCursor) >= size) {
            passOver();
            o.MarkFinished();
            return;
        }
        wait();
        return;
    }
    // Every tag read (what follows them, if anything, is no tag).
    passOver();
    o.MarkFinished();
}

void File__Tags_Helper::FinishStreamSizes() {
    File__Analyze& o = *TagsOwner;
    if (o.IsNestedParser) return;
    const uint64_t tags = SatAdd(LeadingTagsSize, TrailingTagsSize);
    if (tags == 0) return;
    const WoxLib::WideText general = o.GetFieldByName(Stream_General, 0, "StreamSize");
    if (!general.empty()) o.FillNamedUInt64(Stream_General, 0, "StreamSize", SatAdd(general.ParseUInt64(), tags), true);
    if (o.CountStreamsOrFields(Stream_Audio, kNone) != 0 && o.GetFieldByName(Stream_Audio, 0, "StreamSize").empty() &&
        o.TotalFileSize != kNone && o.TotalFileSize > tags) {
        o.FillNamedUInt64(Stream_Audio, 0, "StreamSize", o.TotalFileSize - tags, true);
    }
}

}  // namespace LumoraLib
