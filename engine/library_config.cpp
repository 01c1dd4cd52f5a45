/*
 * Keeps the options of the whole process and answers lookups in the built-in tables of formats,
 * codecs, languages and fields. Options given as text enter at SetOption, which turns a name into
 * a setter or getter call. The shared state is guarded by lock_, which must be re-entrant because
 * locked methods call one another. Tables are parsed at first use and then kept. A change of
 * language swaps the translations, empties the cached unit forms, raises a generation number and
 * publishes translated copies of the loaded field tables, so a reader keeps the snapshot it
 * already holds.
 */
#include "engine/library_config.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/tables/codec_texts.h"
#include "engine/tables/field_texts.h"
#include "engine/tables/format_texts.h"
#include "engine/tables/language_texts.h"
#include "engine/table_text.h"
#include "util/platform/file_system.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace LumoraLib {

using WoxLib::SectionLockScope;

namespace {

const char16_t* const kOptionNotKnown = u"Option not known";
const char16_t* const kCurlDisabled = u"Libcurl support is disabled due to compilation options";
const char16_t* const kCallbackFromText =
    u"Event_CallBackFunction can only be registered by the program itself";
const char16_t* const kCallbackParseProblem = u"Problem during Event_CallBackFunction value parsing";

// Stream kind letters of the generic codec table's column 3 (7 = None).
const char16_t* const kKindLetters[LibraryConfig::kKindCount + 1] = {
    u"G", u"V", u"A", u"T", u"C", u"I", u"M", u" ",
};

// The codec-ID family whose tables hold FourCCs (RIFF).
constexpr size_t kRiffFamily = 3;

// Folds A to Z and leaves every other character as it is, so the result does not depend on the
// locale of the process. The text is taken by value and changed in place. Tables searched with a
// folded key must hold their keys in lower case too, as the option names do.
WideText AsciiLower(WideText text) {
    for (auto& c : text) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
    }
    return text;
}

bool StartsWith(const WideText& text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && std::u16string_view(text).substr(0, prefix.size()) == prefix;
}

// The bytes of a file named by an option value. Only a file whose size is known and
// at most `cap` bytes is read, and never more than that size: a pipe, a device or a
// special file (whose size is 0 or unknown) gives no bytes, so nothing blocks or
// grows without bound. False when the file cannot be opened or is too large.
bool ReadOptionFile(const WideText& path, uint64_t cap, std::string& bytes) {
    bytes.clear();
    const std::string local = path.EncodeLocal();
    // A path with a zero character inside is refused: platform calls that take a C string would
    // stop at it and open another name than the one given.
    if (local.empty() || local.find('\0') != std::string::npos) return false;
    // The kind of the path is tested before the open, because opening a pipe can itself block
    // until a writer appears.
    if (!WoxLib::Platform::IsRegularFilePath(local)) return false;
    WoxLib::Platform::FileOpenError error = WoxLib::Platform::FileOpenError::None;
    const WoxLib::Platform::FileHandle handle =
        WoxLib::Platform::OpenFile(local, WoxLib::Platform::FileAccess::Read, &error);
    if (handle == WoxLib::Platform::kInvalidFileHandle) return false;
    const int64_t size = WoxLib::Platform::GetFileSize(handle);
    // A negative size means the size is not known and counts as failure, so the sign is tested
    // before the cast: -1 cast to unsigned would be the largest value, not a small one. A size of
    // 0 passes and yields an empty text without a read.
    bool ok = size >= 0 && static_cast<uint64_t>(size) <= cap;
    if (ok && size > 0) {
        bytes.resize(static_cast<size_t>(size));
        size_t got = 0;
        // One read may return fewer bytes than asked, so reading goes on until the size taken at
        // the start is reached. A file that grows meanwhile is still cut at that size, and an end
        // or an error stops the loop.
        while (got < bytes.size()) {
            const int64_t n = WoxLib::Platform::ReadFile(handle, bytes.data() + got, bytes.size() - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        // Drops the zero bytes that the first resize put behind the data when the file turned out
        // shorter than its size said.
        bytes.resize(got);
    }
    WoxLib::Platform::CloseFile(handle);
    if (!ok) bytes.clear();
    return ok;
}

// The value of a "file://" option: the file's text (UTF-8, else the local code page),
// up to a zero byte; empty when the file cannot be read.
WideText OptionValueFromFile(const WideText& path) {
    std::string bytes;
    if (!ReadOptionFile(path, LibraryConfig::kMaxOptionFileSize, bytes)) return WideText();
    WideText text;
    text.AssignUtf8(bytes.c_str());
    // An empty result from the UTF-8 reading is taken as a sign that the bytes are not UTF-8, and
    // they are read again in the local code page. An empty file passes through both readings and
    // stays empty.
    if (text.empty()) text.AssignLocal(bytes.c_str());
    return text;
}

// Splits a text at every plain occurrence of the separator (no quoting: a term is
// plain text and must come back unchanged when nothing translates).
std::vector<WideText> SplitPlain(const WideText& text, std::u16string_view separator) {
    // The result has one item more than there are separators, empty items included: with " / " as
    // separator, "a / b" gives "a" and "b", and an empty text gives one empty item. Joining the
    // items with the same separator therefore restores the text exactly. The separator must not be
    // empty, or the search would never move on.
    std::vector<WideText> items;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        if (at == WideText::npos) {
            items.emplace_back(text.substr(start));
            return items;
        }
        items.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

// One value for each action of SetOption. Several names may lead to one value, as "details" and
// "trace_level" do, and None marks names that are accepted without any effect. A new option needs
// a value here, a row in OptionNames and a case in SetOption.
enum class Opt {
    None, Complete, CompleteGet, BlockMethod, BlockMethodGet, Internet, InternetGet, Demux, DemuxGet,
    MultipleValues, MultipleValuesGet, ParseUnknownExtensions, ParseUnknownExtensionsGet, ShowFilesSet,
    ReadByHuman, ReadByHumanGet, LegacyStreamDisplay, LegacyStreamDisplayGet, ParseSpeed, ParseSpeedGet,
    Verbosity, VerbosityGet, LineSeparator, LineSeparatorGet, ColumnSeparator, ColumnSeparatorGet,
    TagSeparator, TagSeparatorGet, Quote, QuoteGet, DecimalPoint, DecimalPointGet, ThousandsPoint,
    ThousandsPointGet, Version, VersionGet, StreamMax, StreamMaxGet, Language, LanguageGet, Inform,
    InformGet, InformReplace, TraceLevel, TraceLevelGet, TraceTimeSection, TraceTimeSectionGet,
    TraceFormat, TraceFormatGet, DetailsModificator, DetailsModificatorGet, InfoParameters,
    InfoParametersCsv, InfoCodecs, InfoVersion, InfoUrl, FormatDetectionMaximumOffset,
    FormatDetectionMaximumOffsetGet, MpegTsMaximumOffset, MpegTsMaximumOffsetGet,
    MpegTsMaximumScanDuration, MpegTsMaximumScanDurationGet, MpegTsForceStreamDisplay,
    MpegTsForceStreamDisplayGet, CustomMapping, EventCallbackFunction, Curl,
};

// Option names in lower case; the whole name must match.
const std::unordered_map<std::u16string, Opt>& OptionNames() {
    // Built once, at the first call; the language guarantees that threads arriving together wait
    // for it. Afterwards the map is only read, so SetOption searches it without lock_.
    static const std::unordered_map<std::u16string, Opt> names = {
        {u"charset_config", Opt::None},
        {u"charset_output", Opt::None},
        {u"complete", Opt::Complete},
        {u"complete_get", Opt::CompleteGet},
        {u"blockmethod", Opt::BlockMethod},
        {u"blockmethod_get", Opt::BlockMethodGet},
        {u"internet", Opt::Internet},
        {u"internet_get", Opt::InternetGet},
        {u"demux", Opt::Demux},
        {u"demux_get", Opt::DemuxGet},
        {u"multiplevalues", Opt::MultipleValues},
        {u"multiplevalues_get", Opt::MultipleValuesGet},
        {u"parseunknownextensions", Opt::ParseUnknownExtensions},
        {u"parseunknownextensions_get", Opt::ParseUnknownExtensionsGet},
        {u"showfiles_set", Opt::ShowFilesSet},
        {u"readbyhuman", Opt::ReadByHuman},
        {u"readbyhuman_get", Opt::ReadByHumanGet},
        {u"legacystreamdisplay", Opt::LegacyStreamDisplay},
        {u"legacystreamdisplay_get", Opt::LegacyStreamDisplayGet},
        {u"parsespeed", Opt::ParseSpeed},
        {u"parsespeed_get", Opt::ParseSpeedGet},
        {u"verbosity", Opt::Verbosity},
        {u"verbosity_get", Opt::VerbosityGet},
        {u"lineseparator", Opt::LineSeparator},
        {u"lineseparator_get", Opt::LineSeparatorGet},
        {u"columnseparator", Opt::ColumnSeparator},
        {u"columnseparator_get", Opt::ColumnSeparatorGet},
        {u"tagseparator", Opt::TagSeparator},
        {u"tagseparator_get", Opt::TagSeparatorGet},
        {u"quote", Opt::Quote},
        {u"quote_get", Opt::QuoteGet},
        {u"decimalpoint", Opt::DecimalPoint},
        {u"decimalpoint_get", Opt::DecimalPointGet},
        {u"thousandspoint", Opt::ThousandsPoint},
        {u"thousandspoint_get", Opt::ThousandsPointGet},
        {u"version", Opt::Version},
        {u"version_get", Opt::VersionGet},
        {u"streammax", Opt::StreamMax},
        {u"streammax_get", Opt::StreamMaxGet},
        {u"language", Opt::Language},
        {u"language_get", Opt::LanguageGet},
        {u"inform", Opt::Inform},
        {u"output", Opt::Inform},
        {u"inform_get", Opt::InformGet},
        {u"output_get", Opt::InformGet},
        {u"inform_replace_get", Opt::InformGet},
        {u"inform_replace", Opt::InformReplace},
        {u"details", Opt::TraceLevel},
        {u"detailslevel", Opt::TraceLevel},
        {u"trace_level", Opt::TraceLevel},
        {u"details_get", Opt::TraceLevelGet},
        {u"detailslevel_get", Opt::TraceLevelGet},
        {u"trace_level_get", Opt::TraceLevelGet},
        {u"trace_timesection_onlyfirstoccurrence", Opt::TraceTimeSection},
        {u"trace_timesection_onlyfirstoccurrence_get", Opt::TraceTimeSectionGet},
        {u"detailsformat", Opt::TraceFormat},
        {u"trace_format", Opt::TraceFormat},
        {u"detailsformat_get", Opt::TraceFormatGet},
        {u"trace_format_get", Opt::TraceFormatGet},
        {u"detailsmodificator", Opt::DetailsModificator},
        {u"detailsmodificator_get", Opt::DetailsModificatorGet},
        {u"info_parameters", Opt::InfoParameters},
        {u"info_parameters_csv", Opt::InfoParametersCsv},
        {u"info_codecs", Opt::InfoCodecs},
        {u"info_version", Opt::InfoVersion},
        {u"info_url", Opt::InfoUrl},
        {u"formatdetection_maximumoffset", Opt::FormatDetectionMaximumOffset},
        {u"formatdetection_maximumoffset_get", Opt::FormatDetectionMaximumOffsetGet},
        {u"mpegts_maximumoffset", Opt::MpegTsMaximumOffset},
        {u"mpegts_maximumoffset_get", Opt::MpegTsMaximumOffsetGet},
        {u"mpegts_maximumscanduration", Opt::MpegTsMaximumScanDuration},
        {u"mpegts_maximumscanduration_get", Opt::MpegTsMaximumScanDurationGet},
        {u"mpegts_forcestreamdisplay", Opt::MpegTsForceStreamDisplay},
        {u"mpegts_forcestreamdisplay_get", Opt::MpegTsForceStreamDisplayGet},
        {u"custommapping", Opt::CustomMapping},
        {u"event_callbackfunction", Opt::EventCallbackFunction},
        {u"ssh_knownhostsfilename", Opt::Curl},
        {u"ssh_publickeyfilename", Opt::Curl},
        {u"ssh_privatekeyfilename", Opt::Curl},
        {u"ssh_ignoresecurity", Opt::Curl},
        {u"ssl_certificatefilename", Opt::Curl},
        {u"ssl_certificateformat", Opt::Curl},
        {u"ssl_privatekeyfilename", Opt::Curl},
        {u"ssl_privatekeyformat", Opt::Curl},
        {u"ssl_certificateauthorityfilename", Opt::Curl},
        {u"ssl_certificateauthoritypath", Opt::Curl},
        {u"ssl_certificaterevocationlistfilename", Opt::Curl},
        {u"ssl_ignoresecurity", Opt::Curl},
    };
    return names;
}

WideText Flag01(bool on) { return on ? WideText(u"1") : WideText(u"0"); }
// An option that is off reads back as an empty text here, while Flag01 answers "0". Which of the
// two an option uses is part of what callers see, so they are not interchangeable.
WideText FlagOrEmpty(uint64_t value) { return value ? WideText(u"1") : WideText(); }
uint64_t IntegerFlag(const WideText& value) { return value.ParseUInt8() != 0 ? 1 : 0; }
// Any text turns such an option on, "0" included, and an empty value turns it off. IntegerFlag, in
// contrast, goes by the number in the text.
uint64_t PresenceFlag(const WideText& value) { return value.empty() ? 0 : 1; }

// "-1" stands for all bits set, which as an unsigned offset is larger than any other and so acts
// as no limit. OffsetText turns the same value back into "-1", so a value that was set reads back
// as it was written.
uint64_t OffsetValue(const WideText& value) {
    if (value == u"-1") return LibraryConfig::kAllBits;
    return value.ParseUInt64();
}
WideText OffsetText(uint64_t value) {
    if (value == LibraryConfig::kAllBits) return WideText(u"-1");
    return WoxLib::FormatUInt64(value);
}

// Seconds as a decimal number to nanoseconds, rounded; a value beyond what 64 bits
// hold saturates instead of wrapping.
uint64_t SecondsToNanoseconds(double seconds) {
    // NaN is caught first, since it has no integer to round to. For a plain value, 1.5 seconds
    // becomes 1500000000.
    if (std::isnan(seconds)) return 0;
    const double ns = seconds * 1000000000.0;
    return static_cast<uint64_t>(WoxLib::RoundToInt64(ns));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// FieldDefinitionTable

namespace {

// Calls take(at) for every byte of the text that is a ";" or a line feed, in order.
template <typename Take>
void ForEachCellBound(std::string_view text, Take&& take) {
    const char* const bytes = text.data();
    size_t at = 0;
#if defined(__SSE2__)
    // Sixteen bytes are compared at once and the answer is packed into one bit per byte, bit 0 for
    // the first. With a ";" at bytes 3 and 9 of the block the mask is 0x208: counting the trailing
    // zeros gives 3, clearing the lowest set bit leaves 0x200, which gives 9. The positions thus
    // come out in ascending order, as the caller needs to cut cells.
    const __m128i semicolon = _mm_set1_epi8(';');
    const __m128i lineFeed = _mm_set1_epi8('\n');
    for (; at + 16 <= text.size(); at += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        unsigned bounds = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, semicolon), _mm_cmpeq_epi8(v, lineFeed))));
        for (; bounds != 0; bounds &= bounds - 1) take(at + static_cast<size_t>(__builtin_ctz(bounds)));
    }
#endif
    // Takes the last bytes, fewer than sixteen, after the vector loop, or the whole text where
    // SSE2 is not available. Both loops report the same positions.
    for (; at < text.size(); ++at)
        if (bytes[at] == ';' || bytes[at] == '\n') take(at);
}

}  // namespace

