// Blocks of fills recorded once and written again for later streams of the same content, so
// that a file of many alike tracks does not run every rule of every fill per track
// (File__Analyze::ReplayFillBlock, fill_replay.cpp).
//
// What a block of fills did to one stream is recorded so that a later stream holding the same
// content rows, filled by the same block from the same inputs, gets the same rows without the
// fills and the rules they run. Only blocks whose fills read nothing but the stream's own
// content rows (not its place: its count, kind and number, its ID) and the inputs named in the
// key are recorded, and only where what they change outside the stream is known (the notes of
// the General lists named). A few streams of differing values are kept per key.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/stream_kind.h"
#include "util/wide_text.h"

namespace LumoraLib {

struct FillReplay {
    uint64_t Generation = 0;  // of the translations the companions were written in
    bool ReadByHuman = false;
    size_t RowsBefore = 0;                                      // the rows the stream's list covered
    std::vector<std::pair<uint32_t, WoxLib::WideText>> Before;  // its content rows, in row order
    // A row written, in row order, with its text then.
    struct Written {
        uint32_t Row = 0;
        bool Quiet = false;  // a General list the block's note does not rebuild hears of it
        bool Fresh = false;  // the row held no text before (none of Before)
        WoxLib::WideText Text;
    };
    std::vector<Written> After;
    size_t FreshRows = 0;  // of After
    size_t RowsAfter = 0;
    uint8_t Lists = 0;  // the General lists noted (GeneralLists bits)
    // The stream's item in each list noted (by list number), as the stream's rows after the
    // fills make it: the same for a stream that holds the same content rows.
    std::array<WoxLib::WideText, 4> ListItems;
};

// Keys are ordered by length, then by their bytes: a look-up compares a few words, not every
// character in turn (nothing walks the book in order). A key is looked up as a view of the
// caller's scratch text, not a copy of it.
struct FillReplayKeyOrder {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const {
        if (a.size() != b.size()) return a.size() < b.size();
        return std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) < 0;
    }
};

// The records of one kind of block, by key.
struct FillReplayBook : std::map<std::u16string, std::vector<FillReplay>, FillReplayKeyOrder> {
    // A few records per key, a limited number of keys, and no long texts (a damaged file's
    // value of megabytes): the book stays small whatever the file.
    static constexpr size_t kMaxPerKey = 4;
    static constexpr size_t kLongestKey = 256;
    static constexpr size_t kMostCharacters = 8192;  // of one record's texts, in all
    size_t MaxKeys = 64;

    FillReplayBook() = default;
    explicit FillReplayBook(size_t maxKeys) : MaxKeys(maxKeys) {}
};

// The stream a block fills and what the replay needs to know of it.
struct FillReplayBlock {
    StreamKind Kind = Stream_Max;
    uint64_t Pos = 0;
    // Rows past the first eight that tell where the stream stands besides its ID (a unique
    // ID, say): no block reads nor writes them. The ID's rows are always such rows.
    std::array<uint64_t, 4> PlaceRows{};
    size_t PlaceRowCount = 0;
    bool IdRowsGiven = false;  // the ID's rows are among them already
    // The block's last step fills the field count (a merge's): the count is filled so again,
    // not compared.
    bool EndsWithCount = false;
    uint8_t ListsAllowed = 0;  // the General lists the block may note

    // Adds a place row, once; rows among the first eight (which are place rows always), and
    // none at all, are left out.
    void AddPlaceRow(uint64_t row) {
        if (row == ~uint64_t(0) || row < 8 || PlaceRowCount == PlaceRows.size()) return;
        for (size_t i = 0; i < PlaceRowCount; ++i) {
            if (PlaceRows[i] == row) return;
        }
        PlaceRows[PlaceRowCount++] = row;
    }
};

// A call of a callable the caller holds, without a copy of it (a block is run at once).
template <typename R>
class CallRef {
public:
    template <typename F>
    CallRef(F& f) : object_(&f), call_([](void* o) -> R { return (*static_cast<F*>(o))(); }) {}
    R operator()() const { return call_(object_); }

private:
    void* object_;
    R (*call_)(void*);
};

}  // namespace LumoraLib
