/*
 * Words the polar-align model's notices and shows each for a fixed time on one panel line. The
 * model's signals drive it: a raised notice replaces the line's text, and closing the panel
 * withdraws it.
 */
#include "camera_pane/polar_align_messages.h"

#include "platform/formats.h"

#include <QStringList>

#include <cstdlib>

namespace {

// Display times in milliseconds: the hints with more to read stay for six seconds, the others for
// five.
constexpr int kStartHintMs = 6000;
constexpr int kTooCloseMs = 5000;
constexpr int kWarningsMs = 6000;
constexpr int kMixedMs = 5000;

// The sign is written by hand to get a true minus, hence the absolute value: -5 gives "−5", 5
// gives "+5", and 0 has no sign.
QString startHintText(qint64 decDeg) {
    const QString dec =
        decDeg == 0 ? QStringLiteral("0")
                    : (decDeg > 0 ? QStringLiteral("+") : QStringLiteral("−")) + QString::number(std::abs(decDeg));
    return QStringLiteral("Start near Dec ") + dec + QStringLiteral("°, ~") + toFixed(2.5, 1) +
           QStringLiteral("h from meridian, then Measure");
}

// Both warnings can hold at once and are then joined by a dot on one line.
QString warningsText(const PolarAlignNotice& notice) {
    QStringList warnings;
    if (notice.lowAccuracy) warnings << QStringLiteral("low accuracy, aim farther from the pole");
    if (notice.weakAdjust) warnings << QStringLiteral("Adjust weak here, aim more N or S");
    return QStringLiteral("Polar Align: ") + warnings.join(QStringLiteral(" · "));
}

} // namespace

PolarAlignMessages::PolarAlignMessages(PolarAlignModel& model, QObject* parent) : QObject(parent) {
    connect(&model, &PolarAlignModel::noticeRaised, this, &PolarAlignMessages::show);
    // Without this a hint could outlast the panel it belongs to until its time ran out.
    connect(&model, &PolarAlignModel::closed, this, [this] { _line.withdraw(); });
}

void PolarAlignMessages::show(const PolarAlignNotice& notice) {
    using Kind = PolarAlignNotice::Kind;
    switch (notice.kind) {
    case Kind::startHint: _line.show(startHintText(notice.startDecDeg), kStartHintMs); break;
    case Kind::pointsTooClose:
        _line.show(QStringLiteral("Polar Align: points too close — did the RA axis move?"), kTooCloseMs);
        break;
    case Kind::warnings: _line.show(warningsText(notice), kWarningsMs); break;
    case Kind::knobsMixed:
        _line.show(QStringLiteral("Polar Align: knobs mixed here, aim more N or S"), kMixedMs);
        break;
    }
}
