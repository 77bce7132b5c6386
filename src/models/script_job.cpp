/*
 * Turns script jobs into the device's JSON text and back, and maps the device's step codes to
 * stages and labels. Reading runs from ScriptJob::fromJson through readScriptJob, whose helpers
 * throw a private error type that fromJson catches and hands out as text. Writing goes the other
 * way: toJsonText appends key by key to a byte array, and both toJson and listToJsonText are built
 * on it. The time arithmetic in totalSeconds and finishesAt saturates instead of wrapping, and the
 * reader relies on that when it refuses oversized jobs. The step functions need the ScriptStep
 * enumerators to stay in code order.
 */
#include "models/script_job.h"

#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/incoming_number.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMetaType>
#include <QVariant>

#include <chrono>
#include <cmath>
#include <limits>

namespace {

// Integers of the record are 64 bits wide; a number the device writes beyond that is no count.
constexpr double kScriptJobIntegerLimit = 9223372036854774784.0; // the largest double below 2^63

// Carries a type or range error from the helpers up to ScriptJob::fromJson, which catches it;
// readScriptJob must therefore be called inside that try block.
struct ScriptJobReadError {
    QString text;
};

// QJsonValue reports integers and reals alike as Double; only the variant's type shows whether the
// number is held as a 64-bit integer.
bool isStoredInteger(const QJsonValue& value) {
    return value.isDouble() && value.toVariant().typeId() == QMetaType::LongLong;
}

// A number truncated to an integer; a range error where no 64-bit integer holds it.
qint64 truncatedInteger(const QJsonValue& value, const char* key) {
    // Integers skip the double, which would round values above 2^53.
    if (isStoredInteger(value)) return value.toInteger();
    const double number = value.toDouble();
    // The check has to precede the cast below: converting a double that qint64 cannot hold is
    // undefined behaviour. Not-a-number and infinity fail the first half.
    if (!std::isfinite(number) || std::abs(number) > kScriptJobIntegerLimit)
        throw ScriptJobReadError{QStringLiteral("%1 out of range: %2").arg(QLatin1String(key), formatShortestDouble(number))};
    // Truncation goes towards zero: 2.7 gives 2 and -2.7 gives -2.
    return qint64(std::trunc(number));
}

// The value as text, the way the device's own records turn values into text: a string itself,
// an integer its digits, a real its shortest form; none for absent and null.
std::optional<QString> scriptJobTextForm(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null: return std::nullopt;
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return trueFalse(value.toBool());
    case QJsonValue::Double:
        return isStoredInteger(value) ? QString::number(value.toInteger()) : formatShortestDouble(value.toDouble());
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    // Reached only by a type value outside the cases above.
    return std::nullopt;
}

// A start given as seconds since the epoch, or as an ISO 8601 text.
std::optional<DateTime> startOf(const QJsonValue& value, const char* key) {
    // Only a JSON number is taken as seconds; digits inside a string go to the text parser below.
    if (value.isDouble()) {
        const qint64 seconds = truncatedInteger(value, key);
        // Checked before the multiplication by 1000, and reported as an error instead of none, so
        // the caller does not go on to another key.
        if (!DateTime::isUnixSecondsInRange(seconds))
            throw ScriptJobReadError{QStringLiteral("%1 out of range: %2").arg(QLatin1String(key)).arg(seconds)};
        return DateTime::fromMillisecondsSinceEpoch(seconds * 1000, false);
    }
    const std::optional<QString> text = scriptJobTextForm(value);
    // Absent, null and unparsable starts all come back as none without an error.
    if (!text) return std::nullopt;
    return DateTime::tryParse(*text);
}

// Absent and null count as 0, but a number written as a string is an error that ends the read.
qint64 integerOrZero(const QJsonObject& json, const char* key) {
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return 0;
    if (!value.isDouble()) throw ScriptJobReadError{QStringLiteral("%1 is not a number").arg(QLatin1String(key))};
    return truncatedInteger(value, key);
}

// Keeps "not given" apart from 0.0, which is a valid coordinate.
std::optional<double> optionalReal(const QJsonObject& json, const char* key) {
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isDouble()) throw ScriptJobReadError{QStringLiteral("%1 is not a number").arg(QLatin1String(key))};
    return value.toDouble();
}

// The fallback replaces only an absent or null value; an empty string stays empty.
QString textOr(const QJsonObject& json, const char* key, const QString& fallback) {
    return scriptJobTextForm(json.value(QLatin1String(key))).value_or(fallback);
}

