// ReferencedFileSet: opening, merging and sizing the files an owner references.
#include "parsers/packages/referenced_file_set.h"

#include <algorithm>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "engine/nested_open.h"
#include "framework/file_analyze.h"
#include "util/base64_url.h"
#include "util/disk_file.h"
#include "util/platform/file_system.h"

namespace LumoraLib {

using WoxLib::WideText;

namespace {

constexpr uint64_t kUnset = ~static_cast<uint64_t>(0);

bool StartsWith(const WideText& text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && std::u16string_view(text).substr(0, prefix.size()) == prefix;
}

size_t LastSeparator(const WideText& name, size_t before = WideText::npos) {
    const size_t end = before == WideText::npos ? name.size() : std::min(before, name.size());
    for (size_t i = end; i-- > 0;)
        if (name[i] == u'/' || name[i] == u'\\') return i;
    return WideText::npos;
}

// A "file:" URL as its path, percent-decoded. One with an authority part ("file://host/...",
// "file:///...") names an absolute path, which is never opened: empty.
WideText DecodeFileUrl(const WideText& name, bool& refused) {
    if (!StartsWith(name, u"file:")) return name;
    const WideText rest = name.substr(5);
    if (StartsWith(rest, u"//")) {
        refused = true;
        return WideText();
    }
    return WoxLib::PercentDecodeUrl(rest);
}

// The first name is there (what it is, and where it leads, is for the open to judge).
bool Accepted(const std::vector<WideText>& names) {
    if (names.empty() || names.front().find(u'*') != WideText::npos) return false;
    const WoxLib::Platform::EntryType type = WoxLib::Platform::GetEntryInfo(names.front().EncodeLocal()).type;
    return type == WoxLib::Platform::EntryType::Regular || type == WoxLib::Platform::EntryType::Special;
}

// Every name resolved beside the owner; empty when one of them may not be opened.
std::vector<WideText> ResolveAll(const WideText& owner, const std::vector<WideText>& names) {
    std::vector<WideText> out;
    out.reserve(names.size());
    for (const WideText& name : names) {
        WideText resolved = ReferencedFileSet::ResolveName(owner, name);
        if (resolved.empty()) return {};
        out.push_back(std::move(resolved));
    }
    return out;
}

// Every name without its first `cut` characters, when all of them share the first name's
// first `cut - 1` characters; else nothing.
bool CutCommonFolder(const std::vector<WideText>& names, size_t separator, std::vector<WideText>& out) {
    if (separator == WideText::npos || separator == 0) return false;
    const std::u16string_view prefix = std::u16string_view(names.front()).substr(0, separator);
    out.clear();
    for (const WideText& name : names) {
        if (!StartsWith(name, prefix) || name.size() <= separator) return false;
        out.push_back(name.substr(separator + 1));
    }
    return true;
}

// A written name that is refused by its form alone (absolute, a drive letter, a URL, a "."
// or ".." step), before any file is looked for.
bool IsRefusedForm(const WideText& written) {
    bool refused = false;
    const WideText name = DecodeFileUrl(written, refused);
    return refused || ReferencedFileSet::ResolveName(WideText(u"owner"), name).empty();
}

std::string JoinedKey(const std::vector<WideText>& names) {
    std::string key;
    for (const WideText& name : names) {
        key += name.EncodeLocal();
        key += '\0';
    }
    return key;
}

}  // namespace

ReferencedFile::ReferencedFile() = default;
ReferencedFile::~ReferencedFile() = default;
ReferencedFile::ReferencedFile(ReferencedFile&&) noexcept = default;
ReferencedFile& ReferencedFile::operator=(ReferencedFile&&) noexcept = default;

ReferencedFileSet::ReferencedFileSet(File__Analyze* owner, FileConfig* ownerConfig, uint64_t ownerFileSize)
    : Owner(owner), OwnerConfig(ownerConfig), TotalSize(ownerFileSize), OwnerSize(ownerFileSize) {}

ReferencedFileSet::~ReferencedFileSet() = default;

void ReferencedFileSet::Append(ReferencedFile& file) {
    ReferencedFile copy;
    copy.FileNames = file.FileNames;
    copy.Kind = file.Kind;
    copy.StreamPos = file.StreamPos;
    copy.StreamId = file.StreamId;
    copy.FrameRate = file.FrameRate;
    copy.NamesFromOwnerPath = file.NamesFromOwnerPath;
    Files.push_back(std::move(copy));
}

WideText ReferencedFileSet::ResolveName(const WideText& ownerFileName, const WideText& written) {
    // Writers on Windows separate folders with "\".
    WideText name = written;
    for (char16_t& c : name)
        if (c == u'\\') c = u'/';
    if (name.empty() || name[0] == u'/' || (name.size() >= 2 && name[1] == u':') ||
        name.find(u"://") != WideText::npos) {
        return WideText();
    }
    // Every step must be a plain name: no ".", no "..", no empty step.
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find(u'/', start);
        const WideText step = name.substr(start, slash == WideText::npos ? WideText::npos : slash - start);
        if (step.empty() || step == u"." || step == u"..") return WideText();
        if (slash == WideText::npos) break;
        start = slash + 1;
    }
    const size_t last = ownerFileName.rfind(u'/');
    WideText path = last == WideText::npos ? WideText() : ownerFileName.substr(0, last + 1);
    path += name;
    return path;
}

