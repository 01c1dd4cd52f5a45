// Readers: the base of the file and folder readers, and the folder reader with the
// recognisers of recorded folder structures (Blu-ray "BDMV", P2 cards, XDCAM discs).
//
// Two jobs:
//   - the pruning recognisers, which the list object runs over every expanded list of
//     names, so that the member files of one structure are analysed once, through the
//     structure's entry, instead of one by one;
//   - the folder reader, which a per-file object uses when its input is a folder, and
//     which hands a recognised structure folder to the parser of that structure.
// Names use "/" as the separator; name comparisons are exact unless said otherwise.
#pragma once

#include <cstdint>

#include "util/wide_text.h"
#include "util/wide_text_list.h"

namespace LumoraLib {

class Lumora_Internal;

class Reader__Base {
public:
    Reader__Base() = default;
    virtual ~Reader__Base() = default;
    Reader__Base(const Reader__Base&) = delete;
    Reader__Base& operator=(const Reader__Base&) = delete;
    void DeleteSelf() { delete this; }

    // Nonzero when a parser accepted the input.
    virtual int64_t ProbeInput(Lumora_Internal& file, const WoxLib::WideText& name) = 0;
    // Nonzero when the parser ended accepted.
    virtual uint32_t ReadAndFeed(Lumora_Internal& file);
};

class Reader_Directory : public Reader__Base {
public:
    // 1 when the folder is a structure folder whose parser described it, else 0.
    int64_t ProbeInput(Lumora_Internal& file, const WoxLib::WideText& name) override;

    // The folder recognisers: 1 when the structure's parser described the input.
    static uint32_t ProbeBdmvFolder(Lumora_Internal& file, const WoxLib::WideText& folder);
    static uint32_t ProbeP2Folder(Lumora_Internal& file, const WoxLib::WideText& folder);
    static uint32_t ProbeXdcamFolder(Lumora_Internal& file, const WoxLib::WideText& folder);

    // The pruning recognisers, run in this order on a list of names, in place. The
    // order of the entries that stay does not change.
    // "x/BDMV/index.bdmv" with "x/BDMV/MovieObject.bdmv" beside it: the entries under
    // "x/BDMV/" give way to the one entry "x/BDMV".
    static void PruneBdmvEntries(WoxLib::WideTextList& names);
    // "r/CONTENTS/CLIP/<10 characters>": of the files under "r/", only those under
    // "r/CONTENTS/CLIP/" stay.
    static void PruneP2Entries(WoxLib::WideTextList& names);
    // "r/Clip/<12 characters>" with the folders "r/Edit", "r/General" and "r/Sub": of the
    // files under "r/", only the ".XML" files under "r/Clip/" stay.
    static void PruneXdcamEntries(WoxLib::WideTextList& names);
};

// True when the file system reports a folder at the path.
bool IsFolderPath(const WoxLib::WideText& path);

}  // namespace LumoraLib
