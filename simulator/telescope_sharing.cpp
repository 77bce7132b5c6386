/*
 * Decides which connection may command the telescope and which ones only watch. An access request
 * goes through decide, which either reserves the single control seat with a random ticket for the
 * main port or enters a viewer session on the broadcast port; handshake then exchanges the ticket
 * for the controlling session. A loan, a standing offer and the pending requests are kept beside
 * the seat. When control ends, endControl and offer pass it on, while timers limit how long
 * tickets, offers, requests and held seats last. Changes reach the clients as a users list, mostly
 * queued until the current frame is answered.
 */
#include "telescope_sharing.h"

#include "status_requests.h"

#include "accounts/korvo_account.h"
#include "device/vantrel_commands.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/timer.h"
#include "support/fake_account_server.h"

#include <QRandomGenerator>

#include <algorithm>

namespace {

using C = VantrelCommands;
using Decision = FakeVantrelAccessServer::Decision;
using AccessRequest = FakeVantrelAccessServer::AccessRequest;

// The access outcomes the server answers with (the wire byte).
constexpr quint8 kGranted = 0;
constexpr quint8 kInUse = 1;
constexpr quint8 kGuestAccess = 4;
constexpr quint8 kViewOnly = 5;
constexpr quint8 kBadPass = 7;
constexpr quint8 kPassExpired = 8;
constexpr quint8 kLent = 10;
// Why control was taken away (MASTER_REVOKED).
constexpr quint8 kRevokedStale = 0;
constexpr quint8 kRevokedAdminTakeover = 1;
constexpr quint8 kRevokedTakenBack = 2;
// CONTROL_REQUEST kinds.
constexpr quint8 kAsk = 0;
constexpr quint8 kAskCancel = 1;
constexpr quint8 kAskDecline = 2;
constexpr quint8 kAskSent = 3;
constexpr quint8 kAskFree = 4;
constexpr quint8 kAskRefused = 5;
constexpr quint8 kAskCannotLend = 6;
// LEND_CONTROL answers.
constexpr quint8 kLendOk = 0;
constexpr quint8 kLendNotAllowed = 1;
constexpr quint8 kLendNotWatching = 2;
constexpr quint8 kLendInvalid = 3;

constexpr int kTicketBytes = 32;
// Names on the wire are one length byte and the bytes.
constexpr int kMaxNameBytes = 255;
// The users list carries its count in one byte.
constexpr int kMaxListedUsers = 255;

// These are bits, combined for each entry of the users list: a signed-in borrower in control has 1
// + 8 + 32 = 41.
constexpr quint8 kHoldsControl = 1;
constexpr quint8 kLentControl = 2;
constexpr quint8 kAdministrator = 4;
constexpr quint8 kBorrowedControl = 8;
constexpr quint8 kGuest = 16;
constexpr quint8 kSignedIn = 32;

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The cut comes before the length byte is written, so the length always fits: a name of 300 bytes
// goes out as 255 and its first 255 bytes.
QByteArray nameField(const QString& name) {
    const QByteArray bytes = name.toUtf8().left(kMaxNameBytes);
    return QByteArray(1, char(bytes.size())) + bytes;
}

// The length byte is there even without a name, so a bare kAskFree answer is the two bytes 4 and
// 0.
QByteArray requestFrame(quint8 kind, const QString& name = {}) {
    return QByteArray(1, char(kind)) + nameField(name);
}

QByteArray oneByte(quint8 byte) {
    return QByteArray(1, char(byte));
}

// admits lets these through from any session, viewers and guests included, so the handlers for
// lending, releasing and requesting must check the sender's rights themselves.
bool isSharingCommand(int code) {
    for (C command : {C::GET_USERS, C::CHAT_MESSAGE, C::CHAT_HISTORY, C::CONTROL_REQUEST, C::LEND_CONTROL,
                      C::RELEASE_CONTROL})
        if (code == vantrelCode(command)) return true;
    return false;
}

} // namespace

