#pragma once

#include <QFutureWatcher>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class QPainter;
class QWidget;

// A widget's whole picture drawn on a worker at the widget's exact pixel size, so that a paint is a
// plain copy: a costly first paint (antialiased shapes, text laid out for the first time) no longer
// holds up the event loop. Until the picture for the present key, size and pixel ratio is ready the
// widget shows the last one of its size, or nothing. A picture in one colour keeps only its coverage,
// a byte a pixel where a full picture takes four, and is coloured as it is copied.
class PreparedPicture : public QObject {
    Q_OBJECT
public:
    // Draws the picture in a box of the given size at the origin. It runs on a worker: it may use
    // only what it captured by value, never a QObject.
    using Draw = std::function<void(QPainter&, QSizeF)>;

    explicit PreparedPicture(QWidget* owner);
    // A picture of the one opaque colour given: the drawing's own colours are ignored, its coverage
    // (opacity included) is what is kept.
    PreparedPicture(QWidget* owner, QColor colour);
    // Waits for a picture still being drawn: a drawing must not outlive its widget into the
    // application's tear-down, when the fonts it lays out are taken down.
    ~PreparedPicture() override;

    // Copies the picture drawn for key (which names everything the picture depends on besides the
    // size) at the owner's size; one not drawn yet is asked for, and the owner repainted once it is.
    void paint(QPainter& painter, const QString& key, Draw draw);
    // Asks for the picture ahead of a paint (at a change of content or size).
    void prepare(const QString& key, Draw draw);
    bool ready(const QString& key) const;

private:
    struct Key {
        QString content;
        QSize pixels;
        qreal ratio = 0;
        bool operator==(const Key&) const = default;
    };
    Key keyFor(const QString& content) const;
    void start();

    QWidget* _owner;
    // For a picture of one colour, the colour of each coverage byte, premultiplied; else empty.
    std::vector<QRgb> _colours;
    QImage _picture;
    Key _pictureKey;
    Key _runningKey;
    // The latest one asked for while another was being drawn.
    Key _wantedKey;
    Draw _wantedDraw;
    QFutureWatcher<QImage> _worker;
};