// Cuts the table text into cells in one pass and indexes the rows by their first cell. Cells are
// views into the text, not copies, so the text must outlive this object and every table that
// shares it; the built-in tables are passed in here.
FieldDefinitionTable::Source::Source(std::string_view text) {
    const size_t lines = CountTableLines(text);
    RowCells.reserve(lines + 1);
    Cells.reserve(lines * kLeastCells);
    // The lines as ForEachTableLine cuts them (a line feed that ends the text starts no line),
    // their cells as the general splitting cuts a plain line: at every ";", except that the
    // piece after the last one (or a whole empty line) is no cell when it is empty.
    const char* const bytes = text.data();
    // For "a;b", an empty line and "c;d;", each ended by a line feed, Cells becomes a, b, c, d and
    // RowCells 0, 2, 2, 4. Row 1 starts and ends at 2 and so has no cells, the ";" that ends the
    // third line adds no empty cell, and the last line feed opens no fourth row.
    size_t cellStart = 0;
    if (!text.empty()) RowCells.push_back(0);
    ForEachCellBound(text, [&](size_t at) {
        if (bytes[at] == ';') {
            Cells.emplace_back(bytes + cellStart, at - cellStart);
        } else {
            if (at > cellStart) Cells.emplace_back(bytes + cellStart, at - cellStart);
            // A new row starts at the number of cells stored so far. The test keeps a line feed at
            // the very end from adding a row, so that the row count agrees with the lines of the
            // text.
            if (at + 1 < text.size()) RowCells.push_back(static_cast<uint32_t>(Cells.size()));
        }
        cellStart = at + 1;
    });
    // A last line without a line feed has no bound behind it, so its final cell is added here,
    // when it is not empty.
    if (!text.empty() && text.back() != '\n' && text.size() > cellStart)
        Cells.emplace_back(bytes + cellStart, text.size() - cellStart);
    RowCount = RowCells.size();
    // One more entry marks the end of the last row, so that the cells of row r are always those
    // from RowCells[r] up to RowCells[r + 1]. It is added after RowCount is taken, because it is
    // not a row.
    RowCells.push_back(static_cast<uint32_t>(Cells.size()));
    // One slot per cell for its wide text, set to null by the trailing parentheses. The array can
    // be made only now that the number of cells is final, and Cells must not grow afterwards.
    Texts.reset(new std::atomic<const WideText*>[Cells.size()]());

    // The size of the hash index is a power of two, so that a mask can replace the division, and
    // at least twice the row count: 100 rows give 256 places. At most half of them are filled, so
    // a probe always meets an empty place and ends, also for a name that is not there.
    size_t capacity = 16;
    while (capacity < 2 * RowCount) capacity *= 2;
    NameIndex.assign(capacity, 0);
    NameMask = capacity - 1;
    for (size_t row = 0; row < RowCount; ++row) {
        const std::string_view name = Cell(row, 0);
        for (size_t probe = PlainKeyHash(name) & NameMask;; probe = (probe + 1) & NameMask) {
            const uint32_t place = NameIndex[probe];
            if (place == 0) {
                // The row is stored plus one because 0 marks an empty place: row 0 is kept as 1.
                // Readers subtract one again.
                NameIndex[probe] = static_cast<uint32_t>(row + 1);
                break;
            }
            if (Cell(place - 1, 0) == name) break;  // the first row of a name stands
        }
    }
}

// The slots own their texts. A relaxed load is enough, since the last table that shared this
// object is letting go of it and no other thread can still fill a slot.
FieldDefinitionTable::Source::~Source() {
    if (!Texts) return;
    for (size_t i = 0; i < Cells.size(); ++i) delete Texts[i].load(std::memory_order_relaxed);
}

// A column past the end of the row reads as an empty cell, which lets lines leave out their last
// columns. The row itself is not checked and must be below RowCount; FieldDefinitionTable tests it
// before it calls.
std::string_view FieldDefinitionTable::Source::Cell(size_t row, size_t column) const {
    return column < RowCells[row + 1] - RowCells[row] ? Cells[RowCells[row] + column] : std::string_view();
}

FieldDefinitionTable::FieldDefinitionTable(std::string_view text) {
    auto source = std::make_shared<Source>(text);
    // A text without rows leaves the table without a source, and the other methods must then treat
    // it as not loaded. The slots for translated texts are not made here: TranslateRowsLocked
    // makes them, so a loaded table has to go through it before GetCell is asked for a translated
    // column.
    if (source->RowCount == 0) return;
    source_ = std::move(source);
    // Untranslated, columns 4 and 5 are empty: no text of them is made before a translation.
    translatedBounds_.assign(RowCount() * kTranslatedColumns + 1, 0);
}

FieldDefinitionTable::FieldDefinitionTable(const FieldDefinitionTable& other)
    : source_(other.source_),
      english_(other.english_),
      translated_(other.translated_),
      translatedBounds_(other.translatedBounds_) {
    // The parsed rows are shared, but the slots own their texts and would be deleted twice if two
    // tables held the same ones, so the copy gets empty slots of its own. The index over
    // translated names is not copied either and is built again when first needed.
    ResetTranslatedTexts();
}

FieldDefinitionTable::~FieldDefinitionTable() {
    if (!translatedTexts_) return;
    for (size_t i = 0; i < RowCount() * kTranslatedColumns; ++i) delete translatedTexts_[i].load(std::memory_order_relaxed);
}

// Deletes the texts made so far and starts with null slots. References that GetCell gave out for
// translated columns end here, so this may run only on a table no reader has yet: a fresh one or a
// copy before it is published.
void FieldDefinitionTable::ResetTranslatedTexts() {
    if (translatedTexts_) {
        for (size_t i = 0; i < RowCount() * kTranslatedColumns; ++i)
            delete translatedTexts_[i].load(std::memory_order_relaxed);
    }
    translatedTexts_.reset(new std::atomic<const WideText*>[RowCount() * kTranslatedColumns]());
}

