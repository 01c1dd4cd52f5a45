// A stream described from a container's codec identifier and the codec-id table of
// that container family.
#include "engine/library_config.h"
#include "framework/file_analyze.h"
#include "framework/fill_rules.h"
#include "framework/fill_rules_internal.h"

namespace LumoraLib {

using WoxLib::WideText;

namespace {

// The items of a codec-id row, by number (the identifier itself is item 0).
enum CodecIdItem : size_t {
    Item_Format = 1,
    Item_Hint = 2,
    Item_Description = 3,
    Item_Url = 4,
    Item_Profile = 5,
    Item_Version = 6,
    Item_ColorSpace = 7,
    Item_ChromaSubsampling = 8,
    Item_BitDepth = 9,
    Item_CompressionMode = 10,
};

}  // namespace

void FillCodecIdFields(File__Analyze& parser, const WideText& codecId, StreamKind kind, uint64_t position,
                       int family) {
    if (static_cast<uint32_t>(kind) >= File__Base::kKindCount || family < 0 ||
        static_cast<size_t>(family) >= LibraryConfig::kFamilyCount)
        return;
    LibraryConfig& config = LibraryConfig::Instance();
    const size_t k = static_cast<size_t>(kind);
    const size_t f = static_cast<size_t>(family);
    // One look-up for all the items: the row stays as it is once the table is loaded.
    const WoxLib::WideTextList* found = config.FindCodecIdRow(k, f, codecId);
    auto item = [found](size_t number) -> const WideText& {
        return found != nullptr && number < found->size() ? (*found)[number] : WoxLib::SharedEmptyText();
    };
    auto row = [&](FillRules::RuleField field) { return FillRules::RowOf(kind, field); };

    parser.FillField(kind, position, row(FillRules::R_CodecID), codecId, true);
    const WideText& format = item(Item_Format);
    parser.FillField(kind, position, row(FillRules::R_Format), format.empty() ? codecId : format, true);
    // Most items of a row are empty: replacing an empty field by one does nothing.
    FillRules::FillReplacing(parser, kind, position, row(FillRules::R_CodecIDInfo), item(Item_Description));
    if (!FillRules::ReplacesNothing(parser, kind, position, row(FillRules::R_NamedCodecIDHint), item(Item_Hint)))
        parser.FillFieldByName(kind, position, "CodecID/Hint", item(Item_Hint), true);
    FillRules::FillReplacing(parser, kind, position, row(FillRules::R_CodecIDUrl), item(Item_Url));
    FillRules::FillReplacing(parser, kind, position, row(FillRules::R_FormatVersion), item(Item_Version));
    FillRules::FillReplacing(parser, kind, position, row(FillRules::R_FormatProfile), item(Item_Profile));
    if (kind == Stream_Video || kind == Stream_Text || kind == Stream_Image) {
        FillRules::FillReplacing(parser, kind, position, row(FillRules::R_ColorSpace), item(Item_ColorSpace));
        FillRules::FillReplacing(parser, kind, position, row(FillRules::R_ChromaSubsampling),
                                 item(Item_ChromaSubsampling));
    }
    if (kind == Stream_Video || kind == Stream_Audio || kind == Stream_Text || kind == Stream_Image) {
        // An empty item added to an empty field of the stream adds nothing either.
        const uint64_t bitDepth = row(FillRules::R_BitDepth);
        if (FillRules::StoredAt(parser, kind, position, bitDepth).empty() &&
            !FillRules::ReplacesNothing(parser, kind, position, bitDepth, item(Item_BitDepth)))
            parser.FillField(kind, position, bitDepth, item(Item_BitDepth), false);
        const uint64_t compression = row(FillRules::R_CompressionMode);
        if (FillRules::StoredAt(parser, kind, position, compression).empty() &&
            !FillRules::ReplacesNothing(parser, kind, position, compression, item(Item_CompressionMode)))
            parser.FillField(kind, position, compression, item(Item_CompressionMode), false);
    }
    // v210 is 10-bit 4:2:2 whatever the table says of its depth. Only into an empty
    // field, so that a depth already known is not doubled into "10 / 10".
    if (kind == Stream_Video && (codecId == u"v210" || codecId == u"V210")) {
        const uint64_t bitDepth = row(FillRules::R_BitDepth);
        if (FillRules::StoredAt(parser, kind, position, bitDepth).empty())
            parser.FillField(kind, position, bitDepth, WideText(u"10"), false);
    }
}

}  // namespace LumoraLib
