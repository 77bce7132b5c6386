/*
 * Reads small bodies and their sampled ephemerides from JSON, recognises typed PGC or LEDA
 * numbers, and interpolates positions between samples. Wrong field types, missing sample fields
 * and impossible times throw SmallBodyFormatError, whereas numbers outside their physical range
 * are filtered by SmallBody::checked and SmallBodySample::isSound. SmallBody::fromJson does not
 * apply that filter itself, but SmallBodyEphemeris::fromJson does so for each sample.
 * Interpolation expects the samples in ascending time, the order in which they were read.
 */
#include "models/small_body.h"

#include "platform/incoming_number.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLocale>
#include <QRegularExpression>
#include <QVariant>
#include <cmath>

namespace {

// A key that is not in the object reads as undefined, so a missing key and an explicit null are
// treated alike.
bool isAbsent(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }

// The ordinary text form of any JSON value: texts as they stand, integer literals without a
// fraction, other numbers in their shortest form keeping ".0" when whole.
std::optional<QString> textForm(const QJsonValue& v) {
    if (isAbsent(v)) return std::nullopt;
    if (v.isString()) return v.toString();
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isDouble()) {
        const QVariant variant = v.toVariant();
        if (variant.typeId() == QMetaType::LongLong) return QString::number(variant.toLongLong());
        QString text = QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        // The "n" catches "inf" and "nan", and the "e" an exponent form; adding ".0" to those
        // would spoil them.
        if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
            text += QStringLiteral(".0");
        return text;
    }
    if (v.isArray()) return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    // Only an object can be left at this point.
    return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

// Stricter than textForm: a number under this key is an error, not converted.
std::optional<QString> optionalText(const QJsonObject& json, const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (isAbsent(v)) return std::nullopt;
    if (!v.isString()) throw SmallBodyFormatError(std::string("\"") + key + "\" is not a text");
    return v.toString();
}

std::optional<double> optionalNumber(const QJsonObject& json, const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (isAbsent(v)) return std::nullopt;
    if (!v.isDouble()) throw SmallBodyFormatError(std::string("\"") + key + "\" is not a number");
    return v.toDouble();
}

// A null is reported as missing too.
double requiredNumber(const QJsonObject& json, const char* key) {
    const auto value = optionalNumber(json, key);
    if (!value) throw SmallBodyFormatError(std::string("\"") + key + "\" is missing");
    return *value;
}

// Whole seconds from a JSON number. Times beyond the date range are refused: the interpolation
// subtracts sample times, which must not overflow.
qint64 truncatedSeconds(double value, const char* key) {
    const double t = std::trunc(value);
    // Written as a negated comparison so that not-a-number, for which every ordering test is
    // false, is refused as well.
    if (!(std::abs(t) <= double(DateTime::kMaxSecondsSinceEpoch)))
        throw SmallBodyFormatError(std::string("\"") + key + "\" is out of range");
    return qint64(t);
}

// Left open at the end: parsePgcQuery adds the digits, isPgcPrefix the end of the text.
const QString& namePatternPrefix() {
    static const QString prefix = QStringLiteral("^(?:pgc|leda)\\s*[-#]?\\s*");
    return prefix;
}

} // namespace

// Id, name and kind accept any JSON type, so a numeric id 433 becomes "433"; the other fields
// throw on a wrong type.
SmallBody SmallBody::fromJson(const QJsonObject& json) {
    SmallBody body;
    const auto id = textForm(json.value(QLatin1String("id")));
    body.id = id.value_or(QString());
    // A body without a name goes by its id.
    body.name = textForm(json.value(QLatin1String("name"))).value_or(id.value_or(QString()));
    body.kind = textForm(json.value(QLatin1String("kind"))).value_or(QStringLiteral("asteroid"));
    body.type = optionalText(json, "type");
    body.designation = optionalText(json, "designation");
    body.mag = optionalNumber(json, "mag");
    body.raHours = optionalNumber(json, "ra_hours").value_or(0.0);
    body.decDeg = optionalNumber(json, "dec_deg").value_or(0.0);
    return body;
}

// A bad position rejects the whole body, while a bad magnitude only removes the magnitude.
std::optional<SmallBody> SmallBody::checked(SmallBody body) {
    const QString source = QStringLiteral("Small bodies");
    const QString what = QStringLiteral(" of ") + body.id;
    if (!acceptIncomingNumber(source, QStringLiteral("ra_hours") + what, body.raHours, kIncomingRaHours) ||
        !acceptIncomingNumber(source, QStringLiteral("dec_deg") + what, body.decDeg, kIncomingDecDegrees))
        return std::nullopt;
    if (body.mag && !acceptIncomingNumber(source, QStringLiteral("mag") + what, *body.mag, kIncomingMagnitude))
        body.mag.reset();
    return body;
}

