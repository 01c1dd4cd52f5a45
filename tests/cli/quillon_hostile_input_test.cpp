// The program under hostile names, folders and outputs: every frame under its own
// file, names taken as they are, a folder walk that stays in its folder, a log file
// that is never an input or a device, and failures that reach the user.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/fixtures/dif_writer.h"

#ifdef QUILLON_BINARY

namespace fs = std::filesystem;
using namespace QuillonFixtures;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A PAL tape of `count` frames whose time code starts at the given hour, with a
// REC START on its first frame (so every tape has rows of its own).
std::string Tape(int hour, size_t count) {
    DvFrameDesc first;
    first.pal = true;
    first.timeCode = DvTime{static_cast<uint8_t>(hour), 0, 0, 0};
    first.recDate = DvDate{2011, 6, 1};
    first.recTime = DvTime{8, 0, 0, 0x3F};
    std::vector<DvFrameDesc> frames = ConsecutiveDvFrames(first, count);
    frames[0].recStart = true;
    const std::vector<uint8_t> bytes = MakeDvStream(frames);
    return std::string(bytes.begin(), bytes.end());
}

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;
};

// The "<file>" blocks of an XML report, in order.
std::vector<std::string> FileBlocks(const std::string& xml) {
    std::vector<std::string> blocks;
    for (size_t p = xml.find("\t<file>\n"); p != std::string::npos; p = xml.find("\t<file>\n", p + 1)) {
        const size_t end = xml.find("\t</file>\n", p);
        blocks.push_back(xml.substr(p, end == std::string::npos ? std::string::npos : end - p));
    }
    return blocks;
}

class QuillonHostile : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("quillon_hostile_" + std::to_string(std::random_device{}()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        WriteFile(dir_ / "a.dv", Tape(1, 8));
        WriteFile(dir_ / "b.dv", Tape(2, 6));
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    // Runs quillon in the fixture folder: `arguments` are shell words, `redirect`
    // replaces the redirection of standard output. Ten seconds at most: nothing may block.
    static RunResult Run(const std::string& arguments, const std::string& redirect = "> out.bin") {
        const std::string command = "cd '" + dir_.string() + "' && timeout 10 '" QUILLON_BINARY "' " + arguments +
                                    " " + redirect + " 2> err.bin; echo $? > status.txt";
        RunResult r;
        fs::remove(dir_ / "out.bin");
        if (std::system(command.c_str()) != 0) return r;
        r.out = ReadFile(dir_ / "out.bin");
        r.err = ReadFile(dir_ / "err.bin");
        r.status = std::atoi(ReadFile(dir_ / "status.txt").c_str());
        return r;
    }
    // The XML block of one tape analysed alone.
    static std::string AloneBlock(const std::string& name) {
        const std::vector<std::string> blocks = FileBlocks(Run("--xml '" + name + "'").out);
        return blocks.size() == 1 ? blocks[0] : std::string();
    }

    static fs::path dir_;
};

fs::path QuillonHostile::dir_;

}  // namespace

