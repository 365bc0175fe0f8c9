/*
 * Checks ParseCommandLine, which turns a list of arguments into tasks and options, or refuses it
 * with a message. Two tables hold the bulk of the cases: lists that must be accepted, with the
 * input and output names they should give, and lists that must be refused, with words the message
 * must contain. The other tests read single fields of the parsed line, the marks on clashing
 * outputs, and short options run together. No input is opened here by the tests themselves; they
 * compare only what the parser returns.
 */
#include "tool/command_line.h"

#include <gtest/gtest.h>

using namespace wpghost;

namespace {

// Inputs and outputs, as the tasks should name them.
using Names = std::vector<std::pair<std::string, std::string>>;

// The arguments start at the command, without a program name. The tasks are listed in the order
// the parser should return them.
struct Accepted {
    std::vector<std::string> arguments;
    Names tasks;
};

// Only a fragment of the message is held, so the wording around it can change without breaking the
// case.
struct Refused {
    std::vector<std::string> arguments;
    const char* words;  // in the message
};

// The sizes are compared first because the loop indexes b by a's length. Order counts: the same
// pairs in another order do not match.
bool SameTasks(const std::vector<Task>& a, const Names& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].input != b[i].first || a[i].output != b[i].second) return false;
    }
    return true;
}

}  // namespace

TEST(CommandLine, TasksFromOperands)
{
    // Without an output directory or --beside, two operands are an input and its output. With
    // either, each operand is an input and the output name is derived: "b" with --out-dir=d and
    // --format bmp becomes "d/b.bmp". After "--" a name such as "-odd.wpg" is an operand, not an
    // option. Endings such as ".PGM" and ".SVG" are recognised whatever their case.
    const Accepted cases[] = {
        {{"encode", "a.png", "b.wpg"}, {{"a.png", "b.wpg"}}},
        {{"encode", "--depth", "4", "a.png", "b.wpg", "--dither"}, {{"a.png", "b.wpg"}}},
        // -o keeps the input's folders below the current directory; an
        // input outside it goes to DIR itself.
        {{"encode", "x/a.png", "./y/../z/b.jpg", "--out-dir", "out"}, {{"x/a.png", "out/x/a.wpg"}, {"./y/../z/b.jpg", "out/z/b.wpg"}}},
        {{"encode", "-o", "out/", "/abs/a.png", "../up/b.bmp"}, {{"/abs/a.png", "out/a.wpg"}, {"../up/b.bmp", "out/b.wpg"}}},
        {{"encode", "--beside", "x/a.png", "b.bmp"}, {{"x/a.png", "x/a.wpg"}, {"b.bmp", "b.wpg"}}},
        // An input named twice is converted once.
        {{"encode", "-o", "o", "a.png", "a.png"}, {{"a.png", "o/a.wpg"}}},
        {{"decode", "in.wpg", "out.PGM"}, {{"in.wpg", "out.PGM"}}},
        {{"decode", "--out-dir=d", "--format", "bmp", "a.wpg", "b"}, {{"a.wpg", "d/a.bmp"}, {"b", "d/b.bmp"}}},
        {{"decode", "-j2", "--", "-odd.wpg", "o.png"}, {{"-odd.wpg", "o.png"}}},
        // With --force the names need not fit the format.
        {{"encode", "--force", "a.png", "b.png"}, {{"a.png", "b.png"}}},
        {{"decode", "--force", "--format", "pgm", "a.wpg", "b.wpg"}, {{"a.wpg", "b.wpg"}}},
        {{"decode", "--format", "bmp", "a.wpg", "b.bmp"}, {{"a.wpg", "b.bmp"}}},
        {{"encode", "a.png", "-"}, {{"a.png", "-"}}},
        {{"decode", "a.wpg", "b.SVG"}, {{"a.wpg", "b.SVG"}}},
        {{"decode", "-o", "d", "--format", "svg", "a.wpg", "b.wpg"}, {{"a.wpg", "d/a.svg"}, {"b.wpg", "d/b.svg"}}},
    };
    for (const Accepted& c : cases) {
        CommandLine line;
        std::string message;
        // The failure text reads arguments[1], so each case in this table needs at least two
        // arguments. ASSERT ends the whole test at the first list refused, while a wrong task
        // below lets the later cases run.
        ASSERT_TRUE(ParseCommandLine(c.arguments, &line, &message)) << c.arguments[1] << ": " << message;
        EXPECT_TRUE(SameTasks(line.tasks, c.tasks)) << c.arguments[1];
    }
}

