/*
 * Draws the deep-sky panel and keeps its widgets in step with DeepSkyPanelModel. Presses go to the
 * model, and its changed signal runs refresh(), which rereads the header, the tracking state, the
 * selected button and the open list. The constructor builds the fixed widgets once; the catalogue
 * list alone is created and deleted later, as the model opens and closes one. The button column
 * takes its width from the window, so it is measured again on each resize.
 */
#include "pane/deep_sky_panel_view.h"

#include "pane/controller_only.h"
#include "widgets/catalogue_list_view.h"
#include "widgets/object_panel_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The first six catalogues' symbols, drawn in a 20-px square about the centre.
void deepSkySymbol(QPainter& p, int index, QPointF c, const QColor& colour) {
    p.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    switch (index) {
    case 0: // burst
        // Eight rays 45 degrees apart, each from 3 to 9 px off the centre. For i = 2 the angle is
        // 90 degrees, which points straight down because y grows downwards.
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            p.drawLine(c + QPointF(3 * std::cos(a), 3 * std::sin(a)), c + QPointF(9 * std::cos(a), 9 * std::sin(a)));
        }
        break;
    case 1:   // cyclone
    case 2: { // storm
        QPainterPath spiral;
        // One and a half turns in 40 short chords: t runs from 0 to 3 pi and the radius from 1 to
        // 1 + 2.6 * 3 = 8.8 px, inside the 20-px square. The storm scales only the offset, not c,
        // so it stays centred while shrinking to about 7 px.
        for (int i = 0; i <= 40; ++i) {
            const double t = i / 40.0 * 3 * M_PI;
            const QPointF q = c + QPointF((1 + 2.6 * t / M_PI) * std::cos(t), (1 + 2.6 * t / M_PI) * std::sin(t)) *
                                      (index == 1 ? 1.0 : 0.8);
            if (i == 0) spiral.moveTo(q);
            else spiral.lineTo(q);
        }
        p.drawPath(spiral);
        if (index == 2) p.drawEllipse(c, 1.5, 1.5);
        break;
    }
    case 3:   // cloud
    case 4: { // outlined cloud
        QPainterPath cloud;
        cloud.addEllipse(c + QPointF(-5, 0), 5, 4);
        cloud.addEllipse(c + QPointF(0, -3), 5, 5);
        cloud.addEllipse(c + QPointF(5, 0), 5, 4);
        // Merges the three overlapping ellipses into one outline. Without it the inner arcs would
        // show in the outlined cloud, and the default odd-even fill would leave the overlaps of
        // the filled one empty.
        cloud = cloud.simplified();
        if (index == 3) p.setBrush(colour);
        p.drawPath(cloud);
        break;
    }
    default: // sparkle
        for (const QPointF& o : {QPointF(-3, -3), QPointF(5, 2), QPointF(-2, 6)}) {
            // The star at the upper left has arms of 5 px, the other two arms of 3 px.
            const double s = o == QPointF(-3, -3) ? 5 : 3;
            const QPointF q = c + o;
            p.drawLine(q - QPointF(s, 0), q + QPointF(s, 0));
            p.drawLine(q - QPointF(0, s), q + QPointF(0, s));
        }
        break;
    }
}

QFrame* deepSkyDivider(QWidget* parent, bool vertical) {
    auto* line = new QFrame(parent);
    // Only the thickness is fixed; the layout stretches the line in the other direction.
    if (vertical) line->setFixedWidth(1);
    else line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #3A3E48;"));
    return line;
}

} // namespace

BorderedIconButton::BorderedIconButton(int catalogueIndex, QWidget* parent)
    : QAbstractButton(parent), _index(catalogueIndex) {
    setFixedSize(40, 40);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The button paints its label or symbol itself and sets no text, so its name has to be given
    // here for screen readers and the tooltip.
    setAccessibleName(DeepSkyPanelModel::plainName(catalogueIndex));
    setToolTip(DeepSkyPanelModel::plainName(catalogueIndex));
}

