/*
 * Finds how the FK data of months already sent differs today from what was delivered. From the
 * archived, sent packages it picks one STK statement per month before the requested period and at
 * most one PBD plan. Each is made again with the feed's reader and row writer. DeliveredDigests
 * hashes the delivered files on a thread of its own while the data is read. A remade statement
 * whose size and digest match costs nothing more. Only a differing one is read back and compared
 * row by row in compareStatements. The result lists the compared packages and the column changes
 * of each account, and the functions at the end turn it into text lines or JSON.
 */
#include "changes/DeliveredChanges.h"

#include <QBuffer>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonValue>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "digest/ContentDigest.h"
#include "fk/dos/DosFkSource.h"
#include "fk/windows/WindowsFkSource.h"
#include "package/PackageList.h"
#include "platform/Error.h"
#include "platform/Win1250.h"
#include "settings/Requests.h"
#include "statement/StatementWriter.h"

namespace {

// The three change kinds stored in AccountChange::change. shownColumns, changeLine and changesJson
// test against them, so these values must stay the same everywhere.
const QString kChanged = QStringLiteral("zmienione");
const QString kNew = QStringLiteral("nowe");
const QString kDeleted = QStringLiteral("usunięte");
// The two statement kinds this comparison makes again; they also key the Remade map of a period.
const QString kStk = QStringLiteral("STK");
const QString kPbd = QStringLiteral("PBD");

// A value as written, without the double quotes of a quoted one (the row
// writer never puts a quote inside one).
QString unquoted(const QString& field)
{
    // Both ends must be quotes and the field at least two characters long, so a lone quote stays
    // as it is. A quoted abc gives abc.
    if (field.size() >= 2 && field.startsWith(QLatin1Char('"')) && field.endsWith(QLatin1Char('"')))
        return field.mid(1, field.size() - 2);
    return field;
}

// headings comes from a file's first line. rows holds only the data lines that differingRows left
// unmatched, decoded and split at '|'.
struct ParsedStatement {
    QStringList headings;
    std::vector<QStringList> rows;  // the fields as written
};

// The lines of a statement file: CR LF or LF; an empty last line is none.
std::vector<std::string_view> splitLines(const QByteArray& bytes)
{
    // Example: "a\r\nb\n" gives a and b. "a\n\nb" gives a, an empty line and b. A trailing line
    // feed adds no empty line, because the loop stops once from reaches the end.
    std::vector<std::string_view> lines;
    const std::string_view all(bytes.constData(), size_t(bytes.size()));
    size_t from = 0;
    while (from < all.size()) {
        size_t end = all.find('\n', from);
        const size_t next = end == std::string_view::npos ? all.size() : end + 1;
        // Without a final line feed the last line runs to the end of the bytes, and next ends the
        // loop.
        if (end == std::string_view::npos)
            end = all.size();
        std::string_view line = all.substr(from, end - from);
        // Only one CR before the line feed is dropped, so CR LF and LF files split alike.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        from = next;
    }
    return lines;
}

QStringList fieldsOf(std::string_view line)
{
    // Decoding and splitting happen only for lines that are kept, which is why differingRows
    // compares raw line bytes first.
    return win1250::decode(QByteArray(line.data(), qsizetype(line.size()))).split(QLatin1Char('|'));
}

// Both files' heading lines, and the rows that are not the same in both:
// a row found unchanged in the other file (as often as it stands there) is
// no change, whatever its place. Most rows of a month stay as they were,
// so only the few others are taken apart.
std::pair<ParsedStatement, ParsedStatement> differingRows(const QByteArray& deliveredBytes,
                                                          const QByteArray& nowBytes)
{
    const std::vector<std::string_view> delivered = splitLines(deliveredBytes);
    const std::vector<std::string_view> now = splitLines(nowBytes);
    // The keys are views into the two byte arrays, which outlive the map in this call. The map
    // counts how many copies of each delivered data line are still unmatched. The heading line,
    // index 0, is left out on both sides.
    std::unordered_map<std::string_view, int> unmatched;
    unmatched.reserve(delivered.size());
    for (size_t i = 1; i < delivered.size(); ++i)
        ++unmatched[delivered[i]];
    std::pair<ParsedStatement, ParsedStatement> parsed;
    if (!delivered.empty())
        parsed.first.headings = fieldsOf(delivered.front());
    if (!now.empty())
        parsed.second.headings = fieldsOf(now.front());
    // Example: delivered rows A, B, B and rows now B, C. The counts are A:1 and B:2. B in now uses
    // one B, and C becomes a row now. The loop below then yields the delivered rows A and B, since
    // only one B is left over.
    for (size_t i = 1; i < now.size(); ++i) {
        const auto it = unmatched.find(now[i]);
        if (it != unmatched.end() && it->second > 0)
            --it->second;
        else
            parsed.second.rows.push_back(fieldsOf(now[i]));
    }
    for (size_t i = 1; i < delivered.size(); ++i) {
        // operator[] inserts nothing here, because every delivered line was counted above. The
        // first copies of a line are the ones reported, as many as stayed unmatched.
        int& left = unmatched[delivered[i]];
        if (left > 0) {
            --left;
            parsed.first.rows.push_back(fieldsOf(delivered[i]));
        }
    }
    return parsed;
}

QString headingOf(const ParsedStatement& delivered, const ParsedStatement& now, qsizetype column)
{
    // The delivered heading wins, then the current one. A column neither file names gets a 1-based
    // label: index 7 becomes column 8.
    if (column < delivered.headings.size())
        return delivered.headings.at(column);
    if (column < now.headings.size())
        return now.headings.at(column);
    return QStringLiteral("kolumna %1").arg(column + 1);
}

// A delivered statement to compare: which package, which file in it.
struct Wanted {
    // id names the package, zipPath and entry locate the statement file in its archive, period is
    // the month it belongs to, and kind is STK or PBD.
    QString id;
    QString zipPath;
    QString entry;
    int period = 0;
    QString kind;
};

// The delivered files, read from their archives on a thread of their own
// while the FK data is read: of each, its size and digest, or why it cannot
// be read. A statement made again is then only hashed as it is written; the
// delivered bytes are read a second time only for a statement that differs.
class DeliveredDigests {
public:
    // `order`: the files in the order they will be asked for; they must
    // outlive this object.
    explicit DeliveredDigests(std::vector<const Wanted*> order)
    {
        // The slots are built before the thread starts, since readAll walks m_slots from its first
        // step.
        m_slots = std::vector<Slot>(order.size());
        for (size_t i = 0; i < order.size(); ++i)
            m_slots[i].wanted = order[i];
        // The reader takes the files strictly in the order given. A caller that asks out of order
        // only waits longer.
        m_thread = std::thread([this] { readAll(); });
    }
    ~DeliveredDigests()
    {
        // m_stop ends the read loop of the current file early. join makes sure the thread no
        // longer touches m_slots when they are destroyed.
        m_stop = true;
        m_thread.join();
    }
    DeliveredDigests(const DeliveredDigests&) = delete;
    DeliveredDigests& operator=(const DeliveredDigests&) = delete;