namespace {

// The text in the slot, made from `units` by the first caller; a caller that lost the race
// drops its own and takes the one that stands.
template <typename Units, typename Make>
const WideText& TextInSlot(std::atomic<const WideText*>& slot, Units units, Make make) {
    // The acquire load pairs with the release of the exchange, so a thread that sees the pointer
    // also sees the finished text behind it. Once set, a slot is not replaced while readers hold
    // the table, so the reference stays good as long as the table does.
    if (const WideText* held = slot.load(std::memory_order_acquire)) return *held;
    std::unique_ptr<WideText> made = std::make_unique<WideText>(make(units));
    const WideText* expected = nullptr;
    // On success the slot takes over the ownership. On failure the exchange has written the
    // winner's pointer into expected, and the text made here is freed by its unique_ptr on return.
    if (slot.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
        return *made.release();
    return *expected;
}

}  // namespace

const WideText& FieldDefinitionTable::TextOf(std::atomic<const WideText*>& slot, std::string_view ascii) {
    return TextInSlot(slot, ascii, [](std::string_view a) { return WidenAscii(a); });
}

const WideText& FieldDefinitionTable::TextOf(std::atomic<const WideText*>& slot, std::u16string_view units) {
    return TextInSlot(slot, units, [](std::u16string_view u) { return WideText(u); });
}

size_t FieldDefinitionTable::CellCount(size_t row) const {
    return row < RowCount() ? source_->CellCount(row) : 0;
}

std::string_view FieldDefinitionTable::PlainCell(size_t row, size_t column) const {
    // The translated columns are refused, because the source holds just the raw bytes and those
    // are not what GetCell answers for them.
    if (row >= RowCount() || (column >= kTranslatedColumn && column < kLeastCells)) return {};
    return source_->Cell(row, column);
}

const WideText& FieldDefinitionTable::GetCell(size_t row, size_t column) const {
    // The width of the row itself counts, also for the translated columns: a row too short to
    // reach column 4 answers an empty text there, even if its name has a translation.
    if (row >= RowCount() || column >= source_->CellCount(row)) return WoxLib::SharedEmptyText();
    if (column >= kTranslatedColumn && column < kLeastCells) {
        // The slots lie row by row, so the index is the row times the number of translated columns
        // plus the offset within them. For row 3 with two such columns, column 5 uses slot 7. The
        // returned reference belongs to the table, and the caller must keep its table reference
        // while using it.
        std::atomic<const WideText*>& slot = translatedTexts_[row * kTranslatedColumns + (column - kTranslatedColumn)];
        // With English alone the text is worked out from the source at this moment and kept, even
        // when it comes out empty. In any other language the text was already made by
        // TranslateRowsLocked and is only copied into its slot.
        if (english_ != nullptr) {
            return TextInSlot(slot, column, [this, row](size_t c) {
                return LibraryConfig::EnglishTranslatedCell(*source_, row, c, *english_);
            });
        }
        const std::u16string_view units = TranslatedCell(row, column);
        if (units.empty()) return WoxLib::SharedEmptyText();
        return TextOf(slot, units);
    }
    const std::string_view ascii = source_->Cell(row, column);
    if (ascii.empty()) return WoxLib::SharedEmptyText();
    return TextOf(source_->Texts[source_->RowCells[row] + column], ascii);
}

// Takes one of three ways by column: the hash index for column 0, a map made on demand for
// translated names, and a scan of all rows for the rest. In each, the first row in table order
// wins when several match. The answer is npos when none does or the table is not loaded.
size_t FieldDefinitionTable::FindRow(const WideText& name, size_t column) const {
    if (!IsLoaded()) return npos;
    if (column == 0) {
        const Source& source = *source_;
        // The search must follow the same path as the one that filled the index, so PlainKeyHash
        // has to give the same value for a wide name as for its ASCII bytes. An empty place proves
        // that the name is absent, as nothing is ever removed.
        for (size_t probe = PlainKeyHash(std::u16string_view(name)) & source.NameMask;;
             probe = (probe + 1) & source.NameMask) {
            const uint32_t place = source.NameIndex[probe];
            if (place == 0) return npos;
            if (SameKey(name, source.Cell(place - 1, 0))) return place - 1;
        }
    }
    if (column == kTranslatedColumn) {
        // Tables are read by several threads without lock_, so the map is built under call_once:
        // one thread fills it while the others wait. Emplace keeps the row already there, so the
        // first row of a translated name stands.
        std::call_once(translatedIndexBuilt_, [this] {
            translatedIndex_.reserve(RowCount());
            for (size_t row = 0; row < RowCount(); ++row) translatedIndex_.emplace(TranslatedView(row, kTranslatedColumn), row);
        });
        const auto it = translatedIndex_.find(name);
        return it == translatedIndex_.end() ? npos : it->second;
    }
    for (size_t row = 0; row < RowCount(); ++row) {
        // Rows that do not reach the column are passed over; otherwise a search for an empty name
        // would stop at them, since a column past the end reads as empty.
        if (column >= source_->CellCount(row)) continue;
        const bool same = column >= kTranslatedColumn && column < kLeastCells
                              ? TranslatedView(row, column) == std::u16string_view(name)
                              : SameKey(name, source_->Cell(row, column));
        if (same) return row;
    }
    return npos;
}

// ---------------------------------------------------------------------------------------
// Construction and defaults

LibraryConfig& LibraryConfig::Instance() {
    // The object is made on first use and never deleted. Threads and destructors of other static
    // objects that still ask for an option while the process ends therefore find it alive.
    static LibraryConfig* const instance = new LibraryConfig();
    return *instance;
}

// The defaults are in force from the first use on: an option a program sets before its
// first file object is never overwritten by them afterwards.
LibraryConfig::LibraryConfig() { EnsureDefaults(); }
LibraryConfig::~LibraryConfig() = default;

void LibraryConfig::EnsureDefaults() {
    {
        SectionLockScope scope(lock_);
        // The flag is tested and set under the lock, so the defaults are written once and a later
        // call leaves options as the program set them.
        if (defaultsApplied_) return;
        defaultsApplied_ = true;
        // The limit is kept in nanoseconds, so this is 16 seconds, the same value that the text
        // "16" gives through SecondsToNanoseconds.
        mpegTsMaximumScanDuration_ = 16000000000ULL;
        formatDetectionMaximumOffset_ = 0;
        mpegTsMaximumOffset_ = 0x2000000;
        mpegTsForceStreamDisplay_ = false;
        complete_ = 0;
        blockMethod_ = 0;
        internet_ = 0;
        multipleValues_ = 0;
        parseUnknownExtensions_ = 1;
        showFiles_.fill(1);
        parseSpeed_ = 0.5f;
        verbosity_ = 0.5f;
        traceLevel_ = 0;
        traceTimeSectionOnlyFirstOccurrence_ = false;
        traceFormat_ = 0;
        languageIsRaw_ = false;
        readByHuman_ = true;
        legacyStreamDisplay_ = true;
        demux_ = 0;
        lineSeparator_ = u"\r\n";
        columnSeparator_ = u";";
        tagSeparator_ = u" / ";
        quote_ = u"\"";
        decimalPoint_ = u".";
        thousandsPoint_.clear();
        // The receiver stays: it is null at construction, and a program that
        // registered one before the first per-file object keeps it.
    }
    // An empty table selects the built-in English without any replacement. SetLanguage takes the
    // lock itself, and this call stands after the scope above has ended.
    SetLanguage(WideTextTable());
}

// ---------------------------------------------------------------------------------------
// The dispatcher

WideText LibraryConfig::SetOption(const WideText& name, const WideText& rawValue) {
    // The name is folded and must match as a whole. An unknown name is answered before the value
    // is looked at, and known options run their setter or getter, which takes the lock on its own.
    // Setters answer an empty text, so a non-empty answer from one of them is a message.
    const auto& names = OptionNames();
    const auto found = names.find(AsciiLower(name));
    if (found == names.end()) return WideText(kOptionNotKnown);

    // Only a known option reads a file named by its value.
    WideText value = rawValue;
    if (StartsWith(value, u"file://")) value = OptionValueFromFile(value.substr(7));

    switch (found->second) {
        case Opt::None: return WideText();
        case Opt::Complete: SetComplete(IntegerFlag(value)); return WideText();
        case Opt::CompleteGet: return FlagOrEmpty(GetComplete());
        case Opt::BlockMethod: SetBlockMethod(PresenceFlag(value)); return WideText();
        case Opt::BlockMethodGet: return FlagOrEmpty(GetBlockMethod());
        case Opt::Internet: SetInternet(PresenceFlag(value)); return WideText();
        case Opt::InternetGet: return FlagOrEmpty(GetInternet());
        case Opt::Demux: {
            const WideText lower = AsciiLower(value);
            // The levels are bits: frame 1, container 2, elementary 4, and all is their sum, 7.
            // Any other word gives 0 and turns demuxing off. The reading side names just these
            // four values and answers an empty text for the rest.
            uint8_t level = 0;
            if (lower == u"all") level = 7;
            else if (lower == u"frame") level = 1;
            else if (lower == u"container") level = 2;
            else if (lower == u"elementary") level = 4;
            SetDemux(level);
            return WideText();
        }
        case Opt::DemuxGet:
            switch (GetDemux()) {
                case 1: return WideText(u"Frame");
                case 2: return WideText(u"Container");
                case 4: return WideText(u"Elementary");
                case 7: return WideText(u"All");
                default: return WideText();
            }
        case Opt::MultipleValues: SetMultipleValues(PresenceFlag(value)); return WideText();
        case Opt::MultipleValuesGet: return FlagOrEmpty(GetMultipleValues());
        case Opt::ParseUnknownExtensions: SetParseUnknownExtensions(PresenceFlag(value)); return WideText();
        case Opt::ParseUnknownExtensionsGet: return FlagOrEmpty(GetParseUnknownExtensions());
        case Opt::ShowFilesSet: SetShowFiles(WideTextTable(value)); return WideText();
        case Opt::ReadByHuman: SetReadByHuman(IntegerFlag(value) != 0); return WideText();
        case Opt::ReadByHumanGet: return Flag01(GetReadByHuman());
        case Opt::LegacyStreamDisplay: SetLegacyStreamDisplay(IntegerFlag(value) != 0); return WideText();
        case Opt::LegacyStreamDisplayGet: return Flag01(GetLegacyStreamDisplay());
        case Opt::ParseSpeed: SetParseSpeed(value.ParseFloat32()); return WideText();
        case Opt::ParseSpeedGet: return WoxLib::FormatFloat32(GetParseSpeed(), 3);
        case Opt::Verbosity: SetVerbosity(value.ParseFloat32()); return WideText();
        case Opt::VerbosityGet: return WoxLib::FormatFloat32(GetVerbosity(), 3);
        case Opt::LineSeparator: SetLineSeparator(value); return WideText();
        case Opt::LineSeparatorGet: return GetLineSeparator();
        case Opt::ColumnSeparator: SetColumnSeparator(value); return WideText();
        case Opt::ColumnSeparatorGet: return GetColumnSeparator();
        case Opt::TagSeparator: SetTagSeparator(value); return WideText();
        case Opt::TagSeparatorGet: return GetTagSeparator();
        case Opt::Quote: SetQuote(value); return WideText();
        case Opt::QuoteGet: return GetQuote();
        case Opt::DecimalPoint: SetDecimalPoint(value); return WideText();
        case Opt::DecimalPointGet: return GetDecimalPoint();
        case Opt::ThousandsPoint: SetThousandsPoint(value); return WideText();
        case Opt::ThousandsPointGet: return GetThousandsPoint();
        // The value is split as a table and its first row is joined again, so further rows are
        // dropped. The check for an empty table comes first because row 0 would not exist.
        case Opt::Version: {
            const WideTextTable table(value);
            SetVersion(table.empty() ? WideText() : table.JoinRow(0));
            return WideText();
        }
        case Opt::VersionGet: return GetVersion();
        case Opt::StreamMax: return WideText();  // accepted and dropped
        case Opt::StreamMaxGet: return GetStreamMax();
        case Opt::Language: SetLanguage(WideTextTable(value)); return WideText();
        case Opt::LanguageGet: return GetLanguage();
        case Opt::Inform: SetInform(WideTextTable(value)); return WideText();
        case Opt::InformGet: return GetInform();
        case Opt::InformReplace: SetInformReplace(WideTextTable(value)); return WideText();
        case Opt::TraceLevel: SetTraceLevel(WideTextTable(value)); return WideText();
        case Opt::TraceLevelGet: return WoxLib::FormatFloat32(GetTraceLevel(), 3);
        case Opt::TraceTimeSection:
            SetTraceTimeSectionOnlyFirstOccurrence(value.ParseUInt64() != 0);
            return WideText();
        case Opt::TraceTimeSectionGet: return Flag01(GetTraceTimeSectionOnlyFirstOccurrence());
        // The lock is held here and taken again inside SetTraceFormat, which works only with a
        // re-entrant lock. Any value but "csv", in either case, selects the tree form.
        case Opt::TraceFormat: {
            SectionLockScope scope(lock_);
            SetTraceFormat(AsciiLower(value) == u"csv" ? 1 : 0);
            return WideText();
        }
        case Opt::TraceFormatGet: return GetTraceFormat() == 1 ? WideText(u"CSV") : WideText(u"Tree");
        case Opt::DetailsModificator: SetDetailsModificator(WideTextList(value)); return WideText();
        case Opt::DetailsModificatorGet: return GetDetailsModificator(value);
        case Opt::InfoParameters: return ListParameters();
        case Opt::InfoParametersCsv: return ListParametersCsv();
        case Opt::InfoCodecs: return ListCodecs();
        case Opt::InfoVersion: return GetVersionText();
        case Opt::InfoUrl: return GetUrlText();
        case Opt::FormatDetectionMaximumOffset:
            SetFormatDetectionMaximumOffset(OffsetValue(value));
            return WideText();
        case Opt::FormatDetectionMaximumOffsetGet: return OffsetText(GetFormatDetectionMaximumOffset());
        case Opt::MpegTsMaximumOffset: SetMpegTsMaximumOffset(OffsetValue(value)); return WideText();
        case Opt::MpegTsMaximumOffsetGet: return OffsetText(GetMpegTsMaximumOffset());
        // The value is given in seconds but stored and read back in nanoseconds: after "2.5", the
        // matching "_get" answers "2500000000". A program that wants to put the old limit back has
        // to convert it first.
        case Opt::MpegTsMaximumScanDuration:
            SetMpegTsMaximumScanDuration(SecondsToNanoseconds(value.ParseFloat64()));
            return WideText();
        case Opt::MpegTsMaximumScanDurationGet: return OffsetText(GetMpegTsMaximumScanDuration());
        case Opt::MpegTsForceStreamDisplay: SetMpegTsForceStreamDisplay(IntegerFlag(value) != 0); return WideText();
        case Opt::MpegTsForceStreamDisplayGet: return Flag01(GetMpegTsForceStreamDisplay());
        case Opt::CustomMapping: SetCustomMapping(value); return WideText();
        // An address never comes from text: the program registers its receiver with
        // SetEventCallback. Nothing changes here.
        case Opt::EventCallbackFunction: return WideText(kCallbackFromText);
        case Opt::Curl: return WideText(kCurlDisabled);
    }
    return WideText(kOptionNotKnown);
}

// ---------------------------------------------------------------------------------------
// Locked accessors

#define LIBCONFIG_GETTER(Type, Name, member)           \
    Type LibraryConfig::Get##Name() const {            \
        SectionLockScope scope(lock_);                 \
        return member;                                 \
    }
