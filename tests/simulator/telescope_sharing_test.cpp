#include "sharing_peer.h"
#include "simulated_telescope.h"
#include "telescope_sharing.h"

#include "accounts/account_exception.h"
#include "astronomy/polar_align_math.h"
#include "accounts/korvo_account.h"
#include "catalogues/small_body_service.h"
#include "device/vantrel_commands.h"
#include "models/chat_record.h"
#include "platform/byte_codec.h"

#include "support/event_loop.h"
#include "support/manual_clock.h"
#include "support/task_runner.h"
#include "support/temporary_preferences.h"
#include "support/temporary_secure_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

using C = VantrelCommands;
constexpr int code(C command) {
    return vantrelCode(command);
}

// The users list as the wire carries it, read here on its own terms.
struct UsersList {
    QString lender;
    QString borrower;
    QList<QPair<QString, int>> users;

    std::optional<int> flagsOf(const QString& name) const {
        for (const auto& [who, flags] : users)
            if (who == name) return flags;
        return std::nullopt;
    }
    QStringList names() const {
        QStringList out;
        for (const auto& [who, flags] : users)
            out << who;
        return out;
    }
    bool anyoneInControl() const {
        for (const auto& [who, flags] : users)
            if (flags & 1) return true;
        return false;
    }
};

std::optional<UsersList> readUsers(const QByteArray& payload) {
    ByteReader reader(payload);
    UsersList list;
    list.lender = QString::fromUtf8(reader.bytes(reader.u8()));
    list.borrower = QString::fromUtf8(reader.bytes(reader.u8()));
    const int count = reader.u8();
    for (int i = 0; i < count; ++i) {
        const int flags = reader.u8();
        list.users.append({QString::fromUtf8(reader.bytes(reader.u8())), flags});
    }
    if (!reader.ok()) return std::nullopt;
    return list;
}

QByteArray nameField(const QByteArray& name) {
    return QByteArray(1, char(name.size())) + name;
}

// CONTROL_REQUEST: the kind byte and a name.
QByteArray request(quint8 kind, const QByteArray& name = {}) {
    return QByteArray(1, char(kind)) + nameField(name);
}
QPair<int, QString> readRequest(const QByteArray& payload) {
    if (payload.size() < 2) return {-1, QString()};
    return {quint8(payload[0]), QString::fromUtf8(payload.mid(2, quint8(payload[1])))};
}

// TRACKED_OBJECT: a name, a J2000 place and the force flag of a GoTo (without it, a poll).
QByteArray trackedObject(const QByteArray& name, double raHours, double decDeg, bool force) {
    ByteWriter writer(Endian::Little);
    writer.bytes(name.leftJustified(32, '\0', true)).f64(raHours).f64(decDeg).u8(0).u8(force ? 1 : 0);
    return writer.take();
}

struct ChatLine {
    quint32 id;
    int flags;
    QString name;
    QString text;
};
ChatLine readChat(QByteArrayView bytes) {
    const ChatRecord record = ChatRecord::read(bytes).value_or(ChatRecord{});
    return ChatLine{record.id, record.flags, QString::fromUtf8(record.name), QString::fromUtf8(record.text)};
}

class TelescopeSharingTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.install();
        telescope = std::make_unique<SimulatedTelescope>(options);
        ASSERT_TRUE(telescope->start());
    }

    // A peer signed in as the account (a guest when the name is empty), each on its own device.
    std::unique_ptr<SharingPeer> peer(const QString& account) {
        auto made = std::make_unique<SharingPeer>(*telescope, QStringLiteral("device-%1").arg(++_devices));
        if (!account.isEmpty()) made->signInAs(account);
        return made;
    }
    // A signed-in peer that took control.
    std::unique_ptr<SharingPeer> master(const QString& account) {
        std::unique_ptr<SharingPeer> made = peer(account);
        const std::optional<SharingPeer::Access> access = made->connect();
        EXPECT_TRUE(access && access->port == 5555 && made->handshakeRole()) << account.toStdString();
        return made;
    }
    // A signed-in (or guest) peer that watches.
    std::unique_ptr<SharingPeer> viewer(const QString& account, quint8 flags = 0) {
        std::unique_ptr<SharingPeer> made = peer(account);
        const std::optional<SharingPeer::Access> access = made->connect(flags);
        EXPECT_TRUE(access && access->port == 5556) << account.toStdString();
        return made;
    }

    // Waits for the users list pushed to the peer to satisfy the check; the last one seen.
    UsersList usersSeen(SharingPeer& peer, const std::function<bool(const UsersList&)>& check) {
        UsersList last;
        testing_support::waitUntil([&] {
            while (const std::optional<QByteArray> pushed = peer.take(code(C::GET_USERS), 0))
                if (const std::optional<UsersList> list = readUsers(*pushed)) last = *list;
            return check(last);
        });
        return last;
    }

    // Long enough for a dropped master's held seat to end.
    qint64 graceMs() const { return qint64(options.controlGraceSeconds) * 1000 + 1000; }
    // Once the server has taken in that the master's link is gone, the grace runs out.
    void outlastTheGrace() {
        ASSERT_TRUE(testing_support::waitUntil([&] { return telescope->sharing().controlHeld(); }));
        clock.advance(graceMs());
    }
    // The console's drop, once the server has taken in that the master's link is gone.
    void dropEveryLink() {
        telescope->console(QStringLiteral("drop"));
        ASSERT_TRUE(testing_support::waitUntil([&] { return telescope->sharing().controlHeld(); }));
    }

    ManualClock clock;
    SimulatorOptions options;
    std::unique_ptr<SimulatedTelescope> telescope;
    int _devices = 0;
};

