// The simulated telescope's cameras: imager, DSLR, sky camera, captures, guider and focuser.
#include "simulated_telescope.h"

#include <QtMath>

#include "telescope_wire.h"


#include "capture_files.h"
#include "simulator_accounts.h"
#include "telescope_chat.h"
#include "telescope_sharing.h"

#include "accounts/korvo_account.h"
#include "device/vantrel_commands.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/timer.h"
#include "ssh/ssh_manager.h"
#include "support/fake_camera_device.h"
#include "support/fake_guider.h"
#include "support/fake_vantrel_device_replies.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTimeZone>

#include <algorithm>
#include <cmath>


using namespace telescope_wire;

// --- Cameras ---------------------------------------------------------------------------------------

double SimulatedTelescope::arcsecPerPixelImager() const {
    // Arcseconds of sky per pixel. A radian holds 206265 arcseconds, and microns over millimetres
    // bring in a factor of 1/1000, hence 206.265. Pixels of 4 microns behind 800 mm give about
    // 1.03 arcseconds. The focal length is a divisor, so it must not be zero.
    return 206.265 * _options.pixelMicrons / _options.focalLengthMm;
}
double SimulatedTelescope::arcsecPerPixelGuider() const {
    return 206.265 * _options.guiderPixelMicrons / _options.guiderFocalLengthMm;
}

// The longer side in pixels times microns, divided by 1000, is the sensor's length in millimetres;
// over the focal length this is a small angle in radians, taken without an arctangent. 6000 pixels
// of 4 microns are 24 mm, and behind 800 mm they span 0.03 radians or about 1.72 degrees.
double SimulatedTelescope::imagerFieldDeg() const {
    return qRadiansToDegrees(std::max(_options.sensorWidth, _options.sensorHeight) * _options.pixelMicrons / 1000 /
                             _options.focalLengthMm);
}

// The position is worked out on demand from where the present motion began and the time since
// then; no timer moves the focuser. At 10 ms a step, code 3 held for 2 seconds adds 200 steps to
// the base. Calling this changes nothing, so it can be asked at will.
double SimulatedTelescope::focuserPosition() const {
    // Codes 1 and 2 run at the fast factor, 3 and 4 at one step per focuserMsPerStep, and 0 stands
    // still.
    const double rate = _focuserCode == 0 ? 0.0 : (_focuserCode <= 2 ? _options.focuserFastFactor : 1.0);
    // Odd codes count up and even ones down. Code 0 falls on the negative side too, but its rate
    // of zero cancels the term.
    const double sign = (_focuserCode == 1 || _focuserCode == 3) ? 1.0 : -1.0;
    return _focuserBase + sign * rate * (now() - _focuserSince) * 1000.0 / _options.focuserMsPerStep;
}

// Seeing is given as a full width at half maximum, and dividing by 2.3548 turns that into a sigma.
// Defocus is an independent blur, so the two add as squares: 3 pixels of seeing and 4 of defocus
// make 5. Squaring also drops the sign, so the same distance on either side of best focus looks
// alike.
double SimulatedTelescope::imagerStarSigma() const {
    const double seeing = _options.seeingArcsec / 2.3548 / arcsecPerPixelImager();
    const double blur = _options.blurPixelsPerStep * (focuserPosition() - _options.bestFocusStep);
    return std::sqrt(seeing * seeing + blur * blur);
}

// Reads the mount, focuser, mask and gain as they stand at the call, so a frame shows the state at
// its end and not an average over the exposure. The exposure affects the brightness alone: 0.06 s
// at gain 0 gives a flux scale of 1, 6 s gives 10, and the clamp holds the exposure's part between
// 0.3 and 20 before the gain is applied.
SkyRenderer::Frame SimulatedTelescope::imagerFrame(double exposureSeconds) {
    const double t = now();
    const RaDec sky = _mount->skyPosition(t);
    SkyRenderer::View view;
    view.raHours = sky.raHours;
    view.decDeg = sky.decDeg;
    view.width = _options.sensorWidth;
    view.height = _options.sensorHeight;
    view.arcsecPerPixel = arcsecPerPixelImager();
    view.sigmaPixels = imagerStarSigma();
    view.skyLevel = _options.skyLevel;
    view.noiseSigma = _options.noiseSigma;
    view.hotPixels = _options.hotPixels;
    // The counter is shared with the guider and the sky camera, so no two renders get the same
    // number, whichever camera asked.
    view.frameNumber = ++_frameNumber;
    // Brightness grows with the square root of the exposure so that long frames stay readable.
    view.fluxScale = std::clamp(std::sqrt(std::max(exposureSeconds, 0.001) / 0.06), 0.3, 20.0) * (1 + _ccdGain / 100.0);
    view.bahtinovMask = _bahtinovMask;
    // Unlike the star's sigma this keeps its sign, so the shift changes direction as the focuser
    // passes through best focus.
    view.bahtinovShift = 0.8 * _options.blurPixelsPerStep * (focuserPosition() - _options.bestFocusStep);
    // A slewing mount smears nothing here, but its frames show the field moving.
    return _sky->render(view);
}

