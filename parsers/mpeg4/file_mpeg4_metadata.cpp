// File_Mpeg4: descriptive metadata. Three families of boxes become General fields (and a few
// Audio and Menu ones): the iTunes item list ("meta" with handler "mdir" and its "ilst"), the
// QuickTime metadata keys ("meta" with handler "mdta": "keys" and an "ilst" whose items take
// the keys in order) and the older user data "udta" (QuickTime text atoms ©xxx, 3GPP asset
// boxes, vendor boxes).
//
// Every box here is read whole from the buffer; every length and count inside it is checked
// against what is left of the box by the element readers, which distrust a box that runs short
// instead of reading past it.
#include <algorithm>

#include "engine/library_config.h"
#include "parsers/mpeg4/file_mpeg4.h"
#include "parsers/mpeg4/mpeg4_box_codes.h"
#include "util/base64_url.h"
#include "util/saturating.h"
#include "util/wide_text_list.h"

namespace LumoraLib {

namespace {

// A key list is as long as the file makes it; past this many keys the rest are not kept (the
// items beyond then all take the last kept key, as items beyond a short list do).
constexpr size_t kMaxMetaKeys = 65536;

constexpr uint32_t Copyright(const char (&s)[4]) {
    return (0xA9u << 24) | (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8) | static_cast<uint8_t>(s[2]);
}

struct MetadataCodeRow {
    uint32_t Code;
    const char* Field;
    uint8_t Method;
};

const MetadataCodeRow kMetadataCodes[] = {
    {Box("aART"), "Album/Performer", 2},
    {Box("albm"), "Album", 2},
    {Box("auth"), "Performer", 2},
    {Box("perf"), "Performer", 2},
    {Box("cpil"), "Compilation", 5},
    {Box("cprt"), "Copyright", 2},
    {Box("disk"), "Part", 5},
    {Box("dscp"), "Title/More", 2},
    {Box("gnre"), "Genre", 2},
    {Box("name"), "Title", 1},
    {Box("pgap"), "", 0},
    {Box("titl"), "Title", 2},
    {Box("tmpo"), "BPM", 5},
    {Box("tool"), "Encoded_Application", 3},
    {Box("trkn"), "Track", 5},
    {Box("year"), "Recorded_Date", 2},
    {Copyright("ART"), "Performer", 1},
    {Copyright("aut"), "Performer", 1},
    {Copyright("prf"), "Performer", 1},
    {Copyright("PRD"), "Product", 1},
    {Copyright("alb"), "Album", 1},
    {Copyright("cmt"), "Comment", 1},
    {Copyright("req"), "Comment", 1},
    {Copyright("cpy"), "Copyright", 1},
    {Copyright("day"), "Recorded_Date", 1},
    {Copyright("des"), "Title/More", 1},
    {Copyright("inf"), "Title/More", 1},
    {Copyright("dir"), "Director", 1},
    {Copyright("dis"), "TermsOfUse", 1},
    {Copyright("edl"), "Tagged_Date", 1},
    {Copyright("enc"), "Encoded_Application", 1},
    {Copyright("swr"), "Encoded_Application", 1},
    {Copyright("too"), "Encoded_Application", 1},
    {Copyright("fmt"), "Origin", 1},
    {Copyright("gen"), "Genre", 1},
    {Copyright("grp"), "Grouping", 1},
    {Copyright("hos"), "HostComputer", 1},
    {Copyright("key"), "Keywords", 1},
    {Copyright("mak"), "Make", 1},
    {Copyright("mod"), "Model", 1},
    {Copyright("nam"), "Title", 3},
    {Copyright("prd"), "Producer", 1},
    {Copyright("src"), "DistribtedBy", 1},
    {Copyright("wrn"), "Warning", 1},
    {Copyright("wrt"), "Composer", 1},
};

// The four bytes of a code, one character each (0xA9 is ©).
WideText CodeText(uint32_t code) {
    char bytes[5];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    bytes[4] = 0;
    WideText text;
    text.AssignLatin1Counted(bytes, 4);
    return text;
}

// A field name made of the file's bytes: control characters would break the report lines.
bool UsableFieldName(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

bool StartsWith(const WideText& text, const char16_t* prefix) {
    const std::u16string_view p(prefix);
    return text.size() >= p.size() && std::u16string_view(text).substr(0, p.size()) == p;
}

}  // namespace

File_Mpeg4::MetadataName File_Mpeg4::MapMetadataCode(uint32_t code) {
    MetadataName result;
    bool found = false;
    for (const MetadataCodeRow& row : kMetadataCodes) {
        if (row.Code == code) {
            result.Field = row.Field;
            result.Method = row.Method;
            found = true;
            break;
        }
    }
    const WideText text = CodeText(code);
    if (!found) result.Field = text.EncodeLocal();
    // A mapping of the user's own replaces the name, for the known codes as for the others.
    LibraryConfig& config = LibraryConfig::Instance();
    if (config.HasCustomMapping(u"MP4", text)) result.Field = config.LookupCustomMapping(u"MP4", text).EncodeLocal();
    return result;
}

std::string File_Mpeg4::MapMetadataName(const std::string& name) {
    if (name == "com.apple.quicktime.copyright") return "Copyright";
    if (name == "com.apple.quicktime.displayname") return "Title";
    if (name == "DATE") return "Encoded_Date";
    if (name == "iTunNORM" || name == "iTunes_CDDB_IDs" || name == "iTunSMPB") return "";
    if (name == "PERFORMER") return "Performer";
    if (name == "PUBLISHER") return "Publisher";
    return name;
}

// ---- Dispatch ----

bool File_Mpeg4::WholeMetadataBox() {
    // A box larger than the buffer may hold (a huge cover picture) would end the parse while
    // waiting for its end: it is passed over instead, and the media after it is still read.
    const ElementLevelRecord& level = ElementStack[ElementDepth];
    const uint64_t start = BoxFileOffset();
    if (!level.CompleteInBuffer && level.EndOffset > start && level.EndOffset - start > MaxHeldBytes) return false;
    return WholeBox();
}

void File_Mpeg4::DispatchUserData(uint32_t code) {
    // Path: "moov"/"udta"/...
    const uint64_t d = ElementDepth;
    if (d == 3) {
        switch (code) {
            case Box("AllF"): case Box("FIEL"): case Box("FXTC"): case Box("LOOP"): case Box("Sel0"):
            case Box("WLOC"): case Box("XMP_"): case Box("hinf"): case Box("hinv"): case Box("ndrm"):
            case Box("nsav"): case Box("MCPS"): case Box("ptv "):
                return;  // passed over whole
            case Box("DcMD"):
            case Box("hnti"):
            case Box("tags"):
                DescendIntoElement = true;
                return;
            case Box("meta"):
                ParseUdtaMeta();
                return;
            default:
                break;
        }
        if (!WholeMetadataBox()) return;
        switch (code) {
            case Box("ID32"): ParseUdtaId32(); return;
            case Box("chpl"): ParseUdtaChpl(); return;
            case Box("clsf"): ParseUdtaClsf(); return;
            case Box("kywd"): ParseUdtaKywd(); return;
            case Box("loci"): ParseUdtaLoci(); return;
            case Box("rtng"): ParseUdtaRtng(); return;
            case Box("yrrc"): ParseUdtaYrrc(); return;
            default: ParseUdtaText(code); return;
        }
    }
    const uint32_t third = PathCode(3);
    if (third == Box("meta")) {
        DispatchMetadata(code, 4);
        return;
    }
    // The vendor containers: nothing inside them is shown.
    if (d == 4 && ((third == Box("DcMD") && code == Box("DcME")) || (third == Box("tags") && code == Box("tseg"))))
        DescendIntoElement = true;
}

void File_Mpeg4::DispatchMetadata(uint32_t code, uint64_t base) {
    // base: the depth of the children of "meta".
    const uint64_t d = ElementDepth;
    if (d == base) {
        switch (code) {
            case Box("hdlr"):
                if (WholeMetadataBox()) ParseMetaHdlr();
                return;
            case Box("bxml"):
                if (WholeMetadataBox()) ParseMetaBxml();
                return;
            case Box("xml "):
                if (WholeMetadataBox()) ParseMetaXml();
                return;
            case Box("keys"):
                ParseMetaKeys();
                return;
            case Box("ilst"):
                MetaKeyIndex = 0;
                DescendIntoElement = true;
                return;
            default:
                return;
        }
    }
    const uint32_t child = PathCode(base);
    if (d == base + 1) {
        if (child == Box("keys")) {
            if (code == Box("mdta") && WholeMetadataBox()) ParseMetaKeysMdta();
        } else if (child == Box("ilst")) {
            IlstItemName.clear();
            IlstItemFilled = false;
            DescendIntoElement = true;
        }
        return;
    }
    if (d == base + 2 && child == Box("ilst")) {
        if (!WholeMetadataBox()) return;
        if (code == Box("data")) {
            ParseIlstData(PathCode(base + 1));
        } else if (code == Box("mean")) {
            SkipBytes(4);
            SkipRest();
        } else if (code == Box("name")) {
            SkipBytes(4);
            std::string name;
            ReadByteString(BytesLeft(), name);
            IlstItemName = name;
        }
    }
}

// ---- Metadata handler and keys ----

void File_Mpeg4::ParseMovieMeta() {
    MetaHandlerType = 0;
    // A QuickTime movie's "meta" is a plain container; the ISO form of the box starts with a
    // version and flags, which no child box header can begin with (a child of size 0 would
    // run to the end of "meta", itself included).
    if (BytesLeft() < 4) {
        SkipBytes(4);  // waits for the bytes, or the box is too short to hold a child
        return;
    }
    const uint8_t* p = BufferData + BufferCursor + ElementCursor;
    if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) SkipBytes(4);
    DescendIntoElement = true;
}

void File_Mpeg4::ParseUdtaMeta() {
    // QuickTime writes this "meta" as a plain container, without the version and flags of
    // the ISO form: its first bytes are then the header of a child box (a size that fits in
    // the box and a type of four printable characters), which version and flags of the ISO
    // form never look like. The box is then read from its first byte on.
    const ElementLevelRecord& level = ElementStack[ElementDepth];
    if (BytesLeft() < 8 && !level.CompleteInBuffer) {
        SkipBytes(8);  // waits for the bytes
        return;
    }
    if (BytesLeft() >= 8) {
        const uint8_t* p = BufferData + BufferCursor + ElementCursor;
        const uint32_t childSize = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                                   static_cast<uint32_t>(p[2]) << 8 | p[3];
        bool printable = true;
        for (int k = 4; k < 8; ++k) printable = printable && p[k] >= 0x20 && p[k] < 0x7F;
        const uint64_t here = WoxLib::SatAdd(BufferFileOffset, BufferCursor + ElementCursor);
        const uint64_t room = level.EndOffset > here ? level.EndOffset - here : 0;
        if (childSize >= 8 && childSize <= room && printable) {
            MetaHandlerType = Box("meta");
            DescendIntoElement = true;
            return;
        }
    }
    uint8_t version = 0;
    ReadUInt8(version);
    SkipBytes(3);
    if (!IsElementIntact()) return;
    if (version != 0) {
        SkipRest();
        return;
    }
    MetaHandlerType = Box("meta");
    DescendIntoElement = true;
}

void File_Mpeg4::ParseMetaHdlr() {
    SkipBytes(4);  // version, flags
    SkipBytes(4);  // pre-defined
    ReadUInt32BE(MetaHandlerType);
    SkipBytes(4);
    SkipBytes(8);
    SkipRest();  // name
}

void File_Mpeg4::ParseMetaKeys() {
    SkipBytes(4);  // version, flags
    if (!IsElementIntact()) return;
    if (MetaHandlerType != Box("mdta")) {
        DistrustCompleteElement();
        return;
    }
    SkipBytes(4);  // entry count: the entries are counted as they come
    if (IsElementIntact()) DescendIntoElement = true;
}

void File_Mpeg4::ParseMetaKeysMdta() {
    if (MetaHandlerType != Box("mdta")) {
        DistrustElement();
        return;
    }
    std::string key;
    ReadByteString(BytesLeft(), key);
    if (IsElementIntact() && MetaKeys.size() < kMaxMetaKeys) MetaKeys.push_back(std::move(key));
}

void File_Mpeg4::ParseMetaBxml() {
    SkipBytes(4);  // version, flags
    if (MetaHandlerType != Box("mp7b")) {
        DistrustElement();
        return;
    }
    SkipRest();  // the binary MPEG-7 description is not decoded
}

void File_Mpeg4::ParseMetaXml() {
    SkipBytes(4);  // version, flags
    if (MetaHandlerType != Box("mp7t")) {
        DistrustElement();
        return;
    }
    SkipRest();  // the MPEG-7 description is not decoded
}

// ---- Item values ----

void File_Mpeg4::FillCover() {
    std::string bytes;
    ReadByteString(BytesLeft(), bytes);
    if (!IsElementIntact()) return;
    FillFieldByName(Stream_General, 0, "Cover_Data", WideText::FromUtf8(WoxLib::ToBase64Text(bytes)));
    FillFieldByName(Stream_General, 0, "Cover", u"Yes");
}

void File_Mpeg4::ParseIlstData(uint32_t parent) {
    uint32_t kind = 0;
    ReadUInt32BE(kind);  // the version byte is part of it
    if (!IsElementIntact()) return;
    WideText value;
    if (kind > 23) {
        value = u"Unknown kind of value!";
    } else {
        switch (kind) {
            case 0:  // implicit: the item says what it is
                SkipBytes(4);  // locale
                if (parent == Box("covr")) {
                    FillCover();
                    return;
                }
                if (parent == Box("disk") || parent == Box("trkn")) {
                    uint16_t position = 0, total = 0;
                    SkipBytes(2);
                    ReadUInt16BE(position);
                    ReadUInt16BE(total);
                    // The two bytes after them are missing in many files: not required.
                    SkipBytes(std::min<uint64_t>(2, BytesLeft()));
                    if (!IsElementIntact()) return;
                    const bool disk = parent == Box("disk");
                    FillFieldByName(Stream_General, 0, disk ? "Part/Position" : "Track/Position",
                                    WideText().AssignUInt32(position), true);
                    FillFieldByName(Stream_General, 0, disk ? "Part/Position_Total" : "Track/Position_Total",
                                    WideText().AssignUInt32(total), true);
                    return;
                }
                if (parent == Box("gnre")) {
                    uint16_t genre = 0;
                    if (BytesLeft() == 2) ReadUInt16BE(genre);
                    SkipRest();
                    // Genres count from 1 in the item, from 0 in the ID3 list it refers to.
                    if (IsElementIntact() && genre != 0)
                        FillFieldByName(Stream_General, 0, "Genre", WideText().AssignUInt32(genre - 1u));
                    return;
                }
                SkipRest();
                value = u"(Binary)";
                break;
            case 1: {  // UTF-8
                SkipBytes(4);
                std::string bytes;
                ReadByteString(BytesLeft(), bytes);
                if (parent == Copyright("day"))
                    value.AssignDateFromCText(bytes.data(), bytes.size());
                else
                    value.AssignUtf8Counted(bytes.data(), bytes.size());
                break;
            }
            case 2:
                value = u"UTF-16 encoding not yet supported";
                break;
            case 3:  // Shift JIS: taken in the system code page
                SkipBytes(4);
                ReadTextLocal(BytesLeft(), value);
                break;
            case 13:
            case 14:  // JPEG, PNG
                SkipBytes(4);
                if (parent == Box("covr")) {
                    FillCover();
                    return;
                }
                SkipRest();
                value = u"(Binary)";
                break;
            case 21: {  // signed big-endian integer
                SkipBytes(4);
                const uint64_t length = BytesLeft();
                if (length == 1 || length == 2 || length == 4 || length == 8) {
                    const uint8_t* p = BufferData + BufferCursor + ElementCursor;
                    int64_t v = static_cast<int8_t>(p[0]);
                    for (uint64_t i = 1; i < length; ++i) v = static_cast<int64_t>(static_cast<uint64_t>(v) << 8) | p[i];
                    value.AssignInt64(v);
                } else {
                    value = u"Unknown kind of integer value!";
                }
                SkipRest();
                break;
            }
            case 22:
                SkipBytes(4);
                break;
            case 23:
                SkipBytes(8);
                break;
            default:
                value = u"Unknown kind of value!";
                break;
        }
    }
    NameIlstValue(parent, value);
}

void File_Mpeg4::NameIlstValue(uint32_t parent, WideText value) {
    const bool intact = IsElementIntact();
    if (MetaHandlerType == Box("mdir")) {
        if (!intact) return;
        std::string name = parent == Box("----") ? MapMetadataName(IlstItemName) : MapMetadataCode(parent).Field;
        const bool audioHere = CurrentStreamPos != kNone;
        if (name == "Encoded_Application" && StartsWith(value, u"Nero AAC codec")) {
            WideTextList items;
            items.ChangeSeparator(u" / ");
            items.SplitText(value);
            if (audioHere) {
                FillFieldByName(Stream_Audio, CurrentStreamPos, "Encoded_Library/Name", items.AccessItem(0), true);
                FillFieldByName(Stream_Audio, CurrentStreamPos, "Encoded_Library/Version", items.AccessItem(1), true);
            }
            name.clear();
        } else if (name == "cdec" && StartsWith(value, u"ndaudio ")) {
            WideTextList items;
            items.ChangeSeparator(u" / ");
            items.SplitText(value);
            if (audioHere) {
                const WideText& first = items.AccessItem(0);
                FillFieldByName(Stream_Audio, CurrentStreamPos, "Encoded_Library/Name", u"Nero AAC codec", true);
                FillFieldByName(Stream_Audio, CurrentStreamPos, "Encoded_Library/Version",
                                first.size() > 8 ? WideText(first.substr(8)) : WideText(), true);
                FillFieldByName(Stream_Audio, CurrentStreamPos, "Encoded_Library_Settings", items.AccessItem(1), true);
            }
            name.clear();
        } else if (name == "Compilation") {
            value = value == u"1" ? WideText(u"Yes") : WideText();
        } else if (name == "BPM" && value == u"0") {
            value.clear();
        }
        if (UsableFieldName(name)) FillItemValue(name, value);
        return;
    }
    if (MetaHandlerType == Box("mdta") && !MetaKeys.empty()) {
        if (intact) {
            const std::string key =
                MapMetadataName(MetaKeys[std::min<uint64_t>(MetaKeyIndex, MetaKeys.size() - 1)]);
            if (key == "com.apple.quicktime.version" || key == "com.apple.quicktime.player.version") {
                QuickTimeVersion = value.ExtractBetween(WideText(), u" ");
            } else if (key == "com.apple.quicktime.comment") {
                FillFieldByName(Stream_General, 0, "Comment", value, true);
            } else if (key == "com.apple.quicktime.description") {
                FillFieldByName(Stream_General, 0, "Description", value, true);
            } else if (key == "com.apple.finalcutstudio.media.uuid") {
                FillFieldByName(Stream_General, 0, "Media/UUID", value);
            } else if (key == "com.apple.finalcutstudio.media.history.uuid") {
                FillFieldByName(Stream_General, 0, "Media/History/UUID", value);
            } else if (UsableFieldName(key)) {
                FillFieldByName(Stream_General, 0, key.c_str(), value, true);
            }
        }
        // Items take the keys in their order in the list, whatever index their type carries.
        ++MetaKeyIndex;
        return;
    }
    if (MetaHandlerType == Box("meta") || MetaHandlerType == Box("mdta")) {
        if (!intact) return;
        const std::string name = MapMetadataCode(parent).Field;
        if (UsableFieldName(name)) FillItemValue(name, value);
    }
}

void File_Mpeg4::FillItemValue(const std::string& name, const WideText& value) {
    // An item's first value takes the field's place (a later item of the same code replaces
    // it); each further "data" of the item is one more value, joined as repeated tags are.
    FillFieldByName(Stream_General, 0, name.c_str(), value, !IlstItemFilled);
    if (!value.empty()) IlstItemFilled = true;
}

// ---- User data ----

void File_Mpeg4::Read3gppText(WideText& out) {
    const uint64_t n = BytesLeft();
    const uint8_t* p = BufferData + BufferCursor + ElementCursor;
    if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF)
        ReadTextUtf16(n, out);
    else
        ReadTextUtf8(n, out);
}