TEST_F(TelescopeSharingTest, OneMasterAtATimeAndEveryoneSeesWhoIsConnectedOnEveryChange) {
    const std::unique_ptr<SharingPeer> observer = master(options.username);
    EXPECT_EQ(observer->handshakeRole(), 1);

    const std::unique_ptr<SharingPeer> visitor = peer(options.secondUsername);
    const std::optional<SharingPeer::Access> watching = visitor->connect();
    ASSERT_TRUE(watching);
    EXPECT_EQ(watching->port, 5556u);
    EXPECT_EQ(watching->role, 0);
    EXPECT_EQ(watching->result, 1) << "in use";
    EXPECT_EQ(watching->masterName, options.username);
    EXPECT_EQ(watching->userName, options.secondUsername);
    EXPECT_EQ(watching->ticket, QByteArray(32, '\0'));

    const std::unique_ptr<SharingPeer> guest = peer({});
    const std::optional<SharingPeer::Access> asGuest = guest->connect();
    ASSERT_TRUE(asGuest);
    EXPECT_EQ(asGuest->result, 4);
    EXPECT_TRUE(asGuest->userName.startsWith(QLatin1String("guest_")));

    // Everyone is told, the controller first: in control and signed in, signed in, a guest.
    for (SharingPeer* everyone : {observer.get(), visitor.get(), guest.get()}) {
        const UsersList list = usersSeen(*everyone, [](const UsersList& l) { return l.users.size() == 3; });
        EXPECT_EQ(list.names(), (QStringList{options.username, options.secondUsername, asGuest->userName}));
        EXPECT_EQ(list.flagsOf(options.username), 0x21);
        EXPECT_EQ(list.flagsOf(options.secondUsername), 0x20);
        EXPECT_EQ(list.flagsOf(asGuest->userName), 0x10);
        EXPECT_TRUE(list.lender.isEmpty() && list.borrower.isEmpty());
    }

    // The master's link ends: its seat waits for it a while, then the others see nobody in control,
    // and the next signed-in user takes it.
    observer->close();
    const std::optional<SharingPeer::Access> meanwhile = visitor->connect();
    ASSERT_TRUE(meanwhile);
    EXPECT_EQ(meanwhile->port, 5556u);
    EXPECT_EQ(meanwhile->masterName, options.username);
    outlastTheGrace();
    EXPECT_FALSE(usersSeen(*visitor, [](const UsersList& l) { return !l.anyoneInControl(); }).anyoneInControl());
    const std::optional<SharingPeer::Access> taking = visitor->connect();
    ASSERT_TRUE(taking);
    EXPECT_EQ(taking->port, 5555u);
    EXPECT_EQ(visitor->handshakeRole(), 1);
    EXPECT_EQ(telescope->sharing().controllerName(), options.secondUsername);
    EXPECT_EQ(usersSeen(*guest, [&](const UsersList& l) { return l.flagsOf(options.secondUsername) == 0x21; })
                  .flagsOf(options.secondUsername),
              0x21);
}

