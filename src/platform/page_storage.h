#pragma once

#include <QHash>
#include <QString>

// Where a page's views keep what must outlive their own rebuilds and reopenings (a list's or a
// row's scroll offset), under keys of their choosing. The page or pane that hosts the views owns
// one and hands it to them, so two pages never see each other's offsets and a closed page's go
// with it.
class PageStorage {
public:
    int value(const QString& key, int fallback = 0) const { return _values.value(key, fallback); }
    void setValue(const QString& key, int value) { _values.insert(key, value); }
    bool contains(const QString& key) const { return _values.contains(key); }

private:
    QHash<QString, int> _values;
};
