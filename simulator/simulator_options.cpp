/*
 * Builds the command line from one table that ties each option name to a field of
 * SimulatorOptions. The parse method walks the table twice: first to register every row, with the
 * default read from a fresh object as part of its help, then to check and store the values that
 * were given. Each row carries its own conversion and limits, so parse knows nothing of the single
 * options except the --dslr switch, which takes no value and stands outside the table.
 */
#include "simulator_options.h"

#include <QCommandLineParser>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

// One numeric or text option: its name, help, the range it must lie in, and where it goes.
struct SimulatorOptionRow {
    QString name;
    QString help;
    // Gives the field as text; parse calls it on a default-constructed object, so the help follows
    // the header's defaults without a second list.
    std::function<QString(const SimulatorOptions&)> current;
    std::function<bool(SimulatorOptions&, const QString&)> assign; // false: not a valid value
};

// Makes a row for a number whose bounds are both allowed values. The member pointer and the bounds
// are captured by value because the two functions outlive this call.
template <typename T>
SimulatorOptionRow numberRow(const char* name, const char* help, T SimulatorOptions::*member, double low, double high) {
    SimulatorOptionRow row;
    row.name = QString::fromLatin1(name);
    row.help = QString::fromLatin1(help);
    row.current = [member](const SimulatorOptions& o) { return QString::number(o.*member); };
    row.assign = [member, low, high](SimulatorOptions& o, const QString& text) {
        bool ok = false;
        // Integers are read as doubles too, so one range check serves both kinds: "1e3" is a valid
        // way to write 1000.
        const double value = text.toDouble(&ok);
        if (!ok || !std::isfinite(value) || value < low || value > high) return false;
        if constexpr (std::is_integral_v<T>) {
            // A fraction is refused, not rounded: "12.5" for a pixel count is an error.
            if (value != std::floor(value)) return false;
            // The conversion relies on the range check above, so a row's bounds must fit its
            // field's type. A port of 70000 fails against 65535 before it could reach a quint16.
            o.*member = T(value);
        } else {
            o.*member = value;
        }
        return true;
    };
    return row;
}

// Makes a row for a text field. It has no limits but refuses blank text, except for the two
// folders, where an empty value has a meaning of its own.
SimulatorOptionRow textRow(const char* name, const char* help, QString SimulatorOptions::*member) {
    SimulatorOptionRow row;
    row.name = QString::fromLatin1(name);
    row.help = QString::fromLatin1(help);
    row.current = [member](const SimulatorOptions& o) { return o.*member; };
    row.assign = [member](SimulatorOptions& o, const QString& text) {
        // The member pointer tells the fields apart, so another text option that may be empty has
        // to be added here: "--user=" is refused while "--capture-folder=" is taken.
        const bool mayBeEmpty = member == &SimulatorOptions::captureFolder || member == &SimulatorOptions::computerHome;
        if (text.trimmed().isEmpty() && !mayBeEmpty) return false;
        // Outer spaces go and inner ones stay: " clear skies " is stored as "clear skies".
        o.*member = text.trimmed();
        return true;
    };
    return row;
}