// A pass alone is not a login, nor is a ticket anyone's but its holder's, and a viewer's
// connection moves nothing.
TEST_F(TelescopeSharingTest, TheServerChecksEveryLoginTicketAndRightAsARealOneWould) {
    // Logins that get no control: a pass the account server never issued, a real pass signed by
    // another device, a pass that has run out.
    const std::unique_ptr<SharingPeer> forged = peer({});
    forged->usePass("made-up-pass");
    const std::unique_ptr<SharingPeer> otherKey = peer(options.username);
    otherKey->signWithAnotherKey();
    telescope->accounts().setPassLifetime(60);
    const std::unique_ptr<SharingPeer> expired = peer(options.username);
    telescope->accounts().setPassLifetime(30 * 86400);
    clock.advance(61'000);
    const struct {
        SharingPeer* who;
        int result;
    } refused[] = {{forged.get(), 7}, {otherKey.get(), 7}, {expired.get(), 8}};
    for (const auto& row : refused) {
        const std::optional<SharingPeer::Access> access = row.who->connect();
        ASSERT_TRUE(access);
        EXPECT_EQ(access->port, 5556u);
        EXPECT_EQ(access->result, row.result);
        EXPECT_TRUE(access->userName.startsWith(QLatin1String("guest_"))) << access->userName.toStdString();
    }
    EXPECT_TRUE(telescope->sharing().controllerName().isEmpty());

    const std::unique_ptr<SharingPeer> observer = peer(options.username);
    const std::optional<SharingPeer::Access> granted = observer->connect();
    ASSERT_TRUE(granted && observer->handshakeRole());
    // The ticket is good once, and only for its holder.
    const std::unique_ptr<SharingPeer> thief = peer({});
    EXPECT_FALSE(thief->presentTicket(granted->ticket));
    EXPECT_FALSE(thief->presentTicket(QByteArray(32, '\x5a')));
    thief->send(code(C::GET_HW_STATUS));
    EXPECT_FALSE(thief->got(code(C::GET_HW_STATUS))) << "a main-port connection without a ticket is not answered";

    // A viewer's GoTo is not carried out; its status requests are answered with the mount's state.
    const std::unique_ptr<SharingPeer> visitor = viewer(options.secondUsername);
    const double now = double(clock.nowUtcMicros()) / 1e6;
    // An hour east of the meridian, high up.
    const double ra = std::fmod(localSiderealHours(now, options.longitude) + 1.0, 24.0);
    visitor->send(code(C::TRACKED_OBJECT), trackedObject("Vega", ra, 40, true));
    EXPECT_FALSE(visitor->got(code(C::TRACKED_OBJECT)));
    EXPECT_EQ(telescope->mount().status(now), SimulatedMount::Status::idle);
    visitor->send(code(C::MOUNT_JOYSTICK_CONTROL), QByteArray(4, '\x01'));
    EXPECT_FALSE(visitor->got(code(C::MOUNT_JOYSTICK_CONTROL)));

    observer->send(code(C::TRACKED_OBJECT), trackedObject("Vega", ra, 40, true));
    ASSERT_TRUE(observer->take(code(C::TRACKED_OBJECT)));
    EXPECT_EQ(telescope->mount().status(now), SimulatedMount::Status::slewing);
    visitor->send(code(C::MOUNT_GET_STATUS));
    const std::optional<QByteArray> status = visitor->take(code(C::MOUNT_GET_STATUS));
    ASSERT_TRUE(status && !status->isEmpty());
    EXPECT_EQ(quint8(status->at(0)), quint8(SimulatedMount::Status::slewing)) << "the viewer sees the slew";
    visitor->send(code(C::TRACKED_OBJECT), trackedObject("Vega", 0, 0, false));
    EXPECT_TRUE(visitor->take(code(C::TRACKED_OBJECT))) << "a poll is a status request";
    visitor->send(code(C::GET_TRACKING_STATE));
    EXPECT_TRUE(visitor->take(code(C::GET_TRACKING_STATE)));
    EXPECT_EQ(telescope->mount().targetName(), QStringLiteral("Vega")) << "the poll moved nothing";

    // Lending and releasing are the master's.
    visitor->send(code(C::LEND_CONTROL), nameField("visitor"));
    EXPECT_EQ(visitor->take(code(C::LEND_CONTROL)), QByteArray(1, '\x01'));
    visitor->send(code(C::RELEASE_CONTROL));
    EXPECT_FALSE(visitor->got(code(C::RELEASE_CONTROL)));
    EXPECT_EQ(telescope->sharing().controllerName(), options.username);
}

TEST_F(TelescopeSharingTest, ARequestForControlReachesTheMasterAndItsAnswerTheAsker) {
    const std::unique_ptr<SharingPeer> observer = master(options.username);
    const std::unique_ptr<SharingPeer> visitor = viewer(options.secondUsername);
    const std::unique_ptr<SharingPeer> guest = viewer({});
    const auto answer = [](SharingPeer& who) {
        const std::optional<QByteArray> frame = who.take(code(C::CONTROL_REQUEST));
        return frame ? readRequest(*frame) : QPair<int, QString>{-1, QString()};
    };
    const QPair<int, QString> refused{5, QString()};
    const QPair<int, QString> sentToObserver{3, options.username};
    const QPair<int, QString> askedByVisitor{0, options.secondUsername};
    const QPair<int, QString> withdrawnByVisitor{1, options.secondUsername};

    guest->send(code(C::CONTROL_REQUEST), request(0));
    EXPECT_EQ(answer(*guest), refused) << "a guest may not ask";

    // Ask, withdraw.
    visitor->send(code(C::CONTROL_REQUEST), request(0));
    EXPECT_EQ(answer(*visitor), sentToObserver);
    EXPECT_EQ(answer(*observer), askedByVisitor);
    EXPECT_EQ(telescope->sharing().pendingRequests(), QStringList{options.secondUsername});
    visitor->send(code(C::CONTROL_REQUEST), request(1));
    EXPECT_EQ(answer(*observer), withdrawnByVisitor);
    EXPECT_TRUE(telescope->sharing().pendingRequests().isEmpty());

    // Ask, the master declines, naming the asker: the asker is told who turned it down.
    visitor->send(code(C::CONTROL_REQUEST), request(0));
    EXPECT_EQ(answer(*visitor), sentToObserver);
    EXPECT_EQ(answer(*observer), askedByVisitor);
    observer->send(code(C::CONTROL_REQUEST), request(2, "visitor"));
    EXPECT_EQ(answer(*visitor), (QPair<int, QString>{2, options.username}));
    // A viewer cannot decline for the master.
    visitor->send(code(C::CONTROL_REQUEST), request(0));
    EXPECT_EQ(answer(*visitor), sentToObserver);
    EXPECT_EQ(answer(*observer), askedByVisitor);
    guest->send(code(C::CONTROL_REQUEST), request(2, "visitor"));
    EXPECT_FALSE(visitor->got(code(C::CONTROL_REQUEST)));

    // Nobody answers: after a minute the asker is turned down and the master's list loses it.
    clock.advance(qint64(options.controlRequestSeconds) * 1000 + 1000);
    EXPECT_EQ(answer(*visitor), (QPair<int, QString>{2, QString()}));
    EXPECT_EQ(answer(*observer), withdrawnByVisitor);

    // With nobody in control there is nobody to ask: control is free.
    observer->close();
    outlastTheGrace();
    usersSeen(*visitor, [](const UsersList& l) { return !l.anyoneInControl(); });
    visitor->send(code(C::CONTROL_REQUEST), request(0));
    EXPECT_EQ(answer(*visitor), (QPair<int, QString>{4, QString()}));
}

TEST_F(TelescopeSharingTest, LentControlGoesToTheBorrowerAndBackToTheLenderHoweverItEnds) {
    std::unique_ptr<SharingPeer> observer = master(options.username);
    const std::unique_ptr<SharingPeer> visitor = viewer(options.secondUsername);
    const std::unique_ptr<SharingPeer> guest = viewer({});
    const auto lend = [&](const QByteArray& payload) {
        observer->send(code(C::LEND_CONTROL), payload);
        const std::optional<QByteArray> answer = observer->take(code(C::LEND_CONTROL));
        return answer && answer->size() == 1 ? int(quint8(answer->at(0))) : -1;
    };
    // Lends that cannot be made, and why.
    const struct {
        QByteArray payload;
        int answer;
    } refusals[] = {
        {QByteArray(), 3},                                       // no name
        {nameField("observer"), 3},                              // oneself
        {nameField("nobody"), 2},                                // not connected
        {nameField(telescope->sharing().sessions().last().name.toUtf8()), 2}, // a guest
    };
    for (const auto& row : refusals)
        EXPECT_EQ(lend(row.payload), row.answer) << row.payload.toStdString();

    // Lent: the borrower is told control is free for it; the lender's link commands nothing more,
    // and on coming back it hears whom it lent control to.
    const auto lendToVisitorAndLetHimTakeIt = [&] {
        ASSERT_EQ(lend(nameField("visitor")), 0);
        EXPECT_TRUE(visitor->take(code(C::MASTER_AVAILABLE)));
        observer->send(code(C::MOUNT_JOYSTICK_CONTROL), QByteArray(4, '\x01'));
        EXPECT_FALSE(observer->got(code(C::MOUNT_JOYSTICK_CONTROL)));
        const std::optional<SharingPeer::Access> back = observer->connect();
        ASSERT_TRUE(back);
        EXPECT_EQ(back->port, 5556u);
        EXPECT_EQ(back->result, 10) << "lent";
        EXPECT_EQ(back->masterName, options.secondUsername);
        const std::optional<SharingPeer::Access> taken = visitor->connect();
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->port, 5555u);
        EXPECT_EQ(visitor->handshakeRole(), 1);
    };
    lendToVisitorAndLetHimTakeIt();
    if (HasFatalFailure()) return;
    UsersList list = usersSeen(*guest, [&](const UsersList& l) { return l.flagsOf(options.secondUsername) == 0x29; });
    EXPECT_EQ(list.lender, options.username);
    EXPECT_EQ(list.borrower, options.secondUsername);
    EXPECT_EQ(list.flagsOf(options.secondUsername), 0x29) << "in control, has the key, signed in";
    EXPECT_EQ(list.flagsOf(options.username), 0x22) << "lent the key, signed in";
    // A borrower does not lend on.
    visitor->send(code(C::LEND_CONTROL), nameField("observer"));
    EXPECT_EQ(visitor->take(code(C::LEND_CONTROL)), QByteArray(1, '\x01'));
    guest->forget();

    // The lender takes it back.
    const std::optional<SharingPeer::Access> takenBack = observer->connect(SharingPeer::kTakeKeyBack);
    ASSERT_TRUE(takenBack);
    EXPECT_EQ(takenBack->port, 5555u);
    EXPECT_EQ(visitor->take(code(C::MASTER_REVOKED)), QByteArray(1, '\x02'));
    list = usersSeen(*guest, [&](const UsersList& l) { return l.flagsOf(options.username) == 0x21; });
    EXPECT_TRUE(list.lender.isEmpty() && list.borrower.isEmpty());
    ASSERT_TRUE(visitor->connect());

    // The borrower gives it back: the lender is told control is free for it, and takes it.
    lendToVisitorAndLetHimTakeIt();
    if (HasFatalFailure()) return;
    visitor->send(code(C::RELEASE_CONTROL));
    EXPECT_TRUE(visitor->take(code(C::RELEASE_CONTROL)));
    EXPECT_TRUE(observer->take(code(C::MASTER_AVAILABLE)));
    const std::optional<SharingPeer::Access> returned = observer->connect();
    ASSERT_TRUE(returned);
    EXPECT_EQ(returned->port, 5555u);
    ASSERT_TRUE(visitor->connect());

    // The borrower's link ends for longer than its seat is held (it signed out): the same.
    lendToVisitorAndLetHimTakeIt();
    if (HasFatalFailure()) return;
    visitor->close();
    outlastTheGrace();
    EXPECT_TRUE(observer->take(code(C::MASTER_AVAILABLE)));
    const std::optional<SharingPeer::Access> again = observer->connect();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->port, 5555u);
}

