// The Apple XML Interchange Format report ("xmeml"): one clip per analysed DV
// file with one marker per reported frame that carries a REC mark, an info
// event or an error, for import into an editing system.
#pragma once

#include <string>

#include "cli/report_context.h"

namespace Quillon {

// version: 3, 4 or 5 (as asked on the command line; 3 and 4 both write
// version "4", 3 without the project import option, 5 with coloured markers).
std::string BuildXmemlReport(const ReportContext& ctx, int version);

}  // namespace Quillon