    // Waits for the digest of a file; raises TarvinError when it could not
    // be read (a damaged file fails its stored checksum at its end).
    std::pair<qint64, QByteArray> of(const Wanted& wanted)
    {
        // The slot is found by the address of the Wanted, not its value, so the caller must pass
        // one of the objects given in `order`.
        const auto at = std::find_if(m_slots.begin(), m_slots.end(),
                                     [&](const Slot& slot) { return slot.wanted == &wanted; });
        std::unique_lock<std::mutex> lock(m_lock);
        // The predicate is checked under m_lock. The reader stores done and notifies while holding
        // the same lock, so no wakeup is lost.
        m_ready.wait(lock, [&] { return at->done.load(std::memory_order_acquire); });
        // The failure is copied and thrown again in the caller's thread.
        if (at->failure)
            throw *at->failure;
        return {at->size, at->digest};
    }

private:
    struct Slot {
        const Wanted* wanted = nullptr;
        // Set last, when the rest is there.
        std::atomic<bool> done{false};
        qint64 size = 0;
        QByteArray digest;
        std::optional<TarvinError> failure;
    };

    void readAll()
    {
        // One 256 KiB buffer serves every file in turn.
        std::vector<char> buffer(256 * 1024);
        for (Slot& slot : m_slots) {
            qint64 size = 0;
            QByteArray digest;
            std::optional<TarvinError> failure;
            try {
                PackageEntryStream stream(slot.wanted->zipPath, slot.wanted->entry);
                ContentDigest content;
                // A read result of 0 or less ends the file. So does m_stop, in which case the
                // digest covers only what was read.
                for (qint64 n; !m_stop && (n = stream.read(buffer.data(), qint64(buffer.size()))) > 0;) {
                    content.add(buffer.data(), n);
                    size += n;
                }
                digest = content.finish();
            } catch (const TarvinError& e) {
                // Each failure is stored rather than let out of the thread: an exception leaving a
                // std::thread function would call std::terminate.
                failure = e;
            } catch (const std::exception& e) {
                failure = TarvinError(QString::fromLocal8Bit(e.what()));
            }
            // The fields are filled under the lock, and done is stored last with release order. A
            // waiter that sees done therefore sees the size, the digest and the failure.
            const std::lock_guard<std::mutex> lock(m_lock);
            slot.size = size;
            slot.digest = digest;
            slot.failure = failure;
            slot.done.store(true, std::memory_order_release);
            m_ready.notify_all();
        }
    }

