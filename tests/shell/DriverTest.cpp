// The test driver (tests/support/driver) run as later end-to-end tests run
// it: a separate process against the fixture's program folder and company.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "MainFixture.h"

extern char** environ;

namespace {

struct Ran {
  int code = -1;
  std::string out;
};

// Runs the driver with an argument vector; the password goes in its
// environment, never on the command line.
Ran Drive(const std::vector<std::string>& args, const std::string& password) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("CORVANTA_DRIVER_PASSWORD=", 0) != 0) env.push_back(*e);
  env.push_back("CORVANTA_DRIVER_PASSWORD=" + password);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> all = {CORVANTA_DRIVER};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  Ran r;
  if (pipe(fds) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, all[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return r;
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

class DriverTest : public MainFixture {
 protected:
  std::string Answers(const std::string& text) {
    std::string file = CPROGRAMFOLDER + "answers.txt";
    std::ofstream(file) << text;
    return file;
  }
  std::vector<std::string> Base() {
    return {"--folder", CPROGRAMFOLDER, "--company", db->Company(), "--user", "admin"};
  }
};

TEST_F(DriverTest, RunsAMenuItemWithTheAnswersAndPrintsTheDialogue) {
  auto args = Base();
  for (const char* a : {"--menu", "Change Password", "--popup", "Utilities", "--answers"})
    args.push_back(a);
  args.push_back(Answers("# old, new, repeated\nTr1cky&Pass|N3w-Secret|N3w-Secret\n\nyes\n"));
  Ran r = Drive(args, kPassword);
  ASSERT_EQ(r.code, 0) << r.out;
  auto lines = Lines(r.out);
  auto at = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  const std::vector<std::string> expected = {
      "FORM \"Access Company Administration\" \"User ID|Password|Company\"",
      "ANSWER \"admin|***|" + db->Company() + "\"",
      "MENU \"Utilities\" \"Change Password\"",
      "FORM \"Change Password\" \"Old Password|New Password|Repeat New\"",
      "ANSWER \"Tr1cky&Pass|N3w-Secret|N3w-Secret\"",
      "YESNO \"Change Password\" \"Change the password of user admin now?\"",
      "ANSWER \"yes\"",
      "RESULT done",
      "END 0",
  };
  long last = -1;
  for (const auto& e : expected) {
    long pos = at(e);
    ASSERT_LT(pos, static_cast<long>(lines.size())) << e << "\n" << r.out;
    EXPECT_GT(pos, last) << e;
    last = pos;
  }
  // The login password never shows.
  EXPECT_EQ(lines[at(expected[1])].find(kPassword), std::string::npos);
  TUser u("admin");
  EXPECT_TRUE(u.CheckPassword("N3w-Secret"));
}

TEST_F(DriverTest, RunsABackgroundJobAndReportsWhatItCouldNotDo) {
  struct Case {
    std::vector<std::string> extra;
    std::string answers;
    int code;
    std::string line;
  };
  const Case cases[] = {
      {{"--job", "RESTRICTEDUSERCHECK"}, "", 0, "WAIT \"Scanning for Restricted User resets\""},
      {{"--job", "POSTTRANSFERS"}, "", 3, "NOTFOUND \"POSTTRANSFERS\""},
      {{"--menu", "No Such Item"}, "", 3, "NOTFOUND \"No Such Item\""},
      {{"--job", "RESTRICTEDUSERCHECK"}, "yes\n", 4, "UNUSED \"yes\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto args = Base();
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    if (!c.answers.empty()) {
      args.push_back("--answers");
      args.push_back(Answers(c.answers));
    }
    Ran r = Drive(args, kPassword);
    EXPECT_EQ(r.code, c.code) << r.out;
    auto lines = Lines(r.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << r.out;
    EXPECT_EQ(lines.empty() ? "" : lines.back(), "END " + std::to_string(c.code));
  }
}

TEST_F(DriverTest, AWrongPasswordEndsAtTheLoginWithTheMessageShown) {
  auto args = Base();
  args.push_back("--job");
  args.push_back("RESTRICTEDUSERCHECK");
  Ran r = Drive(args, "wrong");
  // The login box comes back; with no answers left it is cancelled: "Quit".
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(
      r.out.find("MESSAGE STOP \"User Login\" \"The UserID/Password combination provided\\r\\n"
                 "is not valid for the selected company\""),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("EXIT 0"), std::string::npos);
  EXPECT_EQ(r.out.find("READY"), std::string::npos);
}

}  // namespace
