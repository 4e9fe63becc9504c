-- Tables of the common database `rizuziz`, shared by every company.
-- Load into the selected common database with the session sql_mode
-- 'NO_ENGINE_SUBSTITUTION'. One statement per block, each ending with a
-- semicolon at the end of a line. See db/README.md.

-- Message templates of all companies; Dealer 0 is the default version,
-- 1 the test/staging version, any other value that dealer's own version.
CREATE TABLE IF NOT EXISTS `templates` (
  `id` INT(11) NOT NULL AUTO_INCREMENT,
  `Type` CHAR(10) NOT NULL,
  `Name` CHAR(40) NOT NULL,
  `Dealer` INT(10),
  `Template` MEDIUMTEXT,
  `Cargo` MEDIUMTEXT,
  PRIMARY KEY (`id`),
  KEY `name` (`Name`),
  UNIQUE KEY `version` (`Type`, `Name`, `Dealer`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Action definitions (Company '') and each company's template per action.
CREATE TABLE IF NOT EXISTS `templatemap` (
  `id` INT(11) NOT NULL AUTO_INCREMENT,
  `Company` CHAR(20) NOT NULL,
  `Class` CHAR(20),
  `Action` CHAR(20) NOT NULL,
  `Type` CHAR(10) NOT NULL,
  `Name` CHAR(40) NOT NULL,
  PRIMARY KEY (`id`),
  KEY `action` (`Action`),
  KEY `name` (`Name`),
  UNIQUE KEY `company_action` (`Company`, `Class`, `Action`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Files stored for other applications; this program only creates the table.
CREATE TABLE IF NOT EXISTS `mimefiles` (
  `id` INT(11) NOT NULL AUTO_INCREMENT,
  `UniqueFilename` CHAR(60),
  `DBName` CHAR(20) NOT NULL,
  `Owner` CHAR(8) NOT NULL,
  `Purpose` CHAR(20),
  `FileName` CHAR(255) NOT NULL,
  `MimeType` CHAR(60) NOT NULL,
  `EncType` CHAR(20) NULL,
  `AddedBy` CHAR(20) NULL,
  `LastModified` DATETIME NULL,
  `Content` LONGBLOB,
  `Verified` CHAR(1) DEFAULT 'N',
  `Cargo` MEDIUMTEXT NULL,
  PRIMARY KEY (`id`),
  KEY `Purpose` (`Purpose`),
  KEY `Owner` (`Owner`),
  KEY `LastModified` (`LastModified`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Common settings (same layout as the company settings). VarValue holds plain
-- and wrapped values alike, so it stays text; wrapped values are hex-encoded.
CREATE TABLE IF NOT EXISTS `Settings` (
  `VarName` VARCHAR(100) NOT NULL,
  `VarValue` VARCHAR(255) DEFAULT '',
  `VarData` MEDIUMTEXT,
  `LastUpdate` TIMESTAMP NULL DEFAULT NULL,
  PRIMARY KEY (`VarName`),
  KEY `LastUpdate` (`LastUpdate`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Labels of the permission letters. "A" and "a" are different letters, so the
-- code compares exactly (binary collation).
CREATE TABLE IF NOT EXISTS `PermCodes` (
  `Code` CHAR(1) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
  `Label` VARCHAR(30) DEFAULT '',
  `Descrip` VARCHAR(255) DEFAULT '',
  PRIMARY KEY (`Code`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- F1 help topics. Line breaks of Content and History are stored as the two
-- characters backslash and n.
CREATE TABLE IF NOT EXISTS `helptopics` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `Context` CHAR(40) NOT NULL,
  `Title` CHAR(60) NOT NULL,
  `Locked` TINYINT,
  `Content` TEXT,
  `History` TEXT,
  PRIMARY KEY (`id`),
  KEY `Context` (`Context`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Interchange cost codes.
CREATE TABLE IF NOT EXISTS `iccostcodes` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `Source` CHAR(20) DEFAULT NULL,
  `Code` CHAR(10) DEFAULT NULL,
  `Descrip` CHAR(40) DEFAULT NULL,
  `Short` CHAR(20) DEFAULT NULL,
  `Brand` CHAR(10) DEFAULT NULL,
  `Flags` CHAR(20) DEFAULT NULL,
  `StopDate` CHAR(8) DEFAULT NULL,
  `CostTable` TEXT,
  `CostLabel` CHAR(20) DEFAULT NULL,
  `Comments` TEXT,
  `Cargo` TEXT,
  PRIMARY KEY (`id`),
  UNIQUE KEY `CodeSource` (`Source`, `Code`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Workflow definitions.
CREATE TABLE IF NOT EXISTS `workflows` (
  `id` INT(11) NOT NULL AUTO_INCREMENT,
  `Code` CHAR(4) NOT NULL,
  `Name` CHAR(30) NOT NULL,
  `Disabled` TINYINT(1) DEFAULT NULL,
  `Cargo` MEDIUMTEXT,
  PRIMARY KEY (`id`),
  KEY `Code` (`Code`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Workflow steps. recno is the key; id is the step's number within its
-- workflow.
CREATE TABLE IF NOT EXISTS `worksteps` (
  `recno` INT(11) NOT NULL AUTO_INCREMENT,
  `FlowCode` CHAR(4) DEFAULT NULL,
  `id` INT(11) NOT NULL DEFAULT 0,
  `Disp` INT(3),
  `Name` CHAR(30) DEFAULT NULL,
  `Descrip` CHAR(255) DEFAULT NULL,
  `Cargo` MEDIUMTEXT,
  `Notes` MEDIUMTEXT,
  PRIMARY KEY (`recno`),
  KEY `Workflow` (`FlowCode`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The acquirer's daily files. Data keeps the file exactly as delivered: the
-- files are not guaranteed to be UTF-8, so the column is binary and no
-- character-set conversion can alter or drop bytes.
CREATE TABLE IF NOT EXISTS `DailyFiles` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `Source` VARCHAR(20) DEFAULT '',
  `Date` CHAR(8) DEFAULT '',
  `Name` VARCHAR(255) DEFAULT '',
  `ISOCode` CHAR(6) DEFAULT '',
  `Data` LONGBLOB,
  PRIMARY KEY (`id`),
  KEY `Entity` (`Source`, `ISOCode`, `id`),
  KEY `Name` (`Source`, `Name`),
  KEY `Date` (`Date`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Acquirers and processors of all companies. Ids are fixed codes that
-- merchants refer to, so they are given, not generated.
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