    std::vector<Slot> m_slots;
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Where a statement made again is written: hashed as it comes, and kept
// when `made` is given.
class DigestingDevice : public QIODevice {
public:
    // Unbuffered, so each write of the StatementWriter reaches writeData directly and is hashed
    // and counted at once.
    explicit DigestingDevice(QByteArray* made) : m_made(made) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    QByteArray finish()
    {
        // Closing first ends the writing. written() then gives the byte count compared with the
        // delivered size.
        close();
        return m_digest.finish();
    }
    qint64 written() const { return m_written; }

protected:
    // The device is write-only, so any read reports an error.
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        m_digest.add(data, size);
        if (m_made)
            m_made->append(data, size);
        m_written += size;
        return size;
    }

private:
    QByteArray* m_made;
    ContentDigest m_digest;
    qint64 m_written = 0;
};

// One delivered statement made again: whether it is the same file, and if
// not, both files' bytes.
struct Remade {
    // When same holds, both byte arrays stay empty. Otherwise delivered holds the delivered file
    // and made the statement as it is now.
    bool same = false;
    QByteArray delivered;
    QByteArray made;
};

// The statements of one period made again from today's FK data, through the
// feed's own reading and row writer, each against its delivered file.
// dosData: the DOS-edition files as read for this period.
std::map<QString, Remade> rebuild(const ExportSettings& settings, int period, const std::vector<Wanted>& wanted,
                                  DeliveredDigests& digests, Feedback& feedback, FkDatabase& database,
                                  const DosFkData* dosData)
{
    // The map is keyed by kind. A period has at most one STK and one PBD entry, since balances
    // holds one per month and the plan is taken once, so keys do not collide.
    std::map<QString, Remade> made;
    for (const Wanted& w : wanted) {
        Remade& remade = made[w.kind];
        // The same writing steps serve the hashing pass and, for the DOS edition, a second pass
        // into memory.
        const auto write = [&](QIODevice& device) {
            StatementWriter writer(device, w.kind, settings.year, settings.partNumber, period);
            writer.writeHeader();
            if (settings.windowsEdition) {
                readWindowsFk(database, settings, period, writer, feedback);
            } else {
                // Outside the Windows edition dosData must not be null; findChanges passes a
                // pointer only in that case.
                dosData->walk([&writer](const StatementRow& row) { writer.writeStatementRow(row); }, feedback);
            }
        };
        // The DOS edition's rows are in memory and come out the same again:
        // the statement is made a second time when it differs. The
        // database's could change meanwhile, so they are kept the first time.
        DigestingDevice device(settings.windowsEdition ? &remade.made : nullptr);
        write(device);
        const QByteArray digest = device.finish();
        // Blocks until the reader thread has hashed this file. A read failure is thrown from here
        // as TarvinError and ends the whole comparison.
        const auto [deliveredSize, deliveredDigest] = digests.of(w);
        // A file is the same only when both its byte count and its digest match.
        remade.same = deliveredSize == device.written() && deliveredDigest == digest;
        if (remade.same) {
            // The Windows edition's kept bytes are not needed when the files match.
            remade.made.clear();
            continue;
        }
        // The delivered bytes are read a second time only for a statement that differs.
        remade.delivered = readPackageEntry(w.zipPath, w.entry);
        if (!settings.windowsEdition) {
            // The DOS rows are written again, this time into remade.made, since the first pass
            // only hashed them.
            QBuffer buffer(&remade.made);
            buffer.open(QIODevice::WriteOnly);
            write(buffer);
        }
    }
    return made;
}

}  // namespace

