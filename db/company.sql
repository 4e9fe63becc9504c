-- Tables of every company database.
-- Load into a freshly selected company database with the session sql_mode
-- 'NO_ENGINE_SUBSTITUTION' (the "never" DATETIME defaults need a lenient mode).
-- One statement per block, each ending with a semicolon at the end of a line.
-- See db/README.md for the conventions and the reasons behind the layouts.

-- ---------------------------------------------------------------------------
-- Merchants
-- ---------------------------------------------------------------------------

-- One row per merchant. Columns 1 to 55 are addressed by position (the
-- billing run reads the row as an array), so their order is fixed. PlatID sits
-- right after HstProv, where the upgrade of an older database puts it, so a
-- fresh and an upgraded database have the same physical order:
-- 56 PlatID, 57 Cargo, 58 CostGrid, 59 Class.
CREATE TABLE IF NOT EXISTS `merchant` (
  `MerchID` CHAR(8) NOT NULL,
  `Name` VARCHAR(100) DEFAULT '',
  `Adrs1` VARCHAR(60) DEFAULT '',
  `Adrs2` VARCHAR(60) DEFAULT '',
  `Adrs3` VARCHAR(60) DEFAULT '',
  `Adrs4` VARCHAR(60) DEFAULT '',
  `Tel` VARCHAR(20) DEFAULT '',
  `Tel2` VARCHAR(20) DEFAULT '',
  `Fax` VARCHAR(20) DEFAULT '',
  `Email` VARCHAR(255) DEFAULT '',
  `Status` CHAR(1) DEFAULT 'N',
  `Dealer` INT DEFAULT 0,
  `Plan` INT DEFAULT 0,
  `CRTxRate` DECIMAL(10,4) DEFAULT 0,
  `CRDisc` DECIMAL(10,4) DEFAULT 0,
  `CRNQLevel` DECIMAL(10,2) DEFAULT 0,
  `CRNQFee` DECIMAL(10,4) DEFAULT 0,
  `DBTxRate` DECIMAL(10,4) DEFAULT 0,
  `DBDisc` DECIMAL(10,4) DEFAULT 0,
  `DBNQLevel` DECIMAL(10,2) DEFAULT 0,
  `DBNQFee` DECIMAL(10,4) DEFAULT 0,
  `DepositFee` DECIMAL(10,4) DEFAULT 0,
  `ExtraBalFee` DECIMAL(10,4) DEFAULT 0,
  `StateFee` DECIMAL(10,2) DEFAULT 0,
  `StateType` INT DEFAULT 2,
  `MaintFee` DECIMAL(10,2) DEFAULT 0,
  `Surcharge` DECIMAL(10,4) DEFAULT 0,
  `CashBack` DECIMAL(10,2) DEFAULT 0,
  `SurCBSplit` DECIMAL(10,4) DEFAULT 0,
  `VisaMerch` VARCHAR(20) DEFAULT '',
  `VisaAqu` INT DEFAULT 0,
  `VisaPro` INT DEFAULT 0,
  `McrdMerch` VARCHAR(20) DEFAULT '',
  `McrdAqu` INT DEFAULT 0,
  `McrdPro` INT DEFAULT 0,
  `AmexMerch` VARCHAR(20) DEFAULT '',
  `AmexAqu` INT DEFAULT 0,
  `AmexPro` INT DEFAULT 0,
  `DiscMerch` VARCHAR(20) DEFAULT '',
  `DiscAqu` INT DEFAULT 0,
  `DiscPro` INT DEFAULT 0,
  `JcbMerch` VARCHAR(20) DEFAULT '',
  `JcbAqu` INT DEFAULT 0,
  `JcbPro` INT DEFAULT 0,
  `DebitMerch` VARCHAR(20) DEFAULT '',
  `DebitAqu` INT DEFAULT 0,
  `DebitPro` INT DEFAULT 0,
  `Contact` VARCHAR(60) DEFAULT '',
  `BankInst` VARCHAR(10) DEFAULT '',
  `BankTransit` VARCHAR(128) DEFAULT '',
  `BankAcct` VARCHAR(128) DEFAULT '',
  `DailyTxList` CHAR(1) DEFAULT 'N',
  `RefundHaulage` CHAR(1) DEFAULT 'N',
  `BatchHaulage` CHAR(1) DEFAULT 'N',
  `HstProv` INT(2) DEFAULT 0,
  `PlatID` CHAR(60) DEFAULT '',
  `Cargo` TEXT,
  `CostGrid` TEXT,
  `Class` CHAR(20) DEFAULT '',
  PRIMARY KEY (`MerchID`),
  KEY `Status` (`Status`),
  KEY `Dealer` (`Dealer`),
  KEY `Name` (`Name`),
  KEY `VisaMerch` (`VisaMerch`),
  KEY `McrdMerch` (`McrdMerch`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Merchant audit trail, also the change feed that evicts cached merchants on
-- the other workstations (read by id ascending).
CREATE TABLE IF NOT EXISTS `MerchAudit` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `DateTime` DATETIME DEFAULT '000000000000',
  `MerchID` CHAR(8),
  `User` CHAR(20),
  `Description` TEXT,
  PRIMARY KEY (`id`),
  KEY `MerchID` (`MerchID`),
  KEY `MerchDate` (`MerchID`, `DateTime`),
  KEY `User` (`User`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Pricing templates.
CREATE TABLE IF NOT EXISTS `PriceTemplate` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `Name` VARCHAR(40) NOT NULL,
  `Descrip` VARCHAR(255),
  `Cargo` TEXT,
  PRIMARY KEY (`id`),
  KEY `Name` (`Name`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Merchant cost rows (acquirer charges from the daily files).
CREATE TABLE IF NOT EXISTS `merchcost` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `MerchID` CHAR(8) NOT NULL,
  `Date` CHAR(8) DEFAULT '',
  `Amount` DECIMAL(10,2) DEFAULT 0,
  `Descrip` CHAR(40) DEFAULT '',
  `ICCode` CHAR(10) DEFAULT '',
  `CardType` CHAR(10) DEFAULT '',
  `Source` CHAR(20) DEFAULT '',
  `Ident` CHAR(10) DEFAULT '',
  `Cargo` TEXT,
  `SrcData` TEXT,
  PRIMARY KEY (`id`),
  KEY `MerchID` (`MerchID`),
  KEY `Date` (`Date`),
  KEY `MerchDate` (`MerchID`, `Date`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Terminal ids of merchants per processor (the processor id is column 4).
CREATE TABLE IF NOT EXISTS `TerminalID` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `MerchID` VARCHAR(8) NOT NULL,
  `TerminalID` VARCHAR(24),
  `id_Proc` INT(11),
  `AutoSettle` VARCHAR(6),
  `LastSettle` VARCHAR(14),
  `Result` VARCHAR(40),
  `Extra` VARCHAR(20),
  `Extra2` VARCHAR(20),
  PRIMARY KEY (`id`),
  KEY `merch` (`MerchID`),
  KEY `TID` (`TerminalID`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Applications sent to the acquirer's boarding web service.
CREATE TABLE IF NOT EXISTS `elavonpapi` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `MerchID` CHAR(8) NOT NULL,
  `DateTime` DATETIME DEFAULT '20010101000001',
  `Status` CHAR(4) NOT NULL,
  `BoardingID` CHAR(20) DEFAULT '',
  `Cargo` TEXT,
  PRIMARY KEY (`id`),
  KEY `Status` (`Status`),
  KEY `MerchID` (`MerchID`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Recurring charges of merchants; MerchID 'XXXXXXXX' marks a template.
CREATE TABLE IF NOT EXISTS `RecBilling` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `MerchID` VARCHAR(8) NOT NULL,
  `NextBilling` DATETIME DEFAULT '000000000000',
  `Descrip` VARCHAR(60),
  `Amount` CHAR(10),
  `Credit` CHAR(1),
  `Type` CHAR(1),
  `AutoAdd` CHAR(1),
  `Day` CHAR(4),
  `Extra` VARCHAR(20),
  `Extra2` VARCHAR(20),
  `DlrCost` DECIMAL(10,2),
  `Fixed` CHAR(1),
  `TemplateID` INT(11),
  PRIMARY KEY (`id`),
  KEY `merch` (`MerchID`),
  KEY `Template` (`TemplateID`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Merchant application invitations (also written by the merchant web portal).
CREATE TABLE IF NOT EXISTS `MerchAppInv` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `Dealer` INT(8) NOT NULL,
  `MerchName` CHAR(225) NOT NULL,
  `Status` CHAR(1) NOT NULL DEFAULT 'C',
  `RegKey` CHAR(8) NOT NULL,
  `AuthEmail` CHAR(60) NOT NULL,
  `id_dlrPricingModel` INT(8) NOT NULL,
  `PerTxnRatePercent` DECIMAL(6,2) DEFAULT 0,
  `AuthName` CHAR(60) NOT NULL,
  `DateInvited` CHAR(8) DEFAULT '',
  `DateLinkOpened` CHAR(8) DEFAULT '',
  `DateSubmitted` CHAR(8) DEFAULT '',
  `DateCompleted` CHAR(8) NOT NULL DEFAULT '',
  `DTExpire` CHAR(8) DEFAULT '',
  `PlatID` CHAR(60) DEFAULT '',
  `Cargo` TEXT NULL,
  PRIMARY KEY (`id`),
  KEY `Dealer` (`Dealer`),
  KEY `MerchName` (`MerchName`),
  KEY `id_dlrPricingModel` (`id_dlrPricingModel`),
  KEY `RegKey` (`RegKey`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Touch-point mails queued to merchants: one row per merchant, action and
-- reference day, written in the transaction that queues the mail, so a rerun
-- or a second workstation never queues the same mail again.
CREATE TABLE IF NOT EXISTS `TouchPointSent` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `MerchID` VARCHAR(8) NOT NULL,
  `Action` VARCHAR(20) NOT NULL,
  `RefDay` CHAR(8) NOT NULL,
  `DateTime` DATETIME DEFAULT '000000000000',
  `MailID` BIGINT UNSIGNED DEFAULT NULL,
  PRIMARY KEY (`id`),
  UNIQUE KEY `Once` (`MerchID`, `Action`, `RefDay`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Merchant application data of the web portal. Only MerchID, AppID and
-- IPInfo are known here; the portal owns the meaning of the rest.
CREATE TABLE IF NOT EXISTS `AppFiller` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `MerchID` CHAR(8) DEFAULT '',
  `AppID` VARCHAR(40) DEFAULT '',
  `IPInfo` VARCHAR(100),
  `Cargo` MEDIUMTEXT,
  PRIMARY KEY (`id`),
  KEY `MerchID` (`MerchID`),
  KEY `AppID` (`AppID`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- ---------------------------------------------------------------------------
-- Dealers and revenue
-- ---------------------------------------------------------------------------

-- Dealers (resellers). Split is column 13 and HSTProv column 14.
CREATE TABLE IF NOT EXISTS `dealer` (
  `id` INT(11) NOT NULL AUTO_INCREMENT,
  `Name` VARCHAR(60) DEFAULT '',
  `ServiceContact` VARCHAR(100) DEFAULT '',
  `CrTxBase` DECIMAL(10,4) DEFAULT 0,
  `DbTxBase` DECIMAL(10,4) DEFAULT 0,
  `Adrs1` VARCHAR(60) DEFAULT '',
  `Adrs2` VARCHAR(60) DEFAULT '',
  `Adrs3` VARCHAR(60) DEFAULT '',
  `Adrs4` VARCHAR(60) DEFAULT '',
  `Tel` VARCHAR(20) DEFAULT '',
  `Fax` VARCHAR(20) DEFAULT '',
  `Email` VARCHAR(255) DEFAULT '',
  `Split` CHAR(50) DEFAULT '10500',
  `HSTProv` INT(2) DEFAULT 0,
  `CostGrid` TEXT,
  `BankAcct` CHAR(24),
  `DlrGroup` CHAR(20),
  `Cargo` TEXT,
  PRIMARY KEY (`id`),
  KEY `Name` (`Name`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Dealer charges to merchants; Date is '' (one-time), 'RECUR' or YYYYMMDD.
CREATE TABLE IF NOT EXISTS `DlrCharge` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `Date` CHAR(8),
  `id_Dealer` INT NOT NULL,
  `MerchID` CHAR(8),
  `Descrip` CHAR(40),
  `Amount` DECIMAL(10,2),
  `Credit` TINYINT(1),
  `InStmt` CHAR(8),
  `Type` CHAR(20),
  PRIMARY KEY (`id`),
  KEY `dlr` (`id_Dealer`),
  KEY `date` (`Date`),
  KEY `merch` (`MerchID`),
  KEY `InStmt` (`InStmt`, `Date`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Dealer pricing models.
CREATE TABLE IF NOT EXISTS `dlrpricingmodel` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `id_Dealer` INT(8) NOT NULL,
  `Name` CHAR(225) NOT NULL,
  `BillingPlan` CHAR(2) DEFAULT '',
  `RegCode` CHAR(10) DEFAULT '',
  `MonthlyFee` DECIMAL(6,2) DEFAULT 0,
  `PerTxnRateAmount` INT DEFAULT 0,
  `PerTxnRatePercent` DECIMAL(6,2) DEFAULT 0,
  `MinPerTxnRatePercent` DECIMAL(6,2) DEFAULT 0,
  `MCC` CHAR(4) NOT NULL,
  `WorkFlow` CHAR(4),
  `NonProOnly` CHAR(1) NOT NULL DEFAULT 'N',
  `Disable` CHAR(1) NOT NULL DEFAULT 'N',
  `Cargo` TEXT,
  PRIMARY KEY (`id`),
  KEY `Name` (`Name`),
  KEY `BillingPlan` (`BillingPlan`),
  KEY `Dealer` (`id_Dealer`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Recurring dealer charges (web portal).
CREATE TABLE IF NOT EXISTS `dlrrecchrg` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `id_Dealer` INT(8) NOT NULL,
  `MerchID` CHAR(8) NOT NULL,
  `NextDate` CHAR(8) DEFAULT '',
  `Descrip` CHAR(40) DEFAULT '',
  `Amount` DECIMAL(10,2) DEFAULT 0,
  `Credit` TINYINT(1) DEFAULT 0,
  `Cargo` TEXT,
  PRIMARY KEY (`id`),
  KEY `MerchID` (`MerchID`),
  KEY `Date` (`NextDate`),
  KEY `Dealer` (`id_Dealer`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Dealer revenue summaries (web portal). The detail columns hold whole HTML
-- reports, hence MEDIUMTEXT.
CREATE TABLE IF NOT EXISTS `DlrRevenue` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `Date` CHAR(8),
  `Title` CHAR(30),
  `id_Dealer` INT NOT NULL,
  `Count` INT(5),
  `Collected` DECIMAL(10,2),
  `Costs` DECIMAL(10,2),
  `Profit` DECIMAL(10,2),
  `Payout` DECIMAL(10,2),
  `Detail` MEDIUMTEXT,
  `HtmlDetail` MEDIUMTEXT,
  PRIMARY KEY (`id`),
  KEY `dlr` (`id_Dealer`),
  KEY `date` (`Date`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Monthly merchant revenue and dealer payout.
CREATE TABLE IF NOT EXISTS `MerchRevenue` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `Month` CHAR(6),
  `id_Dealer` INT NOT NULL,
  `MerchID` CHAR(8) NOT NULL,
  `Sales` DECIMAL(10,2),
  `Collected` DECIMAL(10,2),
  `DlrPayout` DECIMAL(10,2),
  `ISOCost` DECIMAL(10,2),
  `HtmlDetail` MEDIUMTEXT,
  `RevGrid` MEDIUMTEXT,
  PRIMARY KEY (`id`),
  UNIQUE KEY `MonthMerch` (`Month`, `MerchID`),
  KEY `merch` (`MerchID`),
  KEY `dealer` (`id_Dealer`, `Month`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Acquirer revenue entries (the acquirer id is column 4).
CREATE TABLE IF NOT EXISTS `AcqRevenue` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `Date` CHAR(8),
  `MerchID` CHAR(8) NOT NULL,
  `id_Acq` INT NOT NULL,
  `Residual` DECIMAL(10,2),
  `Sales` DECIMAL(12,2),
  PRIMARY KEY (`id`),
  KEY `merch` (`MerchID`),
  KEY `date` (`Date`),
  KEY `acq` (`id_Acq`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Acquirer and processor lists. Normally read from the common database; only
-- the demonstration company reads its own copies. Ids are fixed codes that
-- merchants refer to, so they are given, not generated (0 is allowed).
CREATE TABLE IF NOT EXISTS `Acquirer` (
  `id` INT NOT NULL,
  `Name` VARCHAR(60) DEFAULT '',
  `DlrCost` TEXT,
  `ISOCost` TEXT,
  PRIMARY KEY (`id`),
  KEY `Name` (`Name`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS `Processor` (
  `id` INT NOT NULL,
  `Name` VARCHAR(60) DEFAULT '',
  `DlrCost` TEXT,
  `ISOCost` TEXT,
  PRIMARY KEY (`id`),
  KEY `Name` (`Name`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- ---------------------------------------------------------------------------
-- Transactions, charges, funding and statements
-- ---------------------------------------------------------------------------

-- Card transactions. TranCode must stay the first column (imports copy every
-- column but the first). EntryMethod is column 23, after id_aquirer (sic).
-- LoadKey is the identity of rows that must be posted once (daily-file lines,
-- settlement rows): unique, so the server refuses a second copy; NULL for
-- rows of writers that have no such identity.
CREATE TABLE IF NOT EXISTS `transaction` (
  `TranCode` INT(11) NOT NULL AUTO_INCREMENT,
  `MerchantID` CHAR(8) DEFAULT '',
  `PinPadID` VARCHAR(20) DEFAULT '',
  `Oper` CHAR(3) DEFAULT '',
  `RefNum` VARCHAR(40) DEFAULT '',
  `DateTime` DATETIME DEFAULT '000000000000',
  `PostDate` DATETIME DEFAULT '000000000000',
  `TranType` CHAR(4) DEFAULT '',
  `Approved` TINYINT(1) DEFAULT 0,
  `Voided` TINYINT(1) DEFAULT 0,
  `CardType` VARCHAR(10) DEFAULT '',
  `CardNum` VARCHAR(20) DEFAULT '',
  `Expiry` VARCHAR(8) DEFAULT '',
  `Amount` DECIMAL(10,2) DEFAULT 0,
  `UserFee` DECIMAL(10,2) DEFAULT 0,
  `ISOFee` DECIMAL(10,2) DEFAULT 0,
  `HaulageFee` DECIMAL(10,2) DEFAULT 0,
  `ResponseStr` VARCHAR(100) DEFAULT '',
  `AuthNumber` VARCHAR(12) DEFAULT '',
  `Invoice` VARCHAR(40) DEFAULT '',
  `id_processor` INT DEFAULT 0,
  `id_aquirer` INT DEFAULT 0,
  `EntryMethod` CHAR(1) DEFAULT '',
  `LoadKey` VARCHAR(80) COLLATE utf8mb4_bin DEFAULT NULL,
  `Cargo` TEXT,
  PRIMARY KEY (`TranCode`),
  UNIQUE KEY `LoadKey` (`LoadKey`),
  KEY `MerchDate` (`MerchantID`, `DateTime`),
  KEY `MerchPost` (`MerchantID`, `PostDate`),
  KEY `DateTime` (`DateTime`),
  KEY `TypeDate` (`TranType`, `DateTime`),
  KEY `Batch` (`PinPadID`, `Oper`),
  KEY `RefNum` (`RefNum`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Reference index of transactions (gateway, acquirer and funding references).
-- (MerchID, RefType, TranCode) serves the per-merchant interchange review.
CREATE TABLE IF NOT EXISTS `tranreference` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `MerchID` CHAR(8) NOT NULL,
  `TranCode` INT(12) NOT NULL,
  `RefType` CHAR(20) NOT NULL,
  `RefValue` VARCHAR(100) NOT NULL,
  `RefData` VARCHAR(255) NOT NULL,
  PRIMARY KEY (`id`),
  KEY `RefValue` (`RefValue`),
  KEY `TranCode` (`TranCode`),
  KEY `MerchID` (`MerchID`, `RefType`, `TranCode`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Lines of the acquirer's daily files already posted, one row per line
-- identity (entity, file name, the line's text and its occurrence in the
-- file). Written in the same database transaction as what the line posted, so
-- a file posted again, or a run stopped half way and run again, posts no line
-- twice. Result: N new transaction, U gateway transaction updated, D
-- duplicate, B cost line, C chargeback or adjustment task. Funded: Y funding
-- row written, N still to write (payment-facilitator lines), '' not funded.
CREATE TABLE IF NOT EXISTS `dailypost` (
  `LineKey` CHAR(65) NOT NULL,
  `FileID` BIGINT UNSIGNED NOT NULL DEFAULT 0,
  `LineNo` INT NOT NULL DEFAULT 0,
  `BatchType` CHAR(1) NOT NULL DEFAULT '',
  `Result` CHAR(1) NOT NULL DEFAULT '',
  `Funded` CHAR(1) NOT NULL DEFAULT '',
  `TranCode` INT NOT NULL DEFAULT 0,
  `PostDate` DATETIME DEFAULT '000000000000',
  PRIMARY KEY (`LineKey`),
  KEY `File` (`FileID`, `LineNo`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- One-time charges and credits. DlrCost is column 8 and InStmt column 9, where
-- the upgrade of an older database adds them; PostKey, added later, follows.
CREATE TABLE IF NOT EXISTS `posttran` (
  `PostCode` INT(11) NOT NULL AUTO_INCREMENT,
  `MerchantID` CHAR(8) DEFAULT '',
  `DateTime` DATETIME DEFAULT '000000000000',
  `Description` VARCHAR(60) DEFAULT '',
  `Amount` DECIMAL(10,2) DEFAULT 0,
  `Credit` TINYINT(1) DEFAULT 0,
  `Type` CHAR(4) DEFAULT '',
  `DlrCost` DECIMAL(10,2),
  `InStmt` CHAR(8),
  `PostKey` CHAR(32) DEFAULT NULL,
  PRIMARY KEY (`PostCode`),
  KEY `MerchDate` (`MerchantID`, `DateTime`),
  KEY `InStmt` (`InStmt`, `DateTime`),
  UNIQUE KEY `PostKey` (`PostKey`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The funding ledger. Cargo holds the HTML payout report on settlement rows,
-- hence MEDIUMTEXT. TermID is VARCHAR(20), not CHAR(8): the terminal ids of
-- daily-file rows are longer, and the strict session mode would refuse the
-- row rather than cut the id.
-- PostOnce makes the server refuse a row already in the ledger: the same
-- merchant, date-time, file and reference (the duplicate rule, settled or
-- not). Settlement rows carry their settlement number as RefNum, so two
-- payouts of one day stay apart. No unique key holds SettNum: marking rows
-- settled then touches one small index only (SettNum, MerchID), which finds
-- a merchant's unsettled rows however long its history.
CREATE TABLE IF NOT EXISTS `funding` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `DateTime` DATETIME DEFAULT '000000000000',
  `PostDate` DATETIME DEFAULT '000000000000',
  `FileName` CHAR(20) DEFAULT '',
  `MerchID` CHAR(8) DEFAULT '',
  `TermID` VARCHAR(20),
  `TranType` CHAR(4),
  `CardType` CHAR(8),
  `CardNum` CHAR(20),
  `RefNum` CHAR(40) DEFAULT '',
  `AuthNum` CHAR(6),
  `SettNum` CHAR(6) DEFAULT '',
  `Amount` DECIMAL(10,2),
  `Fees` DECIMAL(10,2),
  `Total` DECIMAL(10,2),
  `Balance` DECIMAL(10,2),
  `Source` CHAR(20),
  `SourceFee` DECIMAL(10,2),
  `SourceHST` DECIMAL(10,2),
  `SourceMID` CHAR(20),
  `SourceTID` CHAR(20),
  `Cargo` MEDIUMTEXT,
  `FundRef` CHAR(36),
  PRIMARY KEY (`id`),
  KEY `MerchID` (`MerchID`, `DateTime`),
  KEY `Type` (`TranType`, `DateTime`),
  KEY `FundRef` (`FundRef`),
  KEY `FileName` (`FileName`),
  KEY `PostDate` (`PostDate`),
  KEY `SettNum` (`SettNum`, `MerchID`),
  KEY `MerchFile` (`MerchID`, `FileName`, `RefNum`),
  UNIQUE KEY `PostOnce` (`MerchID`, `DateTime`, `FileName`, `RefNum`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The record of each payout run, written before its bank files: State E while
-- the bank files are being written, W written and waiting for the operator,
-- P posting, D done, C not posted (its files must not be uploaded). Files
-- lists the bank files written, one a line.
CREATE TABLE IF NOT EXISTS `FundPayRun` (
  `SettNum` CHAR(6) NOT NULL,
  `RunDate` DATE,
  `BankDate` DATE,
  `Codes` CHAR(4) DEFAULT '',
  `EftFile` CHAR(4) DEFAULT '',
  `State` CHAR(1) DEFAULT '',
  `Files` MEDIUMTEXT,
  `UserID` VARCHAR(20) DEFAULT '',
  `Started` DATETIME,
  `Finished` DATETIME,
  PRIMARY KEY (`SettNum`),
  KEY `State` (`State`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- One row per merchant of a payout run: its deposit and what became of it.
-- State F in the bank file being written, W written to a bank file, L ledger
-- only, N nothing to move, R refused (not paid, not posted), P posted, X the
-- run was not posted. RowIds are the ledger rows the deposit was computed
-- from, comma-separated; posting marks exactly those.
CREATE TABLE IF NOT EXISTS `FundPayItem` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `SettNum` CHAR(6) NOT NULL,
  `MerchID` CHAR(8) NOT NULL,
  `Seq` INT NOT NULL DEFAULT 0,
  `CutOff` DATE,
  `OpenBal` DECIMAL(12,2) DEFAULT 0,
  `TotAmt` DECIMAL(12,2) DEFAULT 0,
  `TotFees` DECIMAL(12,2) DEFAULT 0,
  `TotTotal` DECIMAL(12,2) DEFAULT 0,
  `Deposit` DECIMAL(12,2) DEFAULT 0,
  `PayType` INT DEFAULT 0,
  `ValueDate` DATE,
  `State` CHAR(1) DEFAULT '',
  `Bank` VARCHAR(40) DEFAULT '',
  `BankFile` VARCHAR(255) DEFAULT '',
  `Entry` VARCHAR(20) DEFAULT '',
  `Reason` VARCHAR(255) DEFAULT '',
  `RowIds` MEDIUMTEXT,
  `Posted` DATETIME,
  PRIMARY KEY (`id`),
  UNIQUE KEY `SettMerch` (`SettNum`, `MerchID`),
  KEY `SettSeq` (`SettNum`, `Seq`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Monthly statements: one row per merchant, statement type and period start.
-- CardFees sits after Total and StatePDF after Statement; StmtData and
-- PrePaid follow. Mailed is when the statement was e-mailed (NULL: never), so
-- a run of the month again mails it no second time.
CREATE TABLE IF NOT EXISTS `Statements` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `MerchID` CHAR(8) NOT NULL,
  `Type` CHAR(4) NOT NULL DEFAULT '',
  `Date` CHAR(8) NOT NULL DEFAULT '',
  `Title` VARCHAR(60) DEFAULT '',
  `FeesCharges` DECIMAL(10,2) DEFAULT 0,
  `Taxes` DECIMAL(10,2) DEFAULT 0,
  `Total` DECIMAL(10,2) DEFAULT 0,
  `CardFees` DECIMAL(10,2) DEFAULT '0.00',
  `Statement` MEDIUMTEXT,
  `StatePDF` MEDIUMTEXT,
  `DTPosted` DATETIME,
  `StmtData` MEDIUMTEXT,
  `PrePaid` DECIMAL(10,2) DEFAULT 0,
  `Mailed` DATETIME DEFAULT NULL,
  PRIMARY KEY (`id`),
  UNIQUE KEY `MerchTypeDate` (`MerchID`, `Type`, `Date`),
  KEY `Date` (`Date`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- One row per payment of a credit-card payment file sent to the gateway, and
-- one per batch close (EntryNo 0, SettleTerm the terminal). A payment is known
-- by what moves the money: EntryKey is merchant|period|pay type|amount, the
-- period that of the collection (BillCollect) the entry collects ("" when
-- none records it), so no copy, edit or rename of a processed file sends it
-- again. State: SENT (written before the request goes out), APPROVED,
-- DECLINED, FAILED (reached nobody), UNKNOWN (went out, no answer: verify
-- with the gateway, never send again). CloseRow is the batch close that went
-- out for an approved payment. FileKey (SHA-256), FileName and EntryNo say
-- which file and line sent it.
CREATE TABLE IF NOT EXISTS `CCPayLog` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `FileKey` CHAR(64) NOT NULL,
  `FileName` VARCHAR(255) DEFAULT '',
  `EntryNo` INT NOT NULL DEFAULT 0,
  `SettleTerm` VARCHAR(16) NOT NULL DEFAULT '',
  `MerchID` VARCHAR(8) DEFAULT '',
  `Period` CHAR(8) NOT NULL DEFAULT '',
  `PayType` INT DEFAULT 0,
  `Amount` DECIMAL(10,2) DEFAULT 0.00,
  `EntryKey` VARCHAR(64) DEFAULT NULL,
  `CloseRow` BIGINT UNSIGNED DEFAULT NULL,
  `TermID` VARCHAR(16) DEFAULT '',
  `State` VARCHAR(10) DEFAULT '',
  `RefNum` VARCHAR(20) DEFAULT '',
  `AuthNum` VARCHAR(20) DEFAULT '',
  `Reply` VARCHAR(255) DEFAULT '',
  `UserID` VARCHAR(20) DEFAULT '',
  `DateTime` DATETIME,
  PRIMARY KEY (`id`),
  UNIQUE KEY `EntryKey` (`EntryKey`),
  KEY `FileKey` (`FileKey`),
  KEY `CloseRow` (`CloseRow`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- One row per gateway request of the Batch Ops menu that moves money
-- (completion C, void V or M, return R), keyed by what moves it (type,
-- terminal, batch, cents, reference, authorisation and the card's last four,
-- hashed). State: SENT (written before the request goes out), APPROVED,
-- DECLINED, FAILED (it never reached the gateway), UNKNOWN (it went out and no
-- answer came: check with the gateway, never send again).
CREATE TABLE IF NOT EXISTS `gatewayreq` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `ReqKey` CHAR(65) NOT NULL,
  `Kind` CHAR(1) NOT NULL DEFAULT '',
  `TermID` VARCHAR(8) DEFAULT '',
  `Oper` VARCHAR(3) DEFAULT '',
  `Amount` DECIMAL(12,2) DEFAULT 0.00,
  `RefNum` VARCHAR(60) DEFAULT '',
  `State` VARCHAR(10) DEFAULT '',
  `Reply` VARCHAR(255) DEFAULT '',
  `UserID` VARCHAR(20) DEFAULT '',
  `DateTime` DATETIME,
  PRIMARY KEY (`id`),
  UNIQUE KEY `ReqKey` (`ReqKey`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- One row per merchant and billing period collected through a bank debit
-- file or the card payment file; written in the transaction that ends when
-- every collection file of the run is written, so a merchant is collected
-- for a period once.
CREATE TABLE IF NOT EXISTS `BillCollect` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `MerchID` CHAR(8) NOT NULL,
  `Period` CHAR(8) NOT NULL,
  `Amount` DECIMAL(10,2) DEFAULT 0,
  `PayType` INT DEFAULT 0,
  `FileNum` CHAR(4) DEFAULT '',
  `FileName` VARCHAR(255) DEFAULT '',
  `Entry` VARCHAR(20) DEFAULT '',
  `UserID` VARCHAR(20) DEFAULT '',
  `DT` DATETIME,
  PRIMARY KEY (`id`),
  UNIQUE KEY `MerchPeriod` (`MerchID`, `Period`),
  KEY `FileNum` (`FileNum`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- ---------------------------------------------------------------------------
-- Settings, users, activity log, mail queue, attachments
-- ---------------------------------------------------------------------------

-- Company settings. VarValue holds the coded value; settings saved in the
-- wrapped (enciphered) form are stored there too, next to plain texts, so the
-- column stays text and wrapped values are written hex-encoded.
CREATE TABLE IF NOT EXISTS `Settings` (
  `VarName` VARCHAR(100) NOT NULL,
  `VarValue` VARCHAR(255) DEFAULT '',
  `VarData` MEDIUMTEXT,
  `LastUpdate` TIMESTAMP NULL DEFAULT NULL,
  PRIMARY KEY (`VarName`),
  KEY `LastUpdate` (`LastUpdate`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Every login: administrators (id_Dealer -1), dealer logins (id_Dealer > 0)
-- and merchant logins (id_Dealer 0). Shared with the reporting web portal.
-- Password holds "@" and an MD5 hex digest (text, not enciphered bytes).
CREATE TABLE IF NOT EXISTS `webusers` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `UserID` VARCHAR(40) NOT NULL,
  `Password` VARCHAR(80) DEFAULT '',
  `Name` VARCHAR(60) DEFAULT '',
  `Email` VARCHAR(255) DEFAULT '',
  `MerchID` CHAR(8) DEFAULT '',
  `id_Dealer` INT DEFAULT 0,
  `Disabled` TINYINT(1) DEFAULT 0,
  `LastLogin` DATETIME DEFAULT '20010101000001',
  `Created` DATETIME DEFAULT '000000000000',
  `Permissions` CHAR(30) DEFAULT '',
  `Cargo` TEXT,
  PRIMARY KEY (`id`),
  UNIQUE KEY `UserID` (`UserID`),
  KEY `MerchID` (`MerchID`),
  KEY `id_Dealer` (`id_Dealer`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Sessions with which an operator opens the reporting web site as a user.
-- The session id is a random token and compares exactly (binary collation).
CREATE TABLE IF NOT EXISTS `WebSession` (
  `SessionID` VARCHAR(40) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
  `UserID` VARCHAR(40) DEFAULT '',
  `UserName` VARCHAR(60) DEFAULT '',
  `MerchID` CHAR(8) DEFAULT '',
  `id_Dealer` INT DEFAULT 0,
  `Expires` DATETIME,
  `SessionData` MEDIUMTEXT,
  PRIMARY KEY (`SessionID`),
  KEY `UserID` (`UserID`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- User groups: a row with an empty UserID defines the group, one row per member.
CREATE TABLE IF NOT EXISTS `usergroups` (
  `id` INT(10) NOT NULL AUTO_INCREMENT,
  `GpName` CHAR(20) NOT NULL,
  `UserID` CHAR(20) NOT NULL,
  `Cargo` MEDIUMTEXT,
  PRIMARY KEY (`id`),
  KEY `group` (`GpName`),
  KEY `user` (`UserID`),
  UNIQUE KEY `GroupMember` (`GpName`, `UserID`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The activity log.
CREATE TABLE IF NOT EXISTS `ActivityLog` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `DateTime` DATETIME DEFAULT '000000000000',
  `Message` VARCHAR(255),
  `UserName` VARCHAR(20),
  `Type` VARCHAR(4),
  `Data` TEXT,
  PRIMARY KEY (`id`),
  KEY `time` (`DateTime`),
  KEY `user` (`UserName`, `DateTime`),
  KEY `type` (`Type`, `DateTime`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The e-mail queue; a separate mail service sends the rows and marks them.
-- Bodies are whole HTML statements with embedded images, hence MEDIUMTEXT.
CREATE TABLE IF NOT EXISTS `MailOut` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `MerchID` CHAR(8) DEFAULT '',
  `Recip` VARCHAR(255) DEFAULT '',
  `Subject` VARCHAR(255) DEFAULT '',
  `Body` MEDIUMTEXT,
  `Html` TINYINT(1) DEFAULT 0,
  `Sent` TINYINT(1) DEFAULT 0,
  `NumErrors` INT DEFAULT 0,
  `DateTime` DATETIME DEFAULT '000000000000',
  PRIMARY KEY (`id`),
  KEY `MerchID` (`MerchID`),
  KEY `Sent` (`Sent`, `id`),
  KEY `DateTime` (`DateTime`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Files attached to merchants. Data holds "@" + Base64 or the raw file bytes.
CREATE TABLE IF NOT EXISTS `AttachFile` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `MerchID` CHAR(8),
  `Descrip` CHAR(40),
  `FileName` CHAR(255),
  `DTAdded` DATETIME DEFAULT '20010101000001',
  `AddedBy` CHAR(20),
  `Note` TEXT,
  `Data` LONGBLOB,
  `Cargo` MEDIUMTEXT,
  PRIMARY KEY (`id`),
  KEY `merch` (`MerchID`),
  KEY `file` (`FileName`),
  KEY `Note` (`Note`(40))
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- ---------------------------------------------------------------------------
-- Inventory
-- ---------------------------------------------------------------------------

-- Card terminal inventory.
CREATE TABLE IF NOT EXISTS `Device` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `Serial` VARCHAR(20) NOT NULL,
  `Type` VARCHAR(10),
  `Status` CHAR(4),
  `Location` VARCHAR(20),
  `LastAction` VARCHAR(12),
  `DTLastAction` DATETIME,
  -- The serial of a device that is not exported: unique, so two workstations
  -- cannot make two live rows of one serial. Never written by the program.
  `SerialLive` VARCHAR(20) AS (IF(`Status` = 'EXPT', NULL, `Serial`)) PERSISTENT,
  PRIMARY KEY (`id`),
  KEY `Serial` (`Serial`),
  KEY `Status` (`Status`, `Location`),
  UNIQUE KEY `SerialLive` (`SerialLive`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The inventory journal.
CREATE TABLE IF NOT EXISTS `InvActivity` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `Serial` VARCHAR(20) NOT NULL,
  `Location` VARCHAR(20) NOT NULL,
  `Action` VARCHAR(12),
  `Descrip` VARCHAR(60),
  `Comment` TEXT,
  `EffDate` VARCHAR(8),
  `LogDT` DATETIME,
  `LogUser` VARCHAR(20),
  PRIMARY KEY (`id`),
  -- Serial and time: an import looks up each entry it copies here.
  KEY `Serial` (`Serial`, `LogDT`),
  KEY `Location` (`Location`),
  KEY `Date` (`EffDate`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- ---------------------------------------------------------------------------
-- Notes, to-do and workflow tasks
-- ---------------------------------------------------------------------------

CREATE TABLE IF NOT EXISTS `Notes` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `DateTime` DATETIME DEFAULT '000000000000',
  `Type` CHAR(4),
  `Priority` INT(3),
  `MerchID` CHAR(8),
  `User` CHAR(20),
  `Description` TEXT,
  `Cargo` MEDIUMTEXT,
  PRIMARY KEY (`id`),
  KEY `DateTime` (`DateTime`),
  KEY `MerchID` (`MerchID`, `DateTime`),
  KEY `User` (`User`, `DateTime`),
  KEY `Priority` (`Priority`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS `NoteItems` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `id_Note` INT(11),
  `id_Step` INT(11),
  `DateTime` DATETIME DEFAULT '000000000000',
  `Type` CHAR(4),
  `User` CHAR(20),
  `Content` TEXT,
  `Cargo` MEDIUMTEXT,
  PRIMARY KEY (`id`),
  KEY `id_Note` (`id_Note`),
  KEY `User` (`User`, `DateTime`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Commands of the terminal scheduler (written by the scheduler). A merchant's
-- commands end with its merchant id.
CREATE TABLE IF NOT EXISTS `TaskSchedule` (
  `TaskNum` INT(11) NOT NULL AUTO_INCREMENT,
  `Freq` CHAR(1) DEFAULT '',
  `Time` CHAR(5) DEFAULT '',
  `Day` VARCHAR(10) DEFAULT '',
  `Command` VARCHAR(255) DEFAULT '',
  `Email` VARCHAR(255) DEFAULT '',
  `LastExec` CHAR(14) DEFAULT '',
  PRIMARY KEY (`TaskNum`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- ---------------------------------------------------------------------------
-- Tables of the web portal and other applications sharing the database
-- ---------------------------------------------------------------------------

-- Scheduled payments of the merchant portal.
CREATE TABLE IF NOT EXISTS `schedule` (
  `id` INT(11) NOT NULL AUTO_INCREMENT,
  `MerchID` CHAR(8) NOT NULL,
  `TermID` CHAR(8) NOT NULL,
  `SchedID` CHAR(40) NOT NULL,
  `Status` CHAR(1) NOT NULL,
  `Invoice` CHAR(40) NOT NULL,
  `CardMask` CHAR(20) DEFAULT NULL,
  `CustName` CHAR(40) DEFAULT NULL,
  `CustEmail` CHAR(40) DEFAULT NULL,
  `Cargo` TEXT,
  `History` TEXT,
  PRIMARY KEY (`id`),
  KEY `MerchID` (`MerchID`),
  KEY `MerchInvoice` (`MerchID`, `Invoice`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Payments of a schedule (id_Sched is column 2).
CREATE TABLE IF NOT EXISTS `schedpay` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `id_Sched` INT(12) NOT NULL,
  `Result` CHAR(1) NOT NULL DEFAULT 'W',
  `RefNum` CHAR(40) DEFAULT NULL,
  `Amount` DECIMAL(10,2) DEFAULT NULL,
  `TranDate` CHAR(8) DEFAULT NULL,
  `Notify` CHAR(1) DEFAULT 'N',
  `CardMask` CHAR(20) DEFAULT NULL,
  `Response` CHAR(40) DEFAULT NULL,
  `Cargo` TEXT,
  `History` TEXT,
  PRIMARY KEY (`id`),
  KEY `id_Sched` (`id_Sched`),
  KEY `RefNum` (`RefNum`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Help texts of the portal pages.
CREATE TABLE IF NOT EXISTS `pagehelps` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `ActionName` CHAR(8) NOT NULL,
  `Content` CHAR(100) NULL,
  `Cargo` TEXT,
  PRIMARY KEY (`id`),
  KEY `ActionName` (`ActionName`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Portal announcements.
CREATE TABLE IF NOT EXISTS `announcements` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `Title` CHAR(40) NOT NULL,
  `Content` TEXT,
  `Date` CHAR(8) DEFAULT '',
  `DealerOnly` CHAR(1) NOT NULL DEFAULT 'N',
  `Cargo` TEXT,
  PRIMARY KEY (`id`),
  KEY `Title` (`Title`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Payment-request templates of the portal.
CREATE TABLE IF NOT EXISTS `paymetemplates` (
  `RozEvID` CHAR(20) NOT NULL COMMENT 'forced unique ID',
  `MerchID` CHAR(8) NOT NULL,
  `Name` CHAR(40) NOT NULL COMMENT 'The label for this rozEv or the recipient name for payReq',
  `Amount` DECIMAL(8,2) NOT NULL DEFAULT '0.00' COMMENT '0 for open and -ve for refunds',
  `IsOpen` TINYINT(1) NOT NULL DEFAULT '0' COMMENT 'is this an open rozEv',
  `Status` CHAR(1) NOT NULL DEFAULT 'N' COMMENT 'N-ew,R-eady,E-xpired,D-one,C-ancelled',
  `LastActivity` DATETIME NOT NULL COMMENT 'DT of last activity (payment)for ordering display',
  `ExpiryDate` CHAR(8) NOT NULL COMMENT 'yyyymmdd or empty for no expiry',
  `NumPymts` INT(5) NOT NULL DEFAULT '0' COMMENT 'number of approved payments',
  `TotValue` DECIMAL(12,2) NOT NULL DEFAULT '0.00' COMMENT 'Value of all payment less any refunds',
  `MaxPymts` INT(5) NOT NULL DEFAULT '0' COMMENT 'if zero then no limit',
  `StartDT` CHAR(14) NOT NULL DEFAULT '20000101000001' COMMENT 'DT to start accepting payments',
  `SecretFail` INT(1) NOT NULL DEFAULT '0' COMMENT 'Failed secret word attemts',
  `Cargo` MEDIUMTEXT,
  `History` MEDIUMTEXT,
  PRIMARY KEY (`RozEvID`),
  KEY `Status` (`Status`),
  KEY `LastActivity` (`LastActivity`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Dealer application offers.
CREATE TABLE IF NOT EXISTS `dlrappoffer` (
  `OfferID` CHAR(20) NOT NULL COMMENT 'Unique Offer ID',
  `Name` CHAR(40) NOT NULL COMMENT 'The name of the application offer',
  `id_Dealer` INT(11) NOT NULL COMMENT 'Link to the Dealer',
  `Cargo` MEDIUMTEXT COMMENT 'Cargo variables in tagvalue format',
  PRIMARY KEY (`OfferID`),
  KEY `dlr` (`id_Dealer`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Agent assignments of merchants (another application's table; only MerchID
-- is touched here, by the merchant id change and the merchant import).
CREATE TABLE IF NOT EXISTS `agentmap` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `MerchID` CHAR(8) DEFAULT '',
  PRIMARY KEY (`id`),
  KEY `MerchID` (`MerchID`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Error messages of other applications per merchant (only MerchID is touched
-- here).
CREATE TABLE IF NOT EXISTS `errormsg` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `MerchID` CHAR(8) DEFAULT '',
  PRIMARY KEY (`id`),
  KEY `MerchID` (`MerchID`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Software licences of another application (only CreditTermID, which holds
-- a merchant id, is touched here).
CREATE TABLE IF NOT EXISTS `softwarelic` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `CreditTermID` CHAR(8) DEFAULT '',
  PRIMARY KEY (`id`),
  KEY `CreditTermID` (`CreditTermID`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- ---------------------------------------------------------------------------
-- Debit-host activation tables (companies whose debit host is Everlink)
-- ---------------------------------------------------------------------------

CREATE TABLE IF NOT EXISTS `ActHKey` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `TermID` CHAR(8) NOT NULL,
  `SerialNum` VARCHAR(20) NOT NULL,
  `CreateDate` CHAR(8) NOT NULL,
  `CreateTime` CHAR(8) NOT NULL,
  `PINKey` CHAR(16) NOT NULL,
  `PINKeyCheck` CHAR(6) NOT NULL,
  `MACKey` CHAR(16) NOT NULL,
  `MACKeyCheck` CHAR(6) NOT NULL,
  `CommKey` CHAR(16) NOT NULL,
  `CommKeyCheck` CHAR(6) NOT NULL,
  `KTKCheck` CHAR(6) NOT NULL,
  PRIMARY KEY (`id`),
  KEY `TermID` (`TermID`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS `ActTerm` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `Batch` CHAR(4) NOT NULL,
  `OrigBatch` CHAR(4) NOT NULL,
  `Action` CHAR(1) NOT NULL,
  `id_HKey` INT(11) NOT NULL,
  `id_Merchant` INT(11) NOT NULL,
  `TerminalID` CHAR(8) NOT NULL,
  `TermOwner` CHAR(22) NOT NULL,
  `TermAddress` CHAR(25) NOT NULL,
  `TermCity` CHAR(18) NOT NULL,
  `TermProv` CHAR(2) NOT NULL,
  `TermPostal` CHAR(10) NOT NULL,
  `TermPhone` CHAR(15) NOT NULL,
  `TimeZone` CHAR(1) NOT NULL,
  `Refund` CHAR(1) NOT NULL,
  `Limits` CHAR(38) NOT NULL,
  `Surcharge` DECIMAL(5,2) NOT NULL,
  `Language` CHAR(1) NOT NULL,
  `SvcAddress` CHAR(25) NOT NULL,
  `SvcCityProv` CHAR(15) NOT NULL,
  `SvcPhone` CHAR(15) NOT NULL,
  `SurchargeAcct` CHAR(43) NOT NULL,
  `IDPAcct` CHAR(43) NOT NULL,
  `CCCC` CHAR(4) NOT NULL,
  `VisaMerch` CHAR(10) NOT NULL,
  `VisaAcq` CHAR(6) NOT NULL,
  `VisaAcct` CHAR(21) NOT NULL,
  `McrdMerch` CHAR(10) NOT NULL,
  `McrdAcq` CHAR(6) NOT NULL,
  `MCrdAcct` CHAR(21) NOT NULL,
  `AmexMerch` CHAR(10) NOT NULL,
  `AmexAcct` CHAR(21) NOT NULL,
  `Unattended` CHAR(1) NOT NULL,
  `MCAPTID` CHAR(3) NOT NULL,
  `Profile` INT(11) NOT NULL,
  PRIMARY KEY (`id`),
  KEY `Batch` (`Batch`),
  KEY `Terminal` (`TerminalID`),
  KEY `Merchant` (`id_Merchant`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS `ActMerc` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `Batch` CHAR(4) NOT NULL,
  `OrigBatch` CHAR(4) NOT NULL,
  `Action` CHAR(1) NOT NULL,
  `KVMerchID` CHAR(8) NOT NULL,
  `MerchantID` CHAR(15) NOT NULL,
  `SIC` CHAR(4) NOT NULL,
  `Name` CHAR(25) NOT NULL,
  `Address` CHAR(25) NOT NULL,
  `City` CHAR(18) NOT NULL,
  `Prov` CHAR(2) NOT NULL,
  `Postal` CHAR(10) NOT NULL,
  `Phone` CHAR(15) NOT NULL,
  `MCAP` CHAR(15) NOT NULL,
  PRIMARY KEY (`id`),
  KEY `Batch` (`Batch`),
  KEY `Merchant` (`MerchantID`),
  KEY `KVMerchID` (`KVMerchID`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