void BorderedIconButton::setSelected(bool selected) {
    // refresh() calls this on each button after a model change, so an unchanged state returns
    // before a repaint is asked for.
    if (_selected == selected) return;
    _selected = selected;
    update();
}

void BorderedIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = _selected ? kObjectPanelHighlight : kObjectPanelText;
    p.setPen(QPen(hasFocus() ? kObjectPanelHighlight : QColor(0xBD, 0xBD, 0xBD, 140), hasFocus() ? 2 : 1));
    p.setBrush(isDown() ? QColor(255, 255, 255, 30) : QColor(Qt::transparent));
    // The 1-px inset leaves room for the outer half of the 2-px focus ring, which the widget's
    // edge would otherwise cut off.
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    const QString label = DeepSkyPanelModel::buttonLabel(_index);
    // An empty label means that the catalogue is shown by its symbol. deepSkySymbol() sets a pen
    // and brush of its own, so those of the ring don't carry over.
    if (label.isEmpty()) {
        deepSkySymbol(p, _index, QRectF(rect()).center(), colour);
        return;
    }
    QFont font = p.font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(rect(), Qt::AlignCenter, label);
}

DSOView::DSOView(DeepSkyPanelModel::Inputs inputs, DeepSkyPanelModel::Callbacks callbacks, ObjectPanelGuards guards,
                 std::shared_ptr<PageStorage> storage, QWidget* parent)
    : QFrame(parent), _model(new DeepSkyPanelModel(std::move(inputs), std::move(callbacks), std::move(guards), this)),
      _storage(std::move(storage)) {
    setObjectName(QStringLiteral("DSOView"));
    setFixedHeight(kHeight);

    _column = new QScrollArea(this);
    _column->setFrameShape(QFrame::NoFrame);
    _column->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _column->setWidgetResizable(true);
    _column->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* buttons = new QWidget(_column);
    auto* buttonColumn = new QVBoxLayout(buttons);
    buttonColumn->setContentsMargins(0, 8, 0, 8);
    buttonColumn->setSpacing(16);
    for (int i = 0; i < DeepSkyPanelModel::kCatalogueCount; ++i) {
        auto* button = new BorderedIconButton(i, buttons);
        connect(button, &QAbstractButton::clicked, _model, [this, i] { _model->onCatalogueButtonPressed(i); });
        buttonColumn->addWidget(button, 0, Qt::AlignHCenter);
        _buttons << button;
    }
    _column->setWidget(buttons);

    _header = new QLabel(this);
    _header->setTextFormat(Qt::RichText);
    _trackingButton = new StartStopButton(this);
    _trackingButton->setObjectName(QStringLiteral("dsoTracking"));
    connect(_trackingButton, &QAbstractButton::clicked, _model, [this] { _model->handleStartStop(); });

    _content = new QWidget(this);
    _contentLayout = new QVBoxLayout(_content);
    _contentLayout->setContentsMargins(0, 0, 0, 0);
    _progress = new QProgressBar(_content);
    // A range from 0 to 0 makes this a busy indicator with no percentage.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setMaximumWidth(160);
    _contentText = new QLabel(_content);
    _contentText->setAlignment(Qt::AlignCenter);
    _contentText->setWordWrap(true);
    _contentText->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    // Both stretches have factor 0: they centre the bar and the text while no list is open, and
    // give the room up to a list, which refresh() adds with factor 1.
    _contentLayout->addStretch();
    _contentLayout->addWidget(_progress, 0, Qt::AlignHCenter);
    _contentLayout->addWidget(_contentText);
    _contentLayout->addStretch();

    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 4, 8, 4);
    header->addWidget(_header, 1);
    header->addWidget(_trackingButton);
    auto* main = new QVBoxLayout;
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    main->addLayout(header);
    main->addWidget(deepSkyDivider(this, false));
    main->addWidget(_content, 1);
    auto* row = new QHBoxLayout(this);
    // The 1-px margin keeps the children off the border that paintEvent() draws.
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    row->addWidget(_column);
    row->addWidget(deepSkyDivider(this, true));
    row->addLayout(main, 1);

    // The connection serves later changes; the two direct calls give the widgets their first width
    // and content.
    connect(_model, &ChangeNotifier::changed, this, &DSOView::refresh);
    placeColumn();
    refresh();
}

