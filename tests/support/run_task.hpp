#pragma once

#include "platform/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <exception>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

// Runs `task` and hands its result, or what it threw, to `promise`.
template <typename T> Task<void> settle_promise(Task<T> task, std::shared_ptr<std::promise<T>> promise)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            promise->set_value();
        } else {
            promise->set_value(co_await std::move(task));
        }
    } catch (...) {
        promise->set_exception(std::current_exception());
    }
}

// Starts one task on the runtime's task threads, the way a command would; the future carries its
// result.
template <typename T> std::future<T> start_task(Runtime& runtime, Task<T> task)
{
    auto promise = std::make_shared<std::promise<T>>();
    auto result = promise->get_future();
    boost::asio::co_spawn(
        runtime.new_task_executor(), settle_promise(std::move(task), promise), boost::asio::detached);
    return result;
}

// Runs one task on the runtime's task threads and waits for its result.
template <typename T> T run_task(Runtime& runtime, Task<T> task)
{
    return start_task(runtime, std::move(task)).get();
}
