#pragma once
// Leaving and showing merchants in the "Merchant Maintenance" window: the
// list's selection-change handler as a small machine, so the rules of
// unsaved edits are tested without a window.
//
// - The shown merchant is left only through its save: a refused save keeps
//   it shown and puts its line back (by merchant ID, not by row, since the
//   list may have been refilled in between), and its rule's message is shown
//   once.
// - While a call points the window at a merchant (MERCHEDIT), the save has
//   already run before the pointing, so the change of line does not save
//   again.
// - While the list is being filled nothing is left or shown.
#include <string>

class MESelection {
 public:
  // What the machine asks of the window.
  struct Host {
    virtual ~Host() = default;
    // The save rules on the shown merchant; false keeps it.
    virtual bool Save() = 0;
    // Selects the line of the merchant again (or none when it is not
    // listed). Putting the line back is no operator's change.
    virtual void Reselect(const std::string& merchId) = 0;
    // Fills the controls with the merchant; false when it cannot be read.
    virtual bool Show(const std::string& merchId) = 0;
  };

  explicit MESelection(Host& host) : host_(host) {}

  // The list's selection changed to the line of `merchId` ("" for none).
  // Returns whether the shown merchant is `merchId` afterwards.
  bool Changed(const std::string& merchId);
  // Forget the shown merchant (the window closed or its row is gone).
  void Forget() { shown_.clear(); }
  const std::string& Shown() const { return shown_; }

  // The three flags of the window's context.
  bool pointing = false;  // a call points the window at a merchant
  bool ignore = false;    // ignore the next selection change
  bool refresh = false;   // a fill of the list is running

 private:
  Host& host_;
  std::string shown_;
};
