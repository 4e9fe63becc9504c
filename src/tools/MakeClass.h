#pragma once
// The record class generator: the source of a CargoTable class for an
// existing table, one member per column and one typed Cargo accessor per tag
// of the table's newest row, in the style of the program's own record
// classes (a header with the class and its member table).
#include <string>
#include <vector>

struct MakeClassColumn {
  std::string name;
  int type = 0;  // the client library's type code (MySQLType)
};

struct MakeClassRequest {
  std::string table;  // as the class names it: "rizuziz.workflows", or a company table alone
  std::vector<MakeClassColumn> columns;  // in column order, Cargo included when the table has it
  std::string key;
  std::string className;
  std::vector<std::string> cargoTags;  // in the order of the newest row
  std::string now;                     // 14-character date-time of the generation
};

// The header's text.
std::string MAKECLASSSOURCE(const MakeClassRequest& request);
// A class name the generator takes: a C++ identifier that is no keyword.
bool MAKECLASSNAMEOK(const std::string& name);
// "AUTO_" + class name + ".h".
std::string MAKECLASSFILENAME(const std::string& className);
// The class name proposed for a table: its name without the database, first
// letter upper case, then "Cls".
std::string MAKECLASSPROPOSAL(const std::string& table);

// Menu "Make Record Class from Table" (developers only): asks the table, the
// key and the class name, shows the text and writes it to the program folder.
void MAKEPRGFROMTABLE();
