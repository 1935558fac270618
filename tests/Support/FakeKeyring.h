#pragma once
// A keyring in memory that records every call and refuses the accounts it is told to (as a locked
// or absent keyring would).

#include "Pluff/Runtime/Keyring.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace pluff::test {

struct FakeKeyring final : Keyring {
    std::map<std::pair<QString, QString>, QByteArray> items;
    std::set<QString> refused;
    std::vector<QString> calls; // the account of every call, in order

    ReadResult read(const QString& service, const QString& account) override {
        calls.push_back(account);
        if (refused.contains(account)) return {ReadStatus::Failed, {}};
        auto it = items.find({service, account});
        if (it == items.end()) return {ReadStatus::NotFound, {}};
        return {ReadStatus::Found, it->second};
    }
    bool write(const QString& service, const QString& account, const QByteArray& value) override {
        calls.push_back(account);
        if (refused.contains(account)) return false;
        items[{service, account}] = value;
        return true;
    }
    RemoveResult remove(const QString& service, const QString& account) override {
        calls.push_back(account);
        if (refused.contains(account)) return RemoveResult::Failed;
        return items.erase({service, account}) ? RemoveResult::Removed : RemoveResult::NotFound;
    }
    bool holds(const QString& service, const QString& account) const { return items.contains({service, account}); }
};

// Installs a fake keyring as the program's for the life of the object.
struct InstalledFakeKeyring {
    std::shared_ptr<FakeKeyring> keyring = std::make_shared<FakeKeyring>();
    InstalledFakeKeyring() { installSystemKeyring(keyring); }
    ~InstalledFakeKeyring() { installSystemKeyring(nullptr); }
    InstalledFakeKeyring(const InstalledFakeKeyring&) = delete;
    InstalledFakeKeyring& operator=(const InstalledFakeKeyring&) = delete;
};

} // namespace pluff::test
