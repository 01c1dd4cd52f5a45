// File__Tags_Helper: the tags around an audio stream, for parsers of raw audio streams (MPEG
// audio, AAC and the like) that have it as their second base.
//
// It finds ID3v2 tags before the first frame and the block of APE, Lyrics3 and ID3v1 tags at
// the end of the file (by a backward search from the end, once the owner's buffer holds it),
// feeds each tag's bytes to its tag parser and merges the tag's General and Audio fields into
// the owner's, never over a value the owner has. It keeps the tags' sizes, so that the owner
// knows where its audio ends and how big it is.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File__Tags_Helper {
public:
    explicit File__Tags_Helper(File__Analyze* owner) : TagsOwner(owner) {}
    ~File__Tags_Helper();
    File__Tags_Helper(const File__Tags_Helper&) = delete;
    File__Tags_Helper& operator=(const File__Tags_Helper&) = delete;

    // Bytes of the tags found before the audio and after it (all of them, in file order).
    uint64_t LeadingTagsSize = 0;
    uint64_t TrailingTagsSize = 0;
    // Bytes of tags met so far, wherever they stand.
    uint64_t TotalTagBytes = 0;
    // Where the audio ends in the file: the file size minus the trailing tags found so far
    // (kNone when the file size is unknown).
    uint64_t AudioEndOffset() const;

    // The tags at the owner's buffer cursor are read (the owner's cursor moves past what of
    // them is in the buffer). False: more bytes are needed; true: the owner goes on at its
    // cursor.
    bool ParseTags();
    // Whether a tag, or the end of the audio, begins at buffer position `position` of the
    // owner: false = wait for more data; true with `tagHere` set = it does.
    bool CheckTagsAt(bool& tagHere, uint64_t position);
    // Jumps to `count` bytes before the start of the trailing tags; when that lies before
    // the file start, the owner finishes instead. The tags are found first (by a jump to
    // the end of the file); the owner's looks for tags wait until then.
    void RequestSeekFromEnd(uint64_t count, const char16_t* parserName);
    // The owner's jump to `offset`, made once the trailing tags are known and moved back by
    // their size.
    void RequestSeekWithTags(uint64_t offset);
    // The owner has what it wants from its stream. An owner not accepted is rejected; an
    // accepted one is filled, passes over the rest of its audio and reads the trailing tags,
    // then finishes (a nested owner, or one of unknown size, passes over the rest).
    void FinishAndSearchTags(const char16_t* parserName);
    // Set by FinishAndSearchTags: the owner's whole-buffer step hands every buffer to
    // ContinueTrailingTags and parses nothing itself.
    bool SearchingTrailingTags = false;
    // The whole-buffer step of an owner after FinishAndSearchTags.
    void ContinueTrailingTags();
    // A tag read before the owner was accepted: its fields are merged now.
    void MergeKeptTags();
    // At the finish of a top-level owner: the General stream size grows by the tags, and an
    // empty Audio stream size becomes the file size minus the tags.
    void FinishStreamSizes();

private:
    enum class TagKind : uint8_t { None, Id3v2, Id3v1, Lyrics3, Lyrics3v2, Ape };
    struct TrailingTag {
        TagKind Kind = TagKind::None;
        uint64_t Offset = 0;
        uint64_t Size = 0;
    };

    File__Analyze* TagsOwner;
    std::unique_ptr<File__Analyze> ActiveTagParser;
    std::unique_ptr<File__Analyze> HeldTagParser;
    uint64_t ActiveTagBytesLeft = 0;
    // The tags found by the backward search, from the end of the file backwards.
    TrailingTag Trailing[4];
    uint8_t TrailingCount = 0;
    bool TrailingSearchDone = false;
    // The trailing tags are being read, from the first of them on.
    bool TrailingReadStarted = false;
    // A jump of the owner waits for the trailing tags to be known.
    bool SeekHeldForTags = false;
    uint64_t WantedSeekOffset = File__Base::kNone;
    uint64_t SeekFloor = 0;
    bool HoldSeekForTags();

    // The size and kind of the tag that starts at buffer position `position`; size 0 when
    // none starts there; kNone when more bytes are needed to tell.
    uint64_t TagSizeAt(uint64_t position, TagKind& kind) const;
    // When the owner's buffer holds the end of the file: finds the trailing tags.
    void SearchTrailingTags();
    void StartTag(TagKind kind, uint64_t size);
    // The active tag's bytes are all fed (or it ended): its fields go to the owner.
    void CompleteActiveTag();
    void MergeTag(File__Analyze& tag);
};

}  // namespace LumoraLib
