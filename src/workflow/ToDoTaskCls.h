#pragma once
// Notes to file and single-step to-do tasks: rows of `Notes` with their
// comments and history in `NoteItems`. Other modules create them through
// ToDoTask (error follow-ups, boarding problems, dealer and merchant notes).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Value.h"

class Comment : public Object {
 public:
  std::string Text;
  std::string User;
  std::string Date;  // 14-character date-time
  Decimal ID;        // the NoteItems id; 0 until stored
  std::string ClassName() const override { return "COMMENT"; }
};

class ToDoTask : public Object {
 public:
  std::string Type = "NOTE";  // "NOTE", "TASK", "COMP" (or "TODO" for older open to-dos)
  std::string User;           // assigned user, "<group>", or the creator of a note
  std::string Date;           // creation or due time, 14 characters
  std::string MerchID;
  int id_Dealer = 0;
  std::string Descrip = "No Description";
  Decimal ID;  // Notes id; 0 until stored
  std::vector<Comment> Comments;
  bool OpenMerch = false;
  bool ServiceCall = false;  // kept for the record layout; unused

  std::string ClassName() const override { return "TODOTASK"; }

  bool HasDlrMerch() const { return id_Dealer > 0 || !MerchID.empty(); }
  // "DLR - " + dealer name, or merchant ID + " - " + merchant name.
  std::string DlrMerchName() const;
  // "DLR " + dealer prefix, or the merchant ID.
  std::string DlrMerchTag() const;
  // The stored MerchID: "DLR" + the dealer number in 5 digits for a dealer.
  std::string StoredMerchID() const;
  // 99 completed, 95 note, 0 open to-do.
  int Priority() const;

  void AddCommentObj(const Comment& c) { Comments.push_back(c); }
  // A comment by the current user (CUSER), now.
  void AddComment(const std::string& text);
  void AddComment(const std::string& text, const std::string& user, const std::string& dateTime);

  // Loads the row and all its items; false (object unchanged) when no row.
  bool Load(const Decimal& id);
  // Inserts or updates the row and appends the comments not yet stored.
  // An update writes only the columns changed since the row was loaded or
  // last saved, so what another workstation changed meanwhile in the others
  // (a completion, an assignment) stays. False when the database refused a
  // write.
  bool Save();
  // Save, except that a new task saved while a ToDoTaskHold and an
  // ActivityLogHold live is kept and written when the task hold flushes:
  // true when kept, and the object's ID stays 0 (for tasks nobody reopens,
  // like error follow-ups).
  bool SaveHeld();
  // The comments newest first, for the history box.
  std::string FullText() const;
  // Whole days since Date, or whole years + "yr" beyond 365 days.
  std::string Age() const;

 private:
  struct Stored {
    std::string date, type, merch, user, descrip;
  };
  Stored Columns() const;
  std::optional<Stored> stored_;  // the row as last read or written
};

// Whether a Notes Type is a note or to-do ("NOTE", "TASK", "COMP", "TODO");
// any other Type is the code of a workflow task.
bool ISTODOTYPE(const std::string& type);

// Whole days from a 14-character date-time to now (negative in the future).
int TODOAGEDAYS(const std::string& dateTime);

// The dealer module supplies dealer names and prefixes; the merchant names
// come through MAILMERCHANTCONTACT.
struct ToDoDealerSource {
  std::function<std::string(int)> name;
  std::function<std::string(int)> prefix;
};
void TODOSETDEALERSOURCE(ToDoDealerSource source);
std::string TODODEALERNAME(int dealer);
std::string TODODEALERPREFIX(int dealer);

// The main window's task list refreshes itself here after every save.
void TODOSETREFRESHHOOK(std::function<void()> hook);
// While one lives, saves leave the task list alone; it is refreshed once at
// the end when anything was saved (a run that saves a task per merchant).
class ToDoRefreshHold {
 public:
  ToDoRefreshHold();
  ~ToDoRefreshHold();
  ToDoRefreshHold(const ToDoRefreshHold&) = delete;
  ToDoRefreshHold& operator=(const ToDoRefreshHold&) = delete;
};

// Holds new tasks saved with SaveHeld. Flush writes the kept tasks in the
// order they were saved, many to an INSERT, which gives them the ids one
// INSERT a task would have given, then their comments; the activity rows
// that name them ("Start ...") take their ids and go out with the activity
// hold, which must flush after this one. A hold that ends flushes.
class ToDoTaskHold {
 public:
  ToDoTaskHold();
  ~ToDoTaskHold();
  ToDoTaskHold(const ToDoTaskHold&) = delete;
  ToDoTaskHold& operator=(const ToDoTaskHold&) = delete;
  // False when a row could not be stored (the kept tasks are dropped either way).
  bool Flush();
};