// Each name must be unique, and must not be "help", "h" or "dslr", because the parser refuses a
// second option of the same name. A new field becomes an option by adding a row here; the help and
// the check follow from it.
std::vector<SimulatorOptionRow> simulatorOptionRows() {
    using O = SimulatorOptions;
    // Wide enough to act as no real limit on a focuser step, yet within an int, which ends at
    // 2147483647.
    constexpr double big = 1e9;
    return {
        numberRow("seed", "Seed of every random figure", &O::seed, 0, 4294967295.0),
        numberRow("latitude", "Site latitude, degrees north", &O::latitude, -89.9, 89.9),
        numberRow("longitude", "Site longitude, degrees east", &O::longitude, -180, 180),
        numberRow("elevation", "Site elevation, metres", &O::elevation, -500, 9000),
        numberRow("utc-offset", "Site UTC offset, hours", &O::utcOffsetHours, -14, 14),
        numberRow("slew-rate", "Slew rate, degrees per second", &O::slewDegPerSec, 0.1, 90),
        numberRow("settle", "Seconds added to every slew", &O::settleSeconds, 0, 60),
        numberRow("horizon", "Lowest altitude a GoTo may reach, degrees", &O::horizonDeg, -10, 60),
        numberRow("polar-alt-error", "Polar-axis altitude error, arcminutes", &O::polarAltArcmin, -600, 600),
        numberRow("polar-az-error", "Polar-axis azimuth error, arcminutes (east positive)", &O::polarAzArcmin, -600,
                  600),
        numberRow("goto-error", "How far an unsynced GoTo lands off target, arcminutes", &O::gotoErrorArcmin, 0, 120),
        numberRow("start-hour-angle", "Hour angle the mount points at start, degrees", &O::startHourAngleDeg, -180,
                  180),
        numberRow("start-dec", "Declination the mount points at start, degrees", &O::startDecDeg, -90, 90),
        numberRow("focal-length", "Imaging focal length, mm", &O::focalLengthMm, 10, 20000),
        numberRow("pixel-size", "Imaging pixel size, microns", &O::pixelMicrons, 0.5, 30),
        numberRow("sensor-width", "Imaging sensor width, pixels", &O::sensorWidth, 64, 6000),
        numberRow("sensor-height", "Imaging sensor height, pixels", &O::sensorHeight, 64, 4000),
        textRow("ccd-name", "Name of the ASI camera", &O::ccdName),
        textRow("dslr-name", "Name of the DSLR (with --dslr)", &O::dslrName),
        numberRow("guider-focal-length", "Guide-scope focal length, mm", &O::guiderFocalLengthMm, 10, 5000),
        numberRow("guider-pixel-size", "Guide-camera pixel size, microns", &O::guiderPixelMicrons, 0.5, 30),
        numberRow("drift", "Unguided drift of the guide star, arcseconds per second", &O::driftArcsecPerSec, 0, 60),
        numberRow("guide-gain", "Fraction of the error a guide pulse removes", &O::guideGain, 0, 1),
        numberRow("seeing", "Seeing, arcseconds FWHM", &O::seeingArcsec, 0.3, 20),
        numberRow("sky-level", "Sky background, 8-bit units", &O::skyLevel, 0, 200),
        numberRow("noise", "Noise sigma, 8-bit units", &O::noiseSigma, 0, 50),
        numberRow("hot-pixels", "Hot pixels per frame", &O::hotPixels, 0, 100000),
        numberRow("faint-stars", "Synthetic faint stars per square degree", &O::faintStarsPerSqDeg, 0, 5000),
        numberRow("limiting-mag", "Faintest synthetic star", &O::limitingMag, 3, 18),
        numberRow("best-focus", "Focuser step of best focus", &O::bestFocusStep, -big, big),
        numberRow("focus-start", "Focuser step at start", &O::focusStartStep, -big, big),
        numberRow("blur-per-step", "Star sigma added per step out of focus, pixels", &O::blurPixelsPerStep, 0.001, 20),
        numberRow("focuser-ms-per-step", "Milliseconds of slow motion per step", &O::focuserMsPerStep, 1, 10000),
        numberRow("focuser-fast", "Fast speed as a multiple of the slow", &O::focuserFastFactor, 1, 1000),
        numberRow("download", "Seconds from the end of an exposure to its preview", &O::downloadSeconds, 0, 60),
        numberRow("script-step", "Seconds a script spends on each step", &O::scriptStepSeconds, 0.1, 3600),
        textRow("user", "Account name the account server knows", &O::username),
        textRow("password", "Its password", &O::password),
        textRow("second-user", "A second ordinary account, for sharing the telescope", &O::secondUsername),
        textRow("second-password", "Its password", &O::secondPassword),
        textRow("admin-user", "An administrator's account", &O::adminUsername),
        textRow("admin-password", "Its password", &O::adminPassword),
        numberRow("request-timeout", "Seconds before a request for control nobody answers is turned down",
                  &O::controlRequestSeconds, 5, 3600),
        numberRow("control-grace", "Seconds a dropped master's seat is held for its return", &O::controlGraceSeconds, 0,
                  3600),
        textRow("setup-id", "Online telescope id", &O::setupId),
        textRow("setup-name", "Online telescope name", &O::setupName),
        numberRow("account-port", "Account-server port (0: free)", &O::accountPort, 0, 65535),
        numberRow("broadcast-port", "Port standing for 5556 (0: free)", &O::broadcastPort, 0, 65535),
        numberRow("main-port", "Port standing for 5555 (0: free)", &O::mainPort, 0, 65535),
        textRow("computer-home", "Home folder of the telescope's computer (a temporary one)", &O::computerHome),
        textRow("capture-folder", "Folder the captures are written to (the computer's photo folder)",
                &O::captureFolder),
    };
}

} // namespace

// Gives either a complete set of options or nullopt, never a partly filled one. A request for help
// also ends in nullopt, with the help text in place of an error, so the caller has to tell the two
// apart itself. Both output pointers may be null.
std::optional<SimulatorOptions> SimulatorOptions::parse(const QStringList& arguments, QString* error,
                                                        QString* helpText) {
    const SimulatorOptions defaults;
    const std::vector<SimulatorOptionRow> rows = simulatorOptionRows();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A simulated Korvo telescope on 127.0.0.1: a Vantrel server, "
                                                    "an account server with its relay, mount, cameras and guider."));
    parser.addHelpOption();
    const QCommandLineOption dslrOption(QStringLiteral("dslr"), QStringLiteral("The imager is a DSLR"));
    parser.addOption(dslrOption);
    for (const SimulatorOptionRow& row : rows) {
        parser.addOption(QCommandLineOption(row.name,
                                            row.help + QStringLiteral(" [") + row.current(defaults) + QLatin1Char(']'),
                                            QStringLiteral("value")));
    }
    // Filled after the rows are registered, so that it lists them, and before parsing, so that the
    // caller gets it even when the arguments are wrong.
    if (helpText) *helpText = parser.helpText();
    // Unlike process(), parse() reports an unknown option or a missing value by returning false
    // instead of ending the program. It takes the first argument as the program's name.
    if (!parser.parse(arguments)) {
        if (error) *error = parser.errorText();
        return std::nullopt;
    }
    // Reached only when the arguments parsed, so "--help" beside an unknown option gives the
    // error, not the help.
    if (parser.isSet(QStringLiteral("help"))) {
        if (error) *error = parser.helpText();
        return std::nullopt;
    }
    SimulatorOptions options;
    options.dslr = parser.isSet(dslrOption);
    for (const SimulatorOptionRow& row : rows) {
        // An option that was not given keeps the header's default, which is not checked against
        // the row's range.
        if (!parser.isSet(row.name)) continue;
        // The parser's value() gives the last one when an option is repeated: "--seed 1 --seed 2"
        // stores 2. The first bad row in table order ends the reading.
        if (!row.assign(options, parser.value(row.name))) {
            if (error) *error = QStringLiteral("--%1: not a valid value: %2").arg(row.name, parser.value(row.name));
            return std::nullopt;
        }
    }
    return options;
}
