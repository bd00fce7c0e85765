#include "HeifItemSizes.h"

#include "Av1SequenceHeader.h"
#include "HevcSps.h"

#include <QSize>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace graphics_detail {
namespace {

constexpr int kCodingBlockPadding = 64;           // an SPS size is the picture rounded up to its coding blocks
constexpr qint64 kMaxMetaSize = 16 << 20;         // far above any real 'meta' box
constexpr int kMaxNalUnits = 100'000;             // a 48-tile phone photo has about a hundred
constexpr int kMaxSpsBytes = 4096;                // an SPS or AV1 sequence header with every optional part is a few hundred

bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

// Up to `length` bytes of `data` from `pos` (to the end when negative); empty past the end.
QByteArrayView part(QByteArrayView data, qsizetype pos, qsizetype length = -1)
{
    if (pos < 0 || pos >= data.size())
        return {};
    const qsizetype available = data.size() - pos;
    return data.sliced(pos, length < 0 ? available : std::min(length, available));
}

// Big-endian fields of a box payload; reading past the end clears `ok` and yields zeros.
struct Cursor {
    QByteArrayView data;
    qsizetype pos = 0;
    bool ok = true;

    quint64 get(int bytes)
    {
        if (bytes < 0 || bytes > 8 || pos + bytes > data.size()) {
            ok = false;
            return 0;
        }
        quint64 value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | quint8(data[pos++]);
        return value;
    }
    void skip(qsizetype bytes)
    {
        if (bytes < 0 || pos + bytes > data.size())
            ok = false;
        else
            pos += bytes;
    }
    QByteArrayView rest() const { return part(data, pos); }
};

struct Box {
    QByteArrayView type;
    QByteArrayView payload;
};

// The boxes laid end to end in `data`; stops at the first malformed header.
std::vector<Box> childBoxes(QByteArrayView data)
{
    std::vector<Box> boxes;
    Cursor c{data};
    while (c.pos + 8 <= data.size()) {
        const qsizetype start = c.pos;
        quint64 size = c.get(4);
        const QByteArrayView type = part(data, c.pos, 4);
        c.skip(4);
        if (size == 1)
            size = c.get(8);
        else if (size == 0)
            size = quint64(data.size() - start);
        const qsizetype header = c.pos - start;
        if (!c.ok || size < quint64(header) || size > quint64(data.size() - start))
            break;
        boxes.push_back({type, part(data, c.pos, qsizetype(size) - header)});
        c.pos = start + qsizetype(size);
    }
    return boxes;
}

std::optional<QByteArrayView> child(const std::vector<Box>& boxes, const char* type)
{
    for (const Box& box : boxes)
        if (box.type == QByteArrayView(type, 4))
            return box.payload;
    return std::nullopt;
}

// The payload of the top-level 'meta' box, read from the source.
std::optional<QByteArray> metaPayload(ByteSource& source)
{
    qint64 pos = 0;
    for (int guard = 0; guard < 1000 && pos + 8 <= source.size(); ++guard) {
        const QByteArray head = source.read(pos, 16);
        Cursor c{head};
        quint64 size = c.get(4);
        const QByteArray type = head.mid(4, 4);
        c.skip(4);
        if (size == 1)
            size = c.get(8);
        else if (size == 0)
            size = quint64(source.size() - pos);
        if (!c.ok || size < quint64(c.pos) || size > quint64(source.size() - pos))
            return std::nullopt;
        if (type == "meta") {
            if (size - quint64(c.pos) > quint64(kMaxMetaSize))
                return std::nullopt;
            const qint64 length = qint64(size) - c.pos;
            QByteArray payload = source.read(pos + c.pos, length);
            if (payload.size() != length)
                return std::nullopt;
            return payload;
        }
        pos += qint64(size);
    }
    return std::nullopt;
}

// --- item types ('iinf') --------------------------------------------------------------------

enum class ItemKind { Hevc, Av1, Grid, Overlay };

// The HEVC, AV1, grid and overlay items, by item id.
std::map<quint32, ItemKind> sizedItems(QByteArrayView iinf)
{
    std::map<quint32, ItemKind> items;
    Cursor c{iinf};
    const int version = int(c.get(1));
    c.skip(3);
    c.skip(version == 0 ? 2 : 4);   // entry count: the boxes follow
    if (!c.ok)
        return items;
    for (const Box& infe : childBoxes(c.rest())) {
        if (infe.type != "infe")
            continue;
        Cursor e{infe.payload};
        const int infeVersion = int(e.get(1));
        e.skip(3);
        if (infeVersion < 2)
            continue;   // versions 0 and 1 carry no item type
        const quint32 id = quint32(e.get(infeVersion == 2 ? 2 : 4));
        e.skip(2);      // protection index
        const QByteArrayView type = part(e.rest(), 0, 4);
        if (e.ok && type == "hvc1")
            items[id] = ItemKind::Hevc;
        else if (e.ok && type == "av01")
            items[id] = ItemKind::Av1;
        else if (e.ok && type == "grid")
            items[id] = ItemKind::Grid;
        else if (e.ok && type == "iovl")
            items[id] = ItemKind::Overlay;
    }
    return items;
}

// --- item locations ('iloc') ----------------------------------------------------------------

struct Extent {
    bool inIdat = false;   // offset into the 'idat' payload, else into the file
    qint64 offset = 0;
    qint64 length = 0;     // 0: to the end of the file
};

std::map<quint32, std::vector<Extent>> itemExtents(QByteArrayView iloc)
{
    std::map<quint32, std::vector<Extent>> items;
    Cursor c{iloc};
    const int version = int(c.get(1));
    c.skip(3);
    const int sizes = int(c.get(1));
    const int more = int(c.get(1));
    const int offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = more >> 4;
    const int indexSize = version >= 1 ? (more & 15) : 0;
    const quint64 count = c.get(version < 2 ? 2 : 4);
    for (quint64 i = 0; i < count && c.ok; ++i) {
        const quint32 id = quint32(c.get(version < 2 ? 2 : 4));
        const int method = version >= 1 ? int(c.get(2) & 15) : 0;
        const quint64 dataReference = c.get(2);
        const quint64 base = c.get(baseSize);
        const quint64 extents = c.get(2);
        std::vector<Extent> list;
        for (quint64 e = 0; e < extents && c.ok; ++e) {
            c.get(indexSize);
            const quint64 offset = c.get(offsetSize);
            const quint64 length = c.get(lengthSize);
            list.push_back({method == 1, qint64(std::min<quint64>(base + offset, quint64(1) << 62)),
                            qint64(std::min<quint64>(length, quint64(1) << 62))});
        }
        // Data in another file or built from other items is not read here.
        if (c.ok && dataReference == 0 && (method == 0 || method == 1))
            items[id] = std::move(list);
    }
    return items;
}

// --- item properties ('iprp': 'ipco' and 'ipma') ---------------------------------------------

struct ItemProperties {
    std::optional<QSize> declared;       // 'ispe'
    QByteArrayView hevcConfiguration;    // 'hvcC' payload
    QByteArrayView av1Configuration;     // 'av1C' payload
};

std::map<quint32, ItemProperties> itemProperties(QByteArrayView iprp)
{
    std::map<quint32, ItemProperties> items;
    const std::vector<Box> boxes = childBoxes(iprp);
    const auto ipco = child(boxes, "ipco");
    const auto ipma = child(boxes, "ipma");
    if (!ipco || !ipma)
        return items;
    const std::vector<Box> properties = childBoxes(*ipco);

    Cursor c{*ipma};
    const int version = int(c.get(1));
    c.skip(2);
    const bool wideIndex = (c.get(1) & 1) != 0;
    const quint64 entries = c.get(4);
    for (quint64 i = 0; i < entries && c.ok; ++i) {
        const quint32 id = quint32(c.get(version < 1 ? 2 : 4));
        const int associations = int(c.get(1));
        for (int a = 0; a < associations && c.ok; ++a) {
            const quint64 index = wideIndex ? (c.get(2) & 0x7FFF) : (c.get(1) & 0x7F);
            if (index == 0 || index > properties.size())
                continue;
            const Box& property = properties[size_t(index - 1)];
            if (property.type == "ispe") {
                Cursor p{property.payload};
                p.skip(4);
                const quint64 width = p.get(4), height = p.get(4);
                if (p.ok)
                    items[id].declared = QSize(int(std::min<quint64>(width, 1u << 30)),
                                               int(std::min<quint64>(height, 1u << 30)));
            } else if (property.type == "hvcC") {
                items[id].hevcConfiguration = property.payload;
            } else if (property.type == "av1C") {
                items[id].av1Configuration = property.payload;
            }
        }
    }
    return items;
}

// The output size a grid ('grid') or overlay ('iovl') item's data asks for: after a version byte
// and a flags byte (bit 0: 32-bit sizes), a grid has two bytes of rows and columns, an overlay
// eight of fill colour.
std::optional<QSize> derivedOutputSize(QByteArrayView data, ItemKind kind)
{
    Cursor c{data};
    c.skip(1);
    const int fieldBytes = (c.get(1) & 1) ? 4 : 2;
    c.skip(kind == ItemKind::Grid ? 2 : 8);
    const quint64 width = c.get(fieldBytes), height = c.get(fieldBytes);
    if (!c.ok)
        return std::nullopt;
    return QSize(int(std::min<quint64>(width, 1u << 30)), int(std::min<quint64>(height, 1u << 30)));
}

// An item's data as one byte stream over its extents.
class ItemData {
public:
    ItemData(ByteSource& file, QByteArrayView idat, const std::vector<Extent>& extents)
        : m_file(file), m_idat(idat), m_extents(extents)
    {
        for (Extent& e : m_extents) {
            const qint64 end = e.inIdat ? m_idat.size() : m_file.size();
            if (e.offset > end)
                e.length = 0, e.offset = end;
            else if (e.length == 0 || e.length > end - e.offset)
                e.length = end - e.offset;
            m_starts.push_back(m_size);
            m_size += e.length;
        }
    }
    qint64 size() const { return m_size; }

