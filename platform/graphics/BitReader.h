// Bits of a byte string, most significant first, as video parameter sets are written. Reading
// past the end clears ok() and yields zeros. Internal to tess_graphics. Thread: any.
#pragma once

#include <QByteArray>

namespace graphics_detail {

class BitReader {
public:
    explicit BitReader(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    bool ok() const { return m_ok; }

    // The next `count` bits (at most 32) as an unsigned number.
    quint32 bits(int count)
    {
        quint32 value = 0;
        for (int i = 0; i < count; ++i) {
            if (m_bit >= m_bytes.size() * 8) {
                m_ok = false;
                return 0;
            }
            value = (value << 1) | ((quint8(m_bytes[m_bit / 8]) >> (7 - m_bit % 8)) & 1);
            ++m_bit;
        }
        return value;
    }
    void skip(int count)
    {
        m_bit += count;
        m_ok = m_ok && m_bit <= m_bytes.size() * 8;
    }
    // A count of zero bits, a one, then that many bits: Exp-Golomb (HEVC's ue(v)) and AV1's
    // uvlc() both read so. More than 31 zeros clears ok().
    quint32 unsignedExpGolomb()
    {
        int zeros = 0;
        while (m_ok && bits(1) == 0) {
            if (++zeros > 31) {
                m_ok = false;
                return 0;
            }
        }
        return quint32((quint64(1) << zeros) - 1 + bits(zeros));
    }

private:
    QByteArray m_bytes;
    qsizetype m_bit = 0;
    bool m_ok = true;
};

} // namespace graphics_detail
