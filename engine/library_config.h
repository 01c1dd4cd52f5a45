// LibraryConfig: the library-wide configuration. One instance serves the whole
// process (LibraryConfig::Instance()); it holds every option that is not per file,
// the separators and number punctuation of texts, the translation table, the report
// form, the custom mappings and the library-wide event receiver, and it owns the
// built-in tables (formats, codecs, field definitions, ISO 639 codes, encoder
// versions), each read from its compiled-in text the first time it is needed: a field
// table whole, a keyed table as an index of its keys whose rows are split when their key
// is first asked for.
//
// Every accessor takes the instance's re-entrant lock for the length of the call and
// hands texts out as copies. Field definition tables are handed out as immutable
// snapshots: a language change or a reload publishes a new snapshot and never
// rewrites one that a reader may hold.
#pragma once

#include <atomic>
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/events.h"
#include "engine/table_text.h"
#include "engine/tables/language_texts.h"
#include "framework/stream_kind.h"
#include "util/section_lock.h"
#include "util/wide_text.h"
#include "util/wide_text_list.h"
#include "util/wide_text_map.h"

namespace LumoraLib {

using WoxLib::WideText;
using WoxLib::WideTextList;
using WoxLib::WideTextListMap;
using WoxLib::WideTextMap;
using WoxLib::WideTextTable;

// The built-in field definitions of one stream kind. Row index = parameter index;
// columns as FieldInfoKind. A snapshot never changes once it is handed out, so the
// references it gives stay valid for as long as the caller holds the snapshot.
//
// A run reads a few dozen of a table's thousands of cells: the rows are kept as views of the
// compiled-in text (shared by every snapshot of the kind), and a cell becomes a text the first
// time it is asked for. Columns 4 and 5, the translated name and measure, are made for every
// row when a snapshot is made, from the translations of that moment, into one text of the
// snapshot's own. Every row holds at least those six cells.
class FieldDefinitionTable {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    FieldDefinitionTable() = default;
    // The rows of a plain built-in text, one a line, untranslated (columns 4 and 5 empty).
    explicit FieldDefinitionTable(std::string_view text);
    // A copy shares the rows and holds the same translations.
    FieldDefinitionTable(const FieldDefinitionTable& other);
    FieldDefinitionTable& operator=(const FieldDefinitionTable& other) = delete;
    ~FieldDefinitionTable();

    size_t RowCount() const { return source_ ? source_->RowCount : 0; }
    bool IsLoaded() const { return RowCount() != 0; }
    // The cell, or the shared empty text when the row or the column does not exist.
    const WideText& GetCell(size_t row, size_t column) const;
    // The cell as the built-in text holds it (ASCII, one byte a unit of what GetCell gives),
    // for every column but the translated 4 and 5 (empty there): no text is made.
    std::string_view PlainCell(size_t row, size_t column) const;
    // The cells of the row (at least six once it exists).
    size_t CellCount(size_t row) const;
    // The first row whose cell in `column` equals the name exactly; npos when none.
    // Columns 0 (names) and 4 (translated names) answer from an index; others scan.
    size_t FindRow(const WideText& name, size_t column = 0) const;

private:
    friend class LibraryConfig;
    static constexpr size_t kTranslatedColumn = 4;
    static constexpr size_t kTranslatedColumns = 2;  // 4 and 5
    static constexpr size_t kLeastCells = kTranslatedColumn + kTranslatedColumns;