TEST_F(QuillonHostile, EveryFileGetsItsOwnFrames) {
    // Names that never reach the file reader (an address, a name with "?") and one
    // that does not exist come between the tapes: each tape keeps its own rows.
    WriteFile(dir_ / "b?.dv", Tape(3, 5));
    WriteFile(dir_ / "c*.dv", Tape(4, 7));
    const std::string a = AloneBlock("a.dv"), b = AloneBlock("b.dv"), q = AloneBlock("b?.dv"), s = AloneBlock("c*.dv");
    ASSERT_NE(a.find("<frames>"), std::string::npos);
    ASSERT_NE(q.find("<filepath>b?.dv</filepath>"), std::string::npos) << q;  // a name that exists is that file
    ASSERT_NE(s.find("<frames>"), std::string::npos);
    EXPECT_NE(a, b);

    const RunResult r = Run("--xml http://127.0.0.1:9/x.dv a.dv 'b?.dv' missing.dv 'c*.dv' b.dv");
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> blocks = FileBlocks(r.out);
    ASSERT_EQ(blocks.size(), 5u) << r.out;
    EXPECT_EQ(blocks[0].find("<frames>"), std::string::npos);  // not analysed: no rows
    EXPECT_EQ(blocks[1], a);
    EXPECT_EQ(blocks[2], q);
    EXPECT_EQ(blocks[3], s);
    EXPECT_EQ(blocks[4], b);
    EXPECT_NE(r.err.find("quillon: http://127.0.0.1:9/x.dv: network addresses cannot be read"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("quillon: missing.dv: No such file or directory"), std::string::npos) << r.err;

    // A folder holding such names: each file is itself, in name order.
    fs::create_directories(dir_ / "odd");
    for (const char* name : {"a.dv", "b?.dv", "c*.dv"}) fs::copy_file(dir_ / name, dir_ / "odd" / name);
    const std::vector<std::string> folder = FileBlocks(Run("--xml odd").out);
    ASSERT_EQ(folder.size(), 3u);
    const auto frames = [](const std::string& block) { return block.substr(block.find("<frames>")); };
    EXPECT_EQ(frames(folder[0]), frames(a));
    EXPECT_EQ(frames(folder[1]), frames(q));
    EXPECT_EQ(frames(folder[2]), frames(s));
    // A pattern still expands when no file has its name.
    const RunResult pattern = Run("--xml 'odd/c*'");
    ASSERT_EQ(FileBlocks(pattern.out).size(), 1u);
    fs::remove_all(dir_ / "odd");
    fs::remove(dir_ / "b?.dv");
    fs::remove(dir_ / "c*.dv");
}

TEST_F(QuillonHostile, NamesAreShownSafelyAndKeptWhole) {
    struct Case {
        std::string name;
        std::string text;    // the name in the text report's header
        std::string xml;     // in the XML report's filepath
        std::string url;     // the end of the xmeml path URL
        std::string clipId;  // in the xmeml clip id attribute
    };
    const std::vector<Case> cases = {
        {"esc\x1b]0;pwned\x07.dv", "esc\\x1B]0;pwned\\x07.dv", "esc\\x1B]0;pwned\\x07.dv",
         "esc%1b%5d0;pwned%07.dv", "esc\xEF\xBF\xBD]0;pwned\xEF\xBF\xBD.dv"},
        {"nl\nname.dv", "nl\\x0Aname.dv", "nl\nname.dv", "nl%0aname.dv", "nl&#10;name.dv"},
        {"cr\rname.dv", "cr\\x0Dname.dv", "cr&#13;name.dv", "cr%0dname.dv", "cr&#13;name.dv"},
        {"c1\xC2\x9B" "2J.dv", "c1\\u009B2J.dv", "c1\xC2\x9B" "2J.dv", "c1%c2%9b2J.dv", "c1\xC2\x9B" "2J.dv"},
        {"tab\tname.dv", "tab\\x09name.dv", "tab\tname.dv", "tab%09name.dv", "tab&#9;name.dv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fs::copy_file(dir_ / "b.dv", dir_ / c.name);
        // The name is passed through a file so that the shell keeps every byte.
        WriteFile(dir_ / "name.txt", c.name);
        const std::string arg = "\"$(cat name.txt; printf x)\"";
        const std::string quoted = "\"${N%x}\"";
        const std::string prefix = "N=" + arg + "; ";
        const auto runWith = [&](const std::string& options) {
            const std::string command = "cd '" + dir_.string() + "' && " + prefix + "timeout 10 '" QUILLON_BINARY "' " +
                                        options + " " + quoted + " > out.bin 2> err.bin; echo $? > status.txt";
            RunResult r;
            if (std::system(command.c_str()) != 0) return r;
            r.out = ReadFile(dir_ / "out.bin");
            r.err = ReadFile(dir_ / "err.bin");
            r.status = std::atoi(ReadFile(dir_ / "status.txt").c_str());
            return r;
        };
        const RunResult text = runWith("--header");
        EXPECT_EQ(text.status, 0) << text.err;
        EXPECT_NE(text.out.find("\n\n" + c.text + "\n\n"), std::string::npos) << text.out.substr(0, 200);
        EXPECT_EQ(text.out.find(c.name), std::string::npos);  // never the raw name
        const RunResult xml = runWith("--xml");
        EXPECT_NE(xml.out.find("<filepath>" + c.xml + "</filepath>"), std::string::npos) << xml.out.substr(0, 400);
        const RunResult xmeml = runWith("--AppleXMLIFv4");
        EXPECT_NE(xmeml.out.find(c.url + "</pathurl>"), std::string::npos) << xmeml.out.substr(0, 900);
        EXPECT_NE(xmeml.out.find("<clip id=\"" + c.clipId + "\">"), std::string::npos) << xmeml.out.substr(0, 900);
        fs::remove(dir_ / c.name);
    }
}

TEST_F(QuillonHostile, TheFolderWalkStaysInItsFolder) {
    const fs::path capture = dir_ / "capture";
    fs::create_directories(capture / "day1");
    fs::copy_file(dir_ / "a.dv", capture / "day1" / "a.dv");
    fs::create_directory_symlink("/", capture / "root");
    fs::create_directory_symlink("/proc/self", capture / "proc");
    fs::create_directory_symlink(capture / "day1", capture / "again");  // inside: followed once
    ASSERT_EQ(::mkfifo((capture / "pipe").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", capture / "device");
    fs::create_symlink(capture / "pipe", capture / "pipelink");

    const RunResult r = Run("--xml capture");
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> blocks = FileBlocks(r.out);
    ASSERT_EQ(blocks.size(), 1u) << r.out.substr(0, 2000);
    EXPECT_NE(blocks[0].find("capture/again/a.dv</filepath>"), std::string::npos) << blocks[0].substr(0, 200);
    for (const char* line : {"quillon: capture/root: leads outside the folder, not followed",
                             "quillon: capture/proc: leads outside the folder, not followed",
                             "quillon: capture/pipe: not a regular file, skipped",
                             "quillon: capture/pipelink: not a regular file, skipped",
                             "quillon: capture/device: not a regular file, skipped"})
        EXPECT_NE(r.err.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << r.err;
    // Named directly, /proc/self/ is walked without leaving it (and ends).
    EXPECT_GE(Run("--verbosity=0 /proc/self/").status, 0);
    fs::remove_all(capture);
}

TEST_F(QuillonHostile, TheLogFileIsNeverAnInputOrADevice) {
    const std::string tape = ReadFile(dir_ / "a.dv");
    ASSERT_EQ(::mkfifo((dir_ / "log.fifo").c_str(), 0600), 0);
    fs::create_symlink(dir_ / "a.dv", dir_ / "a-link.dv");
    struct Case {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"--LogFile=log.fifo a.dv", "quillon: log.fifo: the log file is not a regular file"},
        {"--LogFile=/dev/null a.dv", "quillon: /dev/null: the log file is not a regular file"},
        {"--LogFile=. a.dv", "quillon: .: the log file is not a regular file"},
        {"--LogFile=a.dv a.dv", "quillon: a.dv: the log file is one of the files to analyse"},
        {"--LogFile=a-link.dv b.dv a.dv", "quillon: a-link.dv: the log file is one of the files to analyse"},
        {"--LogFile=missing/log.txt a.dv", "quillon: missing/log.txt: cannot open the log file: No such file or directory"},
    };
    for (const Case& c : cases) {
        const RunResult r = Run(c.arguments);
        EXPECT_EQ(r.status, 1) << c.arguments;
        EXPECT_EQ(r.out, "") << c.arguments;  // refused before anything is analysed
        EXPECT_EQ(r.err, std::string(c.message) + "\n") << c.arguments;
    }
    EXPECT_EQ(ReadFile(dir_ / "a.dv"), tape);  // the capture is untouched

    fs::remove(dir_ / "log.fifo");
    fs::remove(dir_ / "a-link.dv");
}

// Inputs found only while the run goes on (in a walked folder, or named by a package) are
// never emptied by the log file: the report is written beside it and put in its place at the
// end, unless the run read it. The log file named directly, through a symbolic link or
// through a hard link: the capture stays byte for byte.
TEST_F(QuillonHostile, TheLogFileNeverEmptiesAnInputFoundLater) {
    const fs::path card = dir_ / "card";
    fs::create_directories(card);
    fs::copy_file(dir_ / "a.dv", card / "clip.dv");
    const std::string clip = ReadFile(card / "clip.dv");
    fs::create_symlink(card / "clip.dv", dir_ / "clip-link.dv");
    fs::create_hard_link(card / "clip.dv", dir_ / "clip-hard.dv");
    fs::create_directories(dir_ / "package");
    fs::copy_file(dir_ / "b.dv", dir_ / "package" / "tape.dv");
    const std::string tape = ReadFile(dir_ / "package" / "tape.dv");
    WriteFile(dir_ / "package" / "index.dxw",
              "<?xml version=\"1.0\"?>\n<indexFile xmlns=\"urn:digimetrics-xml-wrapper\">\n"
              " <clip file=\"tape.dv\" type=\"video\"/>\n</indexFile>\n");
    struct Case {
        const char* arguments;
        const char* logName;
    } cases[] = {
        {"--LogFile=card/clip.dv card/", "card/clip.dv"},
        {"--LogFile=clip-link.dv card", "clip-link.dv"},
        {"--LogFile=clip-hard.dv card", "clip-hard.dv"},
        {"--LogFile=package/tape.dv package/index.dxw", "package/tape.dv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const RunResult r = Run(c.arguments);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "quillon: " + std::string(c.logName) +
                             ": the log file is one of the files analysed: not written, the file is left as it was\n");
        EXPECT_NE(r.out, "");  // the report still reaches the console
        EXPECT_EQ(ReadFile(card / "clip.dv"), clip);
        EXPECT_EQ(ReadFile(dir_ / "package" / "tape.dv"), tape);
        EXPECT_TRUE(fs::is_symlink(dir_ / "clip-link.dv"));
        EXPECT_EQ(fs::hard_link_count(card / "clip.dv"), 2u);
    }
    // Nothing of the report is left beside the log file.
    for (const fs::path& folder : {dir_, card, dir_ / "package"})
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().find(".quillon"), std::string::npos) << entry.path();

    // A log file that is no input is replaced, and its link kept: through a link, the file
    // it leads to receives the report. The report being written is never taken for an input
    // when the walk meets it.
    WriteFile(card / "log.txt", "old text");
    fs::create_symlink(card / "log.txt", dir_ / "log-link.txt");
    const RunResult walk = Run("--LogFile=log-link.txt card/clip.dv package");
    EXPECT_EQ(walk.status, 0) << walk.err;
    EXPECT_EQ(walk.err, "");
    EXPECT_EQ(ReadFile(card / "log.txt") + "\n", walk.out);
    EXPECT_TRUE(fs::is_symlink(dir_ / "log-link.txt"));
    const RunResult inside = Run("--xml --LogFile=package/new.log package");
    EXPECT_EQ(inside.status, 0) << inside.err;
    EXPECT_EQ(FileBlocks(inside.out).size(), 2u) << inside.out.substr(0, 400);  // index.dxw and tape.dv
    EXPECT_EQ(ReadFile(dir_ / "package" / "new.log") + "\n", inside.out);
    fs::remove_all(card);
    fs::remove_all(dir_ / "package");
    fs::remove(dir_ / "clip-link.dv");
    fs::remove(dir_ / "clip-hard.dv");
    fs::remove(dir_ / "log-link.txt");
}

TEST_F(QuillonHostile, WriteFailuresAreReported) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    struct Case {
        const char* arguments;
        const char* redirect;
    } cases[] = {
        {"a.dv", "> /dev/full"},
        {"--xml a.dv b.dv", "> /dev/full"},
        {"--help", "> /dev/full"},
        {"a.dv", ">&-"},
        {"a.dv --LogFile=/dev/full", "> out.bin"},  // a device: refused before the run
    };
    for (const Case& c : cases) {
        const RunResult r = Run(c.arguments, c.redirect);
        EXPECT_EQ(r.status, 1) << c.arguments << " " << c.redirect;
        EXPECT_EQ(r.err.rfind("quillon: ", 0), 0u) << c.arguments << " " << c.redirect << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;  // said once
    }
    // The error the write returned, also where the printer's own flush met it first.
    for (const char* arguments : {"a.dv", "--help", "--version", "--Help-Summary"}) {
        EXPECT_EQ(Run(arguments, "> /dev/full").err, "quillon: standard output: No space left on device\n") << arguments;
    }
}

// A run ended by a signal while the log is written leaves the old log as it was and nothing
// beside it. The program is started straight from here (a shell would start it with SIGINT
// ignored) and ended while it waits to write its report to a pipe nobody reads.
TEST_F(QuillonHostile, ASignalLeavesTheOldLogAndNoTemporary) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        WriteFile(dir_ / "old.log", "the old log");
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::chdir(dir_.c_str()) != 0) ::_exit(120);
            ::dup2(pipe[1], 1);
            ::close(pipe[0]);
            ::close(pipe[1]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            // More report than the pipe holds.
            std::vector<const char*> argv = {QUILLON_BINARY, "--xml", "--LogFile=old.log"};
            for (int i = 0; i < 300; ++i) argv.push_back("a.dv");
            argv.push_back(nullptr);
            ::execv(QUILLON_BINARY, const_cast<char* const*>(argv.data()));
            ::_exit(121);
        }
        ::close(pipe[1]);
        // The temporary is made before the first file is read; the report then fills the pipe.
        const std::string temporary = ".old.log." + std::to_string(child) + "-0";
        for (int i = 0; i < 500 && !fs::exists(dir_ / temporary); ++i) ::usleep(10000);
        EXPECT_TRUE(fs::exists(dir_ / temporary));
        ::usleep(300000);
        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(pipe[0]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_FALSE(fs::exists(dir_ / temporary));
        EXPECT_EQ(ReadFile(dir_ / "old.log"), "the old log");
    }
    fs::remove(dir_ / "old.log");
}