// The macros write the plain accessors, each holding the lock for one copy. Getters return by
// value, so a text a caller has received does not change when another thread sets the option. Two
// options read one after the other may come from different moments.
#define LIBCONFIG_SETTER(Type, Name, member)           \
    void LibraryConfig::Set##Name(Type value) {        \
        SectionLockScope scope(lock_);                 \
        member = value;                                \
    }
#define LIBCONFIG_VALUE(Type, Name, member) \
    LIBCONFIG_GETTER(Type, Name, member)    \
    LIBCONFIG_SETTER(Type, Name, member)
// Text options differ in the setter's parameter, a const reference, which saves a copy for the
// call; the member still gets a copy of its own.
#define LIBCONFIG_TEXT(Name, member)               \
    LIBCONFIG_GETTER(WideText, Name, member)       \
    LIBCONFIG_SETTER(const WideText&, Name, member)

// Members with a plain getter and setter get both here. The trace level and the raw-language flag
// have a getter alone, because SetTraceLevel and SetLanguage must change other members along with
// them.
LIBCONFIG_VALUE(uint64_t, Complete, complete_)
LIBCONFIG_VALUE(uint64_t, BlockMethod, blockMethod_)
LIBCONFIG_VALUE(uint64_t, Internet, internet_)
LIBCONFIG_VALUE(uint64_t, MultipleValues, multipleValues_)
LIBCONFIG_VALUE(uint64_t, ParseUnknownExtensions, parseUnknownExtensions_)
LIBCONFIG_VALUE(float, ParseSpeed, parseSpeed_)
LIBCONFIG_VALUE(float, Verbosity, verbosity_)
bool LibraryConfig::GetReadByHuman() const { return readByHuman_.load(std::memory_order_acquire); }
// The getter above reads this flag without the lock, through an atomic load, while the setter
// still takes it. Code that needs the flag to agree with another option must hold the lock around
// both reads.
LIBCONFIG_SETTER(bool, ReadByHuman, readByHuman_)
LIBCONFIG_VALUE(bool, LegacyStreamDisplay, legacyStreamDisplay_)
LIBCONFIG_GETTER(float, TraceLevel, traceLevel_)
LIBCONFIG_VALUE(bool, TraceTimeSectionOnlyFirstOccurrence, traceTimeSectionOnlyFirstOccurrence_)
LIBCONFIG_VALUE(uint32_t, TraceFormat, traceFormat_)
LIBCONFIG_VALUE(uint8_t, Demux, demux_)
LIBCONFIG_TEXT(LineSeparator, lineSeparator_)
LIBCONFIG_TEXT(Version, version_)
LIBCONFIG_TEXT(ColumnSeparator, columnSeparator_)
LIBCONFIG_TEXT(TagSeparator, tagSeparator_)
LIBCONFIG_TEXT(Quote, quote_)
LIBCONFIG_TEXT(DecimalPoint, decimalPoint_)
LIBCONFIG_TEXT(ThousandsPoint, thousandsPoint_)
LIBCONFIG_VALUE(uint64_t, FormatDetectionMaximumOffset, formatDetectionMaximumOffset_)
LIBCONFIG_VALUE(uint64_t, MpegTsMaximumOffset, mpegTsMaximumOffset_)
LIBCONFIG_VALUE(uint64_t, MpegTsMaximumScanDuration, mpegTsMaximumScanDuration_)
LIBCONFIG_VALUE(bool, MpegTsForceStreamDisplay, mpegTsForceStreamDisplay_)
LIBCONFIG_GETTER(bool, LanguageIsRaw, languageIsRaw_)

#undef LIBCONFIG_TEXT
#undef LIBCONFIG_VALUE
#undef LIBCONFIG_SETTER
#undef LIBCONFIG_GETTER

uint32_t LibraryConfig::GetTraceLayers() const {
    SectionLockScope scope(lock_);
    return static_cast<uint32_t>(traceLayers_.to_ulong());
}

void LibraryConfig::SetShowFiles(const WideTextTable& table) {
    static const char16_t* const rows[5] = {u"Nothing", u"VideoAudio", u"VideoOnly", u"AudioOnly", u"TextOnly"};
    SectionLockScope scope(lock_);
    // A row with a name alone, or with an empty second cell, sets that entry to 1, and any text in
    // the second cell sets it to 0. Names are compared exactly, unknown ones are ignored, and
    // entries that are not named keep their value. The position of a name in rows is its index in
    // showFiles_.
    for (const auto& row : table) {
        if (row.empty()) continue;
        for (size_t i = 0; i < 5; ++i) {
            if (row[0] == rows[i]) showFiles_[i] = (row.size() < 2 || row[1].empty()) ? 1 : 0;
        }
    }
}

void LibraryConfig::SetTraceLevel(const WideTextTable& table) {
    SectionLockScope scope(lock_);
    // A table of one single cell is a level: "0.5" sets 0.5 and, when no layer is chosen, turns
    // all layers on so that the level has something to act on. Layers chosen earlier stay.
    if (table.size() == 1 && table[0].size() == 1) {
        traceLevel_ = table[0][0].ParseFloat32();
        if (traceLayers_.none()) traceLayers_.set();
        return;
    }
    // Any other table chooses layers and leaves the level alone. All layers are cleared first, and
    // a row "Container1" with a second cell other than 0 turns bit 0 on again, so a table without
    // that row leaves none set.
    traceLayers_.reset();
    for (const auto& row : table) {
        if (row.size() == 2 && row[0] == u"Container1") traceLayers_[0] = row[1].ParseUInt64() != 0;
    }
}

void LibraryConfig::SetDetailsModificator(const WideTextList& list) {
    // The list must hold exactly a name and a value, otherwise nothing changes. The name is stored
    // in lower case, and the value is on for "1" alone.
    if (list.size() != 2) return;
    SectionLockScope scope(lock_);
    detailsModificators_[AsciiLower(list[0])] = list[1] == u"1";
}

