#pragma once
// A token that tells a holder whether an object, or the contents it saw, still exist.
//
// The protocol pauses keep the event loop running, so a user action can free a device or rebuild
// an order list while a batch send that walks them is waiting. The batch keeps a watch on the
// tokens of what it walks and stops once one of them has expired.

#include <memory>

class TLifeToken
{
public:
    using TWatch = std::weak_ptr<const char>;

    TWatch Watch() const { return FAlive; }
    // Expires every watch handed out so far (the contents they saw are gone).
    void Renew() { FAlive = std::make_shared<const char>(0); }

private:
    std::shared_ptr<const char> FAlive = std::make_shared<const char>(0);
};