// Counts distinct accounts per period in ascending period order. For example, account 201 changed
// in both the STK and the PBD of month 3 counts once for month 3.
std::vector<std::pair<int, int>> ChangesResult::changedAccountsPerPeriod() const
{
    std::map<int, QStringList> accounts;
    for (const AccountChange& c : changes) {
        QStringList& list = accounts[c.period];
        if (!list.contains(c.account))
            list << c.account;
    }
    std::vector<std::pair<int, int>> counts;
    for (const auto& [period, list] : accounts)
        counts.emplace_back(period, int(list.size()));
    return counts;
}

// An empty FK_ARCH setting leads findChanges to return a result with nothing delivered.
ChangesRequest changesRequestFrom(const SettingsState& settings, const QString& startDir)
{
    ChangesRequest request;
    request.exportSettings = exportSettingsFrom(settings, startDir);
    request.archiveDir = settings.textOf(QStringLiteral("FK_ARCH"));
    return request;
}

void compareStatements(const QByteArray& deliveredBytes, const QByteArray& nowBytes, int period,
                       const QString& statement, std::vector<AccountChange>& changes)
{
    // Byte-equal files need no parsing.
    if (deliveredBytes == nowBytes)
        return;
    const std::pair<ParsedStatement, ParsedStatement> parsed = differingRows(deliveredBytes, nowBytes);
    const ParsedStatement& delivered = parsed.first;
    const ParsedStatement& now = parsed.second;
    // An account may stand in several rows (chart entries of one number):
    // the n-th row of an account is compared with its n-th row.
    std::map<QString, std::vector<const QStringList*>> nowRows;
    // The rows now are grouped by unquoted account in file order. taken counts how many of an
    // account's rows now were paired with delivered rows.
    for (const QStringList& row : now.rows)
        nowRows[unquoted(row.value(0))].push_back(&row);
    std::map<QString, size_t> taken;

    std::vector<AccountChange> found;
    // Used for deleted and new rows: every column after the account gets a value on one side only.
    const auto allColumns = [&](const QStringList& row, bool isDelivered) {
        std::vector<ColumnChange> columns;
        for (qsizetype c = 1; c < row.size(); ++c) {
            ColumnChange column;
            column.heading = headingOf(delivered, now, c);
            (isDelivered ? column.delivered : column.now) = unquoted(row.at(c));
            columns.push_back(column);
        }
        return columns;
    };
    for (const QStringList& row : delivered.rows) {
        const QString account = unquoted(row.value(0));
        size_t& n = taken[account];
        const auto it = nowRows.find(account);
        // A delivered row is deleted when its account has no rows now, or none left. Example: an
        // account with two delivered rows and one row now pairs the first and reports the second
        // as deleted.
        if (it == nowRows.end() || n >= it->second.size()) {
            found.push_back({period, statement, account, kDeleted, allColumns(row, true)});
            continue;
        }
        const QStringList& current = *it->second[n++];
        AccountChange change{period, statement, account, kChanged, {}};
        // The loop runs to the longer row, so an extra column on either side shows up with one
        // side empty.
        for (qsizetype c = 1; c < std::max(row.size(), current.size()); ++c) {
            // A column one side lacks differs from any value the other has.
            const bool inDelivered = c < row.size();
            const bool inNow = c < current.size();
            if (inDelivered && inNow && row.at(c) == current.at(c))
                continue;
            ColumnChange column;
            column.heading = headingOf(delivered, now, c);
            if (inDelivered)
                column.delivered = unquoted(row.at(c));
            if (inNow)
                column.now = unquoted(current.at(c));
            change.columns.push_back(column);
        }
        // A pairing whose columns from 1 on all agree adds nothing. This happens, for instance,
        // when the lines differed only in the quoting of the account.
        if (!change.columns.empty())
            found.push_back(change);
    }
    // taken holds how many rows now of each account were paired. The same first rows, in file
    // order, are skipped, and any further rows of that account are reported as new.
    for (const QStringList& row : now.rows) {
        const QString account = unquoted(row.value(0));
        size_t& n = taken[account];
        if (n > 0) {
            --n;
            continue;
        }
        found.push_back({period, statement, account, kNew, allColumns(row, false)});
    }
    // A stable sort by account keeps deleted and changed entries before new ones within an
    // account, and keeps the rows of one account in file order.
    std::stable_sort(found.begin(), found.end(),
                     [](const AccountChange& a, const AccountChange& b) { return a.account < b.account; });
    // Appended to the caller's vector, which gathers the statements of one period.
    changes.insert(changes.end(), found.begin(), found.end());
}