// "PGC 2557" and "leda-2557" both give 2557; "pgc 0" and a number of nine digits give none.
std::optional<qint64> SmallBody::parsePgcQuery(const QString& text) {
    static const QRegularExpression pattern(namePatternPrefix() + QStringLiteral("(\\d{1,8})\\z"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch()) return std::nullopt;
    // Eight digits at most always fit, so the conversion cannot overflow.
    const qint64 number = match.captured(1).toLongLong();
    if (number <= 0) return std::nullopt;
    return number;
}

// True for "pgc" or "PGC #" alone, false once a digit follows.
bool SmallBody::isPgcPrefix(const QString& text) {
    static const QRegularExpression pattern(namePatternPrefix() + QStringLiteral("\\z"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text.trimmed()).hasMatch();
}

// Braces evaluate from left to right, so with several fields missing the error names "t" first.
SmallBodySample SmallBodySample::fromJson(const QJsonObject& json) {
    return {truncatedSeconds(requiredNumber(json, "t"), "t"), requiredNumber(json, "ra"), requiredNumber(json, "dec")};
}

bool SmallBodySample::isSound() const {
    const QString source = QStringLiteral("Small bodies");
    return acceptIncomingNumber(source, u"sample ra", raHours, kIncomingRaHours) &&
           acceptIncomingNumber(source, u"sample dec", decDeg, kIncomingDecDegrees);
}

SmallBodyEphemeris SmallBodyEphemeris::fromJson(const QJsonObject& json) {
    SmallBodyEphemeris eph;
    const QJsonValue samples = json.value(QLatin1String("samples"));
    if (samples.isArray()) {
        for (const QJsonValue& element : samples.toArray()) {
            // Elements that are not objects and samples out of range are left out, but a sample
            // with a missing or non-numeric field throws and ends the whole read.
            if (!element.isObject()) continue;
            const SmallBodySample sample = SmallBodySample::fromJson(element.toObject());
            if (sample.isSound()) eph.samples.append(sample);
        }
    }
    const auto id = textForm(json.value(QLatin1String("id")));
    eph.name = textForm(json.value(QLatin1String("name"))).value_or(id.value_or(QString()));
    eph.kind = textForm(json.value(QLatin1String("kind"))).value_or(QStringLiteral("asteroid"));
    // Without "t0" the time of the first sample that was kept stands in; with no samples either,
    // the default remains.
    if (const auto t0 = optionalNumber(json, "t0"))
        eph.t0 = truncatedSeconds(*t0, "t0");
    else if (!eph.samples.isEmpty())
        eph.t0 = eph.samples.first().t;
    if (const auto step = optionalNumber(json, "step_sec")) eph.stepSec = truncatedSeconds(*step, "step_sec");
    return eph;
}

std::optional<SmallBodySample> SmallBodyEphemeris::atUnixSeconds(qint64 t) const {
    if (samples.isEmpty()) return std::nullopt;
    // Outside the sampled span the nearest end is returned unchanged, with its own time instead of
    // t.
    if (t <= samples.first().t) return samples.first();
    if (t >= samples.last().t) return samples.last();
    // Here t lies strictly between the first and last times, so the loop stops inside the list
    // with p.t < t <= n.t.
    qsizetype i = 1;
    while (i < samples.size() && samples[i].t < t) ++i;
    const SmallBodySample& p = samples[i - 1];
    const SmallBodySample& n = samples[i];
    const double f = n.t == p.t ? 0.0 : double(t - p.t) / double(n.t - p.t);
    // Right ascension goes the short way round the 24 h circle.
    double d = n.raHours - p.raHours;
    // From 23.9 h to 0.1 h the difference is -23.8, which becomes +0.2. Three quarters of the way
    // gives 24.05, wrapped below to 0.05.
    if (d > 12.0) d -= 24.0;
    if (d < -12.0) d += 24.0;
    double ra = p.raHours + d * f;
    if (ra < 0.0) ra += 24.0;
    if (ra >= 24.0) ra -= 24.0;
    return SmallBodySample{t, ra, p.decDeg + (n.decDeg - p.decDeg) * f};
}

// Both ends count. Where this is false, atUnixSeconds can only hold an end sample or return none.
bool SmallBodyEphemeris::coversUnixSeconds(qint64 t) const {
    return !samples.isEmpty() && t >= samples.first().t && t <= samples.last().t;
}
