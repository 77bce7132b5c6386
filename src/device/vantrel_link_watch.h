#pragma once

#include "device/vantrel_commands.h"
#include "device/vantrel_component.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class Timer;
class VantrelLinkStatus;
class VantrelLink;

// Watches the link for a telescope that has fallen silent: while a frame or status request the
// device answers at once is outstanding and no byte has come since the first of them was written,
// the status line says so at 10 s of silence and counts it in whole seconds while it lasts. At
// 45 s, once one of them has been asked again (a frame re-sent, a status polled), the link is
// given up as lost (the socket may stay open on a hung device); a device that stalls for half a
// minute and then answers keeps its link. Bytes coming again clear the message.
// A live-view frame cut short (bytes came, the picture did not) is said too, until a whole
// live-view frame comes again.
class VantrelLinkWatch : public VantrelComponent {
public:
    static constexpr qint64 kSilenceShownMs = 10000;
    static constexpr qint64 kSilenceLostMs = 45000;

    struct Parts {
        QObject* lifetime;
        const VantrelLinkStatus& status;
        VantrelLink& link;
        // Ends the link as lost, as a failed socket would.
        std::function<void()> closeLink;
    };

    explicit VantrelLinkWatch(Parts parts);
    ~VantrelLinkWatch();
    VantrelLinkWatch(const VantrelLinkWatch&) = delete;
    VantrelLinkWatch& operator=(const VantrelLinkWatch&) = delete;

    // The requests the device answers at once, frames or status, whose silence means a hung link.
    static bool answersAtOnce(VantrelCommands command);

    // The silence is being said on the status line.
    bool isSilent() const { return _saidSilent; }

    void reset(VantrelReset reason) override;

private:
    void _written(VantrelCommands command);
    void _dataArrived();
    void _tick();
    void _forget();
    void _liveViewFrameCut(int code);
    void _liveViewFrameArrived(int code);

    Parts _parts;
    Timer* _tickTimer;
    std::optional<qint64> _awaitedSinceMs;
    // The requests written since the last byte came, and whether one of them was written twice.
    QSet<int> _unanswered;
    bool _askedAgain = false;
    bool _saidSilent = false;
    // The whole seconds of silence said last.
    qint64 _saidSeconds = 0;
    bool _saidPictureWaits = false;
};
