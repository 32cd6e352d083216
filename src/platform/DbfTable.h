#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <vector>

// A dBASE table opened for reading. The header is checked when the table is
// opened: a file that is missing, empty or damaged (header longer than the
// file, records beyond its end, field lengths that do not add up to the
// record length) raises TarvinError with a Polish text naming the file.
//
// Records are walked in physical order; records marked deleted are skipped.
// Field values are handed over as the bytes stored, with no code page
// conversion:
//   DbfTable table(path);
//   const int name = table.requireField("NAZW_KONTA");
//   while (table.next())
//       use(table.text(name));
class DbfTable {
public:
    struct Field {
        QByteArray name;  // as stored (upper case in FK files)
        char type = 'C';  // 'C', 'N', 'F', 'D', 'L', ...
        int length = 0;
        int decimals = 0;
        int offset = 0;  // within the record; byte 0 is the deletion flag
    };

    explicit DbfTable(const QString& path);
    ~DbfTable();
    DbfTable(const DbfTable&) = delete;
    DbfTable& operator=(const DbfTable&) = delete;

    // The path of `fileName` in `directory`. When no file has exactly that
    // name, a file whose name differs only in letter case is taken (FK
    // files copied from DOS are often called KPK.DBF); when there is none
    // either, the exact path (opening it then reports the missing file).
    static QString locate(const QString& directory, const QString& fileName);

    const QString& path() const { return m_path; }
    // Records in the file, deleted ones included.
    int recordCount() const { return m_recordCount; }
    int fieldCount() const { return static_cast<int>(m_fields.size()); }
    const Field& field(int index) const { return m_fields[static_cast<size_t>(index)]; }
    // Header byte 29, the language driver (0x64 code page 852, 0x65 866...).
    int languageDriver() const { return m_languageDriver; }

    // Index of the field, names compared without regard to letter case;
    // -1 when the table has no such field.
    int fieldIndex(QByteArrayView name) const;
    // As fieldIndex, but a missing field raises TarvinError naming it and
    // the file.
    int requireField(QByteArrayView name) const;
    // As requireField, for a character field that must hold text (an
    // account number, a name): a field of length 0 marks the file as
    // damaged, so a reader refuses it before it reserves anything by the
    // record count.
    int requireTextField(QByteArrayView name) const;

    // Moves to the next record not marked deleted; false at the end of the
    // table. The first call moves to the first record.
    bool next();
    // Starts the walk again from the first record.
    void rewind();
    // Physical index (0-based) of the current record.
    int recordNumber() const { return m_current; }
    // The current record's bytes as stored: recordLength() of them, byte 0
    // the deletion flag, each field at its offset. For readers that take
    // many fields of every record.
    const char* record() const { return m_record; }
    int recordLength() const { return m_recordLength; }

    // For readers that walk the records themselves, in rooms of their own:
    // reads `count` records from physical record `first` on, as stored
    // (deleted ones too), into `buffer` (count * recordLength() bytes), and
    // returns how many whole records it read, fewer than `count` where the
    // file ended early. When none can be read, raises as next() does. The
    // walk of next() is not moved.
    int readRecords(int first, int count, char* buffer);

    // The field's bytes exactly as stored.
    QByteArrayView raw(int field) const;
    // The field's bytes without trailing blanks (and trailing NUL bytes,
    // which some writers pad with); leading blanks are kept.
    QByteArrayView textView(int field) const;
    QByteArray text(int field) const { return textView(field).toByteArray(); }
    // The field's text without leading and trailing blanks: empty when the
    // field holds no value (NULL: blanks only, or asterisks only), else the
    // decimal text as stored.
    QByteArrayView numberText(int field) const;
    bool isNull(int field) const { return numberText(field).isEmpty(); }

    // Raises TarvinError "Plik <path> jest uszkodzony: <reason>".
    [[noreturn]] void raiseDamaged(const QString& reason) const;

private:
    void checkHeader();
    void readBlock(int first);

    QString m_path;
    std::vector<Field> m_fields;
    int m_recordCount = 0;
    int m_recordLength = 0;
    int m_headerLength = 0;
    int m_languageDriver = 0;
    int m_current = -1;
    const char* m_record = nullptr;

    struct Handle;
    std::unique_ptr<Handle> m_handle;
};