TelescopeSharing::TelescopeSharing(FakeVantrelAccessServer& server, FakeAccountServer& accounts, Settings settings,
                                   QObject* parent)
    : QObject(parent), _server(server), _accounts(accounts), _settings(settings), _ticketTimer(new Timer(this)),
      _offerTimer(new Timer(this)), _askTimer(new Timer(this)), _graceTimer(new Timer(this)) {
    // The challenge is checked with the device key the account server issued the pass for.
    _server.requireSignatureBy(
        [this](const AccessRequest& request) -> std::optional<QByteArray> {
            const std::optional<FakeAccountServer::PassDetails> pass = _accounts.passDetails(request.pass);
            if (!pass) return std::nullopt;
            return pass->deviceKey;
        },
        KorvoAccount::telescopeSigningContext());
    _server.decide = [this](const AccessRequest& request) { return decide(request); };
    _server.handshake = [this](const Peer& peer, const QByteArray& ticket) { return handshake(peer, ticket); };
    _server.admit = [this](const Peer& peer, int code, const QByteArray& payload) {
        return admits(peer, code, payload);
    };
    connect(&_server, &FakeVantrelAccessServer::connectionClosed, this, [this](Peer peer) { closed(peer); });

    _server.setReply(vantrelCode(C::GET_USERS),
                     [this](const QByteArray&) -> std::optional<QByteArray> { return usersReply(); });
    _server.setReply(vantrelCode(C::LEND_CONTROL),
                     [this](const QByteArray& payload) -> std::optional<QByteArray> { return lend(payload); });
    _server.setReply(vantrelCode(C::RELEASE_CONTROL),
                     [this](const QByteArray&) -> std::optional<QByteArray> { return release(); });
    _server.setReply(vantrelCode(C::CONTROL_REQUEST),
                     [this](const QByteArray& payload) { return controlRequest(payload); });

    // A ticket nobody showed on the main port in time frees control again.
    connect(_ticketTimer, &Timer::timeout, this, [this] {
        _ticketTimer->stop();
        // A held seat has no peer either, but it belongs to the grace timer, so it is left out
        // here.
        if (_control && !_control->peer && !_control->held) {
            _control.reset();
            endControl();
        }
        pushUsers();
    });
    // A dropped master that did not come back in time: its control ends as if it had left.
    connect(_graceTimer, &Timer::timeout, this, [this] {
        _graceTimer->stop();
        // grant replaces _control without stopping this timer, so the test for held keeps a late
        // firing off a seat that has been claimed again.
        if (_control && _control->held) {
            _control.reset();
            endControl();
        }
        pushUsers();
    });
    // Control offered and not taken up: a borrower who never came ends the lend, and the lender
    // is offered it back; anyone else's offer lapses and control is free.
    connect(_offerTimer, &Timer::timeout, this, [this] {
        _offerTimer->stop();
        // Cleared before the offer to the lender below, which sets it anew; the other way round
        // the new offer would be lost. By then _lend is gone, so if the lender does not come
        // either, the next firing leaves control free.
        _offeredTo.reset();
        if (_lend && !_control) {
            const QString lender = _lend->lender;
            _lend.reset();
            offer(lender);
        }
        pushUsers();
    });
    connect(_askTimer, &Timer::timeout, this, [this] { expireAsks(); });
    // Deadlines are looked at once a second, so a request can outlast its own by about that much.
    _askTimer->startPeriodic(1000);
}

TelescopeSharing::~TelescopeSharing() {
    _server.decide = [](const AccessRequest&) { return Decision{}; };
    _server.handshake = nullptr;
    _server.admit = nullptr;
}

QString TelescopeSharing::controllerName() const {
    return _control ? _control->name : QString();
}
QString TelescopeSharing::lenderName() const {
    return _lend ? _lend->lender : QString();
}
QString TelescopeSharing::borrowerName() const {
    return _lend ? _lend->borrower : QString();
}

// Empty also while a granted ticket is unused or a dropped master's seat is held, although
// controllerName gives a name in both cases.
std::optional<TelescopeSharing::Peer> TelescopeSharing::controllerConnection() const {
    return _control ? _control->peer : std::nullopt;
}

std::optional<TelescopeSharing::Session> TelescopeSharing::session(const Peer& peer) const {
    for (const Session& session : _sessions)
        if (session.peer == peer) return session;
    return std::nullopt;
}

// Unlike session, this gives the entry itself so that its inControl flag can be changed. The
// pointer is good only until _sessions next grows or shrinks.
TelescopeSharing::Session* TelescopeSharing::find(const Peer& peer) {
    for (Session& session : _sessions)
        if (session.peer == peer) return &session;
    return nullptr;
}