ChangesResult findChanges(const ChangesRequest& request, Feedback& feedback, FkDatabase* database)
{
    const ExportSettings& settings = request.exportSettings;
    ChangesResult result;
    bool yearOk = false;
    // Surrounding spaces are trimmed. Text that is no number, or a value below 1, throws before
    // any package is read.
    result.year = settings.year.trimmed().toInt(&yearOk);
    if (!yearOk || result.year < 1)
        throw TarvinError(QStringLiteral("Rok budżetowy „%1” nie jest liczbą roku.").arg(settings.year));
    // Without an archive directory the result carries only the year and nothing delivered.
    if (request.archiveDir.trimmed().isEmpty())
        return result;

    // Newest first: the first package found for a period is the one that counts.
    const std::vector<PackageRow> rows =
        listPackages(settings.startDir, request.archiveDir, PackageDetail::Names);
    std::map<int, Wanted> balances;
    std::optional<Wanted> plan;
    for (const PackageRow& row : rows) {
        // Only packages that were sent and now lie in the archive count. A sent package that
        // cannot be read becomes a note.
        if (row.state != PackageState::Sent || row.location != PackageLocation::Archive)
            continue;
        if (!row.problem.isEmpty()) {
            result.notes
                << QStringLiteral("Nie można odczytać wysłanego zestawu %1: %2").arg(row.id, row.problem);
            continue;
        }
        for (const PackageStatement& s : row.statements) {
            if (s.year != result.year)
                continue;
            // A balance counts only for months 1 to 12 before the requested period. The first
            // package listed for a month wins.
            if (s.kind == kStk && s.month >= 1 && s.month <= 12 && s.month < request.beforePeriod &&
                !balances.count(s.month))
                balances[s.month] = {row.id, row.zipPath(), s.entry, s.month, kStk};
            // Only the first PBD seen can be chosen. With no period named, a note is added, and an
            // empty Wanted blocks every later plan. A plan prepared for the requested period or
            // later leaves plan unset, so an older package's plan may still be taken.
            if (s.kind == kPbd && !plan) {
                if (row.periodMonth < 1) {
                    // The plan's rows depend on the period, which a plan alone does not name.
                    result.notes << QStringLiteral(
                                        "Zestaw %1 ma sam plan budżetu, bez stanu kont, więc nie wiadomo, za "
                                        "jaki okres go przygotowano: planu nie porównano.")
                                        .arg(row.id);
                    plan = Wanted{};
                } else if (row.periodMonth < request.beforePeriod) {
                    plan = Wanted{row.id, row.zipPath(), s.entry, row.periodMonth, kPbd};
                }
            }
        }
    }

    // Per period: the packages and the kinds to make again.
    std::map<int, std::vector<Wanted>> byPeriod;
    for (const auto& [month, wanted] : balances)
        byPeriod[month].push_back(wanted);
    // The placeholder plan, which has an empty id, is dropped. A real plan goes first in its
    // period's list, so it is remade, and asked of the digests, before that month's balance.
    if (plan && !plan->id.isEmpty())
        byPeriod[plan->period].insert(byPeriod[plan->period].begin(), *plan);

    // A database of its own is used only when the caller gives none.
    FkDatabase ownDatabase;
    FkDatabase& fk = database ? *database : ownDatabase;
    // order points into byPeriod's vectors. byPeriod is not changed after this and is destroyed
    // after digests, so the pointers stay valid while the reader thread runs.
    std::vector<const Wanted*> order;
    for (const auto& [period, wanted] : byPeriod) {
        for (const Wanted& w : wanted)
            order.push_back(&w);
    }
    DeliveredDigests digests(order);
    // The DOS edition's periods are compared on two threads; only the
    // calling one talks to `feedback`, and the result is added to under a lock.
    const std::thread::id caller = std::this_thread::get_id();
    NullFeedback quiet;
    std::mutex resultLock;
    const auto compare = [&](int period, const DosFkData* dosData) {
        const std::vector<Wanted>& wanted = byPeriod.at(period);
        // Only the calling thread reports progress; a period handled on the second thread talks to
        // NullFeedback.
        Feedback& talk = std::this_thread::get_id() == caller ? feedback : quiet;
        talk.setStatus(QStringLiteral("Porównywanie danych za %1 z wysłanymi.").arg(monthName(period)));
        const std::map<QString, Remade> made = rebuild(settings, period, wanted, digests, talk, fk, dosData);
        std::vector<AccountChange> changes;
        for (const Wanted& w : wanted) {
            const Remade& remade = made.at(w.kind);
            if (!remade.same)
                compareStatements(remade.delivered, remade.made, w.period, w.kind, changes);
        }
        // One lock covers both result.changes and result.delivered.
        const std::lock_guard<std::mutex> lock(resultLock);
        result.changes.insert(result.changes.end(), changes.begin(), changes.end());
        for (const Wanted& w : wanted) {
            // A package appears once. A package that gave both the plan and the balance of a
            // period lists both kinds.
            auto at = std::find_if(result.delivered.begin(), result.delivered.end(),
                                   [&](const DeliveredPackage& p) { return p.id == w.id; });
            if (at == result.delivered.end()) {
                result.delivered.push_back({w.id, w.period, {}});
                at = result.delivered.end() - 1;
            }
            at->statements << w.kind;
        }
    };
    std::vector<int> periods;
    for (const auto& entry : byPeriod)
        periods.push_back(entry.first);
    // For the Windows edition the periods run one at a time on this thread, in ascending order.
    if (settings.windowsEdition) {
        // The procedure, for each statement.
        for (const int period : periods)
            compare(period, nullptr);
    } else if (!periods.empty()) {
        // The DOS edition's files, read once for all the periods.
        feedback.setStatus(QStringLiteral("Odczyt danych F-K wysłanych okresów (%1).").arg(periods.size()));
        // The callback may run on another thread, hence the lock and the feedback choice inside
        // compare.
        DosFkData::readPeriods(
            settings, periods, [&](int period, const DosFkData& data) { compare(period, &data); }, 2);
    }
    // The sorts give one order whichever thread finished first.
    for (DeliveredPackage& p : result.delivered)
        p.statements.sort();
    std::stable_sort(
        result.delivered.begin(), result.delivered.end(),
        [](const DeliveredPackage& a, const DeliveredPackage& b) { return a.period < b.period; });
    // A stable sort by period, then statement kind, keeps the account order from compareStatements
    // within each statement.
    std::stable_sort(result.changes.begin(), result.changes.end(),
                     [](const AccountChange& a, const AccountChange& b) {
                         return a.period != b.period ? a.period < b.period : a.statement < b.statement;
                     });
    return result;
}

