-- Tables of the payment gateway's database `gateway`.
-- The gateway server owns these tables; this program administers terminals,
-- profiles and handlers, posts captured transfers and reads the rest. Columns
-- are those this program reads and writes; the gateway server may keep more.
-- Load into the selected gateway database with the session sql_mode
-- 'NO_ENGINE_SUBSTITUTION'. One statement per block, each ending with a
-- semicolon at the end of a line. See db/README.md.

-- One row per gateway terminal. The column Password holds the date automatic
-- settlement was switched on (not a password); PTLastBatch is VARCHAR so the
-- two blanks stored for "all batches" survive a round trip.
CREATE TABLE IF NOT EXISTS `TermInfo` (
  `TerminalID` CHAR(8) NOT NULL,
  `MerchantName` VARCHAR(40) DEFAULT '',
  `Active` TINYINT(1) DEFAULT 0,
  `ISO` VARCHAR(20) DEFAULT '',
  `ReportingTypes` VARCHAR(5) DEFAULT 'E',
  `ReportingMerchID` CHAR(8) DEFAULT '',
  `ReportingDb` VARCHAR(64) DEFAULT '',
  `PassThru` TINYINT(1) DEFAULT 0,
  `OverrideTermID` VARCHAR(30) DEFAULT '',
  `PTLastBatch` VARCHAR(3) DEFAULT '000',
  `Handler` VARCHAR(20) DEFAULT '',
  `HandlerData` TEXT,
  `Password` VARCHAR(20) DEFAULT '',
  `LastTran` VARCHAR(20) DEFAULT '',
  `CV` DECIMAL(12,2) DEFAULT 0,
  `MV` DECIMAL(12,2) DEFAULT 0,
  `CL` DECIMAL(12,2) DEFAULT 0,
  `ML` DECIMAL(12,2) DEFAULT 0,
  `TL` DECIMAL(12,2) DEFAULT 0,
  `Created` DATETIME,
  `CreatedBy` VARCHAR(20) DEFAULT '',
  `Modified` DATETIME,
  `ModifiedBy` VARCHAR(20) DEFAULT '',
  `Settings` TEXT,
  PRIMARY KEY (`TerminalID`),
  KEY `ISO` (`ISO`),
  KEY `Reporting` (`ReportingDb`, `ReportingMerchID`),
  KEY `Handler` (`Handler`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Settings profiles that terminals name in their settings ("#" + name).
-- History gains a full copy of the data on every save, hence MEDIUMTEXT.
CREATE TABLE IF NOT EXISTS `placeholders` (
  `id` INT(11) NOT NULL AUTO_INCREMENT,
  `Name` VARCHAR(10) NOT NULL DEFAULT '',
  `Data` TEXT,
  `History` MEDIUMTEXT,
  PRIMARY KEY (`id`),
  KEY `Name` (`Name`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Transaction ("M") and web-service ("W") handlers.
CREATE TABLE IF NOT EXISTS `HandlerList` (
  `Name` VARCHAR(20) NOT NULL,
  `Module` VARCHAR(40) DEFAULT '',
  `Type` CHAR(1) DEFAULT 'M',
  `DataPattern` TEXT,
  `Description` VARCHAR(60) DEFAULT '',
  `Settings` TEXT,
  PRIMARY KEY (`Name`),
  KEY `Type` (`Type`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Processing modules of the gateway server.
CREATE TABLE IF NOT EXISTS `Modules` (
  `ModName` VARCHAR(40) NOT NULL,
  `Description` VARCHAR(255) DEFAULT '',
  PRIMARY KEY (`ModName`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- ISO codes and the company database each one reports to.
CREATE TABLE IF NOT EXISTS `ISO` (
  `ISO` VARCHAR(20) NOT NULL,
  `Name` VARCHAR(60) DEFAULT '',
  `ReportingDb` VARCHAR(64) DEFAULT '',
  PRIMARY KEY (`ISO`),
  KEY `ReportingDb` (`ReportingDb`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The gateway server's transaction log; read here only for a terminal's
-- last activity.
CREATE TABLE IF NOT EXISTS `GatewayLog` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `DateTime` DATETIME,
  `TermID` CHAR(8) DEFAULT '',
  PRIMARY KEY (`id`),
  KEY `TermDate` (`TermID`, `DateTime`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Captured (not yet settled) transactions; types C1, C3, C5 and C7 make an
-- open batch. Oper is the batch (operator) number.
CREATE TABLE IF NOT EXISTS `TermCap` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `TerminalID` CHAR(8) DEFAULT '',
  `Oper` CHAR(3) DEFAULT '',
  `TranType` CHAR(4) DEFAULT '',
  `Amount` DECIMAL(10,2) DEFAULT 0,
  `DateTime` DATETIME,
  PRIMARY KEY (`id`),
  KEY `TermType` (`TerminalID`, `TranType`),
  KEY `DateTime` (`DateTime`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Money transfers between merchants captured by the gateway; Captured is
-- "N" new, "Y" posted, "E" failed.
CREATE TABLE IF NOT EXISTS `transfers` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `DateTime` DATETIME,
  `RepDb` VARCHAR(64) DEFAULT '',
  `SendTID` CHAR(8) DEFAULT '',
  `RecvTID` CHAR(8) DEFAULT '',
  `Type` CHAR(1) DEFAULT '',
  `Amount` DECIMAL(10,2) DEFAULT 0,
  `RefNum` VARCHAR(40) DEFAULT '',
  `Captured` CHAR(1) DEFAULT 'N',
  `Cargo` TEXT,
  PRIMARY KEY (`id`),
  KEY `Pending` (`RepDb`, `Captured`, `id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