// Registers a handler for each imager command. A handler that returns bytes answers at once; one
// that returns nullopt leaves the request without an immediate reply, either because answerLater
// sends it afterwards or because there is nothing to send. Refusals are a single zero byte.
void SimulatedTelescope::installCameras() {
    FakeCameraDevice::AsiCamera camera;
    camera.name = _options.ccdName.toUtf8();
    camera.maxWidth = _options.sensorWidth;
    camera.maxHeight = _options.sensorHeight;
    camera.isColor = false;
    camera.isCooled = true;
    camera.isUSB3 = true;
    // Built once here and copied into the handler, so the list stays as the options stood at
    // installation. With a DSLR configured it is empty.
    const QByteArray cameraList =
        _options.dslr ? FakeCameraDevice::cameraList({}) : FakeCameraDevice::cameraList({camera});
    _vantrel.setReply(telescopeCode(C::GET_CCD_CAMERAS),
                      [cameraList](const QByteArray&) -> std::optional<QByteArray> { return cameraList; });
    _vantrel.setReply(telescopeCode(C::INIT_CCD_CAMERA), [this](const QByteArray& name) -> std::optional<QByteArray> {
        // A name that doesn't match also clears an earlier initialization, and with a DSLR
        // configured no name matches. Live view and the capture commands of this camera refuse
        // until this flag is set.
        _ccdInitialized = !_options.dslr && QString::fromUtf8(name).trimmed() == _options.ccdName.trimmed();
        return QByteArray(1, _ccdInitialized ? '\x01' : '\0');
    });
    _vantrel.setReply(telescopeCode(C::GET_ACTIVE_IMAGER_TYPE), [this](const QByteArray&) -> std::optional<QByteArray> {
        if (_options.dslr) return _options.dslrName.toUtf8();
        return _ccdInitialized ? _options.ccdName.toUtf8() : QByteArray("none");
    });
    _vantrel.setReply(telescopeCode(C::SET_CCD_EXPOSURE),
                      [this](const QByteArray& payload) -> std::optional<QByteArray> {
                          if (payload.size() >= 4) {
                              const quint32 micros = ByteReader(payload, Endian::Big).u32();
                              // The payload is a big-endian count of microseconds: 60000 sets 0.06
                              // s. The upper limit of one hour is 3,600,000,000, which fits 32
                              // bits only as unsigned, hence the u suffixes. A value out of range,
                              // or a short payload, keeps the former exposure and is still
                              // answered with OK.
                              if (micros >= 1 && micros <= 3600u * 1000000u) _ccdExposureSeconds = micros / 1e6;
                          }
                          return telescopeOk();
                      });
    _vantrel.setReply(telescopeCode(C::SET_CCD_GAIN), [this](const QByteArray& payload) -> std::optional<QByteArray> {
        if (payload.size() >= 4) {
            const quint32 gain = ByteReader(payload, Endian::Big).u32();
            // Read as unsigned, so a negative number sent by a client shows up as a huge one and
            // is ignored like other values over 600.
            if (gain <= 600) _ccdGain = int(gain);
        }
        return telescopeOk();
    });
    // These settings are acknowledged so that a client can go through its setup, but imagerFrame
    // reads none of them and the picture stays the same.
    for (C command : {C::SET_CCD_GAMMA, C::SET_CCD_OFFSET, C::SET_CCD_BINNING, C::SET_CCD_ROI, C::SET_CCD_IMAGE_FORMAT,
                      C::SET_CCD_COOLING, C::SET_CCD_FLIP, C::SET_CCD_WB_R, C::SET_CCD_WB_B})
        ack(command);
    // RECORD_CCD starts live view (or a short video, answered the same).
    ack(C::RECORD_CCD);
    _vantrel.setReply(telescopeCode(C::GET_CCD_IMAGE), [this](const QByteArray&) -> std::optional<QByteArray> {
        if (!_ccdInitialized) return QByteArray(1, '\0');
        // Viewers see the frames the camera takes for the controller; one is taken for them only
        // when none is fresh.
        const std::optional<FakeVantrelAccessServer::Peer> from = _vantrel.sender();
        // A known sender that isn't the controlling connection is a viewer. With no sender to
        // name, the request is treated like the controller's and gets a new frame.
        const bool viewer = from && _sharing->controllerConnection() != from;
        // A viewer's request reuses the stored frame until it is older than the exposure plus one
        // second: at 0.06 s, a new one is rendered from 1.06 s on. The controller's requests
        // always render, which is what keeps the stored frame fresh for the others.
        if (!viewer || _liveFrame.isEmpty() || now() - _liveFrameAt >= _ccdExposureSeconds + 1.0) {
            _liveFrame = SkyRenderer::jpeg(imagerFrame(_ccdExposureSeconds));
            _liveFrameAt = now();
        }
        return _liveFrame;
    });
    _vantrel.setReply(telescopeCode(C::GET_PREVIEW_CCD), [this](const QByteArray&) -> std::optional<QByteArray> {
        if (_lastPreview.isEmpty()) return std::nullopt;
        return _lastPreview;
    });
    _vantrel.setReply(telescopeCode(C::QUICK_CAPTURE_CCD), [this](const QByteArray&) -> std::optional<QByteArray> {
        // captureInProgress comes last in this test and those below because it isn't a mere query:
        // it writes frames that have fallen due before it answers.
        if (!_ccdInitialized || captureInProgress()) return QByteArray(1, '\0');
        takeQuickPhoto(C::QUICK_CAPTURE_CCD, _ccdExposureSeconds, false);
        return std::nullopt;
    });
    _vantrel.setReply(telescopeCode(C::CAPTURE_CCD), [this](const QByteArray& payload) -> std::optional<QByteArray> {
        // The payload is three big-endian 32-bit numbers: shutter seconds, frame count and
        // interval seconds. The length has to be checked before the reader takes 12 bytes.
        if (!_ccdInitialized || payload.size() < 12 || captureInProgress()) return QByteArray(1, '\0');
        ByteReader reader(payload, Endian::Big);
        const quint32 shutter = reader.u32();
        const quint32 frames = reader.u32();
        const quint32 interval = reader.u32();
        if (shutter < 1 || shutter > 3600 || frames < 1 || frames > 9999 || interval > 3600) return QByteArray(1, '\0');
        // The values 30, 10, 5 become ten exposures of 30 s. The 5 s pause runs from the end of
        // one frame's download to the start of the next exposure, not from start to start.
        startCapture(QStringLiteral("B"), QList<double>(qsizetype(frames), double(shutter)), interval);
        return telescopeOk();
    });
    _vantrel.setReply(telescopeCode(C::TIMELAPSE_CCD), [this](const QByteArray& payload) -> std::optional<QByteArray> {
        if (!_ccdInitialized || payload.size() < 8 || captureInProgress()) return QByteArray(1, '\0');
        ByteReader reader(payload, Endian::Big);
        const quint32 frames = reader.u32();
        const quint32 interval = reader.u32();
        if (frames < 1 || frames > 9999 || interval > 3600) return QByteArray(1, '\0');
        // The exposure is copied into the run here, so a later SET_CCD_EXPOSURE changes live view
        // but not the frames of this timelapse.
        startCapture(QStringLiteral("T"), QList<double>(qsizetype(frames), _ccdExposureSeconds), interval);
        return telescopeOk();
    });
    _vantrel.setReply(telescopeCode(C::SEQUENCE_CCD), [this](const QByteArray& payload) -> std::optional<QByteArray> {
        // Parsing yields nothing for a payload it can't use, and the check on run below must come
        // before it is dereferenced. Here the exposures may differ from frame to frame.
        const std::optional<TelescopeLadderRun> run = telescopeLadderRun(payload);
        if (!_ccdInitialized || !run || captureInProgress()) return QByteArray(1, '\0');
        startCapture(QStringLiteral("A"), run->exposures, run->interval);
        return telescopeOk();
    });
    _vantrel.setReply(telescopeCode(C::STOP_CCD_CAPTURE), [this](const QByteArray&) -> std::optional<QByteArray> {
        // Frames already finished by the clock are written before the run is dropped; without this
        // step they would be lost, as nothing else may have asked since they ended. The frame
        // still exposing is discarded.
        advanceCapture();
        _capture.reset();
        return telescopeOk();
    });
    _vantrel.setReply(telescopeCode(C::GET_CAPTURE_STATUS),
                      [this](const QByteArray&) -> std::optional<QByteArray> { return captureStatus(); });
}