ChangesOutcome findChangesFor(const SettingsState& settings, const QString& startDir)
{
    // No progress is shown, and no database is passed, so findChanges opens its own.
    NullFeedback quiet;
    return findChangesOutcome(changesRequestFrom(settings, startDir), quiet);
}

ChangesOutcome findChangesOutcome(const ChangesRequest& request, Feedback& feedback, FkDatabase* database)
{
    ChangesOutcome outcome;
    // Any failure, a read failure in the reader thread included, becomes outcome.error and leaves
    // outcome.result empty.
    try {
        outcome.result = findChanges(request, feedback, database);
    } catch (const TarvinError& e) {
        outcome.error = e.text();
    } catch (const std::exception& e) {
        outcome.error = QString::fromLocal8Bit(e.what());
    }
    return outcome;
}

QString monthName(int period)
{
    static const char* const names[] = {"styczeń",  "luty",        "marzec",   "kwiecień",
                                        "maj",      "czerwiec",    "lipiec",   "sierpień",
                                        "wrzesień", "październik", "listopad", "grudzień"};
    // Periods 1 to 12 get their names; any other number, such as 13 or 0, is given as digits.
    return period >= 1 && period <= 12 ? QString::fromUtf8(names[period - 1]) : QString::number(period);
}

std::vector<ColumnChange> shownColumns(const AccountChange& change)
{
    // A changed account shows only the columns that differ. New and deleted ones keep just the
    // three headings below, out of all their columns.
    if (change.change == kChanged)
        return change.columns;
    std::vector<ColumnChange> shown;
    for (const ColumnChange& c : change.columns) {
        if (c.heading == QLatin1String("NAZWA KONTA") || c.heading == QLatin1String("SALDO KONTA") ||
            c.heading == QStringLiteral("KWOTA PLANU BUDŻETU"))
            shown.push_back(c);
    }
    return shown;
}