TEST_F(TelescopeSharingTest, AnAdministratorTakesControlOverAndTheMasterGetsItBackAfterwards) {
    const std::unique_ptr<SharingPeer> observer = master(options.username);
    const std::unique_ptr<SharingPeer> visitor = peer(options.secondUsername);
    const std::unique_ptr<SharingPeer> admin = peer(options.adminUsername);

    // Without the flag an administrator watches like anyone; an ordinary account's flag is no force.
    const std::optional<SharingPeer::Access> watching = admin->connect();
    ASSERT_TRUE(watching);
    EXPECT_EQ(watching->result, 1);
    const std::optional<SharingPeer::Access> notForced = visitor->connect(SharingPeer::kTakeControl);
    ASSERT_TRUE(notForced);
    EXPECT_EQ(notForced->port, 5556u);

    const std::optional<SharingPeer::Access> forced = admin->connect(SharingPeer::kTakeControl);
    ASSERT_TRUE(forced);
    EXPECT_EQ(forced->port, 5555u);
    EXPECT_EQ(forced->role, 2);
    EXPECT_EQ(admin->handshakeRole(), 2);
    EXPECT_EQ(observer->take(code(C::MASTER_REVOKED)), QByteArray(1, '\x01')) << "an admin took control";
    ASSERT_TRUE(observer->connect());
    EXPECT_EQ(usersSeen(*visitor, [&](const UsersList& l) { return l.flagsOf(options.adminUsername) == 0x25; })
                  .flagsOf(options.adminUsername),
              0x25);

    // An administrator's control is not lent, nor asked for.
    admin->send(code(C::LEND_CONTROL), nameField("visitor"));
    EXPECT_EQ(admin->take(code(C::LEND_CONTROL)), QByteArray(1, '\x01'));
    visitor->send(code(C::CONTROL_REQUEST), request(0));
    const std::optional<QByteArray> asked = visitor->take(code(C::CONTROL_REQUEST));
    ASSERT_TRUE(asked);
    EXPECT_EQ(readRequest(*asked).first, 6) << "cannot lend";

    // Released: the master it was taken from is told, and takes it back.
    admin->send(code(C::RELEASE_CONTROL));
    EXPECT_TRUE(admin->take(code(C::RELEASE_CONTROL)));
    EXPECT_TRUE(observer->take(code(C::MASTER_AVAILABLE)));
    EXPECT_FALSE(visitor->got(code(C::MASTER_AVAILABLE)));
    const std::optional<SharingPeer::Access> back = observer->connect();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->port, 5555u);
}