std::vector<WideText> ReferencedFileSet::ResolveNames(const WideText& owner, const std::vector<WideText>& written) {
    if (written.empty() || owner.empty()) return {};
    // 1: as written, "file:" URLs decoded.
    std::vector<WideText> g = written;
    bool refused = false;
    for (WideText& name : g) name = DecodeFileUrl(name, refused);
    std::vector<WideText> r;
    if (!refused) {
        r = ResolveAll(owner, g);
        if (Accepted(r)) return r;
        // 2: decoded once more (names escaped twice).
        for (WideText& name : g) name = WoxLib::PercentDecodeUrl(name);
        r = ResolveAll(owner, g);
        if (Accepted(r)) return r;
    }
    // 3: the files beside the owner, when the written folder is not there.
    std::vector<WideText> cut;
    const size_t last = LastSeparator(written.front());
    if (!CutCommonFolder(written, last, cut)) return {};
    r = ResolveAll(owner, cut);
    if (Accepted(r)) return r;
    // 4: the last folder level of the written names, beside the owner.
    const size_t second = last == WideText::npos || last == 0 ? WideText::npos : LastSeparator(written.front(), last);
    if (!CutCommonFolder(written, second, cut)) return {};
    return ResolveAll(owner, cut);
}

void ReferencedFileSet::ParseRemainingFiles() {
    if (!Started) {
        NextIndex = 0;
        Started = true;
    }
    while (NextIndex < Files.size()) {
        ParseCurrentFile();
        ++NextIndex;
    }
    if (Owner == nullptr) return;
    if (LeftOut != 0) {
        // One stream says what was left out, rather than one per file beyond the bound.
        Owner->ResetCurrentStream();
        const uint64_t at = AddStreamAndShift(Stream_Chapters, kUnset);
        if (at != kUnset) {
            WideText info(u"Left out: ");
            info += WoxLib::FormatUInt64(LeftOut);
            info += u" files from this one on (one open reaches at most ";
            info += WoxLib::FormatUInt64(ReferenceReach::kMaxFiles);
            info += u" files)";
            Owner->FillFieldByName(Stream_Chapters, at, "Source", FirstLeftOut);
            Owner->FillFieldByName(Stream_Chapters, at, "Source_Info", info);
        }
        LeftOut = 0;
    }
    // Each file's bytes once, however often it is named below the owner.
    Covered.erase(NestedOpen::Canonical(Owner->InputFileName));
    TotalSize = OwnerSize;
    for (const auto& [file, size] : Covered) TotalSize += size;
    if (OwnerConfig != nullptr) {
        WoxLib::SectionLockScope lock(OwnerConfig->Lock);
        OwnerConfig->CoveredFiles = Covered;
    }
    if (TotalSize != OwnerSize) {
        WideText v;
        Owner->FillFieldByName(Stream_General, 0, "FileSize", v.AssignUInt64(TotalSize), true);
        Owner->FillFieldByName(Stream_General, 0, "StreamSize", v.AssignUInt64(OwnerSize), true);
    }
}

uint64_t ReferencedFileSet::AddStreamAndShift(StreamKind kind, uint64_t position) {
    const uint64_t added = Owner->AddStream(kind, position);
    if (added == kUnset) return added;
    for (ReferencedFile& f : Files) {
        if (f.Kind == kind && f.StreamPos != kUnset && f.StreamPos >= added) ++f.StreamPos;
    }
    return added;
}

