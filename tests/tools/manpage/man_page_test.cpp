// The man page: made from the command line's table and the help's sections,
// in a man page's order, every row of the help in it, roff's lines only.
#include "tools/manpage/man_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "driver/options.h"
#include "hosts/key_script.h"
#include "tests/support/help_sections.h"

namespace {

// The man page's sections in order, each with its lines.
std::vector<std::pair<std::string, std::string>> ManSections(const std::string& page) {
  // Lines ahead of the first .SH, such as the .TH title line, belong to no section and are
  // dropped.
  std::vector<std::pair<std::string, std::string>> sections;
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(".SH ", 0) == 0) {
      sections.push_back({line.substr(4), ""});
    } else if (!sections.empty()) {
      // getline strips the newline, so it is put back: the tests below search for rows with their
      // closing newline.
      sections.back().second += line + "\n";
    }
  }
  return sections;
}

// Puts a backslash before each hyphen, as roff source writes a literal one: "--keys" becomes
// "\-\-keys".
std::string Escaped(std::string text) {
  // Stepping by 2 passes both the new backslash and the hyphen behind it; a smaller step would
  // find the same hyphen again without end.
  for (std::size_t at = 0; (at = text.find('-', at)) != std::string::npos; at += 2)
    text.insert(at, "\\");
  return text;
}

TEST(ManPage, HasTheSectionsOfAManPageInTheirOrder) {
  const std::string page = manpage::ManPage("2031-02-03");
  // Only the start of the title line is fixed here; whatever follows "oxlview " inside the quotes
  // is left open.
  EXPECT_EQ(page.rfind(".TH OXLVIEW 1 2031-02-03 \"oxlview ", 0), 0u) << page.substr(0, 80);
  std::vector<std::string> names;
  for (const auto& [name, body] : ManSections(page)) names.push_back(name);
  const std::vector<std::string> expected = {"NAME",     "SYNOPSIS",    "DESCRIPTION", "OPTIONS",
                                             "KEYS",     "EXIT STATUS", "ENVIRONMENT", "FILES",
                                             "EXAMPLES", "SEE ALSO"};
  EXPECT_EQ(names, expected);
  // roff's own lines only; no input line longer than 80 bytes.
  std::istringstream lines(page);
  for (std::string row; std::getline(lines, row);) {
    EXPECT_LE(row.size(), 80u) << row;
    // roff takes a line as a request when it begins with a dot or an apostrophe; text lines need
    // no further check.
    if (row.empty() || (row[0] != '.' && row[0] != '\'')) continue;
    // A request without arguments has no space, so find gives npos and the whole row is the name.
    const std::string request = row.substr(0, row.find(' '));
    // The spaces around the name make it match whole: ".S" is not accepted for being part of
    // ".SH".
    EXPECT_NE(
        std::string(" .TH .SH .TP .PP .B .I .BR .RS .RE .nf .fi .sp ").find(" " + request + " "),
        std::string::npos)
        << row;
  }
}