TEST_F(TelescopeSharingTest, TheSameWindowBackTakesItsControlFromItsStaleLinkAnotherDeviceDoesNot) {
    const std::unique_ptr<SharingPeer> observer = master(options.username);
    SharingPeer sameWindow(*telescope, QStringLiteral("device-1"));
    sameWindow.signInAs(options.username);
    const std::optional<SharingPeer::Access> again = sameWindow.connect();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->port, 5555u);
    EXPECT_TRUE(sameWindow.handshakeRole());
    EXPECT_EQ(observer->take(code(C::MASTER_REVOKED)), QByteArray(1, '\x00')) << "stale";

    const std::unique_ptr<SharingPeer> otherDevice = peer(options.username);
    const std::optional<SharingPeer::Access> elsewhere = otherDevice->connect();
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->port, 5556u);
    EXPECT_EQ(elsewhere->result, 1);
}

// A dropped link is a Wi-Fi hiccup as often as a window closed: the master's seat waits for the
// same window, and only after the grace does control go to whoever asks.
TEST_F(TelescopeSharingTest, ADroppedMastersSeatWaitsForItsWindowThroughTheGraceAndNoLonger) {
    const std::unique_ptr<SharingPeer> observer = master(options.username);
    const std::unique_ptr<SharingPeer> visitor = viewer(options.secondUsername);
    dropEveryLink();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(telescope->console(QStringLiteral("status"))
                    .contains(QStringLiteral("control observer (link lost, seat held)")));

    // The viewer is back first, asking for control the way a plain connection does: not its own.
    const std::optional<SharingPeer::Access> first = visitor->connect();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->port, 5556u);
    EXPECT_EQ(first->result, 1) << "in use";
    EXPECT_EQ(first->masterName, options.username);
    EXPECT_TRUE(
        usersSeen(*visitor, [&](const UsersList& l) { return l.flagsOf(options.username) == 0x21; }).anyoneInControl())
        << "the held seat is listed as in control";
    clock.advance(qint64(options.controlGraceSeconds) * 1000 / 2);
    const std::optional<SharingPeer::Access> back = observer->connect();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->port, 5555u);
    EXPECT_EQ(observer->handshakeRole(), 1);
    EXPECT_FALSE(telescope->sharing().controlHeld());

    // Not back within the grace: control is free and goes to whoever asks first.
    dropEveryLink();
    if (HasFatalFailure()) return;
    clock.advance(graceMs());
    EXPECT_TRUE(telescope->sharing().controllerName().isEmpty());
    const std::optional<SharingPeer::Access> taken = visitor->connect();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->port, 5555u);
    const std::optional<SharingPeer::Access> late = observer->connect();
    ASSERT_TRUE(late);
    EXPECT_EQ(late->port, 5556u);
    EXPECT_EQ(late->masterName, options.secondUsername);

    // The window back signed out gives its seat up at once: there is nothing to hold it for.
    dropEveryLink();
    if (HasFatalFailure()) return;
    SharingPeer signedOut(*telescope, QStringLiteral("device-2"));
    const std::optional<SharingPeer::Access> asGuest = signedOut.connect();
    ASSERT_TRUE(asGuest);
    EXPECT_EQ(asGuest->port, 5556u);
    EXPECT_TRUE(telescope->sharing().controllerName().isEmpty());
}

