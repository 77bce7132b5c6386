// Scales each source picture to a square portrait and writes it as an opaque PNG.
// Usage: scale_pictures SIZE SOURCE DEST [SOURCE DEST ...]
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 4 || (argc - 2) % 2 != 0) {
        std::fprintf(stderr, "usage: scale_pictures SIZE SOURCE DEST [SOURCE DEST ...]\n");
        return 2;
    }
    const int size = QString::fromLocal8Bit(argv[1]).toInt();
    for (int i = 2; i + 1 < argc; i += 2) {
        QImage image(QString::fromLocal8Bit(argv[i]));
        if (image.isNull()) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        // The textures are night sky on black: drop any alpha so the portrait is never see-through.
        image = image.convertToFormat(QImage::Format_RGB32);
        if (image.width() > size || image.height() > size)
            image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        image = image.convertToFormat(QImage::Format_RGB888);
        if (!image.save(QString::fromLocal8Bit(argv[i + 1]), "PNG", 0)) {
            std::fprintf(stderr, "cannot write %s\n", argv[i + 1]);
            return 1;
        }
    }
    return 0;
}
