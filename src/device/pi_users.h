#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// One user at the telescope, as the users list reports it.
class PiUser {
public:
    static constexpr quint8 kHoldsControl = 1;
    static constexpr quint8 kLentControl = 2;
    static constexpr quint8 kAdministrator = 4;
    static constexpr quint8 kBorrowedControl = 8;
    static constexpr quint8 kGuest = 16;
    static constexpr quint8 kSignedIn = 32;

    PiUser(QString name, quint8 flags) : _name(std::move(name)), _flags(flags) {}

    const QString& name() const { return _name; }
    quint8 flags() const { return _flags; }
    bool holdsControl() const { return _flags & kHoldsControl; }
    bool isGuest() const { return _flags & kGuest; }
    bool isSignedIn() const { return _flags & kSignedIn; }

    bool operator==(const PiUser&) const = default;

private:
    QString _name;
    quint8 _flags;
};

// The users at the telescope and who lent control to whom. Immutable.
class PiUsers {
public:
    PiUsers() = default;
    PiUsers(QString lenderName, QString borrowerName, QList<PiUser> users)
        : _lenderName(std::move(lenderName)), _borrowerName(std::move(borrowerName)), _users(std::move(users)) {}

    const QString& lenderName() const { return _lenderName; }
    const QString& borrowerName() const { return _borrowerName; }
    const QList<PiUser>& users() const { return _users; }

    // The first user in list order who holds control.
    std::optional<PiUser> controller() const {
        for (const PiUser& user : _users) {
            if (user.holdsControl()) return user;
        }
        return std::nullopt;
    }
    // The borrower name alone tells: a lender name may linger after control came back.
    bool isLent() const { return !_borrowerName.isEmpty(); }
    // While control is lent: whether the named user holds it on the loan, or lent it.
    bool borrowedBy(const QString& name) const { return isLent() && !name.isEmpty() && _borrowerName == name; }
    bool lentBy(const QString& name) const {
        return isLent() && !name.isEmpty() && !_lenderName.isEmpty() && _lenderName == name;
    }

    bool operator==(const PiUsers&) const = default;

private:
    QString _lenderName;
    QString _borrowerName;
    QList<PiUser> _users;
};