TEST_F(TelescopeSharingTest, ALoanOutlivesADropWithinTheGraceAndGoesBackToItsLenderAfterIt) {
    const std::unique_ptr<SharingPeer> observer = master(options.username);
    const std::unique_ptr<SharingPeer> visitor = viewer(options.secondUsername);
    observer->send(code(C::LEND_CONTROL), nameField("visitor"));
    ASSERT_EQ(observer->take(code(C::LEND_CONTROL)), QByteArray(1, '\0'));
    // The one offered control reads who lent it before the offer.
    ASSERT_TRUE(visitor->take(code(C::MASTER_AVAILABLE)));
    const QList<SharingPeer::Frame> frames = visitor->frames();
    const auto offer = std::find_if(frames.cbegin(), frames.cend(),
                                    [](const SharingPeer::Frame& f) { return f.code == code(C::MASTER_AVAILABLE); });
    ASSERT_NE(offer, frames.cbegin());
    ASSERT_EQ(std::prev(offer)->code, code(C::GET_USERS));
    const std::optional<UsersList> offeredWith = readUsers(std::prev(offer)->payload);
    ASSERT_TRUE(offeredWith);
    EXPECT_EQ(offeredWith->lender, options.username);
    EXPECT_EQ(offeredWith->borrower, options.secondUsername);
    ASSERT_TRUE(observer->connect());
    const std::optional<SharingPeer::Access> borrowed = visitor->connect();
    ASSERT_TRUE(borrowed && borrowed->port == 5555u);

    // Both links drop; both come back within the grace, the lender first: the loan stands.
    dropEveryLink();
    if (HasFatalFailure()) return;
    clock.advance(qint64(options.controlGraceSeconds) * 1000 - 2000);
    const std::optional<SharingPeer::Access> lender = observer->connect();
    ASSERT_TRUE(lender);
    EXPECT_EQ(lender->port, 5556u);
    EXPECT_EQ(lender->result, 10) << "lent";
    EXPECT_EQ(lender->masterName, options.secondUsername);
    const std::optional<SharingPeer::Access> borrower = visitor->connect();
    ASSERT_TRUE(borrower);
    EXPECT_EQ(borrower->port, 5555u);
    const UsersList list =
        usersSeen(*observer, [&](const UsersList& l) { return l.flagsOf(options.secondUsername) == 0x29; });
    EXPECT_EQ(list.lender, options.username);
    EXPECT_EQ(list.flagsOf(options.username), 0x22);

    // The borrower does not come back in time: the loan ends and its lender is offered control.
    dropEveryLink();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(observer->connect());
    observer->forget();
    clock.advance(graceMs());
    EXPECT_TRUE(observer->take(code(C::MASTER_AVAILABLE)));
    EXPECT_TRUE(telescope->sharing().borrowerName().isEmpty());
    const std::optional<SharingPeer::Access> returned = observer->connect();
    ASSERT_TRUE(returned);
    EXPECT_EQ(returned->port, 5555u);
}

