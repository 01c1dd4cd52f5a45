// The fixed texts of the program: usage, help, the verbosity table, the two
// descriptions of the report columns and the version banner that the reports
// carry too.
#pragma once

#include <string>
#include <string_view>

namespace Quillon {

// The maker's web address: a setting of the build, shared with the library.
inline constexpr std::string_view kMakerWebAddress = "https://quillon.example.org";
// The reports take the company after " by " and the version between "v." and
// " by " from this line, so both markers stay in it.
inline constexpr std::string_view kVersionBannerStart = "Quillon v.1.4.1 by Tarnwell, Inc.";

// "Quillon v.1.4.1 by Tarnwell, Inc." + " " + web address.
const std::string& VersionBanner();

std::string BuildUsageText();
std::string BuildHelpText();
std::string BuildVerbosityHelpText();
const std::string& HelpSummaryText();
const std::string& HelpDetailsText();

// The complete output of each printer, as it reaches standard output.
std::string HelpOutput();         // banner, then the help text
std::string VersionOutput();      // banner
std::string HelpSummaryOutput();  // banner, then the summary text
std::string HelpDetailsOutput();  // banner, then the details text

// Output and exit status of an argument that begins with "--help-" (given
// lower-cased up to its first "=").
struct SubHelpResult {
    std::string Output;
    int Status = 0;
};
SubHelpResult BuildSubHelp(std::u16string_view loweredArgument);

// Printers: write to standard output and answer the exit status.
int PrintHelp();
int PrintVersion();
int PrintSubHelp(std::u16string_view loweredArgument);
int PrintUsage();

}  // namespace Quillon
