#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>
#include <vector>

// The notices of one kind that a lower layer raises for the layer that words them, for the whole
// process. A listener hears them while its owner lives; a notice no one listens to is dropped.
template <typename Notice>
class NoticeChannel {
public:
    NoticeChannel() = delete;

    using Listener = std::function<void(const Notice& notice)>;

    static void raise(const Notice& notice) {
        // A copy: a listener may add another while it is told.
        const std::vector<Entry> entries = list();
        for (const Entry& entry : entries)
            if (entry.owner) entry.listener(notice);
    }
    static void listen(QObject* owner, Listener listener) {
        std::erase_if(list(), [](const Entry& entry) { return !entry.owner; });
        list().push_back({owner, std::move(listener)});
    }

private:
    struct Entry {
        QPointer<QObject> owner;
        Listener listener;
    };
    static std::vector<Entry>& list() {
        static std::vector<Entry> entries;
        return entries;
    }
};
