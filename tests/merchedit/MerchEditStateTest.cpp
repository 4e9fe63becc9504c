// Leaving and showing merchants: the list's selection handler with unsaved
// edits, as a machine driven by selection events.
#include <gtest/gtest.h>

#include "merchedit/MerchEditState.h"

namespace {

struct Host : MESelection::Host {
  std::string log;
  bool saveOk = true;
  bool Save() override {
    log += "save ";
    return saveOk;
  }
  void Reselect(const std::string& id) override { log += "reselect " + id + " "; }
  bool Show(const std::string& id) override {
    log += "show " + id + " ";
    return id != "GONE";
  }
};

TEST(MerchEditState, LeavingRunsTheSaveAndARefusalKeepsTheMerchant) {
  struct Step {
    const char* select;  // the line now selected ("" none)
    bool saveOk;
    const char* flags;   // "p" pointing, "r" refresh, "i" ignore
    const char* log;     // what the window was asked to do
    const char* shown;   // the merchant shown afterwards
  };
  const Step steps[] = {
      {"A", true, "", "show A ", "A"},                       // nothing shown yet: no save
      {"A", true, "", "", "A"},                              // the same line: nothing
      {"B", true, "", "save show B ", "B"},                  // leave A through its save
      {"C", false, "", "save reselect B ", "B"},             // refused: B stays, its line back
      {"C", false, "", "save reselect B ", "B"},             // asked again on the next try
      {"", true, "", "save ", "B"},                          // no line: the save runs, B stays
      {"D", false, "p", "show D ", "D"},                     // pointing: saved before, not again
      {"E", true, "r", "", "D"},                             // the list is being filled
      {"F", true, "i", "", "D"},                             // the ignored change
      {"F", true, "", "save show F ", "F"},                  // the next one counts again
      {"GONE", true, "", "save show GONE ", ""},             // a merchant that cannot be read
      {"A", false, "", "show A ", "A"},                      // nothing shown: nothing to save
  };
  Host host;
  MESelection sel(host);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.select);
    host.log.clear();
    host.saveOk = s.saveOk;
    const std::string flags = s.flags;
    sel.pointing = flags.find('p') != std::string::npos;
    sel.refresh = flags.find('r') != std::string::npos;
    sel.ignore = flags.find('i') != std::string::npos;
    sel.Changed(s.select);
    EXPECT_EQ(host.log, s.log);
    EXPECT_EQ(sel.Shown(), s.shown);
    EXPECT_FALSE(sel.ignore);
  }
}

}  // namespace
