#pragma once
// F1 help: one topic per window, kept in the common table `helptopics` by
// context name (the window's name or the help topic it gives) and written by
// the users themselves. Each save of a changed text adds a line in front of
// the topic's history; a locked topic may be changed only by holders of the
// letter "X".
//
// Stored form of the text and the history: a line break is the two
// characters backslash and "n"; a backslash of the text itself is doubled, so
// a typed "\n" comes back as typed. Rows written before that rule (a single
// backslash before anything but "n") read as they always did.
#include <string>

#include "common/Decimal.h"
#include "common/Value.h"

inline constexpr const char* HELPWINDOWNAME = "Help";

class HelpTopic : public Object {
 public:
  Decimal id;            // row id; 0 for a topic not yet stored
  std::string Context;   // context name (at most 40 characters)
  std::string Title;     // title shown above the text (at most 60)
  std::string _Content;  // the text as stored
  std::string History;   // the history as stored, newest line first
  bool Locked = false;

  std::string ClassName() const override { return "HELPTOPIC"; }

  // The text with its line breaks as CR LF.
  std::string Content() const;

  // Reads the topic of that context; true when one was found.
  bool Load(const std::string& context);
  // Inserts (id 0) or updates the row. Changing a topic that was stored
  // locked, or locking or unlocking one, needs the letter "X": refused with
  // the permission message otherwise. False when refused or not written.
  bool Save();
  // The text shown in view mode (see the window).
  std::string GetDisplay() const;
  // Takes the edited text (trimmed); a changed text is stored and adds a
  // history line. True when it changed.
  bool UpdateContent(const std::string& text);
  // Puts "YYYY-MM-DD hh:mm:ss <user's name> edited this topic" in front of
  // the history.
  void AddHistory();
  // Whether the stored row was locked when loaded.
  bool LoadedLocked() const { return loadedLocked_; }

 private:
  bool loadedLocked_ = false;
};

// Stored form of a text with line breaks, and back (CR LF line ends).
std::string HELPENCODE(const std::string& text);
std::string HELPDECODE(const std::string& stored);

// Whether the logged-in user may edit the topic: not locked, or letter "X".
bool HELPCANEDIT(const HelpTopic& topic);

// The modal help window of the topic (context "": the active window's name).
// A new topic takes `title`, else the title of the active window, else that
// of the window of that name, else the context. Does nothing while a help
// window is open.
void HELPSCREEN(const std::string& context = "", const std::string& title = "");
// True while the help window is open.
bool HELPSCREENOPEN();
// Makes HELPSCREEN what F1 opens in kit windows and in the dialogs.
void HELPINSTALL();