// --- DSLR ------------------------------------------------------------------------------------------

double SimulatedTelescope::dslrShutterSeconds() const {
    // Slot 1 holds the shutter as text. "1/30" gives about 0.033 s and "2" gives 2 s; a zero or
    // unreadable denominator leads to the one-second fallback at the end, and anything longer than
    // an hour is cut to 3600 s.
    const QString text = QString::fromUtf8(_dslrSettings.value(1)).trimmed();
    bool ok = false;
    double seconds = 0;
    if (text.startsWith(QLatin1String("1/"))) {
        const double denominator = text.mid(2).toDouble(&ok);
        seconds = ok && denominator > 0 ? 1 / denominator : 0;
    } else {
        seconds = text.toDouble(&ok);
    }
    // Bulb, or a text the camera would not know, exposes for a second.
    return ok && std::isfinite(seconds) && seconds > 0 ? std::min(seconds, 3600.0) : 1.0;
}

// The handlers are registered whether or not a DSLR is configured. Those that need one ask
// present() at the time of the request, so a telescope without it can still give a refusal or an
// empty reply.
void SimulatedTelescope::installDslr() {
    constexpr quint64 kCardKb = 31'166'976;
    // The order is the contract: the setters below, the shutter parser and the gain written into
    // capture files all address these entries by index.
    _dslrSettings = {"800", "1/30", "5.6", "Standard", "RAW", "Auto"};
    // The card starts partly used, with 28,000,000 KB free.
    _dslrCardFreeKb = kCardKb - 3'166'976;
    const auto present = [this] { return _options.dslr; };
    _vantrel.setReply(
        telescopeCode(C::GET_DSLR_NAMES), [this, present](const QByteArray&) -> std::optional<QByteArray> {
            return present() ? FakeCameraDevice::dslrNameList({_options.dslrName.toUtf8()}) : QByteArray(1, '\0');
        });
    _vantrel.setReply(telescopeCode(C::GET_DSLR_SETTINGS),
                      [this, present](const QByteArray&) -> std::optional<QByteArray> {
                          if (!present()) return QByteArray();
                          return FakeCameraDevice::dslrSettingsReply(_dslrSettings);
                      });
    _vantrel.setReply(telescopeCode(C::GET_DSLR_OPTIONS), [present](const QByteArray&) -> std::optional<QByteArray> {
        if (!present()) return QByteArray();
        return FakeCameraDevice::dslrOptionsReply(
            {100, 200, 400, 800, 1600, 3200, 6400},
            {65535, 30000, 15000, 8000, 4000, 2000, 1000, 500, 250, 125, 67, 33, 17, 8, 4, 1}, {56},
            {"RAW", "JPEG", "RAW + JPEG"}, {"Auto", "Daylight", "Tungsten"});
    });
    // The setters take the text as it comes; a number for ISO, one the camera offers for the others.
    const QList<QPair<C, int>> setters = {{C::SET_DSLR_ISO, 0},          {C::SET_DSLR_SHUTTER, 1},
                                          {C::SET_DSLR_APERTURE, 2},     {C::SET_PICTURE_STYLE, 3},
                                          {C::SET_DSLR_IMAGE_FORMAT, 4}, {C::SET_DSLR_WHITE_BALANCE, 5}};
    for (const QPair<C, int>& setter : setters) {
        // Copied into the handler by value, since the loop's own variables are gone when a request
        // arrives.
        const int slot = setter.second;
        _vantrel.setReply(telescopeCode(setter.first),
                          [this, present, slot](const QByteArray& text) -> std::optional<QByteArray> {
                              const QByteArray value = text.trimmed();
                              bool ok = !value.isEmpty() && value.size() <= 32 && present();
                              if (ok && slot == 0) {
                                  // toInt overwrites ok, so the range test has to combine with its
                                  // result. "800" passes; "auto" and "50" are refused and leave
                                  // the former ISO in place.
                                  const int iso = value.toInt(&ok);
                                  ok = ok && iso >= 100 && iso <= 25600;
                              }
                              if (ok) _dslrSettings[slot] = value;
                              return QByteArray(1, ok ? '\x01' : '\0');
                          });
    }
    _vantrel.setReply(telescopeCode(C::START_DSLR_LIVE_VIEW),
                      [this, present](const QByteArray&) -> std::optional<QByteArray> {
                          // A request made during a run is refused, and the flag is set to false
                          // by the same assignment.
                          _dslrLiveView = present() && !captureInProgress();
                          return QByteArray(1, _dslrLiveView ? '\x01' : '\0');
                      });
    _vantrel.setReply(telescopeCode(C::STOP_DSLR_LIVE_VIEW), [this](const QByteArray&) -> std::optional<QByteArray> {
        _dslrLiveView = false;
        return telescopeOk();
    });
    // Live view pauses while the mirror is up for an exposure: the frame comes back empty.
    _vantrel.setReply(telescopeCode(C::GET_DSLR_LIVE_VIEW_FRAME),
                      [this](const QByteArray&) -> std::optional<QByteArray> {
                          advanceCapture();
                          // A timelapse, mode "T", keeps live view going between and during its
                          // frames; the other modes blank it. captureInProgress is asked before
                          // _capture is dereferenced because it may itself end the run.
                          if (!_dslrLiveView || (captureInProgress() && _capture->mode != QLatin1String("T")))
                              return QByteArray();
                          // Long shutters are capped at half a second for the brightness of the
                          // live picture: a 30 s setting renders with the flux of 0.5 s.
                          return SkyRenderer::jpeg(imagerFrame(std::min(dslrShutterSeconds(), 0.5)));
                      });
    _vantrel.setReply(telescopeCode(C::PREVIEW_DSLR), [this](const QByteArray&) -> std::optional<QByteArray> {
        if (_lastDslrPreview.isEmpty()) {
            // With no photo taken yet, the error goes out under its own command code, so the
            // handler returns nullopt to keep a second reply from going out under PREVIEW_DSLR.
            answerLater(_vantrel.sender(), C::PREVIEW_DSLR_ERROR, {});
            return std::nullopt;
        }
        return _lastDslrPreview;
    });
    // The answer comes once the picture is taken and read out.
    _vantrel.setReply(telescopeCode(C::QUICK_CAPTURE_DSLR),
                      [this, present](const QByteArray&) -> std::optional<QByteArray> {
                          if (!present() || captureInProgress()) return QByteArray(1, '\0');
                          _dslrLiveView = false;
                          takeQuickPhoto(C::QUICK_CAPTURE_DSLR, dslrShutterSeconds(), true);
                          return std::nullopt;
                      });
    // A run's start shows in the capture status only.
    _vantrel.setReply(
        telescopeCode(C::CAPTURE_DSLR), [this, present](const QByteArray& payload) -> std::optional<QByteArray> {
            // Refusals are silent here, unlike the sequence and timelapse starts below, which
            // answer with a zero byte. The payload has the same three numbers as CAPTURE_CCD.
            if (!present() || payload.size() < 12 || captureInProgress()) return std::nullopt;
            ByteReader reader(payload, Endian::Big);
            const quint32 shutter = reader.u32();
            const quint32 frames = reader.u32();
            const quint32 interval = reader.u32();
            if (shutter < 1 || shutter > 3600 || frames < 1 || frames > 9999 || interval > 3600) return std::nullopt;
            _dslrLiveView = false;
            startCapture(QStringLiteral("B"), QList<double>(qsizetype(frames), double(shutter)), interval, true);
            return std::nullopt;
        });
    _vantrel.setReply(telescopeCode(C::START_SEQUENCE_DSLR),
                      [this, present](const QByteArray& payload) -> std::optional<QByteArray> {
                          const std::optional<TelescopeLadderRun> run = telescopeLadderRun(payload);
                          if (!present() || !run || captureInProgress()) return QByteArray(1, '\0');
                          _dslrLiveView = false;
                          startCapture(QStringLiteral("A"), run->exposures, run->interval, true);
                          return telescopeOk();
                      });
    _vantrel.setReply(telescopeCode(C::START_TIMELAPSE_DSLR),
                      [this, present](const QByteArray& payload) -> std::optional<QByteArray> {
                          if (!present() || payload.size() < 8 || captureInProgress()) return QByteArray(1, '\0');
                          ByteReader reader(payload, Endian::Big);
                          const quint32 frames = reader.u32();
                          const quint32 interval = reader.u32();
                          if (frames < 1 || frames > 9999 || interval > 3600) return QByteArray(1, '\0');
                          // The shutter setting is read once for all frames, so changing it during
                          // the timelapse has no effect on this run.
                          startCapture(QStringLiteral("T"), QList<double>(qsizetype(frames), dslrShutterSeconds()),
                                       interval, true);
                          return telescopeOk();
                      });
    // A paused sequence's clock stands still until it resumes; either camera's.
    for (const bool dslr : {true, false}) {
        _vantrel.setReply(telescopeCode(dslr ? C::PAUSE_SEQUENCE_DSLR : C::PAUSE_SEQUENCE_CCD),
                          [this, dslr](const QByteArray&) -> std::optional<QByteArray> {
                              // Refused when the run belongs to the other camera or is already
                              // paused; a second pause would otherwise move pausedAt forward and
                              // count paused time as exposure.
                              if (!_capture || _capture->dslr != dslr || _capture->pausedAt) return QByteArray(1, '\0');
                              // Writes what is due up to this moment. That can also end the run
                              // and empty _capture, which is why the next lines test it again.
                              advanceCapture();
                              if (_capture) _capture->pausedAt = now();
                              return QByteArray(1, _capture ? '\x01' : '\0');
                          });
        _vantrel.setReply(telescopeCode(dslr ? C::RESUME_SEQUENCE_DSLR : C::RESUME_SEQUENCE_CCD),
                          [this, dslr](const QByteArray&) -> std::optional<QByteArray> {
                              if (!_capture || _capture->dslr != dslr || !_capture->pausedAt)
                                  return QByteArray(1, '\0');
                              // Moving the start by the length of the pause keeps the elapsed time
                              // unchanged. A run started at 50, paused at 100 and resumed at 160
                              // gets a start of 110, so 50 s have still passed. This must happen
                              // before pausedAt is cleared.
                              _capture->start += now() - *_capture->pausedAt;
                              _capture->pausedAt.reset();
                              return telescopeOk();
                          });
    }
    _vantrel.setReply(telescopeCode(C::STOP_CAPTURE_DSLR), [this](const QByteArray&) -> std::optional<QByteArray> {
        advanceCapture();
        // A run of the imager is left alone.
        if (_capture && _capture->dslr) _capture.reset();
        return telescopeOk();
    });
    _vantrel.setReply(telescopeCode(C::GET_DSLR_STORAGE),
                      [this, present](const QByteArray&) -> std::optional<QByteArray> {
                          if (!present()) return QByteArray();
                          // Free space first, then the card's size, both in KB as big-endian
                          // 32-bit numbers.
                          return ByteWriter(Endian::Big).u32(quint32(_dslrCardFreeKb)).u32(quint32(kCardKb)).take();
                      });
    _vantrel.setReply(telescopeCode(C::FORMAT_DSLR_STORAGE),
                      [this, present](const QByteArray&) -> std::optional<QByteArray> {
                          if (!present() || captureInProgress()) return QByteArray(1, '\0');
                          _dslrCardFreeKb = kCardKb;
                          return telescopeOk();
                      });
    // Every RAW file is written out as it is taken: nothing waits on the card.
    _vantrel.setReply(telescopeCode(C::FLUSH_DSLR_RAW), [present](const QByteArray&) -> std::optional<QByteArray> {
        if (!present()) return QByteArray();
        return QByteArray("\x01\x00\x00", 3);
    });
}

