#pragma once

// The inside of FkDatabase, for WindowsFkSource.cpp and its tests.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <memory>

#include "export/WindowsFkSource.h"

struct FkDatabase::Impl {
    Impl();
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // The connection's handle, registered under connectionName on first use.
    QSqlDatabase database();

    const QString connectionName;
    // The name the connection was last opened under: kept when the setting
    // is empty (the dbBazaBeforeConnect rule).
    QString databaseName;
    bool transactionActive = false;
    // queND: stays open on the last result until the next export.
    std::unique_ptr<QSqlQuery> query;

    // For tests: how often the connection was opened, transactions were
    // started and left-over transactions were rolled back.
    int connectCount = 0;
    int transactionCount = 0;
    int rollbackCount = 0;
};