// describesJob turns true only at the very end, so each early return hands back a half-filled job
// that fromJson discards.
ScriptJob readScriptJob(const QJsonObject& json, bool& describesJob) {
    describesJob = false;
    std::optional<DateTime> start = startOf(json.value(QLatin1String("scheduled")), "scheduled");
    // The ISO text is a second choice, used when "scheduled" is absent, null or unparsable. A
    // numeric "scheduled" out of range has already thrown by now.
    if (!start) start = startOf(json.value(QLatin1String("scheduledIso")), "scheduledIso");
    ScriptJob job;
    job.targetName = textOr(json, "targetName", QString()).trimmed();
    // Tested before the remaining fields, so a record without a start or a name is skipped quietly
    // even if a later field has the wrong type.
    if (!start || job.targetName.isEmpty()) return job;
    job.scheduled = *start;

    // Names that match no slot, and elements that are not strings, are dropped without an error.
    // They then do not count as passes in totalSeconds either.
    job.filters.clear();
    const QJsonValue filters = json.value(QLatin1String("filters"));
    if (filters.isArray())
        for (const QJsonValue& element : filters.toArray())
            if (element.isString())
                if (const std::optional<FilterSlot> slot = filterSlotFromName(element.toString())) job.filters << *slot;

    // A new job already holds 13 zeros, so the list is emptied before reading and padded
    // afterwards. Five numbers end up as those five and eight zeros; from the fourteenth element
    // on nothing is looked at, not even its type. A null becomes 0 to keep the later counts in
    // their slots.
    job.astro.clear();
    const QJsonValue astro = json.value(QLatin1String("astro"));
    if (astro.isArray()) {
        for (const QJsonValue& element : astro.toArray()) {
            if (job.astro.size() == ScriptJob::kAstroSlots) break;
            if (element.isNull()) job.astro << 0;
            else if (element.isDouble()) job.astro << truncatedInteger(element, "astro");
            else throw ScriptJobReadError{QStringLiteral("astro holds something that is not a number")};
        }
    }
    while (job.astro.size() < ScriptJob::kAstroSlots) job.astro << 0;

    // Without an id the start time supplies one, so reading the same record again gives the same
    // id. Two such records with the same start share it.
    job.id = scriptJobTextForm(json.value(QLatin1String("id"))).value_or(QString::number(start->microsecondsSinceEpoch()));
    job.targetRa = optionalReal(json, "targetRa");
    job.targetDec = optionalReal(json, "targetDec");
    // A target off the sky keeps the job, without a place: its name still finds one.
    const QString of = QStringLiteral(" of job ") + job.id;
    // One refused coordinate clears both, since half a place is no use. A coordinate that is
    // merely missing does not clear the other.
    if ((job.targetRa &&
         !acceptIncomingNumber(u"Script", QStringLiteral("targetRa") + of, *job.targetRa, kIncomingRaHours)) ||
        (job.targetDec &&
         !acceptIncomingNumber(u"Script", QStringLiteral("targetDec") + of, *job.targetDec, kIncomingDecDegrees))) {
        job.targetRa.reset();
        job.targetDec.reset();
    }
    job.kind = textOr(json, "kind", QStringLiteral("unknown"));
    job.exposureKey = textOr(json, "exposureKey", QStringLiteral("A"));
    job.exposeSeconds = integerOrZero(json, "exposeSeconds");
    job.shutterSeconds = integerOrZero(json, "shutterSeconds");
    job.frameCount = integerOrZero(json, "frameCount");
    job.intervalSeconds = integerOrZero(json, "intervalSeconds");
    job.savedBy = textOr(json, "savedBy", QString()).trimmed();
    // An overflowing product arrives here as the largest qint64 and so fails the limit too. For
    // example, 3600 s for 100 filters is 360000 s, over the 345600 s allowed.
    const qint64 programme = job.totalSeconds();
    if (programme > ScriptJob::kMaxProgrammeSeconds || job.shutterSeconds > ScriptJob::kMaxProgrammeSeconds ||
        job.intervalSeconds > ScriptJob::kMaxProgrammeSeconds) {
        addDebugMessage(QStringLiteral("Script: job %1 (%2) refused: exposeSeconds %3 for %4 filters, shutterSeconds "
                                       "%5, intervalSeconds %6; a job runs at most %7 s")
                            .arg(job.id, job.targetName)
                            .arg(job.exposeSeconds)
                            .arg(job.filters.size())
                            .arg(job.shutterSeconds)
                            .arg(job.intervalSeconds)
                            .arg(ScriptJob::kMaxProgrammeSeconds));
        // describesJob is still false here, so fromJson returns none with the error text empty.
        return job;
    }
    describesJob = true;
    return job;
}

