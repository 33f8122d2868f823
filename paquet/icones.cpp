// Writes the program's icon into a hicolor theme tree at every size the menus ask for, from
// the same drawing as the tray icon, so that both show the same picture.
#include "plateau.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char* argv[])
{
    // Drawing needs no display: this runs during the build.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: memoli_icones DOSSIER\n");
        return 2;
    }
    // The drawing is 64 px: other sizes are scaled from it, smoothly.
    const QImage source = icone_memoli().pixmap(64, 64).toImage();
    const QString racine = QString::fromLocal8Bit(argv[1]);
    for (const int taille : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QString dossier = QStringLiteral("%1/hicolor/%2x%2/apps").arg(racine).arg(taille);
        const QImage image =
            source.scaled(taille, taille, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (!QDir().mkpath(dossier) || !image.save(dossier + QStringLiteral("/memoli.png"))) {
            std::fprintf(stderr, "memoli_icones: cannot write %s\n", qPrintable(dossier));
            return 1;
        }
    }
    return 0;
}
