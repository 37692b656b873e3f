#pragma once
// A token that tells a holder whether an object, or the contents it saw, still exist.
//
// A sequence's pauses keep the event loop running, and a reply callback may act at once, so a user
// action can free a device or rebuild an order list while something that walks them waits or
// dispatches. It keeps a watch on the tokens of what it walks and stops once one has expired.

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
