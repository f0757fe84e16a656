// The sync engine and the sign-in keep handles of tasks they started; they
// may be destroyed before or after the runtime that runs those tasks.
#include <memory>

#include <gtest/gtest.h>

#include "quarn/core/testing/memory_token_store.hpp"
#include "quarn/sync/account.hpp"
#include "quarn/sync/engine.hpp"
#include "quarn/sync/testing/fake_service.hpp"
#include "quarn/sync/testing/notebook_file.hpp"
#include "quarn/sync/testing/virtual_runtime.hpp"

namespace quarn::sync {
namespace {

TEST(TeardownOrder, TheEngineAndTheSignInMayGoBeforeOrAfterTheRuntime) {
  for (bool runtime_first : {true, false}) {
    SCOPED_TRACE(runtime_first ? "runtime first" : "runtime last");
    testing::VirtualRuntime vr;
    testing::NotebookFile notebook;
    auto service = std::make_shared<testing::FakeService>(vr.runtime());
    auto tokens = std::make_shared<core::testing::MemoryTokenStore>();

    // A sync loop waiting for its next run, and a sign-in waiting for its
    // callback: each object holds the handle of a live task.
    auto engine = SyncEngine::create(vr.runtime(), notebook.sync(), service);
    start_sync_engine(engine);
    auto account = Account::create(vr.runtime(), service, tokens);
    auto sign_in = SignInService::create(vr.runtime(), service, account, SignInConfig{});
    SignInPage page{[] { return false; },
                    [](const std::string&) { return Result<void, std::string>(); }};
    vr.spawn([&]() -> Task<void> {
      auto starting = sign_in->start(page);
      co_await std::move(starting);
    });
    vr.idle();
    ASSERT_EQ(sign_in->phase(), SignInPhase::waiting_for_browser());
    ASSERT_EQ(service->calls().pulls.size(), 1u);

    if (runtime_first) vr.shut_down();
    sign_in.reset();
    account.reset();
    engine.reset();
    vr.shut_down();
  }
}

}  // namespace
}  // namespace quarn::sync