void ReferencedFileSet::ParseCurrentFile() {
    ReferencedFile& r = Files[NextIndex];
    if (Owner == nullptr) return;
    WrittenSource.clear();
    const bool keepInfo = OwnerConfig != nullptr && OwnerConfig->GetKeepInfo();

    if (!r.Instance && !r.FileNames.empty()) {
        const WideText& ownerName = Owner->InputFileName;
        WrittenSource = r.FileNames.front();
        std::vector<WideText> resolved;
        if (!ownerName.empty()) resolved = r.NamesFromOwnerPath ? r.FileNames : ResolveNames(ownerName, r.FileNames);

        NestedOpen open(OwnerConfig, ownerName);
        NestedOpenResult result = NestedOpenResult::Missing;
        if (!resolved.empty()) result = open.Check(resolved, PackageFolder);
        // A name of a refused form whose file part is not found beside the owner either.
        if (result == NestedOpenResult::Missing && !r.NamesFromOwnerPath && IsRefusedForm(WrittenSource))
            result = NestedOpenResult::Refused;

        // The same file named again for the same stream is the same record.
        const std::vector<WideText>& files = !open.RealNames.empty() ? open.RealNames
                                             : !resolved.empty()     ? resolved
                                                                     : r.FileNames;
        std::string key = std::to_string(static_cast<int>(r.Kind)) + ':' +
                          (r.StreamPos == kUnset ? std::string() : std::to_string(r.StreamPos)) + ':' +
                          JoinedKey(files);
        const auto handled = Handled.find(key);
        if (handled != Handled.end()) {
            // A file read already is not read again; one not used is reported again under
            // this record's own name, so that no written name is lost.
            if (handled->second != NestedOpenResult::Opened && handled->second != NestedOpenResult::OverLimit) {
                if (r.Kind != Stream_None && r.StreamPos != kUnset)
                    Owner->FillFieldByName(r.Kind, r.StreamPos, "Source", WrittenSource);
                ReportNotOpened(r, WideText::FromUtf8(NestedOpenVerdict(
                                       result == NestedOpenResult::Opened ? handled->second : result)));
            }
            r.FileNames.clear();
            if (!keepInfo) {
                r.Kind = Stream_None;
                r.StreamPos = kUnset;
            }
            return;
        }
        NestedOpenResult& outcome = Handled.emplace(std::move(key), result).first->second;
        if (!open.TakeFromReach(files.front().EncodeLocal())) {
            result = outcome = NestedOpenResult::OverLimit;
            if (r.Kind == Stream_None || r.StreamPos == kUnset) {
                // Counted and named once, on one stream, at the end.
                if (LeftOut++ == 0) FirstLeftOut = WrittenSource;
                r.FileNames.clear();
                return;
            }
        }

        if (r.Kind != Stream_None && r.StreamPos != kUnset)
            Owner->FillFieldByName(r.Kind, r.StreamPos, "Source", WrittenSource);

        if (result == NestedOpenResult::Opened) {
            r.Instance = std::make_unique<Lumora_Internal>();
            Lumora_Internal& nested = *r.Instance;
            nested.SetOption(u"File_IsReferenced", u"1");
            nested.SetOption(u"File_FileNameFormat", u"CSV");
            if (LibraryConfig::Instance().GetParseSpeed() < 1.0f) nested.SetOption(u"File_StopAfterFilled", u"1");
            nested.SetOption(u"File_KeepInfo", u"1");
            if (OwnerConfig != nullptr) {
                nested.SetOption(u"File_ID_OnlyRoot", OwnerConfig->GetIdOnlyRoot() ? u"1" : u"0");
                nested.SetOption(u"File_DvDif_DisableAudioIfIsInContainer",
                                 OwnerConfig->GetDvDifDisableAudioIfIsInContainer() ? u"1" : u"0");
                // The owner's receiver, handed on between our own objects (no address text).
                if (OwnerConfig->GetEventCallback() != nullptr)
                    nested.Config.SetEventCallback(OwnerConfig->GetEventCallback(), OwnerConfig->GetEventUserHandle());
                // The owner's DV frame analysis reaches the file it names (a reference movie's
                // media, a wrapper's clip, external essence, a card's clip files), once per
                // file, so that the frames the owner stands for are listed once.
                if (OwnerConfig->GetDvDifAnalysis() && open.TakeDvAnalysis(open.RealNames.front().EncodeLocal()))
                    nested.SetOption(u"File_DvDif_Analysis", u"1");
            }
            nested.SetOption(u"File_SubFile_StreamID_Set", r.StreamId);
            r.FileNames = open.RealNames;
            result = outcome = open.Open(nested);
            if (result == NestedOpenResult::Opened) {
                Covered.insert(open.Covered.begin(), open.Covered.end());
                FrameSizes = std::move(open.Covered);
            }
        }
        if (result != NestedOpenResult::Opened) {
            ReportNotOpened(r, WideText::FromUtf8(NestedOpenVerdict(result)));
            r.FileNames.clear();
            if (!keepInfo) {
                r.Kind = Stream_None;
                r.StreamPos = kUnset;
                r.Instance.reset();
            }
            return;
        }
    }

    if (r.Instance) {
        MergeCurrentFile();
        if (keepInfo) return;
        r.Kind = Stream_None;
        r.StreamPos = kUnset;
        r.Instance.reset();
    }
}