void File_Mpeg4::FillFirstText(const std::string& name, const WideText& value) {
    if (!UsableFieldName(name) || value.empty()) return;
    if (!GetFieldByName(Stream_General, 0, name.c_str()).empty()) return;
    FillFieldByName(Stream_General, 0, name.c_str(), value);
}

void File_Mpeg4::ParseUdtaText(uint32_t code) {
    const MetadataName mapped = MapMetadataCode(code);
    const uint64_t boxSize = ElementLength;
    WideText text;
    switch (mapped.Method) {
        case 1: {  // QuickTime text atom: records of (size, language, text)
            if (boxSize <= 4) {
                SkipRest();
                return;
            }
            const uint8_t* p = BufferData + BufferCursor + ElementCursor;
            const uint32_t size16 = (static_cast<uint32_t>(p[0]) << 8) | p[1];
            if (size16 + 4u > boxSize) {
                // Records with 32-bit sizes, or no records at all: not read.
                SkipRest();
                return;
            }
            while (BytesLeft() >= 4 && IsElementIntact()) {
                uint16_t size = 0;
                ReadUInt16BE(size);
                if (size == 0) break;  // no more records
                SkipBytes(2);  // language
                if (size > BytesLeft()) break;  // does not fit: the rest is not read
                ReadTextLocal(size, text);
                if (IsElementIntact()) FillFirstText(mapped.Field, text);
                if (BytesLeft() == 1 && BufferData[BufferCursor + ElementCursor] == 0) SkipBytes(1);
            }
            SkipRest();
            return;
        }
        case 2:  // 3GPP text: version, flags, language, one text
            SkipBytes(4);
            SkipBytes(2);
            Read3gppText(text);
            break;
        case 3:
            SkipBytes(4);
            ReadTextUtf8(BytesLeft(), text);
            break;
        case 4:
            SkipBytes(4);
            SkipRest();
            return;
        default:
            SkipRest();
            return;
    }
    SkipRest();
    if (IsElementIntact()) FillFirstText(mapped.Field, text);
}

