// make_bench_photos DIR [COUNT]: writes COUNT (default 10) photo-like 12-megapixel JPEGs
// (4032 x 3024, quality 0.92, like a phone camera's) named photo0.jpg ... into DIR, for
// bench/cli/compare-photos. Each photo differs (its own seed).
#include "DuplicateMedia.h"

#include <QDir>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_bench_photos DIR [COUNT]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int count = argc > 2 ? std::atoi(argv[2]) : 10;
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QImage photo = DuplicateMedia::drawPhoto(std::uint32_t(1000 + i), QSize(4032, 3024));
        if (!DuplicateMedia::writeJpeg(photo, QDir(folder).filePath(QStringLiteral("photo%1.jpg").arg(i)), 0.92)) {
            std::fprintf(stderr, "make_bench_photos: cannot write photo %d\n", i);
            return 1;
        }
    }
    return 0;
}
