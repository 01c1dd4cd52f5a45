// Reader_Directory: structure folders and the pruning of expanded name lists.
#include "engine/reader_directory.h"

#include <string_view>

#include "engine/lumora_internal.h"
#include "engine/reader_file.h"
#include "util/file_path.h"
#include "util/folder_listing.h"
#include "util/platform/file_system.h"

namespace LumoraLib {

using WoxLib::WideText;
using WoxLib::WideTextList;

namespace {

// The suffix must match in full and in case: "x/BDMV" ends with "/BDMV", while "x/bdmv", "x/BDMV/"
// and a bare "BDMV" do not.
bool EndsWith(const WideText& text, std::u16string_view suffix) {
    // The length test comes first because the sizes are unsigned: for a shorter text the
    // subtraction below would wrap.
    return text.size() >= suffix.size() &&
           std::u16string_view(text).substr(text.size() - suffix.size()) == suffix;
}

bool StartsWith(const WideText& text, const WideText& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool Contains(const WideText& text, const WideText& part) { return text.find(part) != WideText::npos; }

// Removes, in place and keeping the order, every entry for which drop() is true.
// Returns whether anything was removed.
template <class Predicate>
bool RemoveEntries(WideTextList& names, Predicate drop) {
    const size_t before = names.size();
    size_t kept = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        // The predicate gets the index from before the removal, and a name not yet moved, since
        // kept never runs ahead of i.
        if (drop(i, names[i])) continue;
        // Until something is dropped, kept equals i and the entry would be moved onto itself.
        if (kept != i) names[kept] = std::move(names[i]);
        ++kept;
    }
    // Cuts off the moved-from tail: with 5 names and 2 dropped, kept is 3 and slots 3 and 4 go.
    names.resize(kept);
    return kept != before;
}

// The first file of the folder whose extension is "xml" in any case; empty when none.
WideText FirstXmlFile(const WideText& folder) {
    const WideTextList files = WoxLib::ListFolderFiles(folder, 0);
    for (const WideText& file : files) {
        WideText extension = WoxLib::FilePathText::GetExtensionOf(file);
        for (char16_t& c : extension) {
            // Only the copied extension is lowered, and only its ASCII letters; the name returned
            // keeps its own case.
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        }
        if (extension == u"xml") return file;
    }
    return WideText();
}

// The clip-based structures (P2, XDCAM): the parser made by name reads one clip file of
// the folder. 1 only when that gave a description.
uint32_t ProbeClipFolder(Lumora_Internal& file, const WideText& parserName, const WideText& clipFolder) {
    // The parser is made before the folder is looked at, so the two failures that follow destroy
    // it again.
    if (!file.CreateParserByName(parserName)) return 0;
    const WideText clip = FirstXmlFile(clipFolder);
    if (clip.empty()) {
        file.DestroyParser();
        return 0;
    }
    Reader_File& reader = file.EnsureReader();
    const int64_t accepted = reader.OpenAndRead(file, clip);
    // OpenAndRead leaves the file open, and Reader_File::ProbeInput, which would close it, is
    // bypassed here.
    if (!file.Config.GetKeepInfo()) reader.CloseFile();
    if (accepted == 0) {
        file.DestroyParser();
        return 0;
    }
    // Acceptance alone is not enough: the parser must also have produced a general stream.
    return file.CountStreamsOrFields(Stream_General) != 0 ? 1 : 0;
}

}  // namespace

bool IsFolderPath(const WideText& path) {
    if (path.empty()) return false;
    return WoxLib::Platform::GetPathKind(path.EncodeLocal()) == WoxLib::Platform::PathKind::Folder;
}

int64_t Reader_Directory::ProbeInput(Lumora_Internal& file, const WideText& name) {
    if (!IsFolderPath(name)) return 0;
    // The same form that PruneBdmvEntries leaves in a list, "x/BDMV", is recognised here.
    if (EndsWith(name, u"/BDMV")) return ProbeBdmvFolder(file, name);
    if (EndsWith(name, u"/CONTENTS") || EndsWith(name, u"/CONTENT")) return ProbeP2Folder(file, name);
    if (EndsWith(name, u"/XDCAM")) return ProbeXdcamFolder(file, name);
    // Other folders are expanded into their files by the list object.
    return 0;
}

uint32_t Reader_Directory::ProbeBdmvFolder(Lumora_Internal& file, const WideText& folder) {
    if (!file.CreateParserByName(WideText(u"Bdmv"))) return 0;
    // The Blu-ray parser reads the structure's files itself from the folder name.
    if (file.PrepareParser(0, folder) == 0) return 0;
    // There are no bytes to read for a folder: one empty chunk hands control to the parser, and
    // finalizing then ends the input.
    file.FeedInputChunk(nullptr, 0);
    file.FinalizeInput();
    return file.CountStreamsOrFields(Stream_General) != 0 ? 1 : 0;
}

uint32_t Reader_Directory::ProbeP2Folder(Lumora_Internal& file, const WideText& folder) {
    return ProbeClipFolder(file, WideText(u"P2_Clip"), folder + u"/CLIP");
}

uint32_t Reader_Directory::ProbeXdcamFolder(Lumora_Internal& file, const WideText& folder) {
    return ProbeClipFolder(file, WideText(u"Xdcam_Clip"), folder + u"/Clip");
}

void Reader_Directory::PruneBdmvEntries(WideTextList& names) {
    static const std::u16string_view kMarker = u"/BDMV/index.bdmv";
    for (size_t i = 0; i < names.size(); ++i) {
        // A copy, as names[i] is overwritten below while the entry's text is still in use.
        const WideText entry = names[i];
        const size_t at = entry.find(kMarker);
        // The marker must end the entry and have something before it: "/BDMV/index.bdmv" alone has
        // no parent folder and is passed over.
        if (at == WideText::npos || at == 0 || at + kMarker.size() != entry.size()) continue;

        // Dropping the 10 characters of "index.bdmv" keeps the slash: "x/BDMV/index.bdmv" gives
        // "x/BDMV/MovieObject.bdmv".
        const WideText movieObject = entry.substr(0, entry.size() - 10) + u"MovieObject.bdmv";
        bool found = false;
        for (const WideText& other : names) {
            if (other.CompareByOperator(movieObject, WideText(u"=="))) {
                found = true;
                break;
            }
        }
        if (!found) continue;

        // The structure's entry replaces its files. Only what lies inside the folder goes:
        // a sibling named "BDMV2" is another folder.
        const WideText folder = entry.substr(0, entry.size() - 11);
        const WideText inside = folder + u"/";
        // Written before the removal, so the folder takes the index file's place in the order and,
        // lacking the final slash, does not match the prefix.
        names[i] = folder;
        RemoveEntries(names, [&](size_t index, const WideText& name) {
            return index != i && StartsWith(name, inside);
        });
        // The loop's increment wraps this to 0. Removal may have shifted entries from before i, so
        // i no longer marks the place reached. The rescans end because each one has turned an
        // index entry into a folder entry that cannot match again.
        i = static_cast<size_t>(-1);  // scan again from the start
    }
}

void Reader_Directory::PruneP2Entries(WideTextList& names) {
    static const WideText kClipFolder(u"/CONTENTS/CLIP/");
    for (size_t i = 0; i < names.size(); ++i) {
        const WideText entry = names[i];
        const size_t at = entry.find(kClipFolder);
        // With "r/CONTENTS/CLIP/0001AB.XML", at is 1 and 1 + 16 + 10 is the whole length of 27. A
        // name of any other length does not trigger the pruning.
        if (at == WideText::npos || at == 0 || at + kClipFolder.size() + 10 != entry.size()) continue;

        const WideText root = entry.substr(0, at);
        const WideText inside = root + u"/";
        const WideText clips = root + kClipFolder;
        const bool removed = RemoveEntries(names, [&](size_t, const WideText& name) {
            return StartsWith(name, inside) && !Contains(name, clips);
        });
        // The matching entry itself stays and will match again, so a restart without a removal
        // would loop forever. With one, the list shrinks each time.
        if (removed) i = static_cast<size_t>(-1);
    }
}

void Reader_Directory::PruneXdcamEntries(WideTextList& names) {
    static const WideText kClipFolder(u"/Clip/");
    for (size_t i = 0; i < names.size(); ++i) {
        const WideText entry = names[i];
        const size_t at = entry.find(kClipFolder);
        // With "r/Clip/C0001M01.XML", 1 + 6 + 12 is the whole length of 19. The extension is not
        // tested here, so a 12-character name of another type triggers the pruning too.
        if (at == WideText::npos || at == 0 || at + kClipFolder.size() + 12 != entry.size()) continue;

        const WideText root = entry.substr(0, at);
        // Asked of the file system, not of the list, and only after the text has matched, so
        // ordinary names cost no disk access.
        if (!IsFolderPath(root + u"/Edit") || !IsFolderPath(root + u"/General") || !IsFolderPath(root + u"/Sub"))
            continue;
        const WideText inside = root + u"/";
        const WideText clips = root + kClipFolder;
        const bool removed = RemoveEntries(names, [&](size_t, const WideText& name) {
            if (!StartsWith(name, inside)) return false;
            const size_t xml = name.find(u".XML");
            // The first ".XML" in the whole path must be its end, in capitals: "C0001M01.xml" is
            // dropped.
            const bool clipXml = Contains(name, clips) && xml != WideText::npos && xml + 4 == name.size();
            return !clipXml;
        });
        // The entry that matched may itself be gone now, if it was not an ".XML" file; the scan
        // restarts only after the list has shrunk, so it ends.
        if (removed) i = static_cast<size_t>(-1);
    }
}

}  // namespace LumoraLib
