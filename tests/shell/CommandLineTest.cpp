// The program's command line as a person meets it: help and version answer
// and end, an unknown argument is refused with the usage, and a start
// without a display says so instead of starting invisibly.
#include <gtest/gtest.h>

#include "platform/ProcessRun.h"

namespace {

ProcessResult Start(const std::vector<std::string>& args,
                    std::vector<std::pair<std::string, std::string>> env = {}) {
  std::vector<std::string> all = {CORVANTA_ADMIN};
  all.insert(all.end(), args.begin(), args.end());
  ProcessOptions o;
  o.timeoutSeconds = 60;
  o.separateError = true;
  o.environment = std::move(env);
  return RUNANDWAIT(all, o);
}

TEST(CommandLine, HelpVersionAndUnknownArguments) {
  ProcessResult help = Start({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("usage: corvanta-admin"), std::string::npos) << help.output;
  EXPECT_NE(help.output.find("--create-admin USERID"), std::string::npos);

  ProcessResult version = Start({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.output.rfind("Corvanta Admin 3.", 0), 0u) << version.output;

  for (const char* bad : {"--bogus", "RunTasks", "-platform"}) {
    ProcessResult r = Start({bad});
    EXPECT_EQ(r.exitCode, 2) << bad;
    EXPECT_EQ(r.output, "");
    EXPECT_NE(r.errorOutput.find(std::string("unknown argument ") + bad), std::string::npos);
    EXPECT_NE(r.errorOutput.find("usage: corvanta-admin"), std::string::npos);
  }
}

TEST(CommandLine, NoDisplayIsSaidAndEndsWithOne) {
  for (const char* platform : {"", "xcb"}) {
    ProcessResult r =
        Start({}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", platform}});
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1) << platform;
    EXPECT_EQ(r.errorOutput, "No display: run it on a desktop or under Xvfb\n") << platform;
  }
}

}  // namespace
