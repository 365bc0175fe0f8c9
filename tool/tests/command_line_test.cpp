#include "tool/command_line.h"

#include <gtest/gtest.h>

using namespace wpghost;

namespace {

struct Accepted {
    std::vector<std::string> arguments;
    std::vector<Task> tasks;
};

struct Refused {
    std::vector<std::string> arguments;
    const char* words;  // in the message
};

bool SameTasks(const std::vector<Task>& a, const std::vector<Task>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].input != b[i].input || a[i].output != b[i].output) return false;
    }
    return true;
}

}  // namespace

TEST(CommandLine, TasksFromOperands)
{
    const Accepted cases[] = {
        {{"encode", "a.png", "b.wpg"}, {{"a.png", "b.wpg"}}},
        {{"encode", "--depth", "4", "a.png", "b.wpg", "--dither"}, {{"a.png", "b.wpg"}}},
        {{"encode", "x/a.png", "y/b.jpg", "--out-dir", "out"}, {{"x/a.png", "out/a.wpg"}, {"y/b.jpg", "out/b.wpg"}}},
        // Two inputs of one name do not write one output.
        {{"encode", "-o", "out/", "x/a.png", "y/a.bmp"}, {{"x/a.png", "out/a.wpg"}, {"y/a.bmp", "out/a.2.wpg"}}},
        {{"decode", "in.wpg", "out.PGM"}, {{"in.wpg", "out.PGM"}}},
        {{"decode", "--out-dir=d", "--format", "bmp", "a.wpg", "b"}, {{"a.wpg", "d/a.bmp"}, {"b", "d/b.bmp"}}},
        {{"decode", "-j2", "--", "-odd.wpg", "o.png"}, {{"-odd.wpg", "o.png"}}},
        // Names that differ only in case are one file on a case-insensitive
        // file system.
        {{"encode", "-o", "o", "photo.png", "PHOTO.png", "Photo.bmp"},
         {{"photo.png", "o/photo.wpg"}, {"PHOTO.png", "o/PHOTO.2.wpg"}, {"Photo.bmp", "o/Photo.3.wpg"}}},
        {{"encode", "-oo", "\xC3\x89t\xC3\xA9.png", "\xC3\xA9T\xC3\xA9.png"},
         {{"\xC3\x89t\xC3\xA9.png", "o/\xC3\x89t\xC3\xA9.wpg"}, {"\xC3\xA9T\xC3\xA9.png", "o/\xC3\xA9T\xC3\xA9.2.wpg"}}},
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
        ASSERT_TRUE(ParseCommandLine(c.arguments, &line, &message)) << c.arguments[1] << ": " << message;
        EXPECT_TRUE(SameTasks(line.tasks, c.tasks)) << c.arguments[1];
    }
}

TEST(CommandLine, Options)
{
    CommandLine line;
    std::string message;
    ASSERT_TRUE(ParseCommandLine({"encode", "-j", "3", "--depth=1", "--dither", "-v", "a", "b.wpg"}, &line, &message));
    EXPECT_EQ(line.jobs, 3);
    EXPECT_EQ(line.depth, 1);
    EXPECT_TRUE(line.dither);
    EXPECT_TRUE(line.verbose);
    EXPECT_FALSE(line.noClobber);

    ASSERT_TRUE(ParseCommandLine({"encode", "a", "b.wpg"}, &line, &message));
    EXPECT_EQ(line.depth, 8);
    EXPECT_EQ(line.jobs, 0);
    EXPECT_FALSE(line.dither);
    EXPECT_FALSE(line.force);

    ASSERT_TRUE(ParseCommandLine({"decode", "-vn", "--force", "--jobs=2", "a.wpg", "b.png"}, &line, &message));
    EXPECT_TRUE(line.verbose);
    EXPECT_TRUE(line.noClobber);
    EXPECT_TRUE(line.force);
    EXPECT_EQ(line.jobs, 2);
    ASSERT_TRUE(ParseCommandLine({"encode", "--no-clobber", "a", "b.wpg"}, &line, &message));
    EXPECT_TRUE(line.noClobber);

    ASSERT_TRUE(ParseCommandLine({"--version"}, &line, &message));
    EXPECT_EQ(line.command, Command::Version);
    ASSERT_TRUE(ParseCommandLine({"info", "a", "--version"}, &line, &message));
    EXPECT_EQ(line.command, Command::Version);

    ASSERT_TRUE(ParseCommandLine({"decode", "a.wpg", "b.bmp"}, &line, &message));
    EXPECT_EQ(line.format, OutputFormat::Bmp);

    ASSERT_TRUE(ParseCommandLine({"info", "--json", "a", "b", "c"}, &line, &message));
    EXPECT_TRUE(line.json);
    EXPECT_EQ(line.inputs.size(), 3u);

    ASSERT_TRUE(ParseCommandLine({"info", "a", "--help"}, &line, &message));
    EXPECT_EQ(line.command, Command::Help);

    ASSERT_TRUE(ParseCommandLine({"decode", "a.wpg", "b.svg"}, &line, &message));
    EXPECT_TRUE(line.svg);
    ASSERT_TRUE(ParseCommandLine({"decode", "a.wpg", "b.png", "--dpi", "300"}, &line, &message));
    EXPECT_FALSE(line.svg);
    EXPECT_EQ(line.dpi, 300);
    ASSERT_TRUE(ParseCommandLine({"decode", "a.wpg", "b.png", "--size=640x480"}, &line, &message));
    EXPECT_EQ(line.rasterWidth, 640);
    EXPECT_EQ(line.rasterHeight, 480);
    EXPECT_EQ(line.dpi, 0);
}

TEST(CommandLine, RefusedWithAReason)
{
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
    };
    for (const Refused& c : cases) {
        CommandLine line;
        std::string message;
        EXPECT_FALSE(ParseCommandLine(c.arguments, &line, &message)) << c.words;
        EXPECT_NE(message.find(c.words), std::string::npos) << message;
    }
}
