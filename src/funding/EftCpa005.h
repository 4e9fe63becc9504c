#pragma once
// Canadian CPA-005 files (Payments Canada Standard 005, 1464-character
// records): written for Desjardins and Canadian Western Bank, prepared from a
// saved item list for National Bank, and the tools that renumber a file.
#include <string>
#include <vector>

#include "funding/EftItem.h"

inline constexpr size_t CPA005RECLEN = 1464;

// What a CPA-005 file of one bank needs besides its items.
struct Cpa005Bank {
  std::string originator;     // 10 characters as written
  std::string dataCentre;     // destination data centre (5)
  std::string returnPrefix;   // institution of the returns (4)
  std::string shortName;      // originator short (15) and long (30) name
  std::string returnTransit;  // the provider's return transit (5)
  std::string returnAccount;  // the provider's return account (12)
};

// The file text: header, one segment per item (six to a record), trailer,
// each record CR LF ended. Every item has the direction of the first; the
// file creation number is `fileCreation` (1 to 9999).
EftText CPA005TEXT(const Cpa005Bank& bank, int fileCreation, const std::vector<EftItem>& items,
                   const Date& today);

// The result of one bank writer. Not configured: nothing written, no error.
struct EftFileResult {
  bool configured = false;
  bool written = false;
  std::string path;
  std::string error;
  int creditCount = 0, debitCount = 0;
  Decimal creditTotal, debitTotal;
};
// The counts and totals of a built text (and its error), nothing written yet.
EftFileResult EFTRESULTCOUNTS(const EftText& text);
EftFileResult EFTRESULTFROM(const EftText& text, const std::string& path);

// Desjardins and Canadian Western Bank files of one direction:
// "EFTFiles/DJD/DJD_<num>_CR.dat" / "EFTFiles/CWB/CWB_<num>_DB.dat".
EftFileResult BILLMAKEDJD(const std::string& fileNum, const std::vector<EftItem>& items);
EftFileResult BILLMAKEDJD(const std::string& fileNum, EftItemRefs items);
EftFileResult BILLMAKECWB(const std::string& fileNum, const std::vector<EftItem>& items);
EftFileResult BILLMAKECWB(const std::string& fileNum, EftItemRefs items);
// The National Bank item list of one direction, prepared later for upload:
// "EFTFiles/National/National_<num>_CR.dat".
EftFileResult BILLSAVENBC(const std::string& fileNum, const std::string& description,
                          const std::vector<EftItem>& items);
EftFileResult BILLSAVENBC(const std::string& fileNum, const std::string& description,
                          EftItemRefs items);

// Menu "Prepare National Bank file for upload".
void BILLPREPARENBC();
// Menu "Renumber a Desjardins File" / "Renumber a MainstreetCU File".
void BILLRENUMBERDJDFILE();
void BILLRENUMBERMSCUFILE();

// The records of a CPA-005 file with their file creation number replaced:
// the text (every CR and LF removed) cut into 1464-character records from the
// start, a partial record at the end dropped. nullopt when there is no whole
// record or the first is not a header.
std::optional<std::string> CPA005RENUMBER(std::string_view fileText, const std::string& number);
// The payments of a CPA-005 file's whole records (line ends removed) as
// items: what the file moves, whatever its file creation number, line ends
// or a partial record after the whole ones.
std::vector<EftItem> CPA005PAYMENTS(std::string_view fileText);