// --- Sky camera ------------------------------------------------------------------------------------

SkyRenderer::Frame SimulatedTelescope::skyCameraFrame() {
    SkyRenderer::AllSkyView view;
    view.latitude = _options.latitude;
    view.longitude = _options.longitude;
    view.unixSeconds = now();
    view.skyLevel = _options.skyLevel;
    view.noiseSigma = _options.noiseSigma;
    view.frameNumber = ++_frameNumber;
    // Gain and exposure brighten the stars as they would the sensor's.
    const double exposureFactor = _skyCamControls[0] == 3 ? 1.0 : std::clamp(_skyCamControls[3] / 1000.0, 0.05, 20.0);
    // Gain 50 is neutral. In manual mode an exposure of 2000 ms at gain 25 gives 2.0 times 0.5, or
    // 1. In automatic mode the stored exposure is ignored. The lower clamp keeps gain 0 at a tenth
    // of the light instead of a black frame.
    view.fluxScale = exposureFactor * std::clamp(_skyCamControls[1] / 50.0, 0.1, 10.0);
    return _sky->renderAllSky(view);
}

void SimulatedTelescope::installSkyCamera() {
    // Packs the controls into 8 bytes: the mode, a zero byte, then gain, gamma and exposure as
    // big-endian 16-bit numbers. Both the query and the setter answer with this layout, so they
    // can't drift apart.
    const auto controls = [this] {
        ByteWriter w(Endian::Big);
        w.u8(quint8(_skyCamControls[0])).u8(0).u16(_skyCamControls[1]).u16(_skyCamControls[2]).u16(_skyCamControls[3]);
        return w.take();
    };
    _vantrel.setReply(telescopeCode(C::GET_SKY_CAM_FRAME), [this](const QByteArray&) -> std::optional<QByteArray> {
        return SkyRenderer::jpeg(skyCameraFrame(), 85);
    });
    _vantrel.setReply(telescopeCode(C::GET_SKY_CAM_CTRLS),
                      [controls](const QByteArray&) -> std::optional<QByteArray> { return controls(); });
    _vantrel.setReply(
        telescopeCode(C::SET_SKY_CAM_CTRL), [this, controls](const QByteArray& payload) -> std::optional<QByteArray> {
            if (payload.size() < 3) return QByteArray(1, '\0');
            // One byte names the control and two carry its value, high byte first. The casts to
            // quint8 stop bytes above 127 from being sign-extended. The bytes 3, 0x07, 0xD0 set an
            // exposure of 2000 ms.
            const int id = quint8(payload[0]);
            const quint16 value = quint16((quint8(payload[1]) << 8) | quint8(payload[2]));
            // Mode 3 is automatic exposure and 1 manual; gain and gamma up to 100; exposure in ms.
            const bool valid = (id == 0 && (value == 1 || value == 3)) || ((id == 1 || id == 2) && value <= 100) ||
                               (id == 3 && value >= 1 && value <= 60000);
            // The id is also the array index; valid holds only for ids 0 to 3, so the write stays
            // within the four entries.
            if (valid) _skyCamControls[id] = value;
            // The status byte is followed by the controls in force after the change, or the
            // unchanged ones on refusal, so the client can correct its display.
            return QByteArray(1, valid ? '\x01' : '\0') + controls();
        });
    _vantrel.setReply(telescopeCode(C::STOP_SKY_CAM),
                      [](const QByteArray&) -> std::optional<QByteArray> { return telescopeOk(); });
}

