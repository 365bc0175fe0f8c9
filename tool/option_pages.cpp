// Writes the tool's manual page (roff) and its bash completion from the
// option table that the parser reads (tool/option_table.h), at build time:
//
//   wpg_option_pages man OUT.1 VERSION
//   wpg_option_pages completion OUT
#include <cstdio>
#include <cstring>
#include <string>

#include "tool/option_table.h"

namespace {

// Text for roff: a backslash and a leading dot or quote are escaped, and
// so is every minus sign, so that options stay options when copied.
std::string Roff(const std::string& text)
{
    // Works character by character, then looks once at the front of the result: "--help" becomes
    // "\-\-help".
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    // A roff line that begins with a dot or a quote is read as a request. The prefix \& has no
    // width and moves the character away from the start of the line.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
        out = "\\&" + out;
    }
    return out;
}

// Names come out in the order of COMMANDS, whatever the mask: the bits of info and check give
// "info, check". A mask that matches no command gives an empty string.
std::string CommandNames(uint32_t bits)
{
    std::string names;
    for (size_t i = 0; i < COMMAND_COUNT; ++i) {
        if ((bits & COMMANDS[i].bit) != 0) {
            names += (names.empty() ? "" : ", ") + std::string(COMMANDS[i].name);
        }
    }
    return names;
}

// Joins fixed text, which is already roff, with synopses, labels and help from the tables, which
// go through Roff first. Each piece ends in a newline, because a roff request has to begin its own
// line.
std::string ManPage(const std::string& version)
{
    std::string page = ".TH WPG 1 \"\" \"wpg " + Roff(version) + "\" \"User Commands\"\n"
                       ".SH NAME\n"
                       "wpg \\- describe, check, decode, draw and encode WPG files\n"
                       ".SH SYNOPSIS\n";
    for (size_t i = 0; i < COMMAND_COUNT; ++i) {
        // A synopsis holds one form per line, so decode, which has two, yields two "wpg decode"
        // entries.
        const char* at = COMMANDS[i].synopsis;
        while (*at != 0) {
            const char* end = std::strchr(at, '\n');
            if (end == nullptr) end = at + std::strlen(at);
            page += ".B wpg " + std::string(COMMANDS[i].name) + "\n" + Roff(std::string(at, end)) + "\n.br\n";
            // On the last form, end points at the terminating zero. Stepping over it would send
            // the loop past the end of the string.
            at = *end == 0 ? end : end + 1;
        }
    }
    // These command descriptions are written out here and not taken from the summaries in
    // COMMANDS, so a change to one does not reach the other.
    page += ".B wpg\n\\-\\-help | \\-\\-version\n"
            ".SH DESCRIPTION\n"
            ".B wpg\n"
            "reads and writes WPG version 1 bitmap files through the WPG filter module, and draws\n"
            "every other WPG file (drawings, version 2, several bitmaps, OLE2 containers) through\n"
            "its picture reader and renderers, as SVG or as a raster.\n"
            ".TP\n.B info\ndescribe WPG files: size, bits per pixel, resolution, compression.\n"
            ".TP\n.B check\ndecode every row of WPG files and write nothing; exit status 1 when any "
            "file is not whole.\n"
            ".TP\n.B decode\nwrite WPG files as PNG, BMP or Netpbm in the file's own depth and palette, "
            "the format chosen by the output's extension or by \\-\\-format; any picture other than one "
            "version-1 bitmap is drawn whole, as SVG or as a 24-bit raster.\n"
            ".TP\n.B encode\nwrite PNG, BMP, PNM, PAM, JPEG, GIF, TGA or WPG images as WPG files.\n"
            ".PP\n"
            "\\(lq\\-\\(rq as the input or output of a single conversion, or as a file of info and "
            "check, is the standard input or output. An output is written to a temporary file beside it, "
            "which takes its place only when complete; an output is never one of the inputs, a directory "
            "or a device. Images are at most 65535 pixels a side.\n"
            ".SH OPTIONS\n";
    for (size_t i = 0; i < OPTION_COUNT; ++i) {
        const OptionSpec& option = OPTIONS[i];
        std::string label = OptionLabel(option);
        // OptionLabel leaves the alias out, so it is added here with the value name repeated, as
        // in "--colors N, --colours N".
        if (option.alias != nullptr) {
            label += std::string(", --") + option.alias + (option.valueName != nullptr ? std::string(" ") + option.valueName : "");
        }
        page += ".TP\n.B " + Roff(label) + "\n";
        // Only an option limited to some commands names them, in italics before its help text.
        if (option.commands != FOR_ALL) {
            page += "\\fI" + CommandNames(option.commands) + "\\fR: ";
        }
        // The full stop is added here, so help texts in the table end without one.
        page += Roff(option.help) + ".\n";
    }
    page += ".TP\n.B \\-\\-\nend of options.\n"
            ".SH EXIT STATUS\n"
            "0 when every file went well, 1 when any failed, 2 for a command line that is not understood.\n"
            ".SH EXAMPLES\n"
            ".nf\n"
            "wpg encode scan.png scan.wpg\n"
            "wpg decode \\-o png/ drawings/*.wpg\n"
            "wpg check \\-r \\-\\-json\\-lines archive/\n"
            "find . \\-name \\(aq*.wpg\\(aq \\-print0 | xargs \\-0 wpg info \\-\\-json\\-lines\n"
            ".fi\n";
    return page;
}

