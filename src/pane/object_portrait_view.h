#pragma once

#include "browser/object_portrait_model.h"

#include <QImage>
#include <QWidget>

#include <optional>

// The square portrait the ephemeris data card places beside a deep-sky object or star: the online
// picture, else the Messier picture, a spinner while a look-up runs, or nothing.
class ObjectPortraitView : public QWidget {
public:
    ObjectPortraitView(const std::optional<QString>& name, const std::optional<QString>& kind, int size,
                       ObjectPortraitModel::Services services, QWidget* parent = nullptr);

    ObjectPortraitModel& model() { return _model; }
    // What the box shows now.
    enum class Content { empty, spinner, online, asset };
    Content content() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ObjectPortraitModel _model;
    int _size;
    std::optional<QString> _retriedUrl;
};

// Paints a picture cropped to fill the square, clipped to rounded corners.
void paintSkyBrowserCover(QPainter& painter, const QRectF& box, const QImage& image, double radius);
// A small open arc that marks a look-up in progress.
void paintSkyBrowserSpinner(QPainter& painter, const QPointF& centre, double size);
