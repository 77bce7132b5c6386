#pragma once

#include "accounts/online_setup.h"
#include "platform/change_notifier.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

// The administrator's page of online telescopes, without its window: the list last loaded, a row
// per setup, and access mode, suspend and resume, each saved on the account server and then
// written to the telescope's access file when the maintenance SSH connection allows it. The list
// it loaded also tells the profile panel whether the connected online telescope allows lending.
class OnlineSetupsModel : public ChangeNotifier {
    Q_OBJECT
public:
    enum class Cloud { suspended, online, offline };
    struct Row {
        QString id;
        QString name;
        QString subtitle;
        Cloud cloud = Cloud::offline;
        bool dimmed = false;
    };

    static constexpr int kPiWriteLimitMs = 20000;

    using ChangeNotifier::ChangeNotifier;

    // Starts a new load; the page shows the last one started and every load that completes
    // replaces the list.
    void load();
    bool isLoading() const { return _loading; }
    const QList<OnlineSetup>& setups() const { return _setups; }
    // None while loading.
    std::optional<QString> headerText() const;
    QList<Row> rows() const;
    static QString accessText(const OnlineSetup& setup);
    static QString subtitleOf(const OnlineSetup& setup);

    // Whether lending is allowed on the setup with this id, as the list last loaded says; a setup
    // not in the list allows it.
    bool allowsLend(const QString& setupId) const;

    QCoro::Task<> manage(OnlineSetup setup);
    QCoro::Task<> editAccess(OnlineSetup setup);
    void replaceSetupInList(const OnlineSetup& setup);
    // The access file as the telescope reads it, in the command that writes it.
    static QString accessFileCommand(const QString& accessConfig);

private:
    QCoro::Task<> _load(int generation);
    static QCoro::Task<> pushSetupAccessToPi(OnlineSetup setup);

    bool _loading = false;
    int _generation = 0;
    QList<OnlineSetup> _setups;
    std::optional<QString> _error;
};
