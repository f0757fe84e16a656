// The program's account driver over the application handle of start-up.
#include "account_driver.hpp"
#include "quarn/app/program/app.hpp"

namespace quarn::app {

std::shared_ptr<AccountDriver> make_account_driver(App& app, const AccountInputs& inputs) {
  return create_account_driver(app.runtime(), inputs,
                               program_account_hooks(app.shell(), [&app] { return app.state(); }),
                               AccountDriverOptions::for_service(inputs.api_base));
}

}  // namespace quarn::app
