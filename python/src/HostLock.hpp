#pragma once

#include <pybind11/pybind11.h>

#include <mutex>
#include <utility>

// The host and its driver keep their open datasets and their warning log in
// process-wide state and serve one call at a time. Every call from Python
// into them goes through HostCall, which holds the process's one host lock
// for the call with the GIL released, so that other Python threads run
// meanwhile. Code under the lock never takes the GIL, so the two
// cannot deadlock. Reads run in parallel only in separate processes (Dask
// worker processes), each of which has a lock of its own.

/// The process's host lock.
std::mutex &HostMutex();

/// call() under the host lock, with the GIL released. call must not touch
/// Python objects; its exceptions pass through with the lock released and
/// the GIL taken again.
template <typename Call> auto HostCall(Call &&call) {
    pybind11::gil_scoped_release released;
    std::lock_guard<std::mutex> lock(HostMutex());
    return std::forward<Call>(call)();
}
