// What the report writers read: the analysed files' fields, the stored frame
// events and the report settings of the run.
#pragma once

#include <cstddef>
#include <vector>

#include "cli/event_collection.h"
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
    // List N holds the frames of file N; a file without a list has no rows.
    const std::vector<FileEventList>& FileEvents;
    float Verbosity = 0.5f;  // 0 to 1 (levels 0 to 10 divided by ten)
    bool Header = false;
    bool Footer = false;

    WoxLib::WideText General(size_t file, const char16_t* name) const {
        return Fields.GetFieldOfFile(file, LumoraLib::Stream_General, WoxLib::WideText(name));
    }
    WoxLib::WideText Video(size_t file, const char16_t* name) const {
        return Fields.GetFieldOfFile(file, LumoraLib::Stream_Video, WoxLib::WideText(name));
    }
};

}  // namespace Quillon