QStringList TelescopeSharing::pendingRequests() const {
    QStringList names;
    for (const Ask& request : _asks)
        names << request.name;
    return names;
}

QString TelescopeSharing::nextGuestName() {
    return QStringLiteral("guest_%1").arg(++_guests);
}

// --- Access ----------------------------------------------------------------------------------------

Decision TelescopeSharing::decide(const AccessRequest& request) {
    // Works out who is asking, then tries the claims in order: the same window returning, a lender
    // taking control back, an administrator taking over, and last a seat that is free or offered
    // to this name. The first that fits returns a grant. Everything else ends as a viewer session,
    // even after a bad or expired pass.
    Decision decision;
    Session who;
    who.peer = {FakeVantrelAccessServer::kBroadcast, request.connection};
    const bool accountForm = request.form == 3 && !request.pass.isEmpty();
    const std::optional<FakeAccountServer::PassDetails> pass =
        accountForm ? _accounts.passDetails(request.pass) : std::nullopt;
    // Only a request without an account pass is marked as a guest. A failed pass leaves both guest
    // and account unset, so that session gets a guest_ name but neither flag in the users list.
    if (!accountForm) {
        who.guest = true;
        decision.result = kGuestAccess;
    } else if (!pass) {
        decision.result = kBadPass;
    } else if (pass->expired) {
        decision.result = kPassExpired;
    } else if (!request.signatureValid) {
        // A pass alone proves nothing: the device it was issued to signs the challenge.
        decision.result = kBadPass;
    } else {
        who.account = true;
        who.name = pass->username;
        who.admin = pass->role == QLatin1String("admin");
        decision.result = kViewOnly;
    }
    if (!who.account) who.name = nextGuestName();
    // The window whose seat is held is back without claiming it (signed out, or asking to watch):
    // there is nothing left to hold it for.
    const bool claimsHeldSeat = who.account && !request.viewOnly && _control && sameName(_control->name, who.name);
    // Another device's request leaves the hold to the grace timer. A different account on the same
    // device does end it, because only the holder's name claims the seat. endControl may then have
    // offered control to a lender or former master, which the checks below take into account.
    if (controlHeld() && _control->deviceId == request.deviceId && !claimsHeldSeat) {
        _graceTimer->stop();
        _control.reset();
        endControl();
    }

    if (who.account && !request.viewOnly) {
        const bool sameWindow =
            _control && sameName(_control->name, who.name) && _control->deviceId == request.deviceId;
        // Name and device must both match. The same account on a second device is not the same
        // window and finds the seat in use, unless one of the later claims fits.
        if (sameWindow) {
            // The same window back (its old link may still look open here, or its seat is held):
            // the old link goes, and the seat is as it was: the loan, the master an administrator
            // took it from, the requests waiting for an answer.
            const std::optional<QString> returnTo = _returnTo;
            const QList<Ask> asks = _asks;
            revoke(kRevokedStale);
            // grant clears _returnTo and, through dropAsks, _asks, which is why both are copied
            // first and put back after it. _lend is not touched, so grant finds again that a
            // borrower is a borrower.
            Decision back = grant(who, request.deviceId);
            _returnTo = returnTo;
            _asks = asks;
            return back;
        }
        if (request.takeKeyBack && _lend && sameName(_lend->lender, who.name)) {
            // The borrower may not have taken up the offer yet. Then there is no control to
            // revoke, and grant withdraws the offer.
            revoke(kRevokedTakenBack);
            _lend.reset();
            return grant(who, request.deviceId);
        }
        if (request.takeControl && who.admin) {
            // The master who had it gets it back once the administrator lets go.
            const QString owner = _lend ? _lend->lender : !_offeredTo ? controllerName() : *_offeredTo;
            // The owner has to be read before this, since revoke clears _control. During a loan it
            // is the lender, so taking over from a borrower later returns control to the lender
            // and not to the borrower.
            revoke(kRevokedAdminTakeover);
            _lend.reset();
            Decision taken = grant(who, request.deviceId);
            // Set after grant, which would clear it. An administrator taking over from another
            // window of the same account leaves nobody to return control to.
            if (!owner.isEmpty() && !sameName(owner, who.name)) _returnTo = owner;
            return taken;
        }
        // A standing offer reserves the empty seat: until it lapses, only the offered name is
        // granted control here.
        if (_offeredTo ? sameName(*_offeredTo, who.name) : !_control) return grant(who, request.deviceId);
        decision.result = _lend ? kLent : kInUse;
    }
    viewerDecision(decision);
    decision.userName = who.name.toUtf8();
    _sessions.append(who);
    pushUsersLater(who.peer);
    return decision;
}

