#include "merchedit/MerchEditState.h"

bool MESelection::Changed(const std::string& merchId) {
  if (ignore) {
    ignore = false;
    return merchId == shown_;
  }
  if (refresh) return merchId == shown_;
  if (merchId.empty()) {
    // No line: the shown merchant stays, saved when it was changed.
    if (!shown_.empty()) host_.Save();
    return false;
  }
  if (merchId == shown_) return true;
  if (!pointing && !shown_.empty() && !host_.Save()) {
    host_.Reselect(shown_);
    return false;
  }
  if (!host_.Show(merchId)) {
    shown_.clear();
    return false;
  }
  shown_ = merchId;
  return true;
}