// A single photo answers once it is taken and read out.
void SimulatedTelescope::takeQuickPhoto(VantrelCommands command, double exposure, bool dslr) {
    // Taken now, because sender() refers to the request being handled and the answer goes out from
    // a timer. The photo doesn't become a run in _capture, so the capture status doesn't show it.
    const std::optional<FakeVantrelAccessServer::Peer> asker = _vantrel.sender();
    Timer::singleShot(int(std::lround((exposure + _options.downloadSeconds) * 1000)), this,
                      [this, command, exposure, dslr, asker] {
                          writeCapture(0, exposure, dslr);
                          answerLater(asker, command, telescopeOk());
                      });
}

// A run still taking frames; a finished one that only still reports its end gives way to the next.
bool SimulatedTelescope::captureInProgress() {
    // The count of written frames is brought up to the clock first. Otherwise a run that ended
    // while nobody asked would still seem busy and block the next one.
    advanceCapture();
    return _capture && _capture->framesWritten < _capture->exposures.size();
}

// Replaces whatever run is held, so the command handlers ask captureInProgress first. Nothing is
// exposed here: the frames follow from the start time as advanceCapture compares it with the
// clock.
void SimulatedTelescope::startCapture(const QString& mode, QList<double> exposures, double interval, bool dslr) {
    CaptureRun run;
    run.exposures = std::move(exposures);
    run.interval = interval;
    run.start = now();
    run.mode = mode;
    run.dslr = dslr;
    _capture = run;
}