// JSON string syntax, with the standard escapes.
void appendJsonString(QByteArray& out, const QString& text) {
    // A one-element array is the smallest thing Qt writes: its text is ["..."].
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // Cuts off the two brackets and keeps the quotes: the 8 bytes ["M 31"] leave the 6 bytes "M
    // 31".
    out += QByteArrayView(array).sliced(1, array.size() - 2);
}

// A real that JSON cannot hold (not a number, infinite) is written as null.
void appendJsonReal(QByteArray& out, std::optional<double> value) {
    // The reader takes null as "not given", so such a value comes back as none.
    if (!value || !std::isfinite(*value)) out += "null";
    else out += formatShortestDouble(*value).toLatin1();
}

// The comma depends on the length: a buffer holding just the opening brace gets none. Each object
// therefore needs a buffer of its own. Keys are written unescaped and must be plain literals.
void appendKey(QByteArray& out, const char* key) {
    if (out.size() > 1) out += ',';
    out += '"';
    out += key;
    out += "\":";
}

// Drops the fraction of a second: 1999 ms gives 1. The reader prefers this number to the ISO text,
// so a start read back is cut to whole seconds.
qint64 scheduledSeconds(const DateTime& time) { return time.millisecondsSinceEpoch() / 1000; }

} // namespace

// With 600 s and three filters the result is 1800 s.
qint64 ScriptJob::totalSeconds() const {
    if (exposeSeconds < 0) return 0;
    qint64 total = 0;
    // On overflow the builtin leaves a wrapped value in total, hence the separate return.
    if (__builtin_mul_overflow(exposeSeconds, std::max<qint64>(1, filters.size()), &total))
        return std::numeric_limits<qint64>::max();
    return total;
}

// A programme of 1800 s ends 2100 s after the start, the margin included.
DateTime ScriptJob::finishesAt() const {
    qint64 seconds = 0;
    qint64 microseconds = 0;
    // The sum can overflow as well as the product, because totalSeconds may already return the
    // largest qint64. Either case takes the longest duration.
    if (__builtin_add_overflow(totalSeconds(), kFinishMarginSeconds, &seconds) ||
        __builtin_mul_overflow(seconds, qint64(1'000'000), &microseconds))
        microseconds = std::numeric_limits<qint64>::max();
    return scheduled + DateTime::Duration(microseconds);
}

// Nothing is trimmed here: the reader trims savedBy, so a name passed with outer spaces does not
// match.
bool ScriptJob::isOwnedBy(const QString& name) const {
    // Without this test a job with no recorded author would belong to a user with an empty name.
    if (name.isEmpty() || savedBy.isEmpty()) return false;
    return name.toLower() == savedBy.toLower();
}

// Parsing the exchange text keeps the two forms from drifting apart.
QJsonObject ScriptJob::toJson() const { return QJsonDocument::fromJson(toJsonText()).object(); }

// All keys are written, even for missing values. A new field has to be added here, in
// readScriptJob and in operator==, or it is lost on the way or ignored in comparisons.
QByteArray ScriptJob::toJsonText() const {
    QByteArray out = "{";
    appendKey(out, "id");
    appendJsonString(out, id);
    appendKey(out, "scheduled");
    out += QByteArray::number(scheduledSeconds(scheduled));
    appendKey(out, "scheduledIso");
    appendJsonString(out, scheduled.toIso8601String());
    appendKey(out, "targetName");
    appendJsonString(out, targetName);
    // A missing coordinate is written as null; the key itself stays.
    appendKey(out, "targetRa");
    appendJsonReal(out, targetRa);
    appendKey(out, "targetDec");
    appendJsonReal(out, targetDec);
    appendKey(out, "kind");
    appendJsonString(out, kind);
    appendKey(out, "exposureKey");
    appendJsonString(out, exposureKey);
    appendKey(out, "filters");
    out += '[';
    for (qsizetype i = 0; i < filters.size(); ++i) {
        if (i) out += ',';
        appendJsonString(out, filterSlotName(filters[i]));
    }
    out += ']';
    appendKey(out, "exposeSeconds");
    out += QByteArray::number(exposeSeconds);
    appendKey(out, "shutterSeconds");
    out += QByteArray::number(shutterSeconds);
    appendKey(out, "frameCount");
    out += QByteArray::number(frameCount);
    appendKey(out, "intervalSeconds");
    out += QByteArray::number(intervalSeconds);
    appendKey(out, "astro");
    out += '[';
    for (qsizetype i = 0; i < astro.size(); ++i) {
        if (i) out += ',';
        out += QByteArray::number(astro[i]);
    }
    out += ']';
    appendKey(out, "savedBy");
    appendJsonString(out, savedBy);
    out += '}';
    return out;
}

