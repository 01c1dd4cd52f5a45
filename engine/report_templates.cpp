// Report templates: the stream's kind template filled in with its fields.
//
// The small language, worked through in this order: escaped characters (\\ \[ \] \, \;
// \( \)), translated terms between "$" signs, conditions $if(%Field%,when set,otherwise),
// optional blocks [...%Field%...] that vanish when the field is empty, field references
// %Field%, then the line handling of every report.
//
// Values placed into the text are never scanned again by the step that placed them: a
// value holding template syntax (a tag written by whoever made the file) must come out
// as it is, not be expanded, and above all must not make a step expand it forever.
// Marks that cannot be completed (a "$" or "%" without its closing sign, "$if(" without
// ")") stay in the text and the scan moves past them.
#include "engine/report_text.h"

#include <utility>

#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "util/wide_text_list.h"

namespace LumoraLib {

using WoxLib::WideText;

namespace {

constexpr int kAll = WoxLib::kTextReplaceAll;

// Protection markers: characters that would be taken as syntax or line escapes while the
// template is worked on, turned back at the end.
struct Marker {
    const char16_t* Marked;
    const char16_t* Plain;
};
constexpr Marker kTemplateEscapes[] = {
    {u"|SC1|", u"\\\\"}, {u"|SC2|", u"\\["}, {u"|SC3|", u"\\]"}, {u"|SC4|", u"\\,"},
    {u"|SC5|", u"\\;"},  {u"|SC6|", u"\\("}, {u"|SC7|", u"\\)"},
};
constexpr Marker kMarkersBack[] = {
    {u"|SC1|", u"\\"}, {u"|SC2|", u"["}, {u"|SC3|", u"]"}, {u"|SC4|", u","}, {u"|SC5|", u";"},
    {u"|SC6|", u"("},  {u"|SC7|", u")"}, {u"|SC8|", u")"}, {u"|SC9|", u"),"},
};

// What the template steps know of the stream: its stored standard values and its kind's
// field table, for the conditions and the optional blocks.
struct StreamView {
    StreamFieldValues Values;
    FieldDefinitionTableRef Table;