    // The rows of the text, shared by the snapshots of a kind.
    struct Source {
        explicit Source(std::string_view text);
        ~Source();
        std::string_view Cell(size_t row, size_t column) const;
        size_t CellCount(size_t row) const {
            const size_t n = RowCells[row + 1] - RowCells[row];
            return n > kLeastCells ? n : kLeastCells;
        }
        size_t RowCount = 0;
        std::vector<std::string_view> Cells;  // every row's cells, one row after the other
        std::vector<uint32_t> RowCells;       // the first cell of each row, and the end
        // The rows by name: the first row of a name, open-addressed, at most half full
        // (0 for none, else the row plus one).
        std::vector<uint32_t> NameIndex;
        size_t NameMask = 0;
        // The cells made into texts, in the order of Cells, each once, whichever thread
        // asks first.
        std::unique_ptr<std::atomic<const WideText*>[]> Texts;
    };
    // The cell's text: made the first time it is asked for, kept in `slot`.
    static const WideText& TextOf(std::atomic<const WideText*>& slot, std::u16string_view units);
    static const WideText& TextOf(std::atomic<const WideText*>& slot, std::string_view ascii);
    std::u16string_view TranslatedCell(size_t row, size_t column) const {
        const size_t at = row * kTranslatedColumns + (column - kTranslatedColumn);
        return std::u16string_view(translated_).substr(translatedBounds_[at],
                                                      translatedBounds_[at + 1] - translatedBounds_[at]);
    }
    // A translated cell as a view: of the snapshot's text, or of the cell's made text.
    std::u16string_view TranslatedView(size_t row, size_t column) const {
        return english_ != nullptr ? std::u16string_view(GetCell(row, column)) : TranslatedCell(row, column);
    }
    void ResetTranslatedTexts();

    std::shared_ptr<const Source> source_;
    // Set when the snapshot's translations are the built-in English ones alone (the index of
    // them, which never changes): columns 4 and 5 are then made cell by cell when first read.
    const EnglishLineIndex* english_ = nullptr;
    // Columns 4 and 5 of every row, one after the other, and where each begins (and the end).
    WideText translated_;
    std::vector<size_t> translatedBounds_;
    std::unique_ptr<std::atomic<const WideText*>[]> translatedTexts_;
    // The translated names are searched for rarely: their index is built by the first search
    // (once, whichever thread asks).
    mutable std::unordered_map<std::u16string_view, size_t> translatedIndex_;
    mutable std::once_flag translatedIndexBuilt_;
};
using FieldDefinitionTableRef = std::shared_ptr<const FieldDefinitionTable>;

// The encoder version lists that the MPEG-4 Visual, AVC and Vorbis comment parsers read.
enum class EncoderVersionList : int { DivxBuild = 0, XvidBuild = 1, MainConceptAvc = 2, VorbisEncoder = 3 };

class LibraryConfig {
public:
    static constexpr size_t kKindCount = 7;     // General .. Menu
    static constexpr size_t kFamilyCount = 4;   // Matroska, MPEG-4/QuickTime, RealMedia, RIFF
    static constexpr uint64_t kAllBits = ~static_cast<uint64_t>(0);
    // The most bytes a "file://" option value may read; a larger file reads as empty.
    static constexpr uint64_t kMaxOptionFileSize = 1048576;

    // The process-wide instance (never destroyed, so it outlives every static user).
    static LibraryConfig& Instance();

    LibraryConfig();
    ~LibraryConfig();
    LibraryConfig(const LibraryConfig&) = delete;
    LibraryConfig& operator=(const LibraryConfig&) = delete;

    // The lock that guards this instance; code elsewhere that reads a value in
    // several steps may hold it around them (it is re-entrant).
    WoxLib::SectionLock& Lock() const { return lock_; }

    // Applies the library defaults once; the constructor does it, so they hold from
    // the first use on. Later calls change nothing: an option set to any value (an
    // empty one too) stays as set and never brings every default back.
    void EnsureDefaults();

    // The option dispatcher: name (case-insensitive, matched whole) and value, the
    // answer text. Options that carry addresses are refused from text.
    WideText SetOption(const WideText& name, const WideText& value);

