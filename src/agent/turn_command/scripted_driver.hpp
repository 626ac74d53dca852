#pragma once

#ifdef TALLOWMERE_TEST_HOOKS

#include "agent/turn_command/turn_driver_slot.hpp"
#include "base/result.hpp"

#include <string_view>

// Test-hook builds only: a model side that plays a script instead of asking a model, so a turn
// runs end to end (events, tool gates, stored messages, cancellation) without one.
//
// A script is a JSON object from a user message's whole text to the steps its turn plays:
//   {"hello": [{"step": "text", "text": "Hi"}, {"step": "save"}, ...], ...}
// Steps, in order:
//   text {text}              a textDelta; the text joins the reply and the unsaved text
//   thinking {text}          a thinkingDelta
//   save                     stores the unsaved text as an assistant message of the turn
//   tool {tool, arguments?}  one tool call through the executor, every gate and approval included;
//                            a turn cancelled meanwhile ends with the cancel's text after it
//   wait_cancel {after_ms?}  waits for the turn's cancel, lingers after_ms, fails with its text
//   sleep {ms}               waits, or ends with the cancel's text when the turn is cancelled first
//   fail {error}             ends the turn with that error
// Text left unsaved at the end is stored as the turn's last message, as the providers do. A message
// with no script ends its turn with "No scripted turn for this message.".

inline constexpr std::string_view no_scripted_turn_text = "No scripted turn for this message.";

// The driver of `script_json`, or what is wrong with the script (checked whole, before any turn).
Result<TurnDriver> scripted_turn_driver(std::string_view script_json);

// Fills the program's driver slot from the script file TALLOWMERE_TEST_TURN_SCRIPT names, if set.
// An unreadable or malformed script is an error, so a test never runs against a half script.
Result<void> install_turn_script_from_environment();

#endif