// There are three possible answers: "1" and "0" for a name that was set, and an empty text for one
// that never was. The search uses find, so that asking for a name does not add it.
WideText LibraryConfig::GetDetailsModificator(const WideText& key) const {
    SectionLockScope scope(lock_);
    const auto it = detailsModificators_.find(key);
    if (it == detailsModificators_.end()) return WideText();
    return Flag01(it->second);
}

// ---------------------------------------------------------------------------------------
// Custom mappings

void LibraryConfig::SetCustomMapping(const WideText& value) {
    WideTextList items;
    // The separator has to be changed before the split. "a,b,c" then maps key a and sub-key b to
    // c, and any other number of items is ignored. Giving the same pair again replaces its value.
    items.ChangeSeparator(u",");
    items.SplitText(value);
    if (items.size() != 3) return;
    SectionLockScope scope(lock_);
    customMappings_[items[0]][items[1]] = items[2];
}

// The answer is empty both for a pair without a mapping and for one mapped to an empty text;
// HasCustomMapping tells the two apart. Neither method uses the indexing operator, which would add
// an empty entry for each key asked.
WideText LibraryConfig::LookupCustomMapping(const WideText& key, const WideText& subKey) const {
    SectionLockScope scope(lock_);
    const auto outer = customMappings_.find(key);
    if (outer == customMappings_.end()) return WideText();
    const auto inner = outer->second.find(subKey);
    return inner == outer->second.end() ? WideText() : inner->second;
}

bool LibraryConfig::HasCustomMapping(const WideText& key, const WideText& subKey) const {
    SectionLockScope scope(lock_);
    const auto outer = customMappings_.find(key);
    return outer != customMappings_.end() && outer->second.count(subKey) != 0;
}

// ---------------------------------------------------------------------------------------
// Event receiver

void LibraryConfig::SetEventCallback(EventCallback callback, uint64_t userHandle) {
    SectionLockScope scope(lock_);
    eventCallback_ = callback;
    // Receiver and handle are changed under one lock and read the same way in GetEventCallback, so
    // no caller gets a new receiver together with an old handle. Without a receiver the handle is
    // 0.
    eventUserHandle_ = callback ? userHandle : 0;
}

void LibraryConfig::GetEventCallback(EventCallback& callback, uint64_t& userHandle) const {
    SectionLockScope scope(lock_);
    callback = eventCallback_;
    userHandle = eventUserHandle_;
}

void LibraryConfig::DeliverEvent(const void* record, uint64_t size) {
    DeliverEventUnderLock(lock_, eventCallback_, eventUserHandle_, record, size);
}

WideText LibraryConfig::ParseEventCallbackText(const WideText& value) {
    const WideTextList items(value);
    // A text without items clears the registration. Any other text is answered with the message
    // and leaves the registered receiver in force, since no address is taken from text.
    if (items.empty()) {
        SetEventCallback(nullptr, 0);
        return WideText();
    }
    return WideText(kCallbackParseProblem);
}

// ---------------------------------------------------------------------------------------
// Language and translation

void LibraryConfig::SetLanguage(const WideTextTable& table) {
    SectionLockScope scope(lock_);
    // The raw language is asked for by a table that holds the single cell "raw", compared exactly.
    // Any other table, an empty one included, lies over the built-in English.
    const bool raw = table.size() == 1 && table[0].size() == 1 && table[0][0] == u"raw";
    translation_.clear();
    if (!raw) {
        languageIsRaw_ = false;
        // Over the English lines: a key of the table replaces its English text.
        englishTranslations_ = &LanguageEnglishIndex();
        for (const auto& row : table) {
            // A row with a key alone translates that key to an empty text, which hides the English
            // text for it; this is not the same as leaving the key out. For a key given twice the
            // later row stands.
            if (row.size() >= 2) translation_[row[0]] = row[1];
            else if (row.size() == 1) translation_[row[0]] = WideText();
        }
    } else {
        languageIsRaw_ = true;
        englishTranslations_ = nullptr;
        // Raw mode has no English lines behind it, and a key that is not found reads as itself.
        // Without these entries the separators in a report or a number would therefore show up as
        // their own key names.
        translation_[u"  Config_Text_ColumnSize"] = u"32";
        translation_[u"  Config_Text_Separator"] = u" : ";
        translation_[u"  Config_Text_NumberTag"] = u" #";
        translation_[u"  Config_Text_FloatSeparator"] = u".";
        translation_[u"  Config_Text_ThousandsSeparator"] = WideText();
    }
    // The unit forms were made with the old translations and have to go. The generation is raised
    // after the new translations are in place: threads that keep forms of their own compare it and
    // drop theirs when it differs.
    unitForms_.clear();
    translationGeneration_.fetch_add(1, std::memory_order_acq_rel);
    // Tables already loaded are translated again now. The others need nothing here, because
    // FieldTableLocked translates a table with the language in force when it first loads it.
    for (size_t kind = 0; kind < kKindCount; ++kind) {
        if (fieldTables_[kind] && fieldTables_[kind]->IsLoaded()) TranslateFieldTableLocked(kind);
    }
}

// A plain lookup: an absent key reads as itself. The table is not grown by lookups,
// so terms met in files cannot make it grow without bound.
WideText LibraryConfig::LookupTranslationLocked(const WideText& key) const {
    const FoundTranslation found = FindTranslationLocked(key);
    return found.Found ? found.Text() : key;
}

LibraryConfig::FoundTranslation LibraryConfig::FindTranslationLocked(std::u16string_view key) const {
    FoundTranslation found;
    // The program's own table is searched before the English lines, so its texts win. Found is
    // kept apart from the text because a translation may be empty. Wide points into translation_,
    // so the result may be used only while the lock is held.
    if (!translation_.empty()) {
        const auto it = translation_.find(key);
        if (it != translation_.end()) {
            found.Found = true;
            found.Wide = &it->second;
            return found;
        }
    }
    if (englishTranslations_ != nullptr) found.Found = englishTranslations_->Find(key, found.English);
    return found;
}

void LibraryConfig::TranslateFieldTable(size_t kind) {
    if (kind >= kKindCount) return;
    SectionLockScope scope(lock_);
    if (fieldTables_[kind] && fieldTables_[kind]->IsLoaded()) TranslateFieldTableLocked(kind);
}

void LibraryConfig::TranslateFieldTableLocked(size_t kind) {
    // Readers may hold the current snapshot: a copy (which shares its rows) is translated and
    // published.
    auto table = std::make_shared<FieldDefinitionTable>(*fieldTables_[kind]);
    // The copy is finished before it takes the place of the current table, so no reader sees it
    // half translated. The earlier table lives on until the last reader gives up its reference.
    TranslateRowsLocked(*table);
    fieldTables_[kind] = std::move(table);
}

namespace {

void WidenInto(WideText& to, std::string_view ascii) {
    to.resize(ascii.size());
    // The cast to unsigned char matters where char is signed: byte 0xE9 would otherwise widen to
    // 0xFFE9 instead of 0x00E9. Writing into a given text lets the callers reuse its memory from
    // row to row.
    for (size_t i = 0; i < ascii.size(); ++i) to[i] = static_cast<unsigned char>(ascii[i]);
}

// Appends a found translation.
template <typename Found>
void PutTranslation(WideText& out, const Found& found) {
    if (found.Wide != nullptr) out += *found.Wide;
    else AppendAscii(out, found.English);
}

// Appends the translated name of a field (column 4): its "/String" suffixes dropped unless the
// language is raw, then each side of its first "/" translated, a part without a translation
// as it stands. find(part) gives the part's translation.
template <typename Find>
void AppendTranslatedName(WideText& out, std::string_view nameBytes, bool raw, Find&& find, WideText& wideName,
                          WideText& stripped) {
    auto append = [&](std::u16string_view part) {
        const auto found = find(part);
        if (found.Found) PutTranslation(out, found);
        else out += part;
    };
    WidenInto(wideName, nameBytes);
    // This view points into wideName and later, perhaps, into stripped, both owned by the caller.
    // Neither may be changed while a part of the name is still to be looked up.
    std::u16string_view name = wideName;
    if (raw) {
        append(name);
        return;
    }
    // The name's units are its bytes: the search runs over the bytes.
    const size_t first = nameBytes.find("/String");
    // In "Duration/String3" the suffix starts at 8 and the digit stands at 15, so the quick way
    // joins the first 8 characters with what follows position 15, and "Duration" is left.
    // "Format/String" has no digit behind it and loses the bare suffix.
    if (first != std::string_view::npos) {
        // Each of these in turn, where it first stands in what the ones before left.
        static const char16_t* const suffixes[10] = {
            u"/String1", u"/String2", u"/String3", u"/String4", u"/String5",
            u"/String6", u"/String7", u"/String8", u"/String9", u"/String",
        };
        // Most names hold one "/String", perhaps with a digit: only the suffix of that digit,
        // or the bare one, stands in them, and what is left holds no other unless joining
        // the two sides made one.
        const size_t after = first + 7;
        const bool alone = name.find(u"/String", first + 1) == std::u16string_view::npos;
        const bool digit = after < name.size() && name[after] >= u'1' && name[after] <= u'9';
        stripped.assign(name.substr(0, first));
        stripped.append(name.substr(digit ? after + 1 : after));
        // The long way is needed when the name holds a second "/String", or when removing a
        // numbered one has joined a new one: "A/Str/String1ing" first becomes "A/String", and the
        // bare suffix, last in the list, must still go. After a bare suffix nothing further is
        // tried, so a newly joined one stays, just as in the loop.
        if (!alone || (digit && stripped.find(u"/String") != WideText::npos)) {
            stripped.assign(name);
            for (const char16_t* suffix : suffixes) {
                const std::u16string_view s(suffix);
                const size_t at = stripped.find(s);
                if (at != WideText::npos) stripped.erase(at, s.size());
            }
        }
        name = stripped;
    }
    const size_t slash = name.find(u'/');
    // The name is cut at its first "/" alone: "A/B/C" is looked up as "A" and as "B/C". A side
    // without a translation is kept as it stands, so the slash and the order of the parts survive.
    if (slash != std::u16string_view::npos) {
        append(name.substr(0, slash));
        out += u'/';
        append(name.substr(slash + 1));
    } else {
        append(name);
    }
}

// Appends the translated measure (column 5): the measure's translation, or the part itself;
// for a row without a measure the translation of the empty text, when there is one.
template <typename Find, typename Found>
void AppendTranslatedMeasure(WideText& out, std::string_view measureBytes, const Found& emptyMeasure, Find&& find,
                             WideText& measureName) {
    if (!measureBytes.empty()) {
        WidenInto(measureName, measureBytes);
        const auto found = find(std::u16string_view(measureName));
        if (found.Found) PutTranslation(out, found);
        else out += measureName;
    } else if (emptyMeasure.Found) {
        PutTranslation(out, emptyMeasure);
    }
}

}  // namespace