    // ---- Locked accessors ----
    uint64_t GetComplete() const;
    void SetComplete(uint64_t value);
    void SetBlockMethod(uint64_t value);
    uint64_t GetBlockMethod() const;
    void SetInternet(uint64_t value);
    uint64_t GetInternet() const;
    void SetMultipleValues(uint64_t value);
    uint64_t GetMultipleValues() const;
    void SetParseUnknownExtensions(uint64_t value);
    uint64_t GetParseUnknownExtensions() const;
    void SetShowFiles(const WideTextTable& table);
    void SetParseSpeed(float value);
    float GetParseSpeed() const;
    void SetVerbosity(float value);
    float GetVerbosity() const;
    void SetReadByHuman(bool value);
    bool GetReadByHuman() const;
    void SetLegacyStreamDisplay(bool value);
    bool GetLegacyStreamDisplay() const;
    void SetTraceLevel(const WideTextTable& table);
    float GetTraceLevel() const;
    uint32_t GetTraceLayers() const;
    void SetTraceTimeSectionOnlyFirstOccurrence(bool value);
    bool GetTraceTimeSectionOnlyFirstOccurrence() const;
    void SetTraceFormat(uint32_t format);  // 0 tree, 1 CSV
    uint32_t GetTraceFormat() const;
    void SetDetailsModificator(const WideTextList& list);
    WideText GetDetailsModificator(const WideText& key) const;  // "1", "0" or empty
    void SetDemux(uint8_t level);  // 1 frame, 2 container, 4 elementary
    uint8_t GetDemux() const;
    void SetLineSeparator(const WideText& text);
    WideText GetLineSeparator() const;
    void SetVersion(const WideText& text);
    WideText GetVersion() const;
    void SetColumnSeparator(const WideText& text);
    WideText GetColumnSeparator() const;
    void SetTagSeparator(const WideText& text);
    WideText GetTagSeparator() const;
    void SetQuote(const WideText& text);
    WideText GetQuote() const;
    void SetDecimalPoint(const WideText& text);
    WideText GetDecimalPoint() const;
    void SetThousandsPoint(const WideText& text);
    WideText GetThousandsPoint() const;
    WideText GetStreamMax() const { return WideText(); }
    void SetFormatDetectionMaximumOffset(uint64_t value);
    uint64_t GetFormatDetectionMaximumOffset() const;
    void SetMpegTsMaximumOffset(uint64_t value);
    uint64_t GetMpegTsMaximumOffset() const;
    void SetMpegTsMaximumScanDuration(uint64_t nanoseconds);
    uint64_t GetMpegTsMaximumScanDuration() const;
    void SetMpegTsForceStreamDisplay(bool value);
    bool GetMpegTsForceStreamDisplay() const;

    // ---- Custom mappings ("custommapping" key,sub-key,value) ----
    void SetCustomMapping(const WideText& value);
    // The mapped text, empty when the pair was never set. Looking up adds nothing.
    WideText LookupCustomMapping(const WideText& key, const WideText& subKey) const;
    bool HasCustomMapping(const WideText& key, const WideText& subKey) const;

    // ---- Library-wide event receiver ----
    // The program's own registration: a function and its handle (null unregisters).
    void SetEventCallback(EventCallback callback, uint64_t userHandle);
    // Both values, read together under the lock.
    void GetEventCallback(EventCallback& callback, uint64_t& userHandle) const;
    // Hands the record to the receiver registered at this moment, with its handle,
    // in one hold of the lock (the receiver runs with it held); nothing without one.
    // A receiver the program has just unregistered is never called afterwards.
    void DeliverEvent(const void* record, uint64_t size);
    // The text form of "Event_CallBackFunction": an empty value unregisters the
    // receiver; any other text is refused, as an address never comes from text.
    WideText ParseEventCallbackText(const WideText& value);

    // ---- Language and translation ----
    void SetLanguage(const WideTextTable& table);
    WideText GetLanguage() const { return WideText(); }
    bool GetLanguageIsRaw() const;
    // Rewrites columns 4 and 5 of a loaded field table (a new snapshot).
    void TranslateFieldTable(size_t kind);
    // The translation of a term; parts joined by " / " are translated one by one.
    // A term the table lacks reads as itself.
    WideText TranslateTerm(const WideText& term) const;
    // A number followed by its translated unit word, with the translated decimal
    // point, one thousands separator and the singular or plural form of the unit.
    WideText FormatNumberWithUnit(const WideText& value, const WideText& unit, bool isFloat) const;
    // Changes each time the translations change, so that a caller that keeps what it
    // derived from translated terms knows when to derive it again.
    uint64_t GetTranslationGeneration() const { return translationGeneration_.load(std::memory_order_acquire); }

    // ---- Report form ("inform", "output", "inform_replace") ----
    void SetInform(const WideTextTable& table);
    void SetInformReplace(const WideTextTable& table);
    WideText GetInform() const;
    WideText GetInformTemplate(const WideText& kindName) const;