// A shell word list of the options that go with one command.
std::string OptionWords(uint32_t bit)
{
    // Each word is added with a space before it, and the first space is cut off at the end. For
    // info the list begins "-r --recursive -v --verbose".
    std::string words;
    for (size_t i = 0; i < OPTION_COUNT; ++i) {
        const OptionSpec& option = OPTIONS[i];
        if ((option.commands & bit) == 0) continue;
        if (option.shortName != 0) words += std::string(" -") + option.shortName;
        words += std::string(" --") + option.longName;
        if (option.alias != nullptr) words += std::string(" --") + option.alias;
    }
    // substr(1) throws on an empty string, hence the test.
    return words.empty() ? words : words.substr(1);
}

// The generated function works in three steps: the first word is completed as a command, then the
// value of an option is completed by looking at the word before the cursor, and last come the
// options of the command or file names. Table words are put between single quotes in the script,
// so names and choices must not contain one.
std::string Completion()
{
    // The words offered in first place are a fixed list, so a command added to COMMANDS has to be
    // added here as well.
    std::string script =
        "# bash completion for wpg, written from the option table the tool's parser reads.\n"
        "_wpg()\n"
        "{\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    local command=${COMP_WORDS[1]}\n"
        "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
        "        COMPREPLY=($(compgen -W 'info check decode encode --help --version' -- \"$cur\"))\n"
        "        return\n"
        "    fi\n"
        "    case $prev in\n";
    // Options with values: what the value may be.
    for (size_t i = 0; i < OPTION_COUNT; ++i) {
        const OptionSpec& option = OPTIONS[i];
        // An option without a value needs no case of its own; the word after it is completed like
        // any other.
        if (option.valueName == nullptr) continue;
        std::string names = "--" + std::string(option.longName);
        // Builds a shell case pattern from every spelling of the option, such as "-o|--out-dir" or
        // "--colors|--colours".
        if (option.shortName != 0) names = std::string("-") + option.shortName + "|" + names;
        if (option.alias != nullptr) names += std::string("|--") + option.alias;
        script += "    " + names + ")\n";
        switch (option.valueKind) {
        case ValueKind::Directory: script += "        COMPREPLY=($(compgen -d -- \"$cur\"))\n"; break;
        case ValueKind::Choice:
            // The choices are stored separated by spaces, which is the form compgen -W splits into
            // words.
            script += "        COMPREPLY=($(compgen -W '" + std::string(option.choices) + "' -- \"$cur\"))\n";
            break;
        default: script += "        COMPREPLY=()\n"; break;
        }
        // Returns from the shell function, so that options and file names are not offered where a
        // value belongs.
        script += "        return ;;\n";
    }
    script += "    esac\n"
              "    local options\n"
              "    case $command in\n";
    for (size_t i = 0; i < COMMAND_COUNT; ++i) {
        // Writes one case arm per command, which sets the word list used by the last step.
        script += "    " + std::string(COMMANDS[i].name) + ") options='" + OptionWords(COMMANDS[i].bit) + "' ;;\n";
    }
    // An unknown command gets no words from the function. Otherwise a word that starts with a
    // minus is matched against the options, and anything else against file names.
    script += "    *) return ;;\n"
              "    esac\n"
              "    if [[ $cur == -* ]]; then\n"
              "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
              "    else\n"
              "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
              "    fi\n"
              "}\n"
              "complete -o filenames -o bashdefault -F _wpg wpg\n";
    return script;
}

}  // namespace

int main(int argc, char** argv)
{
    // The count is tested first, so argv[1] and argv[2] exist when they are read.
    if (argc < 3 || (std::strcmp(argv[1], "man") != 0 && std::strcmp(argv[1], "completion") != 0)) {
        std::fprintf(stderr, "usage: wpg_option_pages man OUT VERSION | completion OUT\n");
        return 2;
    }
    // The version is optional: without it the manual page is written with an empty one.
    std::string text = std::strcmp(argv[1], "man") == 0 ? ManPage(argc > 3 ? argv[3] : "") : Completion();
    std::FILE* out = std::fopen(argv[2], "wb");
    // Output is buffered, so a full disk may show only when the file is closed; the result of
    // fclose therefore counts as much as that of fwrite. Binary mode keeps the line ends as "\n"
    // on every platform.
    if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