// Fills the translated columns of a table nobody else can see yet, with the lock held because it
// reads the translations. The table must have a source, since it is used here without a test.
void LibraryConfig::TranslateRowsLocked(FieldDefinitionTable& table) const {
    const FieldDefinitionTable::Source& source = *table.source_;
    WideText& out = table.translated_;
    std::vector<size_t>& bounds = table.translatedBounds_;
    out.clear();
    bounds.clear();
    // Under the built-in English alone, which never changes, a row's translated cells are made
    // when they are first read (most never are); any other language is applied to every row now.
    table.english_ = translation_.empty() && !languageIsRaw_ ? englishTranslations_ : nullptr;
    // The bounds are all zero in this case, as no text is laid out in advance, and the fresh slots
    // make GetCell work out each cell when it is first asked for.
    if (table.english_ != nullptr) {
        bounds.assign(source.RowCount * FieldDefinitionTable::kTranslatedColumns + 1, 0);
        table.ResetTranslatedTexts();
        return;
    }
    bounds.reserve(source.RowCount * FieldDefinitionTable::kTranslatedColumns + 1);
    // All translated texts stand in one long text, and the bounds mark where each begins and ends,
    // two per row. With names of 6 and 5 units and measures of 0 and 3, the bounds are 0, 6, 6,
    // 11, 14, and the measure of the second row is the part from 11 to 14.
    bounds.push_back(0);
    auto find = [this](std::u16string_view part) { return FindTranslationLocked(part); };
    // Most rows have no measure: the translation of the empty text is looked up once.
    const FoundTranslation emptyMeasure = FindTranslationLocked(std::u16string_view());
    // These texts are made outside the loop so that their memory serves all rows.
    WideText wideName, stripped, measureName;
    for (size_t row = 0; row < source.RowCount; ++row) {
        AppendTranslatedName(out, source.Cell(row, 0), languageIsRaw_, find, wideName, stripped);
        bounds.push_back(out.size());
        AppendTranslatedMeasure(out, source.Cell(row, 2), emptyMeasure, find, measureName);
        bounds.push_back(out.size());
    }
    table.ResetTranslatedTexts();
}

// Makes one translated cell from the parsed row and the English index, neither of which changes,
// so GetCell may call it without the lock. The raw flag is fixed to false because a table keeps a
// pointer to the English index only when the language is not raw.
WideText LibraryConfig::EnglishTranslatedCell(const FieldDefinitionTable::Source& source, size_t row, size_t column,
                                              const EnglishLineIndex& english) {
    auto find = [&english](std::u16string_view part) {
        FoundTranslation found;
        found.Found = english.Find(part, found.English);
        return found;
    };
    WideText out, first, second;
    if (column == FieldDefinitionTable::kTranslatedColumn) {
        AppendTranslatedName(out, source.Cell(row, 0), false, find, first, second);
    } else {
        AppendTranslatedMeasure(out, source.Cell(row, 2), find(std::u16string_view()), find, first);
    }
    return out;
}

WideText LibraryConfig::TranslateTerm(const WideText& term) const {
    SectionLockScope scope(lock_);
    // A term joined with " / " is translated piece by piece: "A / B" looks up "A" and "B" and puts
    // the same separator between the results. A piece without a translation stays, so a term in
    // which nothing is known comes back unchanged. The lock is held throughout, so all pieces use
    // the same language.
    if (term.find(u" / ") == WideText::npos) return LookupTranslationLocked(term);
    WideText result;
    bool first = true;
    for (const WideText& item : SplitPlain(term, u" / ")) {
        if (!first) result += u" / ";
        first = false;
        result += LookupTranslationLocked(item);
    }
    return result;
}

const LibraryConfig::UnitForms& LibraryConfig::UnitFormsLocked(const WideText& unit) const {
    const auto found = unitForms_.find(unit);
    if (found != unitForms_.end()) return found->second;
    // Units may come from many places, so the cache is bounded: at 256 entries it is emptied and
    // fills up again. References given out earlier end with that, which is why the callers copy
    // the forms while they hold the lock.
    if (unitForms_.size() >= 256) unitForms_.clear();
    UnitForms forms;
    // The forms are found by appending a digit to the unit's key: for the key " byte" these are "
    // byte0" to " byte3", and the key by itself gives the plain form. The two separators are
    // stored along with them, so that formatting a number needs one lookup.
    forms.Zero = TranslateTerm(unit + u"0");
    forms.One = TranslateTerm(unit + u"1");
    forms.Two = TranslateTerm(unit + u"2");
    forms.Three = TranslateTerm(unit + u"3");
    forms.Plain = TranslateTerm(unit);
    forms.FloatSeparator = TranslateTerm(WideText(u"  Config_Text_FloatSeparator"));
    forms.ThousandsSeparator = TranslateTerm(WideText(u"  Config_Text_ThousandsSeparator"));
    return unitForms_.emplace(unit, std::move(forms)).first->second;
}

namespace {

// The number a text of plain digits stands for, as ParseUInt32 reads it, when a fraction of
// zeros alone may follow ("100", "100.0"); false for any other text. Up to nine digits, so
// that the value cannot overflow.
bool ReadPlainCount(const WideText& value, uint32_t& n) {
    n = 0;
    size_t i = 0;
    for (; i < value.size() && value[i] >= u'0' && value[i] <= u'9'; ++i) {
        // Nine digits reach at most 999999999, which fits in 32 bits, and a tenth digit gives the
        // text back to the general reading. On a false answer n may hold part of the number, so
        // the caller must set it again.
        if (i == 9)
            return false;
        n = n * 10 + static_cast<uint32_t>(value[i] - u'0');
    }
    if (i == 0)
        return false;
    if (i == value.size())
        return true;
    if (value[i] != u'.')
        return false;
    // A fraction of zeros raises nothing: the value read as a whole number stays.
    for (++i; i < value.size(); ++i)
        if (value[i] != u'0')
            return false;
    return true;
}

}  // namespace

const LibraryConfig::UnitForms& LibraryConfig::UnitFormsOf(const WideText& unit) const {
    // The unit forms this thread used last, for the translations of one generation: most
    // numbers with a unit name one of a handful of units, and these serve them without
    // the lock.
    constexpr size_t kSlots = 8;
    struct KeptUnitForms {
        struct Slot {
            // All bits set marks a slot that was never filled, as no real generation gets that
            // high in practice. An unused slot therefore cannot pass for one that holds an empty
            // unit.
            uint64_t Generation = ~0ULL;
            WideText Unit;
            UnitForms Forms;
        };
        std::array<Slot, kSlots> Slots;
        size_t Next = 0;
        size_t Last = 0;
    };
    // Only the library's own configuration keeps them: another (a test's) may stand where
    // an earlier one stood, with the same generation and other translations.
    if (this != &Instance()) {
        SectionLockScope scope(lock_);
        // The copy belongs to the thread, so it outlives the lock. The next call on this path
        // overwrites it, and a caller must not keep the reference across two units.
        static thread_local UnitForms scratch;
        scratch = UnitFormsLocked(unit);
        return scratch;
    }
    static thread_local KeptUnitForms kept;
    // Read before the forms: a change in between makes the next call take them again.
    const uint64_t generation = GetTranslationGeneration();
    // A kept slot counts only if it is from the present generation and for exactly this unit.
    // After a change of language every slot fails the first test and is replaced as the units are
    // asked for again.
    auto holds = [&](const KeptUnitForms::Slot& slot) {
        return slot.Generation == generation && slot.Unit.size() == unit.size() &&
               std::char_traits<char16_t>::compare(slot.Unit.data(), unit.data(), unit.size()) == 0;
    };
    // The unit asked last is most often asked again.
    if (holds(kept.Slots[kept.Last]))
        return kept.Slots[kept.Last].Forms;
    for (size_t i = 0; i < kSlots; ++i) {
        if (holds(kept.Slots[i])) {
            kept.Last = i;
            return kept.Slots[i].Forms;
        }
    }
    // The slots are replaced in turn: the ninth unit takes the place of the first, without regard
    // to which was used last. A reference to the forms in that slot then shows the new unit, so it
    // must not be held across calls.
    kept.Last = kept.Next;
    KeptUnitForms::Slot& slot = kept.Slots[kept.Next];
    kept.Next = (kept.Next + 1) % kSlots;
    {
        SectionLockScope scope(lock_);
        // The forms are copied while the lock is held, because UnitFormsLocked answers a reference
        // into the shared cache, which another thread may empty as soon as the lock is free.
        slot.Forms = UnitFormsLocked(unit);
    }
    slot.Unit = unit;
    slot.Generation = generation;
    return slot.Forms;
}

WideText LibraryConfig::FormatNumberWithUnit(const WideText& value, const WideText& unit, bool isFloat) const {
    if (value.empty()) return WideText();
    // The thread's own copy: valid until this thread asks for the forms of other units.
    const UnitForms& forms = UnitFormsOf(unit);
    // An empty singular form marks a unit without numbered forms. Value and plain form are joined
    // as they stand, without a thousands separator or a change of the decimal point.
    if (forms.One.empty()) return value + forms.Plain;

    // 0 zero form, 1 singular, 2 and 3 the plural forms, -1 a unit that does not change.
    int form = -1;
    if (!isFloat) {
        // Most values are a few plain digits: read them here rather than by the general reading.
        uint32_t n = 0;
        if (!ReadPlainCount(value, n)) n = value.ParseUInt32();
        // The last two digits choose the form. 1 takes the singular, 2 to 4 the first plural and 5
        // to 19 the second. From 20 on, a final digit of 2 to 4 takes the first plural and any
        // other the second: 22 and 102 give form 2, while 21, 101 and 112 give form 3.
        // Translations with a single plural simply have the same text in both.
        const uint32_t tens = (n % 100) / 10;
        const uint32_t units = n % 10;
        if (n == 0) {
            // The single character "0" takes the zero form. A zero written longer, such as "0.0",
            // takes the singular form and keeps its digits.
            form = value.size() == 1 ? 0 : 1;
        } else if (n < 10) {
            form = units == 1 ? 1 : (units <= 4 ? 2 : 3);
        } else if (tens == 1) {
            form = 3;
        } else {
            form = units <= 1 ? 3 : (units <= 4 ? 2 : 3);
        }
    }
    // The zero form replaces number and unit together, so the digit is not put in front of it.
    if (form == 0) return forms.Zero;

    const WideText& word = form == 1 ? forms.One : form == 2 ? forms.Two : form == 3 ? forms.Three : forms.Plain;
    // The decimal point is read from the library's own formatting of 0.0 with one decimal, as the
    // second character of the result, so that values made by the same formatting are cut at the
    // right place. It is found once per process.
    static const char16_t decimalPoint = [] {
        const WideText zero = WoxLib::FormatFloat64(0.0, 1);
        return zero.size() > 1 ? zero[1] : u'.';
    }();
    // The text is put together in one pass: the digits before the point (with one
    // thousands separator three digits before it), the point, the rest, the word.
    const size_t found = value.find(decimalPoint);
    const size_t point = found == WideText::npos ? value.size() : found;
    // With "," and "." as the separators, "1234.5" has its point at 4 and becomes "1", ",", "234",
    // ".", "5" and then the word. "123" has no more than three digits and gets no separator.
    // Without a decimal point, point is the length of the value, so the count runs from the end.
    const bool thousands = point > 3;
    WideText text;
    text.reserve(value.size() + forms.FloatSeparator.size() + forms.ThousandsSeparator.size() + word.size());
    if (thousands) {
        text.append(value, 0, point - 3);
        text += forms.ThousandsSeparator;
        text.append(value, point - 3, 3);
    } else {
        text.append(value, 0, point);
    }
    if (found != WideText::npos) {
        text += forms.FloatSeparator;
        text.append(value, point + 1, WideText::npos);
    }
    text += word;
    return text;
}