void ReferencedFileSet::ReportNotOpened(ReferencedFile& r, const WideText& verdict) {
    if (r.Kind != Stream_None && r.StreamPos != kUnset) {
        Owner->FillFieldByName(r.Kind, r.StreamPos, "Source_Info", verdict);
        return;
    }
    // The file gets a stream of its own that names it and says why it is not described, so
    // that the report neither loses it nor puts it on another stream; a Chapters stream when
    // the owner does not say what the file holds (chapters themselves go to Menu streams).
    const StreamKind kind = r.Kind != Stream_None ? r.Kind : Stream_Chapters;
    Owner->ResetCurrentStream();
    const uint64_t at = AddStreamAndShift(kind, kUnset);
    if (at == kUnset) return;
    Owner->FillFieldByName(kind, at, "Source", WrittenSource);
    Owner->FillFieldByName(kind, at, "Source_Info", verdict);
    if (!r.StreamId.empty()) Owner->FillFieldByName(kind, at, "ID", r.StreamId, true);
}

void ReferencedFileSet::MergeCurrentFile() {
    ReferencedFile& r = Files[NextIndex];
    Lumora_Internal& n = *r.Instance;
    File__Analyze* p = n.Parser.get();

    // A nested stream that only says why a file below was not used is no description of
    // this file: it is reported on a stream of its own (HoistNestedReports), and the
    // receiving stream takes the first stream of its kind that describes something.
    const auto isReport = [&n](StreamKind kind, uint64_t i) {
        return !n.GetFieldByName(kind, i, u"Source_Info").empty();
    };
    const auto firstDescribed = [&](StreamKind kind) {
        const uint64_t count = n.CountStreamsOrFields(kind);
        for (uint64_t i = 0; i < count; ++i)
            if (!isReport(kind, i)) return i;
        return kUnset;
    };

    // 1. The receiving stream.
    if (r.StreamPos == kUnset) {
        if (r.Kind == Stream_None) {
            static const StreamKind kOrder[] = {Stream_Video, Stream_Audio,   Stream_Text,
                                                Stream_Chapters, Stream_Image, Stream_Menu};
            for (StreamKind kind : kOrder) {
                if (firstDescribed(kind) != kUnset) {
                    r.Kind = kind;
                    break;
                }
            }
            for (StreamKind kind : kOrder) {
                if (r.Kind == Stream_None && n.CountStreamsOrFields(kind) != 0) r.Kind = kind;
            }
            if (r.Kind == Stream_None) return;
        }
        Owner->ResetCurrentStream();
        r.StreamPos = AddStreamAndShift(r.Kind, kUnset);
        if (r.StreamPos == kUnset) return;
        if (!WrittenSource.empty()) Owner->FillFieldByName(r.Kind, r.StreamPos, "Source", WrittenSource);
    }
    const StreamKind k = r.Kind;

    // 2. An image sequence becomes one video stream with the frame count and the total size.
    if (p != nullptr && r.FileNames.size() > 1 && n.CountStreamsOrFields(Stream_Image) != 0) {
        const uint64_t v = p->AddStream(Stream_Video);
        if (v != kUnset) {
            const uint64_t fields = n.CountStreamsOrFields(Stream_Image, 0);
            for (uint64_t i = 9; i < fields; ++i) {
                const std::string name = n.GetField(Stream_Image, 0, i, FieldInfoKind::Name).EncodeUtf8();
                if (name.empty()) continue;
                p->FillFieldByName(Stream_Video, v, name.c_str(), n.GetField(Stream_Image, 0, i, FieldInfoKind::Value),
                                   true);
            }
            p->RemoveStream(Stream_Image, 0);
            const uint64_t video = n.CountStreamsOrFields(Stream_Video) - 1;
            if (r.FrameRate != 0)
                p->FillFieldByName(Stream_Video, video, "FrameRate", WoxLib::FormatFloat64(r.FrameRate, 3));
            p->FillFieldByName(Stream_Video, video, "FrameCount", WoxLib::FormatUInt64(r.FileNames.size()));
            // The owner's total counts every frame file already (measured when it opened).
            uint64_t size = n.GetFieldByName(Stream_General, 0, u"FileSize").ParseUInt64();
            for (size_t i = 1; i < r.FileNames.size(); ++i) {
                const auto one = FrameSizes.find(r.FileNames[i].EncodeLocal());
                if (one != FrameSizes.end()) size += one->second;
            }
            p->FillFieldByName(Stream_General, 0, "FileSize", WoxLib::FormatUInt64(size), true);
            p->FillFieldByName(Stream_Video, video, "StreamSize", WoxLib::FormatUInt64(size), true);
        }
    }

    // 3 to 6. The first nested stream of the kind fills the receiving stream; codec and ID
    // of both levels stay visible.
    const WideText oldCodec = Owner->GetFieldByName(k, r.StreamPos, "CodecID");
    const WideText idText = !r.StreamId.empty() ? r.StreamId : Owner->GetFieldByName(k, r.StreamPos, "ID");
    Owner->ClearFieldByName(k, r.StreamPos, "ID");
    const uint64_t described = firstDescribed(k);
    if (p != nullptr && described != kUnset) Owner->MergeStream(p, k, described, r.StreamPos, true);
    if (k == Stream_Video && r.FrameRate != 0 && Owner->GetFieldByName(k, r.StreamPos, "FrameRate").empty())
        Owner->FillFieldByName(k, r.StreamPos, "FrameRate", WoxLib::FormatFloat64(r.FrameRate, 3));
    const WideText newCodec = Owner->GetFieldByName(k, r.StreamPos, "CodecID");
    if (newCodec != oldCodec) {
        WideText codec = oldCodec;
        if (!oldCodec.empty()) codec += u" / ";
        codec += newCodec;
        Owner->FillFieldByName(k, r.StreamPos, "CodecID", codec, true);
    }
    const bool onlyRoot = OwnerConfig != nullptr && OwnerConfig->GetIdOnlyRoot();
    WideText id = idText;
    const WideText nestedId = Owner->GetFieldByName(k, r.StreamPos, "ID");
    if (!nestedId.empty() && !onlyRoot) {
        id += u"-";
        id += nestedId;
    }
    Owner->FillFieldByName(k, r.StreamPos, "ID", id, true);
    Owner->FillFieldByName(k, r.StreamPos, "ID/String", id, true);

    // 10. The referenced file's container.
    if (p == nullptr) return;
    const WideText format = n.GetFieldByName(Stream_General, 0, u"Format");
    const bool mxf = format == u"MXF";
    const bool dv = format == u"DV" && (n.CountStreamsOrFields(Stream_Audio) != 0 || n.CountStreamsOrFields(Stream_Text) != 0);
    HoistNestedReports(idText, (mxf && n.CountStreamsOrFields(Stream_Video) != 0) || dv);
    if (mxf) {
        Owner->FillFieldByName(k, r.StreamPos, "MuxingMode", WideText(u"MXF"));
        if (n.CountStreamsOrFields(Stream_Video) == 0) return;
    }
    if (mxf || dv) {
        for (StreamKind q : {Stream_Audio, Stream_Text}) {
            const uint64_t count = n.CountStreamsOrFields(q);
            for (uint64_t m = 0; m < count; ++m) InsertNestedStream(q, m, mxf, idText, r.StreamPos);
        }
        return;
    }
    if (Owner->GetFieldByName(k, r.StreamPos, "Format") != format && !format.empty())
        Owner->FillFieldByName(k, r.StreamPos, "MuxingMode", format);
}

