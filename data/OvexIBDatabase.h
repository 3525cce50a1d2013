#pragma once
// TOvexIBDatabase connects either directly through the Firebird client or, in multi-tier mode, by
// one "/login" request to the application server, after which it only remembers that the login
// succeeded. Before every connect it reloads its multi-tier settings from the registry
// ("KRV\Config", section "General") when UseRegProps is true.
// TOvexIBTransaction stays inactive while its database is in multi-tier mode.
#include <memory>

#include "data/OvexIBClasses.h"
#include "platform/ib/IBDatabase.h"
#include "platform/ib/IBTransaction.h"

namespace kalvo {

class TOvexIBDatabase : public TIBDatabase {
public:
    TOvexIBDatabase();
    ~TOvexIBDatabase() override; // disconnects in the current mode first

    bool UseRegProps = true;

    // The owned settings object.
    TOvexMultiTierProps& OvexMultiTierProps() { return *FOvexMultiTierProps; }
    const TOvexMultiTierProps& OvexMultiTierProps() const { return *FOvexMultiTierProps; }
    // Copies the values of `props`; never takes ownership.
    void SetOvexMultiTierProps(const TOvexMultiTierProps& props) { FOvexMultiTierProps->Assign(props); }

    // Reloads Active, ShowWait, URL, UseProxy, ProxyHost, ProxyPort, ProxyUser, ProxyPass from the
    // registry; does nothing when UseRegProps is false. A non-text value raises the registry's
    // data-type error.
    void LoadRegProps();

protected:
    void DoConnect() override;
    void DoDisconnect() override;
    bool GetConnected() const override;

private:
    void WebLogin();

    bool FWebLoggedIn = false;
    std::unique_ptr<TOvexMultiTierProps> FOvexMultiTierProps;
};

// The one test of direct or web for the query and the transaction: the multi-tier database behind
// `database` when its multi-tier mode is on, otherwise null (a plain database, or none, is direct).
const TOvexIBDatabase* MultiTierDatabase(const TIBDatabase* database);

class TOvexIBTransaction : public TIBTransaction {
public:
    TOvexIBTransaction() = default;
    ~TOvexIBTransaction() override = default;

    // In multi-tier mode: always asks the base to deactivate; reads false.
    void SetActive(bool value) override;
    bool GetInTransaction() const override;

private:
    bool DatabaseIsMultiTier() const;
};

} // namespace kalvo