// Frames whose exposure and download have ended are written; a finished run ends.
void SimulatedTelescope::advanceCapture() {
    // Walks the run's timeline from its start on each call and writes all frames that have fallen
    // due, so one late call catches up on several. With two 30 s frames, 2 s of download and a 5 s
    // interval, the first is ready at 32 s, the second begins at 37 s and is ready at 69 s.
    if (!_capture) return;
    // During a pause the moment of pausing stands in for the present, so no further frame becomes
    // due.
    const double t = _capture->pausedAt.value_or(now());
    double at = _capture->start;
    for (int i = 0; i < _capture->exposures.size(); ++i) {
        const double ready = at + _capture->exposures[i] + _options.downloadSeconds;
        // Later frames end later still, so the first one not yet ready ends the walk.
        if (t < ready) return;
        // Frames before framesWritten were saved by an earlier call; skipping them keeps each from
        // being written twice.
        if (i >= _capture->framesWritten) {
            writeCapture(i, _capture->exposures[i], _capture->dslr);
            _capture->framesWritten = i + 1;
        }
        // The interval is added after the last frame too, so the end test below subtracts it again
        // to get back to when that frame was ready.
        at = ready + _capture->interval;
    }
    // A finished run reads "00:00:00" with its last preview's number for a while, so the client
    // sees the last frame arrive and the run end, before the status turns "Idle".
    if (_capture->framesWritten == _capture->exposures.size() && t >= at - _capture->interval + kTelescopeRunEndSeconds)
        _capture.reset();
}

QByteArray SimulatedTelescope::captureStatus() {
    // Due frames are written first, so the preview numbers in the status agree with the previews
    // that can be fetched.
    advanceCapture();
    if (!_capture) return QByteArrayLiteral("Idle");
    const double t = _capture->pausedAt.value_or(now());
    if (_capture->framesWritten == _capture->exposures.size()) {
        // Seconds are cut to whole numbers: an exposure of 0.06 s reads "0s".
        return QStringLiteral("00:00:00,%1s,%2x,%3s,done,%4,%5")
            .arg(qint64(_capture->exposures.last()))
            .arg(_capture->exposures.size())
            .arg(qint64(_capture->interval))
            .arg(_dslrPreviewNumber)
            .arg(_ccdPreviewNumber)
            .toUtf8();
    }
    // Follows the same timeline as advanceCapture, and the two must stay in step. It stops at the
    // first frame not yet downloaded, which supplies the shutter time shown.
    double at = _capture->start;
    QString phase = QStringLiteral("waiting");
    double shutter = _capture->exposures.value(0);
    for (int i = 0; i < _capture->exposures.size(); ++i) {
        const double exposureEnd = at + _capture->exposures[i];
        const double ready = exposureEnd + _options.downloadSeconds;
        if (t < ready) {
            // Both the download after an exposure and the interval before the next one read
            // "waiting". With 30 s frames, 2 s of download and a 5 s interval, 31 s and 34 s are
            // waiting and 40 s is exposing.
            phase = t < exposureEnd && t >= at ? QStringLiteral("exposing") : QStringLiteral("waiting");
            shutter = _capture->exposures[i];
            break;
        }
        at = ready + _capture->interval;
    }
    // Overrides the phase found above. The clock in the text stands still as well, since t is then
    // the moment of pausing.
    if (_capture->pausedAt) phase = QStringLiteral("paused");
    // A running clock never reads 00:00:00, which is how a run says it has ended.
    return QStringLiteral("%1,%2s,%3x,%4s,%5,%6,%7")
        .arg(telescopeClock(std::max(1.0, std::ceil(t - _capture->start))))
        .arg(qint64(shutter))
        .arg(_capture->exposures.size())
        .arg(qint64(_capture->interval))
        .arg(phase)
        .arg(_dslrPreviewNumber)
        .arg(_ccdPreviewNumber)
        .toUtf8();
}

