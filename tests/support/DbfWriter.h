#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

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
