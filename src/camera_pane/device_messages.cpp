#include "camera_pane/device_messages.h"

#include "platform/display_snack_bar.h"

namespace {

void showGuider(const GuiderNotice& notice) {
    using Kind = GuiderNotice::Kind;
    switch (notice.kind) {
    case Kind::starLost: {
        const qint64 minutes = (notice.secondsLeft + 59) / 60;
        DisplaySnackBar::show(
            QStringLiteral("Guide star lost - searching, guiding stops in %1 min if not found").arg(minutes), 6000);
        break;
    }
    case Kind::starNotRecovered:
        DisplaySnackBar::show(QStringLiteral("Guide star lost - guiding stopped"), 6000);
        break;
    case Kind::starFound:
        DisplaySnackBar::show(QStringLiteral("Guide star found - guiding resumed"));
        break;
    case Kind::guidingStopped:
        DisplaySnackBar::show(QStringLiteral("Guiding stopped"));
        break;
    case Kind::settling:
        DisplaySnackBar::show(QStringLiteral("Dithering - waiting to settle before the next exposure"), 5000);
        break;
    }
}

void showPolarAlignTurn(const PolarAlignTurnNotice& notice) {
    DisplaySnackBar::show(QStringLiteral("Polar align: rotating RA axis"), notice.seconds * 1000, notice.seconds);
}

void showSlew(const SlewNotice& notice) {
    const QString text = notice.message.isEmpty() ? QStringLiteral("Mount is slewing") : notice.message;
    if (notice.seconds >= 1)
        DisplaySnackBar::show(text, notice.seconds * 1000, notice.seconds);
    else
        DisplaySnackBar::show(text);
}

void showPositionChecks(const PositionChecksNotice& notice) {
    DisplaySnackBar::show(notice.failing ? QStringLiteral("Telescope position checks are failing")
                                         : QStringLiteral("Telescope position checks are working again"));
}

void showPhotoNotSaved(const PhotoNotSavedNotice& notice) {
    DisplaySnackBar::show(QStringLiteral("Photo not saved: ") + notice.reason);
}

} // namespace

DeviceMessages::DeviceMessages(QObject* parent) : QObject(parent) {
    connect(&DeviceNotices::instance(), &DeviceNotices::raised, this, &DeviceMessages::show);
}

void DeviceMessages::show(const DeviceNotice& notice) {
    if (const auto* guider = std::get_if<GuiderNotice>(&notice)) showGuider(*guider);
    if (const auto* turn = std::get_if<PolarAlignTurnNotice>(&notice)) showPolarAlignTurn(*turn);
    if (const auto* slew = std::get_if<SlewNotice>(&notice)) showSlew(*slew);
    if (const auto* checks = std::get_if<PositionChecksNotice>(&notice)) showPositionChecks(*checks);
    if (const auto* photo = std::get_if<PhotoNotSavedNotice>(&notice)) showPhotoNotSaved(*photo);
}
