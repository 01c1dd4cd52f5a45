// File__Tags_Helper: the tags around an audio stream, for parsers of raw audio streams (MPEG
// audio, AAC) that have it as their second base.
//
// It finds ID3v2 tags before the first frame and APE, Lyrics3 and ID3v1 tags at the end of
// the file, passes over them and keeps their sizes, so that the owner knows where its audio
// ends (the file size minus the trailing tags) and how big the audio is. The tags' contents
// are not read here yet: no tag field is reported.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File__Tags_Helper {
public:
    explicit File__Tags_Helper(File__Analyze* owner) : TagsOwner(owner) {}

    // Bytes of the tags found before the audio and after it (all of them, in file order).
    uint64_t LeadingTagsSize = 0;
    uint64_t TrailingTagsSize = 0;
    // Where the audio ends in the file: the file size minus the trailing tags found so far
    // (kNone when the file size is unknown).
    uint64_t AudioEndOffset() const;

    // The bytes at the owner's buffer cursor: a tag found there is passed over (the owner's
    // cursor moves past what of it is in the buffer). False: more bytes are needed; true:
    // the owner goes on at its cursor.
    bool ParseTags();
    // Whether a tag, or the end of the audio, begins at buffer position `position` of the
    // owner: false = wait for more data; true with `tagHere` set = it does.
    bool CheckTagsAt(bool& tagHere, uint64_t position);
    // Jumps to `count` bytes before the end of the file; when that lies before the file
    // start, the owner finishes instead.
    void RequestSeekFromEnd(uint64_t count, const char16_t* parserName);
    // A tag parser held back until the owner has streams: merged here. (No tag parser runs
    // yet, so there is nothing to merge.)
    void MergeKeptTags() {}
    // At the finish of a top-level owner: the General stream size grows by the tags, and an
    // empty Audio stream size becomes the file size minus the tags.
    void FinishStreamSizes();

private:
    File__Analyze* TagsOwner;
    // Bytes of the tag being passed over that are not in the buffer yet.
    uint64_t PendingSkip = 0;

    // The size of the tag that starts at buffer position `position`; 0 when none starts
    // there; kNone when more bytes are needed to tell.
    uint64_t TagSizeAt(uint64_t position) const;
    // Passes over `size` bytes from the owner's cursor (what is not in the buffer later).
    void Skip(uint64_t size);
};

}  // namespace LumoraLib
