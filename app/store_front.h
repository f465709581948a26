#pragma once
// StoreFront: the store billing front (CashFlowManager) that LuaHelper forwards purchases to;
// services/ implements it; the client installs that implementation once at start (tests
// install fakes). Results reach Lua later, on the main thread, through the callbacks given to
// Init. With nothing installed LuaHelper logs kNoStoreFunction and does nothing else. Main
// thread only.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/lua/ref.h"
#include "engine/lua/value.h"

namespace artifact {

class StoreFront {
 public:
  // Logged as an error by a store call that has no store to go to.
  static constexpr std::string_view kNoStoreFunction = "cashFlowFunction == null";

  virtual ~StoreFront() = default;

  // The installed implementation, or null.
  static StoreFront* Current() { return InstalledSlot().get(); }
  // Replaces the installed implementation; null uninstalls it.
  static void Install(std::unique_ptr<StoreFront> front) { InstalledSlot() = std::move(front); }

  // Keeps the callbacks (purchase succeeded, purchase failed, inventory query succeeded; an
  // absent one is passed as it is) and starts the store with the products and its public key.
  virtual void Init(vorta::lua::LuaFunction success, vorta::lua::LuaFunction fail,
                    std::vector<std::string> productNames, std::string publicKey,
                    vorta::lua::LuaFunction querySuccess) = 0;
  // The purchase arguments: [1-based product index, account id].
  virtual void BuyPoint(std::vector<vorta::lua::Value> args) = 0;
  virtual void ConsumeProduct(std::string productId) = 0;

 private:
  static std::unique_ptr<StoreFront>& InstalledSlot() {
    static std::unique_ptr<StoreFront> installed;
    return installed;
  }
};

}  // namespace artifact
