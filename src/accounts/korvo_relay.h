#pragma once

#include "accounts/account_exception.h"
#include "accounts/online_setup.h"
#include "accounts/setup_link.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

// The account server's operations on online setups, and the online address form
// ("relay:<setup id>") by which the rest of the program names an online telescope.
class KorvoRelay {
public:
    KorvoRelay() = delete;

    static constexpr char kAddressPrefix[] = "relay:";

    // The setup id of an online address (case-sensitive prefix), or none.
    static std::optional<QString> setupOf(const QString& address);

    // "/v1/setups/<id>" + suffix with the id percent-encoded as one path segment. Throws
    // AccountException "invalid_setup" for an id that may not enter a path.
    static QString setupPath(const QString& setupId, const QString& suffix);

    static QCoro::Task<QList<OnlineSetup>> listSetups();
    // The list, or the error that stopped it, returned rather than thrown: the connection screen
    // asks at every start, and without internet it fails as a rule.
    struct SetupsAttempt {
        std::optional<QList<OnlineSetup>> setups;
        std::optional<AccountException> error; // set when setups are not
    };
    static QCoro::Task<SetupsAttempt> attemptListSetups();
    static QCoro::Task<SetupLink> createSetup(QString name);
    static QCoro::Task<SetupLink> newToken(QString setupId);
    static QCoro::Task<OnlineSetup> setAccess(QString setupId, QString mode, QString master,
                                              std::optional<int> maxViewers);
    static QCoro::Task<> suspendSetup(QString setupId);
    static QCoro::Task<> resumeSetup(QString setupId);
};
