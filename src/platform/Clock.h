/*
 * Supplies the local time through a virtual now(), with today() taken from it; SystemClock reads
 * the real clock, while FixedClock returns a stored moment that set() replaces.
 */
#pragma once

#include <QDateTime>

// The local clock, injectable so that tests can fix "now".
class Clock {
public:
    virtual QDateTime now() const = 0;
    QDate today() const { return now().date(); }
    virtual ~Clock() = default;
};

class SystemClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime at) : m_at(std::move(at)) {}
    QDateTime now() const override { return m_at; }
    void set(const QDateTime& at) { m_at = at; }

private:
    QDateTime m_at;
};
