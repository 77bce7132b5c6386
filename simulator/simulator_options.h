#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// Every figure of the simulated telescope. The defaults make a plausible evening at a mid-northern
// site; each one is a command-line option of korvo_simulator.
struct SimulatorOptions {
    quint32 seed = 1;

    // The telescope's site.
    double latitude = 47.37;
    double longitude = 8.54;
    double elevation = 408;
    double utcOffsetHours = 1;

    // Mount.
    double slewDegPerSec = 4;       // a GoTo across the sky takes seconds
    double settleSeconds = 1;       // added to every slew
    double horizonDeg = 0;          // GoTos below this altitude are refused
    double polarAltArcmin = 20;     // RA axis above the pole
    double polarAzArcmin = -15;     // RA axis east (+) or west (-) of the pole
    double gotoErrorArcmin = 6;     // how far an unsynced GoTo lands off its target
    double startHourAngleDeg = -90; // where the mount points at start: home, the east horizon
    double startDecDeg = 0;

    // Imaging camera (the CCD; the DSLR shares the optics).
    double focalLengthMm = 800;
    double pixelMicrons = 3.75;
    int sensorWidth = 1280;
    int sensorHeight = 960;
    QString ccdName = QStringLiteral("ZWO ASI533MC Pro");
    QString dslrName = QStringLiteral("Canon EOS 250D");
    bool dslr = false; // the imager is a DSLR instead of the ASI camera

    // Guide camera.
    double guiderFocalLengthMm = 120;
    double guiderPixelMicrons = 3.75;
    double driftArcsecPerSec = 0.4; // unguided drift of the guide star
    double guideGain = 0.7;         // fraction of the error each guide pulse removes

    // Sky and sensor.
    double seeingArcsec = 3; // FWHM; a focused star's Gaussian sigma is seeing / 2.355
    double skyLevel = 18;    // 8-bit background
    double noiseSigma = 2.5; // read and sky noise, 8-bit units
    int hotPixels = 40;
    double faintStarsPerSqDeg = 300; // synthetic stars fainter than the catalogue, fixed on the sky
    double limitingMag = 12;

    // Focuser: positions in steps of msPerStep of slow motion; the fast speed is fastFactor times.
    int bestFocusStep = 5000;
    int focusStartStep = 5030;
    double blurPixelsPerStep = 0.15; // star sigma added per step from best focus
    int focuserMsPerStep = 100;
    // The client counts steps as time at either speed; a fast speed above 1 makes its count drift.
    double focuserFastFactor = 1;

    // Captures and scripts.
    double downloadSeconds = 1; // after each exposure, before the preview is ready
    double scriptStepSeconds = 3;

    // Accounts.
    QString username = QStringLiteral("observer");
    QString password = QStringLiteral("clear skies");
    QString secondUsername = QStringLiteral("visitor");
    QString secondPassword = QStringLiteral("dark skies");
    QString adminUsername = QStringLiteral("admin");
    QString adminPassword = QStringLiteral("open dome");
    int controlRequestSeconds = 60;
    int controlGraceSeconds = 30; // a dropped master's seat waits this long for its return
    QString setupId = QStringLiteral("simulator");
    QString setupName = QStringLiteral("Korvo Simulator");

    // Listening ports on 127.0.0.1; 0 picks free ones.
    quint16 accountPort = 0;
    quint16 broadcastPort = 0;
    quint16 mainPort = 0;

    // The telescope computer's home folder (its photo folder is korvo/photos inside); empty: a
    // temporary one of the simulator's own.
    QString computerHome;
    // Where captures are written; empty: the computer's photo folder (the telescope alone: a
    // temporary folder of its own).
    QString captureFolder;

    // Reads the options from the command line; an error text on a bad value or an unknown option.
    static std::optional<SimulatorOptions> parse(const QStringList& arguments, QString* error,
                                                 QString* helpText = nullptr);
};