void File_Mpeg4::ParseUdtaChpl() {
    const StreamKind keptKind = CurrentStreamKind;
    const uint64_t keptPos = CurrentStreamPos;
    const uint64_t menu = AddStream(Stream_Menu);
    if (menu == kNone) {
        SkipRest();
        return;
    }
    SkipBytes(9);  // version, flags, reserved, count: the entries are counted as they come
    FillFieldByName(Stream_Menu, menu, "Chapters_Pos_Begin",
                    WideText().AssignUInt64(CountStreamsOrFields(Stream_Menu, menu)), true);
    while (BytesLeft() > 0 && IsElementIntact()) {
        uint64_t stamp = 0;  // 100 ns units
        uint8_t length = 0;
        ReadUInt64BE(stamp);
        ReadUInt8(length);
        std::string bytes;
        ReadByteString(length, bytes);
        if (!IsElementIntact()) break;
        WideText title;
        title.AssignUtf8Counted(bytes.data(), bytes.size());
        if (title.empty()) title.AssignLocalCounted(bytes.data(), bytes.size());
        const std::string name = WideText().AssignDurationMs(stamp / 10000).EncodeLocal();
        FillFieldByName(Stream_Menu, menu, name.c_str(), title);
    }
    FillFieldByName(Stream_Menu, menu, "Chapters_Pos_End",
                    WideText().AssignUInt64(CountStreamsOrFields(Stream_Menu, menu)), true);
    CurrentStreamKind = keptKind;
    CurrentStreamPos = keptPos;
}

