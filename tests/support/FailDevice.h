#pragma once

#include <QByteArray>
#include <QIODevice>
#include <algorithm>

// A write-only device that takes the first `capacity` bytes and refuses
// every write after that, for the error paths of writers.
class FailDevice : public QIODevice {
public:
    explicit FailDevice(qint64 capacity) : m_capacity(capacity) { open(QIODevice::WriteOnly); }

    const QByteArray& written() const { return m_written; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        const qint64 room = m_capacity - m_written.size();
        if (room <= 0)
            return -1;
        const qint64 taken = std::min(room, size);
        m_written.append(data, taken);
        return taken;
    }

private:
    qint64 m_capacity;
    QByteArray m_written;
};