// Fills in what viewers have in common and leaves result as decide set it, so a failed pass, a
// busy seat and a plain wish to watch all lead to the broadcast port but tell the client different
// reasons.
void TelescopeSharing::viewerDecision(Decision& decision) const {
    decision.port = FakeVantrelAccessServer::kBroadcast;
    decision.role = 0;
    decision.ticket = QByteArray(kTicketBytes, '\0');
    // While control is lent, the borrower is who has it.
    const QString master = _lend ? _lend->borrower : _offeredTo ? *_offeredTo : controllerName();
    decision.masterName = master.toUtf8();
}

// Reserves the seat before the client has reached the main port: _control exists from here on
// without a peer, so others already find it taken. Either handshake fills in the peer or the
// ticket timer frees the seat. Callers must have ended any earlier control, because it is
// overwritten here without telling its connection.
Decision TelescopeSharing::grant(const Session& who, const QString& deviceId) {
    _offerTimer->stop();
    _offeredTo.reset();
    _returnTo.reset();
    dropAsks();
    QByteArray ticket(kTicketBytes, '\0');
    QRandomGenerator::global()->generate(ticket.begin(), ticket.end());
    Control control;
    control.name = who.name;
    control.admin = who.admin;
    control.deviceId = deviceId;
    // Whether control is borrowed follows from the loan, so _lend must be up to date before grant
    // is called.
    control.borrowed = _lend && sameName(_lend->borrower, who.name);
    control.ticket = ticket;
    _control = control;
    _ticketTimer->start(_settings.ticketSeconds * 1000);

    Decision decision;
    decision.port = FakeVantrelAccessServer::kMain;
    decision.role = who.admin ? 2 : 1;
    decision.result = kGranted;
    decision.ticket = ticket;
    decision.userName = who.name.toUtf8();
    decision.masterName = who.name.toUtf8();
    pushUsersLater();
    return decision;
}

// Takes the seat away without passing it on; the caller grants it next, so endControl and its
// offers are not wanted. The old connection stays as a session with viewer rights, and when it
// closes later, closed no longer takes it for the controller. An unused ticket is void too.
void TelescopeSharing::revoke(quint8 reason) {
    if (!_control) return;
    if (_control->peer) {
        _server.sendTo(*_control->peer, vantrelCode(C::MASTER_REVOKED), oneByte(reason));
        if (Session* old = find(*_control->peer)) old->inControl = false;
    }
    _control.reset();
    _ticketTimer->stop();
}

std::optional<quint8> TelescopeSharing::handshake(const Peer& peer, const QByteArray& ticket) {
    // A ticket works once. It is cleared on use, and the test for an empty one keeps an empty
    // ticket from matching a held seat, which has no peer either. A returning master therefore
    // needs a new ticket from decide.
    if (!_control || _control->peer || _control->ticket.isEmpty() || ticket != _control->ticket) return std::nullopt;
    _ticketTimer->stop();
    _control->ticket.clear();
    _control->peer = peer;
    // This is a second session for the user, on the main port; a viewer connection still open
    // keeps its own entry until it closes.
    Session who;
    who.peer = peer;
    who.name = _control->name;
    who.account = true;
    who.admin = _control->admin;
    who.inControl = true;
    _sessions.append(who);
    // Requests made while the master was on its way reach it now.
    for (const Ask& request : std::as_const(_asks))
        _server.sendTo(peer, vantrelCode(C::CONTROL_REQUEST), requestFrame(kAsk, request.name));
    pushUsersLater(peer);
    return quint8(_control->admin ? 2 : 1);
}

