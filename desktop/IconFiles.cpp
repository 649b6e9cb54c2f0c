// Writes the program's icon as the PNG files of an icon theme, one for each
// size: OUTDIR/NxN/apps/NAME.png. Run by the build for the installed icons.
//
//   nimbrel-icons OUTDIR NAME

#include <QDir>
#include <QString>
#include <cstdio>

#include "desktop/toolkit/AppIcon.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: nimbrel-icons OUTDIR NAME\n");
        return 2;
    }
    for (int size : nimbrel::AppIconSizes) {
        QString folder = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        QString file = folder + QStringLiteral("/%1.png").arg(QString::fromLocal8Bit(argv[2]));
        if (!QDir().mkpath(folder) || !nimbrel::appIconImage(size).save(file, "PNG")) {
            std::fprintf(stderr, "nimbrel-icons: can't write '%s'\n", file.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
