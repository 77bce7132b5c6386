/*
 * Swaps the process-wide secure store for an in-memory one; the raw pointer is taken before
 * ownership moves away and serves only while that store is installed.
 */
#pragma once

#include "platform/secure_store.h"

// Installs an in-memory SecureStore::instance() for one test.
class TemporarySecureStore {
public:
    TemporarySecureStore() {
        auto store = std::make_unique<InMemorySecureStore>();
        _store = store.get();
        SecureStore::setInstanceForTests(std::move(store));
    }
    ~TemporarySecureStore() { SecureStore::setInstanceForTests(nullptr); }

    InMemorySecureStore& store() const { return *_store; }

private:
    InMemorySecureStore* _store;
};
