#pragma once

#include "planner/sunset_moon_phase_table.h"
#include "widgets/prepared_picture.h"

#include <QFont>
#include <QScrollArea>
#include <QStringList>
#include <QWidget>

// One sunset of the table: date, sunset time and the Moon's altitude on the left; the hour-angle
// dial and the phase disc on the right. The card is drawn on a worker.
class SunsetRowCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 80;

    explicit SunsetRowCard(SunsetRow row, QWidget* parent = nullptr);

    const SunsetRow& row() const { return _row; }
    void setRow(SunsetRow row);
    // The three text lines as shown.
    QStringList textLines() const;
    // Where the dial and the phase disc's painter box stand in the card.
    QRect dialRect() const;
    QRect phaseBoxRect() const;
    static QRect dialRect(int width);
    static QRect phaseBoxRect(int width);
    // Whether the card's picture for its present row and size is ready to be shown.
    bool pictureReady() const;

    QSize sizeHint() const override { return {360, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString pictureKey() const;
    PreparedPicture::Draw drawing() const;
    static void drawCard(QPainter& painter, QSize size, const QStringList& lines, const SunsetRow& row, QFont font);

    SunsetRow _row;
    PreparedPicture* _picture;
};

// The scrolling list of the table's row cards, in a box as high as its owner makes it.
class SunsetTableView : public QScrollArea {
    Q_OBJECT
public:
    explicit SunsetTableView(const QList<SunsetRow>& rows, QWidget* parent = nullptr);

    QList<SunsetRowCard*> cards() const { return _cards; }
    // Shows other rows of the same count in the same cards, where the list is scrolled to.
    void setRows(const QList<SunsetRow>& rows);

private:
    QList<SunsetRowCard*> _cards;
};