    // ---- Built-in table lookups (each table loaded on first use) ----
    WideText LookupFormat(const WideText& formatName, size_t column);
    // The format table itself; once loaded it is never changed again.
    const WideTextListMap& GetFormatTable();
    // The format entry (key) whose extension list names this extension, the first in
    // key order; an empty extension gives the first entry whose list is empty or holds
    // several extensions. Empty when none.
    WideText FindFormatByExtension(const WideText& extension);
    // Column 4 (the parser name) of that entry, e.g. "dv" gives "DvDif".
    WideText FindParserByExtension(const WideText& extension);
    // The format's entry, whose items LookupFormat reads; null when the table has none.
    // The table is never changed once loaded, so the row stays valid for the process.
    const WideTextList* FindFormatRow(const WideText& formatName);
    WideText LookupCodec(const WideText& codecId, size_t column);
    WideText LookupCodecOfKind(const WideText& codecId, size_t column, size_t kind);
    // The entries LookupCodecOfKind takes its items from, in the order it tries them (the
    // first of the two that has the item wins); null where there is none. Valid for the
    // process, as above.
    std::array<const WideTextList*, 2> FindCodecRowsOfKind(const WideText& codecId, size_t kind);
    WideText LookupCodecId(size_t kind, size_t family, const WideText& codecId, size_t column);
    // The whole row LookupCodecId reads its items from, for a caller that wants several;
    // null when the table has none. The table is never changed once loaded, so the row
    // stays valid for the process.
    const WideTextList* FindCodecIdRow(size_t kind, size_t family, const WideText& codecId);
    WideText LookupIso639Short(const WideText& threeLetterCode);
    WideText LookupIso639Long(const WideText& twoLetterCode);
    WideText LookupEncoderVersion(EncoderVersionList list, const WideText& key, size_t column);
    // The code of a language named in English ("english" gives "en"); empty when none.
    WideText FindLanguageCodeByName(const WideText& name) const;

    // ---- Field definitions ----
    // The cell (a copy); empty for a kind of 7 or more (nothing loaded) or a missing cell.
    WideText GetFieldDefinition(size_t kind, size_t row, size_t column);
    // The kind's table snapshot; a kind above 6 gives a table with no rows.
    FieldDefinitionTableRef GetFieldDefinitionTable(size_t kind);
    size_t GetFieldDefinitionCount(size_t kind);
    // The parameter index of a field of the kind, looked up in column 0 (names) or
    // 4 (translated names); npos when the kind has no such field.
    size_t FindFieldIndex(size_t kind, const WideText& name, size_t column = 0);

    // ---- Information texts ----
    WideText ListParametersCsv();
    WideText ListParameters();
    WideText ListCodecs();
    static WideText GetVersionText();
    static WideText GetUrlText();

private:
    struct TableSlot {
        KeyedTableText table;
        // Lower-cased key -> the table's first key of that spelling (RIFF FourCC tables only).
        std::unordered_map<WideText, WideText> foldedKeys;
        // The last key asked for and its entries (null when it has none): the fill rules ask
        // for the same key several times in a row. Read and written under the configuration's
        // lock only.
        WideText lastKey;
        const std::vector<WideTextList>* lastFound = nullptr;
        bool lastValid = false;
    };
    // The key's entries in the slot's table (split on first use), or null.
    static const std::vector<WideTextList>* EntriesOfKey(TableSlot& slot, const WideText& key);
    // Item N of the key's first entry, or the shared empty text.
    static const WideText& ItemOf(TableSlot& slot, const WideText& key, size_t index);
    // Item N of the first of the key's first two entries whose item 3 is the wanted text.
    static const WideText& ItemWhere(TableSlot& slot, const WideText& key, size_t index,
                                     const WideText& wanted);

