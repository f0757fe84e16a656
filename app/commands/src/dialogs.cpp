#include "dialogs.hpp"

#include <memory>

#include "quarn/base/channel.hpp"

namespace quarn::app {

namespace {

using Chosen = std::optional<std::filesystem::path>;

// Runs `show(shell, done)` on the UI thread and waits for `done`'s file.
template <typename Show>
Task<DialogAnswer> await_dialog(shell::Shell& shell, Show show) {
  auto reply = reply_channel<Chosen>();
  // The dialog's callback is copyable, the reply's sender is not.
  auto sender = std::make_shared<ReplySender<Chosen>>(std::move(reply.first));
  shell.post_to_ui([&shell, show = std::move(show), sender]() mutable {
    show(shell, [sender](Chosen file) { sender->send(std::move(file)); });
  });
  ReplyReceiver<Chosen> receiver = std::move(reply.second);
  co_return co_await receiver.recv();
}

}  // namespace

Task<DialogAnswer> choose_file_to_open(shell::Shell& shell, const shell::OpenFileDialog& dialog) {
  auto show = [dialog](shell::Shell& on, shell::FileChosen done) {
    on.pick_file_to_open(dialog, std::move(done));
  };
  co_return co_await await_dialog(shell, std::move(show));
}

Task<DialogAnswer> choose_file_to_save(shell::Shell& shell, const shell::SaveFileDialog& dialog) {
  auto show = [dialog](shell::Shell& on, shell::FileChosen done) {
    on.pick_file_to_save(dialog, std::move(done));
  };
  co_return co_await await_dialog(shell, std::move(show));
}

}  // namespace quarn::app
