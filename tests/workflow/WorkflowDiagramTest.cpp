// The workflow diagram: the page parsed as XML and its tree of boxes
// compared (start, results, completion, workflows started, loops cut at 50
// steps, unreachable steps, escaping), and the page opened through the
// desktop's opener, the real program started with an argument vector.
#include <gtest/gtest.h>

#include <QXmlStreamReader>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "WorkflowFixture.h"
#include "common/FileProc.h"
#include "workflow/WorkflowEditor.h"

namespace {

namespace fs = std::filesystem;

struct Node {
  std::string text;
  std::vector<Node> children;
};

// The page's trees: each list item's box as its text ("|" for a rule, "/"
// for a line break), its nested items below it. Fails the test when the
// page is not well-formed.
struct Page {
  std::string title, heading;
  std::vector<Node> trees;
};

Page Parse(const std::string& html) {
  Page page;
  QXmlStreamReader xml(QString::fromStdString(html));
  std::vector<Node> stack;
  std::string* text = nullptr;
  std::string element;
  bool inSpan = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      element = xml.name().toString().toStdString();
      if (element == "li") stack.push_back({});
      if (element == "span") inSpan = true;
      if (inSpan && element == "hr") stack.back().text += "|";
      if (inSpan && element == "br") stack.back().text += "/";
      text = element == "title" ? &page.title : element == "h3" ? &page.heading : nullptr;
    } else if (xml.isCharacters() && !xml.isWhitespace()) {
      const std::string chars = xml.text().toString().toStdString();
      if (inSpan && !stack.empty())
        stack.back().text += chars;
      else if (text)
        *text += chars;
    } else if (xml.isEndElement()) {
      const std::string name = xml.name().toString().toStdString();
      if (name == "span") inSpan = false;
      if (name == "title" || name == "h3") text = nullptr;
      if (name == "li") {
        Node done = std::move(stack.back());
        stack.pop_back();
        (stack.empty() ? page.trees : stack.back().children).push_back(std::move(done));
      }
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return page;
}

// The tree as indented lines.
void Lines(const Node& n, int depth, std::vector<std::string>& out) {
  out.push_back(std::string(depth * 2, ' ') + n.text);
  for (const auto& c : n.children) Lines(c, depth + 1, out);
}
std::vector<std::string> Lines(const Page& p) {
  std::vector<std::string> out;
  for (const auto& t : p.trees) Lines(t, 0, out);
  return out;
}
int Depth(const Node& n) {
  int d = 0;
  for (const auto& c : n.children) d = std::max(d, Depth(c));
  return d + 1;
}

class WorkflowDiagram : public WorkflowFixture {
 protected:
  TWorkflow Flow(const std::string& code) {
    TWorkflow f;
    EXPECT_TRUE(f.Load(Value(code)));
    return f;
  }
  // A workflow of the steps given: {name, exits}; the first step first.
  TWorkflow Make(const std::string& code, const std::string& name,
                 const std::vector<std::pair<std::string, std::vector<WorkExit>>>& steps) {
    TWorkflow f;
    f.SetCode(code);
    f.SetName(name);
    EXPECT_TRUE(f.Save());
    for (const auto& [stepName, exits] : steps) {
      TWorkStep s = Step(stepName);
      s.Exits = exits;
      EXPECT_TRUE(f.AddStep(s));
    }
    EXPECT_TRUE(f.Save());
    return Flow(code);
  }
};

TEST_F(WorkflowDiagram, TheTreeFromTheFirstStepWithItsResults) {
  TWorkflow f = Flow("ONBD");
  const Page page = Parse(WFDIAGRAMHTML(f));
  EXPECT_EQ(page.title, "Workflow Diagram");
  EXPECT_EQ(page.heading, "Workflow Diagram for Onboarding merchant");
  EXPECT_EQ(Lines(page), (std::vector<std::string>{
                             "Start here|Collect papers",
                             "  Papers in|Send welcome",
                             "    Success|Call merchant",
                             "      Done|Complete workflow",
                             "    Failure|Fix e-mail",
                             "      Fixed|Call merchant",
                             "        Done|Complete workflow",
                             "  Withdrawn|Complete workflow",
                         }));
  for (const auto& s : f.Steps) EXPECT_TRUE(s.InDiagram) << s.Name();
}

TEST_F(WorkflowDiagram, LoopsStopAt50StepsUnreachableStepsGetTreesAndTextIsEscaped) {
  // A -> B -> A, B completes; "Lonely <one> & co" is reached by nothing and
  // starts workflow FUND; a step allowing completion gets its own leaf.
  TWorkflow f = Make("LOOP", "Loop & <friends>",
                     {{"Ask again", {WorkExit::ToStep(2, "Next \"one\"")}},
                      {"Answer back", {WorkExit::ToStep(1, "Back"), WorkExit::ToComplete("Done")}},
                      {"Lonely <one> & co", {WorkExit::ToFlow("FUND", "Fund it")}}});
  TWorkStep& lonely = f.Steps[f.StepIndexFromId(3) - 1];
  lonely.SetComplete(true);
  const Page page = Parse(WFDIAGRAMHTML(f));
  EXPECT_EQ(page.heading, "Workflow Diagram for Loop & <friends>");
  ASSERT_EQ(page.trees.size(), 2u);
  // 50 steps drawn down the loop, then the cut.
  const Node* n = &page.trees[0];
  int steps = 1;
  while (!n->children.empty() && !n->children[0].children.empty()) {
    n = &n->children[0];
    ++steps;
  }
  EXPECT_EQ(steps, 50);
  EXPECT_EQ(n->children[0].text, "Too many steps/likely a loop");
  EXPECT_EQ(page.trees[0].children[0].text, "Next \"one\"|Answer back");
  EXPECT_EQ(page.trees[0].children[0].children[1].text, "Done|Complete workflow");
  std::vector<std::string> second;
  Lines(page.trees[1], 0, second);
  EXPECT_EQ(second, (std::vector<std::string>{"Unreachable|Lonely <one> & co",
                                              "  Fund it|Start workflow FUND",
                                              "  Complete the workflow"}));
  // Never raw in the page.
  const std::string html = WFDIAGRAMHTML(f);
  EXPECT_EQ(html.find("<one>"), std::string::npos);
  EXPECT_NE(html.find("Lonely &lt;one&gt; &amp; co"), std::string::npos);

  // At most ten trees of unreachable steps.
  std::vector<std::pair<std::string, std::vector<WorkExit>>> many;
  for (int i = 1; i <= 12; ++i) many.push_back({"Island step " + std::to_string(i), {}});
  TWorkflow islands = Make("ISLE", "Islands of steps", many);
  EXPECT_EQ(Parse(WFDIAGRAMHTML(islands)).trees.size(), 11u);
  EXPECT_EQ(Depth(Parse(WFDIAGRAMHTML(islands)).trees[0]), 1);
}

TEST_F(WorkflowDiagram, ThePageIsOpenedByTheDesktopsProgram) {
  TWorkflow f = Flow("ONBD");
  // Recorded: the page is a real file.
  std::vector<std::string> opened;
  FileOpener before = SETFILEOPENER([&](const std::string& path) {
    opened.push_back(path);
    return true;
  });
  ASSERT_TRUE(WFDISPLAYTREE(f));
  SETFILEOPENER(before);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(fs::path(opened[0]).filename(), "WorkflowDiagram.html");
  EXPECT_EQ(Lines(Parse(MEMOREAD(opened[0]))).size(), 8u);

  // The default opener starts "xdg-open" with the page as its one argument
  // (a stand-in program first in PATH records what it was given).
  const fs::path bin = fs::temp_directory_path() / ("h22wf-opener-" + std::to_string(::getpid()));
  fs::create_directories(bin);
  const fs::path got = bin / "args.txt";
  ASSERT_TRUE(MEMOWRIT((bin / "xdg-open").string(),
                       "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" + got.string() + ".tmp\"\n"
                       "cat \"$1\" > \"" + got.string() + ".html\"\n"
                       "mv \"" + got.string() + ".tmp\" \"" + got.string() + "\"\n"));
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  SETFILEOPENER(nullptr);
  const bool shown = WFDISPLAYTREE(f);
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(shown);
  for (int i = 0; i < 500 && !fs::exists(got); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string args = MEMOREAD(got.string());
  EXPECT_EQ(args.substr(0, 2), "1\n") << args;
  EXPECT_NE(args.find("WorkflowDiagram.html\n"), std::string::npos) << args;
  EXPECT_EQ(Lines(Parse(MEMOREAD(got.string() + ".html"))).size(), 8u);
  fs::remove_all(bin);
}

// A desktop where nothing opens HTML files (no "xdg-open" on the path): the
// operator is told so, and where the page was written, which is there.
TEST_F(WorkflowDiagram, WithNoProgramForHtmlTheOperatorLearnsWhereThePageIs) {
  TWorkflow f = Flow("ONBD");
  const fs::path bin = fs::temp_directory_path() / ("h22wf-none-" + std::to_string(::getpid()));
  fs::create_directories(bin);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", bin.string().c_str(), 1);
  SETFILEOPENER(nullptr);
  op->shown.clear();
  const bool shown = WFDISPLAYTREE(f);
  setenv("PATH", path.c_str(), 1);
  fs::remove_all(bin);
  EXPECT_FALSE(shown);
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].kind, MsgKind::Stop);
  const std::string text = op->shown[0].text;
  const std::string lead =
      "The diagram cannot be shown: no program on this computer opens HTML files.\r\n"
      "It was written to ";
  ASSERT_EQ(text.substr(0, lead.size()), lead) << text;
  const std::string file = text.substr(lead.size(), text.find("\r\n", lead.size()) - lead.size());
  EXPECT_EQ(fs::path(file).filename(), "WorkflowDiagram.html");
  EXPECT_EQ(Lines(Parse(MEMOREAD(file))).size(), 8u);
  EXPECT_EQ(text, WFDIAGRAMNOVIEWER(file));
}

}  // namespace
