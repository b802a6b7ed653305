/*
 * A function-local static gives the process its one host lock, created on first use.
 */
#include "python/src/HostLock.hpp"

std::mutex &HostMutex() {
    static std::mutex mutex;
    return mutex;
}