void ReferencedFileSet::HoistNestedReports(const WideText& idText, bool skipAudioAndText) {
    ReferencedFile& r = Files[NextIndex];
    Lumora_Internal& n = *r.Instance;
    File__Analyze* p = n.Parser.get();
    if (p == nullptr) return;
    const bool onlyRoot = OwnerConfig != nullptr && OwnerConfig->GetIdOnlyRoot();
    static const StreamKind kKinds[] = {Stream_Video, Stream_Audio, Stream_Text, Stream_Chapters, Stream_Image, Stream_Menu};
    for (StreamKind kind : kKinds) {
        if (skipAudioAndText && (kind == Stream_Audio || kind == Stream_Text)) continue;
        const uint64_t count = n.CountStreamsOrFields(kind);
        for (uint64_t i = 0; i < count; ++i) {
            if (n.GetFieldByName(kind, i, u"Source_Info").empty()) continue;
            Owner->ResetCurrentStream();
            const uint64_t at = AddStreamAndShift(kind, kUnset);
            if (at == kUnset) return;
            Owner->MergeStream(p, kind, i, at, true);
            // Below the ID of this file's record, as the streams of the file itself are.
            const WideText own = Owner->GetFieldByName(kind, at, "ID");
            WideText id = idText;
            if (!own.empty() && !onlyRoot) id += id.empty() ? own : WideText(u"-" + own);
            if (!id.empty()) {
                Owner->FillFieldByName(kind, at, "ID", id, true);
                Owner->FillFieldByName(kind, at, "ID/String", id, true);
            }
        }
    }
}

