#pragma once
// Replacing the program's own file by a new build, and starting the program
// anew. On Linux a running program's file may be renamed over while it runs:
// the running process keeps the old file's contents, the next start runs the
// new one. So the swap is one rename in the program's folder (readers see
// the old file or the new one, never a part of either) and the restart is an
// exec of the program file with the same arguments.
//
// Everything goes through one small interface so tests can record restarts
// instead of replacing the test process.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ProgramSwap {
 public:
  virtual ~ProgramSwap() = default;

  // Puts `staged` in place of `program` with one rename. The old program is
  // kept as `backup` (an older backup is replaced) and the new file takes the
  // old one's permission bits. Both files must be in the same folder. False
  // with `error` set when it cannot be done; `program` is then unchanged.
  virtual bool Replace(const std::string& program, const std::string& staged,
                       const std::string& backup, std::string& error);

  // Runs the program's shut-down (SETRESTARTPREPARE) and replaces this
  // process by `program` started with `args` (args[0] included). Returns only
  // when that failed: false with `error` set; the program has then been shut
  // down and should end.
  virtual bool Restart(const std::string& program, const std::vector<std::string>& args,
                       std::string& error);
};

ProgramSwap& PROGRAMSWAP();
// Installs the swap (tests install a recording one); nullptr puts the real one back.
void SETPROGRAMSWAP(std::shared_ptr<ProgramSwap> swap);

// The orderly shut-down run before the process is replaced (close the
// database connection, save the window's place, flush logs). The main
// window installs it.
void SETRESTARTPREPARE(std::function<void()> prepare);

// The running program's file (the target of /proc/self/exe), unless another
// has been set (tests point it at a copy).
std::string PROGRAMFILE();
void SETPROGRAMFILE(std::string path);  // "" goes back to the running file
// The arguments the program was started with, argv[0] first.
std::vector<std::string> PROGRAMARGS();
