// What the report writers read: the analysed files' fields, the stored frame
// events and the report settings of the run.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "cli/event_collection.h"
#include "cli/report_stream.h"
#include "framework/stream_kind.h"
#include "util/wide_text.h"

namespace Quillon {

// The fields of the analysed files, stream number 0 of each kind. An absent
// file, stream or field reads as an empty text.
class ReportFieldSource {
public:
    virtual ~ReportFieldSource() = default;
    virtual size_t CountFiles() const = 0;
    virtual WoxLib::WideText GetFieldOfFile(size_t fileIndex, LumoraLib::StreamKind kind,
                                            const WoxLib::WideText& name) const = 0;
};

struct ReportContext {
    const ReportFieldSource& Fields;
    // For reports built in one go: list N holds the frames of file N; a file
    // without a list has no rows. A run writes each file as it ends and hands
    // that file's frames to the writer instead.
    const std::vector<FileEventList>& FileEvents;
    float Verbosity = 0.5f;  // 0 to 1 (levels 0 to 10 divided by ten)
    bool Header = false;
    bool Footer = false;

    const FileEventList* EventsOf(size_t file) const { return file < FileEvents.size() ? &FileEvents[file] : nullptr; }
    WoxLib::WideText General(size_t file, const char16_t* name) const {
        return Fields.GetFieldOfFile(file, LumoraLib::Stream_General, WoxLib::WideText(name));
    }
    WoxLib::WideText Video(size_t file, const char16_t* name) const {
        return Fields.GetFieldOfFile(file, LumoraLib::Stream_Video, WoxLib::WideText(name));
    }
};

// One form of report, written piece by piece: the document head, then each file
// as soon as its analysis has ended, then the document end.
class ReportForm {
public:
    virtual ~ReportForm() = default;
    virtual void Begin(ReportStream& /*out*/, const ReportContext& /*ctx*/) {}
    // events: the file's frames; null when it has none.
    virtual void File(ReportStream& out, const ReportContext& ctx, size_t file, const FileEventList* events) = 0;
    virtual void End(ReportStream& /*out*/, const ReportContext& /*ctx*/) {}
};

// The whole report of the files the context holds, in one text.
std::string BuildWholeReport(ReportForm& form, const ReportContext& ctx);

}  // namespace Quillon