QString changeLine(const AccountChange& change)
{
    QStringList parts;
    for (const ColumnChange& c : shownColumns(change)) {
        // The side that does not exist is shown as a dash.
        const QString delivered = change.change == kNew ? QStringLiteral("—") : c.delivered;
        const QString now = change.change == kDeleted ? QStringLiteral("—") : c.now;
        parts << QStringLiteral("%1: %2 → %3").arg(c.heading, delivered, now);
    }
    // Five tab-separated fields, with the period padded to two digits, so 3 gives 03. Control
    // characters in the account and the details are escaped so a line stays one line.
    return QStringLiteral("%1\t%2\t%3\t%4\t%5")
        .arg(QStringLiteral("%1").arg(change.period, 2, 10, QLatin1Char('0')), change.statement,
             escapeControlCharacters(change.account), change.change,
             escapeControlCharacters(parts.join(QStringLiteral("; "))));
}

QString changesCountLine(const ChangesResult& result)
{
    // This covers the case where no sent month was found; it is decided by nothingDelivered.
    if (result.nothingDelivered())
        return QStringLiteral("Za rok %1 nie wysłano jeszcze żadnych danych: nie ma czego porównać.")
            .arg(result.year);
    const auto counts = result.changedAccountsPerPeriod();
    if (counts.empty())
        return QStringLiteral("Dane wysłanych miesięcy roku %1 nie zmieniły się od wysyłki.")
            .arg(result.year);
    QStringList parts;
    for (const auto& [period, accounts] : counts) {
        // The form follows the count: 1 takes one form, and 2 to 4, 22 and 34 take another. 12 to
        // 14, 5 and 11 take the third, since the 12 to 14 range is excluded by the check on the
        // last two digits.
        const QString word =
            accounts == 1 ? QStringLiteral("konto")
            : (accounts % 10 >= 2 && accounts % 10 <= 4 && (accounts % 100 < 10 || accounts % 100 >= 20))
                ? QStringLiteral("konta")
                : QStringLiteral("kont");
        parts << QStringLiteral("%1 (%2 %3)").arg(monthName(period)).arg(accounts).arg(word);
    }
    return QStringLiteral("Po wysyłce zmieniły się dane za: %1.").arg(parts.join(QStringLiteral(", ")));
}

QJsonObject changesJson(const ChangesResult& result)
{
    QJsonArray delivered;
    for (const DeliveredPackage& p : result.delivered)
        delivered.append(
            QJsonObject{{QStringLiteral("id"), p.id},
                        {QStringLiteral("period"), p.period},
                        {QStringLiteral("statements"), QJsonArray::fromStringList(p.statements)}});
    QJsonArray changes;
    for (const AccountChange& c : result.changes) {
        QJsonObject columns;
        for (const ColumnChange& column : c.columns) {
            // The missing side is JSON null: delivered for a new account, now for a deleted one.
            const auto value = [&](const QString& text, bool absent) {
                return absent ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
            };
            columns.insert(
                column.heading,
                QJsonObject{{QStringLiteral("delivered"), value(column.delivered, c.change == kNew)},
                            {QStringLiteral("now"), value(column.now, c.change == kDeleted)}});
        }
        changes.append(QJsonObject{{QStringLiteral("period"), c.period},
                                   {QStringLiteral("statement"), c.statement},
                                   {QStringLiteral("account"), c.account},
                                   {QStringLiteral("change"), c.change},
                                   {QStringLiteral("columns"), columns}});
    }
    QJsonObject object{{QStringLiteral("year"), result.year},
                       {QStringLiteral("delivered"), delivered},
                       {QStringLiteral("changes"), changes}};
    // "notes" is present only when a package could not be read or a plan had no period.
    if (!result.notes.isEmpty())
        object.insert(QStringLiteral("notes"), QJsonArray::fromStringList(result.notes));
    return object;
}