WideText TranslateTerm(const WideText& term) { return LibraryConfig::Instance().TranslateTerm(term); }

WideText FormatNumberWithUnit(const WideText& value, const WideText& unit, bool isFloat) {
    return LibraryConfig::Instance().FormatNumberWithUnit(value, unit, isFloat);
}

// ---------------------------------------------------------------------------------------
// Report form

void LibraryConfig::SetInform(const WideTextTable& table) {
    const WideText first = table.GetCell(0, 0);
    // "Details" is a request for the trace and not a report form: its second cell goes to
    // SetTraceLevel and the report form stays as it was.
    if (first == u"Details") {
        SetTraceLevel(WideTextTable(table.GetCell(0, 1)));
    } else {
        // Any other form turns the trace off. The level is passed as a table of one cell, the
        // shape that SetTraceLevel reads as a level and not as a choice of layers.
        WideTextTable zero;
        zero.AppendRowFromText(u"0");
        SetTraceLevel(zero);
        SectionLockScope scope(lock_);
        if (table.JoinText() == u"Summary") {
            reportForm_.clear();
            // The built-in template ends its lines with a line feed, so that separator must be in
            // force for the split. It is set back afterwards, so that the form is joined with
            // "\r\n" again when it is read.
            reportForm_.ChangeSeparator(0, u"\n");
            reportForm_.SplitText(TableText(SummaryTemplateText()));
            reportForm_.ChangeSeparator(0, u"\r\n");
        } else {
            reportForm_.AssignFrom(table);
        }
    }

    SectionLockScope scope(lock_);
    for (auto& row : reportForm_) {
        if (row.size() < 2 || !StartsWith(row[1], u"file://")) continue;
        std::string bytes;
        // Here the whole file counts, zero bytes included, since the text is assigned with its
        // length and in the local code page. When the file cannot be read, bytes is empty and so
        // is the cell.
        ReadOptionFile(row[1].substr(7), kMaxOptionFileSize, bytes);
        WideText text;
        text.AssignLocalCounted(bytes.data(), bytes.size());
        // Line ends become the four visible characters \r\n, so that the template stays one cell
        // of its row. The pairs must be replaced before the single line feeds: the other way
        // round, each pair would keep its carriage return in front of the replacement.
        text.ReplaceText(u"\r\n", u"\\r\\n", 0, WoxLib::kTextReplaceAll);
        text.ReplaceText(u"\n", u"\\r\\n", 0, WoxLib::kTextReplaceAll);
        row[1] = text;
    }
}

void LibraryConfig::SetInformReplace(const WideTextTable& table) {
    SectionLockScope scope(lock_);
    for (const auto& row : table) {
        if (row.size() == 2) reportReplace_.AccessCellByKey(row[0], 1) = row[1];
    }
}

WideText LibraryConfig::GetInform() const {
    SectionLockScope scope(lock_);
    return reportForm_.JoinText();
}

WideText LibraryConfig::GetInformTemplate(const WideText& kindName) const {
    SectionLockScope scope(lock_);
    for (const auto& row : reportForm_) {
        // The first row with this name decides, even when it has no second cell and so gives an
        // empty text. Later rows of the same name are not looked at.
        if (!row.empty() && row[0] == kindName) return row.size() >= 2 ? row[1] : WideText();
    }
    return WideText();
}

// ---------------------------------------------------------------------------------------
// Built-in tables

const std::vector<WideTextList>* LibraryConfig::EntriesOfKey(TableSlot& slot, const WideText& key) {
    // The last key asked is remembered together with its answer, and an answer of null is kept as
    // well, so repeated questions for an unknown key are short too. Nothing clears this memory, so
    // a table must not be loaded anew once a key was asked. The slot is written to, so the caller
    // must hold the lock.
    if (slot.lastValid && slot.lastKey == key) return slot.lastFound;
    slot.lastFound = slot.table.EntriesOf(key);
    slot.lastKey = key;
    slot.lastValid = true;
    return slot.lastFound;
}

const WideText& LibraryConfig::ItemOf(TableSlot& slot, const WideText& key, size_t index) {
    // When a key has several lines, the first one answers. ItemWhere is for keys whose lines
    // differ by kind.
    const std::vector<WideTextList>* entries = EntriesOfKey(slot, key);
    // A key is only indexed from a line, so it has at least one entry.
    if (entries == nullptr || index >= entries->front().size()) return WoxLib::SharedEmptyText();
    return entries->front()[index];
}

const WideText& LibraryConfig::ItemWhere(TableSlot& slot, const WideText& key, size_t index,
                                         const WideText& wanted) {
    const std::vector<WideTextList>* entries = EntriesOfKey(slot, key);
    if (entries == nullptr) return WoxLib::SharedEmptyText();
    // Only the key's first two entries are candidates.
    for (size_t tried = 0; tried < 2 && tried < entries->size(); ++tried) {
        const WoxLib::WideTextList& columns = (*entries)[tried];
        // Column 3 holds the kind letter, so a codec listed once for video and once for audio
        // answers from the line of the wanted kind. A line too short for the asked column is
        // passed over, also when its kind fits.
        if (columns.size() > index && columns.size() > 3 && columns[3] == wanted) return columns[index];
    }
    return WoxLib::SharedEmptyText();
}

void LibraryConfig::FormatTableLocked() {
    // This return keeps the two indexes and the table together: they are built in one pass over
    // the same lines and never changed afterwards.
    if (formats_.table.IsLoaded()) return;
    formats_.table.Load(FormatTableText());
    extensionIndex_.clear();
    formatForEmptyExtension_.clear();
    // Both answer the first format in key order: of the formats that qualify, the least key.
    bool emptyFound = false;
    // The extensions are read from the lines as they stand: no format row is split for them.
    formats_.table.ForEachKeyLine([&](const WideText& key, std::string_view line) {
        const WideText list = WidenAscii(PlainLineCell(line, 6));
        // A format qualifies for an empty extension when its list is empty or names more than one
        // extension; a list with exactly one does not. The flag is needed because
        // formatForEmptyExtension_ starts out empty and would compare below every real key.
        if ((list.empty() || list.find(u' ') != WideText::npos) && (!emptyFound || key < formatForEmptyExtension_)) {
            formatForEmptyExtension_ = key;
            emptyFound = true;
        }
        for (const WideText& extension : SplitPlain(list, u" ")) {
            if (extension.empty()) continue;
            // When two formats share an extension, the smaller key wins whatever the order of the
            // lines: with keys "B" and then "A" for the same extension, "A" replaces "B".
            const auto [it, added] = extensionIndex_.emplace(extension, key);
            if (!added && key < it->second) it->second = key;
        }
    });
}

void LibraryConfig::CodecTableLocked() { codecs_.table.Load(CodecTableText()); }

WideText LibraryConfig::LookupFormat(const WideText& formatName, size_t column) {
    SectionLockScope scope(lock_);
    FormatTableLocked();
    return ItemOf(formats_, formatName, column);
}

const WideTextList* LibraryConfig::FindFormatRow(const WideText& formatName) {
    SectionLockScope scope(lock_);
    FormatTableLocked();
    const std::vector<WideTextList>* entries = EntriesOfKey(formats_, formatName);
    // The pointer is used after the lock is free, so rows of the table must stay where they are
    // once they were given out.
    return entries == nullptr ? nullptr : &entries->front();
}

const WideTextListMap& LibraryConfig::GetFormatTable() {
    SectionLockScope scope(lock_);
    FormatTableLocked();
    return formats_.table.WholeMap();
}

WideText LibraryConfig::FindFormatByExtension(const WideText& extension) {
    SectionLockScope scope(lock_);
    FormatTableLocked();
    if (extension.empty()) return formatForEmptyExtension_;
    // The extension asked for is folded to lower case, but the index holds extensions as the table
    // spells them, so the table has to list them in lower case.
    const auto it = extensionIndex_.find(AsciiLower(extension));
    return it == extensionIndex_.end() ? WideText() : it->second;
}

WideText LibraryConfig::FindParserByExtension(const WideText& extension) {
    // The lock is held over both steps, from the extension to the format and from the format to
    // its column 4, where the parser's name stands. FindFormatByExtension takes it again inside.
    SectionLockScope scope(lock_);
    const WideText format = FindFormatByExtension(extension);
    if (format.empty()) return WideText();
    FormatTableLocked();
    return ItemOf(formats_, format, 4);
}

WideText LibraryConfig::LookupCodec(const WideText& codecId, size_t column) {
    SectionLockScope scope(lock_);
    CodecTableLocked();
    return ItemOf(codecs_, codecId, column);
}

WideText LibraryConfig::LookupCodecOfKind(const WideText& codecId, size_t column, size_t kind) {
    SectionLockScope scope(lock_);
    // Kind 1 gives "V", and the number just past the real kinds gives the blank that stands for no
    // kind. Anything higher gets an empty letter rather than a read past the array.
    const WideText letter = kind <= kKindCount ? WideText(kKindLetters[kind]) : WideText();
    CodecTableLocked();
    return ItemWhere(codecs_, codecId, column, letter);
}

std::array<const WideTextList*, 2> LibraryConfig::FindCodecRowsOfKind(const WideText& codecId, size_t kind) {
    SectionLockScope scope(lock_);
    const WideText letter = kind <= kKindCount ? WideText(kKindLetters[kind]) : WideText();
    CodecTableLocked();
    std::array<const WideTextList*, 2> rows{};
    const std::vector<WideTextList>* entries = EntriesOfKey(codecs_, codecId);
    if (entries == nullptr) return rows;
    size_t found = 0;
    // The same candidates as ItemWhere: the key's first two entries, of the kind.
    for (size_t tried = 0; tried < 2 && tried < entries->size(); ++tried) {
        const WoxLib::WideTextList& columns = (*entries)[tried];
        // Matching rows are stored from the front, so a caller may stop at the first null. Getting
        // the rows lets it read several columns with one lookup, where LookupCodecOfKind would
        // search for each.
        if (columns.size() > 3 && columns[3] == letter) rows[found++] = &columns;
    }
    return rows;
}

