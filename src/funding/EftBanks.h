#pragma once
// The bank layouts besides CPA-005: Bank of Montreal (80-character records,
// prepared for upload in a second step), Royal Bank (152), TD (80),
// Scotiabank (105) and U.S. Bank (NACHA ACH, 94). Each text builder takes
// its bank's values explicitly; the writers read them from the settings and
// write nothing when the bank is not configured. The writers write each file
// as it is made (EftFileWriter): a file that fails leaves nothing behind.
#include <string>
#include <vector>

#include "funding/EftCpa005.h"
#include "funding/EftItem.h"

// ---- Bank of Montreal ----

// Above this net (debits +, credits -) a saved BMO list is uploaded in parts.
inline const Decimal BMOPARTLIMIT = Decimal(325000);

struct BmoBank {
  std::string originator;  // up to 10 characters
  std::string shortName;
  std::string transit;  // the provider's settlement account at BMO
  std::string account;
};
// 80-character records each ended by a CR alone; credits and debits in
// batches of their own, credits first.
EftText BMOFILETEXT(const BmoBank& bank, const std::string& sequence,
                    const std::string& description, const std::vector<EftItem>& items,
                    const Date& today);
// The same with the bank's values from the settings.
EftText BILLMAKEBMO(const std::string& sequence, const std::string& description,
                    const std::vector<EftItem>& items);
// The parts of an upload: items are taken in order adding a running net
// (debits +, credits -); a part is closed after the item that takes its net
// above `limit`, and after the last item. Each part starts again from 0.
std::vector<std::vector<EftItem>> BMOSPLIT(const std::vector<EftItem>& items,
                                           const Decimal& limit = BMOPARTLIMIT);
// The BMO item list of a dispatch, both directions:
// "EFTFiles/BMO/BMO_PARTIAL_<num>.dat".
EftFileResult BILLSAVEBMO(const std::string& fileNum, const std::string& description,
                          const std::vector<EftItem>& items);
EftFileResult BILLSAVEBMO(const std::string& fileNum, const std::string& description,
                          EftItemRefs items);
// One upload file: asks its sequence and where to save it. True when saved;
// `number` then takes the file's sequence number.
bool WRITEBMOFILE(const std::string& baseName, const std::vector<EftItem>& items,
                  const std::string& description, int part, std::string* number = nullptr);
// Menu "Prepare BMO File for Uplaod".
void BILLPREPAREBMO();

// ---- Royal Bank ----

struct RbcBank {
  std::string client;  // 10 characters as written
  std::string shortName;
};
// A routing line, then 152-character records ended by CR LF; one direction.
EftText RBCFILETEXT(const RbcBank& bank, const std::string& fileNum,
                    const std::vector<EftItem>& items, const Date& today);
// "EFTFiles/RBC/RBC_<num>_CR.eft"; when the bank also takes the other
// direction in this run (`mixed`) the file gets a number of its own from
// "RBC_EFT_FileNum": "RBC_<num>_CR_<own>.eft". That number is drawn once for
// the run (file number and description) and direction: the run's file
// written again keeps its name and number.
EftFileResult BILLMAKERBC(const std::string& fileNum, const std::string& description,
                          const std::vector<EftItem>& items, bool mixed);
EftFileResult BILLMAKERBC(const std::string& fileNum, const std::string& description,
                          EftItemRefs items, bool mixed);

// ---- TD ----

struct TdBank {
  std::string originator;
  std::string shortName;
  std::string instTransit;  // the provider's institution and transit
  std::string account;
};
// 80-character records ended by CR LF; one direction.
EftText TDFILETEXT(const TdBank& bank, const std::string& fileNum,
                   const std::vector<EftItem>& items, const Date& today);
// "EFTFiles/TDBank/TD_<num>_CR.eft"; `mixed` as for RBC ("TD_EFT_FileNum").
EftFileResult BILLMAKETD(const std::string& fileNum, const std::string& description,
                         const std::vector<EftItem>& items, bool mixed);
EftFileResult BILLMAKETD(const std::string& fileNum, const std::string& description,
                         EftItemRefs items, bool mixed);

// ---- Scotiabank ----

struct ScotiaBank {
  std::string custNum;
  std::string shortName;
  std::string transit;
  std::string account;
};
// 105-character records ended by CR LF; credits and debits in one file.
EftText SCOTIAFILETEXT(const ScotiaBank& bank, const std::string& fileNum,
                       const std::string& description, const std::vector<EftItem>& items,
                       const Date& today);
// "EFTFiles/ScotiaBank/Scotia_EFT_<num>.eft".
EftFileResult BILLMAKESCOTIA(const std::string& fileNum, const std::string& description,
                             const std::vector<EftItem>& items);
EftFileResult BILLMAKESCOTIA(const std::string& fileNum, const std::string& description,
                             EftItemRefs items);

// ---- U.S. Bank (NACHA) ----

inline constexpr const char* NACHAODFI = "04200001";

struct UsBank {
  std::string companyId;
  std::string shortName;
  std::string companyName;
};
// One PPD batch of 94-character records, no filler records (the block
// count is the records divided by ten, rounded up); CR LF after every record
// but the file control, which is the last. `now` is the 14-character
// date-time of the file.
EftText NACHAFILETEXT(const UsBank& bank, const std::vector<EftItem>& items,
                      const std::string& now);
// "EFTFiles/USBank/<prefix>_<num>_CR.ach".
EftFileResult BILLMAKEUSBANK(const std::string& fileNum, const std::string& description,
                             const std::vector<EftItem>& items);
EftFileResult BILLMAKEUSBANK(const std::string& fileNum, const std::string& description,
                             EftItemRefs items);