// Renders the frame, stores its preview, then saves it as FITS or, for the DSLR, DNG. The preview
// and its number advance even when the file can't be saved; the list of files and the signal
// depend on a complete write.
void SimulatedTelescope::writeCapture(int index, double exposure, bool dslr) {
    const double t = now();
    const SkyRenderer::Frame frame = imagerFrame(exposure);
    const QByteArray preview = SkyRenderer::jpeg(frame, 92);
    if (dslr) {
        _lastDslrPreview = preview;
        ++_dslrPreviewNumber;
    } else {
        _lastPreview = preview;
        ++_ccdPreviewNumber;
    }
    // Files are named after the observer in control, as the photo listing sorts them per user.
    const QString controller = _sharing->controllerName();
    const QString observer = controller.isEmpty() ? _options.username : controller;
    // Counted back from the present by the exposure's length, in UTC. The same stamp goes into the
    // file name and the file's facts.
    const QDateTime stamp = QDateTime::fromMSecsSinceEpoch(qint64((t - exposure) * 1000), QTimeZone::utc());
    CaptureFiles::Facts facts;
    facts.camera = dslr ? _options.dslrName : _options.ccdName;
    facts.observer = observer;
    facts.startUtc = stamp;
    facts.exposureSeconds = exposure;
    const RaDec sky = _mount->skyPosition(t);
    facts.raHours = sky.raHours;
    facts.decDeg = sky.decDeg;
    facts.focalLengthMm = _options.focalLengthMm;
    facts.pixelMicrons = _options.pixelMicrons;
    // For the DSLR the ISO setting in slot 0 serves as the gain.
    facts.gain = dslr ? _dslrSettings.value(0).toInt() : _ccdGain;
    const QByteArray bytes = dslr ? CaptureFiles::dng(frame, facts) : CaptureFiles::fits(frame, facts);
    // The index counts from zero and the name from one, padded to three digits: index 0 gives 001,
    // and index 1000 gives 1001.
    const QString name = QStringLiteral("%1_%2_%3.%4")
                             .arg(observer, stamp.toString(QStringLiteral("yyyyMMdd_HHmmss")))
                             .arg(index + 1, 3, 10, QLatin1Char('0'))
                             .arg(dslr ? QStringLiteral("dng") : QStringLiteral("fits"));
    QFile file(_captureDir.filePath(name));
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) {
        // The subtraction is capped at what is left, because the unsigned counter would otherwise
        // wrap to a huge free space on a full card.
        if (dslr) _dslrCardFreeKb -= std::min<quint64>(_dslrCardFreeKb, quint64(bytes.size() / 1024));
        _capturedFiles << file.fileName();
        Q_EMIT captureWritten(file.fileName());
    }
}

// --- Guider ----------------------------------------------------------------------------------------

void SimulatedTelescope::advanceGuider() {
    // Brings the guide error up to the clock from the time of the last call. Whatever reads the
    // error or switches guiding has to call this first.
    const double t = now();
    // A clock set back gives a step of zero instead of a negative one, and a long gap counts as
    // one hour at most.
    const double dt = std::clamp(t - _guiderSince, 0.0, 3600.0);
    _guiderSince = t;
    // The drift acts whether guiding is on or not; guiding merely works against it.
    _guideError += _driftPerSecond * dt;
    if (_guiding && dt > 0) {
        // One pulse a second, each removing a share of the error.
        const double keep = std::pow(1 - _options.guideGain, dt);
        // With a guide gain of 0.5 and 2 s elapsed, keep is 0.25: an error of 2 pixels is
        // corrected by 1.5 and 0.5 remain. The pulse then reads 150 ms, the total for the elapsed
        // step.
        const QPointF correction = _guideError * (1 - keep);
        _guideError -= correction;
        _lastPulseMs = correction * 100.0; // 100 ms a pixel at the guide rate
    } else {
        _lastPulseMs = {};
    }
}

SkyRenderer::Frame SimulatedTelescope::guiderFrame() {
    // Must come before the view is set up, since the field's centre depends on the present guide
    // error.
    advanceGuider();
    const double t = now();
    const RaDec sky = _mount->skyPosition(t);
    const double scale = arcsecPerPixelGuider();
    SkyRenderer::View view;
    // The guide-star error moves the field: x right is west, y down is south.
    view.raHours = sky.raHours -
                   _guideError.x() * scale / 3600.0 / 15.0 / std::max(0.05, std::cos(sky.decDeg * kTelescopeDegToRad));
    // Pixels times scale are arcseconds, and 3600 makes them degrees; right ascension needs a
    // further 15 for hours and the cosine of the declination, held at 0.05 or more so that it
    // doesn't blow up near the pole. At 3.6 arcseconds a pixel, 10 pixels in y shift the centre by
    // 0.01 degrees.
    view.decDeg = std::clamp(sky.decDeg + _guideError.y() * scale / 3600.0, -90.0, 90.0);
    // Brings the result back into 0 to 24 hours: -0.1 becomes 23.9 and 24.05 becomes 0.05.
    view.raHours = std::fmod(view.raHours + 24.0, 24.0);
    // The GET_IMAGE handler indexes the pixels with 640 by 480 written out, so the size has to
    // change in both places.
    view.width = 640;
    view.height = 480;
    view.arcsecPerPixel = scale;
    // The floor keeps stars from shrinking to less than a pixel's spread when the guide scope's
    // scale is coarse.
    view.sigmaPixels = std::max(0.8, _options.seeingArcsec / 2.3548 / scale);
    view.skyLevel = _options.skyLevel;
    view.noiseSigma = _options.noiseSigma;
    view.hotPixels = _options.hotPixels / 4;
    view.frameNumber = ++_frameNumber;
    view.fluxScale = 2;
    return _sky->render(view);
}

