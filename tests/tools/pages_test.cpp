// The man pages and shell completions as a user's system reads them: every
// long option a program's help names is in its page, each page renders
// without a warning and has the sections a man page needs, and the bash
// completions work in a bare bash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

using vorne_test::RunProgram;

const std::string kPages = VORNE_SOURCE_DIR "/docs/man/";

// The page as man shows it, plain text; `width` wide enough keeps each
// option on one line for the search.
vorne_test::ProgramResult Render(const std::string& page, const std::string& width) {
  return RunProgram("/usr/bin/groff",
                    {"-man", "-Tascii", "-ww", "-rLL=" + width, "-P-cbou", kPages + page});
}

TEST(Pages, EachPageRendersCleanlyWithItsSectionsAndEveryOptionOfTheHelp) {
  struct Page {
    const char* file;
    const char* program;  // whose --help the page must cover; null: none
    std::vector<std::vector<std::string>> helps;
    std::vector<std::string> sections;
  };
  const std::vector<std::string> commandSections = {"NAME",     "SYNOPSIS",    "DESCRIPTION",
                                                    "OPTIONS",  "ENVIRONMENT", "EXIT STATUS",
                                                    "EXAMPLES", "SEE ALSO"};
  const Page pages[] = {
      {"vornectl.1",
       VORNECTL_PATH,
       {{"--help"},
        {"types", "--help"},
        {"ports", "--help"},
        {"move", "--help"},
        {"interactive", "--help"},
        {"demo", "--help"}},
       commandSections},
      {"vorne-camsim.1", VORNE_CAMSIM_PATH, {{"--help"}}, commandSections},
      {"vorne.3",
       nullptr,
       {},
       {"NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"}},
  };
  for (const Page& p : pages) {
    const auto shown = Render(p.file, "78n");
    EXPECT_EQ(shown.exitCode, 0) << p.file;
    EXPECT_EQ(shown.err, "") << p.file << " draws warnings";
    for (const std::string& section : p.sections) {
      EXPECT_NE(shown.out.find("\n" + section + "\n"), std::string::npos)
          << p.file << " lacks " << section;
    }
    const std::string wide = Render(p.file, "400n").out;
    const std::regex option("--[a-z][a-z-]+");
    for (const auto& args : p.helps) {
      const std::string help = RunProgram(p.program, args).out;
      ASSERT_FALSE(help.empty()) << p.program;
      for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it) {
        EXPECT_NE(wide.find(it->str()), std::string::npos) << p.file << " lacks " << it->str();
      }
    }
  }
}

// The completions are sourced by bash without the bash-completion package.
TEST(Pages, BashCompletionWorksWithoutTheCompletionPackage) {
  struct Case {
    const char* script;
    const char* function;
    const char* words;  // COMP_WORDS, the last one being completed
    const char* offered;
  };
  const Case cases[] = {
      {"tools/vornectl/vornectl.bash-completion", "_vornectl", "vornectl mo", "move"},
      {"tools/vornectl/vornectl.bash-completion", "_vornectl", "vornectl move --ty", "--type"},
      {"tools/vornectl/vornectl.bash-completion", "_vornectl", "vornectl move --type PELCO_",
       "PELCO_P"},
      {"tools/camsim/vorne-camsim.bash-completion", "_vorne_camsim", "vorne-camsim --li",
       "--listen"},
  };
  for (const Case& c : cases) {
    const std::string script = std::string("source " VORNE_SOURCE_DIR "/") + c.script +
                               " && COMP_WORDS=(" + c.words +
                               ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && " + c.function +
                               " && printf '%s\\n' \"${COMPREPLY[@]}\"";
    const auto result = RunProgram("/bin/bash", {"--norc", "--noprofile", "-c", script});
    EXPECT_EQ(result.err, "") << c.words;
    EXPECT_NE(("\n" + result.out).find(std::string("\n") + c.offered + "\n"), std::string::npos)
        << c.words << " offers:\n"
        << result.out;
  }
  if (std::system("command -v zsh > /dev/null 2>&1") != 0) return;  // zsh is optional
  for (const char* file : {"tools/vornectl/_vornectl", "tools/camsim/_vorne-camsim"}) {
    const auto result =
        RunProgram("/bin/sh", {"-c", std::string("zsh -n " VORNE_SOURCE_DIR "/") + file});
    EXPECT_EQ(result.exitCode, 0) << file << result.err;
  }
}

}  // namespace