TEST_F(TelescopeSharingTest, ChatGoesToEveryoneConnectedIsKeptForLaterOnesAndRefusesWhatItMust) {
    const std::unique_ptr<SharingPeer> observer = master(options.username);
    const std::unique_ptr<SharingPeer> visitor = viewer(options.secondUsername);
    const std::unique_ptr<SharingPeer> guest = viewer({});

    visitor->send(code(C::CHAT_MESSAGE), "Saturn is up");
    for (SharingPeer* everyone : {observer.get(), visitor.get(), guest.get()}) {
        const std::optional<QByteArray> record = everyone->take(code(C::CHAT_MESSAGE));
        ASSERT_TRUE(record);
        const ChatLine line = readChat(*record);
        EXPECT_EQ(line.id, 1u);
        EXPECT_EQ(line.name, options.secondUsername);
        EXPECT_EQ(line.text, QStringLiteral("Saturn is up"));
        EXPECT_EQ(line.flags, 0);
    }
    clock.advance(1000);
    observer->send(code(C::CHAT_MESSAGE), "Slewing there");
    const std::optional<QByteArray> fromMaster = visitor->take(code(C::CHAT_MESSAGE));
    ASSERT_TRUE(fromMaster);
    EXPECT_EQ(readChat(*fromMaster).flags, 1) << "the badge of the user in control";
    for (SharingPeer* others : {observer.get(), guest.get()})
        EXPECT_TRUE(others->take(code(C::CHAT_MESSAGE)));

    // Refusals, each with its byte to the sender alone.
    const struct {
        SharingPeer* who;
        QByteArray text;
        char refusal;
    } refusals[] = {
        {guest.get(), "hello", 3},                 // not signed in
        {visitor.get(), QByteArray(241, 'a'), 1},  // too long
        {visitor.get(), QByteArray(), 1},          // empty
        {visitor.get(), "   ", 1},                 // nothing but spaces
        {visitor.get(), "\xff\xfe", 1},            // not UTF-8
        {observer.get(), "and again", 2},          // a second message within the second
    };
    for (const auto& row : refusals) {
        row.who->send(code(C::CHAT_MESSAGE), row.text);
        EXPECT_EQ(row.who->take(code(C::CHAT_MESSAGE)), QByteArray(1, row.refusal)) << row.text.toStdString();
    }
    EXPECT_FALSE(guest->got(code(C::CHAT_MESSAGE))) << "nobody else heard of them";
    clock.advance(1000);
    visitor->send(code(C::CHAT_MESSAGE), QString(80, QChar(0x2605)).toUtf8());
    EXPECT_EQ(readChat(*visitor->take(code(C::CHAT_MESSAGE))).text, QString(80, QChar(0x2605))) << "240 bytes pass";

    // Whoever comes later reads the conversation, oldest first; the newest hundred are kept.
    const auto history = [&] {
        const std::unique_ptr<SharingPeer> later = viewer(options.adminUsername);
        later->send(code(C::CHAT_HISTORY));
        const std::optional<QByteArray> payload = later->take(code(C::CHAT_HISTORY));
        QList<ChatLine> lines;
        if (!payload) return lines;
        for (const QByteArrayView record : readChatHistory(*payload)) lines << readChat(record);
        return lines;
    };
    QList<ChatLine> lines = history();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].text, QStringLiteral("Saturn is up"));
    EXPECT_EQ(lines[1].text, QStringLiteral("Slewing there"));
    for (int i = 0; i < 100; ++i) {
        clock.advance(1000);
        visitor->send(code(C::CHAT_MESSAGE), QByteArray::number(i));
        ASSERT_TRUE(visitor->take(code(C::CHAT_MESSAGE)));
    }
    lines = history();
    ASSERT_EQ(lines.size(), 100);
    EXPECT_EQ(lines.first().text, QStringLiteral("0"));
    EXPECT_EQ(lines.last().id, 103u);
}

