#include "HevcSps.h"

#include <QByteArray>

#include <algorithm>

namespace graphics_detail {
namespace {

constexpr int kSpsType = 33;

// Bits of an RBSP, most significant first; reading past the end clears ok() and yields zeros.
class BitReader {
public:
    explicit BitReader(QByteArray rbsp) : m_rbsp(std::move(rbsp)) {}
    bool ok() const { return m_ok; }

    quint32 bits(int count)
    {
        quint32 value = 0;
        for (int i = 0; i < count; ++i) {
            if (m_bit >= m_rbsp.size() * 8) {
                m_ok = false;
                return 0;
            }
            value = (value << 1) | ((quint8(m_rbsp[m_bit / 8]) >> (7 - m_bit % 8)) & 1);
            ++m_bit;
        }
        return value;
    }
    void skip(int count)
    {
        m_bit += count;
        m_ok = m_ok && m_bit <= m_rbsp.size() * 8;
    }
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
    QByteArray m_rbsp;
    qsizetype m_bit = 0;
    bool m_ok = true;
};

} // namespace

std::optional<QSize> hevcSpsPictureSize(QByteArrayView nal)
{
    // Emulation prevention: 00 00 03 carries 00 00.
    QByteArray rbsp;
    rbsp.reserve(nal.size());
    int zeros = 0;
    for (qsizetype i = 2; i < nal.size(); ++i) {
        const char byte = nal[i];
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        rbsp.append(byte);
    }
    BitReader r(std::move(rbsp));
    r.skip(4);                                  // video parameter set id
    const int subLayers = int(r.bits(3));       // max sub-layers minus 1
    r.skip(1);
    r.skip(96);                                 // general profile, tier and level
    bool profilePresent[8] = {}, levelPresent[8] = {};
    for (int i = 0; i < subLayers; ++i) {
        profilePresent[i] = r.bits(1) != 0;
        levelPresent[i] = r.bits(1) != 0;
    }
    if (subLayers > 0)
        r.skip(2 * (8 - subLayers));
    for (int i = 0; i < subLayers; ++i)
        r.skip((profilePresent[i] ? 88 : 0) + (levelPresent[i] ? 8 : 0));
    r.unsignedExpGolomb();                      // SPS id
    if (r.unsignedExpGolomb() == 3)             // chroma format
        r.skip(1);
    const quint32 width = r.unsignedExpGolomb();
    const quint32 height = r.unsignedExpGolomb();
    if (!r.ok())
        return std::nullopt;
    return QSize(int(std::min<quint32>(width, 1u << 30)), int(std::min<quint32>(height, 1u << 30)));
}

bool isHevcSps(QByteArrayView nal)
{
    return nal.size() >= 2 && ((quint8(nal[0]) >> 1) & 0x3F) == kSpsType;
}

} // namespace graphics_detail
