// pellor-invoke runs commands through the real bridge against a data folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace {

// Runs pellor-invoke as a child process through the shell and checks its exit code and both output
// texts. tool() redirects the three standard streams to files in the given temporary folder and
// passes that folder's "app" entry as the data folder, so successive runs with one TempDir see
// each other's stored data. One test mostly passes a command as arguments; the other passes none
// and feeds command lines on standard input.
struct Run {
  int code = -1;
  std::string out, err;
};

std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string quoted(const std::string& s) {
  // Single quotes keep JSON braces and double quotes from the shell. An inner single quote closes
  // the string, adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the tool with `args` (and `input` on standard input).
Run tool(const pellor::testing::TempDir& dir, const std::vector<std::string>& args, const std::string& input = "") {
  const std::filesystem::path exe = std::filesystem::path(PELLOR_BINARY_DIR) / "pellor-invoke";
  // EXPECT is used because ASSERT returns without a value and does not compile in a function that
  // returns Run.
  EXPECT_TRUE(std::filesystem::exists(exe)) << exe;
  // The temporary stream closes at the end of this statement, so the input is on disk before the
  // shell opens it.
  std::ofstream(dir.path() / "in") << input;
  std::string cmd = quoted(exe.string()) + " --data-dir " + quoted((dir.path() / "app").string());
  for (auto& a : args) cmd += " " + quoted(a);
  cmd += " <" + quoted((dir.path() / "in").string()) + " >" + quoted((dir.path() / "out").string()) + " 2>" +
         quoted((dir.path() / "err").string());
  int status = std::system(cmd.c_str());
  // std::system gives a wait status, not an exit code, so it must be unpacked. A run that did not
  // exit normally is reported as -1.
  return Run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir.path() / "out"), slurp(dir.path() / "err")};
}

TEST(InvokeTool, one_command_answers_on_stdout_or_its_error_on_stderr) {
  pellor::testing::TempDir dir;
  auto put = tool(dir, {"cache_put", R"({"key":"k1","body":"hello"})"});
  EXPECT_EQ(put.code, 0) << put.err;
  EXPECT_EQ(put.out, "null\n");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "app" / "pellor.sqlite"));

  auto get = tool(dir, {"cache_get", R"({"key":"k1"})"});
  EXPECT_EQ(get.code, 0);
  // Just the start is compared, because the cached_at value differs from run to run.
  EXPECT_TRUE(get.out.starts_with(R"({"body":"hello","cached_at":")")) << get.out;

  auto bad = tool(dir, {"cache_get", R"({"key":5})"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "invalid args `key` for command `cache_get`: invalid type: integer `5`, expected a string\n");

  // Names match case-sensitively: cache_get worked above, Cache_get is unknown.
  auto missing = tool(dir, {"Cache_get", "{}"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "Command Cache_get not found\n");

  // No arguments and empty input means zero commands, which counts as success.
  EXPECT_EQ(tool(dir, {}, "").code, 0);
  EXPECT_EQ(tool(dir, {"a", "b", "c"}).code, 2);  // usage
}

TEST(InvokeTool, lines_of_commands_answer_one_line_each_in_order) {
  pellor::testing::TempDir dir;
  // Eight lines, one of them blank, give seven answers, since the blank line gets none. A command
  // name may also stand alone without argument text.
  auto r = tool(dir, {},
                "cache_put {\"key\":\"k\",\"body\":\"b\"}\n"
                "\n"
                "cache_get_like {\"prefix\":\"k\"}\n"
                "no_such\n"
                "cache_get {\"key\":null}\n"
                "cache_clear\n"
                "lan_call {\"base\":\"http://127.0.0.1:1\",\"key\":\"k\",\"method\":\"GET\",\"path\":\"/x\"}\n"
                "cache_get {\"key\":\"k\"}\n");
  // The exit code stays 0 although three of the lines fail; in this mode a failure shows in its
  // own "err" line.
  EXPECT_EQ(r.code, 0) << r.err;
  std::istringstream lines(r.out);
  std::vector<std::string> got;
  for (std::string l; std::getline(lines, l);) got.push_back(l);
  ASSERT_EQ(got.size(), 7u) << r.out;
  EXPECT_EQ(got[0], "ok null");
  EXPECT_TRUE(got[1].starts_with(R"(ok {"body":"b",)")) << got[1];
  EXPECT_EQ(got[2], "err Command no_such not found");
  EXPECT_EQ(got[3], "err invalid args `key` for command `cache_get`: invalid type: null, expected a string");
  EXPECT_EQ(got[4], "ok null");
  EXPECT_TRUE(got[5].starts_with("err ")) << got[5];  // nothing listens there; answered before the next line
  // The key stored by the first line is gone because cache_clear ran in between, which shows that
  // the lines act on one store in order.
  EXPECT_EQ(got[6], "ok null");
}

}  // namespace