    QByteArray read(qint64 pos, qint64 length) const
    {
        QByteArray out;
        // The extent holding `pos`, then the ones after it while bytes are wanted.
        auto i = size_t(std::upper_bound(m_starts.begin(), m_starts.end(), pos) - m_starts.begin());
        for (i = i == 0 ? 0 : i - 1; i < m_extents.size() && length > 0 && pos < m_size; ++i) {
            const Extent& e = m_extents[i];
            const qint64 within = pos - m_starts[i];
            if (within >= e.length)
                continue;
            const qint64 n = std::min(length, e.length - within);
            out += e.inIdat ? part(m_idat, e.offset + within, n).toByteArray() : m_file.read(e.offset + within, n);
            length -= n;
            pos += n;
        }
        return out;
    }

private:
    ByteSource& m_file;
    QByteArrayView m_idat;
    std::vector<Extent> m_extents;
    std::vector<qint64> m_starts;   // stream position of each extent
    qint64 m_size = 0;
};

QString sizeText(QSize s) { return QStringLiteral("%1 x %2").arg(s.width()).arg(s.height()); }

// Whether a coded size fits the item's declared one, `padding` pixels to spare a side; sets the
// error when not. `what` names the coded thing ("picture", "grid", "overlay").
using Fits = std::function<bool(std::optional<QSize> coded, int padding, const char* what)>;
// Up to `length` bytes of an item's data or configuration from `pos`.
using Read = std::function<QByteArray(qint64 pos, qint64 length)>;

// The SPSs of an HEVC item's configuration record.
bool hevcConfigurationFits(QByteArrayView configuration, const Fits& fits)
{
    Cursor c{configuration};
    c.skip(22);
    const int arrays = int(c.get(1));
    for (int a = 0; a < arrays && c.ok; ++a) {
        c.skip(1);
        const int units = int(c.get(2));
        for (int u = 0; u < units && c.ok; ++u) {
            const qsizetype length = qsizetype(c.get(2));
            const QByteArrayView nal = part(c.rest(), 0, length);
            c.skip(length);
            if (c.ok && isHevcSps(nal) && !fits(hevcSpsPictureSize(nal), kCodingBlockPadding, "picture"))
                return false;
        }
    }
    return true;
}

// The SPSs of an HEVC item's data, which libheif hands the decoder as NAL units behind 4-byte
// lengths. Each unit spends one of `budget`.
bool hevcDataFits(qint64 size, const Read& read, int& budget, const Fits& fits, QString* error)
{
    for (qint64 pos = 0; pos + 6 <= size;) {
        if (--budget < 0)
            return fail(error, QStringLiteral("HEIF image data is split into too many pieces"));
        const QByteArray head = read(pos, 6);
        const qint64 length = qint64(Cursor{head}.get(4));
        if (head.size() != 6 || length < 2 || length > size - pos - 4)
            break;   // the decoder refuses such data before decoding anything
        if (isHevcSps(part(head, 4))
            && !fits(hevcSpsPictureSize(read(pos + 4, std::min<qint64>(length, kMaxSpsBytes))), kCodingBlockPadding,
                     "picture"))
            return false;
        pos += 4 + length;
    }
    return true;
}

// The sequence headers among AV1 OBUs, as an item's data or its configuration record (after the
// record's four bytes) holds them. Each OBU spends one of `budget`.
bool av1ObusFit(qint64 size, const Read& read, int& budget, const Fits& fits, QString* error)
{
    for (qint64 pos = 0; pos < size;) {
        if (--budget < 0)
            return fail(error, QStringLiteral("HEIF image data is split into too many pieces"));
        const std::optional<Av1ObuHeader> obu = av1ObuHeader(read(pos, 10));
        const qint64 available = size - pos - (obu ? obu->headerSize : 0);
        if (!obu || available < 0 || (obu->payloadSize && *obu->payloadSize > quint64(available)))
            break;   // the decoder refuses such data before decoding anything
        const qint64 length = obu->payloadSize ? qint64(*obu->payloadSize) : available;
        if (obu->type == kAv1SequenceHeaderObu
            && !fits(av1SequenceHeaderMaxFrameSize(read(pos + obu->headerSize, std::min<qint64>(length, kMaxSpsBytes))),
                     kCodingBlockPadding, "picture"))
            return false;
        pos += obu->headerSize + length;
    }
    return true;
}

} // namespace

