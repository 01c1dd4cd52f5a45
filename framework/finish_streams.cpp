// Finishing: the pass run once when a parser is done, which derives the fields that
// follow from the others (bit rates, sizes, durations, frame counts), and the
// recognition of numbered image files as one video sequence.
#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "framework/file_analyze.h"
#include "framework/fill_rules_internal.h"
#include "framework/finish_rules.h"
#include "util/disk_file.h"
#include "util/file_path.h"
#include "util/section_lock.h"
#include "util/saturating.h"

namespace LumoraLib {

using FinishRules::FieldIndex;
using FinishRules::NamedField;
using FinishRules::Read;
using WoxLib::WideText;

namespace {

const NamedField kBitRate(u"BitRate");
const NamedField kFrameRate(u"FrameRate");

// Fewer files than this next to a numbered image are taken as unrelated pictures.
constexpr uint64_t kMinimumSequenceLength = 24;

constexpr uint64_t kAll = File__Base::kNone;

using WoxLib::SatAdd;

// A step of the finishing pass for one Video or Audio stream (the common one, then the
// kind's own) reads only that stream, two fields of General stream 0 (Duration and
// Format), the stream counts and what the parser knew before finishing, and writes
// through the store. A step that left the stream and General stream 0 unwritten finds
// the same again while the stream has not been written since and those two General
// fields hold the same texts, and would again write nothing: the later passes pass over
// it. (The container totals between the passes write other General fields, the overall
// bit rate and size, which these steps do not read.)
struct StepMark {
    uint64_t Own = 0;      // the stream's write count when the step last ran
    uint64_t General = 0;  // the version of what the steps read of General stream 0
    bool Quiet = false;    // the step wrote neither
};

// What the steps read of General stream 0, as a version that moves when one of those
// texts changes (looked at only when the stream was written since the last look).
class GeneralReads {
public:
    uint64_t Version(File__Analyze& parser) {
        const std::vector<StreamFieldValues>& general = (*parser.StreamValues)[Stream_General];
        if (general.empty())
            return kAll;
        const StreamFieldValues& values = general[0];
        if (seen_ && values.WriteCount() == writes_)
            return version_;
        // A kind without the field reads it at kNone, past every row: empty.
        const WideText& duration = values[FieldIndex(Stream_General, Generic_Duration)];
        const WideText& format = values[FieldIndex(Stream_General, Generic_Format)];
        if (!seen_ || duration != duration_ || format != format_) {
            duration_ = duration;
            format_ = format;
            ++version_;
        }
        seen_ = true;
        writes_ = values.WriteCount();
        return version_;
    }

private:
    bool seen_ = false;
    uint64_t writes_ = 0;
    uint64_t version_ = 0;
    WideText duration_;
    WideText format_;
};

class StepMarks {
public:
    template <typename Step>
    void Run(File__Analyze& parser, GeneralReads& generalReads, StreamKind kind, uint64_t position, Step step) {
        const std::vector<StreamFieldValues>& streams = (*parser.StreamValues)[kind];
        std::vector<StepMark>& marks = marks_[kind == Stream_Audio];
        // Streams added or removed: what was seen of their places says nothing.
        if (marks.size() != streams.size())
            marks.assign(streams.size(), StepMark());
        StepMark& mark = marks[position];
        const uint64_t own = streams[position].WriteCount();
        const uint64_t general = generalReads.Version(parser);
        if (mark.Quiet && mark.Own == own && mark.General == general)
            return;
        const uint64_t generalWrites = GeneralWrites(parser);
        step();
        mark.Own = own;
        mark.General = general;
        mark.Quiet = position < (*parser.StreamValues)[kind].size() &&
                     (*parser.StreamValues)[kind][position].WriteCount() == own &&
                     GeneralWrites(parser) == generalWrites;
    }

private:
    static uint64_t GeneralWrites(const File__Analyze& parser) {
        const std::vector<StreamFieldValues>& general = (*parser.StreamValues)[Stream_General];
        return general.empty() ? kAll : general[0].WriteCount();
    }
    std::array<std::vector<StepMark>, 2> marks_;  // Video, Audio
};

// The marks of both steps, kept over the passes of one finishing.
struct FinishMarks {
    GeneralReads General;
    StepMarks Common;
    StepMarks Own;
};

void FinishEachStreamMarked(File__Analyze& parser, FinishMarks& marks) {
    if (parser.StreamValues == nullptr)
        return;
    const auto count = [&](StreamKind kind) { return (*parser.StreamValues)[kind].size(); };
    for (int kind = Stream_General; kind < Stream_Max; ++kind) {
        const StreamKind k = static_cast<StreamKind>(kind);
        for (uint64_t pos = 0; pos < count(k); ++pos) {
            if (k == Stream_Video || k == Stream_Audio)
                marks.Common.Run(parser, marks.General, k, pos, [&] { parser.FinishStreamCommon(k, pos); });
            else
                parser.FinishStreamCommon(k, pos);
        }
    }
    for (uint64_t pos = 0; pos < count(Stream_Video); ++pos)
        marks.Own.Run(parser, marks.General, Stream_Video, pos, [&] { parser.FinishVideoStream(pos); });
    for (uint64_t pos = 0; pos < count(Stream_Audio); ++pos)
        marks.Own.Run(parser, marks.General, Stream_Audio, pos, [&] { parser.FinishAudioStream(pos); });
}

}  // namespace

namespace FinishRules {

const StreamFinishRows& FinishRowsOf(StreamKind kind) {
    static std::array<StreamFinishRows, File__Base::kKindCount> rows;
    static std::array<std::atomic<bool>, File__Base::kKindCount> ready{};
    static std::mutex making;
    const size_t k = static_cast<size_t>(kind);
    if (ready[k].load(std::memory_order_acquire))
        return rows[k];
    std::lock_guard<std::mutex> hold(making);
    if (ready[k].load(std::memory_order_relaxed))
        return rows[k];
    static const NamedField kBitRateRow(u"BitRate");
    static const NamedField kFrameRateRow(u"FrameRate");
    static const NamedField kSamplingCountRow(u"SamplingCount");
    static const NamedField kSamplingRateRow(u"SamplingRate");
    StreamFinishRows found;
    found.Duration = FieldIndex(kind, Generic_Duration);
    found.StreamSize = FieldIndex(kind, Generic_StreamSize);
    found.StreamSizeEncoded = FieldIndex(kind, Generic_StreamSize_Encoded);
    found.BitRate = FieldIndex(kind, Generic_BitRate);
    found.BitRateNamed = kBitRateRow.RowIn(k);
    found.BitRateEncoded = FieldIndex(kind, Generic_BitRate_Encoded);
    found.BitRateMaximum = FieldIndex(kind, Generic_BitRate_Maximum);
    found.BitRateMode = FieldIndex(kind, Generic_BitRate_Mode);
    found.FrameCount = FieldIndex(kind, Generic_FrameCount);
    found.FrameRateNamed = kFrameRateRow.RowIn(k);
    found.SamplingCount = kSamplingCountRow.RowIn(k);
    found.SamplingRate = kSamplingRateRow.RowIn(k);
    found.Codec = FieldIndex(kind, Generic_Codec);
    const uint64_t rowCount = LibraryConfig::Instance().GetFieldDefinitionTable(k)->RowCount();
    // A table that could not be loaded is asked again next time, the rows read the general way.
    if (rowCount == 0)
        return rows[k];
    const FillRules::KindRuleFields& fields = FillRules::FieldsOf(kind);
    bool inPlace = fields.RowCount == rowCount;
    for (const uint64_t row : {found.Duration, found.StreamSize, found.StreamSizeEncoded, found.BitRate,
                               found.BitRateNamed, found.BitRateEncoded, found.BitRateMaximum, found.BitRateMode,
                               found.FrameCount, found.FrameRateNamed, found.SamplingCount, found.SamplingRate,
                               found.Codec})
        if (row != kNone && (row >= rowCount || fields.WrittenLate[row] != 0))
            inPlace = false;
    found.InPlace = inPlace;
    rows[k] = found;
    ready[k].store(true, std::memory_order_release);
    return rows[k];
}

}  // namespace FinishRules

bool File__Analyze::InputSeenToEnd() const {
    return TotalFileSize != kNone && BufferFileOffset + BufferLength == TotalFileSize;
}

void File__Analyze::FillFrameCountFromCounter(StreamKind kind) {
    const StreamKind other = kind == Stream_Video ? Stream_Audio : Stream_Video;
    // A counter still at 0 counted nothing (a container whose frames another parser
    // counts, a header without pictures): no count is known.
    if (StreamCountOf(kind) != 1 || StreamCountOf(other) != 0 || FrameNumber == kNone || FrameNumber == 0 ||
        !InputSeenToEnd())
        return;
    const uint64_t index = FieldIndex(kind, Generic_FrameCount);
    if (index == kNone || !GetFieldRef(kind, 0, index).empty())
        return;
    FillUInt64(kind, 0, index, FrameNumber);
}

void File__Analyze::FinishCommon() {
    // The parser that feeds this one finishes the description.
    if (IsNestedParser)
        return;

    FillFrameCountFromCounter(Stream_Video);

    bool runPasses = true;
    if (PerFileConfig != nullptr) {
        FindImageSequence();
        TurnImageSequenceIntoVideo();
        WoxLib::SectionLockScope scope(PerFileConfig->Lock);
        runPasses = PerFileConfig->FileNames.empty() || PerFileConfig->FileNamesPos == 1;
    }
    if (!runPasses)
        return;

    // Each pass sees what the one before derived: a General duration from the overall
    // rate gives the streams their sizes, whose sum then gives the General size.
    FinishMarks marks;
    FinishEachStreamMarked(*this, marks);
    FinishEachStreamMarked(*this, marks);
    FinishContainerTotals();
    FinishEachStreamMarked(*this, marks);
    FinishContainerTotals();
    FinishEachStreamMarked(*this, marks);
    FinishContainerTotals();
    FinishEachStreamMarked(*this, marks);
}

void File__Analyze::FindImageSequence() {
    if (PerFileConfig == nullptr || StreamCountOf(Stream_Image) == 0 || InputFileName.empty())
        return;
    FileConfig& config = *PerFileConfig;
    {
        WoxLib::SectionLockScope scope(config.Lock);
        if (config.FileNames.size() != 1)
            return;
    }

    const WideText stem = WoxLib::FilePathText::GetStemOf(InputFileName);
    if (stem.empty())
        return;
    size_t runStart = stem.size();
    while (runStart > 0 && stem[runStart - 1] >= u'0' && stem[runStart - 1] <= u'9')
        --runStart;
    const size_t width = stem.size() - runStart;
    if (width == 0)
        return;
    const WideText prefix = stem.substr(0, runStart);
    uint64_t number = WideText(stem.substr(runStart)).ParseUInt64();

    const WideText folder = WoxLib::FilePathText::GetFolderOf(InputFileName);
    const WideText extension = WoxLib::FilePathText::GetExtensionOf(InputFileName);
    WideText head = folder;
    // A bare name has no folder: its successors lie next to it, not in the root folder.
    if (!folder.empty() || InputFileName[0] == u'/')
        head += u'/';
    head += prefix;

    WoxLib::WideTextList found;
    while (number != kNone) {
        ++number;
        WideText digits = WoxLib::FormatUInt64(number);
        if (digits.size() > width)
            break;
        WideText candidate = head;
        candidate.append(width - digits.size(), u'0');
        candidate += digits;
        candidate += u'.';
        candidate += extension;
        if (candidate.find_first_of(u"*?") != WideText::npos)
            break;
        if (!WoxLib::DiskFile::IsExistingFile(candidate))
            break;
        found.push_back(std::move(candidate));
    }

    WoxLib::SectionLockScope scope(config.Lock);
    for (WideText& name : found)
        config.FileNames.push_back(std::move(name));
    if (!config.IsReferenced && config.FileNames.size() < kMinimumSequenceLength)
        config.FileNames.resize(1);
}

void File__Analyze::TurnImageSequenceIntoVideo() {
    if (PerFileConfig == nullptr || StreamCountOf(Stream_Image) == 0)
        return;
    FileConfig& config = *PerFileConfig;
    WoxLib::WideTextList names;
    {
        WoxLib::SectionLockScope scope(config.Lock);
        if (config.FileNames.size() <= 1 && !config.IsReferenced)
            return;
        names = config.FileNames;
    }

    uint64_t total = TotalFileSize == kNone ? 0 : TotalFileSize;
    for (size_t i = 1; i < names.size(); ++i) {
        const uint64_t size = WoxLib::DiskFile::GetSizeOfPath(names[i]);
        if (size != WoxLib::DiskFile::kUnknown)
            total = SatAdd(total, size);
    }

    const uint64_t video = AddStream(Stream_Video);
    if (video == kNone)
        return;
    // The Image fields from ID on, the standard rows and the extra fields, by name.
    const uint64_t imageRows = LibraryConfig::Instance().GetFieldDefinitionTable(Stream_Image)->RowCount();
    for (uint64_t index = 9;; ++index) {
        if (StreamCountOf(Stream_Image) == 0)
            break;
        const uint64_t extraRows =
            StreamExtras != nullptr && !(*StreamExtras)[Stream_Image].empty() ? (*StreamExtras)[Stream_Image][0].size() : 0;
        if (index >= imageRows + extraRows)
            break;
        // Copies: the fill below may move what the references point to.
        const std::string name = GetFieldRef(Stream_Image, 0, index, FieldInfoKind::Name).EncodeUtf8();
        const WideText value = GetFieldRef(Stream_Image, 0, index, FieldInfoKind::Value);
        FillFieldByName(Stream_Video, video, name.c_str(), value, true);
    }
    RemoveStream(Stream_Image, 0);

    FillFieldByName(Stream_General, 0, "FileSize", WoxLib::FormatUInt64(total), true);
    const uint64_t streamSize = FieldIndex(Stream_Video, Generic_StreamSize);
    FillUInt64(Stream_Video, video, streamSize, total, 10, true);
    const uint64_t frameCount = FieldIndex(Stream_Video, Generic_FrameCount);
    FillUInt64(Stream_Video, video, frameCount, names.size(), 10, true);
}

void File__Analyze::FinishEachStream() {
    for (int kind = Stream_General; kind < Stream_Max; ++kind) {
        const StreamKind k = static_cast<StreamKind>(kind);
        for (uint64_t pos = 0; pos < StreamCountOf(k); ++pos)
            FinishStreamCommon(k, pos);
    }
    for (uint64_t pos = 0; pos < StreamCountOf(Stream_Video); ++pos)
        FinishVideoStream(pos);
    for (uint64_t pos = 0; pos < StreamCountOf(Stream_Audio); ++pos)
        FinishAudioStream(pos);
}

void File__Analyze::FinishStreamCommon(StreamKind kind, uint64_t position) {
    if (kind >= Stream_Max || position >= StreamCountOf(kind))
        return;
    const FinishRules::StreamFinishRows& rows = FinishRules::FinishRowsOf(kind);
    const uint64_t durationIndex = rows.Duration;
    const uint64_t sizeIndex = rows.StreamSize;
    const bool sizedKind = kind != Stream_General && kind != Stream_Chapters && kind != Stream_Menu;
    // The rows read in the stream's list, found again at each read (a fill may move the texts).
    const auto at = [&](uint64_t row) -> const WideText& {
        if (rows.InPlace)
            return FinishRules::InPlace(*this, kind, position, row);
        return row == kNone ? WoxLib::SharedEmptyText() : GetFieldRef(kind, position, row);
    };
    const auto bitRate = [&]() -> const WideText& {
        return rows.InPlace && rows.BitRateNamed != kNone ? at(rows.BitRateNamed) : kBitRate.In(*this, kind, position);
    };

    // The working duration: the frames' own time when a video stream knows both its frame
    // count and rate, else the stored duration.
    auto workingDuration = [&]() {
        if (kind == Stream_Video) {
            const WideText& frameRate = rows.InPlace && rows.FrameRateNamed != kNone
                                            ? at(rows.FrameRateNamed)
                                            : kFrameRate.In(*this, kind, position);
            const double frames = FinishRules::DurationFromFrames(at(rows.FrameCount), frameRate);
            if (frames > 0)
                return frames;
        }
        return at(durationIndex).ParseFloat64();
    };

    // 1. BitRate from StreamSize.
    if (sizedKind && bitRate().empty()) {
        const WideText& size = at(sizeIndex);
        if (!size.empty() && !at(durationIndex).empty()) {
            const uint64_t s = FinishRules::ReadAmount(size);
            const double d = workingDuration();
            if (d > 0 && s != 0)
                FillNamedFloat64(kind, position, "BitRate", static_cast<double>(s) * 8000 / d, 0);
        }
    }

    // 2. BitRate_Encoded from StreamSize_Encoded.
    const uint64_t encodedRate = rows.BitRateEncoded;
    if (sizedKind && encodedRate != kNone && at(encodedRate).empty()) {
        const WideText& size = at(rows.StreamSizeEncoded);
        if (!size.empty() && !at(durationIndex).empty()) {
            const uint64_t s = FinishRules::ReadAmount(size);
            const double d = workingDuration();
            if (d > 0 && s != 0)
                FillFloat64(kind, position, encodedRate, static_cast<double>(s) * 8000 / d, 0);
        }
    }

    if (kind == Stream_Chapters)
        return;

    // 3. Duration from StreamSize and BitRate; a lone stream's duration is the file's
    // and is not guessed from a rate here.
    const uint64_t avStreams = StreamCountOf(Stream_Video) + StreamCountOf(Stream_Audio);
    if (durationIndex != kNone && sizeIndex != kNone && avStreams > 1 && at(durationIndex).empty()) {
        const WideText& size = at(sizeIndex);
        const WideText& rate = bitRate();
        if (!size.empty() && !rate.empty()) {
            const uint64_t b = FinishRules::ReadAmount(rate);
            const uint64_t s = FinishRules::ReadAmount(size);
            uint64_t duration = 0;
            if (b != 0 && s != 0 && FinishRules::ScaledQuotient(s, 8000, b, duration))
                FillUInt64(kind, position, durationIndex, duration);
        }
    }

    // 4. StreamSize from BitRate and Duration (not from a list of several rates), kept only
    // when the input can hold it.
    if (sizeIndex != kNone && at(sizeIndex).empty()) {
        const WideText& rate = bitRate();
        const WideText& duration = at(durationIndex);
        if (!rate.empty() && !duration.empty() && rate.find(u" / ") == WideText::npos) {
            const uint64_t b = FinishRules::ReadAmount(rate);
            const uint64_t dm = FinishRules::ReadAmount(duration);
            // (dm x b / 8) / 1000 with both divisions dropping their remainder is dm x b / 8000.
            uint64_t size = 0;
            if (b != 0 && dm != 0 && FinishRules::ScaledQuotient(dm, b, 8000, size) &&
                FinishRules::SizeFitsInput(size, TotalFileSize))
                FillUInt64(kind, position, sizeIndex, size);
        }
    }

    // 5. A maximum equal to the rate means a constant rate.
    const WideText& rate = at(rows.BitRate);
    const uint64_t maximumIndex = rows.BitRateMaximum;
    if (!rate.empty() && maximumIndex != kNone && at(maximumIndex) == rate) {
        // (The clear may move the texts: rate is not read after it.)
        ClearField(kind, position, maximumIndex);
        const uint64_t modeIndex = rows.BitRateMode;
        if (modeIndex != kNone && at(modeIndex).empty())
            FillField(kind, position, modeIndex, WideText(u"CBR"));
    }
}

}  // namespace LumoraLib