// Touches no widget itself: the view follows when the model emits changed().
void DSOView::setInputs(DeepSkyPanelModel::Inputs inputs) {
    _model->setInputs(std::move(inputs));
}

QString DSOView::headerText() const {
    return _model->headerText();
}

// With a list open and the label hidden the answer is empty. isVisible() is also false while an
// ancestor is hidden, so the test on _list lets the text be read before the panel is on screen.
QString DSOView::contentText() const {
    return _contentText->isVisible() || !_list ? _contentText->text() : QString();
}

void DSOView::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    placeColumn();
}

// The column takes 15 % of the top-level window's width, a third of that when the window's shorter
// side is 600 px or more, and at least 52 px, which holds a 40-px button. A window of 1200 by 800
// gives 180 / 3 = 60; one of 800 by 400 gives 120; one of 300 by 500 gives 45, raised to 52.
void DSOView::placeColumn() {
    const QSize window = this->window()->size();
    double width = window.width() * 0.15;
    if (std::min(window.width(), window.height()) >= 600) width /= 3;
    _column->setFixedWidth(std::max(52, static_cast<int>(width)));
}

void DSOView::refresh() {
    const QString state = _model->isDSOActive()
                              ? QStringLiteral("<span style='color:#FFEB3B'>Tracking</span>")
                              : QStringLiteral("<span style='color:#E0E0E0'>Inactive</span>");
    // The header is rich text so that the state can have its own colour; the catalogue name must
    // be escaped or its characters could be read as markup.
    _header->setText(QStringLiteral("<span style='color:#E0E0E0'>") + _model->catalogName().toHtmlEscaped() +
                     QStringLiteral(": </span>") + state);
    _header->setAccessibleName(_model->headerText());
    _trackingButton->setTracking(_model->isDSOActive());
    markControllerOnly(_trackingButton, QStringLiteral("GoTo"));
    for (int i = 0; i < _buttons.size(); ++i) _buttons[i]->setSelected(i == _model->selectedCatalogIndex());

    const auto open = _model->openList();
    // The list widget is replaced only when the pair of kind and catalogue changes. Any other
    // model change just updates the selection, so the open list isn't rebuilt under the user.
    if (open != _listShown) {
        delete _list;
        _list = nullptr;
        // Recorded before the new list is made, so a refresh() reached during its construction
        // finds the pair unchanged and doesn't build a second one.
        _listShown = open;
        if (open) {
            const auto handler = [model = _model](DeepSkyRecord record) {
                model->handleObjectSelected(std::move(record));
            };
            _list = new CatalogueListView(
                open->first, open->second, handler, _model->selectedForOpenList(),
                [model = _model] { model->stopLoading(); }, _storage, _content);
            _contentLayout->addWidget(_list, 1);
            _list->show();
        }
    } else if (_list) {
        _list->setSelectedObject(_model->selectedForOpenList());
    }
    // No text means that the list has the area to itself. The busy bar needs both a text and a
    // load in progress.
    const std::optional<QString> text = _model->contentText();
    _contentText->setText(text.value_or(QString()));
    _contentText->setVisible(text.has_value());
    _progress->setVisible(text && _model->isLoading());
}

void DSOView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kObjectPanelBorder, 1));
    p.setBrush(kObjectPanelBackground);
    // The half-pixel inset puts the 1-px border on whole pixels, so antialiasing doesn't spread it
    // over two.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}
