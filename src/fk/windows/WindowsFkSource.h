#pragma once

#include <memory>

#include "platform/Feedback.h"
#include "statement/ExportSettings.h"
#include "statement/FeedSummary.h"
#include "statement/StatementWriter.h"

// The Windows edition's FK database: connection, transaction and query,
// opened on the first export and kept until the program ends.
class FkDatabase {
public:
    FkDatabase();
    ~FkDatabase();
    FkDatabase(const FkDatabase&) = delete;
    FkDatabase& operator=(const FkDatabase&) = delete;

    struct Impl;
    Impl& impl() { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

// Rows of one period from FK_PREZENTACJA_KVR, exported accounts only.
// Errors raise TarvinError with the driver's text.
// With `leftOut`, it also gets the rows that are not exported and have a
// non-zero amount (a NULL amount counts as 0), grouped by account number.
void readWindowsFk(FkDatabase& database, const ExportSettings& settings, int period, StatementWriter& writer,
                   Feedback& feedback, LeftOutResult* leftOut = nullptr);