// Each job is finished in its own buffer before it is joined, as appendKey requires. An empty list
// gives "[]".
QByteArray ScriptJob::listToJsonText(const QList<ScriptJob>& jobs) {
    QByteArray out = "[";
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        if (i) out += ',';
        out += jobs[i].toJsonText();
    }
    out += ']';
    return out;
}

std::optional<ScriptJob> ScriptJob::fromJson(const QJsonObject& json, QString* error) {
    // Cleared first, so that text left from an earlier call cannot turn a skipped record into an
    // error. With a null pointer the caller cannot tell the two apart.
    if (error) error->clear();
    try {
        bool describesJob = false;
        ScriptJob job = readScriptJob(json, describesJob);
        if (!describesJob) return std::nullopt;
        return job;
    } catch (const ScriptJobReadError& failure) {
        if (error) *error = failure.text;
        return std::nullopt;
    }
}

// The match is exact, so a lower-case "a" is no key.
bool ScriptJob::isExposureKey(const QString& key) {
    static const QStringList keys{QStringLiteral("15"), QStringLiteral("30"), QStringLiteral("A"),
                                  QStringLiteral("B"),  QStringLiteral("T"),  QStringLiteral("P")};
    return keys.contains(key);
}

// Starts must agree in their UTC flag too, not just in time. A not-a-number coordinate makes a job
// unequal even to itself.
bool ScriptJob::operator==(const ScriptJob& other) const {
    return id == other.id && scheduled == other.scheduled && scheduled.isUtc() == other.scheduled.isUtc() &&
           targetName == other.targetName && targetRa == other.targetRa && targetDec == other.targetDec &&
           kind == other.kind && exposureKey == other.exposureKey && filters == other.filters &&
           exposeSeconds == other.exposeSeconds && shutterSeconds == other.shutterSeconds &&
           frameCount == other.frameCount && intervalSeconds == other.intervalSeconds && astro == other.astro &&
           savedBy == other.savedBy;
}

QString scriptStepLabel(ScriptStep step) {
    switch (step) {
    case ScriptStep::idle: return QStringLiteral("Idle");
    case ScriptStep::key: return QStringLiteral("Key");
    case ScriptStep::prep: return QStringLiteral("Prep");
    case ScriptStep::gotoTarget: return QStringLiteral("GoTo");
    case ScriptStep::autofocus: return QStringLiteral("HFR");
    case ScriptStep::astap: return QStringLiteral("ASTAP");
    case ScriptStep::guiding: return QStringLiteral("Guide");
    case ScriptStep::settle: return QStringLiteral("Settle");
    case ScriptStep::capture: return QStringLiteral("Capture");
    case ScriptStep::home: return QStringLiteral("Park");
    }
    // Covers a value cast from outside the enumeration.
    return QStringLiteral("Idle");
}

// Element i is strip position i + 1, which scriptStripPositionReached compares with the device's
// code; the order here must therefore follow the codes.
QList<ScriptStep> scriptStripSteps() {
    return {ScriptStep::key,     ScriptStep::prep,   ScriptStep::gotoTarget, ScriptStep::autofocus, ScriptStep::astap,
            ScriptStep::guiding, ScriptStep::settle, ScriptStep::capture,    ScriptStep::home};
}

// The cast works because idle is 0 and key to home are 1 to 9, so code 3 gives gotoTarget. A stage
// inserted in the enumeration would shift every later code.
std::optional<ScriptStep> scriptStepOfCode(qint64 code) {
    if (code < 1 || code > 9) return std::nullopt;
    return static_cast<ScriptStep>(code); // the strip stages follow idle in code order
}

// Codes such as 0 or 12 fall through to "Run".
QString scriptStepCodeLabel(qint64 code) {
    if (const std::optional<ScriptStep> step = scriptStepOfCode(code)) return scriptStepLabel(*step);
    if (code == kScriptStepDone) return QStringLiteral("Done");
    if (code == kScriptStepFailed) return QStringLiteral("Failed");
    return QStringLiteral("Run");
}

// At code 6, positions 1 to 6 are reached and 7 is not. Failure needs its own test, because 11 is
// above every position and would otherwise mark the whole strip.
bool scriptStripPositionReached(int position, qint64 code) {
    if (code == kScriptStepDone) return true;
    return code != kScriptStepFailed && position <= code;
}
