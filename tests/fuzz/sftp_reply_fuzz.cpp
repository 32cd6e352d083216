// Any bytes as the body of a reply of an SFTP server: the attributes of a
// stat and the entries of a directory listing are read within the bytes
// there are, or the reply is found malformed.
#include "FuzzSupport.h"
#include "SftpPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);

    winscp::sftp::Reader reader(bytes);
    const winscp::sftp::Attributes attributes = winscp::sftp::readAttributes(reader);
    FUZZ_CHECK(!reader.ok() || !attributes.hasSize || size >= 12);

    if (const auto entries = winscp::sftp::readNames(bytes)) {
        // Each entry takes at least its two strings and its flags.
        FUZZ_CHECK(entries->size() * 12 + 4 <= size);
    }

    // What the client writes, it reads back.
    QByteArray written;
    winscp::sftp::putString(written, bytes);
    winscp::sftp::putU64(written, size);
    winscp::sftp::Reader back(written);
    FUZZ_CHECK(back.string() == bytes);
    FUZZ_CHECK(back.u64() == size);
    FUZZ_CHECK(back.ok());
    return 0;
}