    // The stored value of a standard field; empty for a name the kind does not have.
    WideText ValueOf(const WideText& name) const {
        if (name.empty() || Table == nullptr) return WideText();
        const size_t row = Table->FindRow(name, 0);
        if (row == FieldDefinitionTable::npos || row >= Values.size()) return WideText();
        return Values[row];
    }
};

// The text between the first two "%" signs from `from`: its start (after the first sign)
// and its length. False when there are no two signs.
bool FindPercentName(const WideText& text, size_t from, size_t& open, size_t& close) {
    open = text.find(u'%', from);
    if (open == WideText::npos) return false;
    close = text.find(u'%', open + 1);
    return close != WideText::npos;
}

// Each step below writes its result into a new text as it scans, so that a template
// with many marks costs one pass and not one move of the whole text per mark.

// Step 2: "$term$" becomes the translation of term. "$if(" is left for the conditions.
void TranslateTerms(WideText& text) {
    WideText out;
    out.reserve(text.size());
    size_t p = 0;
    for (;;) {
        const size_t x = text.find(u'$', p);
        if (x == WideText::npos) break;
        if (text.size() > x + 2 && text.compare(x + 1, 3, u"if(") != 0) {
            const size_t close = text.find(u'$', x + 1);
            if (close == WideText::npos) {
                out.append(text, p, x + 1 - p);  // no closing sign: the "$" stays
                p = x + 1;
                continue;
            }
            out.append(text, p, x - p);
            out += TranslateTerm(text.substr(x + 1, close - x - 1));
            p = close + 1;
        } else {
            out.append(text, p, x + 1 - p);
            p = x + 1;
        }
    }
    out.append(text, p, WideText::npos);
    text = std::move(out);
}

// Step 3.4: every %Field% of the chosen item, from left to right, by its stored value.
void FillItemFields(WideText& item, const StreamView& stream) {
    size_t from = 0;
    size_t open = 0;
    size_t close = 0;
    while (FindPercentName(item, from, open, close) && close > open + 1) {
        const WideText value = stream.ValueOf(item.substr(open + 1, close - open - 1));
        item.replace(open, close - open + 1, value);
        from = open + value.size();
    }
}

// Step 3: $if(%Field%,when set,otherwise).
void ExpandConditions(WideText& text, const StreamView& stream) {
    static const WideText kIf(u"$if(");
    WideText out;
    out.reserve(text.size());
    size_t p = 0;
    for (;;) {
        const size_t at = text.find(kIf, p);
        if (at == WideText::npos) break;
        const size_t close = text.find(u')', at + kIf.size());
        // Without a closing bracket no later condition can close either.
        if (close == WideText::npos) break;

        WoxLib::WideTextList items;
        items.ChangeSeparator(WideText(u","));
        items.ChangeQuote(WideText(u"\""));
        items.SplitText(text.substr(at + kIf.size(), close - at - kIf.size()));

        const WideText tested = items.empty() ? WideText() : items[0].ExtractBetween(u"%", u"%");
        const size_t chosenIndex = !stream.ValueOf(tested).empty() ? 1 : 2;
        WideText chosen = chosenIndex < items.size() ? items[chosenIndex] : WideText();
        FillItemFields(chosen, stream);

        out.append(text, p, at - p);
        out += chosen;
        p = close + 1;
    }
    out.append(text, p, WideText::npos);
    text = std::move(out);
}

// Step 4: [text %Field% text] shows its text only when the field has a value.
void ExpandOptionalBlocks(WideText& text, const StreamView& stream) {
    WideText out;
    out.reserve(text.size());
    size_t p = 0;
    for (;;) {
        const size_t open = text.find(u'[', p);
        if (open == WideText::npos) break;
        const size_t close = text.find(u']', open + 1);
        if (close == WideText::npos || close == open + 1) break;  // no block, or an empty one

        WideText block = text.substr(open + 1, close - open - 1);
        size_t nameOpen = 0;
        size_t nameClose = 0;
        WideText value;
        if (FindPercentName(block, 0, nameOpen, nameClose))
            value = stream.ValueOf(block.substr(nameOpen + 1, nameClose - nameOpen - 1));
        out.append(text, p, open - p);
        if (!value.empty()) {
            block.replace(nameOpen, nameClose - nameOpen + 1, value);
            out += block;
        }
        p = close + 1;
    }
    out.append(text, p, WideText::npos);
    text = std::move(out);
}

// Step 5: %Field% by the field's value (standard or extra field, old names included),
// protected so that nothing of it is taken as syntax or a line escape afterwards.
void ExpandFieldReferences(WideText& text, Lumora_Internal& file, StreamKind kind, uint64_t number) {
    WideText out;
    out.reserve(text.size());
    size_t p = 0;
    for (;;) {
        const size_t x = text.find(u'%', p);
        if (x == WideText::npos) break;
        if (text.size() > x + 2 && text[x + 1] >= u'A' && text[x + 1] <= u'Z') {
            const size_t close = text.find(u'%', x + 1);
            if (close == WideText::npos) {
                out.append(text, p, x + 1 - p);
                p = x + 1;
                continue;
            }
            WideText value = file.GetFieldByName(kind, number, text.substr(x + 1, close - x - 1),
                                                 FieldInfoKind::Value, FieldInfoKind::Name);
            value.ReplaceText(WideText(u"\\"), WideText(u"|SC1|"), 0, kAll);
            value.ReplaceText(WideText(u"),"), WideText(u"|SC9|"), 0, kAll);
            value.ReplaceText(WideText(u")"), WideText(u"|SC8|"), 0, kAll);
            out.append(text, p, x - p);
            out += value;
            p = close + 1;
        } else {
            out.append(text, p, x + 1 - p);
            p = x + 1;
        }
    }
    out.append(text, p, WideText::npos);
    text = std::move(out);
}

}  // namespace

WideText BuildTemplateReport(Lumora_Internal& file, StreamKind kind, uint64_t number) {
    if (static_cast<int32_t>(kind) < 0 || kind >= Stream_Max) return WideText();
    const WideText kindName =
        file.GetFieldByName(kind, 0, WideText(u"StreamKind"), FieldInfoKind::Value, FieldInfoKind::Name);
    if (kindName.empty()) return WideText();
    LibraryConfig& library = LibraryConfig::Instance();
    WideText text = library.GetInformTemplate(kindName);
    if (text.empty()) return WideText();

    StreamView stream;
    stream.Table = library.GetFieldDefinitionTable(static_cast<size_t>(kind));
    {
        WoxLib::SectionLockScope scope(file.Lock);
        const std::vector<StreamFieldValues>& streams = file.StreamValues[static_cast<size_t>(kind)];
        if (number >= streams.size()) return WideText();
        stream.Values = streams[number];
    }

    for (const Marker& escape : kTemplateEscapes)
        text.ReplaceText(WideText(escape.Plain), WideText(escape.Marked), 0, kAll);
    TranslateTerms(text);
    ExpandConditions(text, stream);
    ExpandOptionalBlocks(text, stream);
    ExpandFieldReferences(text, file, kind, number);
    ApplyReportLineHandling(text, library.GetLineSeparator());
    for (const Marker& marker : kMarkersBack)
        text.ReplaceText(WideText(marker.Marked), WideText(marker.Plain), 0, kAll);
    return text;
}

}  // namespace LumoraLib
