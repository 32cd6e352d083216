#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <utility>
#include <vector>

#include "statement/ExportSettings.h"

// Writes small dBASE tables for tests with shapelib, so readers are tested
// against real files.
struct DbfFieldSpec {
    QByteArray name;
    char type = 'C';  // 'C' or 'N'
    int length = 10;
    int decimals = 0;
};

struct DbfRecordSpec {
    // One value a field, as the bytes to store: character values are padded
    // with blanks on the right, numbers on the left; an empty value leaves
    // the field blank. Values longer than the field are cut.
    std::vector<QByteArray> values;
    bool deleted = false;
};

// languageDriver: header byte 29 (0x64 code page 852, 0 none).
void writeDbf(const QString& path, const std::vector<DbfFieldSpec>& fields,
              const std::vector<DbfRecordSpec>& records, int languageDriver = 0x64);

// FK fixtures of the DOS edition.

// The fields of kso.dbf: SYM_KONTA, BO_WN, BO_MA, WN01 to WN<debitMonths>,
// MA01 to MA<creditMonths>, the amounts `width` wide.
std::vector<DbfFieldSpec> balanceFields(int debitMonths = 12, int creditMonths = 12, int decimals = 2,
                                        int width = 15);

// One kso.dbf record: the account and its amounts by field name (a field
// not named stays blank).
struct Balance {
    QByteArray account;
    std::map<QByteArray, QByteArray> amounts;
    bool deleted = false;
};
void writeBalances(const QString& path, const std::vector<Balance>& balances,
                   const std::vector<DbfFieldSpec>& fields = balanceFields());

// kpk.dbf: account numbers and names.
void writeChart(const QString& path, const std::vector<std::pair<QByteArray, QByteArray>>& accounts);

// A small FK directory: an expense, an income and a plan account and one
// that no default list takes, with balances for every month.
void writeSmallDosFk(const QString& dir);

// Export settings that read the FK directory `fk` into START `start` with the
// default account lists, part 85, year 2010 and the Latin character standard.
ExportSettings smallDosFkSettings(const QString& start, const QString& fk);
