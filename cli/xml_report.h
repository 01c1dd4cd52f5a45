// The XML report: the run's configuration and, per analysed file, its
// reported frames with their flags and events, the frame count, a frame-count
// warning, a summary of the error counts and the continuous recording ranges
// (the reverse edit list).
#pragma once

#include <string>
#include <vector>

#include "cli/report_context.h"
#include "util/wide_text.h"

namespace Quillon {

class XmlReportForm : public ReportForm {
public:
    void Begin(ReportStream& out, const ReportContext& ctx) override;
    void File(ReportStream& out, const ReportContext& ctx, size_t file, const FileEventList* events) override;
    void End(ReportStream& out, const ReportContext& ctx) override;
};
std::string BuildXmlReport(const ReportContext& ctx);

// The summary field of a file chosen by the verbosity ("Errors_Stats_End_05"
// from 0.5, "Errors_Stats_End_03" from 0.3, else none), split at "&" into
// lines and each line at TAB into cells (not stripped).
std::vector<std::vector<WoxLib::WideText>> BuildSummaryTable(const ReportContext& ctx, size_t file);

// The company and version texts taken from the version banner.
WoxLib::WideText BannerCompany();
WoxLib::WideText BannerVersion();

}  // namespace Quillon
