#pragma once

#include <boost/asio/awaitable.hpp>

// The body of an asynchronous command or background job: a coroutine of the async run time.
template <typename T> using Task = boost::asio::awaitable<T>;