void TelescopeSharing::closed(const Peer& peer) {
    // Read first, because the steps below clear the seat's peer.
    const bool wasController = _control && _control->peer == peer;
    // Runs backwards because removing an entry shifts the ones after it. The master is told of a
    // withdrawn request only if it is not the one leaving.
    for (qsizetype i = _asks.size() - 1; i >= 0; --i) {
        if (!(_asks[i].peer == peer)) continue;
        if (!wasController && _control && _control->peer)
            _server.sendTo(*_control->peer, vantrelCode(C::CONTROL_REQUEST), requestFrame(kAskCancel, _asks[i].name));
        _asks.removeAt(i);
    }
    _sessions.removeIf([&](const Session& session) { return session.peer == peer; });
    if (wasController && _settings.graceSeconds > 0) {
        // A server cannot tell a Wi-Fi hiccup from a window closed for good: the seat waits a while
        // for the same window to come back before control goes to anyone else.
        _control->peer.reset();
        _control->held = true;
        // While the seat is held, _control stays set: others are told it is in use, and new
        // requests are stored until the master's next handshake delivers them.
        _graceTimer->start(_settings.graceSeconds * 1000);
    } else if (wasController) {
        _control.reset();
        endControl();
    }
    pushUsersLater();
}

// Control has ended: a borrower's goes back to its lender, an administrator's to the master it
// took it from; otherwise it is free.
void TelescopeSharing::endControl() {
    // Callers clear _control before coming here. With neither a loan nor a former master, nothing
    // is offered and the next signed-in user who claims control gets it.
    dropAsks();
    if (_lend) {
        const QString lender = _lend->lender;
        // The name is copied because the loan goes before the offer is made: offer sends the users
        // list, which must no longer show a lender and borrower.
        _lend.reset();
        offer(lender);
    } else if (_returnTo) {
        const QString owner = *std::exchange(_returnTo, std::nullopt);
        offer(owner);
    }
}

// Only invites: the seat stays empty until the named user asks for access again and decide grants
// it. Every signed-in viewer window of that name is told. If none is connected, the offer still
// stands until its timer runs out.
void TelescopeSharing::offer(const QString& name) {
    _offeredTo = name;
    _offerTimer->start(_settings.offerSeconds * 1000);
    for (const Session& session : std::as_const(_sessions)) {
        if (!session.account || session.peer.port != FakeVantrelAccessServer::kBroadcast ||
            !sameName(session.name, name))
            continue;
        // The users list first, so that the one offered control reads who lent it.
        _server.sendTo(session.peer, vantrelCode(C::GET_USERS), usersReply());
        _server.sendTo(session.peer, vantrelCode(C::MASTER_AVAILABLE), {});
    }
}

// --- Lending and releasing -------------------------------------------------------------------------

QByteArray TelescopeSharing::lend(const QByteArray& payload) {
    const std::optional<Peer> from = _server.sender();
    if (!from || !_control || _control->peer != *from) return oneByte(kLendNotAllowed);
    // Only a master's own control is lent: not an administrator's, not a borrower's.
    if (_control->admin || _control->borrowed) return oneByte(kLendNotAllowed);
    // The payload is a length byte and the name. Length 3 needs at least 4 bytes in all; a length
    // of 5 with only 4 bytes is refused.
    if (payload.isEmpty() || payload.size() < 1 + quint8(payload[0])) return oneByte(kLendInvalid);
    const QString name = QString::fromUtf8(payload.mid(1, quint8(payload[0]))).trimmed();
    if (name.isEmpty() || sameName(name, _control->name)) return oneByte(kLendInvalid);
    const auto watching = std::find_if(_sessions.cbegin(), _sessions.cend(), [&](const Session& session) {
        return session.account && session.peer.port == FakeVantrelAccessServer::kBroadcast &&
               sameName(session.name, name);
    });
    if (watching == _sessions.cend()) return oneByte(kLendNotWatching);
    // Must come before _control is cleared, which holds the lender's name, and before the offer,
    // whose users list reads the loan. The borrower is stored as the session spells the name, not
    // as the payload did.
    _lend = Lend{_control->name, watching->name};
    // The lender's main connection stays open, but admits now lets it send only status requests
    // and sharing commands.
    if (Session* lender = find(*from)) lender->inControl = false;
    _control.reset();
    _returnTo.reset();
    dropAsks();
    offer(_lend->borrower);
    pushUsersLater();
    return oneByte(kLendOk);
}

std::optional<QByteArray> TelescopeSharing::release() {
    const std::optional<Peer> from = _server.sender();
    // A release from a connection not in control gets no answer and changes nothing.
    if (!from || !_control || _control->peer != *from) return std::nullopt;
    if (Session* master = find(*from)) master->inControl = false;
    // Giving control up on purpose skips the grace period and goes straight to whoever is next.
    _control.reset();
    endControl();
    pushUsersLater();
    return oneByte(1);
}

