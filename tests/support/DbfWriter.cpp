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
    QFile::remove(path);
    // shapelib names the file NAME.dbf; it is renamed to the name asked for.
    const QString created = path + QStringLiteral(".tmp.dbf");
    QFile::remove(created);
    const QByteArray codePage = "LDID/" + QByteArray::number(languageDriver);
    DBFHandle dbf = DBFCreateEx(QFile::encodeName(created).constData(), codePage.constData());
    if (!dbf)
        throw std::runtime_error("DBFCreateEx failed");
    int recordLength = 0;
    for (const DbfFieldSpec& f : fields) {
        if (DBFAddNativeFieldType(dbf, f.name.constData(), f.type, f.length, f.decimals) < 0)
            throw std::runtime_error("DBFAddNativeFieldType failed");
        recordLength += f.length;
    }
    for (size_t r = 0; r < records.size(); ++r) {
        QByteArray tuple(recordLength + 1, ' ');  // the deletion flag first
        int at = 1;
        for (size_t i = 0; i < fields.size(); ++i) {
            const DbfFieldSpec& f = fields[i];
            const QByteArray value =
                i < records[r].values.size() ? records[r].values[i].left(f.length) : QByteArray();
            if (f.type == 'C')
                tuple.replace(at, value.size(), value);
            else
                tuple.replace(at + f.length - value.size(), value.size(), value);
            at += f.length;
        }
        DBFWriteTuple(dbf, static_cast<int>(r), tuple.data());
        if (records[r].deleted)
            DBFMarkRecordDeleted(dbf, static_cast<int>(r), 1);
    }
    DBFClose(dbf);
    if (!QFile::rename(created, path))
        throw std::runtime_error("cannot rename the written table");
}
