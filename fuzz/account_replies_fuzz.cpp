// What the account server answers and what the secure store hands back: the saved-accounts
// record, sign-in and renewal replies, online setups (and the access file written from them),
// setup links, administration rows, error replies and small-body replies. The first byte picks
// the reader; the rest is the reply body.

#include "fuzz_support.h"

#include "accounts/account_http.h"
#include "accounts/online_setup.h"
#include "accounts/saved_account.h"
#include "accounts/server_account.h"
#include "accounts/setup_link.h"
#include "models/small_body.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <exception>

namespace {

// Key=value files: every value on its own line.
void checkLines(const QString& file, int lines) { fuzz::check(file.count(QLatin1Char('\n')) == lines && file.endsWith('\n')); }

const QByteArray kSeed = QByteArray(32, '\x07');

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const quint8 which = input.u8();
    const QByteArray body = input.rest();
    const QJsonObject reply = jsonObjectOf(body);
    try {
        switch (which % 8) {
        case 0: {
            const SavedAccountsRecord record = SavedAccountsRecord::parse(QString::fromUtf8(body));
            for (const SavedAccount& account : record.accounts) {
                fuzz::check(account.seed.size() == 32);
                fuzz::check(SavedAccount::fromJson(account.toJson()).has_value());
            }
            break;
        }
        case 1: {
            SavedAccount account = SavedAccount::make(QStringLiteral("ann"), kSeed);
            account.applyPassReply(reply);
            fuzz::check(account.pass && !account.pass->isEmpty() && account.expiresAt);
            fuzz::check(DateTime::isUnixSecondsInRange(*account.expiresAt));
            break;
        }
        case 2:
            for (const OnlineSetup& setup : OnlineSetup::parseList(reply)) {
                fuzz::check(isValidSetupId(setup.id));
                if (const auto config = setup.setupAccessConfig()) checkLines(*config, 4);
            }
            break;
        case 3: {
            const SetupLink link = SetupLink::parse(reply);
            checkLines(link.config(QStringLiteral("https://accounts.example")), 3);
            break;
        }
        case 4:
            (void)ServerAccount::fromJson(reply);
            (void)maxViewersFrom(reply.value(QLatin1String("max_viewers")));
            break;
        case 5: (void)accountErrorFrom(400 + which, reply); break;
        case 6:
            (void)SmallBody::fromJson(reply);
            for (const QJsonValue& element : reply.value(QLatin1String("objects")).toArray())
                if (element.isObject()) (void)SmallBody::fromJson(element.toObject());
            break;
        default: {
            const SmallBodyEphemeris track = SmallBodyEphemeris::fromJson(reply);
            for (const SmallBodySample& sample : track.samples) {
                (void)track.atUnixSeconds(sample.t - 1);
                (void)track.atUnixSeconds(sample.t + 1);
            }
            (void)track.at(DateTime::fromMillisecondsSinceEpoch(qint64(which) << 40, true));
            break;
        }
        }
    } catch (const std::exception&) {
        // Refusals are the readers' way of saying no.
    }
    return 0;
}