void ReferencedFileSet::InsertNestedStream(StreamKind q, uint64_t m, bool fromMxf, const WideText& idText,
                                           uint64_t /*videoPos*/) {
    ReferencedFile& r = Files[NextIndex];
    File__Analyze* p = r.Instance->Parser.get();
    Owner->ResetCurrentStream();
    const uint32_t wanted = idText.ParseUInt32();
    const uint64_t count = Owner->CountStreamsOrFields(q);
    uint64_t j = count;
    for (uint64_t i = 0; i < count; ++i) {
        if (Owner->GetFieldByName(q, i, "ID").ParseUInt32() > wanted) {
            j = i;
            break;
        }
    }
    const uint64_t t = AddStreamAndShift(q, j);
    if (t == kUnset) return;
    // The receiving stream may have moved when it is of the inserted kind.
    const StreamKind k = r.Kind;
    const uint64_t v = r.StreamPos;
    Owner->MergeStream(p, q, m, t, true);
    const WideText muxing = Owner->GetFieldByName(q, t, "MuxingMode");
    if (fromMxf) {
        Owner->FillFieldByName(q, t, "MuxingMode", muxing.empty() ? WideText(u"MXF") : WideText(u"MXF / " + muxing),
                               true);
    } else {
        const WideText videoFormat = Owner->GetFieldByName(k, v, "Format");
        Owner->FillFieldByName(q, t, "MuxingMode", muxing.empty() ? videoFormat : WideText(videoFormat + u" / " + muxing),
                               true);
        Owner->FillFieldByName(q, t, "Duration", Owner->GetFieldByName(k, v, "Duration"), true);
    }
    Owner->FillFieldByName(q, t, "Source", Owner->GetFieldByName(k, v, "Source"));
    Owner->FillFieldByName(q, t, "Source_Info", Owner->GetFieldByName(k, v, "Source_Info"));
    const WideText own = Owner->GetFieldByName(q, t, "ID");
    if (fromMxf) {
        // The nested ID after its first level, below the record's own ID.
        const size_t dash = own.find(u'-');
        WideText id = idText;
        if (!own.empty()) id += dash == WideText::npos ? WideText(u"-" + own) : WideText(own.substr(dash));
        Owner->FillFieldByName(q, t, "ID", id, true);
        Owner->FillFieldByName(q, t, "ID/String", id, true);
    } else {
        Owner->FillFieldByName(q, t, "ID", Owner->GetFieldByName(k, v, "ID") + u"-" + own, true);
        Owner->FillFieldByName(q, t, "ID/String", Owner->GetFieldByName(k, v, "ID/String") + u"-" + own, true);
    }
}

}  // namespace LumoraLib