bool heifItemsMatchDeclaredSizes(ByteSource& source, QString* error)
{
    const std::optional<QByteArray> meta = metaPayload(source);
    if (!meta || meta->size() < 4)
        return true;
    const std::vector<Box> boxes = childBoxes(part(*meta, 4));   // after version and flags
    const auto iinf = child(boxes, "iinf");
    const auto iloc = child(boxes, "iloc");
    const auto iprp = child(boxes, "iprp");
    if (!iinf || !iprp)
        return true;
    const QByteArrayView idat = child(boxes, "idat").value_or(QByteArrayView());
    std::map<quint32, std::vector<Extent>> locations;
    if (iloc)
        locations = itemExtents(*iloc);
    const std::map<quint32, ItemProperties> properties = itemProperties(*iprp);

    int unitBudget = kMaxNalUnits;
    for (const auto& item : sizedItems(*iinf)) {
        const quint32 id = item.first;
        const ItemKind kind = item.second;
        const auto found = properties.find(id);
        const ItemProperties props = found == properties.end() ? ItemProperties{} : found->second;
        const Fits fits = [&](std::optional<QSize> coded, int padding, const char* what) {
            if (!coded)
                return true;
            if (!props.declared)
                return fail(error, QStringLiteral("HEIF image item %1 declares no size").arg(id));
            // libheif's own writer declares a rotated item's size after the rotation.
            const QSize declared = *props.declared;
            const auto within = [&](QSize bound) {
                return coded->width() <= bound.width() + padding && coded->height() <= bound.height() + padding;
            };
            if (!within(declared) && !within(declared.transposed())) {
                return fail(error, QStringLiteral("HEIF image item %1 codes a %2 %3 but declares %4")
                                       .arg(id).arg(sizeText(*coded), QLatin1String(what), sizeText(declared)));
            }
            return true;
        };
        const QByteArrayView av1Obus = part(props.av1Configuration, 4);   // after the record's four bytes
        const Read readAv1Obus = [av1Obus](qint64 pos, qint64 length) { return part(av1Obus, pos, length).toByteArray(); };
        if (kind == ItemKind::Hevc && !hevcConfigurationFits(props.hevcConfiguration, fits))
            return false;
        if (kind == ItemKind::Av1 && !av1ObusFit(av1Obus.size(), readAv1Obus, unitBudget, fits, error))
            return false;

        const auto where = locations.find(id);
        if (where == locations.end())
            continue;
        const ItemData data(source, idat, where->second);
        const Read readData = [&data](qint64 pos, qint64 length) { return data.read(pos, length); };
        switch (kind) {
        case ItemKind::Hevc:
            if (!hevcDataFits(data.size(), readData, unitBudget, fits, error))
                return false;
            break;
        case ItemKind::Av1:
            if (!av1ObusFit(data.size(), readData, unitBudget, fits, error))
                return false;
            break;
        case ItemKind::Grid:
        case ItemKind::Overlay:
            if (!fits(derivedOutputSize(data.read(0, 18), kind), 0, kind == ItemKind::Grid ? "grid" : "overlay"))
                return false;
            break;
        }
    }
    return true;
}

} // namespace graphics_detail
