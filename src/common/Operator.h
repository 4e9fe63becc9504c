#pragma once
// Every question or message to the operator goes through one Operator. The
// window layer shows real dialogs; tests use ScriptedOperator, which answers
// from a queue and records every text shown.
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class MsgKind { Info, Exclamation, Stop, Question };

class Operator {
 public:
  virtual ~Operator() = default;
  // A box with an OK button.
  virtual void Message(MsgKind kind, const std::string& title, const std::string& text) = 0;
  // Yes/No question; true for Yes. `defaultNo` makes No the default button.
  virtual bool YesNo(const std::string& title, const std::string& text, bool defaultNo) = 0;
  // OK/Cancel question; true for OK.
  virtual bool OkCancel(const std::string& title, const std::string& text) = 0;
  // One line of input; nullopt when cancelled.
  virtual std::optional<std::string> Input(const std::string& title, const std::string& prompt,
                                           const std::string& initial) = 0;
  // Status-bar text of the main window (empty clears it).
  virtual void Status(const std::string& text) {}
};

// Answers are taken in order: "yes"/"no", "ok"/"cancel", or any text for
// Input ("<cancel>" cancels). An empty queue answers No/Cancel/cancelled.
class ScriptedOperator : public Operator {
 public:
  struct Shown {
    MsgKind kind;
    std::string title;
    std::string text;
    std::string answer;  // what was answered, "" for a plain message
  };

  void Message(MsgKind kind, const std::string& title, const std::string& text) override;
  bool YesNo(const std::string& title, const std::string& text, bool defaultNo) override;
  bool OkCancel(const std::string& title, const std::string& text) override;
  std::optional<std::string> Input(const std::string& title, const std::string& prompt,
                                   const std::string& initial) override;
  void Status(const std::string& text) override { status.push_back(text); }

  void Answer(std::string a) { answers.push_back(std::move(a)); }
  // Texts of every box shown, in order.
  std::vector<std::string> Texts() const;
  bool Saw(const std::string& text) const;

  std::deque<std::string> answers;
  std::vector<Shown> shown;
  std::vector<std::string> status;

 private:
  std::string Next();
};

Operator& OPERATOR();
// Installs the program's operator; nullptr installs a ScriptedOperator with no answers.
void SETOPERATOR(std::shared_ptr<Operator> op);
