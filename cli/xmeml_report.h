// The Apple XML Interchange Format report ("xmeml"): one clip per analysed DV
// file with one marker per reported frame that carries a REC mark, an info
// event or an error, for import into an editing system.
#pragma once

#include <string>

#include "cli/report_context.h"

namespace Quillon {

// version: 3, 4 or 5 (as asked on the command line; 3 and 4 both write
// version "4", 3 without the project import option, 5 with coloured markers).
class XmemlReportForm : public ReportForm {
public:
    explicit XmemlReportForm(int version) : version_(version) {}
    void Begin(ReportStream& out, const ReportContext& ctx) override;
    void File(ReportStream& out, const ReportContext& ctx, size_t file, const FileEventList* events) override;
    void End(ReportStream& out, const ReportContext& ctx) override;

private:
    int version_;
};
std::string BuildXmemlReport(const ReportContext& ctx, int version);

}  // namespace Quillon