TEST(CommandLine, Options)
{
    // One line object serves every parse in this test, so the checks also show that a parse starts
    // again from the defaults.
    CommandLine line;
    std::string message;
    ASSERT_TRUE(ParseCommandLine({"encode", "-j", "3", "--depth=1", "--dither", "-v", "a", "b.wpg"}, &line, &message));
    EXPECT_EQ(line.jobs, 3);
    EXPECT_EQ(line.depth, 1);
    EXPECT_TRUE(line.dither);
    EXPECT_TRUE(line.verbose);
    EXPECT_FALSE(line.noClobber);

    // The parse before left depth 1, jobs 3 and dither set; the zeros and false expected here fail
    // if any of that survives.
    ASSERT_TRUE(ParseCommandLine({"encode", "a", "b.wpg"}, &line, &message));
    EXPECT_EQ(line.depth, 0);  // chosen from the input's colours
    EXPECT_EQ(line.jobs, 0);
    EXPECT_FALSE(line.dither);
    EXPECT_FALSE(line.force);

    // "-vn" is two flags in one argument, the same as -v -n.
    ASSERT_TRUE(ParseCommandLine({"decode", "-vn", "--force", "--jobs=2", "a.wpg", "b.png"}, &line, &message));
    EXPECT_TRUE(line.verbose);
    EXPECT_TRUE(line.noClobber);
    EXPECT_TRUE(line.force);
    EXPECT_EQ(line.jobs, 2);
    ASSERT_TRUE(ParseCommandLine({"encode", "--no-clobber", "a", "b.wpg"}, &line, &message));
    EXPECT_TRUE(line.noClobber);

    ASSERT_TRUE(ParseCommandLine({"--version"}, &line, &message));
    EXPECT_EQ(line.command, Command::Version);
    // --version takes over even after another command and its operand, as --help does further
    // down.
    ASSERT_TRUE(ParseCommandLine({"info", "a", "--version"}, &line, &message));
    EXPECT_EQ(line.command, Command::Version);

    // With no --format the output's ending decides the format.
    ASSERT_TRUE(ParseCommandLine({"decode", "a.wpg", "b.bmp"}, &line, &message));
    EXPECT_EQ(line.format, OutputFormat::Bmp);

    // For info every operand is an input, so the second name is not taken as an output.
    ASSERT_TRUE(ParseCommandLine({"info", "--json", "a", "b", "c"}, &line, &message));
    EXPECT_TRUE(line.json);
    EXPECT_EQ(line.inputs.size(), 3u);

    ASSERT_TRUE(ParseCommandLine({"info", "a", "--help"}, &line, &message));
    EXPECT_EQ(line.command, Command::Help);

    ASSERT_TRUE(ParseCommandLine({"decode", "a.wpg", "b.svg"}, &line, &message));
    EXPECT_TRUE(line.svg);
    // svg was set by the parse before and must be false again for a .png output.
    ASSERT_TRUE(ParseCommandLine({"decode", "a.wpg", "b.png", "--dpi", "300"}, &line, &message));
    EXPECT_FALSE(line.svg);
    EXPECT_EQ(line.dpi, 300);
    // "640x480" is split into width and height, and the 300 dpi of the previous parse must be
    // gone.
    ASSERT_TRUE(ParseCommandLine({"decode", "a.wpg", "b.png", "--size=640x480"}, &line, &message));
    EXPECT_EQ(line.rasterWidth, 640);
    EXPECT_EQ(line.rasterHeight, 480);
    EXPECT_EQ(line.dpi, 0);
}

// Outputs that would be one file, also by case alone, are none of them made.
TEST(CommandLine, ClashingOutputsAreNamed)
{
    CommandLine line;
    std::string message;
    // The list as a whole is accepted; a clash is marked on the task it concerns. The first two
    // would become o/x/photo.wpg and o/x/PHOTO.wpg, which differ by case alone. The escaped names
    // are UTF-8 for "Été.png" and "éTé.png", so case must be folded beyond ASCII too.
    ASSERT_TRUE(ParseCommandLine({"encode", "-o", "o", "x/photo.png", "x/PHOTO.bmp", "\xC3\x89t\xC3\xA9.png",
                                  "\xC3\xA9T\xC3\xA9.png", "y/photo.png"},
                                 &line, &message));
    // ASSERT, because the lines below index tasks up to 4.
    ASSERT_EQ(line.tasks.size(), 5u);
    // Each side of a clash names the other's input, so both tasks can report the reason.
    EXPECT_NE(line.tasks[0].clash.find("x/PHOTO.bmp"), std::string::npos) << line.tasks[0].clash;
    EXPECT_NE(line.tasks[1].clash.find("x/photo.png"), std::string::npos) << line.tasks[1].clash;
    EXPECT_FALSE(line.tasks[2].clash.empty());
    EXPECT_FALSE(line.tasks[3].clash.empty());
    // The same file name in another folder keeps its own output path and does not clash.
    EXPECT_TRUE(line.tasks[4].clash.empty());
    EXPECT_EQ(line.tasks[4].output, "o/y/photo.wpg");
}