TEST(ManPage, CarriesEverySectionAndRowOfTheHelp) {
  const std::string page = manpage::ManPage("2031-02-03");
  const auto sections = ManSections(page);
  // A missing section gives an empty text, in which each search below fails.
  const auto body = [&](const std::string& name) {
    for (const auto& [title, text] : sections)
      if (title == name) return text;
    return std::string();
  };
  for (const auto& [title, rows] : test_support::PrintedHelpSections(driver::HelpText())) {
    // The help's titles are brought to the man page's form: a remark from " (" on is cut, then the
    // rest is put in capitals.
    std::string name = title.substr(0, title.find(" ("));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string text = body(name);
    ASSERT_FALSE(text.empty()) << title;
    for (const std::string& row : rows) {
      // The newlines at both ends demand the row as a complete line, so a longer row with the same
      // beginning does not count. A row also can't be its section's very first line, as no newline
      // comes before that one.
      EXPECT_NE(text.find("\n." + std::string(name == "FILES" ? "I " : "B ") + Escaped(row) + "\n"),
                std::string::npos)
          << title << ": " << row;
    }
  }
  // FILES: the pack's files and the installed sample pack, in one section.
  EXPECT_NE(body("FILES").find(".I " + Escaped(driver::InstalledPackFolder()) + "\n"),
            std::string::npos);
  EXPECT_NE(body("FILES").find("In DIR or ARCHIVE"), std::string::npos);
  for (const char* variable :
       {"TERM", "COLORTERM", "LC_ALL, LC_CTYPE, LANG", "SDL_AUDIODRIVER", "SDL_VIDEODRIVER"}) {
    EXPECT_NE(body("ENVIRONMENT").find(".B " + Escaped(variable) + "\n"), std::string::npos)
        << variable;
  }
  // These commands are spelled with roff's escapes already, so they must not go through Escaped
  // again.
  for (const char* command :
       {"oxlview \\-\\-window", "oxlview \\-\\-record tour.mkv \\-\\-keys tour.keys"}) {
    EXPECT_NE(body("EXAMPLES").find(command), std::string::npos) << command;
  }
  EXPECT_NE(body("EXAMPLES").find("oxlview " + Escaped(driver::InstalledPackFolder())),
            std::string::npos);
  for (const char* page : {"ffmpeg", "openmpt123", "tmux"}) {
    EXPECT_NE(body("SEE ALSO").find(std::string(".BR ") + page + " (1)"), std::string::npos);
  }
  // The synopsis takes the pack as the usage line does, and the page points
  // to no document of the source tree, only to those installed beside it.
  EXPECT_NE(body("SYNOPSIS").find("[\\fIDIR\\fR | \\fIARCHIVE\\fR]"), std::string::npos);
  EXPECT_EQ(page.find("docs/"), std::string::npos);
  const std::size_t notes = page.find("terminals.md in ");
  ASSERT_NE(notes, std::string::npos);
  // 16 is the length of "terminals.md in "; the folder runs from there to the next space, bracket
  // or line end.
  const std::string folder =
      page.substr(notes + 16, page.find_first_of(" )\n", notes + 16) - notes - 16);
  // The last 18 characters are compared, the length of "/share/doc/oxlview", so the install prefix
  // before them may vary.
  EXPECT_EQ(folder.substr(folder.size() - 18), "/share/doc/oxlview") << folder;
}

TEST(ManPage, TheExampleKeyScriptIsOneThePlayerTakes) {
  const std::string page = manpage::ManPage("2031-02-03");
  // The script is taken from the page's first .nf block, so another such block placed ahead of it
  // would be parsed instead.
  const std::size_t from = page.find("\n.nf\n"), to = page.find("\n.fi\n");
  ASSERT_NE(from, std::string::npos);
  ASSERT_LT(from, to);
  // Skips the five characters of "\n.nf\n" and keeps the newline that ends the last step: with
  // from 100 and to 150, it copies 46 characters, 105 to 150.
  std::string script = page.substr(from + 5, to - from - 4);
  // Undoes the escaping. After the erase, at stands on the hyphen itself, so the search moves on.
  for (std::size_t at = 0; (at = script.find("\\-", at)) != std::string::npos;) script.erase(at, 1);
  std::vector<hosts::ScriptStep> steps;
  ASSERT_NO_THROW(steps = hosts::ParseKeyScript(script, "the man page")) << script;
  // It starts the video and ends the run itself.
  const auto has = [&](hosts::ScriptStep::Kind kind) {
    return std::any_of(steps.begin(), steps.end(),
                       [&](const hosts::ScriptStep& s) { return s.kind == kind; });
  };
  EXPECT_TRUE(has(hosts::ScriptStep::Kind::kBegin));
  // The break has to be the last step; one followed by further steps fails.
  EXPECT_EQ(steps.back().kind, hosts::ScriptStep::Kind::kBreak);
}

}  // namespace
