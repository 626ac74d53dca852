#pragma once

#include "commands/invocation.hpp"

// get_client_id: the desktop application's OAuth client id (a build setting) as a JSON string.
// It has no body and reads no argument, so any payload, raw bytes included, gets the same answer.
void answer_get_client_id(Invocation&& invocation);
