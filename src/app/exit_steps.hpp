#pragma once

// The worker stop of the shutdown path, with its record for the end-to-end tests: in test-hook
// builds each stop appends "stop <when>" to the file named by TALLOWMERE_TEST_EXIT_LOG.

enum class ExitStep { ExitRequest, Exit };

// Test-hook builds: records "start" once exit requests are handled (signals, window close).
void record_exit_handling_ready();

void stop_worker_for(ExitStep step);

// Test-hook builds: starts the command in TALLOWMERE_TEST_WORKER_CHILD (program and arguments
// separated by spaces) in the worker slot and records "worker <pid>", so tests can watch the
// shutdown stop a running worker. Does nothing in other builds or without the variable.
void start_test_worker();
