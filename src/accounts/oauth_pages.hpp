#pragma once

#include <string>
#include <string_view>

// The pages the browser shows after the redirect to the loopback listener.
std::string sign_in_success_page();
std::string sign_in_failure_page();
// For the consent of an attempt that a newer sign-in has taken the place of.
std::string sign_in_replaced_page();

// The whole HTTP answer carrying `page`: status line, the three headers, then the page.
std::string callback_http_answer(int status, std::string_view page);