void File_Mpeg4::ParseUdtaKywd() {
    uint8_t count = 0;
    SkipBytes(4);  // version, flags
    SkipBytes(2);  // language
    ReadUInt8(count);
    for (uint8_t i = 0; i < count && IsElementIntact(); ++i) {
        uint8_t length = 0;
        ReadUInt8(length);
        WideText keyword;
        const uint8_t* p = BufferData + BufferCursor + ElementCursor;
        if (length >= 2 && BytesLeft() >= 2 && p[0] == 0xFE && p[1] == 0xFF)
            ReadTextUtf16(length, keyword);
        else
            ReadTextUtf8(length, keyword);
        if (IsElementIntact()) FillFieldByName(Stream_General, 0, "Keywords", keyword);
    }
    SkipRest();
}

void File_Mpeg4::ParseUdtaRtng() {
    uint32_t criteria = 0;
    SkipBytes(4);  // version, flags
    SkipBytes(4);  // rating entity
    ReadUInt32BE(criteria);
    SkipBytes(2);  // language
    WideText reason;
    Read3gppText(reason);
    if (!IsElementIntact()) return;
    FillFieldByName(Stream_General, 0, "LawRating", WideText().AssignFourCc(criteria));
    FillFieldByName(Stream_General, 0, "LawRating_Reason", reason);
}

void File_Mpeg4::ParseUdtaClsf() {
    uint32_t entity = 0;
    uint16_t table = 0;
    SkipBytes(4);  // version, flags
    ReadUInt32BE(entity);
    ReadUInt16BE(table);
    SkipBytes(2);  // language
    WideText reason;
    Read3gppText(reason);
    if (!IsElementIntact()) return;
    // The classifying body names the classification; its table number alone says nothing.
    FillFieldByName(Stream_General, 0, "Classification", WideText().AssignFourCc(entity));
    FillFieldByName(Stream_General, 0, "Classification_Reason", reason);
}

void File_Mpeg4::ParseUdtaYrrc() {
    uint16_t year = 0;
    SkipBytes(4);  // version, flags
    ReadUInt16BE(year);
    SkipRest();
    if (IsElementIntact()) FillFieldByName(Stream_General, 0, "Released_Date", WideText().AssignUInt32(year));
}

void File_Mpeg4::ParseUdtaId32() {
    SkipBytes(4);  // version, flags
    SkipBytes(2);  // language
    SkipRest();    // the ID3 tag inside is not read
}

void File_Mpeg4::ParseUdtaLoci() {
    SkipBytes(4);  // version, flags
    SkipRest();
}

}  // namespace LumoraLib