// --- Requests for control --------------------------------------------------------------------------

std::optional<QByteArray> TelescopeSharing::controlRequest(const QByteArray& payload) {
    const std::optional<Peer> from = _server.sender();
    const Session* asker = from ? find(*from) : nullptr;
    // A frame is the kind, a length byte and the name, so a decline naming a three-letter user
    // takes at least 5 bytes. Kinds 3 to 6 are this side's own answers; they get past this check
    // but end in the default case without a reply.
    if (!asker || payload.size() < 2 || quint8(payload[0]) > kAskCannotLend ||
        payload.size() < 2 + quint8(payload[1]))
        return std::nullopt;
    const quint8 kind = quint8(payload[0]);
    const QString name = QString::fromUtf8(payload.mid(2, quint8(payload[1])));
    switch (kind) {
    case kAsk: {
        if (asker->inControl || !asker->account || asker->peer.port != FakeVantrelAccessServer::kBroadcast)
            return requestFrame(kAskRefused);
        // With no master there is nobody to ask: the answer names the user holding an offer, or
        // says that control is free to claim.
        if (!_control) return _offeredTo ? requestFrame(kAskCannotLend, *_offeredTo) : requestFrame(kAskFree);
        if (_control->admin || _control->borrowed) return requestFrame(kAskCannotLend, _control->name);
        // Asking again from the same connection neither extends the deadline nor disturbs the
        // master twice, but is still answered as sent.
        const bool known = std::any_of(_asks.cbegin(), _asks.cend(), [&](const Ask& a) { return a.peer == *from; });
        if (!known) {
            // The deadline is on the monotonic clock: asked at 5000 ms with 30 seconds allowed,
            // the request runs out at 35000 ms.
            _asks.append({asker->name, *from, Clock::instance().monotonicMs() + _settings.requestSeconds * 1000});
            // Without a peer the master is still on its way or its seat is held; the request waits
            // in _asks until handshake delivers it.
            if (_control->peer)
                _server.sendTo(*_control->peer, vantrelCode(C::CONTROL_REQUEST), requestFrame(kAsk, asker->name));
        }
        return requestFrame(kAskSent, _control->name);
    }
    case kAskCancel: {
        const qsizetype withdrawn = _asks.removeIf([&](const Ask& a) { return a.peer == *from; });
        // The master hears of it only if a request was really pending.
        if (withdrawn && _control && _control->peer)
            _server.sendTo(*_control->peer, vantrelCode(C::CONTROL_REQUEST), requestFrame(kAskCancel, asker->name));
        return std::nullopt;
    }
    // Turns down the requests of every window under the given name. There is no kind for saying
    // yes: the master does that with LEND_CONTROL, which drops all pending requests.
    case kAskDecline: {
        if (!asker->inControl) return std::nullopt;
        for (qsizetype i = _asks.size() - 1; i >= 0; --i) {
            if (!sameName(_asks[i].name, name)) continue;
            _server.sendTo(_asks[i].peer, vantrelCode(C::CONTROL_REQUEST), requestFrame(kAskDecline, asker->name));
            _asks.removeAt(i);
        }
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

// Requests for control are made to one master; when control changes hands they end, which the
// askers see in the users list.
void TelescopeSharing::dropAsks() {
    _asks.clear();
}

// A request nobody answered is turned down for the master, who is told it was withdrawn.
void TelescopeSharing::expireAsks() {
    const qint64 now = Clock::instance().monotonicMs();
    for (qsizetype i = _asks.size() - 1; i >= 0; --i) {
        if (_asks[i].deadlineMs > now) continue;
        // Taken out as a copy, since its peer and name are still needed for the two messages.
        const Ask expired = _asks.takeAt(i);
        // The empty name sets this apart from a refusal by the master, which carries the master's
        // name.
        _server.sendTo(expired.peer, vantrelCode(C::CONTROL_REQUEST), requestFrame(kAskDecline));
        if (_control && _control->peer)
            _server.sendTo(*_control->peer, vantrelCode(C::CONTROL_REQUEST), requestFrame(kAskCancel, expired.name));
    }
}

// --- Users and rights ------------------------------------------------------------------------------

QByteArray TelescopeSharing::usersReply() const {
    QList<QPair<QString, quint8>> users;
    // The holder is listed from _control, not from its session, because a held seat has no session
    // any more. A ticket not yet used is not listed.
    if (_control && (_control->peer || _control->held)) {
        users.append({_control->name, quint8(kHoldsControl | kSignedIn | (_control->admin ? kAdministrator : 0) |
                                             (_control->borrowed ? kBorrowedControl : 0))});
    }
    for (const Session& session : _sessions) {
        // Main-port sessions are skipped so that the holder's own connection does not add a second
        // entry, which also leaves out a former master still connected there.
        if (session.peer.port != FakeVantrelAccessServer::kBroadcast) continue;
        quint8 flags = 0;
        if (session.guest) flags |= kGuest;
        if (session.account) flags |= kSignedIn;
        if (session.admin) flags |= kAdministrator;
        if (_lend && session.account && sameName(session.name, _lend->lender)) flags |= kLentControl;
        users.append({session.name, flags});
    }
    // The holder was added first, so the cut never drops it.
    users = users.mid(0, kMaxListedUsers);
    ByteWriter writer;
    // Lender, borrower and count come first, then flags and name for each user. With no loan and
    // one viewer, guest_1, that is 0, 0, 1, 16, 7 and the seven letters: 12 bytes.
    writer.bytes(nameField(lenderName())).bytes(nameField(borrowerName())).u8(quint8(users.size()));
    for (const auto& [name, flags] : users)
        writer.u8(flags).bytes(nameField(name));
    return writer.take();
}

bool TelescopeSharing::admits(const Peer& peer, int code, const QByteArray& payload) const {
    const std::optional<Session> who = session(peer);
    // A connection that has no session yet, or has lost it, gets nothing through, not even a
    // status request.
    if (!who) return false;
    if (isSharingCommand(code) || who->inControl) return true;
    return StatusRequests::isStatusRequest(code, payload);
}

void TelescopeSharing::sendToSessions(int code, const QByteArray& payload) {
    for (const Session& session : std::as_const(_sessions))
        _server.sendTo(session.peer, code, payload);
}

// After the frame that changed it has been answered, so a client reads its access decision first.
void TelescopeSharing::pushUsersLater(std::optional<Peer> newcomer) {
    // A connection let in gets the list even when nothing changed for the others: a master back
    // on its held seat finds the list it left.
    if (newcomer) _newcomers.append(*newcomer);
    // The newcomer is noted before this return, so it is served by a push that is already queued.
    // Several changes within one frame go out as a single list.
    if (_pushPending) return;
    _pushPending = true;
    QMetaObject::invokeMethod(this, [this] { pushUsers(); }, Qt::QueuedConnection);
}

void TelescopeSharing::pushUsers() {
    // A timer may call this directly while a queued call is still waiting. The queued one then
    // finds the list unchanged and, without newcomers, sends nothing.
    _pushPending = false;
    const QByteArray users = usersReply();
    const QList<Peer> newcomers = std::exchange(_newcomers, {});
    if (users == _lastUsers) {
        // A newcomer may have disconnected between being noted and this push, so its session is
        // looked up again.
        for (const Peer& peer : newcomers)
            if (session(peer)) _server.sendTo(peer, vantrelCode(C::GET_USERS), users);
        return;
    }
    _lastUsers = users;
    sendToSessions(vantrelCode(C::GET_USERS), users);
}

QString TelescopeSharing::describe() const {
    QStringList watching;
    for (const Session& session : _sessions)
        if (session.peer.port == FakeVantrelAccessServer::kBroadcast) watching << session.name;
    QString control = _control ? _control->name : QStringLiteral("nobody");
    if (_lend) control += QStringLiteral(" (lent by %1)").arg(_lend->lender);
    if (_offeredTo) control += QStringLiteral(" (offered to %1)").arg(*_offeredTo);
    if (controlHeld()) control += QStringLiteral(" (link lost, seat held)");
    return QStringLiteral("control %1; watching: %2; asking: %3")
        .arg(control, watching.isEmpty() ? QStringLiteral("nobody") : watching.join(QStringLiteral(", ")),
             _asks.isEmpty() ? QStringLiteral("nobody") : pendingRequests().join(QStringLiteral(", ")));
}