TEST_F(QuillonHostile, FailuresNameTheFileAndTheReason) {
    ASSERT_EQ(::mkfifo((dir_ / "empty.fifo").c_str(), 0600), 0);
    const std::string tooLong(5000, 'x');
    struct Case {
        std::string arguments;
        std::string message;
        int status;
    } cases[] = {
        {"missing.dv", "quillon: missing.dv: No such file or directory\n", 1},
        {tooLong + ".dv", "quillon: " + tooLong + ".dv: File name too long\n", 1},
        {"empty.fifo", "quillon: empty.fifo: nothing could be read (not a regular file)\n", 1},
        // Devices fail as the pipe does.
        {"/dev/zero", "quillon: /dev/zero: nothing could be read (not a regular file)\n", 1},
        {"/dev/null", "quillon: /dev/null: nothing could be read (not a regular file)\n", 1},
        {"/dev/urandom", "quillon: /dev/urandom: nothing could be read (not a regular file)\n", 1},
        {"/dev/zero b.dv", "quillon: /dev/zero: nothing could be read (not a regular file)\n", 0},
        {"missing.dv b.dv", "quillon: missing.dv: No such file or directory\n", 0},
        // A copy that would never be written is refused before the run.
        {"--File_Duplicate=file:missing/copy.dv b.dv",
         "quillon: --file_duplicate=file:missing/copy.dv: Duplicate target \"file:missing/copy.dv\" refused: "
         "the folder does not exist\n",
         0},
    };
    for (const Case& c : cases) {
        const RunResult r = Run(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments.substr(0, 40);
        EXPECT_EQ(r.err, c.message) << c.arguments.substr(0, 40);
    }
    if (::geteuid() != 0) {
        fs::copy_file(dir_ / "b.dv", dir_ / "locked.dv");
        fs::permissions(dir_ / "locked.dv", fs::perms::none);
        const RunResult r = Run("locked.dv");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "quillon: locked.dv: Permission denied\n");
        fs::remove(dir_ / "locked.dv");
    }
    fs::remove(dir_ / "empty.fifo");
}