TEST(CommandLine, ShortOptionsTogether)
{
    CommandLine line;
    std::string message;
    // In "-rqj3" r and q are flags, and j takes the rest of the argument, "3", as its value.
    ASSERT_TRUE(ParseCommandLine({"check", "-rqj3", "d"}, &line, &message)) << message;
    EXPECT_TRUE(line.recursive);
    EXPECT_TRUE(line.quiet);
    EXPECT_EQ(line.jobs, 3);
    // The message must name the one bad letter, '-x', not the whole group '-rx'.
    EXPECT_FALSE(ParseCommandLine({"check", "-rx", "d"}, &line, &message));
    EXPECT_NE(message.find("unknown option '-x' for check"), std::string::npos) << message;
}

TEST(CommandLine, RefusedWithAReason)
{
    // Many cases are one step from a valid list: "0x10" has the right shape but no width, and -n
    // is accepted by encode and decode but not by info.
    const Refused cases[] = {
        {{}, "no command"},
        {{"convert", "a", "b"}, "unknown command"},
        {{"encode", "a.png", "b.wpg", "--depth", "3"}, "unsupported depth '3'"},
        {{"encode", "a.png", "b.wpg", "--depth", "24"}, "1, 4 or 8"},
        {{"encode", "a.png", "b.wpg", "--depth"}, "needs a value"},
        {{"encode", "a.png"}, "an output file is needed"},
        {{"encode", "a.png", "b.png", "c.png"}, "--out-dir"},
        {{"encode", "--out-dir", "d"}, "no input"},
        {{"encode", "a", "b.wpg", "-j", "0"}, "-j"},
        {{"encode", "a", "b.wpg", "-jx"}, "-j"},
        {{"encode", "a.png", "b.png"}, "name the output .wpg, or give --force"},
        {{"encode", "a.png", "b"}, "name the output .wpg"},
        {{"decode", "a.wpg", "b.WPG"}, "not WPG"},
        {{"info", "-n", "a"}, "unknown option '-n'"},
        {{"info", "--force", "a"}, "unknown option '--force'"},
        {{"decode", "a.wpg", "b.gif"}, "cannot tell the output format"},
        {{"decode", "a.wpg", "b"}, "cannot tell the output format"},
        {{"decode", "a.wpg", "--out-dir", "d", "--format", "tiff"}, "unknown output format"},
        {{"decode", "a.wpg", "b.png", "--format", "bmp"}, "give --force"},
        {{"decode", "a.wpg", "b.png", "--dither"}, "unknown option '--dither'"},
        {{"info"}, "no files"},
        {{"info", "--depth", "4", "a"}, "unknown option"},
        {{"info", "--json=yes", "a"}, "takes no value"},
        {{"decode", "a.wpg", "b.png", "--dpi", "0"}, "--dpi needs"},
        {{"decode", "a.wpg", "b.png", "--size", "640"}, "--size needs WxH"},
        {{"decode", "a.wpg", "b.png", "--size", "0x10"}, "--size needs WxH"},
        {{"decode", "a.wpg", "b.png", "--dpi", "72", "--size", "10x10"}, "give one of them"},
        {{"decode", "a.wpg", "b.png", "--format", "svg"}, "--format is svg"},
        {{"info", "--dpi", "72", "a"}, "unknown option"},
        {{"info", "--json", "--json-lines", "a"}, "give one of them"},
        {{"decode", "--json", "a.wpg", "-"}, "cannot both go to the standard output"},
        {{"encode", "--beside", "-o", "d", "a.png"}, "give one of them"},
        {{"encode", "--beside", "-"}, "single conversion"},
        {{"decode", "-r", "a.wpg", "b.png"}, "unknown option '-r' for decode"},
    };
    for (const Refused& c : cases) {
        CommandLine line;
        std::string message;
        // Labelled with the expected words, since the first case has no arguments to print.
        EXPECT_FALSE(ParseCommandLine(c.arguments, &line, &message)) << c.words;
        EXPECT_NE(message.find(c.words), std::string::npos) << message;
    }
}
