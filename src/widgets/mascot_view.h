#pragma once

#include "shell/server_entry.h"
#include "widgets/prepared_picture.h"

#include <QString>
#include <QVariantAnimation>
#include <QWidget>

class QPainter;

// The selected telescope's large picture, white at 70 % opacity; the crescent moon is drawn
// turned 45 degrees counter-clockwise. The picture is drawn ahead on a worker and only copied by a
// paint.
class MascotView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kCrescentAngle = -0.7853975;

    explicit MascotView(QWidget* parent = nullptr);
    void setMascot(ServerMascot mascot);
    ServerMascot mascot() const { return _mascot; }
    // Radians the picture is turned by.
    double angle() const { return angleOf(_mascot); }
    static double angleOf(ServerMascot mascot) { return mascot == ServerMascot::crescentMoon ? kCrescentAngle : 0.0; }
    // Whether the picture for the present mascot, size and pixel ratio is ready to be shown.
    bool pictureReady() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString pictureKey() const;
    PreparedPicture::Draw drawing() const;
    static void drawMascot(QPainter& painter, ServerMascot mascot, QSizeF size);

    ServerMascot _mascot = ServerMascot::crescentMoon;
    PreparedPicture* _picture;
};

// The motto under the mascot. A new motto fades in while sliding up from 30 % of its height below;
// the old one fades out sliding down by as much; 350 ms.
class MottoView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 350;

    explicit MottoView(QWidget* parent = nullptr);
    void setMotto(const QString& motto);
    QString motto() const { return _motto; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _motto;
    QString _previous;
    QVariantAnimation _progress;
};
