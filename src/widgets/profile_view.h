#pragma once

#include "shell/profile_panel_model.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;
class VantrelClient;

// The profile panel of the camera pane: header, then the body of the page shown. A thin view over
// ProfilePanelModel, rebuilt on every change of it.
class ProfileView : public QWidget {
    Q_OBJECT
public:
    explicit ProfileView(QWidget* parent = nullptr, ProfilePanelModel::ClientSource client = {});

    ProfilePanelModel& model() const { return *_model; }
    // The enabled button with this text, or none.
    class QPushButton* buttonNamed(const QString& text) const;
    QStringList texts() const;

private:
    void rebuild();
    void buildHome();
    void buildAccountSection();
    void buildAccessSection();
    void buildDetails();
    bool addListHeader(const std::optional<QString>& header, std::function<void()> reload);
    void buildAccountsPage();
    void buildSetupsPage();
    QPushButton* guarded(const QString& label, std::function<QCoro::Task<>()> action, QWidget* parent);
    void addDivider();

    ProfilePanelModel* _model;
    QVBoxLayout* _header;
    QVBoxLayout* _body;
    std::optional<ProfilePanelModel::Page> _builtPage;
    QPointer<VantrelClient> _builtClient;
    bool _builtUsersList = false;
};
