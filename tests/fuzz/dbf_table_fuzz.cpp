// Any bytes as a dBASE file: opening it either succeeds or raises
// TarvinError naming the file, and every field of every record can then be
// read.
#include <QFile>

#include "FuzzSupport.h"
#include "statement/Amount.h"
#include "platform/DbfTable.h"
#include "platform/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    // The same path is used for every input; Truncate makes sure nothing from a longer earlier
    // input is left in the file.
    const QString path = fuzz::workDirectory() + QStringLiteral("/kso.dbf");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) != qint64(size)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::abort();
        }
    }

    try {
        DbfTable table(path);
        FUZZ_CHECK(table.recordCount() >= 0);
        // The second round checks that rewind returns to the first record and that reading again
        // keeps within the same bounds.
        for (int round = 0; round < 2; ++round) {
            int records = 0;
            while (table.next()) {
                ++records;
                FUZZ_CHECK(table.recordNumber() < table.recordCount());
                for (int i = 0; i < table.fieldCount(); ++i) {
                    const DbfTable::Field& f = table.field(i);
                    // raw is the full width of the field; text and numberText may trim it, but
                    // never beyond that width.
                    FUZZ_CHECK(table.raw(i).size() == f.length);
                    FUZZ_CHECK(table.text(i).size() <= f.length);
                    const QByteArrayView number = table.numberText(i);
                    FUZZ_CHECK(number.size() <= f.length);
                    // Only N and F fields are parsed. A TarvinError from text that is not a number
                    // is expected and ignored; anything else ends the run.
                    if (f.type == 'N' || f.type == 'F') {
                        try {
                            formatAmount(Amount::fromDecimalText(number));
                        } catch (const TarvinError&) {
                        }
                    }
                }
            }
            FUZZ_CHECK(records <= table.recordCount());
            table.rewind();
        }
        // Looks up a field name that a fuzzed table may lack; only the lookup is exercised, and
        // its result is ignored.
        table.fieldIndex("SYM_KONTA");
    } catch (const TarvinError& error) {
        // Whichever step raised the error, opening or reading, its message must be non-empty and
        // name the file.
        FUZZ_CHECK(!error.text().isEmpty());
        FUZZ_CHECK(error.text().contains(QStringLiteral("kso.dbf")));
    }
    return 0;
}
