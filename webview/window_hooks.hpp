#pragma once
// What the web view asks of the window that holds it, without knowing the
// window: bringing it to the front, and asking the player a question on it.
// Built where the parts are wired together and handed to each web view with
// its setup; a missing hook does nothing (present) or answers no (ask).
// Called on the main thread.

#include <functional>
#include <optional>
#include <string>

namespace mv::webview {

// A page's request that needs the player's answer.
struct PermissionQuestion {
  // Who asks: the host of the game's origin, as the player knows it
  // ("play.mournvale.com"), or "The game" for a question of the client's.
  std::string host;
  // What the page wants, completing "<host> wants to ..." ("use your microphone").
  std::string wants;
};

struct WindowHooks {
  // Brings the window labelled `label` to the front.
  std::function<void(const std::string& label)> present;
  // Asks the player on the window labelled `label`; `answer` runs once, with
  // true for Allow, false for Don't allow, Escape or the dialog's own close
  // button, and none when the dialog went with the game or its window
  // without an answer (closing the game is not an answer).
  std::function<void(const std::string& label, const PermissionQuestion& question,
                     std::function<void(std::optional<bool>)> answer)>
      ask;
};

}  // namespace mv::webview