WideText LibraryConfig::LookupCodecId(size_t kind, size_t family, const WideText& codecId, size_t column) {
    // The codec tables are built in and never change: the last answer is kept per thread,
    // as the tracks of a file mostly share their codec and each asks when it is set up.
    struct Last {
        bool Known = false;
        size_t Kind = 0;
        size_t Family = 0;
        size_t Column = 0;
        WideText CodecId;
        WideText Answer;
    };
    thread_local Last last;
    // The numbers are compared first and the text last, as the costliest test. An empty answer is
    // kept like any other, so a code that is not listed also costs one lookup for a run of tracks.
    if (last.Known && last.Kind == kind && last.Family == family && last.Column == column &&
        last.CodecId.size() == codecId.size() &&
        std::memcmp(last.CodecId.data(), codecId.data(), codecId.size() * sizeof(char16_t)) == 0)
        return last.Answer;
    WideText answer;
    {
        // FindCodecIdRow takes the lock on its own, but it is held here as well so that the cell
        // is copied before any other thread can enter the table.
        SectionLockScope scope(lock_);
        const WideTextList* row = FindCodecIdRow(kind, family, codecId);
        if (row != nullptr && column < row->size())
            answer = (*row)[column];
    }
    last.Kind = kind;
    last.Family = family;
    last.Column = column;
    last.CodecId = codecId;
    last.Answer = answer;
    last.Known = true;
    return answer;
}

const WideTextList* LibraryConfig::FindCodecIdRow(size_t kind, size_t family, const WideText& codecId) {
    // Both numbers index codecIds_, so they are tested before anything else. An unknown pair reads
    // like a code that is not listed.
    if (family >= kFamilyCount || kind >= kKindCount) return nullptr;
    SectionLockScope scope(lock_);
    TableSlot& slot = codecIds_[family][kind];
    const bool fold = family == kRiffFamily;
    if (!slot.table.IsLoaded()) {
        slot.table.Load(CodecIdTableText(static_cast<int>(family), static_cast<int>(kind)));
        // Writers spell RIFF FourCCs in either case ('xvid', 'XVID'): a code the table does not
        // hold as written is matched without case, to the first such key in key order (the
        // least). Rows whose codes differ only in case keep their own entries, since the exact
        // spelling is looked up first.
        if (fold) {
            // Every line of a key gives the same answer again: its rows need not be split.
            slot.table.ForEachKeyLine([&](const WideText& key, std::string_view) {
                const auto [it, added] = slot.foldedKeys.emplace(AsciiLower(key), key);
                if (!added && key < it->second) it->second = key;
            });
        }
    }
    const std::vector<WideTextList>* found = EntriesOfKey(slot, codecId);
    if (fold && found == nullptr) {
        // If the table holds "XVID" and "xvid" is asked, the exact search finds nothing, the
        // folded key leads to the spelling "XVID", and that is searched again. In families other
        // than RIFF the spelling must match exactly.
        const auto it = slot.foldedKeys.find(AsciiLower(codecId));
        if (it != slot.foldedKeys.end()) found = EntriesOfKey(slot, it->second);
    }
    return found == nullptr ? nullptr : &found->front();
}

WideText LibraryConfig::LookupIso639Short(const WideText& threeLetterCode) {
    SectionLockScope scope(lock_);
    iso639LongToShort_.table.Load(Iso639LongToShortText());
    return ItemOf(iso639LongToShort_, AsciiLower(threeLetterCode), 1);
}

WideText LibraryConfig::LookupIso639Long(const WideText& twoLetterCode) {
    SectionLockScope scope(lock_);
    iso639ShortToLong_.table.Load(Iso639ShortToLongText());
    return ItemOf(iso639ShortToLong_, AsciiLower(twoLetterCode), 1);
}

// The list is turned into its table text before the lock is taken, and an unknown value returns
// there, so it never reaches the index into encoderVersions_.
WideText LibraryConfig::LookupEncoderVersion(EncoderVersionList list, const WideText& key, size_t column) {
    std::string_view text;
    switch (list) {
        case EncoderVersionList::DivxBuild: text = DivxBuildText(); break;
        case EncoderVersionList::XvidBuild: text = XvidBuildText(); break;
        case EncoderVersionList::MainConceptAvc: text = MainConceptAvcVersionText(); break;
        case EncoderVersionList::VorbisEncoder: text = VorbisEncoderVersionText(); break;
        default: return WideText();
    }
    SectionLockScope scope(lock_);
    TableSlot& slot = encoderVersions_[static_cast<int>(list)];
    slot.table.Load(text);
    return ItemOf(slot, key, column);
}

WideText LibraryConfig::FindLanguageCodeByName(const WideText& name) const {
    // The English text never changes, so its name -> code index is built once.
    // A key's last line gives its name; of the keys whose names read alike without case, the
    // first in key order (the least) gives the code.
    static const std::unordered_map<WideText, WideText> codes = [] {
        // A line "Language_fr;French" is first stored under its whole key, then under "french",
        // and last gives "french" the code "fr"; nine characters are the length of "Language_".
        // Taking the least key among equal names makes the answer independent of the order in
        // which the map is walked.
        TextIndex<WideText> names;
        ForEachTableLine(LanguageEnglishText(), [&](std::string_view line) {
            const size_t semicolon = line.find(';');
            if (semicolon == std::string_view::npos || line.substr(0, 9) != "Language_") return;
            names.insert_or_assign(WidenAscii(line.substr(0, semicolon)), WidenAscii(line.substr(semicolon + 1)));
        });
        std::unordered_map<WideText, WideText> keys;  // lower-cased name -> key
        for (const auto& [key, text] : names) {
            const auto [it, added] = keys.emplace(AsciiLower(text), key);
            if (!added && key < it->second) it->second = key;
        }
        std::unordered_map<WideText, WideText> index;
        for (auto& [lowered, key] : keys) index.emplace(lowered, key.substr(9));
        return index;
    }();
    const auto it = codes.find(AsciiLower(name));
    return it == codes.end() ? WideText() : it->second;
}

// ---------------------------------------------------------------------------------------
// Field definitions

FieldDefinitionTableRef LibraryConfig::FieldTableLocked(size_t kind) {
    // A table is parsed and translated when it is first needed, in the language then in force. The
    // test before the translation is required, because a table without rows has no source to read.
    if (!fieldTables_[kind] || !fieldTables_[kind]->IsLoaded()) {
        auto table = std::make_shared<FieldDefinitionTable>(FieldTableText(static_cast<int>(kind)));
        // No reader holds the new table yet: it is translated in place.
        if (table->IsLoaded()) TranslateRowsLocked(*table);
        fieldTables_[kind] = std::move(table);
    }
    return fieldTables_[kind];
}

FieldDefinitionTableRef LibraryConfig::GetFieldDefinitionTable(size_t kind) {
    if (kind >= kKindCount) {
        // A kind out of range gets an empty table instead of null, so callers can use the result
        // without a test, as the count and the index search below do.
        static const FieldDefinitionTableRef empty = std::make_shared<FieldDefinitionTable>();
        return empty;
    }
    SectionLockScope scope(lock_);
    // The caller receives a counted reference to the present snapshot. It stays whole and
    // unchanged after the lock is free, even if SetLanguage publishes a new one in the meantime.
    return FieldTableLocked(kind);
}

WideText LibraryConfig::GetFieldDefinition(size_t kind, size_t row, size_t column) {
    if (kind >= kKindCount) return WideText();
    SectionLockScope scope(lock_);
    return FieldTableLocked(kind)->GetCell(row, column);
}

size_t LibraryConfig::GetFieldDefinitionCount(size_t kind) {
    return GetFieldDefinitionTable(kind)->RowCount();
}

size_t LibraryConfig::FindFieldIndex(size_t kind, const WideText& name, size_t column) {
    // Each language's copy shares the same rows, so an index found here stays valid after a change
    // of language. A name in a translated column, however, is searched in the snapshot of this
    // moment.
    return GetFieldDefinitionTable(kind)->FindRow(name, column);
}

// ---------------------------------------------------------------------------------------
// Information texts

// Built from freshly parsed copies of the field texts: the tables in use (and their
// translated columns) stay as they are, so a report made afterwards is unchanged.
WideText LibraryConfig::ListParametersCsv() {
    WideTextTable out;
    for (size_t kind = 0; kind < kKindCount; ++kind) {
        const WideTextTable rows = SplitLfTable(FieldTableText(static_cast<int>(kind)));
        // Each kind begins with a row that holds its name, taken from column 1 of its "StreamKind"
        // row, or nothing when there is none. The rows after it give the field name and the
        // description in column 6. An empty row separates two kinds, and none follows the last.
        const size_t kindRow = rows.FindRow(u"StreamKind", 0);
        WideTextList head;
        head.push_back(kindRow == WideTextTable::npos ? WideText() : rows.GetCell(kindRow, 1));
        out.AppendRow(head);
        for (const auto& row : rows) {
            if (row.empty() || row[0].empty()) continue;
            WideTextList line;
            line.push_back(row[0]);
            line.push_back(row.size() > 6 ? row[6] : WideText());
            out.AppendRow(line);
        }
        if (kind + 1 < kKindCount) out.AppendRow(WideTextList());
    }
    return out.JoinText();
}

WideText LibraryConfig::ListParameters() {
    WideTextTable table(ListParametersCsv());
    for (size_t row = 0; row < table.size(); ++row) {
        // Cell 1 first: growing the row may move cell 0.
        if (table.AccessCell(row, 1).empty()) {
            table.AccessCell(row, 0);
            continue;
        }
        WideText& name = table.AccessCell(row, 0);
        // The name is brought to exactly 25 characters: "Format" gets 19 blanks and, with " :",
        // ends at 27. A longer name is cut, which keeps the column straight. Rows without a
        // description, such as the kind names, were passed over above and are not padded.
        name.resize(25, u' ');
        name += u" :";
    }
    // The separators are changed after the text was split with the standard ones and before it is
    // joined. Without quotes, descriptions that hold a separator are printed as they are, so this
    // text is for reading and not for splitting again.
    table.ChangeSeparator(0, GetLineSeparator());
    table.ChangeSeparator(1, u" ");
    table.ChangeQuote(WideText());
    return table.JoinText();
}

WideText LibraryConfig::ListCodecs() {
    SectionLockScope scope(lock_);
    WideText out;
    CodecTableLocked();
    for (const auto& [key, columns] : codecs_.table.WholeMap()) {
        out += columns.JoinText();
        // Lines end with "\r\n" whatever line separator is set, unlike in ListParameters, which
        // uses the option.
        out += u"\r\n";
    }
    return out;
}

WideText LibraryConfig::GetVersionText() { return WideText(u"LumoraLib - v0.7.54"); }

WideText LibraryConfig::GetUrlText() { return WideText(u"https://quillon.example.org"); }

}  // namespace LumoraLib