// "--" ends the options: what follows is a name, also when it looks like an option.
TEST_F(QuillonHostile, TheDoubleDashEndsTheOptions) {
    fs::copy_file(dir_ / "b.dv", dir_ / "--XML");
    fs::copy_file(dir_ / "b.dv", dir_ / "-h");
    const RunResult named = Run("--xml -- --XML -h");
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.err, "");
    const std::vector<std::string> blocks = FileBlocks(named.out);
    ASSERT_EQ(blocks.size(), 2u) << named.out.substr(0, 400);
    EXPECT_NE(blocks[0].find("<filepath>--XML</filepath>"), std::string::npos);
    EXPECT_NE(blocks[1].find("<filepath>-h</filepath>"), std::string::npos);
    // After "--" an option's spelling changes nothing: the report stays text, and a second
    // "--" is a name too.
    const RunResult after = Run("a.dv -- --XML --");
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.out.find("<?xml"), std::string::npos) << after.out.substr(0, 200);
    EXPECT_EQ(after.err, "quillon: --: No such file or directory\n");
    // Alone, it leaves no name: the usage, as with no argument.
    EXPECT_EQ(Run("--").out, Run("").out);
    fs::remove(dir_ / "--XML");
    fs::remove(dir_ / "-h");
}

#endif  // QUILLON_BINARY