    void FormatTableLocked();
    void CodecTableLocked();
    FieldDefinitionTableRef FieldTableLocked(size_t kind);
    WideText LookupTranslationLocked(const WideText& key) const;
    // A key's translation: a text of the caller's table (or of the raw form's settings), else
    // a line of the English text as its bytes; not found, the key reads as itself.
    struct FoundTranslation {
        bool Found = false;
        const WideText* Wide = nullptr;
        std::string_view English;
        void AppendTo(WideText& text) const {
            if (Wide != nullptr) text += *Wide;
            else AppendAscii(text, English);
        }
        WideText Text() const { return Wide != nullptr ? *Wide : WidenAscii(English); }
    };
    FoundTranslation FindTranslationLocked(std::u16string_view key) const;
    void TranslateFieldTableLocked(size_t kind);
    // Writes columns 4 and 5 of every row from the current translations.
    void TranslateRowsLocked(FieldDefinitionTable& table) const;
    // Cell 4 or 5 of a row under the built-in English alone.
    static WideText EnglishTranslatedCell(const FieldDefinitionTable::Source& source, size_t row, size_t column,
                                          const EnglishLineIndex& english);
    friend class FieldDefinitionTable;
    // A unit's translated words as FormatNumberWithUnit uses them, with the translated
    // separators: made once per unit and translation, so that a number costs no look-up.
    struct UnitForms {
        WideText Zero, One, Two, Three, Plain;
        WideText FloatSeparator, ThousandsSeparator;
    };
    const UnitForms& UnitFormsLocked(const WideText& unit) const;
    // The same forms, from the calling thread's copy of the units it used last (the lock
    // only for a unit met anew or new translations). Valid until the thread's next call.
    const UnitForms& UnitFormsOf(const WideText& unit) const;

    mutable WoxLib::SectionLock lock_;
    bool defaultsApplied_ = false;

    uint64_t mpegTsMaximumScanDuration_ = 0;
    uint64_t formatDetectionMaximumOffset_ = 0;
    uint64_t mpegTsMaximumOffset_ = 0;
    bool mpegTsForceStreamDisplay_ = false;
    uint64_t complete_ = 0;
    uint64_t blockMethod_ = 0;
    uint64_t internet_ = 0;
    uint64_t multipleValues_ = 0;
    uint64_t parseUnknownExtensions_ = 0;
    std::array<uint64_t, 5> showFiles_{};  // Nothing, VideoAudio, VideoOnly, AudioOnly, TextOnly
    float parseSpeed_ = 0;
    float verbosity_ = 0;
    float traceLevel_ = 0;
    bool traceTimeSectionOnlyFirstOccurrence_ = false;
    std::bitset<32> traceLayers_;
    std::map<WideText, bool> detailsModificators_;
    bool languageIsRaw_ = false;
    // Read at every fill of a field with companions: read without the lock.
    std::atomic<bool> readByHuman_{false};
    bool legacyStreamDisplay_ = false;
    uint8_t demux_ = 0;
    WideText version_;
    WideText columnSeparator_;
    WideText lineSeparator_;
    WideText tagSeparator_;
    WideText quote_;
    WideText decimalPoint_;
    WideText thousandsPoint_;
    // The translations: the caller's table, over the English text unless the language is raw
    // (then the raw form's few settings alone). Hashed: the fill rules look a term up for most
    // fields they write. The English lines are indexed once for the process, where they lie.
    TextIndex<WideText> translation_;
    const EnglishLineIndex* englishTranslations_ = nullptr;
    std::atomic<uint64_t> translationGeneration_{0};
    // Emptied with every change of the translations; units come from the field tables and
    // the companion rules, a few dozen at most, but the map is bounded all the same.
    mutable std::unordered_map<WideText, UnitForms> unitForms_;
    WideTextTable reportForm_;
    WideTextTable reportReplace_;
    uint32_t traceFormat_ = 0;

    TableSlot codecIds_[kFamilyCount][kKindCount];
    TableSlot formats_;
    TableSlot codecs_;
    TableSlot encoderVersions_[4];
    TableSlot iso639LongToShort_;
    TableSlot iso639ShortToLong_;
    FieldDefinitionTableRef fieldTables_[kKindCount];

    // Built with the format table: extension -> format name (first in key order).
    std::unordered_map<WideText, WideText> extensionIndex_;
    WideText formatForEmptyExtension_;

    std::map<WideText, std::map<WideText, WideText>> customMappings_;
    EventCallback eventCallback_ = nullptr;
    uint64_t eventUserHandle_ = 0;
};

// The same as LibraryConfig::Instance().TranslateTerm / FormatNumberWithUnit.
WideText TranslateTerm(const WideText& term);
WideText FormatNumberWithUnit(const WideText& value, const WideText& unit, bool isFloat);

}  // namespace LumoraLib
