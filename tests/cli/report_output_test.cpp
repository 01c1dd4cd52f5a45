// The report's destination: the console form and the log file's bytes, whatever the
// pieces the report is written in.
#include "cli/report_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/fixtures/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Standard output sent to a file for the life of the object.
class CapturedOutput {
public:
    explicit CapturedOutput(const fs::path& path) : path_(path) {
        std::fflush(stdout);
        saved_ = ::dup(1);
        FILE* f = std::fopen(path.c_str(), "wb");
        ::dup2(::fileno(f), 1);
        std::fclose(f);
    }
    ~CapturedOutput() { Restore(); }
    std::string Restore() {
        if (saved_ >= 0) {
            std::fflush(stdout);
            ::dup2(saved_, 1);
            ::close(saved_);
            saved_ = -1;
        }
        return ReadFile(path_);
    }

private:
    fs::path path_;
    int saved_ = -1;
};

}  // namespace

TEST(ReportOutput, PiecesGiveTheConsoleFormAndTheLogBytes) {
    const QuillonFixtures::TempFolder dir("output");
    const std::vector<std::vector<std::string>> cases = {
        {"a\r", "\nb\r", "c\r"},              // a "\r\n" split between two pieces
        {"\r", "\r", "\n\r\n", "x"},
        {"plain", "", "text\n"},
        {std::string(70000, 'r') + "\r", "\n" + std::string(70000, 'n')},  // past the buffer size
        {},
    };
    for (const auto& pieces : cases) {
        std::string whole;
        for (const std::string& p : pieces) whole += p;
        SCOPED_TRACE(whole.substr(0, 20));
        std::string console;
        {
            CapturedOutput captured(dir / "out.bin");
            Quillon::ReportOutput output;
            ASSERT_TRUE(output.OpenLogFile(WoxLib::WideText::FromUtf8((dir / "log.bin").string()), {}));
            for (const std::string& p : pieces) {
                output.append(p);
                output.Flush();
            }
            EXPECT_TRUE(output.Finish());
            console = captured.Restore();
        }
        EXPECT_EQ(console, Quillon::ConsoleFormOfReport(whole));
        EXPECT_EQ(ReadFile(dir / "log.bin"), whole);
    }
    // An existing log file is emptied once it is accepted.
    {
        std::ofstream(dir / "log.bin") << "an older and longer report";
        CapturedOutput captured(dir / "out.bin");
        Quillon::ReportOutput output;
        ASSERT_TRUE(output.OpenLogFile(WoxLib::WideText::FromUtf8((dir / "log.bin").string()), {}));
        output.append("new");
        EXPECT_TRUE(output.Finish());
    }
    EXPECT_EQ(ReadFile(dir / "log.bin"), "new");
}
