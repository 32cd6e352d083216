/*
 * Writes dBASE tables through shapelib and builds the DOS-edition FK fixtures on top of that.
 * writeDbf creates each table under a temporary name, fills every record as one raw tuple laid out
 * by field widths, and renames the result into place. writeBalances and writeChart turn account
 * data into records for it, and balanceFields supplies the kso.dbf column layout. writeSmallDosFk
 * and smallDosFkSettings produce a matching FK directory and export settings.
 */
#include "DbfWriter.h"

#include <shapefil.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

void writeDbf(const QString& path, const std::vector<DbfFieldSpec>& fields,
              const std::vector<DbfRecordSpec>& records, int languageDriver)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Any old table at `path` is removed first so the rename below can take its place.
    QFile::remove(path);
    // shapelib names the file NAME.dbf; it is renamed to the name asked for.
    const QString created = path + QStringLiteral(".tmp.dbf");
    QFile::remove(created);
    // The language driver reaches shapelib as an LDID/<n> code page string; for example, 0x64
    // becomes LDID/100.
    const QByteArray codePage = "LDID/" + QByteArray::number(languageDriver);
    DBFHandle dbf = DBFCreateEx(QFile::encodeName(created).constData(), codePage.constData());
    if (!dbf)
        throw std::runtime_error("DBFCreateEx failed");
    int recordLength = 0;
    for (const DbfFieldSpec& f : fields) {
        if (DBFAddNativeFieldType(dbf, f.name.constData(), f.type, f.length, f.decimals) < 0)
            throw std::runtime_error("DBFAddNativeFieldType failed");
        // The record length is the sum of the field widths; the tuple adds one leading byte for
        // the deletion flag.
        recordLength += f.length;
    }
    for (size_t r = 0; r < records.size(); ++r) {
        QByteArray tuple(recordLength + 1, ' ');  // the deletion flag first
        int at = 1;
        for (size_t i = 0; i < fields.size(); ++i) {
            const DbfFieldSpec& f = fields[i];
            // Values missing at the end of a record stay blank, and values longer than the field
            // are cut to its width.
            const QByteArray value =
                i < records[r].values.size() ? records[r].values[i].left(f.length) : QByteArray();
            // Character values start at the field's left edge and numbers end at its right edge.
            // For example, "100.50" in a 15-wide N field lands in its last 6 bytes, after 9
            // blanks.
            if (f.type == 'C')
                tuple.replace(at, value.size(), value);
            else
                tuple.replace(at + f.length - value.size(), value.size(), value);
            at += f.length;
        }
        // The tuple is written as raw bytes, so numbers are stored exactly as given rather than
        // reformatted.
        DBFWriteTuple(dbf, static_cast<int>(r), tuple.data());
        // The deletion mark is set after the tuple, whose first byte holds a blank flag.
        if (records[r].deleted)
            DBFMarkRecordDeleted(dbf, static_cast<int>(r), 1);
    }
    DBFClose(dbf);
    if (!QFile::rename(created, path))
        throw std::runtime_error("cannot rename the written table");
}

// With the defaults this gives SYM_KONTA, BO_WN, BO_MA, WN01 to WN12 and MA01 to MA12: 27 fields.
std::vector<DbfFieldSpec> balanceFields(int debitMonths, int creditMonths, int decimals, int width)
{
    std::vector<DbfFieldSpec> fields = {
        {"SYM_KONTA", 'C', 30, 0}, {"BO_WN", 'N', width, decimals}, {"BO_MA", 'N', width, decimals}};
    const auto month = [](const char* side, int m) {
        // Months are zero-padded to two digits, so month 3 on the debit side is WN03.
        return QByteArray(side) + QByteArray::number(m).rightJustified(2, '0');
    };
    for (int m = 1; m <= debitMonths; ++m)
        fields.push_back({month("WN", m), 'N', width, decimals});
    for (int m = 1; m <= creditMonths; ++m)
        fields.push_back({month("MA", m), 'N', width, decimals});
    return fields;
}

void writeBalances(const QString& path, const std::vector<Balance>& balances,
                   const std::vector<DbfFieldSpec>& fields)
{
    std::vector<DbfRecordSpec> records;
    for (const Balance& b : balances) {
        DbfRecordSpec r;
        r.deleted = b.deleted;
        for (const DbfFieldSpec& f : fields) {
            const auto it = b.amounts.find(f.name);
            // One value per field, in field order: the account goes to SYM_KONTA, and any name
            // missing from amounts stays blank.
            r.values.push_back(f.name == "SYM_KONTA"   ? b.account
                               : it == b.amounts.end() ? QByteArray()
                                                       : it->second);
        }
        records.push_back(r);
    }
    writeDbf(path, fields, records);
}

void writeChart(const QString& path, const std::vector<std::pair<QByteArray, QByteArray>>& accounts)
{
    std::vector<DbfRecordSpec> records;
    for (const auto& [number, name] : accounts)
        records.push_back({{number, name}});
    writeDbf(path, {{"SYM_KONTA", 'C', 30, 0}, {"NAZW_KONTA", 'C', 40, 0}}, records);
}

void writeSmallDosFk(const QString& dir)
{
    QDir().mkpath(dir);
    writeChart(dir + "/kpk.dbf", {{"1300-750-75411-4210", "Zakup materia\x88\xa2w"},
                                  {"1301-750-75411-0830", "Wplywy z uslug"},
                                  {"201-01", "Rozrachunki"},
                                  {"998-750-75411-4210", "Plan wydatkow"}});
    const std::vector<DbfFieldSpec> fields = balanceFields();
    // Holds the account, an opening debit of base.50, a blank opening credit, then 24 amounts of
    // base+i.25. With the default fields and base 100, WN01 is 100.25 and MA12 is 123.25.
    auto record = [](const QByteArray& account, int base) {
        DbfRecordSpec r;
        r.values.push_back(account);
        r.values.push_back(QByteArray::number(base) + ".50");
        r.values.push_back("");
        for (int i = 0; i < 24; ++i)
            r.values.push_back(QByteArray::number(base + i) + ".25");
        return r;
    };
    writeDbf(dir + "/kso.dbf", fields,
             {record("1300-750-75411-4210", 100), record("1301-750-75411-0830", 200), record("201-01", 300),
              record("998-750-75411-4210", 400)});
}

// Fits writeSmallDosFk's accounts, where 201-01 falls into none of these lists.
ExportSettings smallDosFkSettings(const QString& start, const QString& fk)
{
    ExportSettings settings;
    settings.startDir = start;
    settings.fkDirectory = fk;
    settings.year = "2010";
    settings.partNumber = "85";
    settings.listWyd = "1300,";
    settings.listDoch = "1301,";
    settings.listPlan = "998,";
    settings.listZan = "998,";
    settings.charStandard = 2;
    return settings;
}
