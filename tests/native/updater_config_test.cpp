// The updater's compiled-in settings: the address built from the server's base and a key that reads.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "app_config.h"
#include "framework/minisign.h"
#include "framework/update_release.h"

namespace {

TEST(UpdaterConfig, AsksTheServersUpdateAddressAndHoldsAKeyThatReads) {
  const auto& updater = config::app_config().updater;
  ASSERT_EQ(updater.endpoints.size(), 1u);
  EXPECT_EQ(framework::expand_endpoint(updater.endpoints[0], "linux-x86_64", "0.9.8"),
            std::string(config::kServerBase) + "/vintra/tidlo/updater/latest?platform=linux-x86_64&cv=0.9.8");
  EXPECT_EQ(framework::check_endpoints({std::string(updater.endpoints[0])}, updater.allow_loopback_http), "");
  // A build without a key installs nothing; one with a key must be able to read it.
  if (!updater.pubkey.empty()) {
    EXPECT_EQ(updater.pubkey.size(), 152u);
    EXPECT_TRUE(
        std::holds_alternative<framework::minisign::PublicKey>(framework::minisign::parse_public_key(updater.pubkey)));
  }
}

}  // namespace
