// The workflow drawn as a tree of boxes: an HTML page of nested lists that a
// style sheet lays out top-down with connector lines, opened in the browser.
#include "common/FileProc.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "workflow/WorkflowEditor.h"

namespace {

// Nested lists of class "tree" as a top-down tree of boxes.
constexpr const char* kStyle = R"css(
* { margin: 0; padding: 0; }
body { font-family: Arial, Helvetica, sans-serif; padding: 10px; }
h3 { margin-bottom: 10px; }
.tree { clear: both; overflow: auto; padding-bottom: 20px; }
.tree ul { padding-top: 20px; position: relative; }
.tree li { float: left; text-align: center; list-style-type: none; position: relative;
  padding: 20px 5px 0 5px; }
.tree li::before, .tree li::after { content: ''; position: absolute; top: 0; right: 50%;
  border-top: 1px solid #ccc; width: 50%; height: 20px; }
.tree li::after { right: auto; left: 50%; border-left: 1px solid #ccc; }
.tree li:only-child::after, .tree li:only-child::before { display: none; }
.tree li:only-child { padding-top: 0; }
.tree li:first-child::before, .tree li:last-child::after { border: 0 none; }
.tree li:last-child::before { border-right: 1px solid #ccc; border-radius: 0 5px 0 0; }
.tree li:first-child::after { border-radius: 5px 0 0 0; }
.tree ul ul::before { content: ''; position: absolute; top: 0; left: 50%;
  border-left: 1px solid #ccc; width: 0; height: 20px; }
.tree li span { border: 1px solid #ccc; padding: 5px 10px; color: #666;
  font-family: Arial, Helvetica, sans-serif; font-size: 11px; display: inline-block;
  border-radius: 5px; }
.tree li span hr { border: 0; border-top: 1px solid #ccc; margin: 3px 0; }
.tree li span:hover, .tree li span:hover + ul li span { background: #c8e4f8; color: #000;
  border: 1px solid #94a0b4; }
.tree li span:hover + ul li::after, .tree li span:hover + ul li::before,
.tree li span:hover + ul::before, .tree li span:hover + ul ul::before { border-color: #94a0b4; }
)css";

// Trims and then HTML-escapes every text placed in the page, so a step or workflow name containing
// < or & shows as plain text instead of breaking the markup.
std::string E(const std::string& s) { return HTMLESCAPE(ALLTRIM(s)); }

// Draws the steps depth-first, starting from the first step and following the exits in their
// stored order. Each step it draws gets its InDiagram flag set, and any step still unflagged
// afterwards starts a tree of its own labelled "Unreachable".
class Diagram {
 public:
  explicit Diagram(TWorkflow& flow) : flow_(flow) {}

  std::string Page() {
    // Clears the flags first, so a drawing made earlier from the same workflow object cannot hide
    // steps from the unreachable search.
    for (auto& s : flow_.Steps) s.InDiagram = false;
    out_ = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\"/>\n"
           "<title>Workflow Diagram</title>\n<style>";
    out_ += kStyle;
    out_ += "</style>\n</head>\n<body>\n<h3>Workflow Diagram for " + E(flow_.Name()) + "</h3>\n";
    // Converts the first step's id to its 1-based position. The result is 0 when FirstStep names
    // no existing step; then there is no "Start here" tree and every step is drawn through the
    // loop below.
    const int first = flow_.StepIndexFromId(static_cast<int>(flow_.FirstStep().ToInt64()));
    if (first) Tree(first, "Start here");
    // Each pass draws one tree, starting at the lowest-positioned step not yet drawn. That tree
    // flags everything it reaches, so steps 4 and 5, where 4 exits to 5, give one tree, not two.
    // WFDIAGRAMMAXUNREACHABLE caps how many such trees are drawn.
    for (int more = 0; more < WFDIAGRAMMAXUNREACHABLE; ++more) {
      int next = 0;
      for (size_t i = 0; i < flow_.Steps.size() && !next; ++i)
        if (!flow_.Steps[i].InDiagram) next = static_cast<int>(i) + 1;
      if (!next) break;
      Tree(next, "Unreachable");
    }
    out_ += "</body>\n</html>\n";
    return out_;
  }

 private:
  void Tree(int position, const std::string& label) {
    // Resets drawn_ at the start of each tree, so the step limit at 292 counts the boxes of one
    // tree only.
    drawn_ = 0;
    out_ += "<div class=\"tree\">\n<ul>\n";
    Step(position, label);
    out_ += "</ul>\n</div>\n";
  }

  void Leaf(const std::string& html) { out_ += "<li><span>" + html + "</span></li>\n"; }

  // Recursive. A step reached along several paths is drawn again under each step that exits to it,
  // because InDiagram only keeps it out of the unreachable search. A loop would therefore recurse
  // without end if the limit at 292 did not stop it.
  void Step(int position, const std::string& label) {
    TWorkStep& s = flow_.Steps[position - 1];
    s.InDiagram = true;
    ++drawn_;
    out_ += "<li><span>";
    if (!label.empty()) out_ += E(label) + "<hr/>";
    out_ += E(s.Name()) + "</span>\n";
    // A user task marked Complete gets an extra "Complete the workflow" leaf, even when it has no
    // exits at all.
    const bool completes = s.IsUserTask() && s.Complete();
    if (s.Exits.empty() && !completes) {
      out_ += "</li>\n";
      return;
    }
    out_ += "<ul>\n";
    // A copy: drawing a step below may not change the list walked here.
    const std::vector<WorkExit> exits = s.Exits;
    for (const auto& e : exits) {
      // target is 0 for exits that are not STEP exits. It is also 0 for a STEP exit whose step id
      // no longer exists; such an exit falls through to the last branch and shows only its
      // caption.
      const int target = e.IsStep() ? flow_.StepIndexFromId(e.step) : 0;
      if (target) {
        // Once WFDIAGRAMMAXSTEPS boxes have been drawn in this tree, each further step exit
        // becomes a warning leaf instead of another level of recursion.
        if (drawn_ >= WFDIAGRAMMAXSTEPS)
          Leaf("Too many steps<br/>likely a loop");
        else
          Step(target, e.caption);
      } else if (e.IsFlow()) {
        Leaf(E(e.caption) + "<hr/>Start workflow " + E(e.code));
      } else if (e.IsComplete()) {
        Leaf("<b>" + E(e.caption) + "</b><hr/>Complete workflow");
      } else {
        // Unset system-action exits, which have an empty type, and step exits to deleted steps end
        // up here.
        Leaf(E(e.caption));
      }
    }
    if (completes) Leaf("<b>Complete the workflow</b>");
    out_ += "</ul>\n</li>\n";
  }

  TWorkflow& flow_;
  std::string out_;
  int drawn_ = 0;
};

}  // namespace

// Builds the whole page again on each call. As a side effect, it changes the InDiagram flags of
// the workflow's steps.
std::string WFDIAGRAMHTML(TWorkflow& flow) { return Diagram(flow).Page(); }

std::string WFDIAGRAMNOVIEWER(const std::string& path) {
  return "The diagram cannot be shown: no program on this computer opens HTML files.\r\n"
         "It was written to " + path + "\r\nwhere it stays until the program closes.";
}

bool WFDISPLAYTREE(TWorkflow& flow) {
  // Written in a private folder of its own, so nobody else's page is
  // replaced, and opened with the desktop's program (no shell).
  std::string path;
  // FILEWRITETHENOPEN fills path once the file has been written. An empty path after a failure
  // means the write itself failed, and that chooses which message is shown below.
  if (FILEWRITETHENOPEN(WFDIAGRAMFILE, WFDIAGRAMHTML(flow), &path)) return true;
  // Written but not opened: the operator can still open the file by hand.
  OPERATOR().Message(MsgKind::Stop, WFETITLE,
                     path.empty() ? "Cannot write the diagram " + std::string(WFDIAGRAMFILE)
                                  : WFDIAGRAMNOVIEWER(path));
  // Returns false both when the file could not be written and when it was written but no program
  // opened it.
  return false;
}