// The account side: the three accounts sign in, and the small bodies are served to signed
// requests only.
class SimulatorAccountsTest : public TelescopeSharingTest {
protected:
    void SetUp() override {
        TelescopeSharingTest::SetUp();
        prefs.store().setString(QLatin1String(KorvoAccount::kServerUrlKey), telescope->accountUrl());
        KorvoAccount::resetForTests();
        SmallBodyService::resetForTests();
    }
    void TearDown() override {
        KorvoAccount::resetForTests();
        SmallBodyService::resetForTests();
    }
    TemporaryPreferences prefs;
    TemporarySecureStore secure;
};

TEST_F(SimulatorAccountsTest, TheThreeAccountsSignInAndOnlySignedRequestsGetTheCometsAndAsteroids) {
    SmallBodyService& bodies = SmallBodyService::instance();
    const auto unsigned_ = testing_support::runUntilDone(bodies.loadComets(options.latitude, options.longitude));
    ASSERT_TRUE(unsigned_->errorAs<AccountException>());
    EXPECT_EQ(unsigned_->errorAs<AccountException>()->code, QStringLiteral("unauthorized"));

    const struct {
        QString user;
        QString password;
        bool admin;
    } accounts[] = {{options.username, options.password, false},
                    {options.secondUsername, options.secondPassword, false},
                    {options.adminUsername, options.adminPassword, true}};
    for (const auto& row : accounts) {
        testing_support::runTask(KorvoAccount::instance().signIn(row.user, row.password));
        EXPECT_TRUE(KorvoAccount::instance().isSignedIn()) << row.user.toStdString();
        EXPECT_EQ(KorvoAccount::instance().isAdmin(), row.admin) << row.user.toStdString();
    }

    const QList<SmallBody> comets = testing_support::runTask(bodies.loadComets(options.latitude, options.longitude));
    const QList<SmallBody> asteroids =
        testing_support::runTask(bodies.loadAsteroids(options.latitude, options.longitude));
    EXPECT_EQ(comets.size(), 3);
    EXPECT_EQ(asteroids.size(), 4);
    for (const SmallBody& comet : comets)
        EXPECT_TRUE(comet.isComet()) << comet.name.toStdString();
    const SmallBody vesta = testing_support::runTask(bodies.search(QStringLiteral("vesta"), 47, 8));
    EXPECT_EQ(vesta.name, QStringLiteral("Vesta"));
    const auto nothing = testing_support::runUntilDone(bodies.search(QStringLiteral("Oumuamua"), 47, 8));
    ASSERT_TRUE(nothing->errorAs<AccountException>());
    EXPECT_EQ(nothing->errorAs<AccountException>()->code, QStringLiteral("not_found"));

    // A track covers now, where the record says the comet is.
    const SmallBodyEphemeris track = testing_support::runTask(bodies.ephemeris(comets.first().id, 47, 8));
    const std::optional<SmallBodySample> here = track.at(DateTime::nowUtc());
    ASSERT_TRUE(here);
    EXPECT_TRUE(track.coversUnixSeconds(clock.nowUtcMicros() / 1'000'000));
    EXPECT_DOUBLE_EQ(here->raHours, comets.first().raHours);
    EXPECT_DOUBLE_EQ(here->decDeg, comets.first().decDeg);
}

} // namespace