void SimulatedTelescope::installGuider() {
    // The first byte chooses the form: 1 the full frame, 2 half size, 3 a rectangle. The frame is
    // rendered before the request is looked at, so guiding advances and the frame number rises
    // even for a request that gets no answer.
    _vantrel.setReply(telescopeCode(C::GET_IMAGE), [this](const QByteArray& request) -> std::optional<QByteArray> {
        const SkyRenderer::Frame frame = guiderFrame();
        if (request == QByteArray(1, '\x01')) return frame.gray;
        if (request == QByteArray(1, '\x02')) {
            QByteArray quarter(320 * 240, '\0');
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 320; ++x) {
                    // Averages a block of 2 by 2 pixels. The sum reaches up to 1020 and so needs
                    // an int, and the casts to quint8 keep bright pixels from reading as negative
                    // chars.
                    const int sum = quint8(frame.gray[(2 * y) * 640 + 2 * x]) +
                                    quint8(frame.gray[(2 * y) * 640 + 2 * x + 1]) +
                                    quint8(frame.gray[(2 * y + 1) * 640 + 2 * x]) +
                                    quint8(frame.gray[(2 * y + 1) * 640 + 2 * x + 1]);
                    quarter[y * 320 + x] = char(sum / 4);
                }
            return quarter;
        }
        // Nine bytes: the form byte, then x, y, width and height as big-endian 16-bit numbers.
        if (request.size() == 9 && request[0] == '\x03') {
            ByteReader reader(request, Endian::Big);
            reader.skip(1);
            const int x = reader.u16();
            const int y = reader.u16();
            const int width = reader.u16();
            const int height = reader.u16();
            // The rectangle must lie wholly inside the frame. The sums are done in int, so large
            // 16-bit values can't wrap round and pass.
            if (width == 0 || height == 0 || x + width > 640 || y + height > 480) return std::nullopt;
            ByteWriter writer(Endian::Big);
            // The reply repeats the rectangle in 8 bytes ahead of its rows, so the client can
            // place it: 32 by 32 pixels make 1032 bytes.
            writer.u16(quint16(x)).u16(quint16(y)).u16(quint16(width)).u16(quint16(height));
            QByteArray out = writer.take();
            for (int row = y; row < y + height; ++row)
                out += frame.gray.mid(row * 640 + x, width);
            return out;
        }
        return std::nullopt;
    });
    _vantrel.setReply(telescopeCode(C::START_GUIDING), [this](const QByteArray&) -> std::optional<QByteArray> {
        // The time up to now has to be settled while the old flag still holds. If the flag were
        // set first, drift from before the start would be corrected as though guiding had been on;
        // STOP_GUIDING keeps the same order.
        advanceGuider();
        _guiding = true;
        return telescopeOk();
    });
    _vantrel.setReply(telescopeCode(C::STOP_GUIDING), [this](const QByteArray&) -> std::optional<QByteArray> {
        advanceGuider();
        _guiding = false;
        return telescopeOk();
    });
    _vantrel.setReply(telescopeCode(C::GET_GUIDE_STATUS), [this](const QByteArray&) -> std::optional<QByteArray> {
        return QByteArray(2, _guiding ? '\xFF' : '\0');
    });
    _vantrel.setReply(telescopeCode(C::GET_DRIFT_DATA), [this](const QByteArray&) -> std::optional<QByteArray> {
        advanceGuider();
        // Offsets are sent as unsigned numbers around 30000, with 1000 to a pixel: 1.5 pixels give
        // 31500 and -2 give 28000. The clamp comes before the cast, as converting a double outside
        // the 16-bit range is undefined.
        auto raw = [](double pixels) { return quint16(std::clamp(30000.0 + 1000.0 * pixels, 0.0, 65535.0)); };
        // Pulse lengths go out without their sign, so the direction has to be read from the
        // offsets.
        auto ms = [](double pulse) { return quint16(std::clamp(std::abs(pulse), 0.0, 65535.0)); };
        return FakeGuider::drift(raw(_guideError.x()), raw(_guideError.y()), ms(_lastPulseMs.x()), ms(_lastPulseMs.y()),
                                 _guiding ? GuideStarState::tracked : GuideStarState::none, 0, quint16(0));
    });
    for (C command :
         {C::SET_SQUARE_POSITION, C::SET_SQUARE_SIZE, C::SET_GUIDE_RATE_AND_THRESHOLD, C::SET_CORRECTION_DIRECTIONS,
          C::SET_ACCUMULATION_FRAMES, C::SET_PROPORTIONAL_GAINS, C::SET_INTEGRAL_GAINS, C::SET_MAXIMUM_PULSES,
          C::SET_MINIMUM_PULSES, C::DITHER, C::SET_SCOPE_PARAMS, C::SET_CAMERA_PARAMS})
        ack(command);
    _vantrel.setReply(telescopeCode(C::SET_FRAME_TIME),
                      [](const QByteArray&) -> std::optional<QByteArray> { return QByteArray("\x00\x01", 2); });
}

// --- Focuser ---------------------------------------------------------------------------------------

void SimulatedTelescope::moveFocuser(int code) {
    // The position reached so far must be fixed first, while the old code and start time are still
    // in place; after either changes, focuserPosition would apply the new motion to time already
    // past. Code 3 run for 2 s at 10 ms a step and then stopped leaves the base 200 steps higher.
    _focuserBase = focuserPosition();
    _focuserSince = now();
    _focuserCode = code;
}

// Overrides a motion under way, dropping the steps it had made, where moveFocuser would carry them
// over.
void SimulatedTelescope::setFocuserPosition(double steps) {
    _focuserBase = steps;
    _focuserSince = now();
    _focuserCode = 0;
}

void SimulatedTelescope::installFocuser() {
    _vantrel.setReply(telescopeCode(C::MOUNT_IMAGER_FOCUSER),
                      [this](const QByteArray& payload) -> std::optional<QByteArray> {
                          // Codes 0 to 4 start or stop a motion, and other payloads are ignored.
                          // Neither case is answered.
                          if (payload.size() == 1 && quint8(payload[0]) <= 4) moveFocuser(quint8(payload[0]));
                          return std::nullopt;
                      });
}
